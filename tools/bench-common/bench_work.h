// The work folder of every benchmark: made when missing, but never with missing parents.
#pragma once

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace benchopts {

// True when `work` is a folder to use, made now if it was missing. Only its last part is made:
// a mistyped parent must not become a new tree that then takes hundreds of megabytes. Otherwise
// says why on standard error, and the tool exits 2 before any work.
inline bool makeWorkFolder(const char *tool, const std::string &work)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::is_directory(work, ec))
        return true;
    if (fs::exists(fs::symlink_status(work, ec))) {
        std::fprintf(stderr, "%s: --work %s is not a folder\n", tool, work.c_str());
        return false;
    }
    const bool made = fs::create_directory(work, ec);
    if (made || (!ec && fs::is_directory(work, ec)))
        return true;
    if (ec.value() == ENOENT) {
        std::string parent = work;
        while (parent.size() > 1 && parent.back() == '/')
            parent.pop_back();
        parent = fs::path(parent).parent_path().string();
        std::fprintf(stderr, "%s: the parent folder of --work does not exist: %s\n", tool,
                     parent.empty() ? "." : parent.c_str());
    } else {
        std::fprintf(stderr, "%s: cannot make the --work folder %s: %s\n", tool, work.c_str(),
                     ec.message().c_str());
    }
    return false;
}

} // namespace benchopts
