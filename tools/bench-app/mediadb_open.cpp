// MediaDB's open with a valid index cache (the sort ranks included), beside the library's own
// open of the same files.
#include <QLocale>
#include <QString>

#include <cstdio>
#include <vector>

#include "bench.h"
#include "mediadb.h"
#include "qim_mediadb.h"

namespace benchapp {

namespace {

// Compared only with the median of MediaDB::open, not with the library's own open.
const double MediaDbOpenTargetMs = 750;

// Only the open call is timed; the cache check and the close come after the figure is taken.
double libraryOpenMs(const Catalogue &c, bool *ok)
{
    const Clock::time_point start = Clock::now();
    qim_mediadb_t *h = qim_mediadb_open(c.database.c_str(), c.cache.c_str(), c.alternates.c_str());
    const double ms = msSince(start);
    *ok = h && !qim_mediadb_needs_indexing(h);
    if (h)
        qim_mediadb_close(h);
    return ms;
}

// The locale is set before the clock starts. The MediaDB is destroyed after ms is taken, so its
// teardown is not timed.
double mediaDbOpenMs(const Catalogue &c, const QLocale &locale, bool *ok)
{
    MediaDB db;
    db.setSortLocale(locale);
    const Clock::time_point start = Clock::now();
    *ok = db.open(QString::fromStdString(c.database), QString::fromStdString(c.cache),
                  QString::fromStdString(c.alternates));
    const double ms = msSince(start);
    *ok = *ok && !db.needsIndexing();
    return ms;
}

} // namespace

bool benchMediaDbOpen(const Catalogue &catalogue, const Options &options)
{
    const QLocale locale = MediaDB::sortLocaleFor(QLocale::system(), QLocale::Russian);
    std::vector<double> library;
    std::vector<double> wrapper;
    // Each run times both opens, the library's first. A failed open in any run ends the benchmark
    // before anything is printed.
    for (int i = 0; i < options.runs; ++i) {
        bool libraryOk = false;
        bool wrapperOk = false;
        library.push_back(libraryOpenMs(catalogue, &libraryOk));
        wrapper.push_back(mediaDbOpenMs(catalogue, locale, &wrapperOk));
        if (!libraryOk || !wrapperOk) {
            std::fprintf(stderr, "bench-app: the catalogue did not open with its index cache\n");
            return false;
        }
    }
    const double libraryMs = median(library);
    const double wrapperMs = median(wrapper);
    std::printf("library open (qim_mediadb_open):      %8.1f ms\n", libraryMs);
    // The ranks figure is the difference of the two medians, not the median of each run's
    // difference, so noise can even make it negative.
    std::printf("MediaDB::open (ranks in %s):        %8.1f ms  (ranks %.1f ms; target < %.0f ms: %s)\n",
                qPrintable(locale.name()), wrapperMs, wrapperMs - libraryMs, MediaDbOpenTargetMs,
                wrapperMs < MediaDbOpenTargetMs ? "met" : "MISSED");
    return true;
}

} // namespace benchapp
