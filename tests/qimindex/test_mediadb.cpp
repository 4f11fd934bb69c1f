// The song index handle over song databases made from SQL by each test.
#include "text_helpers.h"
#include "fixture.h"
#include "qimmediadb_internal.h"
#include "qimplatform.h"
#include "tst.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace {

using qimtest::sql_bytes;
using qimtest::sql_text;

using qimtest::repeat;

// One media_info row with every column given.
std::string song_row(const std::string &num, const std::string &title, const std::string &artist,
                     const std::string &movie = "''", int type = 1, int genre = 1)
{
    // Builds a full 16-column media_info row with fixed values for the other columns: type, voice
    // 2, bvocal 3, date 202401, key -2, tempo 5, genre, duration 245, column 9 value 9, text
    // 'C10', title, artist, 'S13', 'S14', movie. num, title, artist and movie are SQL literals, so
    // callers pass them with their quotes.
    return "INSERT INTO media_info VALUES(" + num + ", " + std::to_string(type) + ", 2, 3, 202401, -2, 5, " +
           std::to_string(genre) + ", 245, 9, 'C10', " + title + ", " + artist + ", 'S13', 'S14', " + movie + ");";
}

// Each test gets a temporary folder for the database and cache, and every handle opened through
// the fixture.
class MediaDb : public ::testing::Test {
protected:
    ~MediaDb() override
    {
        // Handles are closed when the fixture is destroyed, so tests need not close them. A test
        // that closes one itself must also remove it from handles_.
        for (auto *h : handles_)
            qim_mediadb_close(h);
    }

    std::string db_path() const { return dir_.file("content.db"); }
    std::string cache_path() const { return dir_.file("search.index"); }

    void make_db(const std::string &sql, bool with_schema = true)
    {
        // With with_schema false, the test supplies its own tables; otherwise the standard song
        // schema comes first.
        qimtest::exec_sql(db_path(), (with_schema ? std::string(qimtest::song_schema()) : "") + sql);
    }

    qim_mediadb_t *open(const char *alternates = nullptr)
    {
        qim_mediadb_t *h = qim_mediadb_open(db_path().c_str(), cache_path().c_str(), alternates);
        if (h)
            handles_.push_back(h);
        return h;
    }

    // The file and the code qim_mediadb_open_checked reports; {0, 0} when the handle opened.
    std::pair<int, int> open_failure(const char *alternates = nullptr)
    {
        int file = -1, code = -1;
        // open_checked also reports which file failed and why. The codes start at -1 so that a
        // call that never sets them shows up.
        qim_mediadb_t *h = qim_mediadb_open_checked(db_path().c_str(), cache_path().c_str(), alternates, &file, &code);
        if (h)
            handles_.push_back(h);
        // Checks the rule that a handle comes back exactly when both the file and the code are 0.
        EXPECT_EQ(h != nullptr, file == 0 && code == 0);
        return {file, code};
    }

    // The code the song loader gives for the database as it is.
    int load_code()
    {
        // Runs mediadb_load_songs alone, on a zeroed handle with only dbfilename set. This gives
        // the loader's own result apart from the rest of the open.
        qim_mediadb_t *h = static_cast<qim_mediadb_t *>(calloc(1, sizeof(qim_mediadb_t)));
        std::string path = db_path();
        // dbfilename points into the local path string, which outlives the call and is not freed
        // with the handle here.
        h->dbfilename = path.data();
        int rc = mediadb_load_songs(h);
        // Only after a successful load are the songs, their allocations and the database
        // connection freed here. On failure only the handle itself is freed.
        if (rc == 0) {
            for (uint32_t i = 0; i < h->song_count; ++i)
                free(h->songs[i].song);
            free(h->songs);
            sqlite3_close(h->database);
        }
        free(h);
        return rc;
    }

    qimtest::TempDir dir_;
    std::vector<qim_mediadb_t *> handles_;
};

