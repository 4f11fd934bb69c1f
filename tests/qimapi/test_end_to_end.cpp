// The protocol library against the stand-in machine, end to end: every command function reaches
// the machine as its exact line, and what the machine reports arrives as the right event.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "machine_sim.h"
#include "qim_api.h"
#include "support/pump.h"

using namespace qimtest;

namespace {

// Each test starts connected and subscribed, with an empty machine log and an empty event list,
// and keeps the machine and the pump for the whole test.
class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        msim::Options options;
        options.snapshotOnSubscribe = false;
        machine = std::make_unique<msim::Machine>(options);
        ASSERT_TRUE(machine->start());
        // The content and alternate files go into a fresh temporary directory, and the other two
        // arguments are empty strings.
        ASSERT_EQ(qim_api_init(dir.file("content.db").c_str(), "", dir.file("alternate.txt").c_str(), ""), 0);
        ASSERT_EQ(qim_api_connect(machine->address().c_str()), 0);
        // The CONNECTED event comes first, then the subscribe line that the library sends over the
        // open link.
        ASSERT_TRUE(pump.untilEvent(QIM_API_EVENT_CONNECTED));
        ASSERT_TRUE(machine->waitForLine("subscribe", 2000ms, true));
        // Clearing both the log and the pump hides the connect exchange, so each test sees only
        // what it causes itself.
        machine->clearLog();
        pump.clear();
    }

    void TearDown() override
    {
        // Pumping 50 ms after the disconnect lets the loop finish closing while the machine,
        // destroyed after TearDown, is still running.
        qim_api_disconnect();
        pump.runFor(50ms);
    }

    // Lines the machine logged since the last clear, "player-state" status requests left out.
    std::vector<std::string> received()
    {
        std::vector<std::string> out;
        // Dropping these lines keeps the comparisons below about the lines the tested calls send.
        for (const auto &line : machine->lineTexts())
            if (line != "player-state")
                out.push_back(line);
        return out;
    }

    TempDir dir;
    std::unique_ptr<msim::Machine> machine;
    Pump pump;
};

// The struct is zero-initialised first, so fields not set here, such as extra, start at zero.
qim_api_song_params song(uint32_t num, int key, int tempo, int melody, qim_api_lines lines)
{
    qim_api_song_params p{};
    p.num = num;
    p.key = key;
    p.tempo = tempo;
    p.melody = melody;
    p.lines = lines;
    return p;
}

// One command under test: call returns the library's result, and lines lists what the machine must
// log in order; an empty list means the call must send nothing.
struct CommandCase {
    const char *name;
    std::function<int()> call;
    std::vector<std::string> lines; // as the machine receives them, without CR LF
};

