// Reply and notification parsers: one line in, one event (or none) out.
//
// Every line is handed over in a heap buffer of exactly its own bytes, with nothing behind them,
// so that the address sanitizer build notices a parser that reads past the line's end; texts
// are checked after that buffer is gone, so an event pointing into the line would show too.
#include "qim_internal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Lets std::unique_ptr release events through qim_api_free_event, which takes the address of the
// pointer.
struct EventDeleter {
    void operator()(qim_api_event *ev) const { qim_api_free_event(&ev); }
};
using Event = std::unique_ptr<qim_api_event, EventDeleter>;
using Parser = qim_api_event *(*)(const char *, size_t);

// An empty line still gets a one-byte buffer, into which nothing is copied; the buffer is freed
// when parse returns, before the caller reads the event.
Event parse(Parser parser, const std::string &line)
{
    std::unique_ptr<char[]> bytes(new char[line.empty() ? 1 : line.size()]);
    memcpy(bytes.get(), line.data(), line.size());
    return Event(parser(bytes.get(), line.size()));
}

std::string repeat(const std::string &piece, size_t times)
{
    std::string s;
    for (size_t i = 0; i < times; ++i)
        s += piece;
    return s;
}

// Longer than every cut limit tested here (63, 12, 11 and 10 characters), so each cut and each
// length limit is exercised.
const std::string long_word = repeat("a", 10000);

// --- player-state ----------------------------------------------------------------------------

struct PlayerRow {
    std::string line;
    // Missing fields default to running 0, num -1, key, tempo and melody 0, and position and
    // duration -1.
    int32_t running, num, key, tempo, melody, position, duration;
};

TEST(PlayerStateReply, FieldsAndDefaults)
{
    // After the state word come num, key, tempo, melody, a one-character field that is skipped,
    // then position and duration. running is 1 when the state word starts with "running"
    // ("runningslow" counts, "runnin" does not). Trace of the cut row: "running12345" keeps
    // "running1234", the scan restarts at "5" as num, then reads 1, 2 and 3 as key, tempo and
    // melody, skips x, and takes 4 and 5.
    const PlayerRow table[] = {
        {"player-state running 77 2 -1 3 x 50 180", 1, 77, 2, -1, 3, 50, 180},
        {"player-state stopped", 0, -1, 0, 0, 0, -1, -1},
        {"player-state", 0, -1, 0, 0, 0, -1, -1},
        {"player-state ", 0, -1, 0, 0, 0, -1, -1},
        {"player-state running 77 2 -1 3 x 50", 1, 77, 2, -1, 3, 50, -1},
        {"player-state running 77 2 -1 3", 1, 77, 2, -1, 3, -1, -1},
        // the ignored field must be a single character: a word there ends the scan
        {"player-state running 77 2 -1 3 xy 50 180", 1, 77, 2, -1, 3, -1, -1},
        {"player-state running 77 2 -1 3 x50 180", 1, 77, 2, -1, 3, -1, -1},
        {"player-state\trunning\t5\t1\t0\t2\t-\t9\t10", 1, 5, 1, 0, 2, 9, 10},
        {"player-state runningslow 1 0 0 0 x 1 2", 1, 1, 0, 0, 0, 1, 2},
        {"player-state runnin 1 0 0 0 x 1 2", 0, 1, 0, 0, 0, 1, 2},
        {"player-state paused x", 0, -1, 0, 0, 0, -1, -1},
        // the state word is cut to 11 characters and the scan goes on after the cut
        {"player-state running12345 1 2 3 x 4 5", 1, 5, 1, 2, 3, 4, 5},
        {"player-state " + long_word + " 1 2 3 4 x 5 6", 0, -1, 0, 0, 0, -1, -1},
        {"player-state running " + repeat("9", 10000) + " 1", 1, INT32_MAX, 1, 0, 0, -1, -1},
        {"player-state running 1 2 3 4 x 5 " + long_word, 1, 1, 2, 3, 4, 5, -1},
    };
    for (const PlayerRow &row : table) {
        SCOPED_TRACE(row.line.substr(0, 80));
        Event ev = parse(qim_parse_player_state, row.line);
        ASSERT_TRUE(ev);
        EXPECT_EQ(ev->type, (uint32_t)QIM_API_EVENT_PLAYER_STATE);
        // A parser returns a single event, never a chain.
        EXPECT_EQ(ev->next, nullptr);
        EXPECT_EQ(ev->u.player.running, row.running);
        EXPECT_EQ(ev->u.player.num, row.num);
        EXPECT_EQ(ev->u.player.key, row.key);
        EXPECT_EQ(ev->u.player.tempo, row.tempo);
        EXPECT_EQ(ev->u.player.melody, row.melody);
        EXPECT_EQ(ev->u.player.position, row.position);
        EXPECT_EQ(ev->u.player.duration, row.duration);
    }
}

