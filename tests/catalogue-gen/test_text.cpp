// The generator's text helpers: the case changes and transliterations the alternates file and
// the upper-case titles rest on.
#include <gtest/gtest.h>

#include "random.h"
#include "text.h"

namespace cg = catalogue_gen;

namespace {

TEST(GenTextTest, CaseChangesCoverTheLettersOfTheWordLists) {
  struct Case {
    const char* lower;
    const char* upper;
  };
  const Case cases[] = {
      {"ёлка", "ЁЛКА"},           {"її є ніч", "ЇЇ Є НІЧ"},   {"подъезд й", "ПОДЪЕЗД Й"},
      {"café naïve señorita", "CAFÉ NAÏVE SEÑORITA"},       {"don't 2000!", "DON'T 2000!"},
      {"«маяк» (live)", "«МАЯК» (LIVE)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cg::to_upper(c.lower), c.upper);
    EXPECT_EQ(cg::to_lower(c.upper), c.lower);
  }
  EXPECT_EQ(cg::title_case("группа «маяк» rock-n-roll (live)"), "Группа «Маяк» Rock-N-Roll (Live)");
  EXPECT_EQ(cg::sentence_case("ёлка в лесу"), "Ёлка в лесу");
}

TEST(GenTextTest, TransliterationInBothStyles) {
  struct Case {
    const char* russian;
    const char* passport;
    const char* loose;
  };
  const Case cases[] = {
      {"жанна", "zhanna", "janna"},       {"щукин", "shchukin", "schukin"},
      {"ёлкин", "yolkin", "elkin"},       {"хохлов", "khokhlov", "hohlov"},
      {"юлия", "yuliya", "julija"},       {"цветков", "tsvetkov", "cvetkov"},
      {"подъезд", "podezd", "podezd"},    {"соловьёв", "solovyov", "solovev"},
      {"ястребов", "yastrebov", "jastrebov"}, {"андрей", "andrey", "andrej"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cg::transliterate(c.russian, 0), c.passport) << c.russian;
    EXPECT_EQ(cg::transliterate(c.russian, 1), c.loose) << c.russian;
  }
}

// The generator's own random numbers must not change: the files of a seed would change with
// them. The first values of seed 1 are pinned.
TEST(GenRandomTest, SequenceOfASeedIsFixed) {
  cg::Rng rng(1);
  const uint64_t first = rng.next(), second = rng.next();
  cg::Rng again(1);
  EXPECT_EQ(again.next(), first);
  EXPECT_EQ(again.next(), second);
  EXPECT_NE(first, second);
  cg::Rng pinned(1);
  EXPECT_EQ(pinned.next(), 0xB3F2AF6D0FC710C5ull);
}

TEST(GenRandomTest, DrawsStayInTheirRanges) {
  cg::Rng rng(7);
  for (int i = 0; i < 10000; ++i) {
    const int32_t v = rng.between(-3, 3);
    ASSERT_GE(v, -3);
    ASSERT_LE(v, 3);
    ASSERT_LT(rng.below(5), 5u);
  }
  // Every rank of a Zipf table is drawn at times, the first most often.
  const cg::ZipfTable zipf(300, 2);
  std::vector<int> counts(300);
  for (int i = 0; i < 300000; ++i) ++counts[zipf.draw(rng)];
  for (size_t r = 0; r < counts.size(); ++r) EXPECT_GT(counts[r], 0) << "rank " << r;
  EXPECT_GT(counts[0], counts[1]);
  EXPECT_GT(counts[1], counts[10]);
}

}  // namespace
