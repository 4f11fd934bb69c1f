// The stand-in machine's sockets, thread, received log and output queue.
#include "machine_impl.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace msim {

namespace {

// Bytes taken from the client per recv call; readClient keeps a buffer of this size on the stack,
// so one call reads at most 64 KiB.
constexpr std::size_t kReadChunk = 64 * 1024;
// A download is read from its file into the item's data buffer at most this much at a time, so a
// large file is never held in memory whole.
constexpr std::size_t kFileChunk = 64 * 1024;
// A peer that never ends its line gets it logged in pieces of this size rather than growing
// the buffer without bound.
constexpr std::size_t kMaxLine = 1024 * 1024;

// Builds an IPv4 socket address from dotted text and a host-order port, which htons turns into
// network order.
sockaddr_in makeAddress(const std::string& text, std::uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    inet_pton(AF_INET, text.c_str(), &sa.sin_addr);
    return sa;
}

// Reads errno when called, so it must run before any other call can overwrite errno.
std::string errnoText(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// Writes the lowest byte first: 0x01020304 at offset 0 becomes 04 03 02 01. The caller must have
// sized bytes to hold offset + 4.
void putLe32(Bytes& bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Inverse of putLe32; p must point at four readable bytes.
std::uint32_t getLe32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

// In prefix mode, a text shorter than the prefix never matches, because compare clamps to the
// text's length. An empty prefix matches every line.
bool lineMatches(const std::string& text, const std::string& prefix, bool exact) {
    return exact ? text == prefix : text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Impl: construction, binding

Machine::Impl::Impl(Options o) : options(std::move(o)) {
    // Other code picks a slot with static_cast<int>(kind), so the kinds that map to 0 and 1 start
    // with these paths.
    files[0].path = options.databaseFile;
    files[1].path = options.alternatesFile;
    model.karaokeMode = true;
    buildHandlers();
}

// Passing false also closes the UDP socket, which stop() keeps open. The Machine destructor calls
// stop() first, so the thread is already joined here.
Machine::Impl::~Impl() { closeSockets(false); }

// The socket is non-blocking so that handleProbe can read until EAGAIN. On success udpFd takes it;
// on failure it is closed and udpFd is left as it was.
bool Machine::Impl::bindUdp(const std::string& address, std::string* error) {
    int udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (udp < 0) {
        if (error) *error = errnoText("socket(UDP)");
        return false;
    }
    sockaddr_in sa = makeAddress(address, kDiscoveryPort);
    // No SO_REUSEADDR: the exclusive bind is what keeps parallel test processes apart.
    if (::bind(udp, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        if (error) *error = errnoText(("bind UDP " + address + ":2201").c_str());
        ::close(udp);
        return false;
    }
    udpFd = udp;
    return true;
}

// Non-blocking, so acceptClient returns at once when no connection is waiting. The listen backlog
// is 8.
bool Machine::Impl::bindTcp(const std::string& address, std::string* error) {
    int tcp = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (tcp < 0) {
        if (error) *error = errnoText("socket(TCP)");
        return false;
    }
    int one = 1;
    setsockopt(tcp, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);  // TIME_WAIT from earlier runs
    sockaddr_in ta = makeAddress(address, kControlPort);
    if (::bind(tcp, reinterpret_cast<sockaddr*>(&ta), sizeof ta) != 0 || ::listen(tcp, 8) != 0) {
        if (error) *error = errnoText(("bind TCP " + address + ":2202").c_str());
        ::close(tcp);
        return false;
    }
    listenFd = tcp;
    return true;
}

// Binds both sockets or neither: if TCP fails, the fresh UDP socket is closed again. boundAddress
// changes only on success.
bool Machine::Impl::tryBind(const std::string& address, std::string* error) {
    if (!bindUdp(address, error)) return false;
    if (!bindTcp(address, error)) {
        ::close(udpFd);
        udpFd = -1;
        return false;
    }
    boundAddress = address;
    return true;
}

bool Machine::Impl::bindSockets(const std::string& address, std::string* error) {
    if (!address.empty()) {
        if (!isLoopbackAddress(address)) {
            if (error) *error = "refused address '" + address + "': only 127.0.0.0/8 is allowed";
            return false;
        }
        return tryBind(address, error);
    }
    for (int n = 2; n <= 254; ++n) {
        if (tryBind("127.0.0." + std::to_string(n), nullptr)) return true;
    }
    if (error) *error = "no free address among 127.0.0.2 .. 127.0.0.254";
    return false;
}

// With keepAddress true only udpFd survives, so the address stays reserved across stop() and
// start(). Everything else is closed and set to -1, including file descriptors held by queued
// downloads, and the queue is emptied.
void Machine::Impl::closeSockets(bool keepAddress) {
    if (!keepAddress && udpFd >= 0) {
        ::close(udpFd);
        udpFd = -1;
    }
    for (int* fd : {&listenFd, &clientFd, &wakeRead, &wakeWrite}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    for (OutItem& item : out) {
        if (item.fd >= 0) ::close(item.fd);
    }
    out.clear();
}

// One byte into the self-pipe makes the loop's poll return. The pipe is non-blocking, so the write
// never blocks. Before start() and after stop(), wakeWrite is -1 and nothing happens.
void Machine::Impl::wake() {
    if (wakeWrite >= 0) {
        char c = 1;
        ssize_t ignored = ::write(wakeWrite, &c, 1);
        (void)ignored;  // a full pipe already wakes the loop
    }
}

// ---------------------------------------------------------------------------------------
// The loop

void Machine::Impl::loop() {
    // Scratch space for emptying the wake pipe after each wakeup.
    std::vector<char> drain(256);
    while (!stopping.load()) {
        // One second at most; flushOutput lowers it for a pending delay, and the auto-advance tick
        // lowers it for the next tick.
        int timeoutMs = 1000;
        bool wantWrite = false;
        {
            std::lock_guard<std::mutex> lock(mu);
            // dropConnection() only sets this flag and wakes the loop; the close happens here on
            // the loop thread, between polls.
            if (dropRequested) {
                dropRequested = false;
                closeClient();
            }
            flushOutput(&timeoutMs);
            // POLLOUT is asked for only once the front item has started. An item still waiting out
            // its delay sets a timeout instead, since polling for writability then would return at
            // once, again and again.
            wantWrite = clientFd >= 0 && !out.empty() && out.front().started;
            if (options.autoAdvance) {
                auto now = Clock::now();
                if (now >= nextTick) {
                    // Counted from now rather than from the old nextTick, so a late tick does not
                    // cause a burst of catch-up ticks.
                    nextTick = now + std::chrono::seconds(1);
                    advanceLocked(1);
                    if (model.bga.mode == BgaMode::Playing) ++model.bga.position;
                    // Flushes again so that whatever the tick queued goes out in this pass.
                    flushOutput(&timeoutMs);
                }
                // Clamped at zero in case the tick is already due. Example: nextTick 300 ms ahead
                // with timeoutMs 1000 gives 300.
                auto untilTick = std::chrono::duration_cast<std::chrono::milliseconds>(nextTick - now).count();
                timeoutMs = std::min<int>(timeoutMs, static_cast<int>(std::max<long long>(untilTick, 0)));
            }
        }

        // The order is fixed: 0 wake pipe, 1 UDP, 2 listener, and 3 the client only when there is
        // one. The revents checks below index by this order.
        pollfd fds[4];
        nfds_t count = 0;
        fds[count++] = {wakeRead, POLLIN, 0};
        fds[count++] = {udpFd, POLLIN, 0};
        fds[count++] = {listenFd, POLLIN, 0};
        if (clientFd >= 0) fds[count++] = {clientFd, static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0};

        // Any poll error other than EINTR ends the loop and with it the thread.
        int ready = ::poll(fds, count, timeoutMs);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents & POLLIN) {
            // Reads until the non-blocking pipe is empty, so stale wake bytes do not keep poll
            // returning.
            while (::read(wakeRead, drain.data(), drain.size()) > 0) {
            }
        }
        // Checked after the wake so that stop() takes effect before more input is handled.
        if (stopping.load()) break;
        if (fds[1].revents & POLLIN) handleProbe();
        if (fds[2].revents & POLLIN) acceptClient();
        // clientFd is checked again because acceptClient just above may have closed the client.
        if (count == 4 && fds[3].revents != 0 && clientFd >= 0) {
            if (fds[3].revents & (POLLIN | POLLHUP | POLLERR)) {
                std::vector<std::string> received;
                // The read runs without the lock. Each line is then dispatched in arrival order,
                // and dispatch takes the lock itself.
                readClient(&received);
                for (const std::string& line : received) dispatch(line);
            }
        }
    }
}

// Reads datagrams until recvfrom fails, so one wakeup empties the queue. Every datagram is logged,
// malformed or not. Only valid ones get an answer, and not in Ignore mode. The sendto runs after
// the lock is released.
void Machine::Impl::handleProbe() {
    for (;;) {
        std::uint8_t buffer[2048];
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        ssize_t n = ::recvfrom(udpFd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < 0) return;  // EAGAIN, or an ICMP error from an earlier reply

        ReceivedProbe probe;
        probe.time = Clock::now();
        char text[INET_ADDRSTRLEN] = {0};
        inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
        probe.senderAddress = text;
        probe.senderPort = ntohs(from.sin_port);
        // Datagrams longer than 2048 bytes arrive here truncated by recvfrom.
        probe.bytes.assign(buffer, buffer + n);

        Bytes answer;
        {
            std::lock_guard<std::mutex> lock(mu);
            probeLog.push_back(probe);
            cv.notify_all();
            // Valid means exactly 12 bytes whose first four, read little-endian, equal
            // kDiscoveryMagic.
            bool valid = n == 12 && getLe32(buffer) == kDiscoveryMagic;
            if (!valid) continue;
            // Built under the lock because setProbeMode and setProbeRaw change probeMode and
            // probeRaw under the same lock.
            answer = probeAnswer(probeMode);
            if (probeMode == ProbeMode::Ignore) continue;
        }
        ::sendto(udpFd, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLen);
    }
}

// Raw returns probeRaw unchanged. Otherwise the answer starts as 61 zero bytes: magic (plus one
// for WrongMagic) at 0, six text bytes at 4, the protocol version at 56. It is then cut to 60
// bytes, or 59 or 61 for the size modes. Size59 thus drops the top byte of the version field, and
// Size61 adds one trailing zero.
Bytes Machine::Impl::probeAnswer(ProbeMode mode) const {
    if (mode == ProbeMode::Raw) return probeRaw;
    Bytes answer(61, 0);  // room for the one extra byte of Size61
    putLe32(answer, 0, mode == ProbeMode::WrongMagic ? kDiscoveryMagic + 1 : kDiscoveryMagic);
    std::memcpy(answer.data() + 4, "QIM-K1", 6);
    putLe32(answer, 56, options.protocolVersion);
    answer.resize(mode == ProbeMode::Size59 ? 59 : mode == ProbeMode::Size61 ? 61 : 60);
    return answer;
}

// A failed accept is simply ignored. The accepted socket is non-blocking like the listener.
void Machine::Impl::acceptClient() {
    int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    int one = 1;
    // Small replies and split pieces must leave at once, each in its own segment.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard<std::mutex> lock(mu);
    closeClient();  // a new connection replaces the old one
    clientFd = fd;
    // Counts every accepted connection, replacements included; waitForConnectionCount and
    // connectionCount read it.
    ++connections;
    clientUp = true;
    // Drops output queued for the old connection and clears the subscription, so nothing meant for
    // the old peer reaches the new one.
    resetConnectionLocked();
    cv.notify_all();
}

// The caller holds mu. lastSendDone goes back to the clock's epoch, so the first delayed item on a
// new connection is already due.
void Machine::Impl::resetConnectionLocked() {
    for (OutItem& item : out) {
        if (item.fd >= 0) ::close(item.fd);
    }
    out.clear();
    stalled = false;
    model.subscribed = false;
    lastSendDone = Clock::time_point{};
}

// The caller holds mu. partialLine is cleared so half a line from the old connection cannot join
// the next connection's first line.
void Machine::Impl::closeClient() {
    if (clientFd >= 0) ::close(clientFd);
    clientFd = -1;
    clientUp = false;
    resetConnectionLocked();
    partialLine.clear();
    cv.notify_all();
}

// One recv per POLLIN. Zero bytes means the peer closed; any error other than EAGAIN, EWOULDBLOCK
// or EINTR also closes the client, taking the lock for it. partialLine is read and written without
// the lock.
void Machine::Impl::readClient(std::vector<std::string>* received) {
    char buffer[kReadChunk];
    ssize_t n = ::recv(clientFd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (n <= 0) {
        std::lock_guard<std::mutex> lock(mu);
        closeClient();
        return;
    }
    partialLine.append(buffer, static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (;;) {
        // Splits at every LF. Example: a buffer holding "AB\r\nC" passes "AB\r" through
        // withoutCrLf and keeps "C" for the next read.
        std::size_t lf = partialLine.find('\n', start);
        if (lf == std::string::npos) break;
        received->push_back(withoutCrLf(partialLine.substr(start, lf - start)));
        start = lf + 1;
    }
    partialLine.erase(0, start);
    // The check runs only after a read, so a piece logged here can hold up to kMaxLine +
    // kReadChunk bytes.
    if (partialLine.size() > kMaxLine) {
        received->push_back(partialLine);
        partialLine.clear();
    }
}

// A line is logged and handled under one hold of the lock, so that whoever sees it in the log
// also sees its effect on the model (and its replies queued).
void Machine::Impl::dispatch(const std::string& line) {
    // Callbacks are copied out under the lock and called after it is released. mu is a plain
    // std::mutex, so a callback that calls back into Machine would otherwise deadlock.
    ReplyOverride override;
    std::function<void(const std::string&)> onLine;
    std::function<void(const std::string&)> hook;
    std::vector<std::string> hookUrls;
    std::function<void()> stopHook;
    int stops = 0;
    {
        std::lock_guard<std::mutex> lock(mu);
        onLine = options.onLine;
        // When silent, stalled or without a client, the line is still logged, but neither an
        // override nor a handler runs.
        bool run = !silent && !stalled && clientFd >= 0;
        if (run) {
            auto words = splitWords(line);
            // Overrides are keyed by the first word that splitWords returns; an empty line has
            // none.
            auto it = words.empty() ? overrides.end() : overrides.find(words[0]);
            if (it != overrides.end()) override = it->second;
        }
        if (!override) {
            lineLog.push_back(ReceivedLine{Clock::now(), line, connections});
            cv.notify_all();
            if (run) runHandler(line);
            // Takes over the hook URLs and the stop count the handler collected, leaving them
            // empty and zero, so each is delivered only once.
            hookUrls.swap(pendingHookUrls);
            hook = bgaHook;
            std::swap(stops, pendingStops);
            stopHook = bgaStopHook;
        }
    }
    if (override) {
        std::vector<std::string> replies = override(line);  // user code: run unlocked
        std::lock_guard<std::mutex> lock(mu);
        // With an override, the line is logged only after the override returns, and its replies
        // are queued under the same hold. A waiter therefore sees the line and its replies
        // together.
        lineLog.push_back(ReceivedLine{Clock::now(), line, connections});
        cv.notify_all();
        for (const std::string& r : replies) reply(r);
    }
    // Runs for every line, overridden or not, with the lock released.
    if (onLine) onLine(line);
    if (hook) {
        for (const std::string& url : hookUrls) hook(url);
    }
    if (stopHook) {
        for (int i = 0; i < stops; ++i) stopHook();
    }
    std::lock_guard<std::mutex> lock(mu);
    int ignored = 0;
    // Sends the new replies now rather than on the next poll; the loop works out its own timeout,
    // so this value is discarded.
    flushOutput(&ignored);
}

// ---------------------------------------------------------------------------------------
// Output

bool Machine::Impl::queueBytes(const std::string& bytes, bool split) {
    // The caller holds mu. This only queues and wakes the loop; nothing is sent here. Each piece's
    // delay counts from when the previous item finished sending.
    if (clientFd < 0 || stalled || bytes.empty()) return false;
    auto push = [&](std::string piece, std::chrono::milliseconds delay) {
        OutItem item;
        item.data = std::move(piece);
        item.delay = delay;
        out.push_back(std::move(item));
    };
    if (!split || splitMode == SplitMode::Off) {
        push(bytes, std::chrono::milliseconds(0));
    } else if (splitMode == SplitMode::ByteByByte) {
        // Example: "OK\r\n" becomes four one-byte items, each waiting splitDelay after the one
        // before.
        for (char c : bytes) push(std::string(1, c), splitDelay);
    } else if (splitMode == SplitMode::BeforeLf) {
        // Cuts just before the last LF: "A\r\nB\r\n" becomes "A\r\nB\r" and "\n". With no LF, or
        // an LF only at index 0, the bytes stay in one piece.
        std::size_t lf = bytes.rfind('\n');
        if (lf == std::string::npos || lf == 0) {
            push(bytes, splitDelay);
        } else {
            push(bytes.substr(0, lf), splitDelay);
            push(bytes.substr(lf), splitDelay);
        }
    } else {
        // Takes sizes from the pattern in turn, repeating the last one. Example: pattern {2,3} on
        // 9 bytes gives pieces of 2, 3, 3 and 1, the last clamped by substr. A zero size counts as
        // 1 so the loop always advances. An empty pattern sends everything as one piece.
        std::size_t pos = 0, index = 0;
        while (pos < bytes.size()) {
            std::size_t size = splitPattern.empty() ? bytes.size()
                               : splitPattern[std::min(index, splitPattern.size() - 1)];
            if (size == 0) size = 1;
            push(bytes.substr(pos, size), splitDelay);
            pos += size;
            ++index;
        }
    }
    wake();
    return true;
}

// Replies are dropped while silent, and otherwise follow the current split mode.
void Machine::Impl::reply(const std::string& line) {
    if (silent) return;
    queueBytes(line + "\r\n", true);
}

// model.subscribed resets with every connection, so notifications stop until the new peer
// subscribes again.
void Machine::Impl::notify(const std::string& line) {
    if (model.subscribed) reply(line);
}

// The caller holds mu. The size comes from slot.currentDigest(). If the file cannot be opened, the
// download goes out as an empty file. A negative corruptDownloads is never decremented, so it
// corrupts every download; a positive one counts down. A positive times counts down only when a
// fault is used, while a negative one never runs out. dropAfter and stallAfter take precedence
// over extraBytes, and drop wins when both limits are set.
void Machine::Impl::queueFile(FileKind kind) {
    FileSlot& slot = files[static_cast<int>(kind)];
    DownloadFaults& f = slot.faults;
    if (clientFd < 0 || stalled) return;

    OutItem item;
    item.isDownload = true;
    item.kind = kind;
    FileDigest digest = slot.currentDigest();
    std::uint64_t size = digest.size;
    if (size > 0) {
        item.fd = ::open(slot.path.c_str(), O_RDONLY | O_CLOEXEC);
        if (item.fd < 0) size = 0;
    }
    item.fileLeft = size;
    item.completesDownload = true;
    if (f.corruptDownloads != 0 && size > 0) {
        item.corruptFirst = true;
        if (f.corruptDownloads > 0) --f.corruptDownloads;
    }
    if (f.times != 0) {
        bool used = false;
        if (f.dropAfter >= 0 || f.stallAfter >= 0) {
            bool drop = f.dropAfter >= 0;
            auto limit = static_cast<std::uint64_t>(drop ? f.dropAfter : f.stallAfter);
            // Example: a 1000-byte file with dropAfter 100 sends 100 bytes, closes the connection
            // and does not count as completed. With stallAfter 2000, all 1000 bytes go out, the
            // download counts, and then the connection stalls.
            item.fileLeft = std::min<std::uint64_t>(size, limit);
            item.after = drop ? OutItem::After::Close : OutItem::After::Stall;
            item.completesDownload = limit >= size;
            used = true;
        } else if (!f.extraBytes.empty()) {
            item.tail = f.extraBytes;
            used = true;
        }
        if (used && f.times > 0) --f.times;
    }
    // With nothing to read, the fd is closed so flushOutput sends only the tail, if any.
    if (item.fileLeft == 0 && item.fd >= 0) {
        ::close(item.fd);
        item.fd = -1;
    }
    out.push_back(std::move(item));
    wake();
}

// The caller holds mu. Sends front items in order until the socket is full, a delay is pending, or
// the queue is empty. A pending delay lowers *pollTimeoutMs to the time left plus 1 ms.
void Machine::Impl::flushOutput(int* pollTimeoutMs) {
    while (clientFd >= 0 && !out.empty()) {
        OutItem& item = out.front();
        auto now = Clock::now();
        if (!item.started) {
            auto readyAt = lastSendDone + item.delay;
            if (item.delay.count() > 0 && now < readyAt) {
                // Example: lastSendDone at t, a delay of 50 ms and now at t+20 give a wait of 31
                // ms. The extra millisecond keeps the loop from waking just before the item is
                // due.
                auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(readyAt - now).count() + 1;
                *pollTimeoutMs = std::min<int>(*pollTimeoutMs, static_cast<int>(wait));
                return;
            }
            item.started = true;
        }
        // When the current chunk is fully sent and more of the file remains, the next chunk is
        // read into the same buffer.
        if (item.offset == item.data.size() && item.fd >= 0 && item.fileLeft > 0) {
            std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(item.fileLeft, kFileChunk));
            item.data.resize(want);
            item.offset = 0;
            ssize_t n = ::read(item.fd, &item.data[0], want);
            if (n <= 0) {  // the file shrank under us: end it here
                item.data.clear();
                item.fileLeft = 0;
            } else {
                item.data.resize(static_cast<std::size_t>(n));
                item.fileLeft -= static_cast<std::uint64_t>(n);
                // Only the first byte of the whole download is altered, and only once.
                if (item.corruptFirst) {
                    item.data[0] = static_cast<char>(item.data[0] ^ 0x5A);
                    item.corruptFirst = false;
                }
            }
            if (item.fileLeft == 0) {
                // The extra bytes are joined to the last chunk, so they follow the file data
                // directly.
                item.data += item.tail;
                item.tail.clear();
                ::close(item.fd);
                item.fd = -1;
            }
        } else if (item.offset == item.data.size() && item.fd < 0 && !item.tail.empty()) {
            item.data = std::move(item.tail);  // an empty file followed by extra bytes
            item.tail.clear();
            item.offset = 0;
        }
        if (item.offset < item.data.size()) {
            ssize_t n = ::send(clientFd, item.data.data() + item.offset, item.data.size() - item.offset, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
                closeClient();
                return;
            }
            item.offset += static_cast<std::size_t>(n);
            if (item.offset < item.data.size()) return;  // the socket is full; wait for POLLOUT
            if (item.fd >= 0 && item.fileLeft > 0) continue;  // next chunk of the file
        }
        // The item is done.
        lastSendDone = Clock::now();
        // Copied before pop_front, which destroys item.
        OutItem::After after = item.after;
        // Counts only a download whose whole intended content went out; a cut-short transfer is
        // not counted. downloadCount reads this counter, and waiters are woken.
        if (item.isDownload && item.completesDownload) {
            ++files[static_cast<int>(item.kind)].completed;
            cv.notify_all();
        }
        if (item.fd >= 0) ::close(item.fd);
        out.pop_front();
        if (after == OutItem::After::Close) {
            closeClient();
            return;
        }
        if (after == OutItem::After::Stall) {
            // The connection stays open but silent: the queue is emptied, queueBytes and queueFile
            // refuse, and dispatch skips handlers until a new connection resets stalled.
            stalled = true;
            for (OutItem& rest : out) {
                if (rest.fd >= 0) ::close(rest.fd);
            }
            out.clear();
            return;
        }
    }
}

// ---------------------------------------------------------------------------------------
// Machine: public interface

Machine::Machine() : Machine(Options{}) {}
Machine::Machine(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}
// Stops and joins the thread before impl_ is destroyed.
Machine::~Machine() { stop(); }

// A restart reuses the UDP socket kept by stop(): stale datagrams are read until the non-blocking
// recv fails, and only TCP is bound again on the same address. If the pipe cannot be made, only
// UDP is kept, so the next start takes the restart path.
bool Machine::start(std::string* error) {
    Impl& m = *impl_;
    if (m.thread.joinable()) {
        if (error) *error = "already running";
        return false;
    }
    if (m.udpFd >= 0) {
        // A restart: the address stayed reserved. Forget probes that came while stopped.
        std::uint8_t stale[2048];
        while (::recv(m.udpFd, stale, sizeof stale, 0) >= 0) {
        }
        if (!m.bindTcp(m.boundAddress, error)) return false;
    } else if (!m.bindSockets(m.options.address, error)) {
        return false;
    }
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        if (error) *error = errnoText("pipe");
        m.closeSockets(true);
        return false;
    }
    m.wakeRead = pipeFds[0];
    m.wakeWrite = pipeFds[1];
    {
        std::lock_guard<std::mutex> lock(m.mu);
        // The first auto-advance tick comes one second after start.
        m.nextTick = Clock::now() + std::chrono::seconds(1);
    }
    m.stopping = false;
    // The thread holds Impl by reference; stop(), which the destructor calls, joins it before Impl
    // goes away.
    m.thread = std::thread([&m] { m.loop(); });
    return true;
}

// Sets stopping, then wakes poll so it returns at once. The join comes before any socket is
// closed, so the loop never polls a closed descriptor. The UDP socket and both logs are kept.
void Machine::stop() {
    Impl& m = *impl_;
    if (!m.thread.joinable()) return;
    m.stopping = true;
    m.wake();
    m.thread.join();
    std::lock_guard<std::mutex> lock(m.mu);
    m.closeSockets(true);
    m.clientUp = false;
    m.partialLine.clear();
    m.model.subscribed = false;
    m.cv.notify_all();
}

bool Machine::running() const { return impl_->thread.joinable(); }

std::string Machine::address() const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->boundAddress;
}

// Returns a copy taken under the lock, so later lines do not change it.
std::vector<ReceivedLine> Machine::lines() const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->lineLog;
}

std::vector<std::string> Machine::lineTexts() const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    std::vector<std::string> texts;
    for (const ReceivedLine& l : impl_->lineLog) texts.push_back(l.text);
    return texts;
}

std::vector<ReceivedProbe> Machine::probes() const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->probeLog;
}

// Connection and download counts are not reset.
void Machine::clearLog() {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->lineLog.clear();
    impl_->probeLog.clear();
}

int Machine::countLines(const std::string& prefix, bool exact) const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return static_cast<int>(std::count_if(impl_->lineLog.begin(), impl_->lineLog.end(),
                                          [&](const ReceivedLine& l) { return lineMatches(l.text, prefix, exact); }));
}

