// Word lists of the catalogue generator: written for it, lower case, UTF-8, and for the
// general lists most frequent first (the order is the Zipf rank).
#pragma once

#include <vector>

namespace catalogue_gen::words {

// Words of titles, movie names and lyrics.
extern const std::vector<const char*> russian;
extern const std::vector<const char*> english;

// Russian names: first names, masculine surnames (the feminine form is derived), and the
// plural adjectives and nouns that make band names, plus one-word band names.
extern const std::vector<const char*> ru_male_names;
extern const std::vector<const char*> ru_female_names;
extern const std::vector<const char*> ru_surnames;
extern const std::vector<const char*> ru_band_adjectives;
extern const std::vector<const char*> ru_band_nouns;

// An English name word with its usual Cyrillic spelling and, for some, a second one.
struct EnglishName {
  const char* latin;
  const char* cyrillic;
  const char* cyrillic2;  // nullptr when there is one spelling
};

extern const std::vector<EnglishName> en_first_names;
extern const std::vector<EnglishName> en_surnames;
extern const std::vector<EnglishName> en_band_adjectives;
extern const std::vector<EnglishName> en_band_nouns;

}  // namespace catalogue_gen::words
