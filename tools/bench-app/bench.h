// Shared pieces of bench-app: the prepared catalogue, timing, and the list of benchmarks.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "bench_options.h"

namespace benchapp {

// A generated catalogue with a valid index cache beside it.
struct Catalogue {
    unsigned songs = 0;
    std::string database;
    std::string alternates;
    std::string cache;
};

using Options = benchopts::Options;

using Clock = std::chrono::steady_clock;

inline double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The median of the figures (they are sorted on the way).
double median(std::vector<double> figures);

// One benchmark: prints its figures; false when a step failed (message on stderr).
struct Benchmark {
    const char *name;
    bool (*run)(const Catalogue &catalogue, const Options &options);
};

bool benchMediaDbOpen(const Catalogue &catalogue, const Options &options);
bool benchModelFill(const Catalogue &catalogue, const Options &options);

} // namespace benchapp
