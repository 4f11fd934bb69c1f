// Artist names and the alternates file made from their words.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "random.h"
#include "words.h"

namespace catalogue_gen {

// One word of artist names, with its spellings in both alphabets (the first of each is the
// one names use) and the alphabets in which songs' artists show it.
struct NameWord {
  std::vector<std::string> cyrillic;
  std::vector<std::string> latin;
  bool native_cyrillic = false;
  bool used_cyrillic = false;
  bool used_latin = false;
};

struct Artist {
  std::string name;
  bool cyrillic_language = false;  // the language of the artist's songs
  bool cyrillic_script = false;    // the alphabet the name is written in
  std::vector<uint32_t> words;     // its name words, indexes into NameBook::words
};

class NameBook {
 public:
  // A new artist, drawn from the word lists.
  Artist make_artist(Rng& rng);

  // Records that a song shows this artist, so that its words get alternates.
  void mark_used(const Artist& artist);

  // The alternates file: for most words that songs' artists show, a line with the word as
  // shown and its spellings in the other alphabet; keys with several spellings sometimes take
  // two lines (the second near the end of the file).
  std::vector<std::string> alternates(Rng& rng) const;

 private:
  struct Person {
    std::string text;
    std::vector<uint32_t> words;
  };

  uint32_t word_index(const std::string& native, bool native_cyrillic);
  uint32_t english_word(const words::EnglishName& name);
  void add_word(Person& person, uint32_t index, bool cyrillic_script);
  Person russian_person(Rng& rng, bool cyrillic_script);
  Person english_person(Rng& rng, bool cyrillic_script);
  Person russian_band(Rng& rng, bool cyrillic_script);
  Person english_band(Rng& rng, bool cyrillic_script);

  std::vector<NameWord> words_;
  std::map<std::string, uint32_t> index_;  // native spelling -> position in words_
};

}  // namespace catalogue_gen