TEST_F(MediaDb, ReadsEveryColumnOfEveryRowInNumberOrder)
{
    // Rows go in as 30, 10, 20. The handle holds them by number, and song 30 carries a type and
    // genre unlike the others.
    make_db(song_row("30", "'Third'", "'Artist C'", "'Film'", 4, 0x800) +
            song_row("10", "'First'", "'Artist A'") + song_row("20", "'Second'", "'Artist B'"));
    qim_mediadb_t *h = open();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(qim_mediadb_song_count(h), 3u);
    // A freshly opened handle with no saved index needs indexing.
    EXPECT_EQ(qim_mediadb_needs_indexing(h), 1);

    const int32_t nums[] = {10, 20, 30};
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(qim_mediadb_song_at(h, i)->num, nums[i]);

    const qim_song_t *s = qim_mediadb_song_by_num(h, 30);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->type, 4);
    EXPECT_EQ(s->voice, 2);
    EXPECT_EQ(s->bvocal, 3);
    EXPECT_EQ(s->date, 202401);
    EXPECT_EQ(s->key, -2);
    EXPECT_EQ(s->tempo, 5);
    EXPECT_EQ(s->genre, 0x800);
    EXPECT_EQ(s->duration, 245);
    EXPECT_EQ(s->column9_value, 9);
    EXPECT_STREQ(s->column10_text, "C10");
    EXPECT_STREQ(s->title, "Third");
    EXPECT_STREQ(s->artist, "Artist C");
    EXPECT_STREQ(s->column13_text, "") << "column 13 is not read";
    EXPECT_STREQ(s->column14_text, "");
    EXPECT_STREQ(s->movie, "Film");
    // Song 30 is the third by number, and the lookup by number returns that same entry.
    EXPECT_EQ(qim_mediadb_song_at(h, 2), s);
}

TEST_F(MediaDb, TitlesLoseTheirDoubleSlashes)
{
    const struct {
        std::string stored, read;
    } cases[] = {
        {"LOVE//HATE", "LOVE HATE"},
        {"A//B//C", "A B C"},
        {"///", " /"},
        {"////", "  "},
        {"//", " "},
        {"A/B", "A/B"},
        {"\xD0\x9B\xD0\xAE\xD0\x91\xD0\x9E\xD0\x92\xD0\xAC//\xD0\x9C\xD0\x9E\xD0\xAF",
         "\xD0\x9B\xD0\xAE\xD0\x91\xD0\x9E\xD0\x92\xD0\xAC \xD0\x9C\xD0\x9E\xD0\xAF"},
        {"\xD0//", "\xD0 "},           // invalid bytes are kept, byte by byte
        {"//\xD0", " \xD0"},
        {"\xE2\x82//\xFF", "\xE2\x82 \xFF"},
    };
    std::string sql;
    // Cases get numbers 1, 2, 3 ... in order. The second loop finds each case's row by the same
    // number.
    int num = 1;
    for (const auto &c : cases)
        sql += song_row(std::to_string(num++), sql_bytes(c.stored), "'X'");
    make_db(sql);
    qim_mediadb_t *h = open();
    ASSERT_NE(h, nullptr);
    num = 1;
    for (const auto &c : cases)
        EXPECT_EQ(std::string(qim_mediadb_song_by_num(h, num++)->title), c.read) << c.stored;
}

TEST_F(MediaDb, NullColumnsReadAsZeroAndEmpty)
{
    // Two rows with nothing but a number: one gives only num, the other writes every other column
    // as NULL.
    make_db("INSERT INTO media_info(num) VALUES(7);"
            "INSERT INTO media_info VALUES(8, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,"
            " NULL, NULL, NULL, NULL, NULL, NULL);");
    qim_mediadb_t *h = open();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(qim_mediadb_song_count(h), 2u);
    for (int32_t num : {7, 8}) {
        const qim_song_t *s = qim_mediadb_song_by_num(h, num);
        ASSERT_NE(s, nullptr);
        // The OR of all the integer fields is 0 only when each one is 0.
        EXPECT_EQ(s->type | s->voice | s->bvocal | s->date | s->key | s->tempo | s->genre | s->duration |
                      s->column9_value,
                  0);
        for (const char *text : {s->column10_text, s->title, s->artist, s->column13_text, s->column14_text, s->movie})
            EXPECT_STREQ(text, "");
    }
}

