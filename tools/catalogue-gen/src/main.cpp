// catalogue-gen: writes a stand-in song database and alternates file.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "catalogue_gen.h"

namespace {

constexpr const char* kUsage =
    "usage: catalogue-gen --songs N --seed S --out-db FILE [--out-alt FILE]\n"
    "                     [--no-lyrics-index] [--lyrics-words MIN-MAX]\n"
    "  --songs N              number of songs, 10 to 200000 (default 1000)\n"
    "  --seed S               seed; the same seed and options give the same files (default 1)\n"
    "  --out-db FILE          the song database (SQLite)\n"
    "  --out-alt FILE         the alternates file\n"
    "  --no-lyrics-index      leave media_lyrics without an index on its song number\n"
    "  --lyrics-words MIN-MAX words of lyrics per song (default 100-400)\n";

// Accepts only a plain unsigned decimal. Empty text and a leading sign are turned away here,
// because strtoull would take "-1" and wrap it to a huge value. Anything left after the digits, as
// in "12x", and out-of-range values that set errno are also refused.
bool parse_u64(const char* text, uint64_t* value) {
  if (text == nullptr || *text == '\0' || *text == '-' || *text == '+') return false;
  char* end = nullptr;
  // strtoull sets errno only when it fails, so a value left over from an earlier call would
  // otherwise make a good number look bad.
  errno = 0;
  const unsigned long long parsed = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0') return false;
  *value = parsed;
  return true;
}

bool parse_u32(const char* text, uint32_t* value) {
  uint64_t wide = 0;
  // Goes through the 64-bit parser and then checks the width, so "4294967296" is refused rather
  // than cut down to 0.
  if (!parse_u64(text, &wide) || wide > 0xFFFFFFFFull) return false;
  *value = static_cast<uint32_t>(wide);
  return true;
}

// Splits at the first dash: "100-400" gives lo 100 and hi 400. "-5" fails because the part before
// the dash is empty, and "5" fails because it has no dash. Whether lo is at most hi is left to
// check_options.
bool parse_range(const char* text, uint32_t* lo, uint32_t* hi) {
  if (text == nullptr) return false;
  const char* dash = std::strchr(text, '-');
  if (dash == nullptr) return false;
  const std::string first(text, dash);
  return parse_u32(first.c_str(), lo) && parse_u32(dash + 1, hi);
}

// Exit status 2 marks a bad command line, kept apart from status 1, which main returns when
// generation itself fails.
int usage_error(const std::string& message) {
  std::fprintf(stderr, "catalogue-gen: %s\n%s", message.c_str(), kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  catalogue_gen::Options options;
  std::string db_path, alt_path;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // The argument after the option, or null at the end of argv. Options that take a value skip it
    // with ++i. The parsers and the file-name check refuse a null value.
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg == "--songs") {
      if (!parse_u32(value, &options.songs)) return usage_error("--songs needs a number");
      ++i;
    } else if (arg == "--seed") {
      if (!parse_u64(value, &options.seed)) return usage_error("--seed needs a number");
      ++i;
    } else if (arg == "--out-db" || arg == "--out-alt") {
      if (value == nullptr || *value == '\0') return usage_error(arg + " needs a file name");
      (arg == "--out-db" ? db_path : alt_path) = value;
      ++i;
    } else if (arg == "--no-lyrics-index") {
      options.lyrics_index = false;
    } else if (arg == "--lyrics-words") {
      if (!parse_range(value, &options.lyrics_words_min, &options.lyrics_words_max)) {
        return usage_error("--lyrics-words needs MIN-MAX");
      }
      ++i;
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else {
      return usage_error("unknown argument " + arg);
    }
  }
  if (db_path.empty() && alt_path.empty()) return usage_error("nothing to write: give --out-db or --out-alt");
  // Checked here as well as in generate so that naming one file twice exits with the usage text
  // and status 2.
  if (!db_path.empty() && !alt_path.empty() && catalogue_gen::same_file(db_path, alt_path)) {
    return usage_error("--out-db and --out-alt name the same file: " + db_path + " and " + alt_path);
  }
  const std::string problem = catalogue_gen::check_options(options);
  if (!problem.empty()) return usage_error(problem);

  std::string error;
  catalogue_gen::Summary summary;
  if (!catalogue_gen::generate(options, db_path, alt_path, &error, &summary)) {
    std::fprintf(stderr, "catalogue-gen: %s\n", error.c_str());
    return 1;
  }
  if (!db_path.empty()) {
    // The summary is filled only after both files are committed, so these figures describe files
    // that are in place.
    std::printf("%s: %u songs, numbers %d to %d, %u lyrics rows\n", db_path.c_str(), summary.songs,
                summary.first_num, summary.last_num, summary.lyrics_rows);
  }
  if (!alt_path.empty()) std::printf("%s: %u lines\n", alt_path.c_str(), summary.alternates_lines);
  return 0;
}