bool Machine::waitForLine(const std::string& prefix, std::chrono::milliseconds timeout, bool exact) const {
    return waitForLineCount(prefix, 1, timeout, exact);
}

// The predicate recounts the whole log on every notify, so lines logged before the call count too;
// clear the log first to wait only for new ones. It returns true at once if the count is already
// met.
bool Machine::waitForLineCount(const std::string& prefix, int n, std::chrono::milliseconds timeout,
                               bool exact) const {
    std::unique_lock<std::mutex> lock(impl_->mu);
    return impl_->cv.wait_for(lock, timeout, [&] {
        int found = 0;
        for (const ReceivedLine& l : impl_->lineLog) {
            if (lineMatches(l.text, prefix, exact)) ++found;
        }
        return found >= n;
    });
}

bool Machine::waitForProbes(int n, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(impl_->mu);
    return impl_->cv.wait_for(lock, timeout, [&] { return static_cast<int>(impl_->probeLog.size()) >= n; });
}

// Woken by the notify in acceptClient, closeClient and stop().
bool Machine::waitForClient(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(impl_->mu);
    return impl_->cv.wait_for(lock, timeout, [&] { return impl_->clientUp; });
}

bool Machine::waitForNoClient(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(impl_->mu);
    return impl_->cv.wait_for(lock, timeout, [&] { return !impl_->clientUp; });
}

