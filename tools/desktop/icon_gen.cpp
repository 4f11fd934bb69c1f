// qim-icon-gen --ico FILE.ico --png FILE.png [--png-size N]
// Draws the program's icon: a Windows icon file with the small sizes and one PNG.
#include <QFile>
#include <QSaveFile>
#include <QString>

#include <cstdio>
#include <cstring>

#include "icon.h"

namespace {

int usage(const char *message)
{
    std::fprintf(stderr, "qim-icon-gen: %s\nusage: qim-icon-gen --ico FILE.ico --png FILE.png [--png-size 16-1024]\n",
                 message);
    return 2;
}

// QSaveFile writes to a temporary file and replaces path only on commit, so a failed or short
// write leaves any earlier file at path as it was; comparing the count written with bytes.size()
// catches a partial write.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        std::fprintf(stderr, "qim-icon-gen: cannot write %s: %s\n", qPrintable(path), qPrintable(file.errorString()));
        return false;
    }
    return true;
}

bool writePng(const QString &path, int size)
{
    QSaveFile file(path);
    // The icon is drawn at the requested size and encoded as PNG straight into the save file, so
    // one failed step of open, encode or commit reports the path and leaves no half-written file.
    if (!file.open(QIODevice::WriteOnly) || !qimicon::draw(size).save(&file, "PNG") || !file.commit()) {
        std::fprintf(stderr, "qim-icon-gen: cannot write %s: %s\n", qPrintable(path), qPrintable(file.errorString()));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QString icoPath;
    QString pngPath;
    int pngSize = 256;
    // Every option is a flag followed by its value, so each pass consumes two arguments; a flag
    // given twice keeps its last value.
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (i + 1 >= argc)
            return usage("every option takes a value");
        const char *value = argv[++i];
        if (std::strcmp(arg, "--ico") == 0) {
            icoPath = QFile::decodeName(value);
        } else if (std::strcmp(arg, "--png") == 0) {
            pngPath = QFile::decodeName(value);
        } else if (std::strcmp(arg, "--png-size") == 0) {
            bool ok = false;
            // toInt with ok rejects text that is not a whole number: "512" gives 512, while "abc"
            // sets ok to false and the range check then sends it to usage.
            pngSize = QString::fromLatin1(value).toInt(&ok);
            if (!ok || pngSize < 16 || pngSize > 1024)
                return usage("--png-size takes a number from 16 to 1024");
        } else {
            return usage("unknown option");
        }
    }
    if (icoPath.isEmpty() || pngPath.isEmpty())
        return usage("--ico and --png are both needed");

    QVector<QImage> images;
    // draw returns square images, and all six sizes lie within the 1 to 256 that icoFile accepts,
    // so the icon file is never empty here.
    for (int size : {16, 24, 32, 48, 64, 128})
        images.append(qimicon::draw(size));
    // The icon file is written first and the PNG is not tried if it fails; write failures exit
    // with 1, kept apart from the 2 of bad arguments.
    if (!writeFile(icoPath, qimicon::icoFile(images)) || !writePng(pngPath, pngSize))
        return 1;
    return 0;
}
