// Request lines: the exact bytes every command function hands to the connection, its result
// codes, and the values it refuses.
#include "qim_lines.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Each line handed to the sender since the last clear, in order. Tests compare the whole vector,
// so an extra, missing or reordered line fails just as a wrong byte does.
std::vector<std::string> g_sent;
// The value capture returns to the command functions. 0 lets every write succeed;
// RefusedWriteIsTheResult sets -1 to make each write fail, and SetUp puts it back to 0.
int g_send_result = 0;

// Stands in for the connection's writer. It records the line before returning g_send_result, so a
// refused write still shows in g_sent; that is how "next" is seen stopping after its failed stop
// line.
int capture(const char *line)
{
    g_sent.emplace_back(line);
    return g_send_result;
}

// lines is an int: callers in C may store any value there, which a C++ enum cannot hold.
qim_api_song_params song(uint32_t num, int key, int tempo, int melody, int lines, const char *extra = "")
{
    qim_api_song_params p{};
    p.num = num;
    p.key = key;
    p.tempo = tempo;
    p.melody = melody;
    // The copy below is exact only because both sizes match; otherwise memcpy would write past the
    // field or leave bytes unset.
    static_assert(sizeof p.lines == sizeof lines, "lines is stored as an int");
    // Copying the int's bytes puts out-of-range values such as 9 or -1 into the field unchanged,
    // which an enum assignment would not allow.
    memcpy(&p.lines, &lines, sizeof lines);
    // snprintf truncates to the array and always ends with a NUL; the test of a full extra word
    // overwrites the array afterwards to get one without a NUL.
    snprintf(p.extra, sizeof p.extra, "%s", extra);
    return p;
}

// ASSERT_EQ in a void helper returns only from this helper on failure, so the calling test goes
// on. gtest's TempDir ends with a separator, which is why the file names are appended with no
// slash.
void init_library()
{
    std::string dir = testing::TempDir();
    ASSERT_EQ(qim_api_init((dir + "content.db").c_str(), "", (dir + "alternate.txt").c_str(), ""), 0);
}

// Captures what the command functions would write, on an initialised library.
class Lines : public testing::Test {
protected:
    // Each test starts with an initialised library, an empty record and writes that succeed. The
    // capture is installed last, after init_library.
    void SetUp() override
    {
        init_library();
        g_sent.clear();
        g_send_result = 0;
        qim_commands_set_sender(capture);
    }
    // Passing null removes the capture, so this fixture does not leave it installed for tests that
    // run later.
    void TearDown() override { qim_commands_set_sender(nullptr); }
};

// One command case. what names it in the failure trace, result is the expected return code, and
// lines is the exact sequence written; it is empty when the command is refused or writes nothing.
struct Row {
    const char *what;
    std::function<int()> call;
    int result;
    std::vector<std::string> lines;
};

// Two lines are written as "lines:2 ", and the empty extra word leaves a trailing space before CR
// LF.
const qim_api_song_params two_lines = song(12345, 0, 0, 2, QIM_API_LINES_2);
// Default lines are written as "_", so this song reads "100 -2 1 3 _ ".
const qim_api_song_params default_lines = song(100, -2, 1, 3, QIM_API_LINES_DEFAULT);
const qim_api_song_params four_lines = song(7, 1, -1, 0, QIM_API_LINES_4);
// 4294967295 is the largest uint32 and is printed unsigned. A lines value of 9 has no name and is
// written "_", as default is; the extra word "x" follows the last space.
const qim_api_song_params with_extra = song(4294967295u, -6, 7, 1, 9, "x");
// The CR LF inside the extra word makes reserve_add refuse with -1 and write nothing, so a second
// line cannot be smuggled in.
const qim_api_song_params extra_with_newline = song(1, 0, 0, 0, QIM_API_LINES_DEFAULT, "a\r\nb");
const int32_t two_numbers[] = {5, 17};
const int32_t negative_number[] = {-3};

