// Search and ranking over a small hand-made catalogue: the order of scores, the matching rules,
// the filters, number searches, high song numbers and the texts that are no word query.
#include "index_fixture.h"
#include "qimmediadb_internal.h"
#include "qimsearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace fs = qimtest::fs;
using qimtest::IndexTest;
using qimtest::Row;
using qimtest::search;
using V = std::vector<int>;

constexpr uint32_t kAll = QIM_SEARCH_ALL;
constexpr uint32_t kTypes = QIM_SEARCH_LIVE | QIM_SEARCH_MIDI | QIM_SEARCH_LOSSLESS;

// Songs whose words rank differently for the query 'LOVE', and words for the distance rule.
std::vector<Row> ranking_catalogue()
{
    return {
        {1, "ONE", "NOBODY"},
        {10, "LOVE", "LOVE"},                            // exact in title and artist
        {11, "LOVE STORY", "ANNA"},                      // exact in the title
        {12, "SONG", "LOVE BAND"},                       // exact in the artist only
        {13, "LOVER", "X"},                              // near (and by prefix)
        {14, "MORNING", "Y", "", 1, 1, "I LOVE YOU"},    // exact in the lyrics
        {15, "ZED", "Z", "", 1, 1, "LIVE FOREVER"},      // near in the lyrics
        {16, "Love Me", "BETTY"},                        // a title in mixed case
        {17, "LOVE", "Q", "", 1, 1, "LOVE"},             // exact in title and lyrics
        {18, "LOVE STORY", "ANNA"},                      // namesake of 11
        {20, "SUNSHINE", "D8"},                          // 8 letters: two may differ
        {21, "EXTRAORDINARY", "D13"},                    // 13 letters: three may differ
        {22, "ROCK", "D4"},                              // 4 letters: one may differ
        {40, "11 SECONDS", "NUMBERS"},
        {41, "4294967297", "NUMBERS"},
    };
}

class Ranking : public IndexTest {
protected:
    void SetUp() override
    {
        make_db(ranking_catalogue());
        h_ = open_built();
        ASSERT_NE(h_, nullptr);
    }
    qim_mediadb_t *h_ = nullptr;
};