// --- player-state-long -------------------------------------------------------------------------

struct LongRow {
    std::string line;
    int32_t running, num;
    std::string title, artist;
};

TEST(PlayerStateLongReply, TitleAndArtistByFieldCount)
{
    // Fields are TAB-separated: state, num, then the artist before the title. The field count
    // decides: seven, reply word included, give both texts, six give only a title taken from the
    // artist's place, and any other count gives neither. num reads a leading integer ("-3 songs"
    // gives -3, "abc" leaves -1), "running" is matched case-sensitively, and texts keep their
    // inner blanks.
    const LongRow table[] = {
        {"player-state-long\trunning\t42\tThe Artist\tThe Title\t180\t3", 1, 42, "The Title", "The Artist"},
        {"player-state-long\tstopped\t7\tSong name\tx\ty", 0, 7, "Song name", ""},
        {"player-state-long\trunning\t7\ta\tb", 1, 7, "", ""},
        {"player-state-long\trunning\t7\ta\tb\tc\td\te", 1, 7, "", ""},
        // runs of TABs are one separator
        {"player-state-long\t\trunning\t\t42\t\t\tArtist\tTitle\t\tx\ty\t", 1, 42, "Title", "Artist"},
        {"player-state-long\trunning\tabc\tA\tT\tx\ty", 1, -1, "T", "A"},
        {"player-state-long\trunning", 1, -1, "", ""},
        {"player-state-long", 0, -1, "", ""},
        {"", 0, -1, "", ""},
        {"player-state-long\trunning now\t-3 songs\tA b\tT c\tx\ty", 1, -3, "T c", "A b"},
        {"player-state-long\tRUNNING\t1\tA\tT\tx\ty", 0, 1, "T", "A"},
        {"player-state-long\trunning\t5\tКиря Ёлкин\tПесня о ветре\t1\t2", 1, 5, "Песня о ветре", "Киря Ёлкин"},
    };
    for (const LongRow &row : table) {
        SCOPED_TRACE(row.line);
        Event ev = parse(qim_parse_player_state_long, row.line);
        ASSERT_TRUE(ev);
        EXPECT_EQ(ev->type, (uint32_t)QIM_API_EVENT_PLAYER_STATE_LONG);
        EXPECT_EQ(ev->u.player_long.running, row.running);
        EXPECT_EQ(ev->u.player_long.num, row.num);
        EXPECT_EQ(std::string(ev->u.player_long.title), row.title);
        EXPECT_EQ(std::string(ev->u.player_long.artist), row.artist);
    }
}

TEST(PlayerStateLongReply, TextsLiveInTheEventsOwnBlock)
{
    Event ev = parse(qim_parse_player_state_long, "player-state-long\trunning\t1\tA\tT\tx\ty");
    ASSERT_TRUE(ev);
    // ev.get() + 1 is the first byte past the event struct; title and artist must point there or
    // beyond, into the event's own block.
    const char *block = reinterpret_cast<const char *>(ev.get() + 1);
    EXPECT_GE(ev->u.player_long.title, block);
    EXPECT_GE(ev->u.player_long.artist, block);
}