// The table is built on its first call, so the song constants above, made by song() at start-up,
// are already set when the lambdas read their addresses.
const std::vector<Row> &rows()
{
    // Cases to note: "next" writes two lines, stop and then play. Moving to the same place returns
    // 0 and writes nothing. A null URL returns QIM_API_ERROR_NOT_INITIALIZED even on an
    // initialised library. The music volume is sent without any range check.
    static const std::vector<Row> table = {
        {"play without song", [] { return qim_api_player_play(nullptr); }, 0, {"player-play\r\n"}},
        {"play with default lines", [] { return qim_api_player_play(&default_lines); }, 0,
         {"player-play 100 -2 1 3 _ \r\n"}},
        {"play with four lines", [] { return qim_api_player_play(&four_lines); }, 0,
         {"player-play 7 1 -1 0 lines:4 \r\n"}},
        {"pause", [] { return qim_api_player_pause(); }, 0, {"player-pause\r\n"}},
        {"stop", [] { return qim_api_player_stop(); }, 0, {"player-stop\r\n"}},
        {"next is stop then play", [] { return qim_api_player_next(); }, 0,
         {"player-stop\r\n", "player-play\r\n"}},
        {"player state long", [] { return qim_api_request_player_state_long(); }, 0,
         {"player-state-long\r\n"}},

        {"reserve add", [] { return qim_api_reserve_add(&two_lines); }, 0,
         {"reserve-add 12345 0 0 2 lines:2 \r\n"}},
        {"reserve add, extra word and largest number", [] { return qim_api_reserve_add(&with_extra); }, 0,
         {"reserve-add 4294967295 -6 7 1 _ x\r\n"}},
        {"reserve add refuses an extra word holding CR LF",
         [] { return qim_api_reserve_add(&extra_with_newline); }, -1, {}},
        {"reserve priority", [] { return qim_api_reserve_priority(&four_lines); }, 0,
         {"reserve-priority 7 1 -1 0 lines:4 \r\n"}},
        {"reserve delete", [] { return qim_api_reserve_delete(3); }, 0, {"reserve-delete 3\r\n"}},
        {"reserve move", [] { return qim_api_reserve_move(1, 5); }, 0, {"reserve-move 1 5\r\n"}},
        {"reserve move to the same place writes nothing", [] { return qim_api_reserve_move(2, 2); }, 0, {}},
        {"reserve modify key", [] { return qim_api_reserve_modify(&default_lines, 4, QIM_API_RESERVE_KEY); },
         0, {"reserve-modify 4 key -2\r\n"}},
        {"reserve modify tempo",
         [] { return qim_api_reserve_modify(&default_lines, 0, QIM_API_RESERVE_TEMPO); }, 0,
         {"reserve-modify 0 tempo 1\r\n"}},
        {"reserve modify melody",
         [] { return qim_api_reserve_modify(&default_lines, 4294967295u, QIM_API_RESERVE_MELODY); }, 0,
         {"reserve-modify 4294967295 melody 3\r\n"}},
        {"reserve modify four lines",
         [] { return qim_api_reserve_modify(&four_lines, 4, QIM_API_RESERVE_LINES); }, 0,
         {"reserve-modify 4 lines 4\r\n"}},
        {"reserve modify two lines",
         [] { return qim_api_reserve_modify(&two_lines, 4, QIM_API_RESERVE_LINES); }, 0,
         {"reserve-modify 4 lines 2\r\n"}},
        {"reserve modify default lines",
         [] { return qim_api_reserve_modify(&default_lines, 4, QIM_API_RESERVE_LINES); }, 0,
         {"reserve-modify 4 lines _\r\n"}},
        {"reserve clear", [] { return qim_api_reserve_clear(); }, 0, {"reserve-clear\r\n"}},

        {"counter", [] { return qim_api_request_counter(); }, 0, {"counter\r\n"}},
        {"top list", [] { return qim_api_request_top_list(); }, 0, {"top-list\r\n"}},
        {"black list add", [] { return qim_api_blacklist_add(two_numbers, 2); }, 0,
         {"blacklist-add 5 17 \r\n"}},
        {"black list add, negative number", [] { return qim_api_blacklist_add(negative_number, 1); }, 0,
         {"blacklist-add -3 \r\n"}},
        {"black list add, no numbers", [] { return qim_api_blacklist_add(two_numbers, 0); }, 0,
         {"blacklist-add \r\n"}},
        {"black list clear", [] { return qim_api_blacklist_clear(); }, 0, {"blacklist-clear\r\n"}},
        {"black list on", [] { return qim_api_blacklist_enable(1); }, 0, {"blacklist-enable 1\r\n"}},
        {"black list off", [] { return qim_api_blacklist_enable(0); }, 0, {"blacklist-enable 0\r\n"}},
        {"black list request", [] { return qim_api_request_blacklist(); }, 0, {"blacklist-list\r\n"}},
        {"black list state request", [] { return qim_api_request_blacklist_state(); }, 0,
         {"blacklist-state\r\n"}},

        {"music url", [] { return qim_api_bga_play_url("rtsp://127.0.0.1:8554/a b.mp3"); }, 0,
         {"bga-play-url rtsp://127.0.0.1:8554/a b.mp3\r\n"}},
        {"music url holding CR LF is refused",
         [] { return qim_api_bga_play_url("rtsp://x/\r\nreserve-clear"); }, -1, {}},
        {"music url holding LF is refused", [] { return qim_api_bga_play_url("rtsp://x/\nstop"); }, -1, {}},
        {"music url holding CR is refused", [] { return qim_api_bga_play_url("rtsp://x/\r"); }, -1, {}},
        {"music url null", [] { return qim_api_bga_play_url(nullptr); }, QIM_API_ERROR_NOT_INITIALIZED, {}},
        {"music pause", [] { return qim_api_bga_pause(); }, 0, {"bga-pause\r\n"}},
        {"music resume", [] { return qim_api_bga_resume(); }, 0, {"bga-resume\r\n"}},
        {"music stop", [] { return qim_api_bga_stop(); }, 0, {"bga-stop\r\n"}},
        {"music volume, no range", [] { return qim_api_bga_set_volume(-5); }, 0, {"bga-volume -5\r\n"}},
        {"music volume", [] { return qim_api_bga_set_volume(250); }, 0, {"bga-volume 250\r\n"}},
    };
    return table;
}

