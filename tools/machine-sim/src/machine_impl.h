// Internals of the stand-in machine, shared by machine.cpp (sockets, thread, output) and
// commands.cpp (the request table and the state model).
#pragma once

#include "machine_sim.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_set>

namespace msim {

// Words of a line split at blanks and TABs; empty words never appear.
std::vector<std::string> splitWords(const std::string& line);
// Whole-text decimal number (optional sign); nothing else allowed.
bool parseInt(const std::string& text, long long* out);
std::string withoutCrLf(std::string text);

// One piece of output to the client. Data items carry their bytes; file items read their
// bytes in chunks from fd while they are sent, so large files never sit in memory.
struct OutItem {
    enum class After { Nothing, Close, Stall };

    std::string data;
    std::size_t offset = 0;
    std::chrono::milliseconds delay{0};  // pause after the previous item before this one
    bool started = false;

    int fd = -1;                  // file item: open file, closed when the item is done
    std::uint64_t fileLeft = 0;   // file bytes still to read
    bool corruptFirst = false;    // change the first byte read
    std::string tail;             // appended to the file's last chunk
    bool isDownload = false;
    FileKind kind = FileKind::Database;
    bool completesDownload = false;  // the whole file goes out (no stall/drop cut)

    After after = After::Nothing;
};

struct FileSlot {
    std::string path;
    DownloadFaults faults;
    int completed = 0;
    // The last digest and what identified the file then: every "dbinfo" re-reading hundreds of
    // megabytes would put the stand-in's own time into the client's start-up figures.
    FileDigest digest;
    std::string digestPath;
    std::uint64_t digestStamp[5] = {};
    bool digestKnown = false;

    // The file's digest, taken again only when its path, inode, size or times changed.
    FileDigest currentDigest();
};

struct Machine::Impl {
    using Handler = void (Impl::*)(const std::string& line, const std::vector<std::string>& words);

    explicit Impl(Options o);
    ~Impl();

    // --- configuration and state, all guarded by mu --------------------------------------
    mutable std::mutex mu;
    mutable std::condition_variable cv;
    Options options;
    std::string boundAddress;  // kept over stop(), with the UDP socket, for a restart

    std::vector<ReceivedLine> lineLog;
    std::vector<ReceivedProbe> probeLog;
    int connections = 0;
    bool clientUp = false;

    ProbeMode probeMode = ProbeMode::Normal;
    Bytes probeRaw;
    bool silent = false;
    SplitMode splitMode = SplitMode::Off;
    std::vector<std::size_t> splitPattern;
    std::chrono::milliseconds splitDelay{20};
    std::map<std::string, ReplyOverride> overrides;
    std::function<void(const std::string&)> bgaHook;
    std::function<void()> bgaStopHook;

    FileSlot files[2];
    State model;
    // The numbers of model.blacklist, for a duplicate check that stays fast on long lists.
    std::unordered_set<std::uint32_t> blacklistMembers;
    std::map<std::uint32_t, SongInfo> catalogue;
    Song lastPlayed;  // what a plain "player-play" on an idle player with an empty queue replays

    // --- the current connection (guarded by mu as well) ----------------------------------
    std::deque<OutItem> out;
    std::string partialLine;     // received bytes after the last line end (loop thread only)
    Clock::time_point lastSendDone{};
    bool stalled = false;        // a stall fault fired: no more output on this connection
    bool dropRequested = false;  // dropConnection(): the loop closes the client

    // --- sockets and thread (only the loop thread touches the descriptors once started) ---
    int udpFd = -1;
    int listenFd = -1;
    int clientFd = -1;
    int wakeRead = -1;
    int wakeWrite = -1;
    std::thread thread;
    std::atomic<bool> stopping{false};
    Clock::time_point nextTick{};

    std::map<std::string, Handler> handlers;

