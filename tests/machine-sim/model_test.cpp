// The machine's state model: what commands change, and the replies and notifications.
#include "sim_client.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace simtest;
using Lines = std::vector<std::string>;

namespace {

// Snapshots are turned off before the client connects, so subscribing yields no lines unless a
// test turns them back on. SubscribeSendsASnapshotWhenAskedTo does that.
class SimModel : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(rig.start(&error)) << error;
        m().setSnapshotOnSubscribe(false);
        ASSERT_TRUE(rig.connect());
    }
    // The wait until the machine has logged "subscribe" means that anything a test does next comes
    // after the subscription. Only then are setters and commands sure to notify.
    void subscribe() {
        c().sendLine("subscribe");
        ASSERT_TRUE(m().waitForLine("subscribe", milliseconds(2000), true));
    }
    // Sends a line and returns what comes back for it.
    Lines ask(const std::string& line) {
        c().sendLine(line);
        return drain();
    }
    // What the machine has sent so far. It answers lines in order, so the answer to a line it
    // does not know marks the end of everything before it, however busy the machine running the
    // test is; what follows within a quiet spell still counts.
    Lines drain() {
        // The marker must stay a command the machine does not know. If it ever got an answer other
        // than kMarkerAnswer, drain would wait the full 10 s and fail.
        static const char* const kMarker = "no-such-command";
        static const char* const kMarkerAnswer = "error unknown-command";
        c().sendLine(kMarker);
        Lines lines;
        // Each read waits up to 10 s. A read that times out ends the loop, and the lines gathered
        // so far are returned with a failure.
        while (auto answer = c().readLine(milliseconds(10000))) {
            if (*answer == kMarkerAnswer) {
                for (std::string& late : c().readLinesUntilQuiet()) lines.push_back(std::move(late));
                return lines;
            }
            lines.push_back(*answer);
        }
        ADD_FAILURE() << "the machine did not answer within 10 s";
        return lines;
    }
    // Reads the queue from the machine's state directly, not over the link, so it needs no reply.
    std::vector<std::uint32_t> queueNums() {
        std::vector<std::uint32_t> nums;
        for (const msim::Song& s : m().state().queue) nums.push_back(s.num);
        return nums;
    }
    msim::Machine& m() { return rig.machine; }
    Client& c() { return rig.client; }
    Rig rig;
};

// Only `num` is set. The other fields keep their defaults, which the replies show as "0 0 0 _".
msim::Song song(std::uint32_t num) {
    msim::Song s;
    s.num = num;
    return s;
}

// Without a subscription, reserve-add changes the queue but sends nothing, and a trailing space is
// accepted. Once subscribed, each change sends the whole queue as one tab-separated line.
// player-play shows lines:4 as "4". A song outside the catalogue gets 180 seconds.
TEST_F(SimModel, ReserveAddIsNotifiedOnlyWhileSubscribed) {
    EXPECT_EQ(ask("reserve-add 12345 0 0 2 lines:2 "), Lines{});
    EXPECT_EQ(queueNums(), (std::vector<std::uint32_t>{12345}));
    // Requests are answered without a subscription.
    EXPECT_EQ(ask("counter"), Lines{"counter 0"});

    subscribe();
    EXPECT_EQ(ask("reserve-add 100 -2 1 3 _ "),
              Lines{"reserve-list\t12345 0 0 2 lines:2\t100 -2 1 3 _"});
    EXPECT_EQ(ask("player-play 7 0 0 1 lines:4 "), Lines{"player-state running 7 0 0 1 4 0 180"});

    // The test waits until "unsubscribe" is logged before the next request. After that,
    // reserve-clear empties the queue with no notification.
    c().sendLine("unsubscribe");
    ASSERT_TRUE(m().waitForLine("unsubscribe", milliseconds(2000)));
    EXPECT_EQ(ask("reserve-clear"), Lines{});
    EXPECT_TRUE(m().state().queue.empty());
    EXPECT_FALSE(m().state().subscribed);
}

