// A generated catalogue opens, and every record reads back equal to its row.
//
// The suite uses a catalogue of a few thousand songs; QIMINDEX_CATALOGUE_SONGS sets another size
// for a run by hand (the generator takes up to 200,000).
#include "alternates.h"
#include "catalogue_gen.h"
#include "fixture.h"
#include "qim_mediadb.h"
#include "qimplatform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

uint32_t catalogue_size()
{
    const char *env = std::getenv("QIMINDEX_CATALOGUE_SONGS");
    return env ? static_cast<uint32_t>(std::strtoul(env, nullptr, 10)) : 3000;
}

std::string without_double_slashes(std::string title)
{
    std::string out;
    for (size_t i = 0; i < title.size(); ++i) {
        if (title[i] == '/' && i + 1 < title.size() && title[i + 1] == '/') {
            out += ' ';
            ++i;
        } else {
            out += title[i];
        }
    }
    return out;
}

std::string text_or_empty(sqlite3_stmt *st, int col)
{
    const unsigned char *t = sqlite3_column_text(st, col);
    return t ? std::string(reinterpret_cast<const char *>(t), static_cast<size_t>(sqlite3_column_bytes(st, col)))
             : std::string();
}

class GeneratedCatalogue : public ::testing::Test {
protected:
    void SetUp() override
    {
        options_.songs = catalogue_size();
        options_.seed = 20240611;
        options_.lyrics_words_min = 5; // lyrics are not read here: keep the file small
        options_.lyrics_words_max = 20;
        ASSERT_EQ(catalogue_gen::check_options(options_), "");
        std::string error;
        ASSERT_TRUE(catalogue_gen::generate(options_, db_path(), alt_path(), &error)) << error;
        h_ = qim_mediadb_open(db_path().c_str(), dir_.file("search.index").c_str(), alt_path().c_str());
        ASSERT_NE(h_, nullptr);
    }
    void TearDown() override { qim_mediadb_close(h_); }

    std::string db_path() const { return dir_.file("content.db"); }
    std::string alt_path() const { return dir_.file("alternate.txt"); }

    qimtest::TempDir dir_;
    catalogue_gen::Options options_;
    qim_mediadb_t *h_ = nullptr;
};