// g_sent is cleared for every row, so each row is compared alone; SCOPED_TRACE names the row that
// failed.
TEST_F(Lines, EveryCommandWritesItsExactLine)
{
    for (const Row &row : rows()) {
        SCOPED_TRACE(row.what);
        g_sent.clear();
        EXPECT_EQ(row.call(), row.result);
        EXPECT_EQ(g_sent, row.lines);
    }
}

struct ParameterRow {
    int parameter;
    int value;
    // Each range is tried at both ends and one step past them. The mic effect values 0 to 9 select
    // the names in order.
    const char *line; // null: refused with -1
};

TEST_F(Lines, ParametersWithinTheirRangesOnly)
{
    const ParameterRow table[] = {
        {QIM_API_PARAM_MIC_VOLUME, -3, "mic-volume -3\r\n"},
        {QIM_API_PARAM_MIC_VOLUME, 3, "mic-volume 3\r\n"},
        {QIM_API_PARAM_MIC_VOLUME, -4, nullptr},
        {QIM_API_PARAM_MIC_VOLUME, 4, nullptr},
        {QIM_API_PARAM_MIC_EFFECT, 0, "mic-effect OFF\r\n"},
        {QIM_API_PARAM_MIC_EFFECT, 1, "mic-effect SHROOM\r\n"},
        {QIM_API_PARAM_MIC_EFFECT, 2, "mic-effect ROOM\r\n"},
        {QIM_API_PARAM_MIC_EFFECT, 3, "mic-effect SMHALL\r\n"},
        {QIM_API_PARAM_MIC_EFFECT, 4, "mic-effect LARHALL\r\n"},
        {QIM_API_PARAM_MIC_EFFECT, 5, "mic-effect SHPLATE\r\n"},
        {QIM_API_PARAM_MIC_EFFECT, 6, "mic-effect VPLATE\r\n"},
        {QIM_API_PARAM_MIC_EFFECT, 7, "mic-effect CHURCH\r\n"},
        {QIM_API_PARAM_MIC_EFFECT, 8, "mic-effect CATHEDR\r\n"},
        {QIM_API_PARAM_MIC_EFFECT, 9, "mic-effect YORVO\r\n"},
        {QIM_API_PARAM_MIC_EFFECT, -1, nullptr},
        {QIM_API_PARAM_MIC_EFFECT, 10, nullptr},
        {QIM_API_PARAM_MIC_EFFECT_LEVEL, 0, "mic-effect-level 0\r\n"},
        {QIM_API_PARAM_MIC_EFFECT_LEVEL, 100, "mic-effect-level 100\r\n"},
        {QIM_API_PARAM_MIC_EFFECT_LEVEL, 101, nullptr},
        {QIM_API_PARAM_VOLUME, 0, "volume 0\r\n"},
        {QIM_API_PARAM_VOLUME, 100, "volume 100\r\n"},
        {QIM_API_PARAM_VOLUME, -1, nullptr},
        {QIM_API_PARAM_TEMPO, -7, "player-modify tempo -7\r\n"},
        {QIM_API_PARAM_TEMPO, 7, "player-modify tempo 7\r\n"},
        {QIM_API_PARAM_TEMPO, 8, nullptr},
        {QIM_API_PARAM_KEY, 6, "player-modify key 6\r\n"},
        {QIM_API_PARAM_KEY, -6, "player-modify key -6\r\n"},
        {QIM_API_PARAM_KEY, 7, nullptr},
        {QIM_API_PARAM_KEY, -7, nullptr},
        {QIM_API_PARAM_MELODY, 0, "player-modify melody 0\r\n"},
        {QIM_API_PARAM_MELODY, 3, "player-modify melody 3\r\n"},
        {QIM_API_PARAM_MELODY, 4, nullptr},
        // a row past the table is refused, not read past its end
        {7, 0, nullptr},
    };
    for (const ParameterRow &row : table) {
        SCOPED_TRACE(testing::Message() << "row " << row.parameter << " value " << row.value);
        g_sent.clear();
        // The cast lets the value 7, which has no name, reach the library, which must refuse it
        // rather than index past its table.
        int rc = qim_api_set_parameter((qim_api_parameter)row.parameter, row.value);
        if (row.line) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(g_sent, std::vector<std::string>{row.line});
        } else {
            // A refused value returns -1 and sends nothing at all.
            EXPECT_EQ(rc, -1);
            EXPECT_TRUE(g_sent.empty());
        }
    }
}