// The snapshot lines come in a fixed order: player, queue, volume, microphone, background music.
// The queue line carries the song set before subscribing.
TEST_F(SimModel, SubscribeSendsASnapshotWhenAskedTo) {
    m().setSnapshotOnSubscribe(true);
    m().setQueue({song(5)}, false);
    m().setVolume(40, false);
    EXPECT_EQ(ask("subscribe"), (Lines{"player-state idle 0 0 0 0 _ 0 0", "reserve-list\t5 0 0 0 _", "volume 40",
                                       "mic-effect OFF 0 50", "bga-state idle \"\" 0 0"}));
    EXPECT_TRUE(m().state().subscribed);
}

// One queue command with the queue expected after it, starting from 1 2 3 4, and the single line
// it must answer with.
struct QueueCase {
    const char* name;
    const char* command;
    std::vector<std::uint32_t> after;  // queue numbers afterwards, starting from 1 2 3 4
    const char* reply;                 // the single line that comes back
};

void PrintTo(const QueueCase& q, std::ostream* os) { *os << q.command; }

// Derives from SimModel, so every row gets a fresh machine and connection.
class SimQueueTable : public SimModel, public ::testing::WithParamInterface<QueueCase> {};

// Each row starts subscribed, with the queue 1 2 3 4. A change answers with the whole new queue. A
// refusal answers with one error line and leaves the queue as it was.
TEST_P(SimQueueTable, CommandChangesTheQueueAndNotifies) {
    const QueueCase& q = GetParam();
    m().setQueue({song(1), song(2), song(3), song(4)}, false);
    subscribe();
    EXPECT_EQ(ask(q.command), Lines{q.reply});
    EXPECT_EQ(queueNums(), q.after);
}

// Positions count from 0. "reserve-delete 1" removes song 2, "reserve-move 0 3" takes the first
// song to the end, and position 4 is one past the end, so it is refused. Key -6 is accepted and 7
// is refused. Priority puts the new song first. "reserve-clear" answers with a bare
// "reserve-list".
INSTANTIATE_TEST_SUITE_P(
    Commands, SimQueueTable,
    ::testing::Values(
        QueueCase{"Add", "reserve-add 9 1 -1 2 lines:4 ", {1, 2, 3, 4, 9},
                  "reserve-list\t1 0 0 0 _\t2 0 0 0 _\t3 0 0 0 _\t4 0 0 0 _\t9 1 -1 2 lines:4"},
        QueueCase{"Priority", "reserve-priority 9 0 0 0 _ ", {9, 1, 2, 3, 4},
                  "reserve-list\t9 0 0 0 _\t1 0 0 0 _\t2 0 0 0 _\t3 0 0 0 _\t4 0 0 0 _"},
        QueueCase{"Delete", "reserve-delete 1", {1, 3, 4}, "reserve-list\t1 0 0 0 _\t3 0 0 0 _\t4 0 0 0 _"},
        QueueCase{"MoveDown", "reserve-move 0 3", {2, 3, 4, 1},
                  "reserve-list\t2 0 0 0 _\t3 0 0 0 _\t4 0 0 0 _\t1 0 0 0 _"},
        QueueCase{"MoveUp", "reserve-move 3 0", {4, 1, 2, 3},
                  "reserve-list\t4 0 0 0 _\t1 0 0 0 _\t2 0 0 0 _\t3 0 0 0 _"},
        QueueCase{"ModifyLines", "reserve-modify 2 lines 4", {1, 2, 3, 4},
                  "reserve-list\t1 0 0 0 _\t2 0 0 0 _\t3 0 0 0 lines:4\t4 0 0 0 _"},
        QueueCase{"ModifyKey", "reserve-modify 0 key -6", {1, 2, 3, 4},
                  "reserve-list\t1 -6 0 0 _\t2 0 0 0 _\t3 0 0 0 _\t4 0 0 0 _"},
        QueueCase{"Clear", "reserve-clear", {}, "reserve-list"},
        QueueCase{"DeleteOutside", "reserve-delete 4", {1, 2, 3, 4}, "error bad-position"},
        QueueCase{"MoveOutside", "reserve-move 0 4", {1, 2, 3, 4}, "error bad-position"},
        QueueCase{"ModifyKeyOutOfRange", "reserve-modify 0 key 7", {1, 2, 3, 4}, "error bad-argument"},
        QueueCase{"ModifyUnknownField", "reserve-modify 0 colour 1", {1, 2, 3, 4}, "error bad-argument"},
        QueueCase{"AddUnreadable", "reserve-add x 0 0 0 _", {1, 2, 3, 4}, "error bad-argument"},
        QueueCase{"AddTooShort", "reserve-add 5 0", {1, 2, 3, 4}, "error bad-argument"}),
    [](const auto& info) { return std::string(info.param.name); });

