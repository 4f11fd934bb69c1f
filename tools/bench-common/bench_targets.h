// The speed and memory targets of the application benchmarks, per catalogue size: a catalogue
// up to 50,000 songs is held to the 50,000-song figures, a larger one to the 200,000-song ones.
#pragma once

namespace benchopts {

struct Targets {
    unsigned size;               // the catalogue size these figures are for
    double wordP99Ms;            // KarCtrl::search -> filled list, word queries
    double emptyP99Ms;           // the same for the empty text (every song)
    double cachedStartMs;        // process start -> Ready with a current copy and cache
    double firstStartMs;         // first start: download, index, cache
    double windowP95Ms;          // debounced search -> first frame with the new list, in-process
    double memoryOverReferenceMb; // at Ready: over the lean reference plus the index's own size
    double wakeupsPerSecond;     // GUI thread, background music streaming, nothing else changing
};

inline Targets targetsFor(unsigned songs)
{
    if (songs <= 50000)
        return {50000, 10, 20, 1000, 2500, 50, 30, 30};
    return {200000, 20, 50, 2000, 6000, 80, 30, 30};
}

// The window's figures are held to its lean reference: p50 within twice the reference's,
// p95 within one and a half times.
constexpr double kWindowP50OverReference = 2.0;
constexpr double kWindowP95OverReference = 1.5;

inline const char *verdict(double value, double target)
{
    return value < target ? "meets" : "MISSES";
}

} // namespace benchopts
