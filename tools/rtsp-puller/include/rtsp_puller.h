// A small RTSP/RTP client that pulls one stream the way the karaoke machine's background-music
// player does, for tests on loopback.
//
// It refuses every host outside 127.0.0.0/8. For each URL it sends DESCRIBE (the duration
// comes from the session-level "a=range:npt=0-<seconds>" line), SETUP over UDP and PLAY, then
// receives RTP and RTCP on a thread of its own. While RTP arrives it reports "playing" once a
// second with the whole seconds since PLAY and the duration; at the server's RTCP BYE, or
// after 1 s without RTP, it reports "idle", sends TEARDOWN and closes. stop() sends TEARDOWN
// at once. A new play() replaces the stream being pulled.
//
// Every public member may be called from any thread. The reporter runs on the puller's
// thread, never with the puller's lock held.

#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace msim {
class Machine;
}

namespace rtsppull {

struct Report {
    enum class State { Playing, Idle };
    State state = State::Idle;
    std::string url;
    int position = 0;  // whole seconds since PLAY
    int duration = 0;  // whole seconds, rounded
};

// What the puller saw, for the tests.
struct Stats {
    int streamsStarted = 0;            // PLAY answered 200
    int streamsEnded = 0;              // idle reported (BYE or silence)
    int teardowns = 0;                 // TEARDOWN sent
    int packets = 0;                   // RTP packets of the current stream
    int totalPackets = 0;              // RTP packets of every stream
    std::set<int> payloadTypes;        // of the current stream
    std::set<std::uint16_t> sourcePorts;  // UDP ports the current stream's RTP came from
    bool byeReceived = false;          // for the current stream
    double duration = -1;              // from the current stream's description; -1 none
    std::string sdp;                   // the current stream's description
    std::string lastStatusLine;        // of the last RTSP answer
    std::vector<std::string> errors;   // refused URLs, failed requests
    std::vector<Report> reports;       // every report, in order
};

class Puller {
public:
    using Reporter = std::function<void(const Report&)>;

    explicit Puller(Reporter reporter = {});
    ~Puller();  // tears the stream down and joins the thread
    Puller(const Puller&) = delete;
    Puller& operator=(const Puller&) = delete;

    void play(const std::string& url);
    void stop();

    Stats stats() const;
    // True once the predicate holds for the stats; false on timeout.
    bool waitFor(const std::function<bool(const Stats&)>& predicate,
                 std::chrono::milliseconds timeout) const;

    struct Session;  // one stream: the RTSP connection and its RTP/RTCP sockets

private:
    enum class Command { None, Play, Stop, Quit };

    void run();
    Command takeCommand(std::string* url);
    bool commandPending() const;
    void pull(const std::string& url);
    void report(const Report& r);
    void wake();

    Reporter reporter_;
    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    Command pending_ = Command::None;
    std::string pendingUrl_;
    Stats stats_;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::thread thread_;

};

// A puller wired to a stand-in machine: "bga-play-url" starts pulling, "bga-stop" tears the
// stream down, and the puller's reports become the machine's background-music state (sent
// as notifications). Destroy it before the machine.
class MachinePuller {
public:
    explicit MachinePuller(msim::Machine& machine);
    ~MachinePuller();
    MachinePuller(const MachinePuller&) = delete;
    MachinePuller& operator=(const MachinePuller&) = delete;

    Puller& puller() { return *puller_; }

private:
    msim::Machine& machine_;
    std::unique_ptr<Puller> puller_;
};

// True when text is a dotted IPv4 address inside 127.0.0.0/8.
bool isLoopbackHost(const std::string& host);

}  // namespace rtsppull
