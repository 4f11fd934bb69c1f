/*
 * Builds artist names from word lists and keeps one record per name word, holding its spellings in
 * both alphabets. The alternates file is written from those records. Words are keyed by their
 * native spelling in index_, so one NameWord serves every artist who uses that word. make_artist
 * composes persons, bands or pairs through add_word, which stores word positions on the Artist.
 * mark_used must be called for the artists that songs show before alternates runs, because
 * alternates skips words with neither used flag set. Every draw comes from the Rng passed in, so
 * the same calls in the same order give the same names.
 */
#include "names.h"

#include "text.h"
#include "words.h"

namespace catalogue_gen {
namespace {

// Name lists are drawn with a gentle Zipf slope: a few names are common, most are not.
template <typename List>
const auto& pick(Rng& rng, const List& list) {
  // A fresh ZipfSearch is built for each pick from the list's size. The result is a reference into
  // the list itself.
  const ZipfSearch zipf(list.size(), 4);
  return list[zipf.draw(rng)];
}

// Byte-wise UTF-8 test for the "ий" ending: "…ский" becomes "…ская", and any other ending just
// gets "а". The size test keeps a word that is only the ending from being emptied.
std::string feminine_surname(const std::string& masculine) {
  const std::string ending = "ий";
  if (masculine.size() > ending.size() &&
      masculine.compare(masculine.size() - ending.size(), ending.size(), ending) == 0) {
    return masculine.substr(0, masculine.size() - ending.size()) + "ая";
  }
  return masculine + "а";
}

std::string join(const std::vector<std::string>& parts, const std::string& separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i != 0) out += separator;
    out += parts[i];
  }
  return out;
}

}  // namespace

// The first call for a spelling fixes its record, and later calls return the same position
// whatever flag they pass. A Cyrillic word gets a Latin spelling from transliteration mode 0, plus
// the mode-1 spelling only when it differs. A Latin word starts with no Cyrillic spelling, which
// english_word supplies.
uint32_t NameBook::word_index(const std::string& native, bool native_cyrillic) {
  const auto found = index_.find(native);
  if (found != index_.end()) return found->second;
  NameWord word;
  word.native_cyrillic = native_cyrillic;
  if (native_cyrillic) {
    word.cyrillic.push_back(native);
    word.latin.push_back(transliterate(native, 0));
    const std::string loose = transliterate(native, 1);
    if (loose != word.latin.front()) word.latin.push_back(loose);
  } else {
    word.latin.push_back(native);
  }
  // Taken before push_back, so it equals the new element's position.
  const auto index = static_cast<uint32_t>(words_.size());
  words_.push_back(std::move(word));
  index_.emplace(native, index);
  return index;
}

// Shows the first spelling of the chosen alphabet, title-cased, and records the word position so
// that mark_used can flag it later.
void NameBook::add_word(Person& person, uint32_t index, bool cyrillic_script) {
  const NameWord& word = words_[index];
  if (!person.text.empty()) person.text += ' ';
  person.text += title_case(cyrillic_script ? word.cyrillic.front() : word.latin.front());
  person.words.push_back(index);
}

NameBook::Person NameBook::russian_person(Rng& rng, bool cyrillic_script) {
  Person person;
  const bool female = rng.chance(45, 100);
  const std::string first = female ? pick(rng, words::ru_female_names) : pick(rng, words::ru_male_names);
  std::string surname = pick(rng, words::ru_surnames);
  // The feminine form goes to word_index as a word of its own, apart from the masculine one.
  if (female) surname = feminine_surname(surname);
  // One Russian person in ten shows the surname alone.
  if (!rng.chance(1, 10)) add_word(person, word_index(first, true), cyrillic_script);
  add_word(person, word_index(surname, true), cyrillic_script);
  return person;
}

uint32_t NameBook::english_word(const words::EnglishName& name) {
  const uint32_t index = word_index(name.latin, false);
  NameWord& word = words_[index];
  // Cyrillic spellings are taken only the first time this Latin word is seen; cyrillic2 is an
  // optional second spelling.
  if (word.cyrillic.empty()) {
    word.cyrillic.push_back(name.cyrillic);
    if (name.cyrillic2 != nullptr) word.cyrillic.push_back(name.cyrillic2);
  }
  return index;
}

NameBook::Person NameBook::english_person(Rng& rng, bool cyrillic_script) {
  Person person;
  if (!rng.chance(1, 12)) add_word(person, english_word(pick(rng, words::en_first_names)), cyrillic_script);
  add_word(person, english_word(pick(rng, words::en_surnames)), cyrillic_script);
  return person;
}

NameBook::Person NameBook::russian_band(Rng& rng, bool cyrillic_script) {
  Person band;
  const uint32_t noun = word_index(pick(rng, words::ru_band_nouns), true);
  const uint32_t form = rng.below(100);
  if (form < 50) {
    add_word(band, word_index(pick(rng, words::ru_band_adjectives), true), cyrillic_script);
    add_word(band, noun, cyrillic_script);
  } else if (form < 75 || !cyrillic_script) {
    add_word(band, noun, cyrillic_script);
  } else {
    // «Группа «Маяк»»: the quotation marks are dropped by the index, the group word stays.
    add_word(band, noun, cyrillic_script);
    band.text = std::string(form < 90 ? "Группа" : "ВИА") + " «" + band.text + "»";
  }
  return band;
}

