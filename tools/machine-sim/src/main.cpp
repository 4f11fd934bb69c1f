// machine-sim: runs the stand-in karaoke machine on a loopback address until SIGINT/SIGTERM
// or for a given number of seconds, optionally with lists filled and a song playing, so that a
// client shows a machine at work from its first look.
#include "machine_sim.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Written only by onSignal and read by the wait loop in main; volatile std::sig_atomic_t is the
// type the C++ standard lets a signal handler write.
volatile std::sig_atomic_t g_stop = 0;

// Only raises the flag. The loop in main notices it within one 50 ms sleep and stops the machine
// outside the handler.
void onSignal(int) { g_stop = 1; }

// A run longer than a year is a typing error, and the limit keeps the deadline's arithmetic
// far from overflow.
constexpr long kMaxSeconds = 365L * 24 * 3600;
// The length the machine gives a song its catalogue does not know.
constexpr int kDefaultSongSeconds = 180;
// The largest song number the machine takes in a command.
constexpr unsigned long kMaxSongNumber = 999999999;

// Both limits are filled in from kMaxSeconds and kDefaultSongSeconds, so the help text follows the
// constants.
void usage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s [--address 127.0.0.N] [--db FILE] [--alt FILE] [--protocol-version HEX]\n"
                 "          [--firmware LINE] [--log] [--seconds N]\n"
                 "          [--top-list N,N,...] [--queue N,N,...] [--blacklist N,N,...] [--play N[@SECONDS]]\n"
                 "  --address   loopback address to bind (default: first free 127.0.0.N, N >= 2)\n"
                 "  --db FILE   song database served by dbinfo/dbsync (must be a readable file)\n"
                 "  --alt FILE  alternates file served by alterinfo/altersync (must be a readable file)\n"
                 "  --protocol-version HEX\n"
                 "              protocol version in the discovery reply (default 30001)\n"
                 "  --firmware  whole reply line to fwinfo (default \"fwinfo QIM-K1 QIMOS 3.3.124\")\n"
                 "  --log       print every received line on standard output\n"
                 "  --seconds N stop after N whole seconds (0 to %ld)\n"
                 "  --top-list N,N,...   song numbers the top list starts with\n"
                 "  --queue N,N,...      songs the reservation queue starts with (default key, tempo, melody)\n"
                 "  --blacklist N,N,...  song numbers the black list starts with, each once\n"
                 "  --play N[@SECONDS]   a song playing from start-up, SECONDS into it (default 0);\n"
                 "                       its length comes from --db (%d s for a song not found there)\n",
                 program, kMaxSeconds, kDefaultSongSeconds);
}

// strtoul accepts a leading minus and wraps the value, so the strchr test refuses any text holding
// '-'. The 0xFFFFFFFF bound matters where unsigned long is wider than 32 bits.
bool parseHex(const char* text, std::uint32_t* out) {
    char* end = nullptr;
    errno = 0;
    unsigned long v = std::strtoul(text, &end, 16);
    if (errno != 0 || end == text || *end != '\0' || v > 0xFFFFFFFFul || std::strchr(text, '-')) return false;
    *out = static_cast<std::uint32_t>(v);
    return true;
}

// Also parses the position after '@' in --play, so both share the 0 to kMaxSeconds range. For
// example, "-3", "12x" and "" are all refused.
bool parseSeconds(const char* text, long* out) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < 0 || v > kMaxSeconds) return false;
    *out = v;
    return true;
}

// Digits only: strtoul alone would let a sign, blanks or a "0x" through.
bool parseSongNumber(const std::string& text, std::uint32_t* out) {
    // Nine digits at most keeps stoul well inside its range, so it cannot throw. "0" passes the
    // digit test but is refused below, and leading zeros are accepted: "007" gives 7.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    unsigned long v = std::stoul(text);
    if (v == 0 || v > kMaxSongNumber) return false;
    *out = static_cast<std::uint32_t>(v);
    return true;
}

// "N,N,..." with at least one number; an empty piece (",," or a trailing comma) is refused, as
// it is more likely a typing error than a wish.
bool parseSongList(const std::string& text, std::vector<std::uint32_t>* out) {
    std::vector<std::uint32_t> numbers;
    std::size_t start = 0;
    // Each piece runs to the next comma or to the end. "5,7" yields 5 then 7, while "5," passes an
    // empty last piece to parseSongNumber and fails. *out is written only when every piece parses.
    for (;;) {
        std::size_t comma = text.find(',', start);
        std::uint32_t n = 0;
        if (!parseSongNumber(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start), &n))
            return false;
        numbers.push_back(n);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    *out = std::move(numbers);
    return true;
}

bool hasRepeats(const std::vector<std::uint32_t>& numbers) {
    // Repeats shrink the set: {3,3,4} gives a set of two against three numbers.
    return std::set<std::uint32_t>(numbers.begin(), numbers.end()).size() != numbers.size();
}

