// qim_image_compare KEPT_DIR MADE_DIR
// Compares every PNG in MADE_DIR with the image of the same name in KEPT_DIR, pixel by pixel.
// The painter rounds differently from one machine to the next, so a channel may be off by a
// little; anything more means the drawing changed. Exit 0: all alike; 1: some differ (each is
// listed on stdout); 2: bad arguments or a file that cannot be read.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// In 1/255 steps, per channel.
constexpr int kTolerance = 2;

int usage(const char *message)
{
    std::fprintf(stderr, "qim_image_compare: %s\nusage: qim_image_compare KEPT_DIR MADE_DIR\n",
                 message);
    return 2;
}

bool readImage(const QString &path, QImage *image)
{
    QImageReader reader(path);
    const QImage read = reader.read();
    if (read.isNull()) {
        std::fprintf(stderr, "qim_image_compare: cannot read %s: %s\n", qPrintable(path),
                     qPrintable(reader.errorString()));
        return false;
    }
    // Straight alpha, so that a change in a faint edge counts as much as one in a solid area.
    *image = read.convertToFormat(QImage::Format_ARGB32);
    return true;
}

int channelDifference(QRgb a, QRgb b)
{
    return std::max({std::abs(qAlpha(a) - qAlpha(b)), std::abs(qRed(a) - qRed(b)),
                     std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3)
        return usage("two folders are needed");
    const QFileInfo kept(QFile::decodeName(argv[1]));
    const QFileInfo made(QFile::decodeName(argv[2]));
    if (!kept.isDir() || !made.isDir())
        return usage("both arguments must name existing folders");

    const QDir keptDir(kept.absoluteFilePath());
    const QDir madeDir(made.absoluteFilePath());
    const QStringList names = madeDir.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
    // An empty folder would pass without a single comparison.
    if (names.isEmpty())
        return usage("no PNG images in the second folder");

    int differing = 0;
    for (const QString &name : names) {
        QImage keptImage;
        QImage madeImage;
        if (!readImage(keptDir.filePath(name), &keptImage)
            || !readImage(madeDir.filePath(name), &madeImage))
            return 2;

        if (keptImage.size() != madeImage.size()) {
            std::printf("%s: size %dx%d, kept %dx%d\n", qPrintable(name), madeImage.width(),
                        madeImage.height(), keptImage.width(), keptImage.height());
            ++differing;
            continue;
        }
        int largest = 0;
        long over = 0;
        for (int y = 0; y < madeImage.height(); ++y) {
            const auto *keptLine = reinterpret_cast<const QRgb *>(keptImage.constScanLine(y));
            const auto *madeLine = reinterpret_cast<const QRgb *>(madeImage.constScanLine(y));
            for (int x = 0; x < madeImage.width(); ++x) {
                const int d = channelDifference(keptLine[x], madeLine[x]);
                largest = std::max(largest, d);
                if (d > kTolerance)
                    ++over;
            }
        }
        if (over > 0) {
            std::printf("%s: largest channel difference %d/255, %ld of %lld pixels over %d/255\n",
                        qPrintable(name), largest, over,
                        static_cast<long long>(madeImage.width()) * madeImage.height(),
                        kTolerance);
            ++differing;
        }
    }
    if (differing > 0) {
        std::printf("%d of %lld images differ from the kept ones\n", differing,
                    static_cast<long long>(names.size()));
        return 1;
    }
    std::printf("%lld images match the kept ones within %d/255\n",
                static_cast<long long>(names.size()), kTolerance);
    return 0;
}
