// A stand-in karaoke machine on loopback, for tests and the demo.
//
// It answers the discovery probe on UDP 2201, accepts the control connection on TCP 2202,
// speaks the machine's line protocol (firmware query, file synchronisation, player,
// reservation queue, black list, top list, counter, microphone, volume, background music,
// notifications after "subscribe"), logs everything it receives with time stamps, and can be
// told to misbehave in the ways a real machine or network might.
//
// It only ever binds addresses inside 127.0.0.0/8; any other address is refused by start().
//
// Threading: all socket work happens on one internal thread started by start(). Every public
// member function may be called from any thread at any time (they lock an internal mutex),
// except that start() and stop() must not race each other. Callbacks given to the machine
// (Options::onLine, reply overrides, the background-music hook) run on the internal thread,
// must not block for long, and must not call stop().
//
// Typical test use:
//
//     msim::Machine m;                        // default options: first free 127.0.0.N
//     std::string err;
//     ASSERT_TRUE(m.start(&err)) << err;
//     connect_library_to(m.address());
//     ASSERT_TRUE(m.waitForLine("fwinfo", std::chrono::seconds(2)));
//
// Lines the machine answers (request -> what comes back). fwinfo, the info requests, the
// syncs, player-state, player-state-long, counter, top-list, blacklist-list, blacklist-state
// and every "error" line come back always; what follows the other commands is a notification
// and goes out only while subscribed (the state changes either way).
//
//   fwinfo                      -> firmware line (Options::firmwareLine), none if empty
//   dbinfo / alterinfo          -> "dbinfo <crc hex> <size>" / "alterinfo <crc hex> <size>"
//                                  (CRC-32 by zlib over the file as it is at that moment;
//                                  "0 0" for no file, a missing or an empty file)
//   dbsync / altersync          -> the file's raw bytes, no framing, streamed in chunks
//   subscribe / unsubscribe     -> start / stop notifications (a snapshot of the state is
//                                  sent on "subscribe" unless switched off)
//   player-state                -> "player-state <state> <num> <key> <tempo> <melody> <c> <pos> <dur>"
//                                  state is "idle", "running" or "paused"; <c> is the line
//                                  count as one character: "_", "2" or "4"
//   player-state-long           -> "player-state-long\t<state>\t<num>\t<artist>\t<title>\t<pos>\t<dur>"
//                                  (TAB separated; empty fields collapse on the reader's side)
//   counter                     -> "counter <n>"
//   top-list                    -> "top-list <n> <n> ..." ("top-list" alone when empty)
//   blacklist-list              -> "blacklist-list <n> ..." ("blacklist-list" alone when empty),
//                                  each number once, in the order it was first added
//   blacklist-state             -> "blacklist-state <0|1>"
//   player-play [song]          -> player-state (and reserve-list when the queue moved)
//   player-pause / player-stop  -> player-state
//   player-modify key|tempo|melody <v> -> player-state
//   reserve-add / reserve-priority <song>, reserve-delete <pos>, reserve-move <from> <to>,
//   reserve-modify <pos> key|tempo|melody|lines <v>, reserve-clear
//                               -> "reserve-list\t<num key tempo melody linesword>\t..."
//   mic-volume <v>, mic-effect <CODE>, mic-effect-level <v>
//                               -> "mic-effect <CODE> <mic volume> <effect level>"
//   volume <v>                  -> "volume <v>"
//   blacklist-add <n>..., blacklist-clear, blacklist-enable <0|1>  (no reply)
//   bga-play-url <url>, bga-pause, bga-resume, bga-stop
//                               -> 'bga-state <idle|playing|paused> "<url>" <pos> <dur>'
//   bga-volume <v>              (no reply)
//   anything else               -> "error unknown-command"
//
// A song in a command is "<num> <key> <tempo> <melody> <linesword> [<extra>]" with linesword
// "lines:2", "lines:4" or anything else for the default. Queue positions count from 0.
// A plain "player-play" resumes a paused song, or on an idle player starts the queue's first
// song (or, with an empty queue, the last song played again); "player-pause" toggles. Each
// song start counts one on the counter.
// Refused commands answer "error <word>": "command-denied-in-non-karaoke-mode" for player and
// reservation commands while the karaoke mode is off, "bad-argument" for unreadable or
// out-of-range arguments, "bad-position" for a queue position outside the queue.

