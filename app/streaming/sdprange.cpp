/*
 * Builds the SDP "a=range" lines for a session and its subsessions, and cuts the value back out of
 * such a line. A positive duration from either builder goes through nptLine, and zero gives the
 * open range.
 */
#include "sdprange.h"

#include <cmath>
#include <iomanip>
#include <sstream>

namespace sdprange {

namespace {
const char kOpenRange[] = "a=range:npt=0-\r\n";
const char kLinePrefix[] = "a=range:";
const char kLineEnd[] = "\r\n";
} // namespace

std::string nptLine(float seconds)
{
    std::ostringstream out;
    // The locale owns the facet, which replaces only the decimal point, so 215.5 prints as
    // "215.500" even under a comma locale.
    out.imbue(std::locale(out.getloc(), new DecimalSeparator<char>));
    out << std::fixed << std::setprecision(3) << "a=range:npt=0-" << seconds << kLineEnd;
    return out.str();
}

std::string sessionLine(float duration)
{
    if (std::isnan(duration) || duration < 0)
        return std::string();
    if (duration == 0)
        return kOpenRange;
    return nptLine(duration);
}

std::string subsessionLine(const Subsession &s)
{
    if (s.seeksByAbsoluteTime) {
        std::string line = "a=range:clock=" + s.absoluteStart + "-";
        if (!s.absoluteEnd.empty())
            line += s.absoluteEnd;
        return line + kLineEnd;
    }
    // Only a subsession whose parent's duration is negative gets its own npt range.
    if (!s.hasParent || s.parentDuration >= 0)
        return std::string();
    if (s.duration == 0)
        return kOpenRange;
    return nptLine(s.duration);
}

std::string attributeValue(const std::string &line)
{
    const std::string prefix = kLinePrefix;
    const std::string end = kLineEnd;
    // A line shorter than prefix plus CRLF, or lacking either end, gives an empty value.
    if (line.size() < prefix.size() + end.size() || line.compare(0, prefix.size(), prefix) != 0
        || line.compare(line.size() - end.size(), end.size(), end) != 0)
        return std::string();
    return line.substr(prefix.size(), line.size() - prefix.size() - end.size());
}

} // namespace sdprange