// The catalogue gives song 77 its title, artist and 200 seconds. A plain play takes the queue's
// first song, so the emptied queue is sent before the player line. Each pause toggles between
// paused and running. Key 3 shows in the player line, while tempo -8 is refused. The long form
// puts the artist before the title, separated by tabs. Stop resets every field to zero.
TEST_F(SimModel, PlayerFollowsPlayPauseStopAndModify) {
    m().setCatalogue({{77, {"Title Words", "Some Artist", 200}}});
    m().setQueue({song(77)}, false);
    subscribe();
    // A plain play on an idle player takes the queue's first song.
    EXPECT_EQ(ask("player-play"), (Lines{"reserve-list", "player-state running 77 0 0 0 _ 0 200"}));
    EXPECT_EQ(ask("player-pause"), Lines{"player-state paused 77 0 0 0 _ 0 200"});
    EXPECT_EQ(ask("player-pause"), Lines{"player-state running 77 0 0 0 _ 0 200"});
    EXPECT_EQ(ask("player-modify key 3"), Lines{"player-state running 77 3 0 0 _ 0 200"});
    EXPECT_EQ(ask("player-modify tempo -8"), Lines{"error bad-argument"});
    EXPECT_EQ(ask("player-state-long"),
              Lines{"player-state-long\trunning\t77\tSome Artist\tTitle Words\t0\t200"});
    EXPECT_EQ(ask("player-stop"), Lines{"player-state idle 0 0 0 0 _ 0 0"});
    EXPECT_EQ(ask("player-state-long"), Lines{"player-state-long\tidle\t0\t\t\t0\t0"});
    // "player-next" arrives as stop then play: with an empty queue the last song plays again.
    c().sendLine("player-stop");
    c().sendLine("player-play");
    EXPECT_EQ(drain(),
              (Lines{"player-state idle 0 0 0 0 _ 0 0", "player-state running 77 0 0 0 _ 0 200"}));
    // The counter reads 2 here, matching the two times this test started song 77.
    EXPECT_EQ(ask("counter"), Lines{"counter 2"});
}

// advancePlayer moves the position by the given seconds: 170 + 5 = 175, which is notified. Another
// 5 reaches the 180-second length, so song 8 leaves the queue and starts at 0. A further 180
// seconds end song 8 with nothing queued, and the player goes idle. The counter is 1 because song
// 3 was set directly, not started by the machine.
TEST_F(SimModel, SongEndStartsTheNextQueuedSong) {
    m().setQueue({song(8)}, false);
    m().setPlayer({msim::PlayerMode::Running, song(3), 170, 180}, false);
    subscribe();
    m().advancePlayer(5);
    EXPECT_EQ(drain(), Lines{"player-state running 3 0 0 0 _ 175 180"});
    m().advancePlayer(5);
    EXPECT_EQ(drain(), (Lines{"reserve-list", "player-state running 8 0 0 0 _ 0 180"}));
    m().advancePlayer(180);
    EXPECT_EQ(drain(), Lines{"player-state idle 0 0 0 0 _ 0 0"});
    EXPECT_EQ(m().state().counter, 1);
}

// Outside karaoke mode, each player and queue command gets the same refusal and the queue stays
// empty. Asking for the player state is still answered. After karaoke mode is turned back on,
// reserve-add works again.
TEST_F(SimModel, OutsideKaraokeModePlayerAndQueueCommandsAreRefused) {
    m().setKaraokeMode(false);
    subscribe();
    for (const char* command : {"player-play", "player-pause", "player-stop", "player-modify key 1",
                                "reserve-add 1 0 0 0 _", "reserve-clear"}) {
        EXPECT_EQ(ask(command), Lines{"error command-denied-in-non-karaoke-mode"}) << command;
    }
    EXPECT_TRUE(m().state().queue.empty());
    EXPECT_EQ(ask("player-state"), Lines{"player-state idle 0 0 0 0 _ 0 0"});
    m().setKaraokeMode(true);
    EXPECT_EQ(ask("reserve-add 1 0 0 0 _"), Lines{"reserve-list\t1 0 0 0 _"});
}

