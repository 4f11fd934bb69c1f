#ifndef BGAFILELIST_H
#define BGAFILELIST_H

#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantList>

class QDir;

// The background-music list: local files and folders become entries (QVariantMap) with
// "filepath", "artist" and "title".
namespace bgafiles {

// Folders are scanned with their direct subfolders; a file chosen directly is listed whatever
// its extension; anything else (missing paths, other URL schemes) adds nothing.
QVariantList buildFileList(const QList<QUrl> &urls);

// Adds the audio files of one folder, then those of its subfolders, each level sorted by
// name without regard to case so that the list is the same on every run.
void scanFolder(QVariantList &list, const QDir &folder, int depth);

// Adds the entry of one existing regular file; the file name stands in for a missing title.
void makeFileItem(QVariantList &list, const QString &path);

} // namespace bgafiles

#endif
