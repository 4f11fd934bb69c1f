// The command-line program: values and served files are checked before anything is bound.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <sqlite3.h>

#include "sim_client.h"
#include "support/child_process.h"
#include "support/temp_path.h"

using namespace std::chrono_literals;
using qimtest::ChildProcess;

namespace {

// A song database with one song, in the column order the machine reads.
bool writeOneSongDatabase(const std::string& path, int num, const char* title, const char* artist, int duration) {
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK;
    const std::string sql =
        "CREATE TABLE media_info (num, type, voice, bvocal, date, key, tempo, genre, duration, volume, lang, "
        "title, artist, composer, lyricist, movie);"
        "INSERT INTO media_info VALUES (" + std::to_string(num) + ", 2, 1, 0, 200001, 0, 120, 1, " +
        std::to_string(duration) + ", 50, 'EN', '" + title + "', '" + artist + "', '', '', '');";
    ok = ok && sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// The address the program reports in its "listening on ADDRESS (" line.
std::string listeningAddress(const std::string& out) {
    const std::string mark = "listening on ";
    std::size_t from = out.find(mark);
    if (from == std::string::npos) return {};
    from += mark.size();
    return out.substr(from, out.find(' ', from) - from);
}

// The player's position in a "player-state-long" line (the second field from the end).
int positionOf(const std::string& playerStateLong) {
    std::size_t durationTab = playerStateLong.rfind('\t');
    std::size_t positionTab = playerStateLong.rfind('\t', durationTab - 1);
    return std::stoi(playerStateLong.substr(positionTab + 1, durationTab - positionTab - 1));
}

TEST(SimCommandLine, StartsWithTheListsFilledAndTheSongPlaying) {
    const std::string dir = qimtest::makeTempDir("machine-sim-cli");
    ASSERT_FALSE(dir.empty());
    ASSERT_TRUE(writeOneSongDatabase(dir + "/content.db", 42, "SONG TITLE", "Some Artist", 240));

    ChildProcess sim(MACHINE_SIM_EXE, {"--db", dir + "/content.db", "--seconds", "30", "--top-list", "5,6,7",
                                       "--queue", "8,9,8", "--blacklist", "10,11", "--play", "42@75"});
    ASSERT_TRUE(sim.started());
    ASSERT_TRUE(sim.waitForOutput("listening", 5000ms)) << sim.err();
    simtest::Client client;
    ASSERT_TRUE(client.connect(listeningAddress(sim.out())));

    client.sendLine("top-list");
    EXPECT_EQ(client.readLine(), "top-list 5 6 7");
    client.sendLine("blacklist-list");
    EXPECT_EQ(client.readLine(), "blacklist-list 10 11");
    client.sendLine("player-state-long");
    auto player = client.readLine();
    ASSERT_TRUE(player.has_value());
    // The song runs by itself: its position may have moved on a little since the start.
    EXPECT_EQ(player->rfind("player-state-long\trunning\t42\tSome Artist\tSONG TITLE\t", 0), 0u) << *player;
    EXPECT_EQ(player->substr(player->rfind('\t')), "\t240") << *player;
    EXPECT_GE(positionOf(*player), 75);
    EXPECT_LE(positionOf(*player), 85);
    client.sendLine("subscribe");
    // The snapshot's lines come in a fixed order, each soon; a busy machine may take its time.
    const std::string queue = "reserve-list\t8 0 0 0 _\t9 0 0 0 _\t8 0 0 0 _";
    std::vector<std::string> snapshot;
    while (auto line = client.readLine(std::chrono::milliseconds(5000))) {
        snapshot.push_back(*line);
        if (*line == queue) break;
    }
    EXPECT_EQ(snapshot.empty() ? std::string() : snapshot.back(), queue);
    std::filesystem::remove_all(dir);
}

struct Refusal {
    std::vector<std::string> args;  // "DIR/" is replaced by a scratch folder
    std::string message;            // a part of what standard error must say
};

TEST(SimCommandLine, RefusedArgumentsExitWith2BeforeStarting) {
    const std::string dir = qimtest::makeTempDir("machine-sim-cli");
    ASSERT_FALSE(dir.empty());
    std::ofstream(dir + "/content.db") << "served";
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);

    const std::vector<Refusal> cases = {
        {{"--seconds", "abc"}, "--seconds takes"},
        {{"--seconds", "-1"}, "--seconds takes"},
        {{"--seconds", "1.5"}, "--seconds takes"},
        {{"--seconds", "99999999999999999999"}, "--seconds takes"},
        {{"--seconds", "9223372036854775807"}, "--seconds takes"},
        {{"--seconds", "31536001"}, "--seconds takes"},
        {{"--db", "DIR/missing.db"}, "--db DIR/missing.db: cannot be read"},
        {{"--db", "DIR/content.db", "--alt", "DIR/missing.txt"}, "--alt DIR/missing.txt: cannot be read"},
        {{"--db", "DIR/"}, "not a regular file"},
        {{"--alt", "DIR/fifo"}, "not a regular file"},
        {{"--protocol-version", "xyz"}, "--protocol-version takes"},
        {{"--protocol-version", "-1"}, "--protocol-version takes"},
        {{"--protocol-version", "100000000"}, "--protocol-version takes"},
        {{"--version", "30001"}, "unknown argument '--version'"},
        {{"--seconds"}, "--seconds needs a value"},
        {{"--top-list", ""}, "--top-list takes song numbers"},
        {{"--top-list", "1,,2"}, "--top-list takes song numbers"},
        {{"--top-list", "1,2,"}, "--top-list takes song numbers"},
        {{"--top-list", "0"}, "--top-list takes song numbers"},
        {{"--top-list", "1000000000"}, "--top-list takes song numbers"},
        {{"--top-list", "+5"}, "--top-list takes song numbers"},
        {{"--queue", "12 13"}, "--queue takes song numbers"},
        {{"--blacklist", "-3"}, "--blacklist takes song numbers"},
        {{"--blacklist", "4,5,4"}, "--blacklist holds each song once"},
        {{"--play", "x"}, "--play takes a song number"},
        {{"--play", "42@"}, "--play takes a song number"},
        {{"--play", "42@-1"}, "--play takes a song number"},
        {{"--play", "42@1.5"}, "--play takes a song number"},
        {{"--play", "@10"}, "--play takes a song number"},
        // A file that is no song database leaves every song at the machine's default length.
        {{"--db", "DIR/content.db", "--play", "42@180"}, "--play 42@180: the song lasts only 180 seconds"},
        {{"--queue"}, "--queue needs a value"},
    };
    for (const Refusal& row : cases) {
        std::vector<std::string> args;
        std::string shown, message = row.message;
        for (std::string a : row.args) {
            shown += " " + a;
            if (a.rfind("DIR/", 0) == 0) a = dir + a.substr(3);
            args.push_back(a);
        }
        if (message.find("DIR/") != std::string::npos) message.replace(message.find("DIR/"), 3, dir);
        SCOPED_TRACE("machine-sim" + shown);
        // A refusal comes before any address is bound, so an address outside loopback would be
        // refused too: the refusal of the value must come first and say so.
        args.insert(args.begin(), {"--address", "127.0.0.1"});
        ChildProcess sim(MACHINE_SIM_EXE, args);
        ASSERT_TRUE(sim.started());
        ASSERT_TRUE(sim.waitForExit(5000ms)) << "started instead of refusing";
        EXPECT_EQ(sim.exitCode(), 2);
        EXPECT_NE(sim.err().find(message), std::string::npos) << sim.err();
        EXPECT_EQ(sim.out().find("listening"), std::string::npos);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