// Fields are kept to 63 bytes, never ending inside a UTF-8 character.
TEST(PlayerStateLongReply, LongFieldsAreCutAtCharacterBoundaries)
{
    // Each cut keeps as many whole characters as fit in 63 bytes: 31 two-byte characters make 62,
    // "a" plus 20 euro signs make 61 because a 21st would end at byte 64, and 21 euro signs fill
    // exactly 63. Continuation bytes with no lead byte are cut plainly at 63.
    struct {
        std::string field, kept;
    } table[] = {
        {repeat("t", 70), repeat("t", 63)},
        {repeat("t", 63), repeat("t", 63)},
        {long_word, repeat("a", 63)},
        {repeat("Я", 40), repeat("Я", 31)},                  // 2-byte characters: 62 bytes
        {"a" + repeat("€", 30), "a" + repeat("€", 20)},      // 3-byte: cut falls in the 21st
        {repeat("€", 30), repeat("€", 21)},                  // 3-byte: cut falls on a boundary
        {repeat("\xF0\x9F\x8E\xA4", 20), repeat("\xF0\x9F\x8E\xA4", 15)}, // 4-byte
        {"abc" + repeat("\xF0\x9F\x8E\xA4", 20), "abc" + repeat("\xF0\x9F\x8E\xA4", 15)},
        {repeat("\x80", 70), repeat("\x80", 63)},            // not UTF-8 at all: cut at 63
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.kept);
        // The same field goes in as both artist and title, so one line checks both cuts.
        Event ev = parse(qim_parse_player_state_long,
                         "player-state-long\trunning\t1\t" + row.field + "\t" + row.field + "\tx\ty");
        ASSERT_TRUE(ev);
        EXPECT_EQ(std::string(ev->u.player_long.title), row.kept);
        EXPECT_EQ(std::string(ev->u.player_long.artist), row.kept);
    }
}

// --- reserve-list ------------------------------------------------------------------------------

struct Item {
    uint32_t num;
    int32_t key, tempo, melody;
    qim_api_lines lines;
};

struct ReserveRow {
    std::string line;
    std::vector<Item> items;
};

TEST(ReserveListReply, ItemsAndDefaults)
{
    // Items are TAB-separated, each num, key, tempo, melody and a lines token: "lines:2" and
    // "lines:4" give those values, while "_", "lines:3" or no token give QIM_API_LINES_DEFAULT. An
    // item stops at its first unreadable number, so "55 3 x 2 lines:4" keeps only 55 and 3, and
    // runs of empty TABs make no item.
    const ReserveRow table[] = {
        {"reserve-list", {}},
        {"reserve-list\t", {}},
        {"reserve-list\t12345 0 0 2 lines:2\tx", {{12345, 0, 0, 2, QIM_API_LINES_2}}},
        {"reserve-list\t1 -2 3 1 lines:4\t2 0 0 0 _\t3 1 1 1 lines:2\t4 0 0 0 lines:3",
         {{1, -2, 3, 1, QIM_API_LINES_4},
          {2, 0, 0, 0, QIM_API_LINES_DEFAULT},
          {3, 1, 1, 1, QIM_API_LINES_2},
          {4, 0, 0, 0, QIM_API_LINES_DEFAULT}}},
        {"reserve-list\t\t7 1 1 1 lines:4\t\t\t8 0 0 0\t\t", {{7, 1, 1, 1, QIM_API_LINES_4}, {8, 0, 0, 0, QIM_API_LINES_DEFAULT}}},
        // items cut short keep 0 for what they lack
        {"reserve-list\t55", {{55, 0, 0, 0, QIM_API_LINES_DEFAULT}}},
        {"reserve-list\t55 3", {{55, 3, 0, 0, QIM_API_LINES_DEFAULT}}},
        {"reserve-list\t55 3 x 2 lines:4", {{55, 3, 0, 0, QIM_API_LINES_DEFAULT}}},
        {"reserve-list\t55 3 1 2 lines:4x", {{55, 3, 1, 2, QIM_API_LINES_4}}},
        // nothing readable: skipped
        {"reserve-list\t" + long_word, {}},
        {"reserve-list\t   \t-\t1 0 0 0 lines:2", {{1, 0, 0, 0, QIM_API_LINES_2}}},
        {"reserve-list\t1 2 3 4 " + long_word, {{1, 2, 3, 4, QIM_API_LINES_DEFAULT}}},
        // a blank instead of the first TAB makes the reply word swallow the first item
        {"reserve-list 9 0 0 0 lines:2\t10 0 0 0 lines:2", {{10, 0, 0, 0, QIM_API_LINES_2}}},
    };
    for (const ReserveRow &row : table) {
        SCOPED_TRACE(row.line.substr(0, 80));
        Event ev = parse(qim_parse_reserve_list, row.line);
        ASSERT_TRUE(ev);
        EXPECT_EQ(ev->type, (uint32_t)QIM_API_EVENT_RESERVE_LIST);
        ASSERT_EQ(ev->u.reserve.count, row.items.size());
        for (size_t i = 0; i < row.items.size(); ++i) {
            const qim_api_song_params &got = ev->u.reserve.items[i];
            EXPECT_EQ(got.num, row.items[i].num) << i;
            EXPECT_EQ(got.key, row.items[i].key) << i;
            EXPECT_EQ(got.tempo, row.items[i].tempo) << i;
            EXPECT_EQ(got.melody, row.items[i].melody) << i;
            EXPECT_EQ(got.lines, row.items[i].lines) << i;
            // Every item's extra reads "_" whatever the line held.
            EXPECT_STREQ(got.extra, "_") << i;
        }
    }
}