struct Playing {
    std::uint32_t song = 0;  // 0: the player starts idle
    int position = 0;
};

// "N" or "N@SECONDS".
bool parsePlaying(const std::string& text, Playing* out) {
    // Without '@', at is npos and substr takes the whole text. "12@30" gives song 12 at 30 s,
    // while "12@" fails because parseSeconds refuses empty text.
    std::size_t at = text.find('@');
    Playing p;
    if (!parseSongNumber(text.substr(0, at), &p.song)) return false;
    if (at != std::string::npos) {
        long seconds = 0;
        if (!parseSeconds(text.c_str() + at + 1, &seconds)) return false;
        p.position = static_cast<int>(seconds);
    }
    *out = p;
    return true;
}

// A served file is checked at start, so that a typing error is not found only when a client
// asks for the file and silently gets an empty one. Opened without blocking, so that a FIFO
// cannot hold the start up.
bool checkServedFile(const char* option, const std::string& path) {
    // Failing to open covers missing files and missing read permission; the errno text says which.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "machine-sim: %s %s: cannot be read: %s\n", option, path.c_str(),
                     std::strerror(errno));
        return false;
    }
    struct stat st {};
    // fstat on the opened descriptor tests the very file that was opened. A directory or FIFO can
    // open but is refused here.
    bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    if (!regular) {
        std::fprintf(stderr, "machine-sim: %s %s: not a regular file\n", option, path.c_str());
        return false;
    }
    return true;
}

// Titles, artists and durations from the served song database, so that "player-state-long"
// names the song as a real machine would. Columns by position: 0 num, 8 duration, 11 title,
// 12 artist. A database that cannot be read leaves the catalogue empty.
std::map<std::uint32_t, msim::SongInfo> readCatalogue(const std::string& path) {
    std::map<std::uint32_t, msim::SongInfo> songs;
    sqlite3* db = nullptr;
    sqlite3_stmt* stmt = nullptr;
    // The column count test ensures column 12 exists before any row is read. A missing file, a
    // missing table or too few columns all leave the map empty.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT * FROM media_info", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_column_count(stmt) > 12) {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            auto text = [stmt](int column) {
                const unsigned char* t = sqlite3_column_text(stmt, column);
                // A NULL text column becomes an empty string instead of a null pointer passed to
                // std::string.
                return std::string(t ? reinterpret_cast<const char*>(t) : "");
            };
            msim::SongInfo info;
            // A NULL or non-numeric duration reads as 0, which songSeconds later replaces with
            // kDefaultSongSeconds.
            info.duration = sqlite3_column_int(stmt, 8);
            info.title = text(11);
            info.artist = text(12);
            // If the table repeats a number, the last row read wins.
            songs[static_cast<std::uint32_t>(sqlite3_column_int64(stmt, 0))] = info;
        }
    }
    // SQLite accepts null in both calls, and sqlite3_close also releases a handle left by a failed
    // open, so every path ends here.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return songs;
}

struct StartState {
    std::vector<std::uint32_t> topList, queue, blacklist;
    Playing playing;
};

int songSeconds(const std::map<std::uint32_t, msim::SongInfo>& catalogue, std::uint32_t song) {
    auto it = catalogue.find(song);
    // A song absent from the catalogue, or listed with duration 0 or less, gets
    // kDefaultSongSeconds, i.e. 180.
    return it != catalogue.end() && it->second.duration > 0 ? it->second.duration : kDefaultSongSeconds;
}

