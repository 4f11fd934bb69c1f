// The written files: the song database read back by column position, the lyrics index option,
// the alternates file read by the rules of the application's reader, byte-identical output,
// failures, and the command-line program.
#include <sys/wait.h>

#include <map>
#include <set>

#include "catalogue_gen.h"
#include "helpers.h"
#include "text.h"

namespace cg = catalogue_gen;
using cgtest::ReadDb;
using cgtest::ScratchDir;

namespace {

// Sets only the song count, seed and lyrics word range; every other field keeps the default of
// cg::Options, which here includes writing the lyrics index, as the index test relies on.
cg::Options options_of(uint32_t songs, uint64_t seed, uint32_t words_min = 20, uint32_t words_max = 60) {
  cg::Options options;
  options.songs = songs;
  options.seed = seed;
  options.lyrics_words_min = words_min;
  options.lyrics_words_max = words_max;
  return options;
}

// ASSERT_TRUE inside a void helper returns from this helper only, so the calling test goes on
// after a failed generation; the streamed error text shows why it failed.
void generate_ok(const cg::Options& options, const std::string& db, const std::string& alt) {
  std::string error;
  ASSERT_TRUE(cg::generate(options, db, alt, &error)) << error;
}

// Passes the value back as std::optional<std::string>, so a song's text field has the same type as
// a row cell and an absent value matches only a NULL cell.
std::optional<std::string> text_or_null(const std::optional<std::string>& text) { return text; }

// ---- database ----

TEST(GenDatabaseTest, RowsReadBackByColumnPositionAsMade) {
  ScratchDir dir;
  const cg::Options options = options_of(250, 31);
  generate_ok(options, dir.file("content.db"), "");
  // The same options build the same catalogue in memory, so it serves as the expected content of
  // the written file.
  const cg::Catalogue catalogue = cg::make_catalogue(options);
  ReadDb db(dir.file("content.db"));

  EXPECT_EQ(db.single("SELECT count(num) FROM media_info;"), "250");
  // Ordering by num lines row i up with catalogue.songs[i], which holds only while the catalogue
  // keeps its songs in ascending number order.
  const auto rows = db.rows("SELECT * FROM media_info ORDER BY num;");
  ASSERT_EQ(rows.size(), catalogue.songs.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const cg::Song& song = catalogue.songs[i];
    const auto& row = rows[i];
    // Sixteen columns, read by position: ten integers in the order of the array below, then six
    // texts from lang to movie.
    ASSERT_EQ(row.size(), 16u);
    const int32_t numbers[] = {song.num, song.type,  song.voice,    song.bvocal, song.date,
                               song.key, song.tempo, song.genre, song.duration, song.volume};
    for (int c = 0; c < 10; ++c) {
      // An integer column must never be NULL; ASSERT ends the test at the first one instead of
      // dereferencing an empty cell.
      ASSERT_TRUE(row[c]) << "column " << c << " of song " << song.num;
      // Cells come back as text, so each number is compared in its decimal form, e.g. a tempo of
      // -2 must read "-2".
      EXPECT_EQ(*row[c], std::to_string(numbers[c])) << "column " << c << " of song " << song.num;
    }
    EXPECT_EQ(row[10], text_or_null(song.lang));
    EXPECT_EQ(row[11], text_or_null(song.title));
    EXPECT_EQ(row[12], text_or_null(song.artist));
    EXPECT_EQ(row[13], text_or_null(song.composer));
    EXPECT_EQ(row[14], text_or_null(song.lyricist));
    EXPECT_EQ(row[15], text_or_null(song.movie));

    const auto lyrics = db.rows("SELECT * FROM media_lyrics WHERE num=?;", song.num);
    // The three kinds map to three states of the lyrics table: no row, one row whose second column
    // is NULL, or one row holding the generated text.
    switch (song.lyrics) {
      case cg::LyricsKind::kNone:
        EXPECT_TRUE(lyrics.empty()) << song.num;
        break;
      case cg::LyricsKind::kNull:
        ASSERT_EQ(lyrics.size(), 1u) << song.num;
        EXPECT_FALSE(lyrics[0][1]) << song.num;
        break;
      case cg::LyricsKind::kText:
        ASSERT_EQ(lyrics.size(), 1u) << song.num;
        EXPECT_EQ(lyrics[0][1], cg::lyrics_text(song)) << song.num;
        break;
    }
  }
  // Rows are stored out of number order: a reader that forgets ORDER BY notices.
  EXPECT_NE(db.rows("SELECT num FROM media_info ORDER BY rowid;"),
            db.rows("SELECT num FROM media_info ORDER BY num;"));
  // NULL texts are real NULLs, not empty strings.
  EXPECT_NE(db.single("SELECT count(*) FROM media_info WHERE title IS NULL;"), "0");
  // Both kinds of NULL must occur at least once in these 250 songs of seed 31, or the NULL checks
  // above would pass without being exercised.
  EXPECT_NE(db.single("SELECT count(*) FROM media_lyrics WHERE lyrics IS NULL;"), "0");
}

// Joins the last column of each plan row, SQLite's description of the step, one per line; a NULL
// description adds an empty line. The bound 1 is only a sample song number.
std::string lyrics_plan(const ReadDb& db) {
  std::string plan;
  for (const auto& row : db.rows("EXPLAIN QUERY PLAN SELECT * FROM media_lyrics WHERE num=?;", 1)) {
    plan += row.back().value_or("") + "\n";
  }
  return plan;
}

TEST(GenDatabaseTest, LyricsIndexOnlyWhenAskedFor) {
  ScratchDir dir;
  // One or two lyric words per song keep both files small; only the index differs between them.
  cg::Options options = options_of(50, 2, 1, 2);
  // Default options, so this file carries the index.
  generate_ok(options, dir.file("indexed.db"), "");
  options.lyrics_index = false;
  generate_ok(options, dir.file("plain.db"), "");

  ReadDb indexed(dir.file("indexed.db"));
  EXPECT_EQ(indexed.single("SELECT count(*) FROM pragma_index_list('media_lyrics');"), "1");
  // The inner query yields the single index of media_lyrics, and its only column must be num.
  EXPECT_EQ(indexed.single("SELECT name FROM pragma_index_info("
                           "(SELECT name FROM pragma_index_list('media_lyrics')));"),
            "num");
  // SQLite's plan mentions "USING INDEX" when the lookup by num goes through the index.
  EXPECT_NE(lyrics_plan(indexed).find("USING INDEX"), std::string::npos) << lyrics_plan(indexed);

  ReadDb plain(dir.file("plain.db"));
  EXPECT_EQ(plain.single("SELECT count(*) FROM pragma_index_list('media_lyrics');"), "0");
  // Without the index the same lookup reads the whole table, which the plan calls "SCAN".
  EXPECT_NE(lyrics_plan(plain).find("SCAN"), std::string::npos) << lyrics_plan(plain);
  // Everything else is the same.
  EXPECT_EQ(plain.rows("SELECT * FROM media_lyrics ORDER BY num;"), indexed.rows("SELECT * FROM media_lyrics ORDER BY num;"));
  // Apart from the index, both files hold the same rows in both tables.
  EXPECT_EQ(plain.rows("SELECT * FROM media_info ORDER BY num;"), indexed.rows("SELECT * FROM media_info ORDER BY num;"));
}

// ---- byte-identical output ----

TEST(GenFilesTest, SameSeedGivesIdenticalFilesOtherSeedOtherFiles) {
  ScratchDir dir;
  generate_ok(options_of(400, 1234), dir.file("a.db"), dir.file("a.txt"));
  generate_ok(options_of(400, 1234), dir.file("b.db"), dir.file("b.txt"));
  generate_ok(options_of(400, 1235), dir.file("c.db"), dir.file("c.txt"));
  const std::string a = cgtest::read_file(dir.file("a.db"));
  // A file above 10000 bytes shows a real database was written, so the equality below does not
  // compare two near-empty files.
  ASSERT_GT(a.size(), 10000u);
  // EXPECT_TRUE on == rather than EXPECT_EQ keeps a failure from printing two binary files.
  EXPECT_TRUE(a == cgtest::read_file(dir.file("b.db")));
  // A seed one higher must already change the bytes.
  EXPECT_FALSE(a == cgtest::read_file(dir.file("c.db")));
  const std::string alt = cgtest::read_file(dir.file("a.txt"));
  ASSERT_FALSE(alt.empty());
  EXPECT_EQ(alt, cgtest::read_file(dir.file("b.txt")));
  EXPECT_NE(alt, cgtest::read_file(dir.file("c.txt")));
}

TEST(GenFilesTest, ReplacesAnOldFileAndLeavesNoPartialFileBehind) {
  ScratchDir dir;
  const std::string db = dir.file("content.db"), alt = dir.file("alternate.txt");
  generate_ok(options_of(30, 1), db, alt);
  generate_ok(options_of(40, 2), db, alt);
  // 40 rather than 30 shows the second run replaced the first file.
  EXPECT_EQ(ReadDb(db).single("SELECT count(num) FROM media_info;"), "40");
  EXPECT_EQ(cgtest::read_file(alt), [&] {
    std::string text;
    // The expected file is each catalogue line followed by a line feed, the last line included.
    for (const std::string& line : cg::make_catalogue(options_of(40, 2)).alternates) text += line + "\n";
    return text;
  }());
  // A successful run leaves none of its ".part" files behind.
  EXPECT_FALSE(cgtest::file_exists(db + ".part"));
  EXPECT_FALSE(cgtest::file_exists(alt + ".part"));
}

TEST(GenFilesTest, UnwritablePlacesAndBadOptionsFailWithAMessage) {
  ScratchDir dir;
  struct Case {
    const char* what;
    cg::Options options;
    std::string db, alt;
  };
  // Each case spoils one thing and names no second file to write.
  const Case cases[] = {
      {"database in a missing folder", options_of(10, 1), dir.file("missing/content.db"), ""},
      {"alternates in a missing folder", options_of(10, 1), "", dir.file("missing/alternate.txt")},
      {"too few songs", options_of(9, 1), dir.file("content.db"), ""},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(cg::generate(c.options, c.db, c.alt, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
  // The refused song count left no database behind.
  EXPECT_FALSE(cgtest::file_exists(dir.file("content.db")));
}

// Both files are complete before either replaces an old one: when one cannot be written, the
// other old file stays as it was too, and no temporary file is left.
TEST(GenFilesTest, AFailureReplacesNeitherFile) {
  ScratchDir dir;
  const std::string db = dir.file("content.db"), alt = dir.file("alternate.txt");
  // A path inside a folder that does not exist, so writing it fails.
  const std::string missing = dir.file("missing/x");
  struct Case {
    const char* what;
    std::string db, alt;
  };
  const Case cases[] = {
      {"alternates cannot be written", db, missing},
      {"database cannot be written", missing, alt},
  };
  for (const Case& c : cases) {
    // Both old files are written again before each case, so every case starts from the same state.
    cgtest::write_file(db, "old database");
    cgtest::write_file(alt, "old alternates");
    std::string error;
    EXPECT_FALSE(cg::generate(options_of(10, 1), c.db, c.alt, &error)) << c.what;
    // The message must name the path that could not be written.
    EXPECT_NE(error.find(missing), std::string::npos) << c.what << ": " << error;
    // The file that could have been written still holds its old content.
    EXPECT_EQ(cgtest::read_file(db), "old database") << c.what;
    EXPECT_EQ(cgtest::read_file(alt), "old alternates") << c.what;
    EXPECT_FALSE(cgtest::file_exists(db + ".part")) << c.what;
    EXPECT_FALSE(cgtest::file_exists(alt + ".part")) << c.what;
  }
}

// ---- alternates file ----

// The application reads the file in pieces of at most 119 bytes, upper-cases each line, cuts
// it into words and keeps the first nine: the key and up to eight alternates.
struct AlternatesLine {
  // First word of the line, upper-cased.
  std::string key;
  // The words after the key, at most eight when the line is well formed.
  std::vector<std::string> alternates;
};

// Splits the text at line feeds and applies the reader's rules, reporting each broken rule as a
// non-fatal failure and going on with the next line.
std::vector<AlternatesLine> read_alternates(const std::string& text) {
  std::vector<AlternatesLine> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    // A last line without a line feed is reported, and reading stops there.
    EXPECT_NE(end, std::string::npos) << "last line without a line feed";
    if (end == std::string::npos) break;
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    // The line and its line feed must fit in one piece: a 118-byte line makes 119 and passes, a
    // 119-byte line makes 120 and fails.
    EXPECT_LT(line.size() + 1, 120u) << "line read in pieces: " << line;
    EXPECT_EQ(line.find('\r'), std::string::npos) << line;
    // Upper-cased before splitting, as the reader does, so keys compare the way the application
    // sees them.
    const std::vector<std::string> words = cgtest::split_words(catalogue_gen::to_upper(line));
    EXPECT_GE(words.size(), 2u) << "a line without alternates: " << line;
    EXPECT_LE(words.size(), 9u) << "words past the ninth are lost: " << line;
    // A line with fewer than two words has already been reported; it adds nothing to the result.
    if (words.size() < 2) continue;
    lines.push_back({words[0], std::vector<std::string>(words.begin() + 1, words.end())});
  }
  return lines;
}

TEST(GenAlternatesTest, PairsBothSpellingsOfMostArtistWords) {
  ScratchDir dir;
  // Lyrics of zero words keep the 2000-song database small; only artists and alternates are
  // checked here.
  const cg::Options options = options_of(2000, 17, 0, 0);
  generate_ok(options, dir.file("content.db"), dir.file("alternate.txt"));
  const std::vector<AlternatesLine> lines = read_alternates(cgtest::read_file(dir.file("alternate.txt")));
  ASSERT_GT(lines.size(), 100u);

  // Merges every line with the same key into one list of alternates.
  std::map<std::string, std::vector<std::string>> dictionary;
  size_t cyrillic_keys = 0, latin_keys = 0;
  for (const AlternatesLine& line : lines) {
    // Each line pairs the alphabets: a Cyrillic key with Latin spellings or the reverse.
    for (const std::string& alternate : line.alternates) {
      // Key and alternate must be in different alphabets, Cyrillic on exactly one side.
      EXPECT_NE(cg::has_cyrillic(line.key), cg::has_cyrillic(alternate)) << line.key << " " << alternate;
    }
    (cg::has_cyrillic(line.key) ? cyrillic_keys : latin_keys)++;
    auto& list = dictionary[line.key];
    list.insert(list.end(), line.alternates.begin(), line.alternates.end());
  }
  // More than 50 lines in each direction.
  EXPECT_GT(cyrillic_keys, 50u);
  EXPECT_GT(latin_keys, 50u);
  // Some keys come on two lines, some with two alternates at once.
  EXPECT_LT(dictionary.size(), lines.size());
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const AlternatesLine& l) { return l.alternates.size() >= 2; }));