TEST(ReserveListReply, ManyItems)
{
    // 2000 items show that the item count grows with the line; the last item is checked for both
    // its number and its lines.
    std::string line = "reserve-list";
    for (int i = 1; i <= 2000; ++i)
        line += "\t" + std::to_string(i) + " 1 -1 2 lines:4";
    Event ev = parse(qim_parse_reserve_list, line);
    ASSERT_TRUE(ev);
    ASSERT_EQ(ev->u.reserve.count, 2000u);
    EXPECT_EQ(ev->u.reserve.items[1999].num, 2000u);
    EXPECT_EQ(ev->u.reserve.items[1999].lines, QIM_API_LINES_4);
}

// --- mic-effect, volume, counter, blacklist-state ---------------------------------------------

TEST(MicEffectReply, WordAndNumbers)
{
    // The effect word is cut to 10 characters; first and second are the numbers read after it, 0
    // when absent, and both stay 0 once the first is unreadable. Trace: "ABCDEFGHIJ12 5 6" keeps
    // "ABCDEFGHIJ", reads 12 and 5, and leaves 6 unread.
    struct {
        std::string line, effect;
        int32_t first, second;
    } table[] = {
        {"mic-effect ROOM 3 7", "ROOM", 3, 7},
        {"mic-effect SMHALL 40", "SMHALL", 40, 0},
        {"mic-effect OFF", "OFF", 0, 0},
        {"mic-effect", "", 0, 0},
        {"mic-effect YORVO x 5", "YORVO", 0, 0},
        // the word is cut to 10 characters and the scan goes on after the cut
        {"mic-effect ABCDEFGHIJKL 5 6", "ABCDEFGHIJ", 0, 0},
        {"mic-effect ABCDEFGHIJ12 5 6", "ABCDEFGHIJ", 12, 5},
        {"mic-effect " + long_word, "aaaaaaaaaa", 0, 0},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.line.substr(0, 80));
        Event ev = parse(qim_parse_mic_effect, row.line);
        ASSERT_TRUE(ev);
        EXPECT_EQ(ev->type, (uint32_t)QIM_API_EVENT_MIC_EFFECT);
        EXPECT_EQ(std::string(ev->u.mic_effect.effect), row.effect);
        EXPECT_EQ(ev->u.mic_effect.first, row.first);
        EXPECT_EQ(ev->u.mic_effect.second, row.second);
    }
}