// Values a C caller can pass but a C++ enum cannot hold, given to the builders directly.
TEST(LinesBuilders, RowsAndFieldsOutsideTheirTablesAreRefused)
{
    const qim_api_song_params p = song(1, 0, 0, 0, QIM_API_LINES_DEFAULT);
    // The builders are called directly with values a C caller could pass. Each one must return -1
    // and leave the output pointer null.
    for (int row : {-1, 7, 8, 1000000, INT32_MIN}) {
        qim_str line = nullptr;
        EXPECT_EQ(qim_line_set_parameter(row, 0, &line), -1) << row;
        EXPECT_EQ(line, nullptr);
    }
    for (int field : {-1, 4, INT32_MAX}) {
        qim_str line = nullptr;
        EXPECT_EQ(qim_line_reserve_modify(&p, 1, field, &line), -1) << field;
        EXPECT_EQ(line, nullptr);
    }
}

TEST_F(Lines, LongNumberListIsWrittenWhole)
{
    std::vector<int32_t> numbers;
    std::string expected = "blacklist-add ";
    // There are 20000 numbers, the largest being 20000*97 = 1940000. Each is followed by a space,
    // and the whole list goes out as one line ending in CR LF, so any cut or split of a long line
    // would show.
    for (int32_t n = 1; n <= 20000; ++n) {
        numbers.push_back(n * 97);
        expected += std::to_string(n * 97) + " ";
    }
    expected += "\r\n";
    ASSERT_EQ(qim_api_blacklist_add(numbers.data(), numbers.size()), 0);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0], expected);
}

TEST_F(Lines, RefusedWriteIsTheResult)
{
    // From here on capture refuses every write, and each command must return that -1 as its own
    // result.
    g_send_result = -1;
    EXPECT_EQ(qim_api_player_pause(), -1);
    EXPECT_EQ(qim_api_reserve_add(&two_lines), -1);
    EXPECT_EQ(qim_api_set_parameter(QIM_API_PARAM_VOLUME, 50), -1);
    // the play line of "next" goes out only after the stop line was taken
    g_sent.clear();
    // The stop line is refused, so play is never attempted and g_sent holds the stop line alone.
    EXPECT_EQ(qim_api_player_next(), -1);
    EXPECT_EQ(g_sent, std::vector<std::string>{"player-stop\r\n"});
}

TEST(LinesText, SongParametersTextForm)
{
    struct {
        qim_api_song_params params;
        const char *text;
    } table[] = {
        {song(12345, 0, 0, 2, QIM_API_LINES_2), "12345 0 0 2 lines:2 "},
        {song(100, -2, 1, 3, QIM_API_LINES_DEFAULT), "100 -2 1 3 _ "},
        {song(1, 6, -7, 0, QIM_API_LINES_4, "_"), "1 6 -7 0 lines:4 _"},
        {song(1, 0, 0, 0, -1), "1 0 0 0 _ "},
    };
    for (const auto &row : table) {
        qim_str text = qim_song_params_text(&row.params);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::string(text, qim_str_len(text)), row.text);
        qim_str_free(text);
    }
    // an extra word filling its whole array (no NUL) is still read only within the array
    qim_api_song_params full = song(2, 0, 0, 0, QIM_API_LINES_DEFAULT);
    // Eight bytes are copied with no NUL after them, and the text must end at "ABCDEFGH".
    memcpy(full.extra, "ABCDEFGH", 8);
    qim_str text = qim_song_params_text(&full);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text, qim_str_len(text)), "2 0 0 0 _ ABCDEFGH");
    qim_str_free(text);
}

