#ifndef SDPRANGE_H
#define SDPRANGE_H

#include <locale>
#include <string>

// The machine reads a stream's length from the session description's "a=range" line and
// expects '.' as the decimal point; a PC with a comma locale must not change that text.
// Every other answer (no digit grouping) is the classic locale's.
template <typename CharT>
class DecimalSeparator : public std::numpunct<CharT>
{
public:
    explicit DecimalSeparator(std::size_t refs = 0) : std::numpunct<CharT>(refs), point_('.') {}

protected:
    CharT do_decimal_point() const override { return point_; }

private:
    CharT point_;
};

namespace sdprange {

// "a=range:npt=0-<seconds>\r\n" with the seconds in fixed notation, three decimals, '.' as
// the point and no grouping, whatever the global locale.
std::string nptLine(float seconds);

// The session-level line for a session of the given duration: empty for a negative duration
// (subsessions of different lengths) or NaN, an open range for 0.
std::string sessionLine(float duration);

// What a subsession says about its own range.
struct Subsession
{
    bool seeksByAbsoluteTime = false;
    std::string absoluteStart; // used when seeksByAbsoluteTime
    std::string absoluteEnd;   // may be empty: an open range
    bool hasParent = true;
    float parentDuration = 0;
    float duration = 0;
};

// The per-subsession line; empty when the session-level line already carries the range.
std::string subsessionLine(const Subsession &subsession);

// The attribute value of a line made above ("npt=0-215.500" of "a=range:npt=0-215.500\r\n"),
// for writers that take attributes rather than lines; empty for an empty line.
std::string attributeValue(const std::string &line);

} // namespace sdprange

#endif
