// The benchmarks' figures as rows of one table: the figure, what was measured, the lean
// reference's figure, the target, and whether it is met. Markdown, so that a run's output can be
// pasted as it is.
#pragma once

#include <cstdio>
#include <string>

namespace benchopts {

inline void tableHead()
{
    std::printf("| figure | measured | reference | target | met? |\n|---|---|---|---|---|\n");
}

inline void tableRow(const std::string &figure, const std::string &measured, const std::string &reference,
                     const std::string &target, const std::string &met)
{
    std::printf("| %s | %s | %s | %s | %s |\n", figure.c_str(), measured.c_str(), reference.c_str(), target.c_str(),
                met.c_str());
}

// A number with its unit, as the table shows it.
inline std::string figure(double value, const char *unit, int decimals = 1)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f %s", decimals, value, unit);
    return text;
}

} // namespace benchopts
