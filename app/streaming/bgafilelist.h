#ifndef BGAFILELIST_H
#define BGAFILELIST_H

#include <QByteArray>
#include <QList>
#include <QLocale>
#include <QString>
#include <QUrl>
#include <QVariantList>

class QDir;
class QTextCodec;

// The background-music list: local files and folders become entries (QVariantMap) with
// "filepath", "artist" and "title".
namespace bgafiles {

// Folders are scanned with their direct subfolders; a file chosen directly is listed whatever
// its extension; anything else (missing paths, other URL schemes) adds nothing. The window's
// language guides the reading of 8-bit tag text (eightBitTagText).
QVariantList buildFileList(const QList<QUrl> &urls, QLocale::Language interfaceLanguage);

// Adds the audio files of one folder, then those of its subfolders, each level sorted by
// name without regard to case so that the list is the same on every run.
void scanFolder(QVariantList &list, const QDir &folder, int depth, QLocale::Language interfaceLanguage);

// Adds the entry of one existing regular file; the file name stands in for a missing title.
void makeFileItem(QVariantList &list, const QString &path, QLocale::Language interfaceLanguage);

// The text of an 8-bit tag field (ID3v1, an ID3v2 frame with text encoding 0). The field says
// nothing of the code page its writer used, so: bytes that are valid UTF-8 are UTF-8; others are
// read in the system's 8-bit code page where its locale has one (systemCodePage, null for none);
// failing that in Windows-1251 under a Russian window, where Cyrillic collections were tagged in
// it; else in Latin-1, the field's nominal code page.
QString eightBitTagText(const QByteArray &bytes, QTextCodec *systemCodePage, QLocale::Language interfaceLanguage);

// The C runtime locale's 8-bit code page; null where its character set is UTF-8, ASCII or any
// other of more than one byte a character.
QTextCodec *systemEightBitCodePage();

} // namespace bgafiles

#endif