TEST(SingleNumberReplies, ValueZeroOrNoEvent)
{
    // A missing number gives an event holding 0, a word in the number's place gives no event,
    // digits followed by letters keep the digits ("7x" gives 7), and an oversized number clamps to
    // INT32_MAX.
    struct {
        Parser parser;
        std::string line;
        bool event;
        int32_t value;
        uint32_t type;
    } table[] = {
        {qim_parse_volume, "volume 42", true, 42, QIM_API_EVENT_VOLUME},
        {qim_parse_volume, "volume", true, 0, QIM_API_EVENT_VOLUME},
        {qim_parse_volume, "volume   ", true, 0, QIM_API_EVENT_VOLUME},
        {qim_parse_volume, "volume x", false, 0, 0},
        {qim_parse_volume, "volume -", false, 0, 0},
        {qim_parse_volume, "volume 7x", true, 7, QIM_API_EVENT_VOLUME},
        {qim_parse_volume, "volume " + long_word, false, 0, 0},
        {qim_parse_counter, "counter 123456", true, 123456, QIM_API_EVENT_COUNTER},
        {qim_parse_counter, "counter -5", true, -5, QIM_API_EVENT_COUNTER},
        {qim_parse_counter, "counter 99999999999999999999", true, INT32_MAX, QIM_API_EVENT_COUNTER},
        {qim_parse_counter, "counter", true, 0, QIM_API_EVENT_COUNTER},
        {qim_parse_counter, "counter abc", false, 0, 0},
        {qim_parse_blacklist_state, "blacklist-state 1", true, 1, QIM_API_EVENT_BLACKLIST_STATE},
        {qim_parse_blacklist_state, "blacklist-state 0", true, 0, QIM_API_EVENT_BLACKLIST_STATE},
        {qim_parse_blacklist_state, "blacklist-state", true, 0, QIM_API_EVENT_BLACKLIST_STATE},
        {qim_parse_blacklist_state, "blacklist-state on", false, 0, 0},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.line.substr(0, 80));
        Event ev = parse(row.parser, row.line);
        ASSERT_EQ(bool(ev), row.event);
        if (!ev)
            continue;
        EXPECT_EQ(ev->type, row.type);
        // Each type keeps its value in a different union member, so the check follows the event's
        // type.
        switch (ev->type) {
        case QIM_API_EVENT_VOLUME: EXPECT_EQ(ev->u.volume.volume, row.value); break;
        case QIM_API_EVENT_COUNTER: EXPECT_EQ(ev->u.counter.counter, row.value); break;
        default: EXPECT_EQ(ev->u.blacklist_state.enabled, row.value); break;
        }
    }
}

// --- number lists ------------------------------------------------------------------------------

TEST(NumberListReplies, NumbersKeptAndEmptyLists)
{
    // Numbers are read in order and zeros are dropped; a token that starts with digits keeps its
    // leading number ("12abc" gives 12), unreadable tokens are skipped, and a huge number clamps
    // to INT32_MAX.
    struct {
        Parser parser;
        std::string line;
        std::vector<int32_t> numbers;
        uint32_t type;
    } table[] = {
        {qim_parse_top_list, "top-list 5 0 17 ", {5, 17}, QIM_API_EVENT_TOP_LIST},
        // an empty list reaches the application as count 0
        {qim_parse_top_list, "top-list", {}, QIM_API_EVENT_TOP_LIST},
        {qim_parse_top_list, "top-list ", {}, QIM_API_EVENT_TOP_LIST},
        {qim_parse_top_list, "top-list 0 0  0", {}, QIM_API_EVENT_TOP_LIST},
        {qim_parse_top_list, "top-list 1", {1}, QIM_API_EVENT_TOP_LIST},
        {qim_parse_blacklist, "blacklist-list 100 200  300", {100, 200, 300}, QIM_API_EVENT_BLACKLIST},
        {qim_parse_blacklist, "blacklist-list 12abc x 7", {12, 7}, QIM_API_EVENT_BLACKLIST},
        {qim_parse_blacklist, "blacklist-list", {}, QIM_API_EVENT_BLACKLIST},
        {qim_parse_blacklist, "blacklist-list ", {}, QIM_API_EVENT_BLACKLIST},
        {qim_parse_blacklist, "blacklist-list " + long_word + " 4", {4}, QIM_API_EVENT_BLACKLIST},
        {qim_parse_blacklist, "blacklist-list " + repeat("9", 10000), {INT32_MAX}, QIM_API_EVENT_BLACKLIST},
        // the character after the word is taken as the separator, whatever it is
        {qim_parse_blacklist, "blacklist-list\t5 6", {5, 6}, QIM_API_EVENT_BLACKLIST},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.line.substr(0, 80));
        Event ev = parse(row.parser, row.line);
        ASSERT_TRUE(ev);
        EXPECT_EQ(ev->type, row.type);
        ASSERT_EQ(ev->u.list.count, row.numbers.size());
        EXPECT_EQ(std::vector<int32_t>(ev->u.list.numbers, ev->u.list.numbers + ev->u.list.count), row.numbers);
    }
}