// Reads media_info on its own connection in number order and walks the handle's positions in step
// with it, so row i of the query must be song i of the handle, with every column equal.
TEST_F(GeneratedCatalogue, EveryRecordEqualsItsRow)
{
    sqlite3 *db = nullptr;
    // Read-only, so this second connection cannot change the file that the handle has open.
    ASSERT_EQ(sqlite3_open_v2(db_path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt *st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT * FROM media_info ORDER BY num", -1, &st, nullptr), SQLITE_OK);
    uint32_t position = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        // Checked before song_at so that a handle holding fewer songs than the table fails here.
        // Past the end, song_at returns null, which the next lines would dereference.
        ASSERT_LT(position, qim_mediadb_song_count(h_));
        const qim_song_t *s = qim_mediadb_song_at(h_, position);
        const int32_t num = sqlite3_column_int(st, 0);
        ASSERT_EQ(s->num, num);
        // Looking a song up by number must give the same pointer as looking it up by position, not
        // an equal copy elsewhere.
        ASSERT_EQ(qim_mediadb_song_by_num(h_, num), s);
        // Columns 0 to 9 are the integer columns in table order. ints lists the fields in that
        // same order, so ints[c] pairs with column c.
        const int32_t ints[] = {s->num,   s->type,  s->voice, s->bvocal,   s->date,
                                s->key,   s->tempo, s->genre, s->duration, s->column9_value};
        for (int c = 0; c < 10; ++c)
            ASSERT_EQ(ints[c], sqlite3_column_int(st, c)) << "song " << num << " column " << c;
        ASSERT_EQ(s->column10_text, text_or_empty(st, 10)) << num;
        // The stored title is not read as it stands: each "//" in it must come back as one space.
        ASSERT_EQ(s->title, without_double_slashes(text_or_empty(st, 11))) << num;
        ASSERT_EQ(s->artist, text_or_empty(st, 12)) << num;
        // The loader does not read columns 13 and 14, so these fields stay empty whatever the row
        // holds.
        ASSERT_STREQ(s->column13_text, "");
        ASSERT_STREQ(s->column14_text, "");
        ASSERT_EQ(s->movie, text_or_empty(st, 15)) << num;
        ++position;
    }
    // Checked after the loop: the handle has no songs beyond the table's rows, and the table has
    // the number the options asked for.
    EXPECT_EQ(position, qim_mediadb_song_count(h_));
    EXPECT_EQ(position, options_.songs);
    sqlite3_finalize(st);
    sqlite3_close(db);
}

TEST_F(GeneratedCatalogue, RecordsMatchTheGeneratorsSongs)
{
    // The same catalogue, as the generator holds it in memory: an independent account of the rows.
    const catalogue_gen::Catalogue c = catalogue_gen::make_catalogue(options_);
    // make_catalogue with the fixture's options must give as many songs as the generated file
    // holds. The index loop below relies on that.
    ASSERT_EQ(c.songs.size(), qim_mediadb_song_count(h_));
    size_t with_slashes = 0;
    for (size_t i = 0; i < c.songs.size(); ++i) {
        const catalogue_gen::Song &g = c.songs[i];
        const qim_song_t *s = qim_mediadb_song_at(h_, static_cast<uint32_t>(i));
        // A number mismatch stops the test, because every later comparison at this position would
        // fail for the same cause.
        ASSERT_EQ(s->num, g.num);
        EXPECT_EQ(s->type, g.type);
        EXPECT_EQ(s->genre, g.genre);
        EXPECT_EQ(s->date, g.date);
        EXPECT_EQ(s->duration, g.duration);
        // A title, artist or movie the generator leaves unset reads back as an empty string.
        EXPECT_EQ(s->title, without_double_slashes(g.title.value_or(""))) << g.num;
        EXPECT_EQ(s->artist, g.artist.value_or("")) << g.num;
        EXPECT_EQ(s->movie, g.movie.value_or("")) << g.num;
        // Counts generator titles that contain "//". The check after the loop then fails if no
        // title tests the slash rule.
        with_slashes += g.title && g.title->find("//") != std::string::npos;
    }
    EXPECT_GT(with_slashes, 0u) << "the catalogue has titles with \"//\"";
}

// Every alternates line the generator wrote must load so that its first word, as a key, leads to
// its second word.
TEST_F(GeneratedCatalogue, AlternatesFileLoads)
{
    alternates_t *d = nullptr;
    ASSERT_EQ(alternates_load(alt_path().c_str(), &d), 0);
    const catalogue_gen::Catalogue c = catalogue_gen::make_catalogue(options_);
    ASSERT_FALSE(c.alternates.empty());
    text_buf_t upper = {}, words = {};
    size_t checked = 0;
    for (const std::string &line : c.alternates) {
        // Each line is upper-cased and split the same way for each line, so the tokens are in the
        // same form as the dictionary's keys.
        ASSERT_EQ(platform_utf8_toupper(&upper, line.c_str()), 0);
        // Room for TEXT_TOKENS_MAX tokens and the null entry that ends the list.
        const char *tokens[TEXT_TOKENS_MAX + 1];
        ASSERT_GE(text_tokens(&words, upper.data, tokens), 0);
        // A line with fewer than two words has no pair to look up.
        if (!tokens[0] || !tokens[1])
            continue;
        const char **found = nullptr;
        ASSERT_EQ(alternates_lookup(d, tokens[0], &found), 0);
        ASSERT_NE(found, nullptr) << line;
        bool has_second = false;
        // found is a null-ended array of words; the line's second word must be one of them.
        for (const char **w = found; *w; ++w)
            has_second |= std::string(*w) == tokens[1];
        EXPECT_TRUE(has_second) << line;
        // The caller frees the array itself.
        free(found);
        ++checked;
    }
    EXPECT_GT(checked, 0u);
    // The buffers are reused across lines and freed once, here, after the loop.
    text_buf_free(&upper);
    text_buf_free(&words);
    alternates_free(&d);
}

} // namespace