TEST_F(MediaDb, RowsWithoutANumberAreSkipped)
{
    // NULL sorts first in ORDER BY num: counted by position, these rows would push the two
    // highest-numbered songs out of the table.
    make_db("INSERT INTO media_info(title) VALUES('no number');"
            "INSERT INTO media_info VALUES(NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,"
            " NULL, NULL, NULL, NULL, NULL, NULL);" +
            song_row("1", "'One'", "'A'") + song_row("2", "'Two'", "'A'") + song_row("3", "'Three'", "'A'"));
    // Of five rows, the two without a number are skipped. Songs 1 to 3 remain, and song 3 is not
    // pushed out.
    qim_mediadb_t *h = open();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(qim_mediadb_song_count(h), 3u);
    for (int32_t num : {1, 2, 3})
        EXPECT_TRUE(qim_mediadb_has_song(h, num)) << num;
    EXPECT_STREQ(qim_mediadb_song_by_num(h, 3)->title, "Three");
    EXPECT_EQ(qim_mediadb_song_by_num(h, 0), nullptr) << "a NULL number is no song 0";
}

TEST_F(MediaDb, LookupsOfAbsentSongsAnswerNoSuchSong)
{
    // A negative number sorts first, so song -5 takes position 0.
    make_db(song_row("100", "'A'", "'B'") + song_row("200", "'C'", "'D'") + song_row("-5", "'N'", "'M'"));
    qim_mediadb_t *h = open();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(qim_mediadb_song_count(h), 3u);
    EXPECT_EQ(qim_mediadb_song_at(h, 0)->num, -5);
    // Numbers next to the present ones, between them and beyond them, and the int32 extremes. None
    // of these may answer with a song.
    for (int32_t absent : {0, 99, 101, 150, 199, 201, INT32_MAX, INT32_MIN, -4}) {
        EXPECT_FALSE(qim_mediadb_has_song(h, absent)) << absent;
        EXPECT_EQ(qim_mediadb_song_by_num(h, absent), nullptr) << absent;
    }
    for (int32_t present : {-5, 100, 200}) {
        EXPECT_TRUE(qim_mediadb_has_song(h, present));
        EXPECT_EQ(qim_mediadb_song_by_num(h, present)->num, present);
    }
    // Positions at or past the count give null, including UINT32_MAX.
    EXPECT_EQ(qim_mediadb_song_at(h, 3), nullptr);
    EXPECT_EQ(qim_mediadb_song_at(h, UINT32_MAX), nullptr);
}

TEST_F(MediaDb, NumbersStoredAsTextStillFindTheirSongs)
{
    // '5' as text sorts after every integer in ORDER BY num, but reads as the number 5. (A
    // column without a type keeps the text as text.)
    make_db("CREATE TABLE media_info(num, c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11, c12, c13, c14, c15);"
            "CREATE TABLE media_lyrics(num, lyrics);" +
                song_row("'5'", "'Text five'", "'A'") + song_row("100", "'Hundred'", "'A'") +
                song_row("3", "'Three'", "'A'"),
            false);
    qim_mediadb_t *h = open();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(qim_mediadb_song_count(h), 3u);
    // The handle orders songs by the number as read, 3, 5, 100, not in the order the query
    // returned them.
    EXPECT_EQ(qim_mediadb_song_at(h, 0)->num, 3);
    EXPECT_EQ(qim_mediadb_song_at(h, 1)->num, 5);
    EXPECT_EQ(qim_mediadb_song_at(h, 2)->num, 100);
    ASSERT_NE(qim_mediadb_song_by_num(h, 5), nullptr);
    EXPECT_STREQ(qim_mediadb_song_by_num(h, 5)->title, "Text five");
}