bool Machine::waitForConnectionCount(int n, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(impl_->mu);
    return impl_->cv.wait_for(lock, timeout, [&] { return impl_->connections >= n; });
}

bool Machine::clientConnected() const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->clientUp;
}

int Machine::connectionCount() const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->connections;
}

int Machine::downloadCount(FileKind kind) const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->files[static_cast<int>(kind)].completed;
}

void Machine::setProbeMode(ProbeMode mode) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->probeMode = mode;
}

void Machine::setProbeRaw(const Bytes& bytes) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->probeRaw = bytes;
    impl_->probeMode = ProbeMode::Raw;
}

// Sends what the current mode would produce, even if the last probe was invalid. In Ignore mode
// probeAnswer builds the normal answer. Returns true only when the whole datagram was sent.
bool Machine::replyToLastProbe() {
    std::lock_guard<std::mutex> lock(impl_->mu);
    if (impl_->probeLog.empty() || impl_->udpFd < 0) return false;
    const ReceivedProbe& last = impl_->probeLog.back();
    Bytes answer = impl_->probeAnswer(impl_->probeMode);
    sockaddr_in to = makeAddress(last.senderAddress, last.senderPort);
    return ::sendto(impl_->udpFd, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
           static_cast<ssize_t>(answer.size());
}

// Used by probeAnswer for every later answer.
void Machine::setProtocolVersion(std::uint32_t version) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->options.protocolVersion = version;
}