#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace msim {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kDiscoveryPort = 2201;
constexpr std::uint16_t kControlPort = 2202;
constexpr std::uint32_t kDiscoveryMagic = 0xAAACAAABu;

// ---------------------------------------------------------------------------------------
// Options given at start.

struct Options {
    // IPv4 text inside 127.0.0.0/8. Empty: pick the first 127.0.0.N (N = 2, 3, ... 254) on
    // which UDP 2201 and TCP 2202 can both be bound. The exclusive UDP bind doubles as a lock
    // between test processes running in parallel inside one network namespace.
    std::string address;
    // Protocol version at offset 56 of the probe reply.
    std::uint32_t protocolVersion = 0x00030001u;
    // Whole reply line to "fwinfo", without CR LF. Empty: no reply at all. The default is the
    // oldest firmware the program accepts, so that a machine left at its defaults is usable.
    std::string firmwareLine = "fwinfo QIM-K1 QIMOS 3.3.124";
    // Files served by "dbsync" / "altersync". Empty path, missing or empty file: the info
    // reply says CRC 0 and size 0 and the sync sends nothing.
    std::string databaseFile;
    std::string alternatesFile;
    // Send a snapshot (player-state, reserve-list, volume, mic-effect, bga-state) on "subscribe".
    bool snapshotOnSubscribe = true;
    // Let the player run by itself: once a second the position of a running song advances;
    // at its end the next song from the queue starts (or the player goes idle). Off by
    // default so that tests see only the changes they cause (see Machine::advancePlayer).
    bool autoAdvance = false;
    // Called on the machine's thread with every line received on TCP (without CR LF).
    std::function<void(const std::string&)> onLine;
};

// ---------------------------------------------------------------------------------------
// The received log.

struct ReceivedLine {
    Clock::time_point time;
    std::string text;   // without CR LF
    int connection;     // 1 for the first accepted connection, 2 for the next, ...
};

struct ReceivedProbe {
    Clock::time_point time;
    std::string senderAddress;  // IPv4 text
    std::uint16_t senderPort;
    Bytes bytes;                // the whole datagram as received
};

// ---------------------------------------------------------------------------------------
// The machine's state model.

enum class PlayerMode { Idle, Running, Paused };
enum class BgaMode { Idle, Playing, Paused };

struct Song {
    std::uint32_t num = 0;
    int key = 0;
    int tempo = 0;
    int melody = 0;
    int lines = 0;  // 0 default, 1 two lines ("lines:2"), 2 four lines ("lines:4")
    bool operator==(const Song& o) const {
        return num == o.num && key == o.key && tempo == o.tempo && melody == o.melody && lines == o.lines;
    }
};

struct Player {
    PlayerMode mode = PlayerMode::Idle;
    Song song;              // num 0 while idle
    int position = 0;       // seconds
    int duration = 0;       // seconds
};

struct Bga {
    BgaMode mode = BgaMode::Idle;
    std::string url;
    int position = 0;
    int duration = 0;
    int volume = 50;
};

struct SongInfo {
    std::string title;
    std::string artist;
    int duration = 0;       // seconds; 0 = the default duration (180 s)
};

struct State {
    Player player;
    std::vector<Song> queue;
    int volume = 50;                  // 0..100
    std::string micEffect = "OFF";    // effect code
    int micVolume = 0;                // -3..3
    int micEffectLevel = 50;          // 0..100
    std::vector<std::uint32_t> blacklist;  // in the order of first addition, no repeats
    bool blacklistEnabled = false;
    std::vector<std::uint32_t> topList;
    int counter = 0;                  // songs started so far
    Bga bga;
    bool karaokeMode = true;
    bool subscribed = false;          // of the current connection
};

// ---------------------------------------------------------------------------------------
// Fault switches.

