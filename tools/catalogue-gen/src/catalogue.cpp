// Making the songs: numbers, artists, titles, movie names, the integer columns and the plan of
// each song's lyrics.
#include <algorithm>
#include <cstring>
#include <utility>

#include "catalogue_gen.h"
#include "names.h"
#include "random.h"
#include "text.h"
#include "vocabulary.h"

namespace catalogue_gen {
namespace {

// Sub-streams of the seed: each part of the output draws from its own, so that a change in
// one part leaves the others as they were.
enum StreamTag : uint64_t { kSongsStream = 1, kOrderStream = 2, kAlternatesStream = 3, kLyricsStream = 0x100000000ull };

// Lowest numbers of the two number blocks: most songs below 2^18, some above it (the high
// block), and the last song always at the largest number.
constexpr int32_t kMainBlockEnd = 290000;
constexpr int32_t kHighBlockStart = 300000;

// Appends count ascending numbers from lo on, never beyond hi: runs of consecutive numbers
// broken by gaps of a few numbers, about one gap in sixteen songs.
void fill_block(std::vector<int32_t>& numbers, uint32_t count, int32_t lo, int32_t hi, Rng& rng) {
  if (count == 0) return;
  const uint64_t spare = static_cast<uint64_t>(hi - lo + 1) - count;
  uint64_t budget = std::min<uint64_t>(spare, count / 2 + 1);
  const uint64_t gaps = std::max<uint64_t>(1, count / 16);
  const auto mean = static_cast<uint32_t>(std::max<uint64_t>(1, budget / gaps));
  int32_t n = lo;
  for (uint32_t i = 0; i < count; ++i) {
    numbers.push_back(n);
    int32_t step = 1;
    if (budget > 0 && rng.chance(1, 16)) {
      const uint64_t gap = std::min<uint64_t>(budget, 1 + rng.below(2 * mean));
      budget -= gap;
      step += static_cast<int32_t>(gap);
    }
    n += step;
  }
}

std::vector<int32_t> song_numbers(uint32_t songs, Rng& rng) {
  std::vector<int32_t> numbers;
  numbers.reserve(songs);
  const uint32_t high = songs >= 20 ? songs / 20 : 1;
  fill_block(numbers, songs - high - 1, 1 + rng.between(0, 9), kMainBlockEnd, rng);
  fill_block(numbers, high, kHighBlockStart + rng.between(0, 999), kMaxSongNumber - 1, rng);
  numbers.push_back(kMaxSongNumber);
  return numbers;
}

std::string plain_title(bool cyrillic, Rng& rng) {
  static const uint32_t kLengthWeights[] = {25, 35, 20, 12, 5, 3};  // 1 to 6 words, in percent
  uint32_t roll = rng.below(100), words = 1;
  for (const uint32_t weight : kLengthWeights) {
    if (roll < weight) break;
    roll -= weight;
    ++words;
  }
  const Vocabulary& v = vocabulary(cyrillic);
  std::string title;
  for (uint32_t i = 0; i < words; ++i) {
    if (i != 0) title += ' ';
    title += v.lower[v.draw(rng)];
  }
  return title;
}

// Titles are stored in capitals, as the machine keeps them, except a few in mixed case. A few
// join two songs with "//", some carry a version mark or punctuation.
std::string make_title(bool cyrillic, bool force_double_slash, Rng& rng) {
  std::string title = plain_title(cyrillic, rng);
  if (force_double_slash || rng.chance(3, 100)) {
    title += rng.chance(6, 10) ? "//" : " // ";
    title += plain_title(cyrillic, rng);
  }
  const uint32_t extra = rng.below(100);
  if (extra < 2) {
    title += cyrillic ? " (ремикс)" : " (remix)";
  } else if (extra < 4) {
    title += " (live)";
  } else if (extra < 6) {
    title += rng.chance(1, 2) ? "!" : "?";
  } else if (extra < 7 && cyrillic) {
    title = "«" + title + "»";
  }
  const uint32_t style = rng.below(100);
  if (style < 97) return to_upper(title);
  return style < 99 ? title_case(title) : sentence_case(title);
}

std::string make_movie(bool cyrillic, Rng& rng) {
  const Vocabulary& v = vocabulary(cyrillic);
  const uint32_t words = 1 + rng.below(3);
  std::string movie;
  for (uint32_t i = 0; i < words; ++i) {
    if (i != 0) movie += ' ';
    // Movie names use the rarer words: the list's second half.
    movie += v.lower[v.lower.size() / 2 + rng.below(static_cast<uint32_t>(v.lower.size() / 2))];
  }
  return title_case(movie);
}

int32_t media_type(Rng& rng) {
  const uint32_t roll = rng.below(100);
  if (roll < 55) return 2;   // MIDI
  if (roll < 80) return 1;   // live
  if (roll < 90) return 4;   // lossless
  static const int32_t kMixed[] = {3, 5, 6, 7};
  return kMixed[rng.below(4)];
}

int32_t genre_bits(Rng& rng) {
  const uint32_t roll = rng.below(100);
  if (roll < 1) return 0;  // not classified
  int32_t bits = 1 << rng.below(12);
  if (roll >= 80) bits |= 1 << rng.below(12);
  return bits;
}

int32_t voice_of(Rng& rng) {
  const uint32_t roll = rng.below(100);
  return roll < 45 ? 1 : roll < 85 ? 2 : 3;
}

int32_t duration_of(Rng& rng) {
  return rng.chance(9, 10) ? rng.between(150, 330) : rng.between(kDurationMin, kDurationMax);
}

// A text that is NULL in a few rows.
std::optional<std::string> nullable(std::string text, Rng& rng) {
  if (rng.chance(3, 1000)) return std::nullopt;
  return text;
}

struct SongMaker {
  const Options& options;
  Rng rng;
  NameBook names;
  std::vector<Artist> artists;
  ZipfSearch artist_zipf;
  std::vector<std::pair<std::string, bool>> movies;  // name, cyrillic
  ZipfSearch movie_zipf;