TEST_F(EndToEnd, EveryCommandArrivesAsItsExactLine)
{
    const qim_api_song_params twoLines = song(12345, 0, 0, 2, QIM_API_LINES_2);
    const qim_api_song_params plain = song(100, -2, 1, 3, QIM_API_LINES_DEFAULT);
    const qim_api_song_params fourLines = song(7, 3, -4, 1, QIM_API_LINES_4);
    const int32_t numbers[] = {5, 17};
    // A song goes out as num, key, tempo and melody followed by the lines token and a trailing
    // blank, with "_" for QIM_API_LINES_DEFAULT and "lines:2" for QIM_API_LINES_2. next sends two
    // lines, stop then play, and moving an item onto its own place returns 0 but sends nothing.
    const std::vector<CommandCase> cases = {
        {"play with song", [&] { return qim_api_player_play(&plain); }, {"player-play 100 -2 1 3 _ "}},
        {"play last", [] { return qim_api_player_play(nullptr); }, {"player-play"}},
        {"pause", qim_api_player_pause, {"player-pause"}},
        {"stop", qim_api_player_stop, {"player-stop"}},
        {"next", qim_api_player_next, {"player-stop", "player-play"}},
        {"mic volume", [] { return qim_api_set_parameter(QIM_API_PARAM_MIC_VOLUME, -3); }, {"mic-volume -3"}},
        {"mic effect", [] { return qim_api_set_parameter(QIM_API_PARAM_MIC_EFFECT, 9); }, {"mic-effect YORVO"}},
        {"mic effect level", [] { return qim_api_set_parameter(QIM_API_PARAM_MIC_EFFECT_LEVEL, 100); }, {"mic-effect-level 100"}},
        {"volume", [] { return qim_api_set_parameter(QIM_API_PARAM_VOLUME, 0); }, {"volume 0"}},
        {"tempo", [] { return qim_api_set_parameter(QIM_API_PARAM_TEMPO, -7); }, {"player-modify tempo -7"}},
        {"key", [] { return qim_api_set_parameter(QIM_API_PARAM_KEY, 6); }, {"player-modify key 6"}},
        {"melody", [] { return qim_api_set_parameter(QIM_API_PARAM_MELODY, 3); }, {"player-modify melody 3"}},
        {"state long", qim_api_request_player_state_long, {"player-state-long"}},
        {"reserve", [&] { return qim_api_reserve_add(&twoLines); }, {"reserve-add 12345 0 0 2 lines:2 "}},
        {"priority", [&] { return qim_api_reserve_priority(&fourLines); }, {"reserve-priority 7 3 -4 1 lines:4 "}},
        {"delete", [] { return qim_api_reserve_delete(1); }, {"reserve-delete 1"}},
        {"move", [] { return qim_api_reserve_move(0, 1); }, {"reserve-move 0 1"}},
        {"move in place", [] { return qim_api_reserve_move(2, 2); }, {}},
        {"modify key", [&] { return qim_api_reserve_modify(&fourLines, 4, QIM_API_RESERVE_KEY); }, {"reserve-modify 4 key 3"}},
        {"modify tempo", [&] { return qim_api_reserve_modify(&fourLines, 0, QIM_API_RESERVE_TEMPO); }, {"reserve-modify 0 tempo -4"}},
        {"modify melody", [&] { return qim_api_reserve_modify(&fourLines, 0, QIM_API_RESERVE_MELODY); }, {"reserve-modify 0 melody 1"}},
        {"modify lines", [&] { return qim_api_reserve_modify(&fourLines, 4, QIM_API_RESERVE_LINES); }, {"reserve-modify 4 lines 4"}},
        {"clear queue", qim_api_reserve_clear, {"reserve-clear"}},
        {"counter", qim_api_request_counter, {"counter"}},
        {"top list", qim_api_request_top_list, {"top-list"}},
        {"black list add", [&] { return qim_api_blacklist_add(numbers, 2); }, {"blacklist-add 5 17 "}},
        {"black list clear", qim_api_blacklist_clear, {"blacklist-clear"}},
        {"black list on", [] { return qim_api_blacklist_enable(1); }, {"blacklist-enable 1"}},
        {"black list", qim_api_request_blacklist, {"blacklist-list"}},
        {"black list state", qim_api_request_blacklist_state, {"blacklist-state"}},
        {"bga url", [] { return qim_api_bga_play_url("rtsp://127.0.0.1:8554/QimManagerBGAStream1"); },
         {"bga-play-url rtsp://127.0.0.1:8554/QimManagerBGAStream1"}},
        {"bga pause", qim_api_bga_pause, {"bga-pause"}},
        {"bga resume", qim_api_bga_resume, {"bga-resume"}},
        {"bga stop", qim_api_bga_stop, {"bga-stop"}},
        {"bga volume", [] { return qim_api_bga_set_volume(250); }, {"bga-volume 250"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the log for each case limits every comparison to this case's lines.
        machine->clearLog();
        ASSERT_EQ(c.call(), 0);
        // A marker line sent after the command proves that nothing else arrived before it.
        ASSERT_EQ(qim_api_request_counter(), 0);
        // For the counter case itself the log must hold two counter lines, the command's and the
        // marker's, so the target is 1 + 1 = 2; every other case needs only one.
        ASSERT_TRUE(pump.until([&] { return machine->countLines("counter", true) >= 1 + (c.lines == std::vector<std::string>{"counter"}); }, 3000ms));
        std::vector<std::string> expected = c.lines;
        // The marker is always the last line logged.
        expected.push_back("counter");
        EXPECT_EQ(received(), expected);
    }
}

TEST_F(EndToEnd, RefusedValuesSendNothing)
{
    // Key 7 is refused while key 6 is sent in the test above, so 6 is the highest key accepted.
    EXPECT_EQ(qim_api_set_parameter(QIM_API_PARAM_KEY, 7), -1);
    // 7 is outside the parameter values used above, and field 4 below likewise; both are refused.
    EXPECT_EQ(qim_api_set_parameter(static_cast<qim_api_parameter>(7), 0), -1);
    // A URL holding CR LF would otherwise put a second command, reserve-clear, on the wire as a
    // line of its own.
    EXPECT_EQ(qim_api_bga_play_url("rtsp://x/\r\nreserve-clear"), -1);
    const qim_api_song_params p = song(1, 0, 0, 0, QIM_API_LINES_DEFAULT);
    EXPECT_EQ(qim_api_reserve_modify(&p, 0, static_cast<qim_api_reserve_field>(4)), -1);
    // The marker proves that the refused calls sent nothing ahead of it.
    ASSERT_EQ(qim_api_request_counter(), 0);
    ASSERT_TRUE(machine->waitForLine("counter", 3000ms, true));
    EXPECT_EQ(received(), std::vector<std::string>{"counter"});
}

TEST_F(EndToEnd, MachineReportsArriveAsEvents)
{
    // Requests answered from the machine's state.
    machine->setCounter(42);
    machine->setTopList({5, 17, 99});
    machine->setBlacklist({3});
    machine->setBlacklistEnabled(true);
    // The catalogue gives song 100 the title and artist checked in the long player state below.
    machine->setCatalogue({{100, {"Title of 100", "Artist of 100", 200}}});
    // Four requests in a row; the wait below is for the event answering the last one, after which
    // the earlier answers are expected in the pump as well.
    ASSERT_EQ(qim_api_request_counter(), 0);
    ASSERT_EQ(qim_api_request_top_list(), 0);
    ASSERT_EQ(qim_api_request_blacklist(), 0);
    ASSERT_EQ(qim_api_request_blacklist_state(), 0);
    ASSERT_TRUE(pump.untilEvent(QIM_API_EVENT_BLACKLIST_STATE));
    EXPECT_EQ(pump.last(QIM_API_EVENT_COUNTER)->u.counter.counter, 42);
    const qim_api_event *top = pump.last(QIM_API_EVENT_TOP_LIST);
    ASSERT_EQ(top->u.list.count, 3u);
    EXPECT_EQ(std::vector<int32_t>(top->u.list.numbers, top->u.list.numbers + 3), (std::vector<int32_t>{5, 17, 99}));
    ASSERT_EQ(pump.last(QIM_API_EVENT_BLACKLIST)->u.list.count, 1u);
    EXPECT_EQ(pump.last(QIM_API_EVENT_BLACKLIST_STATE)->u.blacklist_state.enabled, 1);

    // Commands that change the machine: its notifications come back as events.
    const qim_api_song_params p = song(100, 2, -1, 3, QIM_API_LINES_4);
    ASSERT_EQ(qim_api_reserve_add(&p), 0);
    ASSERT_TRUE(pump.untilEvent(QIM_API_EVENT_RESERVE_LIST));
    const qim_api_event *queue = pump.last(QIM_API_EVENT_RESERVE_LIST);
    ASSERT_EQ(queue->u.reserve.count, 1u);
    EXPECT_EQ(queue->u.reserve.items[0].num, 100u);
    EXPECT_EQ(queue->u.reserve.items[0].key, 2);
    EXPECT_EQ(queue->u.reserve.items[0].tempo, -1);
    EXPECT_EQ(queue->u.reserve.items[0].melody, 3);
    EXPECT_EQ(queue->u.reserve.items[0].lines, QIM_API_LINES_4);

    // Playing the same params makes the player state report the song number and key just queued.
    ASSERT_EQ(qim_api_player_play(&p), 0);
    ASSERT_TRUE(pump.untilEvent(QIM_API_EVENT_PLAYER_STATE));
    const qim_api_event *player = pump.last(QIM_API_EVENT_PLAYER_STATE);
    EXPECT_EQ(player->u.player.running, 1);
    EXPECT_EQ(player->u.player.num, 100);
    EXPECT_EQ(player->u.player.key, 2);

    ASSERT_EQ(qim_api_request_player_state_long(), 0);
    ASSERT_TRUE(pump.untilEvent(QIM_API_EVENT_PLAYER_STATE_LONG));
    const qim_api_event *longState = pump.last(QIM_API_EVENT_PLAYER_STATE_LONG);
    EXPECT_EQ(longState->u.player_long.num, 100);
    EXPECT_STREQ(longState->u.player_long.title, "Title of 100");
    EXPECT_STREQ(longState->u.player_long.artist, "Artist of 100");

    ASSERT_EQ(qim_api_bga_play_url("rtsp://127.0.0.1:8554/QimManagerBGAStream3"), 0);
    ASSERT_TRUE(pump.untilEvent(QIM_API_EVENT_BGA_STATE));
    EXPECT_EQ(pump.last(QIM_API_EVENT_BGA_STATE)->u.bga.state, QIM_API_BGA_PLAYING);
    EXPECT_STREQ(pump.last(QIM_API_EVENT_BGA_STATE)->u.bga.url, "rtsp://127.0.0.1:8554/QimManagerBGAStream3");

    ASSERT_EQ(qim_api_set_parameter(QIM_API_PARAM_VOLUME, 70), 0);
    ASSERT_TRUE(pump.untilEvent(QIM_API_EVENT_VOLUME));
    EXPECT_EQ(pump.last(QIM_API_EVENT_VOLUME)->u.volume.volume, 70);

    ASSERT_EQ(qim_api_set_parameter(QIM_API_PARAM_MIC_EFFECT, 3), 0);
    ASSERT_TRUE(pump.untilEvent(QIM_API_EVENT_MIC_EFFECT));
    EXPECT_STREQ(pump.last(QIM_API_EVENT_MIC_EFFECT)->u.mic_effect.effect, "SMHALL");

    // An emptied queue reaches the application as an empty list.
    ASSERT_EQ(qim_api_reserve_clear(), 0);
    // Two reserve-list events are awaited in all, since the pump still holds the one from
    // reserve_add; the newest carries the emptied queue.
    ASSERT_TRUE(pump.untilEvent(QIM_API_EVENT_RESERVE_LIST, 3000ms, 2));
    EXPECT_EQ(pump.last(QIM_API_EVENT_RESERVE_LIST)->u.reserve.count, 0u);
}

TEST_F(EndToEnd, RefusalOutsideKaraokeModeIsAnErrorEventAndTheLinkStays)
{
    // Outside karaoke mode the machine answers commands with an error line, which the library
    // turns into an error event.
    machine->setKaraokeMode(false);
    ASSERT_EQ(qim_api_player_stop(), 0);
    ASSERT_TRUE(pump.untilEvent(QIM_API_EVENT_ERROR));
    EXPECT_EQ(pump.errors(), std::vector<int32_t>{QIM_API_ERROR_NOT_KARAOKE_MODE});
    // The refusal does not close the link: the state stays CONNECTED and a later request is still
    // answered.
    EXPECT_EQ(qim_api_get_state(), QIM_API_STATE_CONNECTED);
    machine->setCounter(3);
    ASSERT_EQ(qim_api_request_counter(), 0);
    ASSERT_TRUE(pump.untilEvent(QIM_API_EVENT_COUNTER));
    EXPECT_EQ(pump.last(QIM_API_EVENT_COUNTER)->u.counter.counter, 3);
}

} // namespace