enum class ProbeMode {
    Normal,      // 60-byte reply with magic and version
    Ignore,      // log the probe, answer nothing
    Size59,      // a valid reply cut to 59 bytes
    Size61,      // a valid reply with one extra byte
    WrongMagic,  // 60 bytes, first word 0xAAACAAAC
    Raw,         // the bytes given to setProbeRaw()
};

enum class SplitMode {
    Off,         // each reply in one write
    ByteByByte,  // every byte its own write
    BeforeLf,    // the line and its CR in one write, the LF in the next
    Pattern,     // pieces of the sizes given, the last size repeating for the rest
};

enum class FileKind { Database, Alternates };

struct DownloadFaults {
    // The next N info replies announce a CRC that does not match the file (the true CRC with
    // all bits flipped). -1: every reply. The size is announced truthfully.
    int wrongCrcReplies = 0;
    // The next N downloads send the file with its first byte changed, so the download's CRC
    // does not match the (true) announced one. -1: every download.
    int corruptDownloads = 0;
    // Non-empty: sent as the whole info reply line instead of the true one (e.g. "dbinfo zz").
    std::string malformedInfo;
    // Bytes written straight after the file, in the same write as its last chunk.
    std::string extraBytes;
    // >= 0: send only this many bytes of the file, then go silent on this connection (lines
    // are still logged, nothing more is sent until a new connection).
    std::int64_t stallAfter = -1;
    // >= 0: send only this many bytes of the file, then close the connection.
    std::int64_t dropAfter = -1;
    // How many downloads extraBytes, stallAfter and dropAfter apply to; -1: all of them.
    // Each download that used them counts one down; at 0 they stop applying.
    int times = -1;
};

// A reply override: given the whole received line (without CR LF), returns the lines to
// send (without CR LF). Replaces the built-in handling of that request word entirely.
using ReplyOverride = std::function<std::vector<std::string>(const std::string& line)>;

// ---------------------------------------------------------------------------------------