// False with a message when the playing song's position lies beyond its end.
bool applyStartState(msim::Machine& machine, const StartState& start,
                     const std::map<std::uint32_t, msim::SongInfo>& catalogue) {
    // Song 0 is Playing's default, meaning --play was not given and the player is left as the
    // Machine starts it.
    if (start.playing.song != 0) {
        msim::Player player;
        player.mode = msim::PlayerMode::Running;
        player.song.num = start.playing.song;
        player.position = start.playing.position;
        player.duration = songSeconds(catalogue, start.playing.song);
        // The position must lie in 0 to duration-1. For example, --play 42@180 for a song the
        // database lacks gets 180 s and is refused, since 180 >= 180.
        if (player.position >= player.duration) {
            std::fprintf(stderr, "machine-sim: --play %u@%d: the song lasts only %d seconds\n", player.song.num,
                         player.position, player.duration);
            return false;
        }
        machine.setPlayer(player, false);
    }
    // An empty list skips its setter, leaving whatever the Machine holds by itself.
    if (!start.topList.empty()) machine.setTopList(start.topList);
    if (!start.blacklist.empty()) machine.setBlacklist(start.blacklist);
    if (!start.queue.empty()) {
        std::vector<msim::Song> queue;
        // Only the number comes from the command line; the other four Song fields are zero.
        for (std::uint32_t n : start.queue) queue.push_back(msim::Song{n, 0, 0, 0, 0});
        machine.setQueue(queue, false);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    msim::Options options;
    // Set before parsing, and no option turns it off.
    options.autoAdvance = true;
    bool log = false;
    long seconds = -1;
    StartState start;
    std::mutex outputMutex;

    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Exits with status 2 when the value is missing. Otherwise it advances i so the value is
        // not read again as an option.
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "machine-sim: %s needs a value\n", name);
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--address") {
            options.address = value("--address");
        } else if (arg == "--db") {
            options.databaseFile = value("--db");
        } else if (arg == "--alt") {
            options.alternatesFile = value("--alt");
        } else if (arg == "--protocol-version") {
            if (!parseHex(value("--protocol-version"), &options.protocolVersion)) {
                std::fprintf(stderr, "machine-sim: --protocol-version takes a hexadecimal number up to FFFFFFFF\n");
                return 2;
            }
        } else if (arg == "--firmware") {
            options.firmwareLine = value("--firmware");
        } else if (arg == "--top-list" || arg == "--queue" || arg == "--blacklist") {
            // A repeated option replaces the earlier list rather than extending it.
            std::vector<std::uint32_t>& list =
                arg == "--top-list" ? start.topList : arg == "--queue" ? start.queue : start.blacklist;
            if (!parseSongList(value(arg.c_str()), &list)) {
                std::fprintf(stderr, "machine-sim: %s takes song numbers (1 to %lu) separated by commas\n",
                             arg.c_str(), kMaxSongNumber);
                return 2;
            }
            // Only the black list refuses repeats; the queue and the top list may hold a song
            // twice.
            if (arg == "--blacklist" && hasRepeats(list)) {
                std::fprintf(stderr, "machine-sim: --blacklist holds each song once\n");
                return 2;
            }
        } else if (arg == "--play") {
            if (!parsePlaying(value("--play"), &start.playing)) {
                std::fprintf(stderr, "machine-sim: --play takes a song number (1 to %lu), optionally @SECONDS\n",
                             kMaxSongNumber);
                return 2;
            }
        } else if (arg == "--log") {
            log = true;
        } else if (arg == "--seconds") {
            if (!parseSeconds(value("--seconds"), &seconds)) {
                std::fprintf(stderr, "machine-sim: --seconds takes a whole number from 0 to %ld\n", kMaxSeconds);
                return 2;
            }
        } else if (arg == "--help" || arg == "-h") {
            usage(argv[0]);
            return 0;
        } else {
            std::fprintf(stderr, "machine-sim: unknown argument '%s'\n", arg.c_str());
            usage(argv[0]);
            return 2;
        }
    }
    // An empty address leaves the choice to the Machine. The check runs after all options are
    // read, so option order does not matter.
    if (!options.address.empty() && !msim::isLoopbackAddress(options.address)) {
        std::fprintf(stderr, "machine-sim: refused address '%s': only 127.0.0.0/8 is allowed\n",
                     options.address.c_str());
        return 2;
    }
    // Both files are checked before the Machine is constructed, so a mistyped path ends with
    // status 2 before anything starts.
    if ((!options.databaseFile.empty() && !checkServedFile("--db", options.databaseFile)) ||
        (!options.alternatesFile.empty() && !checkServedFile("--alt", options.alternatesFile)))
        return 2;
    if (log) {
        // The callback shares outputMutex with the listening line below, so the two never
        // interleave on standard output. fflush keeps each line visible at once when stdout is a
        // pipe.
        options.onLine = [&outputMutex](const std::string& line) {
            std::lock_guard<std::mutex> lock(outputMutex);
            std::printf("< %s\n", line.c_str());
            std::fflush(stdout);
        };
    }

    // The handlers are installed before start(), so a signal during start-up sets g_stop and the
    // wait loop ends at once.
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    msim::Machine machine(options);
    std::map<std::uint32_t, msim::SongInfo> catalogue;
    // The catalogue comes from the same file the machine serves. It goes to the machine and also
    // to applyStartState for the playing song's length.
    if (!options.databaseFile.empty()) catalogue = readCatalogue(options.databaseFile);
    machine.setCatalogue(catalogue);
    // The start state is applied before start(), so the first client already sees the lists and
    // the playing song.
    if (!applyStartState(machine, start, catalogue)) return 2;
    std::string error;
    if (!machine.start(&error)) {
        std::fprintf(stderr, "machine-sim: %s\n", error.c_str());
        return 1;
    }
    {
        std::lock_guard<std::mutex> lock(outputMutex);
        std::printf("machine-sim listening on %s (UDP 2201, TCP 2202)\n", machine.address().c_str());
        std::fflush(stdout);
    }

    // A negative value means no limit, and the deadline is then ignored by the check below. With
    // --seconds 5, the loop leaves at the first check after 5 s, at most about 50 ms late.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds < 0 ? 0 : seconds);
    while (!g_stop) {
        if (seconds >= 0 && std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Reached after either a signal or the deadline; both paths exit with status 0.
    machine.stop();
    return 0;
}
