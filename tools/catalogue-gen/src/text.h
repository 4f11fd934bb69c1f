// Text helpers of the catalogue generator: case changes for the letters its word lists use,
// and the transliteration of Russian words into Latin letters.
#pragma once

#include <string>
#include <string_view>

namespace catalogue_gen {

// Upper- and lower-case Latin (with the Latin-1 letters) and Cyrillic letters; everything
// else passes unchanged.
std::string to_upper(std::string_view text);
std::string to_lower(std::string_view text);

// Upper-cases the first letter of every word (a word starts after a space, "-", "(" or "«").
std::string title_case(std::string_view text);

// Upper-cases the first letter of the text.
std::string sentence_case(std::string_view text);

// Two common ways of writing Russian in Latin letters: 0 the passport style (zh, kh, ts,
// shch, yu, ya), 1 a looser one (j, h, c, sch, ju, ja). The input is lower case.
std::string transliterate(std::string_view russian, int style);

// True when the text holds at least one Cyrillic letter.
bool has_cyrillic(std::string_view text);

}  // namespace catalogue_gen
