/*
 * Decodes UTF-8 into code points, changes their case or spelling one code point at a time, and
 * encodes the result back to UTF-8. Every public function walks the text with next_code_point; the
 * case functions share map_text, which also tracks where words begin, while transliterate and
 * has_cyrillic run their own loops. Case rules cover ASCII, the Latin-1 letters and the Cyrillic
 * letters the word lists use, and any other code point is copied unchanged.
 */
#include "text.h"

#include <cstdint>

namespace catalogue_gen {
namespace {

// The word lists are our own, valid UTF-8; the reader still never reads past the end.
uint32_t next_code_point(std::string_view text, size_t& pos) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t b0 = byte(pos);
  // The lead byte alone sets the length: below 0x80 one byte, below 0xE0 two, below 0xF0 three,
  // otherwise four. A sequence that would run past the end is read as a single byte, so pos always
  // advances and never passes text.size(). Example: "ё" is D1 91, so length 2 and cp = (0x11 << 6)
  // | 0x11 = 0x451.
  size_t length = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
  if (pos + length > text.size()) length = 1;
  uint32_t cp = length == 1 ? b0 : length == 2 ? (b0 & 0x1F) : length == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (size_t i = 1; i < length; ++i) cp = (cp << 6) | (byte(pos + i) & 0x3F);
  pos += length;
  return cp;
}

// Writes cp in one to four bytes chosen by its range, the reverse of next_code_point.
void put_code_point(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

uint32_t upper_of(uint32_t cp) {
  if (cp >= 'a' && cp <= 'z') return cp - 0x20;
  // Latin-1 small letters sit 0x20 above their capitals, and 0xF7, the division sign, is left
  // alone. The rule at 0x450 maps, for example, ї (0x457) to Ї (0x407).
  if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7) return cp - 0x20;   // Latin-1 letters
  if (cp >= 0x430 && cp <= 0x44F) return cp - 0x20;                 // а..я
  if (cp >= 0x450 && cp <= 0x45F) return cp - 0x50;                 // ѐ..џ: ё, є, і, ї
  return cp;
}

uint32_t lower_of(uint32_t cp) {
  if (cp >= 'A' && cp <= 'Z') return cp + 0x20;
  // This mirrors upper_of. 0xD7, the multiplication sign, is skipped, and Ѐ..Џ move up 0x50, so Ё
  // (0x401) becomes ё (0x451).
  if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) return cp + 0x20;
  if (cp >= 0x410 && cp <= 0x42F) return cp + 0x20;
  if (cp >= 0x400 && cp <= 0x40F) return cp + 0x50;
  return cp;
}

template <typename Map>
std::string map_text(std::string_view text, Map map) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  // word_start is true for the first code point and for the one right after a space, "-", "(" or «
  // (0xAB). It is cleared once each code point is mapped, so a separator affects only the code
  // point after it. Example: title_case("рок-н-ролл") gives "Рок-Н-Ролл".
  bool word_start = true;
  while (pos < text.size()) {
    const uint32_t cp = next_code_point(text, pos);
    put_code_point(out, map(cp, word_start));
    word_start = false;
    if (cp == ' ' || cp == '-' || cp == '(' || cp == 0xAB) word_start = true;
  }
  return out;
}

// Latin spellings of а..я, then ё, in the two styles.
const char* const kPassport[] = {
    "a", "b", "v", "g", "d", "e", "zh", "z", "i", "y", "k", "l", "m", "n", "o", "p",
    "r", "s", "t", "u", "f", "kh", "ts", "ch", "sh", "shch", "", "y", "", "e", "yu", "ya"};
const char* const kLoose[] = {
    "a", "b", "v", "g", "d", "e", "j", "z", "i", "j", "k", "l", "m", "n", "o", "p",
    "r", "s", "t", "u", "f", "h", "c", "ch", "sh", "sch", "", "y", "", "e", "ju", "ja"};

}  // namespace

std::string to_upper(std::string_view text) {
  return map_text(text, [](uint32_t cp, bool) { return upper_of(cp); });
}

std::string to_lower(std::string_view text) {
  return map_text(text, [](uint32_t cp, bool) { return lower_of(cp); });
}

std::string title_case(std::string_view text) {
  return map_text(text, [](uint32_t cp, bool word_start) { return word_start ? upper_of(cp) : cp; });
}

std::string sentence_case(std::string_view text) {
  // first belongs to this call, so only the first code point is changed. If that code point is not
  // a letter, such as "«" or a digit, the text comes back unchanged.
  bool first = true;
  return map_text(text, [&first](uint32_t cp, bool) {
    const uint32_t mapped = first ? upper_of(cp) : cp;
    first = false;
    return mapped;
  });
}

std::string transliterate(std::string_view russian, int style) {
  const char* const* table = style == 0 ? kPassport : kLoose;
  std::string out;
  size_t pos = 0;
  while (pos < russian.size()) {
    const uint32_t cp = next_code_point(russian, pos);
    // Only lower-case а..я index the table, and capitals not handled below are copied unchanged,
    // so the input must be lower case. Example: "щука" gives "shchuka" in style 0 and "schuka" in
    // style 1.
    if (cp >= 0x430 && cp <= 0x44F) {
      out += table[cp - 0x430];
    } else if (cp == 0x451) {  // ё
      out += style == 0 ? "yo" : "e";
    } else if (cp == 0x456) {  // і
      out += "i";
    } else if (cp == 0x457) {  // ї
      out += "yi";
    } else if (cp == 0x454) {  // є
      out += "ye";
    } else {
      put_code_point(out, cp);
    }
  }
  return out;
}

bool has_cyrillic(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    const uint32_t cp = next_code_point(text, pos);
    if (cp >= 0x400 && cp <= 0x4FF) return true;
  }
  return false;
}

}  // namespace catalogue_gen
