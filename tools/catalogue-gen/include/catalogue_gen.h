// The catalogue generator: a stand-in for the karaoke machine's content, its song database
// ("content.db", SQLite) and its alternates file ("alternate.txt").
//
// The output depends only on the options: the same seed and size give byte-identical files
// on every machine with the same SQLite version (the generator draws from its own fixed
// random number generator and integer-only distributions).
//
// Tables written:
//   media_info   (num, type, voice, bvocal, date, key, tempo, genre, duration, volume,
//                 lang, title, artist, composer, lyricist, movie)   columns 0..15
//   media_lyrics (num, lyrics)                                      columns 0..1
// Rows are written in shuffled order (readers must sort by num themselves). media_info has a
// unique index on num; media_lyrics has one only when Options::lyrics_index is set.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace catalogue_gen {

constexpr uint32_t kMinSongs = 10;
constexpr uint32_t kMaxSongs = 200000;
constexpr int32_t kMaxSongNumber = 999999;
constexpr uint32_t kMaxLyricsWords = 100000;

// Ranges of the integer columns (both ends included).
constexpr int32_t kTypeMin = 1, kTypeMax = 7;            // bits: live 1, MIDI 2, lossless 4
constexpr int32_t kVoiceMin = 1, kVoiceMax = 3;          // male, female, duet
constexpr int32_t kBvocalMin = 0, kBvocalMax = 1;
constexpr int32_t kYearMin = 1960, kYearMax = 2024;      // date is YYYYMM
constexpr int32_t kKeyMin = 0, kKeyMax = 23;
constexpr int32_t kTempoMin = 60, kTempoMax = 200;
constexpr int32_t kGenreMin = 0, kGenreMax = 0xFFF;      // twelve genre bits
constexpr int32_t kDurationMin = 60, kDurationMax = 600; // seconds
constexpr int32_t kVolumeMin = 0, kVolumeMax = 100;

struct Options {
  uint32_t songs = 1000;           // kMinSongs..kMaxSongs
  uint64_t seed = 1;
  bool lyrics_index = true;        // an index on media_lyrics(num)
  uint32_t lyrics_words_min = 100; // words of each song's lyrics, both ends included
  uint32_t lyrics_words_max = 400;
};

// An empty text when the options are usable, else what is wrong with them.
std::string check_options(const Options& options);

enum class LyricsKind { kNone, kNull, kText };  // no row, a row with NULL, a row with text

// One song as it goes into the database. An absent text is stored as NULL.
struct Song {
  int32_t num = 0;
  int32_t type = 0, voice = 0, bvocal = 0, date = 0, key = 0, tempo = 0, genre = 0,
          duration = 0, volume = 0;
  std::optional<std::string> lang, title, artist, composer, lyricist, movie;
  LyricsKind lyrics = LyricsKind::kNone;
  bool cyrillic = false;      // the language of title and lyrics
  bool upper_lyrics = true;   // lyrics in capitals, else in sentence case
  uint32_t lyrics_words = 0;  // for LyricsKind::kText
  uint64_t lyrics_seed = 0;
};

struct Catalogue {
  std::vector<Song> songs;              // ascending num
  std::vector<uint32_t> write_order;    // positions in songs, in the order rows are written
  std::vector<std::string> alternates;  // lines of the alternates file, without line ends
};

// Makes the catalogue in memory (no lyrics texts: see lyrics_text). The options must pass
// check_options.
Catalogue make_catalogue(const Options& options);

// The lyrics of a song whose lyrics are LyricsKind::kText (else empty): lyrics_words words
// separated by blanks and line feeds.
std::string lyrics_text(const Song& song);
void lyrics_text(const Song& song, std::string& text);  // into a reused buffer

// Writes the database or the alternates file. Each is written beside its path and renamed
// over it when complete, so a reader never sees half a file. false and a message on failure.
bool write_database(const Catalogue& catalogue, const Options& options, const std::string& path,
                    std::string* error);
bool write_alternates(const Catalogue& catalogue, const std::string& path, std::string* error);

struct Summary {
  uint32_t songs = 0;
  int32_t first_num = 0, last_num = 0;
  uint32_t lyrics_rows = 0;
  uint32_t alternates_lines = 0;
};

// True when both paths name one file: the same device and inode where both exist (symbolic
// links followed), else the same path once made absolute and free of links.
bool same_file(const std::string& a, const std::string& b);

// Makes the catalogue and writes it: the database to db_path and the alternates file to
// alt_path (either may be empty to skip it). Both are written in full beside their paths before
// either is renamed over an old file, so a failure replaces neither. Two paths that name the same
// file are refused.
bool generate(const Options& options, const std::string& db_path, const std::string& alt_path,
              std::string* error, Summary* summary = nullptr);

}  // namespace catalogue_gen