  // Most words of the songs' artists are keys, in both alphabets.
  ReadDb db(dir.file("content.db"));
  // Every upper-cased word of every non-NULL artist, under the same case rule as the reader.
  std::set<std::string> artist_words;
  for (const auto& row : db.rows("SELECT artist FROM media_info WHERE artist IS NOT NULL;")) {
    for (const std::string& word : cgtest::split_words(cg::to_upper(*row[0]))) artist_words.insert(word);
  }
  // Connecting words and group prefixes are not name words and are not expected as keys.
  const std::set<std::string> joiners = {"&", "И", "I", "FEAT.", "THE", "ГРУППА", "ВИА"};
  size_t name_words = 0, covered = 0;
  for (const std::string& word : artist_words) {
    // Words holding a guillemet are skipped along with the joiners.
    if (joiners.count(word) != 0 || word.find("«") != std::string::npos || word.find("»") != std::string::npos) continue;
    ++name_words;
    // A map holds each key at most once, so this adds 0 or 1.
    covered += dictionary.count(word);
  }
  ASSERT_GT(name_words, 100u);
  // The integer bound needs more than 60 percent: with 200 name words, more than 120 must be keys.
  EXPECT_GT(covered, name_words * 6 / 10) << covered << " of " << name_words;
  // At least one name word has no line of its own.
  EXPECT_LT(covered, name_words);
}

