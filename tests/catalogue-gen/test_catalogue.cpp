// The catalogue in memory: numbers, the ranges and spread of every column, texts, lyrics.
#include <algorithm>
#include <map>
#include <set>

#include "catalogue_gen.h"
#include "helpers.h"
#include "text.h"

namespace cg = catalogue_gen;
using cgtest::whitespace_words;

namespace {

// Checks the catalogue generator's output in memory: ascending song numbers with gaps, which
// options are accepted, repeatability by seed, the ranges and spread of the integer columns, the
// year-and-month dates, media-type and genre bits, the kinds of text, lyrics lengths and word
// frequencies. Each test builds its catalogue through make, which sets only the song count, the
// seed and the lyrics word bounds. Tests that do not look at lyrics pass 0 and 0 as the word
// bounds. Many checks count over hundreds or thousands of songs and compare the counts with
// bounds, not exact values.
cg::Catalogue make(uint32_t songs, uint64_t seed = 1, uint32_t words_min = 100, uint32_t words_max = 400) {
  cg::Options options;
  options.songs = songs;
  options.seed = seed;
  options.lyrics_words_min = words_min;
  options.lyrics_words_max = words_max;
  return cg::make_catalogue(options);
}

// True when cg::to_upper leaves the text unchanged, so a text with no letters to change, such as
// digits only, also counts as upper case.
bool all_upper(const std::string& text) { return cg::to_upper(text) == text; }

// ---- numbers ----

class GenNumbersTest : public testing::TestWithParam<uint32_t> {};

// For every size, numbers strictly ascend, so they are unique, and the last one is kMaxSongNumber.
TEST_P(GenNumbersTest, AscendingUniqueSixDigitsWithGaps) {
  const uint32_t n = GetParam();
  const cg::Catalogue catalogue = make(n, 5, 0, 0);
  ASSERT_EQ(catalogue.songs.size(), n);
  EXPECT_GE(catalogue.songs.front().num, 1);
  EXPECT_EQ(catalogue.songs.back().num, cg::kMaxSongNumber);
  uint32_t gaps = 0, above_18_bits = 0;
  for (size_t i = 1; i < n; ++i) {
    ASSERT_LT(catalogue.songs[i - 1].num, catalogue.songs[i].num) << "at " << i;
    // The comparison adds 0 or 1: 41 then 43 counts as a gap, 41 then 42 does not.
    gaps += catalogue.songs[i].num - catalogue.songs[i - 1].num > 1;
  }
  // 1 << 18 is 262144; this counts the numbers at or above it.
  for (const cg::Song& song : catalogue.songs) above_18_bits += song.num >= (1 << 18);
  EXPECT_GE(gaps, 1u);
  EXPECT_GE(above_18_bits, 1u);
  // For n = 1000 there must be more than 25 and fewer than 125 gaps, and more than 500 songs below
  // 2^18.
  if (n >= 1000) {
    // Runs of consecutive numbers with a gap now and then, most songs below 2^18.
    EXPECT_GT(gaps, n / 40);
    EXPECT_LT(gaps, n / 8);
    EXPECT_GT(n - above_18_bits, n / 2);
  }
  // The write order is a permutation of all songs, not the number order.
  std::vector<uint32_t> order = catalogue.write_order;
  // write_order holds indices into songs; once sorted it must read 0, 1, …, n-1.
  EXPECT_FALSE(std::is_sorted(order.begin(), order.end()));
  std::sort(order.begin(), order.end());
  for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(order[i], i);
}

// 10 and 200000 are the smallest and largest counts that check_options accepts below.
INSTANTIATE_TEST_SUITE_P(GenSizes, GenNumbersTest, testing::Values(10u, 11u, 19u, 20u, 21u, 1000u, 200000u));

// ---- options ----

TEST(GenOptionsTest, RefusesWhatCannotBeMade) {
  struct Case {
    uint32_t songs, words_min, words_max;
    bool ok;
  };
  // An empty result from check_options means the options are accepted. A single-value range such
  // as 7-7 is accepted; zero songs, a minimum above the maximum, or a maximum one past
  // kMaxLyricsWords is refused.
  const Case cases[] = {
      {10, 100, 400, true},      {200000, 0, 0, true},    {1000, 7, 7, true},
      {9, 100, 400, false},      {200001, 0, 0, false},   {0, 0, 0, false},
      {1000, 5, 3, false},       {1000, 0, cg::kMaxLyricsWords + 1, false},
  };
  for (const Case& c : cases) {
    cg::Options options;
    options.songs = c.songs;
    options.lyrics_words_min = c.words_min;
    options.lyrics_words_max = c.words_max;
    EXPECT_EQ(cg::check_options(options).empty(), c.ok)
        << c.songs << " songs, words " << c.words_min << "-" << c.words_max;
  }
}

// ---- determinism ----

bool same_song(const cg::Song& a, const cg::Song& b) {
  // Also compares the rendered lyrics, so two songs whose fields match but whose generated words
  // differ still count as different.
  return a.num == b.num && a.type == b.type && a.voice == b.voice && a.bvocal == b.bvocal &&
         a.date == b.date && a.key == b.key && a.tempo == b.tempo && a.genre == b.genre &&
         a.duration == b.duration && a.volume == b.volume && a.lang == b.lang && a.title == b.title &&
         a.artist == b.artist && a.composer == b.composer && a.lyricist == b.lyricist &&
         a.movie == b.movie && a.lyrics == b.lyrics && a.lyrics_words == b.lyrics_words &&
         cg::lyrics_text(a) == cg::lyrics_text(b);
}

TEST(GenDeterminismTest, SameSeedSameCatalogueOtherSeedOther) {
  // Seeds 42 and 43 differ by one, yet they must give different catalogues.
  const cg::Catalogue a = make(300, 42), b = make(300, 42), c = make(300, 43);
  ASSERT_EQ(a.songs.size(), b.songs.size());
  for (size_t i = 0; i < a.songs.size(); ++i) ASSERT_TRUE(same_song(a.songs[i], b.songs[i])) << "song " << i;
  EXPECT_EQ(a.write_order, b.write_order);
  EXPECT_EQ(a.alternates, b.alternates);

  size_t differing = 0;
  for (size_t i = 0; i < a.songs.size(); ++i) differing += !same_song(a.songs[i], c.songs[i]);
  // More than 250 of the 300 songs must differ at the same index.
  EXPECT_GT(differing, 250u);
  EXPECT_NE(a.alternates, c.alternates);
}

// ---- integer columns ----

struct Column {
  const char* name;
  // A pointer to member, read at 612 as song.*column.field.
  int32_t cg::Song::*field;
  int32_t lo, hi;
  // When false, only the range is checked; the coverage checks are skipped.
  bool spread = true;  // values spread over the range (genre is bits: see below)
};

const Column kColumns[] = {
    {"type", &cg::Song::type, cg::kTypeMin, cg::kTypeMax},
    {"voice", &cg::Song::voice, cg::kVoiceMin, cg::kVoiceMax},
    {"bvocal", &cg::Song::bvocal, cg::kBvocalMin, cg::kBvocalMax},
    {"key", &cg::Song::key, cg::kKeyMin, cg::kKeyMax},
    {"tempo", &cg::Song::tempo, cg::kTempoMin, cg::kTempoMax},
    {"genre", &cg::Song::genre, cg::kGenreMin, cg::kGenreMax, false},
    {"duration", &cg::Song::duration, cg::kDurationMin, cg::kDurationMax},
    {"volume", &cg::Song::volume, cg::kVolumeMin, cg::kVolumeMax},
};

TEST(GenColumnsTest, IntegersStayInRangeAndSpreadOverIt) {
  const cg::Catalogue catalogue = make(3000, 9, 0, 0);
  for (const Column& column : kColumns) {
    std::set<int32_t> seen;
    for (const cg::Song& song : catalogue.songs) {
      const int32_t value = song.*column.field;
      ASSERT_GE(value, column.lo) << column.name << " of song " << song.num;
      ASSERT_LE(value, column.hi) << column.name << " of song " << song.num;
      seen.insert(value);
    }
    if (!column.spread) continue;
    // Small ranges are covered whole; large ones at least reach near both ends.
    if (column.hi - column.lo <= 24) {
      EXPECT_EQ(seen.size(), static_cast<size_t>(column.hi - column.lo + 1)) << column.name;
    }
    // The extremes seen must lie within a tenth of the width from each end: for a range of 40 to
    // 240, the smallest must be at most 60 and the largest at least 220.
    EXPECT_LE(*seen.begin(), column.lo + (column.hi - column.lo) / 10) << column.name;
    EXPECT_GE(*seen.rbegin(), column.hi - (column.hi - column.lo) / 10) << column.name;
  }
}

TEST(GenColumnsTest, DatesAreYearAndMonth) {
  const cg::Catalogue catalogue = make(2000, 3, 0, 0);
  std::set<int32_t> months, years;
  for (const cg::Song& song : catalogue.songs) {
    // The date is stored as year * 100 + month, so 198705 gives year 1987 and month 5.
    const int32_t year = song.date / 100, month = song.date % 100;
    ASSERT_GE(year, cg::kYearMin) << song.date;
    ASSERT_LE(year, cg::kYearMax) << song.date;
    ASSERT_GE(month, 1) << song.date;
    ASSERT_LE(month, 12) << song.date;
    months.insert(month);
    years.insert(year);
  }
  EXPECT_EQ(months.size(), 12u);
  EXPECT_GT(years.size(), 50u);
}

TEST(GenColumnsTest, EveryMediaTypeAndGenreBitOccurs) {
  const cg::Catalogue catalogue = make(2000, 4, 0, 0);
  int32_t type_bits = 0, genre_bits = 0;
  size_t no_genre = 0, two_genres = 0;
  for (const cg::Song& song : catalogue.songs) {
    type_bits |= song.type;
    genre_bits |= song.genre;
    no_genre += song.genre == 0;
    // Counts songs with exactly two genre bits set.
    two_genres += __builtin_popcount(static_cast<unsigned>(song.genre)) == 2;
  }
  // 7 means each of the three low type bits occurs in some song; 0xFFF means each of twelve genre
  // bits does.
  EXPECT_EQ(type_bits, 7);
  EXPECT_EQ(genre_bits, 0xFFF);
  EXPECT_GT(no_genre, 0u);
  EXPECT_GT(two_genres, 100u);
}

// ---- texts ----

TEST(GenTextsTest, SmallestCatalogueHasEveryKindOfText) {
  // Ten songs is the smallest accepted catalogue, and it must still carry every kind of text.
  const cg::Catalogue catalogue = make(10, 77);
  bool double_slash = false, movie = false, null_text = false, no_lyrics = false, null_lyrics = false;
  for (const cg::Song& song : catalogue.songs) {
    double_slash |= song.title && song.title->find("//") != std::string::npos;
    movie |= song.movie && !song.movie->empty();
    // Counts only when all six text fields of one song are null.
    null_text |= !song.title && !song.artist && !song.movie && !song.lang && !song.composer && !song.lyricist;
    no_lyrics |= song.lyrics == cg::LyricsKind::kNone;
    null_lyrics |= song.lyrics == cg::LyricsKind::kNull;
  }
  EXPECT_TRUE(double_slash);
  EXPECT_TRUE(movie);
  EXPECT_TRUE(null_text);
  EXPECT_TRUE(no_lyrics);
  EXPECT_TRUE(null_lyrics);
}

TEST(GenTextsTest, TitlesArtistsAndMoviesLookLikeACatalogue) {
  const cg::Catalogue catalogue = make(3000, 11, 0, 0);
  size_t cyrillic_titles = 0, latin_titles = 0, cyrillic_artists = 0, latin_artists = 0;
  size_t double_slash = 0, upper_titles = 0, movies = 0, nulls = 0, titles = 0;
  std::map<std::pair<std::string, std::string>, int> versions;
  for (const cg::Song& song : catalogue.songs) {
    // Iterates over the addresses of the six optional fields; !*text adds 1 for each one that is
    // null.
    for (const auto* text : {&song.lang, &song.title, &song.artist, &song.composer, &song.lyricist, &song.movie}) {
      nulls += !*text;
    }
    if (song.title) {
      ++titles;
      (cg::has_cyrillic(*song.title) ? cyrillic_titles : latin_titles)++;
      double_slash += song.title->find("//") != std::string::npos;
      upper_titles += all_upper(*song.title);
      // Two slashes occur in titles, but three never may.
      EXPECT_EQ(song.title->find("///"), std::string::npos) << *song.title;
    }
    if (song.artist) {
      (cg::has_cyrillic(*song.artist) ? cyrillic_artists : latin_artists)++;
      if (song.title) ++versions[{*song.title, *song.artist}];
    }
    movies += song.movie && !song.movie->empty();
  }
  // The shares are taken of the songs that have a title, not of all songs.
  EXPECT_GT(cyrillic_titles, titles / 3);
  EXPECT_GT(latin_titles, titles / 5);
  EXPECT_GT(cyrillic_artists, 500u);
  EXPECT_GT(latin_artists, 500u);
  EXPECT_GT(double_slash, 30u);
  EXPECT_LT(double_slash, 200u);
  // Titles are stored in capitals, a few in mixed case.
  EXPECT_GT(upper_titles, titles * 9 / 10);
  EXPECT_LT(upper_titles, titles);
  EXPECT_GT(movies, 50u);
  EXPECT_LT(movies, 400u);
  EXPECT_GT(nulls, 10u);
  EXPECT_LT(nulls, 150u);
  // Several versions of one song: the same title and artist under other numbers.
  const auto repeated = std::count_if(versions.begin(), versions.end(), [](const auto& v) { return v.second > 1; });
  EXPECT_GT(repeated, 50);
}

// ---- lyrics ----

TEST(GenLyricsTest, MostSongsHaveLyricsOfTheGivenLengthInTheirLanguage) {
  struct Case {
    uint32_t lo, hi;
  };
  // Includes a single-value range, 7-7, where every text must have exactly 7 words.
  for (const Case range : {Case{100, 400}, Case{3, 5}, Case{7, 7}}) {
    const cg::Catalogue catalogue = make(400, 21, range.lo, range.hi);
    size_t with_text = 0;
    uint32_t shortest = ~0u, longest = 0;
    for (const cg::Song& song : catalogue.songs) {
      const std::string text = cg::lyrics_text(song);
      // Songs with no lyrics or null lyrics must render as empty text.
      if (song.lyrics != cg::LyricsKind::kText) {
        EXPECT_TRUE(text.empty());
        continue;
      }
      ++with_text;
      // The whitespace word count must equal the song's recorded lyrics_words.
      const auto words = static_cast<uint32_t>(whitespace_words(text).size());
      ASSERT_EQ(words, song.lyrics_words) << "song " << song.num;
      shortest = std::min(shortest, words);
      longest = std::max(longest, words);
      // The script of the lyrics follows the song's cyrillic flag.
      EXPECT_EQ(cg::has_cyrillic(text), song.cyrillic) << text.substr(0, 80);
    }
    // Of the 400 songs, more than 320 must have text, but not all of them.
    EXPECT_GT(with_text, catalogue.songs.size() * 8 / 10) << range.lo << "-" << range.hi;
    EXPECT_LT(with_text, catalogue.songs.size()) << range.lo << "-" << range.hi;
    EXPECT_GE(shortest, range.lo);
    EXPECT_LE(longest, range.hi);
    // Both ends of the range are reached once songs are many enough.
    EXPECT_LE(shortest, range.lo + (range.hi - range.lo) / 20);
    EXPECT_GE(longest, range.hi - (range.hi - range.lo) / 20);
  }
}

TEST(GenLyricsTest, WordFrequenciesFallOffLikeNaturalText) {
  const cg::Catalogue catalogue = make(200, 8);
  std::map<std::string, size_t> counts;
  size_t total = 0;
  for (const cg::Song& song : catalogue.songs) {
    // Counts words of Cyrillic lyrics only.
    if (!song.cyrillic) continue;
    for (const std::string& word : whitespace_words(cg::lyrics_text(song))) {
      // Cuts at the first comma, !, ? or ., so "word," and "word" count as one word; with none of
      // them present, substr keeps the whole word.
      ++counts[word.substr(0, word.find_first_of(",!?."))];
      ++total;
    }
  }
  std::vector<size_t> ranked;
  for (const auto& entry : counts) ranked.push_back(entry.second);
  // Sorting through reverse iterators leaves the counts in descending order.
  std::sort(ranked.rbegin(), ranked.rend());
  ASSERT_GT(ranked.size(), 250u);  // nearly the whole list is in use
  // Zipf: the most frequent word is some percent of all, the tenth about a tenth of
  // that, the hundredth about a hundredth.
  EXPECT_GT(ranked[0], total / 30);
  EXPECT_LT(ranked[0], total / 5);
  // Going from rank 1 to 10 and from 10 to 100 must each cut the count to less than a third.
  EXPECT_GT(ranked[0], 3 * ranked[9]);
  EXPECT_GT(ranked[9], 3 * ranked[99]);
}

}  // namespace
