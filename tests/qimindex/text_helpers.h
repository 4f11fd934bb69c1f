// Small text helpers shared by the index library's tests.
#pragma once

#include <cstddef>
#include <string>

namespace qimtest {

// s, n times over: the long titles, artists and lyrics that must not overflow anything.
inline std::string repeat(const std::string &s, size_t n)
{
    std::string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i)
        out += s;
    return out;
}

} // namespace qimtest
