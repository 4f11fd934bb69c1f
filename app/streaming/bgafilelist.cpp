#include "bgafilelist.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVariantMap>

#include <taglib/fileref.h>
#include <taglib/tag.h>
#include <taglib/tstring.h>

namespace bgafiles {

namespace {

const int kDeepestLevel = 2;

const QStringList &audioPatterns()
{
    static const QStringList patterns{"*.mp3", "*.mp2", "*.ogg", "*.wav"};
    return patterns;
}

// Tags are Unicode in TagLib; going through the local 8-bit code page would garble every
// tag outside it.
QString tagText(const TagLib::String &text)
{
    return QString::fromUtf8(text.toCString(true));
}

} // namespace

QVariantList buildFileList(const QList<QUrl> &urls)
{
    QVariantList list;
    for (const QUrl &url : urls) {
        const QString path = url.toLocalFile();
        if (path.isEmpty())
            continue;
        if (QFileInfo(path).isDir())
            scanFolder(list, QDir(path), 1);
        else
            makeFileItem(list, path);
    }
    return list;
}

void scanFolder(QVariantList &list, const QDir &folder, int depth)
{
    if (depth > kDeepestLevel)
        return;
    const QDir::SortFlags order = QDir::Name | QDir::IgnoreCase;
    const QFileInfoList files = folder.entryInfoList(audioPatterns(), QDir::Files, order);
    for (const QFileInfo &file : files)
        makeFileItem(list, file.absoluteFilePath());
    const QFileInfoList folders = folder.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, order);
    for (const QFileInfo &sub : folders)
        scanFolder(list, QDir(sub.absoluteFilePath()), depth + 1);
}

void makeFileItem(QVariantList &list, const QString &path)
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
        item.insert("artist", tagText(ref.tag()->artist()));
        // A tag holding only other fields (an encoder's name, a year) would leave the entry
        // without any title to show.
        const QString title = tagText(ref.tag()->title());
        if (!title.isEmpty())
            item.insert("title", title);
    }
    list.append(item);
}

} // namespace bgafiles