  static size_t artist_count(uint32_t songs) { return std::max<size_t>(5, songs / 6); }
  static size_t movie_count(uint32_t songs) { return std::max<size_t>(3, songs / 150); }

  explicit SongMaker(const Options& o)
      : options(o),
        rng(derive_seed(o.seed, kSongsStream)),
        artist_zipf(artist_count(o.songs), 10),
        movie_zipf(movie_count(o.songs), 3) {
    for (size_t i = 0; i < artist_count(o.songs); ++i) artists.push_back(names.make_artist(rng));
    for (size_t i = 0; i < movie_count(o.songs); ++i) {
      const bool cyrillic = rng.chance(6, 10);
      movies.emplace_back(make_movie(cyrillic, rng), cyrillic);
    }
  }

  void fill_lyrics_plan(Song& song) {
    const uint32_t roll = rng.below(100);
    if (roll < 88) {
      song.lyrics = LyricsKind::kText;
      song.lyrics_words = options.lyrics_words_min +
                          rng.below(options.lyrics_words_max - options.lyrics_words_min + 1);
    } else {
      song.lyrics = roll < 96 ? LyricsKind::kNone : LyricsKind::kNull;
    }
    song.upper_lyrics = !rng.chance(1, 10);
    song.lyrics_seed = derive_seed(options.seed, kLyricsStream + static_cast<uint32_t>(song.num));
  }

