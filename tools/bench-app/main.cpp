// bench-app: figures of the application core on a generated catalogue (default 50,000 songs).
//
//   bench-app [--songs N] [--work DIR] [--runs N]
//
// The catalogue and its index cache are made once in the work folder (default:
// $TMPDIR/qim-bench-app) and reused by later runs.
#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench.h"
#include "catalogue_gen.h"
#include "qim_mediadb.h"

namespace fs = std::filesystem;

namespace benchapp {

// The vector is taken by value, so the caller's order is kept. For an even count it returns the
// upper middle: {3, 1, 4, 2} sorts to {1, 2, 3, 4} and index 2 gives 3.
double median(std::vector<double> figures)
{
    if (figures.empty())
        return 0;
    std::sort(figures.begin(), figures.end());
    return figures[figures.size() / 2];
}

} // namespace benchapp

namespace {

using namespace benchapp;

const Benchmark benchmarks[] = {
    {"MediaDB open with a valid cache", benchMediaDbOpen},
    {"the whole catalogue into the artist-then-title model", benchModelFill},
};

// Steps the indexing until index_next returns something other than 0. Only 1 counts as finished,
// and only then is the cache saved; the handle is closed on every path once it is open.
bool buildCache(const Catalogue &c)
{
    qim_mediadb_t *h = qim_mediadb_open(c.database.c_str(), c.cache.c_str(), c.alternates.c_str());
    if (!h)
        return false;
    int step = 0;
    bool ok = qim_mediadb_begin_indexing(h) == 0;
    while (ok && (step = qim_mediadb_index_next(h, nullptr, nullptr)) == 0) {
    }
    ok = ok && step == 1 && qim_mediadb_save_index(h, c.cache.c_str()) == 0;
    qim_mediadb_close(h);
    return ok;
}

// Makes the catalogue and its index cache unless a valid pair is already there.
bool prepare(const Options &o, Catalogue &c)
{
    // With work "/w" and 50000 songs the files are "/w/songs-50000.db", ".alt" and ".index", so
    // each song count keeps its own set.
    const std::string stem = (fs::path(o.work) / ("songs-" + std::to_string(o.songs))).string();
    c = {o.songs, stem + ".db", stem + ".alt", stem + ".index"};
    // When both files exist but the cache is missing or out of date, only the cache is rebuilt.
    // When either file is missing, both are generated again.
    if (fs::exists(c.database) && fs::exists(c.alternates)) {
        qim_mediadb_t *h = qim_mediadb_open(c.database.c_str(), c.cache.c_str(), c.alternates.c_str());
        const bool cached = h && !qim_mediadb_needs_indexing(h);
        if (h)
            qim_mediadb_close(h);
        if (cached)
            return true;
    } else {
        std::fprintf(stderr, "generating %u songs in %s\n", o.songs, o.work.c_str());
        catalogue_gen::Options g;
        g.songs = o.songs;
        std::string error;
        if (!catalogue_gen::generate(g, c.database, c.alternates, &error)) {
            std::fprintf(stderr, "bench-app: %s\n", error.c_str());
            return false;
        }
    }
    std::fprintf(stderr, "building the index cache %s\n", c.cache.c_str());
    if (!buildCache(c)) {
        std::fprintf(stderr, "bench-app: the index cache could not be built\n");
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    const benchopts::Program program{"bench-app", "qim-bench-app", 100, nullptr};
    const int rc = benchopts::parse(program, argc, argv, options);
    // A negative result stops the run with status 0, a positive one is returned as the exit
    // status.
    if (rc != 0)
        return rc < 0 ? 0 : rc;
    QCoreApplication app(argc, argv);
    Catalogue catalogue;
    if (!prepare(options, catalogue))
        return 1;
    std::printf("%u songs, %d runs each (medians)\n", catalogue.songs, options.runs);
    bool ok = true;
    for (const Benchmark &b : benchmarks) {
        std::printf("== %s\n", b.name);
        std::fflush(stdout);
        // The run comes before "&& ok", so every benchmark still runs after an earlier one failed.
        ok = b.run(catalogue, options) && ok;
    }
    return ok ? 0 : 1;
}