// ---- the program ----

#ifndef CATALOGUE_GEN_EXE
#error "CATALOGUE_GEN_EXE: path of the catalogue-gen program"
#endif

// The shell runs the program with both outputs discarded; the result is its exit status, or -1
// when it did not exit normally.
int run(const std::string& arguments) {
  const int status = std::system((std::string(CATALOGUE_GEN_EXE) + " " + arguments + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(GenProgramTest, WritesWhatTheLibraryWrites) {
  ScratchDir dir;
  // --lyrics-words 10-30 gives the word range and --no-lyrics-index turns the index off, matching
  // the options built below.
  ASSERT_EQ(run("--songs 120 --seed 99 --lyrics-words 10-30 --no-lyrics-index --out-db " + dir.file("cli.db") +
                " --out-alt " + dir.file("cli.txt")),
            0);
  cg::Options options = options_of(120, 99, 10, 30);
  options.lyrics_index = false;
  generate_ok(options, dir.file("lib.db"), dir.file("lib.txt"));
  // == under EXPECT_TRUE again keeps binary files out of a failure message.
  EXPECT_TRUE(cgtest::read_file(dir.file("cli.db")) == cgtest::read_file(dir.file("lib.db")));
  EXPECT_EQ(cgtest::read_file(dir.file("cli.txt")), cgtest::read_file(dir.file("lib.txt")));
}

TEST(GenProgramTest, RefusesBadArguments) {
  ScratchDir dir;
  const std::string out = " --out-db " + dir.file("x.db");
  // out.substr(0, 0) is empty, so the "--seed" case is that option alone.
  const std::string cases[] = {
      "--songs 9" + out,
      "--songs 200001" + out,
      "--songs abc" + out,
      "--songs -5" + out,
      "--seed" + out.substr(0, 0),
      "--lyrics-words 5-3" + out,
      "--lyrics-words 5" + out,
      "--lyrics-words -" + out,
      "--colour red" + out,
      "--songs 10",
      "--songs 10 --out-db",
  };
  // Every refused command line exits with status 2.
  for (const std::string& arguments : cases) EXPECT_EQ(run(arguments), 2) << arguments;
  // None of the refused runs created the database file.
  EXPECT_FALSE(cgtest::file_exists(dir.file("x.db")));
}

// One file named by both --out-db and --out-alt (by the same or another path, or a link) is
// refused with a message naming it: the alternates would replace the database. Nothing changes.
TEST(GenProgramTest, RefusesOneFileForBothOutputs) {
  ScratchDir dir;
  const std::string db = dir.file("content.db");
  cgtest::write_file(db, "old database");
  // A symbolic link and a hard link both lead to the same existing database.
  ASSERT_EQ(symlink(db.c_str(), dir.file("link.db").c_str()), 0);
  ASSERT_EQ(link(db.c_str(), dir.file("hard.db").c_str()), 0);
  // Each case names one file twice; in the last neither name exists yet.
  const struct {
    const char* what;
    std::string db, alt;
  } cases[] = {
      {"same path", db, db},
      {"same path spelt otherwise", db, dir.file("./content.db")},
      {"a symbolic link", db, dir.file("link.db")},
      {"a hard link", dir.file("hard.db"), db},
      {"a new file", dir.file("new.db"), dir.file("./new.db")},
  };
  for (const auto& c : cases) {
    const std::string err = dir.file("stderr.txt");
    // Standard error goes to a file so the message can be read back.
    const std::string command = std::string(CATALOGUE_GEN_EXE) + " --songs 10 --out-db " + c.db + " --out-alt " +
                                c.alt + " >/dev/null 2>" + err;
    const int status = std::system(command.c_str());
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 2) << c.what;
    const std::string message = cgtest::read_file(err);
    // The message says "same file" and names the database path as it was given.
    EXPECT_NE(message.find("same file"), std::string::npos) << c.what << ": " << message;
    EXPECT_NE(message.find(c.db), std::string::npos) << c.what << ": " << message;
    // Removed so the next case reads only its own message.
    std::remove(err.c_str());
    EXPECT_EQ(cgtest::read_file(db), "old database") << c.what;
    // Even when both names point to a file not yet made, none is created.
    EXPECT_FALSE(cgtest::file_exists(dir.file("new.db"))) << c.what;
    EXPECT_FALSE(cgtest::file_exists(db + ".part")) << c.what;
  }
  std::string error;
  // The library refuses too, when given the database and a symbolic link to it directly.
  EXPECT_FALSE(cg::generate(options_of(10, 1), db, dir.file("link.db"), &error));
  EXPECT_EQ(cgtest::read_file(db), "old database");
}

}  // namespace
