// Index building song by song: the step protocol, lyrics, alternates, failures, and the word
// caches that must index exactly what the plain path indexes.
#include "cachestream.h"
#include "catalogue_gen.h"
#include "index_fixture.h"
#include "qimcache.h"
#include "qimmediadb_internal.h"
#include "qimplatform.h"
#include "qimsearch.h"
#include "tstio.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using qimtest::IndexTest;
using qimtest::Row;
using qimtest::search;
using V = std::vector<int>;

// Each test builds its database with the IndexTest helpers (make_db, make_alternates, open,
// open_built) and then drives or checks the build.
class Indexing : public IndexTest {};

TEST_F(Indexing, StepsReportCursorAndCount)
{
    // The numbers are out of order and have gaps. The steps report positions 0 to 2 and the count
    // 3, not song numbers.
    make_db({{7, "A"}, {3, "B"}, {12, "C"}});
    make_alternates("A B\n");
    qim_mediadb_t *h = open(true);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(qim_mediadb_needs_indexing(h), 1);
    ASSERT_EQ(qim_mediadb_begin_indexing(h), 0);
    std::vector<std::vector<uint32_t>> steps;
    // One step per song: index_next gives 0 while songs remain and 1 on the step that indexes the
    // last one. cursor is the position indexed in that step, so the steps read {0,0,3}, {0,1,3},
    // {1,2,3}.
    for (int i = 0; i < 3; ++i) {
        uint32_t cursor = 99, count = 99;
        int rc = qim_mediadb_index_next(h, &cursor, &count);
        steps.push_back({static_cast<uint32_t>(rc), cursor, count});
        if (rc == 0) {
            // While a build is in progress the handle holds the alternates dictionary, which each
            // step may need.
            EXPECT_NE(h->alternates, nullptr);
        }
    }
    EXPECT_EQ(steps, (std::vector<std::vector<uint32_t>>{{0, 0, 3}, {0, 1, 3}, {1, 2, 3}}));
    EXPECT_EQ(qim_mediadb_needs_indexing(h), 0);
    EXPECT_EQ(h->alternates, nullptr); // freed by the last step
    // Out arguments are optional.
    ASSERT_EQ(qim_mediadb_begin_indexing(h), 0);
    // begin_indexing starts the build again from the first song. With three songs, that step does
    // not finish the build.
    EXPECT_EQ(qim_mediadb_index_next(h, nullptr, nullptr), 0);
}

