// qim_badge_letters IMAGES_DIR
// The song-type badges can be read: across the band the letters stand in, every letter is a run
// of columns with white in them, and between two letters lies at least one column nearer the
// badge's own colour than white. A letter that touches its neighbour ("MIDI" drawn so that it
// reads "MDI") makes one run of two letters. Exit 0: every badge has its letters apart; 1: some
// badge has not (each is listed); 2: bad arguments or an image that cannot be read.
#include <QColor>
#include <QDir>
#include <QImage>
#include <QString>

#include <algorithm>
#include <cstdio>

namespace {

// The rows the letters are drawn in (6 units of 10/6 pixels from row 4, the pen's half width
// around them).
constexpr int kTop = 3;
constexpr int kBottom = 15;

int lightness(QRgb pixel)
{
    return std::min({qRed(pixel), qGreen(pixel), qBlue(pixel)});
}

// Runs of columns that hold a pixel lighter than halfway from the badge's colour to white.
int letterRuns(const QImage &image)
{
    const int fill = lightness(image.pixel(2, image.height() / 2));
    const int threshold = (fill + 255) / 2;
    int runs = 0;
    bool inRun = false;
    for (int x = 0; x < image.width(); ++x) {
        bool ink = false;
        for (int y = kTop; y < std::min(kBottom, image.height()); ++y)
            ink = ink || lightness(image.pixel(x, y)) > threshold;
        if (ink && !inRun)
            ++runs;
        inRun = ink;
    }
    return runs;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: qim_badge_letters IMAGES_DIR\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    struct Badge {
        const char *file;
        int letters;
    };
    const Badge badges[] = {{"icon_midi.png", 4}, {"icon_mp3.png", 3}, {"icon_wav.png", 3}};
    int failures = 0;
    for (const Badge &badge : badges) {
        QImage image;
        if (!image.load(folder.filePath(QString::fromLatin1(badge.file)))) {
            std::fprintf(stderr, "qim_badge_letters: cannot read %s\n", badge.file);
            return 2;
        }
        image = image.convertToFormat(QImage::Format_ARGB32);
        const int runs = letterRuns(image);
        if (runs != badge.letters) {
            std::printf("%s: %d letters apart, expected %d\n", badge.file, runs, badge.letters);
            ++failures;
        }
    }
    if (failures == 0)
        std::printf("every badge has its letters apart\n");
    return failures == 0 ? 0 : 1;
}