NameBook::Person NameBook::english_band(Rng& rng, bool cyrillic_script) {
  Person band;
  const uint32_t form = rng.below(100);
  // Russian writing leaves out the article.
  const bool article = !cyrillic_script && (form < 40 || (form >= 65 && form < 80));
  if (form < 65) add_word(band, english_word(pick(rng, words::en_band_adjectives)), cyrillic_script);
  if (form < 80) {
    add_word(band, english_word(pick(rng, words::en_band_nouns)), cyrillic_script);
  } else if (form < 90) {
    add_word(band, english_word(pick(rng, words::en_surnames)), cyrillic_script);
    // Fixed words go through english_word like listed ones, so they get alternates once shown.
    add_word(band, english_word({"brothers", "бразерс", nullptr}), cyrillic_script);
  } else {
    band = english_person(rng, cyrillic_script);
    add_word(band, english_word({"band", "бэнд", "бенд"}), cyrillic_script);
  }
  if (article) band.text = "The " + band.text;
  return band;
}

Artist NameBook::make_artist(Rng& rng) {
  Artist artist;
  artist.cyrillic_language = rng.chance(6, 10);
  // Some Russian names are written in Latin letters and some English ones in Cyrillic: those
  // are what the alternates file's reverse lines are for.
  artist.cyrillic_script = artist.cyrillic_language ? !rng.chance(1, 10) : rng.chance(1, 12);
  const bool ru = artist.cyrillic_language;
  const bool cyr = artist.cyrillic_script;
  const uint32_t kind = rng.below(100);
  Person person;
  // 0–57 gives a single person, 58–89 a band, and 90–99 a pair of persons.
  if (kind < 58) {
    person = ru ? russian_person(rng, cyr) : english_person(rng, cyr);
  } else if (kind < 90) {
    person = ru ? russian_band(rng, cyr) : english_band(rng, cyr);
  } else {
    Person first = ru ? russian_person(rng, cyr) : english_person(rng, cyr);
    Person second = ru ? russian_person(rng, cyr) : english_person(rng, cyr);
    // Half the pairs are joined with " & ". The rest use " и " or " i " for Russian names,
    // depending on the script, and " feat. " for English names.
    const char* joiner = rng.chance(1, 2) ? " & " : ru ? (cyr ? " и " : " i ") : " feat. ";
    person.text = first.text + joiner + second.text;
    // Both persons' word lists are joined so that mark_used flags every word shown in the pair.
    person.words = first.words;
    person.words.insert(person.words.end(), second.words.begin(), second.words.end());
  }
  const uint32_t style = rng.below(100);
  // 12% of names are turned to capitals and 3% to lower case; the rest keep their mixed case.
  if (style < 12) {
    person.text = to_upper(person.text);
  } else if (style < 15) {
    person.text = to_lower(person.text);
  }
  artist.name = std::move(person.text);
  artist.words = std::move(person.words);
  return artist;
}

void NameBook::mark_used(const Artist& artist) {
  for (const uint32_t index : artist.words) {
    (artist.cyrillic_script ? words_[index].used_cyrillic : words_[index].used_latin) = true;
  }
}

std::vector<std::string> NameBook::alternates(Rng& rng) const {
  std::vector<std::string> lines, later;
  // Each line makes two draws, style and then separator. The separator is a space 85% of the time,
  // a tab 10% and ", " 5%. The case is capitals 80%, title case 15% and unchanged 5%.
  const auto line = [&rng](std::vector<std::string> parts) {
    const uint32_t style = rng.below(100);
    const uint32_t separator = rng.below(100);
    std::string text = join(parts, separator < 85 ? " " : separator < 95 ? "\t" : ", ");
    if (style < 80) return to_upper(text);
    if (style < 95) return title_case(text);
    return text;
  };
  for (const NameWord& word : words_) {
    if (!word.used_cyrillic && !word.used_latin) continue;
    // This draw is made only for shown words, so which words are shown changes the whole sequence
    // of later draws.
    if (rng.chance(1, 5)) continue;  // many words have alternates, not all
    const auto& native = word.native_cyrillic ? word.cyrillic : word.latin;
    const auto& other = word.native_cyrillic ? word.latin : word.cyrillic;
    const bool native_used = word.native_cyrillic ? word.used_cyrillic : word.used_latin;
    const bool other_used = word.native_cyrillic ? word.used_latin : word.used_cyrillic;
    // The shown native spelling leads, followed by the other alphabet's spellings. When there are
    // two or more of those, half the time only the first stays here and the second goes to a
    // separate line kept for the end.
    if (native_used) {
      std::vector<std::string> parts{native.front()};
      if (other.size() > 1 && rng.chance(1, 2)) {
        // The same key on a second line: its alternates add up.
        parts.push_back(other.front());
        later.push_back(line({native.front(), other[1]}));
      } else {
        parts.insert(parts.end(), other.begin(), other.end());
      }
      lines.push_back(line(parts));
    }
    // Reverse line: when songs show the word in the other alphabet, that spelling leads and the
    // native one follows.
    if (other_used) lines.push_back(line({other.front(), native.front()}));
  }
  lines.insert(lines.end(), later.begin(), later.end());
  return lines;
}

}  // namespace catalogue_gen
