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

void usage(FILE *out)
{
    std::fprintf(out, "usage: bench-app [--songs N] [--work DIR] [--runs N]\n"
                      "  --songs N   catalogue size, %u..%u (default 50000)\n"
                      "  --work DIR  folder for the generated files (default $TMPDIR/qim-bench-app)\n"
                      "  --runs N    timed runs per figure, 1..100 (default 5)\n",
                 catalogue_gen::kMinSongs, catalogue_gen::kMaxSongs);
}

bool parseNumber(const char *text, long low, long high, long *value)
{
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < low || v > high)
        return false;
    *value = v;
    return true;
}

// 0 to go on, else the exit code.
int parseOptions(int argc, char **argv, Options &o)
{
    const char *tmp = std::getenv("TMPDIR");
    o.work = (fs::path(tmp && *tmp ? tmp : "/tmp") / "qim-bench-app").string();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return -1;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "bench-app: unknown option or missing value: %s\n", arg.c_str());
            usage(stderr);
            return 2;
        }
        const char *value = argv[++i];
        long number = 0;
        if (arg == "--songs" && parseNumber(value, catalogue_gen::kMinSongs, catalogue_gen::kMaxSongs, &number)) {
            o.songs = static_cast<unsigned>(number);
        } else if (arg == "--runs" && parseNumber(value, 1, 100, &number)) {
            o.runs = static_cast<int>(number);
        } else if (arg == "--work" && *value) {
            o.work = value;
        } else {
            std::fprintf(stderr, "bench-app: bad value for %s: %s\n", arg.c_str(), value);
            usage(stderr);
            return 2;
        }
    }
    return 0;
}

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
    std::error_code ec;
    fs::create_directories(o.work, ec);
    const std::string stem = (fs::path(o.work) / ("songs-" + std::to_string(o.songs))).string();
    c = {o.songs, stem + ".db", stem + ".alt", stem + ".index"};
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
    const int rc = parseOptions(argc, argv, options);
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
        ok = b.run(catalogue, options) && ok;
    }
    return ok ? 0 : 1;
}