TEST_F(MediaDb, EmptyTableOpensWithNoSongs)
{
    // Schema only: the open succeeds with zero songs, and every lookup answers none.
    make_db("");
    qim_mediadb_t *h = open();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(qim_mediadb_song_count(h), 0u);
    EXPECT_EQ(qim_mediadb_song_at(h, 0), nullptr);
    EXPECT_FALSE(qim_mediadb_has_song(h, 0));
}

TEST_F(MediaDb, LargeTextsAreKeptWhole)
{
    const std::string lone_d0 = "\xD0";
    const std::string big_artist = repeat("\xD0\x90\xD0\xB1", 3000);    // 12 KiB of Cyrillic
    const std::string huge_word = repeat("\xD1\x8F", 100000);           // a 100,000-character word
    const std::string big_lyrics = repeat("\xD0\xBB\xD1\x8E\xD0\xB1\xD0\xBE\xD0\xB2\xD1\x8C ", 7000); // ~77 KiB
    // Song 1's title is a single invalid byte. Song 2 has the huge word as its title, a movie
    // ending in an invalid byte, and lyrics that end with the huge word.
    make_db(song_row("1", sql_bytes(lone_d0), sql_text(big_artist)) +
            song_row("2", sql_text(huge_word), "'A'", sql_bytes("Film\xD0")) +
            "INSERT INTO media_lyrics VALUES(2, " + sql_text(big_lyrics + huge_word) + ");");
    qim_mediadb_t *h = open();
    ASSERT_NE(h, nullptr);
    const qim_song_t *one = qim_mediadb_song_by_num(h, 1);
    const qim_song_t *two = qim_mediadb_song_by_num(h, 2);
    ASSERT_TRUE(one && two);
    // Texts are kept byte for byte at load, invalid bytes included. Conversion happens only when
    // text is upper-cased.
    EXPECT_EQ(std::string(one->title), lone_d0);
    EXPECT_EQ(std::string(one->artist), big_artist);
    EXPECT_EQ(std::string(two->title), huge_word);
    EXPECT_EQ(std::string(two->movie), "Film\xD0");

    // Upper-case, split and store every text of these rows: no buffer limits any of them, and
    // the 100,000-character word is a 64-character key.
    text_buf_t upper = {}, words = {};
    tst_t *tree = tst_create(TST_FLAG_UTF8);
    // The same steps for each text: upper-case, split, then insert each word into the tree with
    // value 0.
    for (const char *text : {one->title, one->artist, two->title, two->movie}) {
        ASSERT_EQ(platform_utf8_toupper(&upper, text), 0);
        ASSERT_GE(text_split(&words, upper.data), 0);
        for (const char *w = text_first_word(&words); w; w = text_next_word(&words, w))
            ASSERT_EQ(tst_insert(tree, w, 0, nullptr), 0);
    }
    // upper still holds the last text converted, the movie. Its invalid last byte is replaced in
    // the result, not kept.
    EXPECT_EQ(std::string(upper.data), "FILM\xEF\xBF\xBD");
    std::string upper_word = repeat("\xD0\xAF", 100000);
    // The upper-cased huge word is found exactly once, which shows it was stored even though the
    // key was cut. The callback does nothing.
    int found = tst_find(tree, upper_word.c_str(), TST_FIND_EXACT, nullptr, [](void *, uintptr_t) {});
    EXPECT_EQ(found, 1);

    // Uses the handle's own prepared lyrics statement, bound to song 2, to read the lyrics as
    // indexing would.
    sqlite3_stmt *lyrics = h->lyrics_statement;
    ASSERT_NE(lyrics, nullptr);
    ASSERT_EQ(sqlite3_bind_int(lyrics, 1, 2), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(lyrics), SQLITE_ROW);
    const char *text = reinterpret_cast<const char *>(sqlite3_column_text(lyrics, MEDIADB_LYRICS_TEXT_COLUMN));
    ASSERT_EQ(platform_utf8_toupper(&upper, text), 0);
    EXPECT_GT(upper.len, 65536u);
    // 7000 repeated words plus the huge word at the end give 7001 words.
    EXPECT_EQ(text_split(&words, upper.data), 7001);
    // Reset, so the handle's statement can be stepped again later.
    sqlite3_reset(lyrics);

    // The values were all 0, so the tree is freed without freeing them.
    tst_free(tree, tst_keep_value);
    text_buf_free(&upper);
    text_buf_free(&words);
}

