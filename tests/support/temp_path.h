// Where tests put their scratch files: $TMPDIR when it is set, so that a run given a folder of
// its own (side by side with other suites, or as another user) keeps to it.
#pragma once

#include <cstdlib>
#include <string>

namespace qimtest {

inline std::string tempFolder()
{
    const char *dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

// A template for mkdtemp or mkstemp: STEM-XXXXXX in that folder.
inline std::string tempPattern(const std::string &stem)
{
    return tempFolder() + "/" + stem + "-XXXXXX";
}

// A fresh folder STEM-XXXXXX there; empty when it cannot be made.
inline std::string makeTempDir(const std::string &stem)
{
    std::string pattern = tempPattern(stem);
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

} // namespace qimtest
