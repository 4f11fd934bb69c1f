/*
 * Pulls one loopback RTSP stream at a time on a worker thread and records what it sees. play(),
 * stop() and the destructor post a single pending command under mu_ and wake the thread through
 * cv_ and a pipe. For each Play, pull() builds a Session that checks the URL, runs DESCRIBE, SETUP
 * and PLAY over TCP and binds an even/odd UDP pair. It then polls RTP, RTCP and the pipe, counts
 * packets into stats_, and emits a Playing report each second until an RTCP BYE, a second of
 * silence or a new command ends it, and finally sends TEARDOWN. MachinePuller routes a machine's
 * hooks into a Puller and routes its reports back into the machine's background-music state.
 */
#include "rtsp_puller.h"

#include "machine_sim.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace rtsppull {

namespace {

using Clock = std::chrono::steady_clock;

// Used only as whole seconds for the TCP socket timeouts, so 3000 becomes 3 s; any remainder below
// 1000 would be dropped.
constexpr int kRequestTimeoutMs = 3000;
// Measured from the last time pull() saw the packet counter change, so with 100 ms polls the
// stream ends 1.0 to about 1.1 s after the last packet.
constexpr auto kSilenceLimit = std::chrono::milliseconds(1000);
// Reports fall on a fixed grid from PLAY (1 s, 2 s, ...) because nextReport advances by this step
// rather than from the current time.
constexpr auto kReportInterval = std::chrono::milliseconds(1000);
// RTCP packet type compared against the second byte of each packet in a compound.
constexpr int kRtcpBye = 203;

struct Url {
    std::string host;
    // Used when the URL carries no ":port".
    std::uint16_t port = 554;
    std::string path;  // from the first '/' after the host, may be empty
};

bool parseUrl(const std::string& text, Url* url, std::string* error) {
    const std::string scheme = "rtsp://";
    if (text.compare(0, scheme.size(), scheme) != 0) {
        *error = "not an rtsp URL: " + text;
        return false;
    }
    std::string rest = text.substr(scheme.size());
    std::size_t slash = rest.find('/');
    // Without a slash, find returns npos and the whole rest becomes the authority.
    std::string authority = rest.substr(0, slash);
    url->path = slash == std::string::npos ? std::string() : rest.substr(slash);
    std::size_t colon = authority.find(':');
    url->host = authority.substr(0, colon);
    if (colon != std::string::npos) {
        char* end = nullptr;
        // The number must run to the end of the authority: "80x" is refused, and an empty port
        // after the colon parses as 0 and is refused too.
        long port = std::strtol(authority.c_str() + colon + 1, &end, 10);
        if (*end != '\0' || port <= 0 || port > 65535) {
            *error = "bad port in " + text;
            return false;
        }
        url->port = static_cast<std::uint16_t>(port);
    }
    if (!isLoopbackHost(url->host)) {
        *error = "refused host outside 127.0.0.0/8: " + url->host;
        return false;
    }
    return true;
}

std::string trim(const std::string& s) {
    std::size_t a = s.find_first_not_of(" \t\r\n");
    // A string that is all whitespace becomes empty.
    if (a == std::string::npos) return std::string();
    std::size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// ASCII case-insensitive. header() also checks that the sizes match, which turns this prefix test
// into an exact name match.
bool startsWithNoCase(const std::string& s, const std::string& prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(s[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

struct Response {
    int status = 0;
    std::string statusLine;
    // Kept in arrival order with duplicates; header() returns the first match.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    std::string header(const std::string& name) const {
        for (const auto& h : headers) {
            if (h.first.size() == name.size() && startsWithNoCase(h.first, name)) return h.second;
        }
        // A missing header reads as empty, which callers treat as absent: Content-Length becomes 0
        // and Content-Base falls back to the URL.
        return std::string();
    }
};

// The duration of the session-level range line, or -1.
double sdpDuration(const std::string& sdp) {
    // Lines are trimmed, so CRLF endings don't break the end check. "a=range:npt=0-183.4" gives
    // 183.4, an open "a=range:npt=0-" gives 0, and "0-12s" gives -1 because strtod stops at 's'.
    std::istringstream lines(sdp);
    std::string line;
    while (std::getline(lines, line)) {
        line = trim(line);
        if (line.compare(0, 2, "m=") == 0) break;  // media-level lines follow
        const std::string prefix = "a=range:npt=0-";
        if (line.compare(0, prefix.size(), prefix) == 0) {
            std::string value = line.substr(prefix.size());
            if (value.empty()) return 0;
            char* end = nullptr;
            double d = std::strtod(value.c_str(), &end);
            return *end == '\0' ? d : -1;
        }
    }
    return -1;
}

// The first media's control attribute ("stream=0"), or empty.
std::string sdpMediaControl(const std::string& sdp) {
    // A control line before the first "m=" is ignored. Because inMedia never resets, a later
    // media's control is returned if the first media has none.
    std::istringstream lines(sdp);
    std::string line;
    bool inMedia = false;
    while (std::getline(lines, line)) {
        line = trim(line);
        if (line.compare(0, 2, "m=") == 0) inMedia = true;
        if (inMedia && line.compare(0, 10, "a=control:") == 0) return line.substr(10);
    }
    return std::string();
}

std::string joinUrl(const std::string& base, const std::string& control) {
    if (control.compare(0, 7, "rtsp://") == 0) return control;
    if (control.empty() || control == "*") return base;
    if (!base.empty() && base.back() == '/') return base + control;
    return base + "/" + control;
}

// Port 0 lets the kernel choose. Returns -1 if the socket or the bind fails, closing the socket in
// the latter case.
int bindUdp(const std::string& host, std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    ::inet_pton(AF_INET, host.c_str(), &addr.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A result of 0 means failure, which bindRtpPair treats as an unusable port.
std::uint16_t localPort(int fd) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
    return ntohs(addr.sin_port);
}

// Resetting to -1 makes a second call on the same descriptor do nothing.
void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

bool isLoopbackHost(const std::string& host) {
    in_addr addr{};
    if (::inet_pton(AF_INET, host.c_str(), &addr) != 1) return false;
    return (ntohl(addr.s_addr) >> 24) == 127;
}

// ---------------------------------------------------------------------------------------
// One stream: the RTSP connection and the RTP/RTCP sockets.

struct Puller::Session {
    // The session writes errors, status lines, the SDP and counters into the owner's stats_ under
    // owner.mu_.
    Puller& owner;
    std::string url;
    Url parsed;
    int tcp = -1;
    int rtp = -1;
    int rtcp = -1;
    // Incremented before each send, so DESCRIBE goes out as CSeq 1.
    int cseq = 0;
    // Empty until SETUP answers. While empty, request() sends no Session header and teardown()
    // does nothing.
    std::string sessionId;
    // Bytes past the end of one answer's body stay here for the next readResponse.
    std::string buffered;  // received RTSP bytes not yet consumed

    Session(Puller& p, std::string u) : owner(p), url(std::move(u)) {}
    ~Session() {
        closeFd(tcp);
        closeFd(rtp);
        closeFd(rtcp);
    }

    // Notifies so that waitFor predicates that look at errors are checked again.
    void fail(const std::string& message) {
        std::lock_guard<std::mutex> lock(owner.mu_);
        owner.stats_.errors.push_back(message);
        owner.cv_.notify_all();
    }

    // The timeouts make a silent server fail readMore after 3 s instead of blocking the thread. A
    // failed socket() returns false without recording an error.
    bool connectTcp() {
        tcp = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (tcp < 0) return false;
        timeval tv{kRequestTimeoutMs / 1000, 0};
        ::setsockopt(tcp, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ::setsockopt(tcp, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(parsed.port);
        ::inet_pton(AF_INET, parsed.host.c_str(), &addr.sin_addr);
        if (::connect(tcp, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            fail("connect to " + url + ": " + std::strerror(errno));
            return false;
        }
        return true;
    }

    bool readMore() {
        char chunk[4096];
        ssize_t n = ::recv(tcp, chunk, sizeof chunk, 0);
        // Timeout, error and orderly close (0) all end the read.
        if (n <= 0) return false;
        buffered.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    // Status comes from atoi after "RTSP/1.0 ", so "RTSP/1.0 404 Not Found" gives 404. A missing
    // or non-numeric Content-Length reads as 0, which means an empty body.
    bool readResponse(Response* response) {
        std::size_t end;
        while ((end = buffered.find("\r\n\r\n")) == std::string::npos) {
            if (!readMore()) return false;
        }
        std::istringstream head(buffered.substr(0, end));
        // Removes the head and its 4-byte blank-line terminator so the body starts the buffer.
        buffered.erase(0, end + 4);
        std::string line;
        std::getline(head, line);
        response->statusLine = trim(line);
        if (response->statusLine.compare(0, 9, "RTSP/1.0 ") != 0) return false;
        response->status = std::atoi(response->statusLine.c_str() + 9);
        while (std::getline(head, line)) {
            std::size_t colon = line.find(':');
            // Header lines without a colon are skipped.
            if (colon == std::string::npos) continue;
            response->headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
        }
        std::size_t length = static_cast<std::size_t>(std::atol(response->header("Content-Length").c_str()));
        while (buffered.size() < length) {
            if (!readMore()) return false;
        }
        response->body = buffered.substr(0, length);
        buffered.erase(0, length);
        return true;
    }

    // extra must be whole header lines, each ending in CRLF, because the closing CRLF after it
    // ends the head and no body is sent. lastStatusLine is stored for every answer, even a non-200
    // one, before the status is checked.
    bool request(const std::string& method, const std::string& target, const std::string& extra,
                 Response* response) {
        std::ostringstream text;
        text << method << " " << target << " RTSP/1.0\r\nCSeq: " << ++cseq << "\r\n"
             << "User-Agent: qim-rtsp-puller\r\n";
        if (!sessionId.empty()) text << "Session: " << sessionId << "\r\n";
        text << extra << "\r\n";
        const std::string bytes = text.str();
        if (::send(tcp, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()) ||
            !readResponse(response)) {
            fail(method + " " + target + ": no answer");
            return false;
        }
        {
            std::lock_guard<std::mutex> lock(owner.mu_);
            owner.stats_.lastStatusLine = response->statusLine;
        }
        if (response->status != 200) {
            fail(method + " " + target + ": " + response->statusLine);
            return false;
        }
        return true;
    }

    // Binds on the local address of the TCP connection. Up to 50 kernel-chosen ports are tried
    // until one is even and its successor binds: 40001 is skipped, while 40002 with 40003 free
    // gives the pair. Each attempt first closes the previous RTP socket.
    bool bindRtpPair() {
        sockaddr_in local{};
        socklen_t len = sizeof local;
        ::getsockname(tcp, reinterpret_cast<sockaddr*>(&local), &len);
        char host[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &local.sin_addr, host, sizeof host);
        for (int attempt = 0; attempt < 50; ++attempt) {
            closeFd(rtp);
            rtp = bindUdp(host, 0);
            std::uint16_t port = rtp >= 0 ? localPort(rtp) : 0;
            if (port == 0 || port % 2 != 0 || port == 65535) continue;
            rtcp = bindUdp(host, static_cast<std::uint16_t>(port + 1));
            if (rtcp >= 0) return true;
        }
        closeFd(rtp);
        fail("no even UDP port pair");
        return false;
    }

    // The order is required: DESCRIBE supplies the control and duration, the ports must exist
    // before SETUP advertises them, and PLAY needs SETUP's session id. base is Content-Base if
    // present, otherwise the URL, and it is used for SETUP's join, PLAY and TEARDOWN.
    bool open(std::string* base) {
        std::string error;
        if (!parseUrl(url, &parsed, &error)) {
            fail(error);
            return false;
        }
        if (!connectTcp()) return false;
        Response describe;
        if (!request("DESCRIBE", url, "Accept: application/sdp\r\n", &describe)) return false;
        *base = describe.header("Content-Base").empty() ? url : describe.header("Content-Base");
        {
            std::lock_guard<std::mutex> lock(owner.mu_);
            owner.stats_.sdp = describe.body;
            owner.stats_.duration = sdpDuration(describe.body);
        }
        if (!bindRtpPair()) return false;
        std::ostringstream transport;
        transport << "Transport: RTP/AVP;unicast;client_port=" << localPort(rtp) << "-" << localPort(rtcp)
                  << "\r\n";
        Response setup;
        if (!request("SETUP", joinUrl(*base, sdpMediaControl(describe.body)), transport.str(), &setup))
            return false;
        sessionId = setup.header("Session");
        // A header such as "abc;timeout=60" is echoed back as "abc".
        sessionId = sessionId.substr(0, sessionId.find(';'));
        Response play;
        if (!request("PLAY", *base, "Range: npt=0.000-\r\n", &play)) return false;
        return true;
    }

    // The answer is ignored, and teardowns counts the attempt whatever the answer.
    void teardown(const std::string& base) {
        if (tcp < 0 || sessionId.empty()) return;
        Response ignored;
        request("TEARDOWN", base, std::string(), &ignored);
        std::lock_guard<std::mutex> lock(owner.mu_);
        ++owner.stats_.teardowns;
    }

    // Takes one datagram per call. It counts the datagram only if it is at least a 12-byte RTP
    // header with version 2. The marker bit is masked off the payload type, and the sender's port
    // is recorded.
    void takeRtp() {
        unsigned char packet[2048];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t n = ::recvfrom(rtp, packet, sizeof packet, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 12 || (packet[0] >> 6) != 2) return;
        std::lock_guard<std::mutex> lock(owner.mu_);
        ++owner.stats_.packets;
        ++owner.stats_.totalPackets;
        owner.stats_.payloadTypes.insert(packet[1] & 0x7f);
        owner.stats_.sourcePorts.insert(ntohs(from.sin_port));
        owner.cv_.notify_all();
    }

    // True when a compound RTCP packet holds a BYE.
    bool takeRtcp() {
        // Walks a compound packet. Each length field is in 32-bit words minus one, so a length of
        // 1 advances 8 bytes. The walk stops at a non-version-2 header, at a header that doesn't
        // fit, or when recv fails.
        unsigned char packet[2048];
        ssize_t n = ::recv(rtcp, packet, sizeof packet, MSG_DONTWAIT);
        std::size_t at = 0;
        while (n > 0 && at + 4 <= static_cast<std::size_t>(n)) {
            if ((packet[at] >> 6) != 2) return false;
            if (packet[at + 1] == kRtcpBye) return true;
            at += 4 * (1 + ((packet[at + 2] << 8) | packet[at + 3]));
        }
        return false;
    }
};

// ---------------------------------------------------------------------------------------

Puller::Puller(Reporter reporter) : reporter_(std::move(reporter)) {
    // The pipe lets commands interrupt pull()'s poll. Non-blocking keeps wake() from stalling and
    // ends the drain loop. If pipe2 fails, poll ignores fd -1 and commands are seen at the next
    // 100 ms timeout.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        wakeRead_ = fds[0];
        wakeWrite_ = fds[1];
    }
    thread_ = std::thread([this] { run(); });
}

// Quit is sticky: takeCommand never clears it and play/stop won't overwrite it. A stream in
// progress still sends TEARDOWN before the thread returns.
Puller::~Puller() {
    {
        std::lock_guard<std::mutex> lock(mu_);
        pending_ = Command::Quit;
    }
    wake();
    thread_.join();
    closeFd(wakeRead_);
    closeFd(wakeWrite_);
}

// Only the latest command is kept: Play then Stop before the thread wakes leaves just Stop, and
// two Plays keep the second URL.
void Puller::play(const std::string& url) {
    {
        std::lock_guard<std::mutex> lock(mu_);
        if (pending_ == Command::Quit) return;
        pending_ = Command::Play;
        pendingUrl_ = url;
    }
    wake();
}

void Puller::stop() {
    {
        std::lock_guard<std::mutex> lock(mu_);
        if (pending_ == Command::Quit) return;
        pending_ = Command::Stop;
    }
    wake();
}

Stats Puller::stats() const {
    std::lock_guard<std::mutex> lock(mu_);
    return stats_;
}

// The predicate runs with mu_ held, so it must not call stats() or any other member that locks.
bool Puller::waitFor(const std::function<bool(const Stats&)>& predicate,
                     std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return predicate(stats_); });
}

// Both signals are sent because the thread is either blocked in takeCommand (cv_) or polling in
// pull() (pipe).
void Puller::wake() {
    cv_.notify_all();
    if (wakeWrite_ >= 0) {
        char byte = 1;
        (void)!::write(wakeWrite_, &byte, 1);
    }
}

// Returns Quit without clearing it, so every later call sees Quit too.
Puller::Command Puller::takeCommand(std::string* url) {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [this] { return pending_ != Command::None; });
    Command c = pending_;
    if (c != Command::Quit) pending_ = Command::None;
    *url = pendingUrl_;
    return c;
}

// Any posted command, even a Play of the same URL, ends the current stream.
bool Puller::commandPending() const {
    std::lock_guard<std::mutex> lock(mu_);
    return pending_ != Command::None;
}

// A Stop while idle is simply consumed.
void Puller::run() {
    for (;;) {
        std::string url;
        Command c = takeCommand(&url);
        if (c == Command::Quit) return;
        if (c == Command::Play) pull(url);
    }
}

// The reporter is called after the lock is released, so it may use the puller's public members.
void Puller::report(const Report& r) {
    {
        std::lock_guard<std::mutex> lock(mu_);
        stats_.reports.push_back(r);
        if (r.state == Report::State::Idle) ++stats_.streamsEnded;
        cv_.notify_all();
    }
    if (reporter_) reporter_(r);
}

// Per-stream stats are cleared before open, so a failed open leaves only what open recorded.
// streamsStarted counts only a PLAY answered 200.
void Puller::pull(const std::string& url) {
    {
        std::lock_guard<std::mutex> lock(mu_);
        stats_.packets = 0;
        stats_.payloadTypes.clear();
        stats_.sourcePorts.clear();
        stats_.byeReceived = false;
        stats_.duration = -1;
        stats_.sdp.clear();
    }
    Session session(*this, url);
    std::string base;
    if (!session.open(&base)) return;
    const Clock::time_point playAt = Clock::now();
    Clock::time_point lastRtp = playAt;
    Clock::time_point nextReport = playAt + kReportInterval;
    int seenPackets = 0;
    double duration;
    {
        std::lock_guard<std::mutex> lock(mu_);
        ++stats_.streamsStarted;
        duration = stats_.duration;
        cv_.notify_all();
    }
    Report r;
    r.url = url;
    // 183.4 rounds to 183 and 183.5 to 184. A duration of -1 or 0 reports 0.
    r.duration = duration > 0 ? static_cast<int>(std::lround(duration)) : 0;

    bool ended = false;
    while (!ended && !commandPending()) {
        pollfd fds[3] = {{session.rtp, POLLIN, 0}, {session.rtcp, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        ::poll(fds, 3, 100);
        if (fds[2].revents & POLLIN) {
            char drain[64];
            // The bytes only signal; the command itself is read from pending_ by commandPending.
            while (::read(wakeRead_, drain, sizeof drain) > 0) {
            }
        }
        if (fds[0].revents & POLLIN) session.takeRtp();
        if ((fds[1].revents & POLLIN) && session.takeRtcp()) {
            std::lock_guard<std::mutex> lock(mu_);
            stats_.byeReceived = true;
            ended = true;
        }
        const Clock::time_point now = Clock::now();
        // lastRtp starts at playAt, so a stream whose RTP never starts also ends after about 1 s.
        int packets = stats().packets;
        if (packets != seenPackets) {
            seenPackets = packets;
            lastRtp = now;
        }
        if (now - lastRtp > kSilenceLimit) ended = true;
        // No report is sent before the first packet; the first one then comes on the next poll.
        // Position truncates, so 2.95 s reports 2.
        if (!ended && now >= nextReport && packets > 0) {
            nextReport += kReportInterval;
            r.state = Report::State::Playing;
            r.position = static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(now - playAt).count());
            report(r);
        }
    }
    // Ending by command sends TEARDOWN but no Idle report, and streamsEnded stays unchanged.
    session.teardown(base);
    if (ended) {
        r.state = Report::State::Idle;
        report(r);
    }
}

// ---------------------------------------------------------------------------------------

MachinePuller::MachinePuller(msim::Machine& machine) : machine_(machine) {
    // Runs on the puller's thread. It copies the machine's current bga and overwrites only mode,
    // url, position and duration.
    puller_ = std::make_unique<Puller>([this](const Report& r) {
        msim::Bga bga = machine_.state().bga;
        bga.mode = r.state == Report::State::Playing ? msim::BgaMode::Playing : msim::BgaMode::Idle;
        bga.url = r.url;
        bga.position = r.position;
        bga.duration = r.duration;
        machine_.setBga(bga, true);
    });
    Puller* puller = puller_.get();
    // The hooks hold a raw pointer that is valid only while puller_ lives.
    machine_.setBgaUrlHook([puller](const std::string& url) { puller->play(url); });
    machine_.setBgaStopHook([puller] { puller->stop(); });
}

// The hooks are cleared first so the machine can't reach a destroyed puller. The reset joins the
// thread, whose reporter still uses machine_.
MachinePuller::~MachinePuller() {
    machine_.setBgaUrlHook({});
    machine_.setBgaStopHook({});
    puller_.reset();
}

}  // namespace rtsppull
