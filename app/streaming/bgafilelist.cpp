#include "bgafilelist.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextCodec>
#include <QVariantMap>

#include <taglib/aifffile.h>
#include <taglib/apetag.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tag.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tstring.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <langinfo.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace bgafiles {

namespace {

const int kDeepestLevel = 2;

const QStringList &audioPatterns()
{
    static const QStringList patterns{"*.mp3", "*.mp2", "*.ogg", "*.wav"};
    return patterns;
}

const int kUtf8Mib = 106;
const int kAsciiMib = 3;

enum class Field { Title, Artist };

// How a tag holds its text: Unicode throughout, or in fields that may be 8-bit, whose bytes
// TagLib reads as Latin-1 (each byte one character below 256, given back by to8Bit).
enum class TextKind { Unicode, Id3v2, Id3v1 };

struct TagSource {
    const TagLib::Tag *tag;
    TextKind kind;
};

// The tags of a file in the order in which the file's merged tag (FileRef::tag) takes a field
// from the first that has it.
std::vector<TagSource> tagSources(TagLib::File *file, const TagLib::Tag *merged)
{
    if (auto *mpeg = dynamic_cast<TagLib::MPEG::File *>(file))
        return {{mpeg->ID3v2Tag(), TextKind::Id3v2}, {mpeg->APETag(), TextKind::Unicode},
                {mpeg->ID3v1Tag(), TextKind::Id3v1}};
    if (auto *flac = dynamic_cast<TagLib::FLAC::File *>(file))
        return {{flac->xiphComment(), TextKind::Unicode}, {flac->ID3v2Tag(), TextKind::Id3v2},
                {flac->ID3v1Tag(), TextKind::Id3v1}};
    if (auto *wav = dynamic_cast<TagLib::RIFF::WAV::File *>(file))
        return {{wav->ID3v2Tag(), TextKind::Id3v2}};
    if (auto *aiff = dynamic_cast<TagLib::RIFF::AIFF::File *>(file))
        return {{aiff->tag(), TextKind::Id3v2}};
    return {{merged, TextKind::Unicode}};
}

TagLib::String fieldOf(const TagLib::Tag &tag, Field field)
{
    return field == Field::Title ? tag.title() : tag.artist();
}

// Whether an ID3v2 tag's field comes from a frame with text encoding 0: the tag reads a field
// from the first frame of its id.
bool isEightBitFrame(const TagLib::ID3v2::Tag &tag, Field field)
{
    const TagLib::ByteVector id(field == Field::Title ? "TIT2" : "TPE1");
    const auto found = tag.frameListMap().find(id);
    if (found == tag.frameListMap().end() || found->second.isEmpty())
        return false;
    const auto *frame = dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame *>(found->second.front());
    return frame && frame->textEncoding() == TagLib::String::Latin1;
}

bool isEightBit(const TagSource &source, Field field)
{
    switch (source.kind) {
    case TextKind::Id3v1:
        return true;
    case TextKind::Id3v2:
        return isEightBitFrame(static_cast<const TagLib::ID3v2::Tag &>(*source.tag), field);
    case TextKind::Unicode:
        break;
    }
    return false;
}

// A field as the merged tag gives it, an 8-bit field read by its bytes; Unicode fields are
// taken as they are.
QString fieldText(const std::vector<TagSource> &sources, Field field, QLocale::Language interfaceLanguage)
{
    for (const TagSource &source : sources) {
        if (!source.tag)
            continue;
        const TagLib::String text = fieldOf(*source.tag, field);
        if (text.isEmpty())
            continue;
        if (isEightBit(source, field) && text.isLatin1()) {
            const std::string bytes = text.to8Bit(false);
            return eightBitTagText(QByteArray(bytes.data(), int(bytes.size())), systemEightBitCodePage(),
                                   interfaceLanguage);
        }
        return QString::fromUtf8(text.toCString(true));
    }
    return QString();
}

// The bytes as UTF-8 when they are valid UTF-8 (a byte order mark dropped).
bool readAsUtf8(const QByteArray &bytes, QString *text)
{
    QTextCodec::ConverterState state;
    *text = QTextCodec::codecForMib(kUtf8Mib)->toUnicode(bytes.constData(), bytes.size(), &state);
    return state.invalidChars == 0 && state.remainingChars == 0;
}

} // namespace

QString eightBitTagText(const QByteArray &bytes, QTextCodec *systemCodePage, QLocale::Language interfaceLanguage)
{
    QString text;
    if (readAsUtf8(bytes, &text))
        return text;
    if (systemCodePage)
        return systemCodePage->toUnicode(bytes);
    if (interfaceLanguage == QLocale::Russian) {
        if (QTextCodec *cyrillic = QTextCodec::codecForName("windows-1251"))
            return cyrillic->toUnicode(bytes);
    }
    return QString::fromLatin1(bytes);
}

QTextCodec *systemEightBitCodePage()
{
    if (MB_CUR_MAX != 1)
        return nullptr;
    const char *charset = nl_langinfo(CODESET);
    if (!charset || !*charset || std::strcmp(charset, "ANSI_X3.4-1968") == 0 || std::strcmp(charset, "ASCII") == 0 ||
        std::strcmp(charset, "US-ASCII") == 0)
        return nullptr;
    QTextCodec *codec = QTextCodec::codecForName(charset);
    if (!codec || codec->mibEnum() == kUtf8Mib || codec->mibEnum() == kAsciiMib)
        return nullptr;
    return codec;
}

QVariantList buildFileList(const QList<QUrl> &urls, QLocale::Language interfaceLanguage)
{
    QVariantList list;
    for (const QUrl &url : urls) {
        const QString path = url.toLocalFile();
        if (path.isEmpty())
            continue;
        if (QFileInfo(path).isDir())
            scanFolder(list, QDir(path), 1, interfaceLanguage);
        else
            makeFileItem(list, path, interfaceLanguage);
    }
    return list;
}

void scanFolder(QVariantList &list, const QDir &folder, int depth, QLocale::Language interfaceLanguage)
{
    if (depth > kDeepestLevel)
        return;
    const QDir::SortFlags order = QDir::Name | QDir::IgnoreCase;
    const QFileInfoList files = folder.entryInfoList(audioPatterns(), QDir::Files, order);
    for (const QFileInfo &file : files)
        makeFileItem(list, file.absoluteFilePath(), interfaceLanguage);
    const QFileInfoList folders = folder.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, order);
    for (const QFileInfo &sub : folders)
        scanFolder(list, QDir(sub.absoluteFilePath()), depth + 1, interfaceLanguage);
}

void makeFileItem(QVariantList &list, const QString &path, QLocale::Language interfaceLanguage)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return;
    QVariantMap item;
    item.insert("filepath", path);
    item.insert("artist", QString());
    item.insert("title", info.fileName());

    const QByteArray name = QFile::encodeName(path);
    TagLib::FileRef ref(name.constData(), false, TagLib::AudioProperties::Average);
    if (!ref.isNull() && ref.tag() && !ref.tag()->isEmpty()) {
        const std::vector<TagSource> sources = tagSources(ref.file(), ref.tag());
        item.insert("artist", fieldText(sources, Field::Artist, interfaceLanguage));
        // A tag holding only other fields (an encoder's name, a year) would leave the entry
        // without any title to show.
        const QString title = fieldText(sources, Field::Title, interfaceLanguage);
        if (!title.isEmpty())
            item.insert("title", title);
    }
    list.append(item);
}

} // namespace bgafiles