class Machine {
public:
    Machine();
    explicit Machine(Options options);
    ~Machine();  // stops
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Binds UDP 2201 and TCP 2202 and starts the thread. False with a message in *error (if
    // given) when the address is outside 127.0.0.0/8, unreadable, or cannot be bound.
    bool start(std::string* error = nullptr);
    // Closes the control connection and the TCP listener and joins the thread: the machine
    // is dead (connections are refused, probes go unanswered). The UDP socket stays bound so
    // that the address stays reserved for this machine: a later start() comes back on the
    // same address, even with other test processes picking addresses meanwhile. Safe to call
    // twice. The destructor releases the address.
    void stop();
    bool running() const;
    // The bound address ("127.0.0.N"), empty before the first successful start(); kept
    // after stop().
    std::string address() const;

    // --- received log -------------------------------------------------------------------
    // A line enters the log in the same step as its handling: once a wait below sees it, its
    // effect on the state model is visible and its replies are queued (not necessarily sent).
    std::vector<ReceivedLine> lines() const;
    std::vector<std::string> lineTexts() const;
    std::vector<ReceivedProbe> probes() const;
    void clearLog();  // lines and probes
    // Number of logged lines that begin with prefix (note: "player-state" also matches
    // "player-state-long"; use exact = true for whole-line matches).
    int countLines(const std::string& prefix, bool exact = false) const;
    // True once a logged line begins with prefix (or equals it), also one logged before the
    // call; false on timeout.
    bool waitForLine(const std::string& prefix, std::chrono::milliseconds timeout, bool exact = false) const;
    // True once at least n logged lines begin with prefix.
    bool waitForLineCount(const std::string& prefix, int n, std::chrono::milliseconds timeout,
                          bool exact = false) const;
    bool waitForProbes(int n, std::chrono::milliseconds timeout) const;
    // True once a client is connected (now).
    bool waitForClient(std::chrono::milliseconds timeout) const;
    // True once no client is connected (it closed, or was dropped).
    bool waitForNoClient(std::chrono::milliseconds timeout) const;
    // True once at least n connections have been accepted since start().
    bool waitForConnectionCount(int n, std::chrono::milliseconds timeout) const;
    bool clientConnected() const;
    int connectionCount() const;
    // Completed downloads (all bytes sent, faults aside) since start().
    int downloadCount(FileKind kind) const;

    // --- discovery faults ---------------------------------------------------------------
    void setProbeMode(ProbeMode mode);
    void setProbeRaw(const Bytes& bytes);  // also selects ProbeMode::Raw
    void setProtocolVersion(std::uint32_t version);
    // Sends a reply now to the sender of the last logged probe, shaped by the probe mode
    // (a normal reply in ProbeMode::Ignore): for late or repeated replies. False when no
    // probe was logged or the send failed.
    bool replyToLastProbe();

    // --- connection faults and raw output -----------------------------------------------
    void setFirmwareLine(const std::string& line);  // empty: no reply to "fwinfo"
    // Silent: lines are still read and logged but nothing is answered and no notification is
    // sent (sendLine/sendRaw still send).
    void setSilent(bool silent);
    // Closes the client socket now (the peer sees end of stream).
    void dropConnection();
    // Applies to every later reply and notification, and to sendLine (not to sendRaw or file
    // data). The delay is the pause between pieces, so that they arrive as separate reads.
    void setSplitMode(SplitMode mode, std::vector<std::size_t> pattern = {},
                      std::chrono::milliseconds delay = std::chrono::milliseconds(20));
    // Queue output to the current client; false when none is connected. sendLine adds CR LF.
    bool sendLine(const std::string& text);
    bool sendRaw(const std::string& bytes);
    // Replace the built-in handling of a request word (the line's first word); an empty
    // function restores it.
    void setReplyOverride(const std::string& word, ReplyOverride handler);

    // --- files and download faults ------------------------------------------------------
    void setFile(FileKind kind, const std::string& path);
    void setDownloadFaults(FileKind kind, const DownloadFaults& faults);
    void clearDownloadFaults();

    // --- the state model ----------------------------------------------------------------
    State state() const;
    // Setters: change the model; with notify, and while subscribed, the matching
    // notification goes out as if the change had happened on the machine.
    void setPlayer(const Player& player, bool notify = true);
    void setQueue(const std::vector<Song>& queue, bool notify = true);
    void setVolume(int volume, bool notify = true);
    void setMic(const std::string& effect, int micVolume, int effectLevel, bool notify = true);
    void setBga(const Bga& bga, bool notify = true);
    void setBlacklist(const std::vector<std::uint32_t>& numbers);
    void setBlacklistEnabled(bool enabled);
    void setTopList(const std::vector<std::uint32_t>& numbers);
    void setCounter(int counter);
    // Off: player and reservation commands answer "error command-denied-in-non-karaoke-mode".
    void setKaraokeMode(bool on);
    void setSnapshotOnSubscribe(bool on);
    // Titles, artists and durations used by "player-state-long" and for song lengths.
    void setCatalogue(const std::map<std::uint32_t, SongInfo>& songs);
    // Advance a running song by the given seconds; at its end the next queued song starts
    // (or the player goes idle). Notifies while subscribed.
    void advancePlayer(int seconds);
    // Called on the machine's thread with the URL of every "bga-play-url" (for a later
    // stand-in that fetches the stream).
    void setBgaUrlHook(std::function<void(const std::string& url)> hook);
    // Called on the machine's thread at every "bga-stop" (the stand-in player tears its
    // stream down then). Either setter returns only when no call of the hook it replaces is
    // running; a hook must not call them itself.
    void setBgaStopHook(std::function<void()> hook);
    // Send every notification of the current state now (as on "subscribe"), if subscribed.
    void notifyAll();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// CRC-32 (zlib) of a file, and its size; {0, 0} when it cannot be read. Exposed for tests.
struct FileDigest {
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
};
FileDigest digestFile(const std::string& path);

// True when text is an IPv4 dotted quad inside 127.0.0.0/8.
bool isLoopbackAddress(const std::string& text);

}  // namespace msim