// Every command before qim_api_init: -22 and nothing written.
TEST(LinesNotInitialised, EveryCommandReturnsNotInitialised)
{
    // The capture is installed so that any line written would show up in g_sent. The check after
    // the loop proves none was.
    g_sent.clear();
    qim_commands_set_sender(capture);
    const qim_api_song_params p = song(1, 0, 0, 0, QIM_API_LINES_DEFAULT);
    const int32_t numbers[] = {1};
    const std::vector<std::function<int()>> calls = {
        [] { return qim_api_player_play(nullptr); },
        [&] { return qim_api_player_play(&p); },
        [] { return qim_api_player_pause(); },
        [] { return qim_api_player_stop(); },
        [] { return qim_api_player_next(); },
        [] { return qim_api_set_parameter(QIM_API_PARAM_VOLUME, 5); },
        [] { return qim_api_set_parameter(QIM_API_PARAM_VOLUME, 500); },
        [] { return qim_api_request_player_state_long(); },
        [&] { return qim_api_reserve_add(&p); },
        [&] { return qim_api_reserve_priority(&p); },
        [] { return qim_api_reserve_delete(1); },
        [] { return qim_api_reserve_move(1, 2); },
        [] { return qim_api_reserve_move(2, 2); },
        [&] { return qim_api_reserve_modify(&p, 1, QIM_API_RESERVE_KEY); },
        [] { return qim_api_reserve_clear(); },
        [] { return qim_api_request_counter(); },
        [] { return qim_api_request_top_list(); },
        [&] { return qim_api_blacklist_add(numbers, 1); },
        [] { return qim_api_blacklist_clear(); },
        [] { return qim_api_blacklist_enable(1); },
        [] { return qim_api_request_blacklist(); },
        [] { return qim_api_request_blacklist_state(); },
        [] { return qim_api_bga_play_url("rtsp://127.0.0.1/x"); },
        [] { return qim_api_bga_pause(); },
        [] { return qim_api_bga_resume(); },
        [] { return qim_api_bga_stop(); },
        [] { return qim_api_bga_set_volume(3); },
    };
    for (size_t i = 0; i < calls.size(); ++i)
        EXPECT_EQ(calls[i](), QIM_API_ERROR_NOT_INITIALIZED) << "call " << i;
    EXPECT_TRUE(g_sent.empty());
    // Passing null removes the capture so it is not left installed for later tests.
    qim_commands_set_sender(nullptr);
}

// The real connection before any discovery reply: the TCP handle was never set up.
TEST(LinesUnconnected, CommandsAreRefusedBeforeTheConnectionExists)
{
    // No capture is installed here, so the library's own writer runs and fails with -1 while there
    // is no TCP connection.
    init_library();
    EXPECT_EQ(qim_api_player_pause(), -1);
    const qim_api_song_params p = song(1, 0, 0, 0, QIM_API_LINES_DEFAULT);
    EXPECT_EQ(qim_api_reserve_add(&p), -1);
    EXPECT_EQ(qim_api_player_next(), -1);
    // A move to the same place writes nothing, so it still returns 0 without a connection.
    EXPECT_EQ(qim_api_reserve_move(2, 2), 0);
    // Key 7 is outside -6..6 and is refused by the range check.
    EXPECT_EQ(qim_api_set_parameter(QIM_API_PARAM_KEY, 7), -1);
}

TEST(LinesDeath, NullArgumentsStopNamingTheArgument)
{
    // The threadsafe style re-runs the test binary for each death check, which avoids forking a
    // process that may already have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each null pointer must stop the process with a message that names the argument in quotes.
    EXPECT_DEATH(qim_api_reserve_add(nullptr), "\"params\"");
    EXPECT_DEATH(qim_api_reserve_priority(nullptr), "\"params\"");
    EXPECT_DEATH(qim_api_reserve_modify(nullptr, 0, QIM_API_RESERVE_KEY), "\"params\"");
    EXPECT_DEATH(qim_api_blacklist_add(nullptr, 0), "\"numbers\"");
}

} // namespace