    // machine.cpp
    bool bindSockets(const std::string& address, std::string* error);
    bool tryBind(const std::string& address, std::string* error);
    bool bindUdp(const std::string& address, std::string* error);
    bool bindTcp(const std::string& address, std::string* error);
    // keepAddress: leave the UDP socket bound, so that the address stays ours over stop().
    void closeSockets(bool keepAddress);
    void wake();
    void loop();
    void handleProbe();
    Bytes probeAnswer(ProbeMode mode) const;  // with mu held
    void acceptClient();
    void readClient(std::vector<std::string>* received);
    void flushOutput(int* pollTimeoutMs);
    void closeClient();
    void resetConnectionLocked();
    void dispatch(const std::string& line);

    // Output helpers, called with mu held.
    bool queueBytes(const std::string& bytes, bool split);
    void reply(const std::string& line);          // always (unless silent or stalled)
    void notify(const std::string& line);          // only while subscribed
    void queueFile(FileKind kind);

    // commands.cpp: the table and the model. All called with mu held.
    void buildHandlers();
    void runHandler(const std::string& line);
    std::vector<std::string> pendingHookUrls;  // bga-play-url URLs for the hook, run unlocked
    int pendingStops = 0;                      // bga-stop lines for the stop hook, run unlocked

    std::string playerStateLine() const;
    std::string playerStateLongLine() const;
    std::string reserveListLine() const;
    std::string micEffectLine() const;
    std::string volumeLine() const;
    std::string bgaStateLine() const;
    std::string blacklistLine() const;
    std::string topListLine() const;
    int songDuration(std::uint32_t num) const;
    void startSong(const Song& song);
    void advanceLocked(int seconds);
    void sendSnapshot();
    bool denyOutsideKaraoke();
    void addToBlacklist(std::uint32_t number);
    void replaceBlacklist(const std::vector<std::uint32_t>& numbers);

    void onFwinfo(const std::string&, const std::vector<std::string>&);
    void onInfo(const std::string&, const std::vector<std::string>&);
    void onSync(const std::string&, const std::vector<std::string>&);
    void onSubscribe(const std::string&, const std::vector<std::string>&);
    void onUnsubscribe(const std::string&, const std::vector<std::string>&);
    void onPlayerState(const std::string&, const std::vector<std::string>&);
    void onPlayerStateLong(const std::string&, const std::vector<std::string>&);
    void onPlayerPlay(const std::string&, const std::vector<std::string>&);
    void onPlayerPause(const std::string&, const std::vector<std::string>&);
    void onPlayerStop(const std::string&, const std::vector<std::string>&);
    void onPlayerModify(const std::string&, const std::vector<std::string>&);
    void onReserveAdd(const std::string&, const std::vector<std::string>&);
    void onReservePriority(const std::string&, const std::vector<std::string>&);
    void onReserveDelete(const std::string&, const std::vector<std::string>&);
    void onReserveMove(const std::string&, const std::vector<std::string>&);
    void onReserveModify(const std::string&, const std::vector<std::string>&);
    void onReserveClear(const std::string&, const std::vector<std::string>&);
    void onMicVolume(const std::string&, const std::vector<std::string>&);
    void onMicEffect(const std::string&, const std::vector<std::string>&);
    void onMicEffectLevel(const std::string&, const std::vector<std::string>&);
    void onVolume(const std::string&, const std::vector<std::string>&);
    void onCounter(const std::string&, const std::vector<std::string>&);
    void onTopList(const std::string&, const std::vector<std::string>&);
    void onBlacklistAdd(const std::string&, const std::vector<std::string>&);
    void onBlacklistClear(const std::string&, const std::vector<std::string>&);
    void onBlacklistEnable(const std::string&, const std::vector<std::string>&);
    void onBlacklistList(const std::string&, const std::vector<std::string>&);
    void onBlacklistState(const std::string&, const std::vector<std::string>&);
    void onBgaPlayUrl(const std::string&, const std::vector<std::string>&);
    void onBgaPause(const std::string&, const std::vector<std::string>&);
    void onBgaResume(const std::string&, const std::vector<std::string>&);
    void onBgaStop(const std::string&, const std::vector<std::string>&);
    void onBgaVolume(const std::string&, const std::vector<std::string>&);
};

}  // namespace msim