TEST_F(MediaDb, DatabasesTheSongsCannotComeFromFailTheOpen)
{
    const std::string fifteen_columns =
        "CREATE TABLE media_info(num, c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11, c12, c13, c14);"
        "INSERT INTO media_info VALUES(1, 0, 0, 0, 0, 0, 0, 0, 0, 0, '', 'T', 'A', '', '');"
        "CREATE TABLE media_lyrics(num, lyrics);";
    const std::string sixteen = "CREATE TABLE media_info(num, c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, c11,"
                                " c12, c13, c14, c15);";
    const struct {
        const char *name;
        std::string sql;
        int load_code; // -1: the songs load; the lyrics table fails the open
    } cases[] = {
        {"fifteen columns", fifteen_columns, 22},
        {"no media_info", "CREATE TABLE media_lyrics(num, lyrics);", SQLITE_ERROR},
        {"no media_lyrics", sixteen, -1},
        {"media_lyrics of one column", sixteen + "CREATE TABLE media_lyrics(num);", -1},
    };
    for (const auto &c : cases) {
        // The old file is removed first, so exec_sql creates each case's database afresh.
        std::remove(db_path().c_str());
        make_db(c.sql, false);
        // Every case fails the plain open. load_code then shows whether the loader itself failed
        // (with 22, or SQLITE_ERROR when media_info is missing) or loaded the songs, leaving the
        // missing or one-column media_lyrics to fail the open.
        EXPECT_EQ(open(), nullptr) << c.name;
        if (c.load_code >= 0)
            EXPECT_EQ(load_code(), c.load_code) << c.name;
        else
            EXPECT_EQ(load_code(), 0) << c.name;
        // Whichever table is at fault, open_checked blames the database with NOT_SONG_DB, and
        // check_database agrees.
        EXPECT_EQ(open_failure(), std::make_pair(int(QIM_MEDIADB_FILE_DATABASE), int(QIM_MEDIADB_ERROR_NOT_SONG_DB)))
            << c.name;
        EXPECT_EQ(qim_mediadb_check_database(db_path().c_str()), QIM_MEDIADB_ERROR_NOT_SONG_DB) << c.name;
    }

    std::remove(db_path().c_str());
    EXPECT_EQ(open(), nullptr) << "no file";
    // The loader alone sees SQLITE_CANTOPEN, but open_checked and check_database report the
    // missing file as ENOENT.
    EXPECT_EQ(load_code(), SQLITE_CANTOPEN);
    EXPECT_EQ(open_failure(), std::make_pair(int(QIM_MEDIADB_FILE_DATABASE), ENOENT));
    EXPECT_EQ(qim_mediadb_check_database(db_path().c_str()), ENOENT);

    qimtest::write_file(db_path(), repeat("not a database ", 100));
    EXPECT_EQ(open(), nullptr) << "not a database";
    EXPECT_EQ(load_code(), SQLITE_NOTADB);
    auto failure = open_failure();
    // Other SQLite failures are wrapped with QIM_MEDIADB_ERROR_SQLITE, and strerror gives SQLite's
    // own text for them.
    EXPECT_EQ(failure, std::make_pair(int(QIM_MEDIADB_FILE_DATABASE), QIM_MEDIADB_ERROR_SQLITE(SQLITE_NOTADB)));
    EXPECT_STREQ(qim_mediadb_strerror(failure.second), sqlite3_errstr(SQLITE_NOTADB));
    EXPECT_EQ(qim_mediadb_check_database(db_path().c_str()), QIM_MEDIADB_ERROR_SQLITE(SQLITE_NOTADB));

    // An empty file is an empty SQLite database: no song tables.
    qimtest::write_file(db_path(), "");
    EXPECT_EQ(open_failure(), std::make_pair(int(QIM_MEDIADB_FILE_DATABASE), int(QIM_MEDIADB_ERROR_NOT_SONG_DB)));
    EXPECT_EQ(qim_mediadb_check_database(db_path().c_str()), QIM_MEDIADB_ERROR_NOT_SONG_DB);
}

