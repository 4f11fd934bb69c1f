// The general word lists prepared for drawing: each word in the cases the generator writes,
// with a Zipf table over the list's order.
#pragma once

#include <string>
#include <vector>

#include "random.h"

namespace catalogue_gen {

struct Vocabulary {
  std::vector<std::string> lower;
  std::vector<std::string> upper;
  std::vector<std::string> capitalised;
  ZipfTable zipf;
  size_t longest = 0;  // bytes of the longest word in any of its cases

  size_t draw(Rng& rng) const { return zipf.draw(rng); }
};

// The Russian (cyrillic true) or English vocabulary; built once, then only read.
const Vocabulary& vocabulary(bool cyrillic);

}  // namespace catalogue_gen
