// Small helpers: word splitting, strict numbers, file digests, address checks.
#include "machine_impl.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace msim {

// Runs of blanks or TABs separate words, so "  a\tb  " gives {"a","b"}.
std::vector<std::string> splitWords(const std::string& line) {
    std::vector<std::string> words;
    std::string current;
    for (char c : line) {
        if (c == ' ' || c == '\t') {
            if (!current.empty()) words.push_back(std::move(current));
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) words.push_back(std::move(current));
    return words;
}

bool parseInt(const std::string& text, long long* out) {
    // Twenty characters fit a sign and the 19 digits of the long long range. Overflow sets ERANGE,
    // which is refused, and the end test refuses trailing text such as "12a".
    if (text.empty() || text.size() > 20) return false;
    errno = 0;
    char* end = nullptr;
    long long value = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end != text.c_str() + text.size()) return false;
    *out = value;
    return true;
}

std::string withoutCrLf(std::string text) {
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
    return text;
}

FileDigest digestFile(const std::string& path) {
    FileDigest digest;
    // An empty path or a failed open returns a default FileDigest.
    if (path.empty()) return digest;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return digest;
    uLong crc = crc32(0L, Z_NULL, 0);
    std::uint64_t size = 0;
    std::vector<unsigned char> buffer(64 * 1024);
    for (;;) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        // An interrupted read is retried. Any other read error discards the partial CRC instead of
        // returning a digest of part of the file.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return FileDigest{};
        }
        if (n == 0) break;
        crc = crc32(crc, buffer.data(), static_cast<uInt>(n));
        size += static_cast<std::uint64_t>(n);
    }
    ::close(fd);
    digest.crc = static_cast<std::uint32_t>(crc);
    digest.size = size;
    return digest;
}

FileDigest FileSlot::currentDigest() {
    struct stat st {};
    // When stat fails, the cache is dropped and the file is read directly.
    if (path.empty() || ::stat(path.c_str(), &st) != 0) {
        digestKnown = false;
        return digestFile(path);
    }
    // Device, inode, size, and modification and change times in nanoseconds. A change to any of
    // them forces a new read.
    const std::uint64_t stamp[5] = {
        static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
        static_cast<std::uint64_t>(st.st_size),
        static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000000000u + static_cast<std::uint64_t>(st.st_mtim.tv_nsec),
        static_cast<std::uint64_t>(st.st_ctim.tv_sec) * 1000000000u + static_cast<std::uint64_t>(st.st_ctim.tv_nsec)};
    if (digestKnown && digestPath == path && std::equal(stamp, stamp + 5, digestStamp))
        return digest;
    digest = digestFile(path);
    digestPath = path;
    std::copy(stamp, stamp + 5, digestStamp);
    // An unreadable file is read again next time, and so is one changed in the last seconds:
    // a rewrite within the same tick of the file system's clock would keep all five stamps.
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    // A change 1 s ago leaves digestKnown false, so the next call reads again. So does a non-empty
    // file whose read returned no bytes.
    digestKnown = (digest.size > 0 || st.st_size == 0) && now.tv_sec - st.st_mtim.tv_sec >= 2 &&
                  now.tv_sec - st.st_ctim.tv_sec >= 2;
    return digest;
}

bool isLoopbackAddress(const std::string& text) {
    in_addr addr{};
    if (inet_pton(AF_INET, text.c_str(), &addr) != 1) return false;
    return (ntohl(addr.s_addr) >> 24) == 127;
}

}  // namespace msim