// Files that are not regular files are refused before they are read: a FIFO would block the
// open for ever. The report names the file that failed.
TEST_F(MediaDb, OpenRefusesWhatIsNotAFileAndSaysWhich)
{
    // Non-regular files to point the database and alternates paths at.
    std::string fifo = dir_.file("fifo");
    std::string folder = dir_.file("folder");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    qimtest::fs::create_directory(folder);
    const int db = QIM_MEDIADB_FILE_DATABASE, alt = QIM_MEDIADB_FILE_ALTERNATES;
    const int not_regular = QIM_MEDIADB_ERROR_NOT_REGULAR;
    const struct {
        const char *name;
        std::string db_source; // copied to the database path; empty: a good database
        std::string alternates;
        std::pair<int, int> expected;
    } cases[] = {
        {"database is a FIFO", fifo, "", {db, not_regular}},
        {"database is a folder", folder, "", {db, not_regular}},
        {"database is a device", "/dev/zero", "", {db, not_regular}},
        {"alternates is a FIFO", "", fifo, {alt, not_regular}},
        {"alternates is a folder", "", folder, {alt, not_regular}},
        {"alternates is a device", "", "/dev/null", {alt, not_regular}},
        {"alternates missing", "", dir_.file("missing.txt"), {0, 0}},
    };
    for (const auto &c : cases) {
        std::remove(db_path().c_str());
        if (c.db_source.empty())
            make_db(song_row("1", "'T'", "'A'"));
        else
            qimtest::fs::create_symlink(c.db_source, db_path());
        // An empty alternates name passes null, as with no dictionary.
        EXPECT_EQ(open_failure(c.alternates.empty() ? nullptr : c.alternates.c_str()), c.expected) << c.name;
    }
    // A symbolic link to a good database is a good database.
    std::string real = dir_.file("real.db");
    std::rename(db_path().c_str(), real.c_str());
    qimtest::fs::create_symlink(real, db_path());
    // Both the open and check_database follow the link to the regular file and succeed.
    EXPECT_EQ(open_failure(), std::make_pair(0, 0));
    EXPECT_EQ(qim_mediadb_check_database(db_path().c_str()), 0);
    std::remove(db_path().c_str());
    qimtest::fs::create_symlink(fifo, db_path());
    EXPECT_EQ(qim_mediadb_check_database(db_path().c_str()), not_regular) << "a FIFO is not opened";
}

TEST(MediaDbResults, EveryCodeHasAText)
{
    // The library's own codes have their own texts; the negative ones are no error number's.
    std::set<std::string> texts;
    // insert().second is false on a repeat, so two codes that share a text fail the test.
    for (int code : {QIM_MEDIADB_OK, QIM_MEDIADB_ERROR_CACHE, QIM_MEDIADB_ERROR_IO, QIM_MEDIADB_ERROR_NO_MEMORY,
                     QIM_MEDIADB_ERROR_MALFORMED, QIM_MEDIADB_ERROR_NO_INDEX, QIM_MEDIADB_ERROR_NO_CHECKSUMS,
                     QIM_MEDIADB_ERROR_NOT_REGULAR, QIM_MEDIADB_ERROR_NOT_SONG_DB, QIM_MEDIADB_ERROR_NOT_TABLE})
        EXPECT_TRUE(texts.insert(qim_mediadb_strerror(code)).second) << code;
    EXPECT_STREQ(qim_mediadb_strerror(QIM_MEDIADB_ERROR_NO_INDEX), "no complete index");
    // Positive codes are error numbers and read as strerror's text.
    EXPECT_STREQ(qim_mediadb_strerror(ENOENT), strerror(ENOENT));
    EXPECT_STREQ(qim_mediadb_strerror(EACCES), strerror(EACCES));
    EXPECT_STREQ(qim_mediadb_strerror(QIM_MEDIADB_ERROR_SQLITE(SQLITE_CORRUPT)), sqlite3_errstr(SQLITE_CORRUPT));
    EXPECT_STREQ(qim_mediadb_strerror(QIM_MEDIADB_ERROR_SQLITE(SQLITE_CANTOPEN)), sqlite3_errstr(SQLITE_CANTOPEN));
    // Negative codes outside the library's own range, and codes below the SQLite range, have no
    // text of their own.
    for (int code : {-6, -999, INT_MIN, QIM_MEDIADB_ERROR_SQLITE_BASE - 65536})
        EXPECT_STREQ(qim_mediadb_strerror(code), "unknown error") << code;
}

