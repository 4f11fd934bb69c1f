// A tiny blocking client for testing the stand-in machine with plain sockets.
#pragma once

#include "machine_sim.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace simtest {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

inline sockaddr_in endpoint(const std::string& address, std::uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
    return sa;
}

inline int remainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// The control connection seen from the far end.
class Client {
public:
    Client() = default;
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    ~Client() { close(); }

    bool connect(const std::string& address, std::uint16_t port = msim::kControlPort) {
        close();
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return false;
        sockaddr_in sa = endpoint(address, port);
        return ::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    }

    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        buffer_.clear();
        eof_ = false;
    }

    bool send(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    bool sendLine(const std::string& line) { return send(line + "\r\n"); }

    // One received line without CR LF, or nothing on timeout or end of stream.
    std::optional<std::string> readLine(milliseconds timeout = milliseconds(2000)) {
        auto deadline = Clock::now() + timeout;
        for (;;) {
            std::size_t end = buffer_.find("\r\n");
            if (end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 2);
                return line;
            }
            if (!receive(deadline)) return std::nullopt;
        }
    }

    // Lines arriving until none comes for `quiet`.
    std::vector<std::string> readLinesUntilQuiet(milliseconds quiet = milliseconds(150)) {
        std::vector<std::string> lines;
        while (auto line = readLine(quiet)) lines.push_back(*line);
        return lines;
    }

    // Exactly n bytes, or nothing on timeout or end of stream (then the bytes stay buffered).
    std::optional<std::string> readBytes(std::size_t n, milliseconds timeout = milliseconds(5000)) {
        auto deadline = Clock::now() + timeout;
        while (buffer_.size() < n) {
            if (!receive(deadline)) return std::nullopt;
        }
        std::string bytes = buffer_.substr(0, n);
        buffer_.erase(0, n);
        return bytes;
    }

    // Everything that arrives within `window`, or until end of stream.
    std::string readFor(milliseconds window) {
        auto deadline = Clock::now() + window;
        while (receive(deadline)) {
        }
        std::string bytes;
        bytes.swap(buffer_);
        return bytes;
    }

    // The separate reads that deliver `total` bytes (each recv result as one piece).
    std::vector<std::string> readPieces(std::size_t total, milliseconds timeout = milliseconds(3000)) {
        std::vector<std::string> pieces;
        auto deadline = Clock::now() + timeout;
        std::size_t got = 0;
        while (got < total) {
            std::size_t before = buffer_.size();
            if (!receive(deadline)) break;
            pieces.push_back(buffer_.substr(before));
            got += buffer_.size() - before;
        }
        buffer_.clear();
        return pieces;
    }

    // True once the peer has closed the connection.
    bool waitForEof(milliseconds timeout = milliseconds(2000)) {
        auto deadline = Clock::now() + timeout;
        while (!eof_) {
            if (!receive(deadline) && !eof_) return false;
        }
        return true;
    }

    bool eof() const { return eof_; }
    std::string& buffered() { return buffer_; }

private:
    // One recv into the buffer; false on timeout, end of stream or error.
    bool receive(Clock::time_point deadline) {
        if (fd_ < 0 || eof_) return false;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, remainingMs(deadline)) <= 0) return false;
        char chunk[65536];
        ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) {
            eof_ = true;
            return false;
        }
        buffer_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    int fd_ = -1;
    std::string buffer_;
    bool eof_ = false;
};

// Sends one datagram to address:2201 from 127.0.0.1 and waits for one answer.
inline std::optional<msim::Bytes> probe(const std::string& address, const msim::Bytes& datagram,
                                        milliseconds timeout = milliseconds(300)) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    sockaddr_in local = endpoint("127.0.0.1", 0);
    ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    sockaddr_in to = endpoint(address, msim::kDiscoveryPort);
    ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    std::optional<msim::Bytes> answer;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) > 0) {
        msim::Bytes buffer(2048);
        ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n >= 0) {
            buffer.resize(static_cast<std::size_t>(n));
            answer = buffer;
        }
    }
    ::close(fd);
    return answer;
}

inline msim::Bytes validProbe() {
    return {0xAB, 0xAA, 0xAC, 0xAA, 0, 0, 0, 0, 0, 0, 0, 0};
}

inline std::uint32_t le32(const msim::Bytes& b, std::size_t offset) {
    return std::uint32_t(b[offset]) | std::uint32_t(b[offset + 1]) << 8 | std::uint32_t(b[offset + 2]) << 16 |
           std::uint32_t(b[offset + 3]) << 24;
}

// A started machine on its own 127.0.0.N, and a client connected to it.
struct Rig {
    msim::Machine machine;
    Client client;

    explicit Rig(msim::Options options = {}) : machine(std::move(options)) {}

    bool start(std::string* error) { return machine.start(error); }
    bool connect() {
        return client.connect(machine.address()) && machine.waitForClient(milliseconds(2000));
    }
};

}  // namespace simtest
