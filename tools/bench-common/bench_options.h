// The options every application benchmark takes: catalogue size, work folder, timed runs.
#pragma once

#include "bench_work.h"
#include "catalogue_gen.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace benchopts {

struct Options {
    unsigned songs = 50000;
    std::string work; // folder of the generated files, kept for later runs; empty: the default
    int runs = 5;
};

// What one program calls itself and allows.
struct Program {
    const char *name;
    const char *workDefault; // folder name below $TMPDIR
    int maxRuns;
    const char *note;        // a line after the options, or null
};

inline void usage(const Program &p, const Options &defaults, FILE *out)
{
    std::fprintf(out,
                 "usage: %s [--songs N] [--work DIR] [--runs N]\n"
                 "  --songs N   catalogue size, %u..%u (default %u)\n"
                 "  --work DIR  folder for the generated files, made if missing (default $TMPDIR/%s)\n"
                 "  --runs N    timed runs per figure, 1..%d (default %d)\n",
                 p.name, catalogue_gen::kMinSongs, catalogue_gen::kMaxSongs, defaults.songs, p.workDefault,
                 p.maxRuns, defaults.runs);
    if (p.note)
        std::fprintf(out, "%s\n", p.note);
}

inline bool parseNumber(const char *text, long low, long high, long *value)
{
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < low || v > high)
        return false;
    *value = v;
    return true;
}

// 0 to go on, -1 for a clean exit (help), else the exit code. `o` comes in with the defaults.
// On 0 the work folder is there.
inline int parse(const Program &p, int argc, char **argv, Options &o)
{
    const Options defaults = o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            usage(p, defaults, stdout);
            return -1;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "%s: unknown option or missing value: %s\n", p.name, arg.c_str());
            usage(p, defaults, stderr);
            return 2;
        }
        const char *value = argv[++i];
        long number = 0;
        if (arg == "--songs" && parseNumber(value, catalogue_gen::kMinSongs, catalogue_gen::kMaxSongs, &number)) {
            o.songs = static_cast<unsigned>(number);
        } else if (arg == "--runs" && parseNumber(value, 1, p.maxRuns, &number)) {
            o.runs = static_cast<int>(number);
        } else if (arg == "--work" && *value) {
            o.work = value;
        } else {
            std::fprintf(stderr, "%s: bad value for %s: %s\n", p.name, arg.c_str(), value);
            usage(p, defaults, stderr);
            return 2;
        }
    }
    if (o.work.empty()) {
        std::error_code ec;
        const std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
        if (ec) {
            std::fprintf(stderr, "%s: no temporary folder (%s); give --work\n", p.name, ec.message().c_str());
            return 2;
        }
        o.work = (tmp / p.workDefault).string();
    }
    return makeWorkFolder(p.name, o.work) ? 0 : 2;
}

} // namespace benchopts