// blacklist-add answers nothing. It keeps the order of first addition and skips 17 the second
// time. The list starts disabled (state 0) until blacklist-enable 1. Clearing empties the list but
// leaves it enabled. The top list starts empty. setTopList and setCounter change what the machine
// reports directly.
TEST_F(SimModel, BlackListTopListAndCounter) {
    EXPECT_EQ(ask("blacklist-add 5 17 "), Lines{});
    EXPECT_EQ(ask("blacklist-add 17 20"), Lines{});
    EXPECT_EQ(ask("blacklist-list"), Lines{"blacklist-list 5 17 20"});
    EXPECT_EQ(ask("blacklist-state"), Lines{"blacklist-state 0"});
    EXPECT_EQ(ask("blacklist-enable 1"), Lines{});
    EXPECT_EQ(ask("blacklist-state"), Lines{"blacklist-state 1"});
    EXPECT_EQ(ask("blacklist-add 3 x"), Lines{"error bad-argument"});
    EXPECT_EQ(ask("blacklist-clear"), Lines{});
    EXPECT_EQ(ask("blacklist-list"), Lines{"blacklist-list"});
    EXPECT_TRUE(m().state().blacklistEnabled);

    EXPECT_EQ(ask("top-list"), Lines{"top-list"});
    m().setTopList({3, 1, 2});
    m().setCounter(41);
    EXPECT_EQ(ask("top-list"), Lines{"top-list 3 1 2"});
    EXPECT_EQ(ask("counter"), Lines{"counter 41"});
    m().setBlacklist({9});
    EXPECT_EQ(ask("blacklist-list"), Lines{"blacklist-list 9"});
}

// A black list of 100,000 songs is built in moments, and listed in the order of first addition
// with no repeats.
TEST_F(SimModel, LongBlackListKeepsFirstAdditionOrder) {
    // The numbers go out 1,000 to a line. The line is sent and cleared after every thousandth
    // number.
    std::vector<std::uint32_t> expected;
    std::string line;
    for (std::uint32_t i = 0; i < 100000; ++i) {
        expected.push_back(i * 7919u % 1000003u + 1);  // distinct, in no sorted order
        line += " " + std::to_string(expected.back());
        if (i % 1000 == 999) {
            ASSERT_TRUE(c().sendLine("blacklist-add" + line));
            line.clear();
        }
    }
    // The last line adds the first 1,000 numbers again in reverse, and 2000000 twice. Only one
    // 2000000 may be appended, at the end.
    for (int i = 999; i >= 0; --i) line += " " + std::to_string(expected[static_cast<std::size_t>(i)]);
    ASSERT_TRUE(c().sendLine("blacklist-add" + line + " 2000000 2000000"));
    expected.push_back(2000000);
    ASSERT_TRUE(c().sendLine("blacklist-list"));
    // A duplicate check that compares every pair would need billions of steps for this list and
    // miss the deadline by far; a sound one answers in a fraction of it, even on a busy machine.
    std::optional<std::string> reply = c().readLine(milliseconds(10000));
    ASSERT_TRUE(reply.has_value()) << "no list within 10 s: the duplicate check is slow";

    std::string want = "blacklist-list";
    for (std::uint32_t n : expected) want += " " + std::to_string(n);
    EXPECT_TRUE(*reply == want) << "a list of " << reply->size() << " characters, " << want.size() << " expected";
    EXPECT_EQ(m().state().blacklist, expected);

    // A list set from outside is taken as it is; later additions still skip what it holds.
    m().setBlacklist({4, 4, 9});
    EXPECT_EQ(ask("blacklist-add 9 4 6"), Lines{});
    EXPECT_EQ(ask("blacklist-list"), Lines{"blacklist-list 4 4 9 6"});
    EXPECT_EQ(ask("blacklist-clear"), Lines{});
    EXPECT_EQ(ask("blacklist-add 9"), Lines{});
    EXPECT_EQ(ask("blacklist-list"), Lines{"blacklist-list 9"}) << "clearing forgets every number";
}