TEST(NumberListReplies, LongList)
{
    // 50000 numbers check that the list grows with the line and keeps every number in order.
    std::string line = "blacklist-list";
    std::vector<int32_t> expected;
    for (int32_t n = 1; n <= 50000; ++n) {
        line += " " + std::to_string(n);
        expected.push_back(n);
    }
    Event ev = parse(qim_parse_blacklist, line);
    ASSERT_TRUE(ev);
    ASSERT_EQ(ev->u.list.count, expected.size());
    EXPECT_EQ(std::vector<int32_t>(ev->u.list.numbers, ev->u.list.numbers + ev->u.list.count), expected);
}

// --- bga-state ---------------------------------------------------------------------------------

struct BgaRow {
    std::string line;
    bool event;
    int32_t state, position, duration;
    std::string url;
};

TEST(BgaStateReply, StateUrlAndTimes)
{
    // The state word is matched without regard to case ("PLAYING", "Idle"), and any other word
    // gives QIM_API_BGA_UNKNOWN. The URL is the text inside the first pair of double quotes,
    // blanks included; position and duration follow it and are 0 when missing. Without both quotes
    // there is no event.
    const BgaRow table[] = {
        {"bga-state playing \"rtsp://10.0.0.5:8554/x\" 15 240", true, QIM_API_BGA_PLAYING, 15, 240,
         "rtsp://10.0.0.5:8554/x"},
        {"bga-state PLAYING \"u\" 1 2", true, QIM_API_BGA_PLAYING, 1, 2, "u"},
        {"bga-state Idle \"\" 0 0", true, QIM_API_BGA_IDLE, 0, 0, ""},
        {"bga-state paused \"rtsp://h/a b c.mp3\" 3 4", true, QIM_API_BGA_PAUSED, 3, 4, "rtsp://h/a b c.mp3"},
        {"bga-state stopped \"u\" 1 2", true, QIM_API_BGA_UNKNOWN, 1, 2, "u"},
        // without a state word the position is taken for it
        {"bga-state \"u\" 1 2", true, QIM_API_BGA_UNKNOWN, 2, 0, "u"},
        {"bga-state playingplaying \"u\" 1 2", true, QIM_API_BGA_UNKNOWN, 0, 0, "u"},
        {"bga-state playing \"u\" 15", true, QIM_API_BGA_PLAYING, 15, 0, "u"},
        // closing quote at the line's end, or one character before it
        {"bga-state playing \"u\"", true, QIM_API_BGA_PLAYING, 0, 0, "u"},
        {"bga-state playing \"u\" ", true, QIM_API_BGA_PLAYING, 0, 0, "u"},
        {"\"\"", true, QIM_API_BGA_UNKNOWN, 0, 0, ""},
        {"bga-state playing \"" + long_word + "\" 5 6", true, QIM_API_BGA_PLAYING, 5, 6, long_word},
        {"bga-state idle \"a\" 1 2 \"b\"", true, QIM_API_BGA_IDLE, 1, 2, "a"},
        {"bga-state playing 15 240", false, 0, 0, 0, ""},
        {"bga-state playing \"rtsp://unterminated 15 240", false, 0, 0, 0, ""},
        {"bga-state playing \"", false, 0, 0, 0, ""},
        {"", false, 0, 0, 0, ""},
    };
    for (const BgaRow &row : table) {
        SCOPED_TRACE(row.line.substr(0, 80));
        Event ev = parse(qim_parse_bga_state, row.line);
        ASSERT_EQ(bool(ev), row.event);
        if (!ev)
            continue;
        EXPECT_EQ(ev->type, (uint32_t)QIM_API_EVENT_BGA_STATE);
        EXPECT_EQ(ev->u.bga.state, row.state);
        EXPECT_EQ(ev->u.bga.position, row.position);
        EXPECT_EQ(ev->u.bga.duration, row.duration);
        EXPECT_EQ(std::string(ev->u.bga.url), row.url);
    }
}

// --- error -------------------------------------------------------------------------------------