void Machine::setFirmwareLine(const std::string& line) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->options.firmwareLine = line;
}

void Machine::setSilent(bool silent) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->silent = silent;
}

// Asynchronous: the loop closes the client later; use waitForNoClient to know when it is done.
void Machine::dropConnection() {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->dropRequested = true;
    impl_->wake();
}

// Applies only to bytes queued afterwards; pieces already queued keep their delays.
void Machine::setSplitMode(SplitMode mode, std::vector<std::size_t> pattern, std::chrono::milliseconds delay) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->splitMode = mode;
    impl_->splitPattern = std::move(pattern);
    impl_->splitDelay = delay;
}

// Appends CRLF and follows the split mode. Returns false with no client or while stalled. Unlike
// reply(), it is not muted by silent.
bool Machine::sendLine(const std::string& text) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->queueBytes(text + "\r\n", true);
}

bool Machine::sendRaw(const std::string& bytes) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    // Empty input queues nothing and returns whether a send would have been accepted.
    if (bytes.empty()) return impl_->clientFd >= 0 && !impl_->stalled;
    return impl_->queueBytes(bytes, false);
}

// An empty handler removes the override for that word.
void Machine::setReplyOverride(const std::string& word, ReplyOverride handler) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    if (handler) {
        impl_->overrides[word] = std::move(handler);
    } else {
        impl_->overrides.erase(word);
    }
}

// Takes effect at the next queueFile; a queued download keeps the descriptor it already opened.
void Machine::setFile(FileKind kind, const std::string& path) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->files[static_cast<int>(kind)].path = path;
}

// Replaces the whole fault set for that kind, so counters still pending are lost.
void Machine::setDownloadFaults(FileKind kind, const DownloadFaults& faults) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->files[static_cast<int>(kind)].faults = faults;
}

void Machine::clearDownloadFaults() {
    std::lock_guard<std::mutex> lock(impl_->mu);
    for (FileSlot& slot : impl_->files) slot.faults = DownloadFaults{};
}

}  // namespace msim
