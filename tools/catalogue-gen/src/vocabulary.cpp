#include "vocabulary.h"

#include <algorithm>

#include "text.h"
#include "words.h"

namespace catalogue_gen {
namespace {

// Offset 2: the most frequent word takes about a tenth of all draws, as in song texts.
Vocabulary build(const std::vector<const char*>& list) {
  Vocabulary v{{}, {}, {}, ZipfTable(list.size(), 2)};
  for (const char* word : list) {
    v.lower.emplace_back(word);
    v.upper.push_back(to_upper(word));
    v.capitalised.push_back(sentence_case(word));
    for (const auto* form : {&v.lower.back(), &v.upper.back(), &v.capitalised.back()}) {
      v.longest = std::max(v.longest, form->size());
    }
  }
  return v;
}

}  // namespace

const Vocabulary& vocabulary(bool cyrillic) {
  static const Vocabulary russian = build(words::russian);
  static const Vocabulary english = build(words::english);
  return cyrillic ? russian : english;
}

}  // namespace catalogue_gen