// The order of scores: more exact title and artist matches, then an exact lyrics match, then near
// title or artist, then near lyrics; equal scores by title in code-point order, then by number.
TEST_F(Ranking, ScoresOrderTheResult)
{
    struct Case {
        const char *query;
        V expected;
    } cases[] = {
        // 10 twice exact; 17 exact title + exact lyrics; 11, 18, 16, 12 once exact (by title, then
        // number; 'Love Me' is found although stored in mixed case); 14 exact lyrics. A tag that
        // holds the word exactly gives no near matches: LOVER and LIVE are not found.
        {"LOVE", {10, 17, 11, 18, 16, 12, 14}},
        // Exact in the title; near in artists (LOVE); near in lyrics (LOVE).
        {"LOVER", {13, 10, 12, 17, 14}},
        // Near everywhere: title and lyrics (17), title or artist, lyrics only (14, 15).
        {"LAVE", {17, 10, 11, 18, 16, 12, 14, 15}},
        // Exact in lyrics (15) outranks near titles and artists (LOVE); lyrics hold LIVE exactly,
        // so their LOVE is not near-matched.
        {"LIVE", {15, 10, 17, 11, 18, 16, 12}},
        // Three letters: exact, else only as the beginning of longer words (near score).
        {"LOV", {17, 10, 11, 18, 13, 16, 12, 14}},
        // Two letters match only exactly.
        {"LO", {}},
        {"STORY", {11, 18}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(search(h_, c.query), c.expected) << c.query;
}

TEST_F(Ranking, AllowedDistanceGrowsWithWordLength)
{
    struct Case {
        const char *query;
        V expected;
    } cases[] = {
        {"ROK", {}},                     // 3 letters: no typo allowed
        {"RACK", {22}},                  // 4: one
        {"RAKK", {}},                    // 4: not two
        {"SANSHINE", {20}},              // 8: one ...
        {"SANSHINA", {20}},              // ... and two
        {"SANSHUNA", {}},                // ... not three
        {"IXTRAORDINARA", {21}},         // 13: two
        {"IXTRAORDENARA", {21}},         // 13: three
        {"IXTRAURDENARU", {}},           // 13: not four
        {"SUNSHINES", {20}},             // a longer query word pays for its extra letter
        {"SUN", {20}},                   // prefix
    };
    for (const auto &c : cases)
        EXPECT_EQ(search(h_, c.query), c.expected) << c.query;
}

TEST_F(Ranking, OnlyTheLastWordMayBeIgnored)
{
    EXPECT_EQ(search(h_, "LOVE STORY"), (V{11, 18}));
    // No song has XYZZY: as the last word it is ignored.
    EXPECT_EQ(search(h_, "LOVE XYZZY"), search(h_, "LOVE"));
    // Not as the first or a middle word.
    EXPECT_EQ(search(h_, "XYZZY LOVE"), V{});
    EXPECT_EQ(search(h_, "LOVE XYZZY STORY"), V{});
    // Only the first nine words count: a tenth that matches nothing changes nothing, even in a
    // query of 100 KiB.
    std::string long_query = "LOVE STORY LOVE LOVE LOVE LOVE LOVE LOVE LOVE XYZZY";
    while (long_query.size() < 100 * 1024)
        long_query += " LOVE";
    EXPECT_EQ(search(h_, long_query), (V{11, 18}));
}

TEST_F(Ranking, WordsFromTheSameSongAddUp)
{
    // 11 and 18 match both words exactly (twice exact); 17 matches LOVE in title and lyrics.
    EXPECT_EQ(search(h_, "STORY LOVE"), (V{11, 18}));
    // The scores of an ignored last word still count: 11 and 18 rank first.
    EXPECT_EQ(search(h_, "LOVE ANNA"), (V{11, 18}));
    EXPECT_EQ(search(h_, "LOVE NOSUCHWORD").front(), 10);
}

TEST_F(Ranking, NumbersAndTheirNamesakes)
{
    struct Case {
        const char *text;
        V expected;
    } cases[] = {
        {"11", {11, 18}},        // the song and its namesakes, in number order
        {"+11", {11, 18}},       // the number parse takes a sign
        {" 11", {11, 18}},       // and leading blanks
        {"11 ", {40}},           // not the whole text: a word query
        {"999", {}},             // a number the table lacks: a word query
        {"0", {}},               // 0 is no song number
        {"4294967297", {41}},    // does not fit 32 bits: a word query, never song 1
    };
    for (const auto &c : cases)
        EXPECT_EQ(search(h_, c.text), c.expected) << c.text;
}

TEST_F(Ranking, TextsWithoutWordsFindNothing)
{
    // The query before leaves its matches behind; they must not leak into these.
    EXPECT_FALSE(search(h_, "LOVE").empty());
    EXPECT_EQ(search(h_, "?! -"), V{});
    EXPECT_EQ(search(h_, "   "), V{});
}

// Each filter case: flags and the songs expected for the word 'LOVE' and for the empty text.
class SearchFilters : public IndexTest {
protected:
    void SetUp() override
    {
        make_db({
            {5, "LOVE A", "B ARTIST", "", MEDIA_TYPE_LIVE, 0x001},
            {6, "LOVE B", "A ARTIST", "", MEDIA_TYPE_MIDI, 0x002},
            {7, "LOVE C", "C ARTIST", "", MEDIA_TYPE_LOSSLESS, 0x004},
            {8, "LOVE D", "A ARTIST", "", MEDIA_TYPE_LIVE | MEDIA_TYPE_MIDI, 0x003},
            {9, "D", "A ARTIST", "", MEDIA_TYPE_LIVE, 0x800},
        });
        h_ = open_built();
        ASSERT_NE(h_, nullptr);
    }
    qim_mediadb_t *h_ = nullptr;
};

TEST_F(SearchFilters, TypeAndGenreFlags)
{
    const uint32_t text = QIM_SEARCH_TEXT | QIM_SEARCH_TITLE | QIM_SEARCH_ARTIST;
    const uint32_t genres = QIM_SEARCH_GENRE_ALL_MASK;
    struct Case {
        const char *what;
        uint32_t flags;
        V love;
        V all; // empty text: by artist, then title
    } cases[] = {
        {"everything", kAll, {5, 6, 7, 8}, {9, 6, 8, 5, 7}},
        {"live only", text | genres | QIM_SEARCH_LIVE, {5, 8}, {9, 8, 5}},
        {"MIDI only", text | genres | QIM_SEARCH_MIDI, {6, 8}, {6, 8}},
        {"lossless only", text | genres | QIM_SEARCH_LOSSLESS, {7}, {7}},
        {"no type", text | genres, {}, {}},
        {"genre 1", text | 0x001 | kTypes, {5, 8}, {8, 5}},
        {"genres 2 and 4", text | 0x006 | kTypes, {6, 7, 8}, {6, 8, 7}},
        {"genre bits 0", text | kTypes, {}, {}},
        {"no tag", genres | kTypes, {}, {9, 6, 8, 5, 7}},
        {"artists only", QIM_SEARCH_ARTIST | genres | kTypes, {}, {9, 6, 8, 5, 7}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(search(h_, "LOVE", c.flags), c.love) << c.what;
        EXPECT_EQ(search(h_, "", c.flags), c.all) << c.what;
    }
}

TEST_F(SearchFilters, NumberSearchIgnoresTypeAndGenre)
{
    EXPECT_EQ(search(h_, "7", QIM_SEARCH_LIVE | QIM_SEARCH_GENRE_ALL_MASK), V{7});
    EXPECT_EQ(search(h_, "7", 0), V{7});
}

TEST_F(SearchFilters, BlackList)
{
    ASSERT_EQ(qim_mediadb_blacklist_add(h_, 6), 0);
    ASSERT_EQ(qim_mediadb_blacklist_add(h_, 9), 0);
    // Off: the list changes nothing.
    EXPECT_EQ(search(h_, "LOVE"), (V{5, 6, 7, 8}));
    qim_mediadb_blacklist_enable(h_, 1);
    EXPECT_EQ(search(h_, "LOVE"), (V{5, 7, 8}));
    EXPECT_EQ(search(h_, ""), (V{8, 5, 7}));
    // A black-listed number is a word query while filtering is on; namesakes are not filtered.
    EXPECT_EQ(search(h_, "6"), V{});
    EXPECT_EQ(search(h_, "8"), V{8});
    qim_mediadb_blacklist_clear(h_);
    EXPECT_EQ(search(h_, "LOVE"), (V{5, 6, 7, 8}));
    qim_mediadb_blacklist_enable(h_, 0);
    ASSERT_EQ(qim_mediadb_blacklist_add(h_, 5), 0);
    EXPECT_EQ(search(h_, "LOVE"), (V{5, 6, 7, 8}));
}

// Machines number songs with up to six digits. Word queries find every song numbered below 2^24,
// ranked and filtered as any other; songs from 2^24 on and negative numbers only by number.
std::vector<Row> high_number_catalogue()
{
    return {
        {-7, "NIGHT", "NEG"},
        {5, "NIGHT TRAIN", "ALPHA"},
        {262143, "NIGHT TRAIN", "BETA"},
        {262144, "NIGHT", "GAMMA"},
        {300000, "NIGHT TRAIN", "ALPHA", "", MEDIA_TYPE_LIVE, 0x002},     // namesake of 5
        {999999, "NIGHT", "NIGHT OWL", "", MEDIA_TYPE_MIDI, 0x001},       // exact in title and artist
        {16777215, "DAYS", "ZETA", "", MEDIA_TYPE_LIVE, 0x001, "ALL NIGHT"}, // exact in the lyrics
        {16777216, "NIGHT TRAIN", "ALPHA"},                                // namesake of 5, too high
    };
}

// Every case on the freshly built index and on the one read back from the cache.
class HighNumbers : public IndexTest {
protected:
    void SetUp() override
    {
        make_db(high_number_catalogue());
        qim_mediadb_t *built = open_built();
        ASSERT_NE(built, nullptr);
        ASSERT_EQ(qim_mediadb_save_index(built, cache_path().c_str()), 0);
        qim_mediadb_t *loaded = open();
        ASSERT_NE(loaded, nullptr);
        ASSERT_EQ(qim_mediadb_needs_indexing(loaded), 0);
        both_ = {built, loaded};
    }
    static const char *which(size_t i) { return i == 0 ? "" : ", read back"; }
    std::vector<qim_mediadb_t *> both_;
};

TEST_F(HighNumbers, WordQueriesFindSongsBelow2To24)
{
    const uint32_t text = QIM_SEARCH_TEXT | QIM_SEARCH_TITLE | QIM_SEARCH_ARTIST;
    const uint32_t genres = QIM_SEARCH_GENRE_ALL_MASK;
    struct Case {
        const char *query;
        uint32_t flags;
        V expected;
    } cases[] = {
        // Twice exact; once exact by title, then number; exact lyrics. Not 16777216, not -7.
        {"NIGHT", kAll, {999999, 262144, 5, 262143, 300000, 16777215}},
        {"NIGHT TRAIN", kAll, {5, 262143, 300000}},
        {"ALPHA", kAll, {5, 300000}},
        {"ALPHA", text | 0x001 | kTypes, {5}},
        {"NIGHT", text | genres | QIM_SEARCH_MIDI, {999999}},
        {"NIGHT", QIM_SEARCH_TEXT | genres | kTypes, {16777215}},
        // Near matches alike: all score the same, so by title, then number.
        {"NIGHX", kAll, {262144, 999999, 5, 262143, 300000, 16777215}},
        {"NEG", kAll, {}},
    };
    for (size_t i = 0; i < both_.size(); ++i)
        for (const auto &c : cases)
            EXPECT_EQ(search(both_[i], c.query, c.flags), c.expected) << c.query << which(i);
}

TEST_F(HighNumbers, BlackListLeavesOutHighNumbers)
{
    for (qim_mediadb_t *h : both_) {
        ASSERT_EQ(qim_mediadb_blacklist_add(h, 300000), 0);
        ASSERT_EQ(qim_mediadb_blacklist_add(h, 999999), 0);
        qim_mediadb_blacklist_enable(h, 1);
        EXPECT_EQ(search(h, "NIGHT"), (V{262144, 5, 262143, 16777215}));
        EXPECT_EQ(search(h, "300000"), V{}); // a black-listed number is a word query
        EXPECT_EQ(search(h, "5"), (V{5, 300000, 16777216})); // namesakes are not filtered
    }
}

TEST_F(HighNumbers, NumberSearchesReachEverySong)
{
    struct Case {
        const char *text;
        V expected;
    } cases[] = {
        {"5", {5, 300000, 16777216}},
        {"300000", {5, 300000, 16777216}},
        {"16777216", {5, 300000, 16777216}},
        {"262144", {262144}},
        {"999999", {999999}},
        {"16777215", {16777215}},
        {"-7", {-7}},
        {"16777217", {}}, // a number the table lacks: a word query
    };
    for (size_t i = 0; i < both_.size(); ++i)
        for (const auto &c : cases)
            EXPECT_EQ(search(both_[i], c.text), c.expected) << c.text << which(i);
}

// The song sets hold the table's highest number, in 18 bits at least and 24 at most. Whatever the
// size, a word finds every song numbered 0 .. 2^24 - 1.
class SongSets : public IndexTest {};

TEST_F(SongSets, SizedFromTheHighestNumber)
{
    struct Case {
        std::vector<int> numbers;
        uint32_t bits;
    } cases[] = {
        {{}, 18},
        {{-5}, 18},
        {{5, 262143}, 18},
        {{5, 262144}, 19},
        {{-5, 5, 999999}, 20},
        {{1048576}, 21},
        {{16777215}, 24},
        {{5, 16777216}, 24},
        {{-3, 2147483647}, 24},
    };
    for (const auto &c : cases) {
        std::vector<Row> rows;
        V found;
        for (int num : c.numbers) {
            rows.push_back({num, "SONG"});
            if (num >= 0 && num < (1 << 24))
                found.push_back(num);
        }
        fs::remove(fs::u8path(db_path()));
        fs::remove(fs::u8path(cache_path()));
        make_db(rows);
        qim_mediadb_t *built = open_built();
        ASSERT_NE(built, nullptr);
        ASSERT_EQ(qim_mediadb_save_index(built, cache_path().c_str()), 0);
        qim_mediadb_t *loaded = open();
        ASSERT_NE(loaded, nullptr);
        ASSERT_EQ(qim_mediadb_needs_indexing(loaded), 0);
        for (qim_mediadb_t *h : {built, loaded}) {
            const qim_search_index_t *index = h->search_index.index;
            EXPECT_EQ(mediadb_song_bits(h), c.bits) << c.numbers.size() << " songs";
            EXPECT_EQ(index->matched->n, c.bits);
            EXPECT_EQ(index->song_limit, 1u << c.bits);
            EXPECT_EQ(search(h, "SONG"), found) << c.bits << " bits";
        }
        close(built);
        close(loaded);
    }
}

class SearchTexts : public IndexTest {};

// The empty text lists every song by artist, then title, character by character: texts that
// share their first bytes, characters across the eighth byte, and broken or overlong sequences
// (read as the decoder reads them) all take their places.
TEST_F(SearchTexts, EmptyTextOrdersEveryKindOfText)
{
    const std::vector<std::string> texts = {
        "", "A", "AB", "ABCDEFGH", "ABCDEFGHI", "ABCDEFGH\xC3\x89", "ABCDEFG\xC3\x89", "ABCDEFG\xD0",
        "ABCDEFGA", "\xC1\x81", "\xC0\x80X", "\xD0", "\xD0\xAF", "\xE0\x80\x80", "\xE0\xA0\x80",
        "\xF8\x88\x80\x80\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF0\x82\x82\xAC", "Z", "\xFF", "\x7F",
        "\xC3\x89T\xC3\x89", "\xC3\x89T\xC3", "\xEF\xBF\xBF", "\xF7\xBF\xBF\xBF"};
    std::vector<Row> rows;
    for (size_t i = 0; i < 3 * texts.size(); ++i)
        rows.push_back({static_cast<int>(i + 1), texts[i % texts.size()], texts[(i * 7 + i / texts.size()) % texts.size()]});
    make_db(rows);
    qim_mediadb_t *h = open_built();
    ASSERT_NE(h, nullptr);
    std::vector<const Row *> expected;
    for (const Row &r : rows)
        expected.push_back(&r);
    std::stable_sort(expected.begin(), expected.end(), [](const Row *a, const Row *b) {
        int c = utf8_strcmp(a->artist.c_str(), b->artist.c_str());
        return c != 0 ? c < 0 : utf8_strcmp(a->title.c_str(), b->title.c_str()) < 0;
    });
    V numbers;
    for (const Row *r : expected)
        numbers.push_back(r->num);
    EXPECT_EQ(search(h, ""), numbers);
}

// A song number gives the song and its namesakes: the first ten songs, in number order, whose
// title and artist are the same bytes as its own. Texts that the listing orders as equal though
// their bytes differ (broken sequences) are no namesakes, and a run of more than ten namesakes
// gives its first ten for any of them. Checked for every song against that rule read plainly.
TEST_F(SearchTexts, NumbersFindTheirNamesakesAmongLookalikes)
{
    // An overlong "A" reads as "A"; a lone lead byte reads as the character it would lead to.
    const std::vector<std::string> titles = {"SAME", "SAMD", "SAMF", "A", "\xC1\x81", "\xC3", "\xC3\x83", ""};
    const std::vector<std::string> artists = {"BAND", "BANC", "B", "\xC1\x82"};
    std::vector<Row> rows;
    for (int i = 0; i < 200; ++i) {
        // Mostly "SAME" by "BAND", the others spread between them.
        const size_t t = i % 3 == 0 ? 0 : static_cast<size_t>(i * 5) % titles.size();
        const size_t a = i % 3 == 0 ? 0 : static_cast<size_t>(i * 7 / 3) % artists.size();
        rows.push_back({1000 + i * 3, titles[t], artists[a]});
    }
    make_db(rows);
    qim_mediadb_t *h = open_built();
    ASSERT_NE(h, nullptr);
    for (const Row &song : rows) {
        V expected;
        for (const Row &other : rows) {
            if (expected.size() < 10 && other.title == song.title && other.artist == song.artist)
                expected.push_back(other.num);
        }
        EXPECT_EQ(search(h, std::to_string(song.num).c_str()), expected) << song.num;
    }
    close(h);
}

TEST_F(SearchTexts, EveryTextOfASongIsFoundUnderItsTag)
{
    make_db({
        {1, "Утро", "Marlena", "Summer Rain", 1, 1, "ёлка в лесу"},
        {2, "ЁЖИК", "ДЖОН & MARY-ANN", "", 1, 1, std::nullopt},
        {3, "ROCK'N'ROLL (LIVE)", "a b c d e f g h i j k l", "", 1, 1, "don't stop!"},
    });
    make_alternates("MARLENA МАРЛЕНА\nL LL\n");
    qim_mediadb_t *h = open_built(true);
    ASSERT_NE(h, nullptr);
    const uint32_t base = QIM_SEARCH_GENRE_ALL_MASK | QIM_SEARCH_LIVE;
    struct Case {
        const char *query;
        uint32_t tags;
        V expected;
    } cases[] = {
        {"УТРО", QIM_SEARCH_TITLE, {1}},           // a title in lower case, upper-cased when indexed
        {"SUMMER", QIM_SEARCH_TITLE, {1}},         // movie names belong to titles
        {"SUMMER", QIM_SEARCH_ARTIST, {}},
        {"MARLENA", QIM_SEARCH_ARTIST, {1}},
        {"МАРЛЕНА", QIM_SEARCH_ARTIST, {1}},       // an alternate of an artist word
        {"ЕЛКА", QIM_SEARCH_TEXT, {1}},            // ё upper-cased, then folded
        {"ЁЛКА", QIM_SEARCH_TEXT, {1}},            // the query folds the same way
        {"ЕЖИК", QIM_SEARCH_TITLE, {2}},
        {"MARY", QIM_SEARCH_ARTIST, {2}},
        {"ROCKNROLL", QIM_SEARCH_TITLE, {3}},      // apostrophes are dropped
        {"LIVE", QIM_SEARCH_TITLE, {3}},
        {"DONT", QIM_SEARCH_TEXT, {3}},
        {"L", QIM_SEARCH_ARTIST, {3}},             // the twelfth artist word is indexed ...
        {"LL", QIM_SEARCH_ARTIST, {}},             // ... but only the first nine are looked up
    };
    for (const auto &c : cases)
        EXPECT_EQ(search(h, c.query, base | c.tags), c.expected) << c.query;
}

// Raising an odd count of exact title and artist matches carries into the count and clears the
// lower score bits: the exact lyrics match of song 2 is lost, and it ties with song 1.
TEST_F(SearchTexts, ExactCountCarryClearsTheLowerBits)
{
    make_db({{1, "X Y", "A"}, {2, "X Y", "A", "", 1, 1, "X"}, {3, "X Y", "A", "", 1, 1, "Y"}});
    qim_mediadb_t *h = open_built();
    ASSERT_NE(h, nullptr);
    // 1: X exact (count 1), Y exact (count 2). 2: X exact + lyrics, Y raises the count from 1 and
    // drops the lyrics bit. 3: X exact, Y exact + lyrics: count 2 with the lyrics bit kept.
    EXPECT_EQ(search(h, "X Y"), (V{3, 1, 2}));
}

// The carry happens only when the count is odd: raised from two, the count keeps the lower bits.
TEST_F(SearchTexts, EvenExactCountKeepsTheLowerBits)
{
    make_db({{1, "X Y", "X"}, {2, "X Y", "X", "", 1, 1, "X"}});
    qim_mediadb_t *h = open_built();
    ASSERT_NE(h, nullptr);
    // Both: X exact in title and artist (count 2), Y exact in the title (count 3); song 2 also
    // holds X in its lyrics, and that bit survives the third match.
    EXPECT_EQ(search(h, "X Y"), (V{2, 1}));
}

TEST_F(SearchTexts, EmptyTextListsByArtistThenTitle)
{
    make_db({
        {1, "B", "ÉDITH"},
        {2, "A", "ZED"},
        {3, "B", "ZED"},
        {4, "A", "ZED"},
        {5, "Z", ""},
    });
    qim_mediadb_t *h = open_built();
    ASSERT_NE(h, nullptr);
    // Code-point order: "" first, 'Z' before 'É'; equal artist and title by number.
    EXPECT_EQ(search(h, ""), (V{5, 2, 4, 3, 1}));
}

// The orders of the empty text are made beside the open and the build: a search right after the
// build, or a close before anyone searched, finds them whole or not at all.
TEST_F(SearchTexts, OrdersMadeBesideTheBuild)
{
    std::vector<Row> rows;
    std::vector<std::tuple<std::string, std::string, int>> expected_order;
    for (int i = 1; i <= 3000; ++i) {
        // Artists repeat, titles run backwards to the numbers: neither order is the table's.
        const std::string artist = "ARTIST " + std::to_string(i % 37);
        const std::string title = "TITLE " + std::to_string(100000 - i);
        rows.push_back({i, title, artist});
        expected_order.emplace_back(artist, title, i);
    }
    std::sort(expected_order.begin(), expected_order.end());
    V expected;
    for (const auto &e : expected_order)
        expected.push_back(std::get<2>(e));
    make_db(rows);
    enum What { CloseAtOnce, BuildThenSearch, SearchDuringTheBuild };
    for (const What what : {CloseAtOnce, BuildThenSearch, SearchDuringTheBuild}) {
        qim_mediadb_t *h = qim_mediadb_open(db_path().c_str(), cache_path().c_str(), nullptr);
        ASSERT_NE(h, nullptr);
        if (what == BuildThenSearch) {
            EXPECT_EQ(qimtest::build_index(h), 1);
            EXPECT_EQ(search(h, ""), expected);
        } else if (what == SearchDuringTheBuild) {
            ASSERT_EQ(qim_mediadb_begin_indexing(h), 0);
            ASSERT_EQ(qim_mediadb_index_next(h, nullptr, nullptr), 0);
            EXPECT_EQ(search(h, ""), V{});
            int rc;
            while ((rc = qim_mediadb_index_next(h, nullptr, nullptr)) == 0) {
            }
            EXPECT_EQ(rc, 1);
            EXPECT_EQ(search(h, ""), expected);
        }
        qim_mediadb_close(h);
    }
}

TEST_F(SearchTexts, NothingIsFoundWithoutACompleteIndex)
{
    make_db({{1, "LOVE", "A", "", 1, 1, "LOVE"}, {2, "LOVE", "B", "", 1, 1, "LOVE"}});
    qim_mediadb_t *h = open();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(search(h, "LOVE"), V{});
    EXPECT_EQ(search(h, ""), V{});
    ASSERT_EQ(qim_mediadb_begin_indexing(h), 0);
    ASSERT_EQ(qim_mediadb_index_next(h, nullptr, nullptr), 0);
    EXPECT_EQ(search(h, "LOVE"), V{}); // half built
    ASSERT_EQ(qim_mediadb_index_next(h, nullptr, nullptr), 1);
    EXPECT_EQ(search(h, "LOVE"), (V{1, 2}));
    // A new build drops the old index at once.
    ASSERT_EQ(qim_mediadb_begin_indexing(h), 0);
    EXPECT_EQ(search(h, "LOVE"), V{});
}

} // namespace
