// The whole catalogue filled into an empty artist-then-title song model, the fill alone (the
// model's teardown is not timed), with the songs in three orders.
#include <QLocale>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "bench.h"
#include "mediadb.h"
#include "qim_mediadb.h"
#include "songmodel.h"

namespace benchapp {

namespace {

const double ModelFillTargetMs = 50;

// Every song number of the database, ascending; empty when it cannot be read.
std::vector<int> songNumbers(const Catalogue &c)
{
    std::vector<int> numbers;
    qim_mediadb_t *h = qim_mediadb_open(c.database.c_str(), c.cache.c_str(), c.alternates.c_str());
    if (!h)
        return numbers;
    const uint32_t count = qim_mediadb_song_count(h);
    numbers.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        numbers.push_back(qim_mediadb_song_at(h, i)->num);
    qim_mediadb_close(h);
    return numbers;
}

// As an empty search hands them over: already in artist-then-title order.
std::vector<int> inRankOrder(const MediaDB &db, std::vector<int> numbers)
{
    std::stable_sort(numbers.begin(), numbers.end(), [&db](int a, int b) {
        const int artistA = db.artistRank(a), artistB = db.artistRank(b);
        return artistA != artistB ? artistA < artistB : db.titleRank(a) < db.titleRank(b);
    });
    return numbers;
}

// Median of the runs; negative when a fill lost rows.
double fillMs(MediaDB &db, const std::vector<int> &numbers, int runs)
{
    std::vector<double> figures;
    for (int run = 0; run < runs; ++run) {
        SongModel model(nullptr, &db);
        model.setSortMode(SongModel::ByArtistThenTitle);
        const Clock::time_point start = Clock::now();
        model.appendNumbers(numbers);
        figures.push_back(msSince(start));
        if (model.rowCount() != static_cast<int>(numbers.size()))
            return -1;
    }
    return median(figures);
}

} // namespace

bool benchModelFill(const Catalogue &catalogue, const Options &options)
{
    MediaDB db;
    db.setSortLocale(MediaDB::sortLocaleFor(QLocale::system(), QLocale::Russian));
    const std::vector<int> numbers = songNumbers(catalogue);
    if (numbers.empty()
        || !db.open(QString::fromStdString(catalogue.database), QString::fromStdString(catalogue.cache),
                    QString::fromStdString(catalogue.alternates))) {
        std::fprintf(stderr, "bench-app: the catalogue could not be opened\n");
        return false;
    }
    std::vector<int> shuffled = numbers;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(12345u));
    const struct {
        const char *order;
        std::vector<int> numbers;
    } orders[] = {
        {"number order", numbers},
        {"random order", shuffled},
        {"artist-then-title order", inRankOrder(db, numbers)},
    };
    for (const auto &o : orders) {
        const double ms = fillMs(db, o.numbers, options.runs);
        if (ms < 0) {
            std::fprintf(stderr, "bench-app: the model lost rows\n");
            return false;
        }
        std::printf("%zu songs in %-24s %8.1f ms  (target < %.0f ms: %s)\n", o.numbers.size(),
                    o.order, ms, ModelFillTargetMs, ms < ModelFillTargetMs ? "met" : "MISSED");
    }
    return true;
}

} // namespace benchapp