TEST(ErrorReply, KaraokeModeOrDevice)
{
    // A reason that starts with lowercase "comm" gives QIM_API_ERROR_NOT_KARAOKE_MODE; "com",
    // other words, a capital C or no reason at all give QIM_API_ERROR_DEVICE.
    struct {
        std::string line;
        int32_t code;
    } table[] = {
        {"error command-denied-in-non-karaoke-mode", QIM_API_ERROR_NOT_KARAOKE_MODE},
        {"error commit", QIM_API_ERROR_NOT_KARAOKE_MODE},
        {"error busy", QIM_API_ERROR_DEVICE},
        {"error com", QIM_API_ERROR_DEVICE},
        {"error Command-denied", QIM_API_ERROR_DEVICE},
        {"error", QIM_API_ERROR_DEVICE},
        {"error ", QIM_API_ERROR_DEVICE},
        {"error " + repeat("c", 300), QIM_API_ERROR_DEVICE},
        {"error comm" + long_word, QIM_API_ERROR_NOT_KARAOKE_MODE},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.line.substr(0, 80));
        Event ev = parse(qim_parse_error, row.line);
        ASSERT_TRUE(ev);
        EXPECT_EQ(ev->type, (uint32_t)QIM_API_EVENT_ERROR);
        EXPECT_EQ(ev->u.error.code, row.code);
    }
}

// --- fwinfo, dbinfo, alterinfo -----------------------------------------------------------------

TEST(FirmwareReply, FiveFieldsOrNothing)
{
    // After "fwinfo" come two words and a major.minor.build version. Each word is cut to 12
    // characters and its rest becomes the next field, so a 13-character second word leaves "N"
    // where the version belongs and the line gives no event. Words after the version are ignored,
    // and the numbers may be negative.
    struct {
        std::string line;
        bool event;
        int32_t major, minor, build;
        std::string word;
    } table[] = {
        {"fwinfo QX3000 KR 3.1.27", true, 3, 1, 27, "KR"},
        {"fwinfo A B 3.1.2 trailing words", true, 3, 1, 2, "B"},
        {"fwinfo A 123456789012 10.-2.0", true, 10, -2, 0, "123456789012"},
        // the first word is cut to 12 characters; its rest becomes the second word
        {"fwinfo ABCDEFGHIJKLMN 3.1.2", true, 3, 1, 2, "MN"},
        {"fwinfo A B 3.1", false, 0, 0, 0, ""},
        {"fwinfo A B 3 .1.2", false, 0, 0, 0, ""},
        {"fwinfo A BCDEFGHIJKLMN 1.2.3", false, 0, 0, 0, ""},
        {"fwinfo A B", false, 0, 0, 0, ""},
        {"fwinfo", false, 0, 0, 0, ""},
        {"fwinfo " + long_word, false, 0, 0, 0, ""},
        {"fwinfo A B 3.1." + long_word, false, 0, 0, 0, ""},
        {"dbinfo 1 2", false, 0, 0, 0, ""},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.line.substr(0, 80));
        Event ev = parse(qim_parse_fwinfo, row.line);
        ASSERT_EQ(bool(ev), row.event);
        if (!ev)
            continue;
        EXPECT_EQ(ev->type, (uint32_t)QIM_API_EVENT_FW_INFO);
        EXPECT_EQ(ev->u.fw_info.major, row.major);
        EXPECT_EQ(ev->u.fw_info.minor, row.minor);
        EXPECT_EQ(ev->u.fw_info.build, row.build);
        EXPECT_EQ(std::string(ev->u.fw_info.word), row.word);
    }
}