TEST_F(Indexing, EmptyTableCompletesAtOnce)
{
    make_db({});
    qim_mediadb_t *h = open();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(qim_mediadb_begin_indexing(h), 0);
    uint32_t cursor = 99, count = 99;
    // With no songs, the first step already reports completion, with cursor 0 and count 0.
    EXPECT_EQ(qim_mediadb_index_next(h, &cursor, &count), 1);
    EXPECT_EQ(cursor, 0u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(qim_mediadb_needs_indexing(h), 0);
    EXPECT_EQ(search(h, ""), V{});
    EXPECT_EQ(search(h, "ANY"), V{});
    // A complete index with no songs still saves. The reopened handle loads it and needs no
    // indexing.
    EXPECT_EQ(qim_mediadb_save_index(h, cache_path().c_str()), 0);
    qim_mediadb_t *again = open();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(qim_mediadb_needs_indexing(again), 0);
}

TEST_F(Indexing, FailedLyricsReadFailsTheStep)
{
    make_db({{1, "FIRST", "A", "", 1, 1, "WORDS"}, {2, "SECOND", "B", "", 1, 1, "MORE"}});
    qim_mediadb_t *h = open();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(qim_mediadb_begin_indexing(h), 0);
    // The lyrics table goes away under the open handle: the read fails, not "no lyrics".
    qimtest::exec_sql(db_path(), "DROP TABLE media_lyrics;");
    uint32_t cursor = 99;
    // On a failed step the step returns -1, leaves the caller's cursor untouched and leaves the
    // build position at 0. The handle still needs indexing.
    EXPECT_EQ(qim_mediadb_index_next(h, &cursor, nullptr), -1);
    EXPECT_EQ(cursor, 99u);
    EXPECT_EQ(h->index_cursor, 0u);
    EXPECT_EQ(qim_mediadb_needs_indexing(h), 1);
    EXPECT_EQ(search(h, "FIRST"), V{}); // the partial index is never searched
    // An incomplete index is never saved, and no file is left behind.
    EXPECT_EQ(qim_mediadb_save_index(h, cache_path().c_str()), QIM_MEDIADB_ERROR_NO_INDEX);
    EXPECT_FALSE(qimtest::fs::exists(cache_path()));
}

// A lyrics table without an index whose rows all lack a number: the lookups by row id have no
// rows at all, and the build still completes.
TEST_F(Indexing, LyricsRowsWithoutNumbers)
{
    make_db({{1, "FIRST"}, {2, "SECOND"}, {3, "THIRD"}});
    // Lyrics rows with a NULL number match no song in a lookup by number, so their words stay out
    // of the index.
    qimtest::exec_sql(db_path(), "INSERT INTO media_lyrics VALUES(NULL, 'NOBODY'), (NULL, 'NOONE');");
    qim_mediadb_t *h = open();
    ASSERT_NE(h, nullptr);
    // build_index runs the steps to the end; 1 means the build completed.
    EXPECT_EQ(qimtest::build_index(h), 1);
    EXPECT_EQ(search(h, "SECOND"), V{2});
    EXPECT_EQ(search(h, "NOBODY"), V{});
}

TEST_F(Indexing, LongTextsAreIndexedWhole)
{
    std::string long_word(100000, 'W');
    std::string lyrics;
    // Grows the lyrics past 70 KiB, more than 65536 bytes, so no buffer of that size can hold
    // them.
    while (lyrics.size() < 70 * 1024)
        lyrics += "LA LA LA ";
    lyrics += "BEYOND " + long_word + " END";
    std::string artist;
    // The artist is over 9000 bytes of two-byte letters, with a last word at the very end that
    // must still be indexed.
    while (artist.size() < 9000)
        artist += "ИВАНОВ ";
    artist += "LAST";
    make_db({{1, "T", artist, "", 1, 1, lyrics}});
    qim_mediadb_t *h = open_built();
    ASSERT_NE(h, nullptr);
    const uint32_t lyrics_only = QIM_SEARCH_TEXT | QIM_SEARCH_GENRE_ALL_MASK | QIM_SEARCH_LIVE;
    EXPECT_EQ(search(h, "BEYOND", lyrics_only), V{1});
    EXPECT_EQ(search(h, "END", lyrics_only), V{1});
    // The whole 100,000-letter word and its first 64 letters both find the song, because the
    // stored key is cut to 64 characters.
    EXPECT_EQ(search(h, long_word, lyrics_only), V{1});
    EXPECT_EQ(search(h, std::string(64, 'W'), lyrics_only), V{1}); // words are capped at 64 characters
    EXPECT_EQ(search(h, "LAST", QIM_SEARCH_ALL), V{1});
}

TEST_F(Indexing, SecondBuildKeepsTheAlternates)
{
    make_db({{1, "SONG", "Marlena"}});
    make_alternates("MARLENA МАРЛЕНА\n");
    qim_mediadb_t *h = open_built(true);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(search(h, "МАРЛЕНА"), V{1});
    // The first build's last step freed h->alternates. A second build on the same handle must load
    // the alternates again, or the alternate spelling would stop matching.
    EXPECT_EQ(qimtest::build_index(h), 1);
    EXPECT_EQ(search(h, "МАРЛЕНА"), V{1});
}

// Lyrics are found by number with or without an index on the number, and the first row of a
// number is the one that counts.
TEST_F(Indexing, LyricsLookupWithAndWithoutAnIndex)
{
    // Three schemas for media_lyrics: an index on num, no index, and num declared as TEXT. Each
    // must give the same lookups.
    struct Case {
        const char *what;
        const char *schema;
    } cases[] = {
        {"indexed", "CREATE INDEX lyrics_num ON media_lyrics(num);"},
        {"no index", ""},
        {"text numbers", "DROP TABLE media_lyrics; CREATE TABLE media_lyrics(num TEXT, lyrics TEXT);"},
    };
    for (const auto &c : cases) {
        qimtest::TempDir dir;
        std::string db = dir.file("content.db");
        std::string sql = qimtest::song_schema();
        sql += c.schema;
        sql += "BEGIN;";
        // 40 songs, numbered 1 to 40, alike in every column but the number.
        for (int n = 1; n <= 40; ++n)
            sql += "INSERT INTO media_info VALUES(" + std::to_string(n) +
                   ", 1, 1, 0, 202001, 0, 100, 1, 200, 0, '', 'T', 'A', '', '', '');";
        // Rows in no particular order, one number twice, one without a row, one NULL.
        for (int n = 40; n >= 2; --n)
            sql += "INSERT INTO media_lyrics VALUES(" + std::to_string(n) + ", 'WORD" + std::to_string(n) + "');";
        // Number 7 gets a second row after its first. Number 9's text becomes NULL, a row with a
        // NULL number is added, and number 1 never had a row.
        sql += "INSERT INTO media_lyrics VALUES(7, 'SECONDROW');"
               "INSERT INTO media_lyrics VALUES(NULL, 'NOBODY');"
               "UPDATE media_lyrics SET lyrics = NULL WHERE num = 9;"
               "COMMIT;";
        qimtest::exec_sql(db, sql);
        // The alternates argument is null, so no dictionary takes part.
        qim_mediadb_t *h = qim_mediadb_open(db.c_str(), dir.file("search.index").c_str(), nullptr);
        ASSERT_NE(h, nullptr) << c.what;
        EXPECT_EQ(qimtest::build_index(h), 1) << c.what;
        for (int n : {2, 7, 23, 40})
            EXPECT_EQ(search(h, "WORD" + std::to_string(n)), V{n}) << c.what << " " << n;
        // Only the first row of number 7 is indexed, so the word of its second row finds nothing.
        EXPECT_EQ(search(h, "SECONDROW"), V{}) << c.what;
        EXPECT_EQ(search(h, "NOBODY"), V{}) << c.what;
        qim_mediadb_close(h);
    }
}

// Without an index on the lyrics' numbers, the build indexes exactly what it indexes with one.
TEST(IndexBuild, GeneratedCatalogueWithAndWithoutLyricsIndex)
{
    qimtest::TempDir dir;
    std::string trees[2];
    // Builds the same 400-song catalogue twice, with and without an index on the lyrics numbers,
    // and saves each index to its own file.
    for (int with_index = 0; with_index < 2; ++with_index) {
        catalogue_gen::Options o;
        o.songs = 400;
        o.seed = 99;
        o.lyrics_words_min = 10;
        o.lyrics_words_max = 40;
        o.lyrics_index = with_index == 1;
        std::string db = dir.file("c" + std::to_string(with_index) + ".db");
        std::string alt = dir.file("a" + std::to_string(with_index) + ".txt");
        std::string cache = dir.file("i" + std::to_string(with_index) + ".index");
        std::string error;
        ASSERT_TRUE(catalogue_gen::generate(o, db, alt, &error)) << error;
        qim_mediadb_t *h = qim_mediadb_open(db.c_str(), cache.c_str(), alt.c_str());
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(qimtest::build_index(h), 1);
        ASSERT_EQ(qim_mediadb_save_index(h, cache.c_str()), 0);
        qim_mediadb_close(h);
        // The bytes after the cache header are kept: the saved tree, which must be the same both
        // times.
        trees[with_index] = qimtest::read_file(cache).substr(CACHE_HEADER_BYTES);
    }
    // Checks that the tree is large enough for the comparison to mean something.
    EXPECT_GT(trees[0].size(), 1000u);
    // Compared with EXPECT_TRUE, so a failure does not print both large strings.
    EXPECT_TRUE(trees[0] == trees[1]);
}

// --- the word caches of a build -------------------------------------------------------------

std::string dump(const qim_search_tag_t *tag)
{
    // Serialises a tag's tree with the cache writer into an anonymous temporary file, then reads
    // the bytes back. The two builds can then be compared byte for byte.
    std::FILE *f = std::tmpfile();
    auto *w = new cache_writer_t;
    cache_writer_init(w, f);
    EXPECT_EQ(tst_write(tag->tree, w, search_value_write), 0);
    // Flushed before reading back, so bytes still held in the writer reach the file.
    EXPECT_EQ(cache_writer_flush(w), 0);
    delete w;
    std::string bytes;
    std::rewind(f);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes.append(buf, n);
    std::fclose(f);
    return bytes;
}

// Random texts of the pieces that make splitting, case mapping and normalising interesting.
std::string random_text(std::mt19937 &rng)
{
    // Pieces that test splitting and case mapping: ASCII letters, separators and punctuation,
    // letters outside ASCII of two to four bytes, and byte sequences that are not valid UTF-8.
    static const char *pieces[] = {
        "a",  "Z",  "love", "LOVE", " ",  "\t", "\r\n", "(", ")", ",",  "-",  "/",  "!",  "?",
        ".",  "'",  "\"",   "ё",    "Ё",  "й",  "ъ",    "і", "ї", "ß",  "ŉ",  "«",  "»",  "’",
        "ʼ",  "❜",  "é",    "ǅ",    "ﬁ",  "\xD0", "\xFF", "\xE2\x80", "\xC3", "Ω", "日本", "𝄞", "x",
    };
    std::uniform_int_distribution<size_t> piece(0, sizeof pieces / sizeof *pieces - 1);
    std::uniform_int_distribution<int> len(0, 30);
    std::string text;
    // From 0 to 30 pieces; 0 gives an empty text.
    for (int i = len(rng); i > 0; --i)
        text += pieces[piece(rng)];
    // About one text in 50 gets a 200-letter run, longer than the word cache keeps.
    if (rng() % 50 == 0)
        text += std::string(200, 'q'); // longer than the cache keeps
    return text;
}

TEST(IndexBuild, WordCachesIndexWhatThePlainPathIndexes)
{
    std::mt19937 rng(4242);
    // fast is built through the builder and its word caches. plain gets each text upper-cased here
    // and added directly.
    qim_search_index_t *fast = qim_search_create(BITSET_SONG_BITS_MIN);
    qim_search_index_t *plain = qim_search_create(BITSET_SONG_BITS_MIN);
    ASSERT_TRUE(fast && plain);
    ASSERT_EQ(search_builder_begin(fast), 0);
    qim_search_tag_t *ft = qim_search_get_tag(fast, "lyrics");
    qim_search_tag_t *pt = qim_search_get_tag(plain, "lyrics");
    text_buf_t upper = {};
    for (uint32_t num = 1; num <= 3000; ++num) {
        // Texts recur, as words of songs do, so the cache is hit as well as filled.
        std::string text = random_text(rng);
        // From song 11 on, about a third of the texts get a second random text, so words come in
        // more mixes.
        if (num > 10 && rng() % 3 == 0)
            text += " " + random_text(rng);
        // num / 3 gives three texts in a row the same song number (1, 2 → 0; 3 to 5 → 1), so a
        // song collects several texts. The builder is given the raw text.
        ASSERT_EQ(search_builder_add_text(fast, ft, num / 3, text.c_str()), 0);
        ASSERT_EQ(platform_utf8_toupper(&upper, text.c_str()), 0);
        ASSERT_GE(qim_search_add_text(plain, pt, num / 3, upper.data), 0);
    }
    // The builder's build is ended before its tree is read.
    search_builder_end(fast);
    // Guards against a trivial pass in which both trees are near empty.
    EXPECT_GT(ft->tree->node_count, 100u);
    // The two trees must serialise to identical bytes.
    EXPECT_TRUE(dump(ft) == dump(pt));
    text_buf_free(&upper);
    qim_search_free(fast);
    qim_search_free(plain);
}

} // namespace