TEST_F(MediaDb, OpenNeverWritesTheDatabase)
{
    make_db(song_row("1", "'T'", "'A'"));
    // Time and size are taken before the open, to compare after the close.
    auto before = qimtest::fs::last_write_time(db_path());
    auto size = qimtest::fs::file_size(db_path());
    ASSERT_NE(open(), nullptr);
    // Closed before comparing, so any write made by close would be seen. Removed from handles_ so
    // the destructor does not close it again.
    qim_mediadb_close(handles_.back());
    handles_.pop_back();
    EXPECT_EQ(qimtest::fs::last_write_time(db_path()), before);
    EXPECT_EQ(qimtest::fs::file_size(db_path()), size);
    // No rollback journal is left beside the file.
    EXPECT_FALSE(qimtest::fs::exists(db_path() + "-journal"));
}

TEST_F(MediaDb, BlackList)
{
    make_db(song_row("0", "'Zero'", "'A'") + song_row("1", "'One'", "'A'"));
    qim_mediadb_t *h = open();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->blacklist_enabled, 0u);
    // Membership is answered whether or not filtering is enabled. Song 0 is checked before and
    // after it is added.
    EXPECT_FALSE(mediadb_blacklisted(h, 0));

    ASSERT_EQ(qim_mediadb_blacklist_add(h, 0), 0);
    ASSERT_EQ(qim_mediadb_blacklist_add(h, 1), 0);
    // Adding a number twice is no error.
    ASSERT_EQ(qim_mediadb_blacklist_add(h, 1), 0);
    // A number with no song in the database can still be added.
    ASSERT_EQ(qim_mediadb_blacklist_add(h, 999999), 0);
    EXPECT_TRUE(mediadb_blacklisted(h, 0)) << "song 0 can be black-listed";
    EXPECT_TRUE(mediadb_blacklisted(h, 1));
    EXPECT_TRUE(mediadb_blacklisted(h, 999999));
    EXPECT_FALSE(mediadb_blacklisted(h, 2));

    // Any nonzero argument enables filtering: 5 gives blacklist_enabled 1.
    qim_mediadb_blacklist_enable(h, 5);
    EXPECT_EQ(h->blacklist_enabled, 1u);
    qim_mediadb_blacklist_clear(h);
    EXPECT_EQ(h->blacklist_enabled, 1u) << "clearing leaves filtering as it was";
    EXPECT_FALSE(mediadb_blacklisted(h, 0));
    EXPECT_FALSE(mediadb_blacklisted(h, 1));

    // 5000 entries, 0 to 14997 in steps of 3. 14998 falls just after the last entry and must not
    // match.
    for (int32_t n = 0; n < 5000; ++n)
        ASSERT_EQ(qim_mediadb_blacklist_add(h, n * 3), 0);
    EXPECT_TRUE(mediadb_blacklisted(h, 4999 * 3));
    EXPECT_FALSE(mediadb_blacklisted(h, 4999 * 3 + 1));
    qim_mediadb_blacklist_enable(h, 0);
    EXPECT_EQ(h->blacklist_enabled, 0u);
}