TEST(InfoReply, CrcAndSize)
{
    // qim_parse_info returns 1 when the line starts with the given word and holds a hexadecimal
    // CRC (a 0x prefix is allowed) and a decimal size; 10000 f's clamp to 0xffffffff. A missing
    // field, non-digits, a negative size or a different word return 0.
    struct {
        std::string line;
        const char *word;
        int read;
        uint32_t crc, size;
    } table[] = {
        {"dbinfo 1a2b3c4d 1024", "dbinfo", 1, 0x1a2b3c4du, 1024},
        {"dbinfo CBF43926 9", "dbinfo", 1, 0xCBF43926u, 9},
        {"dbinfo 0x10 5", "dbinfo", 1, 0x10, 5},
        {"dbinfo 0 0", "dbinfo", 1, 0, 0},
        {"dbinfo\t0\t4294967295", "dbinfo", 1, 0, 4294967295u},
        {"alterinfo ffffffff 12", "alterinfo", 1, 0xffffffffu, 12},
        {"dbinfo 1a2b", "dbinfo", 0, 0, 0},
        {"dbinfo", "dbinfo", 0, 0, 0},
        {"dbinfo xyz 5", "dbinfo", 0, 0, 0},
        {"dbinfo 10 abc", "dbinfo", 0, 0, 0},
        {"dbinfo 10 -5", "dbinfo", 0, 0, 0}, // a size is never negative
        {"alterinfo 1 2", "dbinfo", 0, 0, 0},
        {"dbinfo " + repeat("f", 10000) + " 1", "dbinfo", 1, 0xffffffffu, 1},
    };
    for (const auto &row : table) {
        SCOPED_TRACE(row.line.substr(0, 80));
        // The same exact-size copy as parse(), made here because qim_parse_info returns a flag and
        // fills outputs instead of making an event.
        std::unique_ptr<char[]> bytes(new char[row.line.size()]);
        memcpy(bytes.get(), row.line.data(), row.line.size());
        uint32_t crc = 0, size = 0;
        EXPECT_EQ(qim_parse_info(bytes.get(), row.line.size(), row.word, &crc, &size), row.read);
        EXPECT_EQ(crc, row.crc);
        EXPECT_EQ(size, row.size);
    }
}

// --- every parser on hostile lines -------------------------------------------------------------

TEST(AllReplies, StopAtTheGivenLength)
{
    const Parser parsers[] = {qim_parse_fwinfo,       qim_parse_player_state, qim_parse_player_state_long,
                              qim_parse_reserve_list, qim_parse_mic_effect,   qim_parse_volume,
                              qim_parse_counter,      qim_parse_blacklist_state, qim_parse_blacklist,
                              qim_parse_top_list,     qim_parse_bga_state,    qim_parse_error};
    // Each line is given with a length that stops before a part that would change the result.
    const std::string line = "top-list 5 17";
    for (Parser parser : parsers) {
        Event full(parser(line.c_str(), line.size()));
        // The length stops just after "5", so the given length and not the terminating zero must
        // end the scan; a top-list parser that read on would count 17 as well.
        Event cut(parser(line.c_str(), strlen("top-list 5")));
        // Only top-list's results are asserted; every other parser meets a reply word that is not
        // its own and need only return.
        if (parser == qim_parse_top_list) {
            ASSERT_TRUE(full && cut);
            EXPECT_EQ(full->u.list.count, 2u);
            EXPECT_EQ(cut->u.list.count, 1u);
        }
        // an empty line is not an error for anyone
        Event empty(parser("", 0));
        (void)empty;
    }
}

} // namespace

namespace {

// No line at all (a caller's mistake, never the machine's) makes no event, whatever length
// comes with it.
TEST(AnyReply, ANullLineMakesNoEvent)
{
    const Parser parsers[] = {qim_parse_fwinfo, qim_parse_player_state, qim_parse_player_state_long,
                              qim_parse_reserve_list, qim_parse_mic_effect, qim_parse_volume,
                              qim_parse_counter, qim_parse_blacklist_state, qim_parse_blacklist,
                              qim_parse_top_list, qim_parse_bga_state, qim_parse_error};
    // Lengths 0 and 5 show that the null check comes before the length is used.
    for (size_t len : {0, 5}) {
        for (size_t i = 0; i < sizeof parsers / sizeof parsers[0]; i++) {
            SCOPED_TRACE(testing::Message() << "parser " << i << ", length " << len);
            EXPECT_EQ(Event(parsers[i](nullptr, len)), nullptr);
        }
        uint32_t crc = 7, size = 7;
        // qim_parse_info returns 0 for a null line and leaves crc at the 7 it held before.
        EXPECT_EQ(qim_parse_info(nullptr, len, "dbinfo", &crc, &size), 0);
        EXPECT_EQ(crc, 7u);
    }
}

} // namespace