// The mic-effect line carries the effect name, the microphone volume and the effect level. Each
// change sends the whole line. "volume 101" is refused and leaves 70 in place.
TEST_F(SimModel, MicrophoneAndVolume) {
    subscribe();
    EXPECT_EQ(ask("mic-effect SMHALL"), Lines{"mic-effect SMHALL 0 50"});
    EXPECT_EQ(ask("mic-volume -3"), Lines{"mic-effect SMHALL -3 50"});
    EXPECT_EQ(ask("mic-effect-level 80"), Lines{"mic-effect SMHALL -3 80"});
    EXPECT_EQ(ask("mic-effect LOUD"), Lines{"error bad-argument"});
    EXPECT_EQ(ask("volume 70"), Lines{"volume 70"});
    EXPECT_EQ(ask("volume 101"), Lines{"error bad-argument"});
    EXPECT_EQ(m().state().volume, 70);
}

// The hook gets each URL that starts playing, and the test reads that list under `mu`. Pause and
// resume keep the URL. bga-volume answers nothing but is stored. Stop empties the URL. Quotes
// around a URL are removed. A play with no URL is refused and never reaches the hook.
TEST_F(SimModel, BackgroundMusic) {
    std::mutex mu;
    std::vector<std::string> fetched;
    m().setBgaUrlHook([&](const std::string& url) {
        std::lock_guard<std::mutex> lock(mu);
        fetched.push_back(url);
    });
    subscribe();
    const std::string url = "rtsp://127.0.0.1:8554/QimManagerBGAStream1";
    EXPECT_EQ(ask("bga-play-url " + url), Lines{"bga-state playing \"" + url + "\" 0 0"});
    EXPECT_EQ(ask("bga-pause"), Lines{"bga-state paused \"" + url + "\" 0 0"});
    EXPECT_EQ(ask("bga-resume"), Lines{"bga-state playing \"" + url + "\" 0 0"});
    EXPECT_EQ(ask("bga-volume 30"), Lines{});
    EXPECT_EQ(ask("bga-stop"), Lines{"bga-state idle \"\" 0 0"});
    EXPECT_EQ(ask("bga-play-url \"rtsp://127.0.0.1/x\""), Lines{"bga-state playing \"rtsp://127.0.0.1/x\" 0 0"});
    EXPECT_EQ(ask("bga-play-url"), Lines{"error bad-argument"});
    EXPECT_EQ(m().state().bga.volume, 30);
    std::lock_guard<std::mutex> lock(mu);
    EXPECT_EQ(fetched, (Lines{url, "rtsp://127.0.0.1/x"}));
}

// Setters notify only while subscribed. The volume set before subscribing never shows up, and each
// later setter sends its own line in call order. The last field given to setBga does not appear in
// the bga-state line.
TEST_F(SimModel, SettersPushNotificationsWhileSubscribed) {
    m().setVolume(10);  // not subscribed: nothing
    subscribe();
    m().setQueue({song(4)});
    m().setBga({msim::BgaMode::Playing, "rtsp://127.0.0.1/s", 15, 240, 50});
    m().setMic("ROOM", 1, 20);
    EXPECT_EQ(drain(),
              (Lines{"reserve-list\t4 0 0 0 _", "bga-state playing \"rtsp://127.0.0.1/s\" 15 240",
                     "mic-effect ROOM 1 20"}));
}

}  // namespace

namespace {

// With autoAdvance, the machine moves the player by its own clock. The catalogue makes song 5 one
// second long. The three lines are sent without waiting, and the replies come back in order.
// subscribe sends nothing because snapshots are off.
TEST(SimModelClock, AutoAdvanceRunsTheQueueByItself) {
    msim::Options options;
    options.autoAdvance = true;
    options.snapshotOnSubscribe = false;
    Rig rig(options);
    std::string error;
    ASSERT_TRUE(rig.start(&error)) << error;
    rig.machine.setCatalogue({{5, {"Short", "", 1}}});
    ASSERT_TRUE(rig.connect());
    rig.client.sendLine("subscribe");
    rig.client.sendLine("reserve-add 6 0 0 0 _");
    rig.client.sendLine("player-play 5 0 0 0 _");
    EXPECT_EQ(rig.client.readLine(), "reserve-list\t6 0 0 0 _");
    EXPECT_EQ(rig.client.readLine(), "player-state running 5 0 0 0 _ 0 1");
    // Within about a second the one-second song ends and the queued one starts.
    EXPECT_EQ(rig.client.readLine(milliseconds(3000)), "reserve-list");
    EXPECT_EQ(rig.client.readLine(), "player-state running 6 0 0 0 _ 0 180");
}

}  // namespace