TEST_F(MediaDb, AlternatesFile)
{
    make_db(song_row("1", "'T'", "'Marlena'"));
    std::string alternates = dir_.file("alternate.txt");

    // Missing: the machine has none. The handle opens with no dictionary, as without a name.
    qim_mediadb_t *h = open(alternates.c_str());
    ASSERT_NE(h, nullptr);
    // No dictionary, and no file name kept for one either.
    EXPECT_EQ(h->alternates, nullptr);
    EXPECT_EQ(h->alternates_filename, nullptr);

    qimtest::write_file(alternates, "MARLENA \xD0\x9C\xD0\x90\xD0\xA0\xD0\x9B\xD0\x95\xD0\x9D\xD0\x90\n");
    // Each open adds a new handle; earlier ones stay open until the fixture closes them.
    h = open(alternates.c_str());
    ASSERT_NE(h, nullptr);
    ASSERT_NE(h->alternates, nullptr);
    EXPECT_STREQ(h->alternates_filename, alternates.c_str());
    const char **array = nullptr;
    ASSERT_EQ(alternates_lookup(h->alternates, "MARLENA", &array), 0);
    ASSERT_NE(array, nullptr);
    // The key's first alternate is the second word of its line.
    EXPECT_STREQ(array[0], "\xD0\x9C\xD0\x90\xD0\xA0\xD0\x9B\xD0\x95\xD0\x9D\xD0\x90");
    free(array);

    h = open(nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->alternates, nullptr);

    // Present but unreadable (a folder): the open fails.
    std::string folder = dir_.file("alternates-folder");
    qimtest::fs::create_directory(folder);
    // A name that exists but is not a readable file fails the open, unlike a missing one.
    EXPECT_EQ(open(folder.c_str()), nullptr);
}

TEST_F(MediaDb, TwoHandlesLiveSideBySide)
{
    make_db(song_row("1", "'First database'", "'A'"));
    qimtest::TempDir other;
    std::string other_db = other.file("content.db");
    qimtest::exec_sql(other_db, std::string(qimtest::song_schema()) + song_row("1", "'Second database'", "'B'") +
                                    song_row("2", "'More'", "'B'"));
    qim_mediadb_t *a = open();
    qim_mediadb_t *b = qim_mediadb_open(other_db.c_str(), other.file("search.index").c_str(), nullptr);
    ASSERT_TRUE(a && b);
    // A pointer into a's songs, kept while b is used and closed.
    const qim_song_t *in_a = qim_mediadb_song_by_num(a, 1);
    EXPECT_STREQ(qim_mediadb_song_by_num(b, 1)->title, "Second database");
    qim_mediadb_blacklist_add(b, 1);
    // Black lists belong to each handle; adding to b leaves a unchanged.
    EXPECT_FALSE(mediadb_blacklisted(a, 1));
    qim_mediadb_close(b);
    // Closing b leaves a's songs and pointers intact.
    EXPECT_STREQ(in_a->title, "First database");
    EXPECT_EQ(qim_mediadb_song_count(a), 1u);
}

TEST(MediaDbPath, CyrillicFolderName)
{
    qimtest::TempDir dir("\xD0\x9A\xD0\xB0\xD1\x80\xD0\xB0\xD0\xBE\xD0\xBA\xD0\xB5 \xD0\xB1\xD0\xB0\xD0\xB7\xD0\xB0"); // Караоке база
    std::string db = dir.file("content.db");
    std::string alternates = dir.file("alternate.txt");
    qimtest::exec_sql(db, std::string(qimtest::song_schema()) + song_row("42", "'Title'", "'Artist'"));
    qimtest::write_file(alternates, "ARTIST \xD0\x90\xD0\xA0\xD0\xA2\xD0\x98\xD0\xA1\xD0\xA2\n");
    qim_mediadb_t *h = qim_mediadb_open(db.c_str(), dir.file("search.index").c_str(), alternates.c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(qim_mediadb_song_by_num(h, 42)->title, "Title");
    EXPECT_NE(h->alternates, nullptr);
    // The handle keeps the database path exactly as given, non-ASCII bytes included.
    EXPECT_STREQ(h->dbfilename, db.c_str());
    qim_mediadb_close(h);
}

} // namespace