  // A song of the given number; earlier songs may lend it their title and artist (another
  // version of the same song).
  Song make(int32_t num, const std::vector<Song>& earlier, bool force_double_slash, bool force_movie) {
    Song song;
    song.num = num;
    if (!earlier.empty() && !force_double_slash && rng.chance(8, 100)) {
      const Song& original = earlier[rng.below(static_cast<uint32_t>(earlier.size()))];
      song.title = original.title;
      song.artist = original.artist;
      song.movie = original.movie;
      song.cyrillic = original.cyrillic;
    } else {
      const Artist& artist = artists[artist_zipf.draw(rng)];
      names.mark_used(artist);
      song.cyrillic = rng.chance(9, 10) ? artist.cyrillic_language : !artist.cyrillic_language;
      std::string title = make_title(song.cyrillic, force_double_slash, rng);
      song.title = force_double_slash ? std::optional(title) : nullable(title, rng);
      song.artist = nullable(artist.name, rng);
      std::string movie;
      if (force_movie || rng.chance(5, 100)) movie = movies[movie_zipf.draw(rng)].first;
      song.movie = force_movie ? std::optional(movie) : nullable(movie, rng);
    }
    song.lang = nullable(song.cyrillic ? "RU" : "EN", rng);
    song.type = media_type(rng);
    song.voice = voice_of(rng);
    song.bvocal = rng.between(kBvocalMin, kBvocalMax);
    song.date = rng.between(kYearMin, kYearMax) * 100 + rng.between(1, 12);
    song.key = rng.between(kKeyMin, kKeyMax);
    song.tempo = rng.between(kTempoMin, kTempoMax);
    song.genre = genre_bits(rng);
    song.duration = duration_of(rng);
    song.volume = rng.between(kVolumeMin, kVolumeMax);
    song.composer = nullable(rng.chance(3, 10) ? artists[rng.below(static_cast<uint32_t>(artists.size()))].name : "", rng);
    song.lyricist = nullable(rng.chance(2, 10) ? artists[rng.below(static_cast<uint32_t>(artists.size()))].name : "", rng);
    fill_lyrics_plan(song);
    return song;
  }
};

// One song in the middle has NULL in every text column and its lyrics: readers must take
// NULL for empty wherever the machine's file has it.
void make_all_null(Song& song) {
  song.lang.reset();
  song.title.reset();
  song.artist.reset();
  song.composer.reset();
  song.lyricist.reset();
  song.movie.reset();
  song.lyrics = LyricsKind::kNull;
}

}  // namespace

std::string check_options(const Options& options) {
  if (options.songs < kMinSongs || options.songs > kMaxSongs) {
    return "the number of songs must be from " + std::to_string(kMinSongs) + " to " +
           std::to_string(kMaxSongs);
  }
  if (options.lyrics_words_min > options.lyrics_words_max) {
    return "the least number of lyrics words is above the greatest";
  }
  if (options.lyrics_words_max > kMaxLyricsWords) {
    return "at most " + std::to_string(kMaxLyricsWords) + " lyrics words";
  }
  return {};
}

Catalogue make_catalogue(const Options& options) {
  Catalogue catalogue;
  SongMaker maker(options);
  const std::vector<int32_t> numbers = song_numbers(options.songs, maker.rng);
  catalogue.songs.reserve(numbers.size());
  // Fixed positions make sure that even the smallest catalogue has a "//" title, a movie
  // name, NULL texts and a song without lyrics.
  const size_t double_slash_at = 1, movie_at = 2, no_lyrics_at = 3, all_null_at = numbers.size() / 2;
  for (size_t i = 0; i < numbers.size(); ++i) {
    Song song = maker.make(numbers[i], catalogue.songs, i == double_slash_at, i == movie_at);
    if (i == no_lyrics_at) song.lyrics = LyricsKind::kNone;
    if (i == all_null_at) make_all_null(song);
    catalogue.songs.push_back(std::move(song));
  }

  // Rows go into the tables in shuffled order (Fisher-Yates).
  Rng order_rng(derive_seed(options.seed, kOrderStream));
  catalogue.write_order.resize(catalogue.songs.size());
  for (uint32_t i = 0; i < catalogue.write_order.size(); ++i) catalogue.write_order[i] = i;
  for (size_t i = catalogue.write_order.size() - 1; i > 0; --i) {
    std::swap(catalogue.write_order[i], catalogue.write_order[order_rng.below(static_cast<uint32_t>(i + 1))]);
  }

  Rng alternates_rng(derive_seed(options.seed, kAlternatesStream));
  catalogue.alternates = maker.names.alternates(alternates_rng);
  return catalogue;
}

// Lines of four to eight words, a blank line after every fourth; some lines end in a mark.
// Written through a raw pointer into a buffer sized for the longest words: tens of millions of
// words make the lyrics of a large catalogue.
void lyrics_text(const Song& song, std::string& text) {
  text.clear();
  if (song.lyrics != LyricsKind::kText) return;
  const Vocabulary& v = vocabulary(song.cyrillic);
  static const char* const kEnds[] = {",", "!", "?", "...", "", "", "", ""};
  constexpr size_t kMarkAndBreak = 5;  // "..." and "\n\n"
  text.resize(song.lyrics_words * (v.longest + 1 + kMarkAndBreak));
  char* const begin = &text[0];
  char* out = begin;
  const auto put = [&out](const std::string& word) {
    std::memcpy(out, word.data(), word.size());
    out += word.size();
  };
  Rng rng(song.lyrics_seed);
  uint32_t line_words = 0, line_length = 4 + rng.below(5), lines = 0;
  for (uint32_t i = 0; i < song.lyrics_words; ++i) {
    const size_t word = v.draw(rng);
    if (line_words == 0) {
      put(song.upper_lyrics ? v.upper[word] : v.capitalised[word]);
    } else {
      *out++ = ' ';
      put(song.upper_lyrics ? v.upper[word] : v.lower[word]);
    }
    if (++line_words == line_length && i + 1 < song.lyrics_words) {
      const char* end = kEnds[rng.below(8)];
      while (*end != '\0') *out++ = *end++;
      *out++ = '\n';
      if (++lines % 4 == 0) *out++ = '\n';
      line_words = 0;
      line_length = 4 + rng.below(5);
    }
  }
  text.resize(static_cast<size_t>(out - begin));
}

std::string lyrics_text(const Song& song) {
  std::string text;
  lyrics_text(song, text);
  return text;
}

}  // namespace catalogue_gen
