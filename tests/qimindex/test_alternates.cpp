// The alternates dictionary read from "alternate.txt".
#include "alternates.h"
#include "fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

using Words = std::vector<std::string>;

// Each test owns at most one dictionary in dict_; load frees the previous one before loading, so
// the case loop in ExampleLines keeps only one alive at a time, and the destructor frees whichever
// is left.
class Alternates : public ::testing::Test {
protected:
    ~Alternates() override { alternates_free(&dict_); }

    // Loads the dictionary from a file with these bytes.
    void load(const std::string &bytes)
    {
        alternates_free(&dict_);
        std::string path = dir_.file("alternate.txt");
        qimtest::write_file(path, bytes);
        // An ASSERT inside this void helper only returns from load, not from the test, so a failed
        // load lets the calling test go on with dict_ left null.
        ASSERT_EQ(alternates_load(path.c_str(), &dict_), 0);
        ASSERT_NE(dict_, nullptr);
    }

    // Only the returned array is released here; its strings are copied into Words first. The array
    // ends at its first null entry, and a null array yields an empty list.
    Words lookup(const std::string &word)
    {
        const char **array = nullptr;
        EXPECT_EQ(alternates_lookup(dict_, word.c_str(), &array), 0);
        Words out;
        for (const char **w = array; w && *w; ++w)
            out.push_back(*w);
        free(array);
        return out;
    }

    qimtest::TempDir dir_;
    alternates_t *dict_ = nullptr;
};

TEST_F(Alternates, ExampleLines)
{
    // Each case loads a fresh file and looks up one key. For example, "only nine words count"
    // gives K and ten words, but only K plus eight alternates survive. "Lines accumulate" gives
    // two A lines, so B comes before C. "Full stops dropped" shows that repeated alternates are
    // kept.
    const struct {
        const char *name;
        std::string file;
        std::string key;
        Words alternates;
    } cases[] = {
        {"full stops dropped", "\xD0\x97\xD0\x92\xD0\x95\xD0\x97\xD0\x94\xD0\x90 ZVEZDA Z.V.E.Z.D.A.\n",
         "\xD0\x97\xD0\x92\xD0\x95\xD0\x97\xD0\x94\xD0\x90", Words{"ZVEZDA", "ZVEZDA"}},
        {"lines accumulate in file order", "A B\nA C\n", "A", Words{"B", "C"}},
        {"one word adds nothing", "X\n", "X", Words{}},
        {"only nine words count", "K 1 2 3 4 5 6 7 8 9 10\n", "K", Words{"1", "2", "3", "4", "5", "6", "7", "8"}},
        {"upper-cased", "sunrise \xD0\xA1\xD0\xB0\xD0\xBD\xD1\x80\xD0\xB0\xD0\xB9\xD0\xB7\n", "SUNRISE",
         Words{"\xD0\xA1\xD0\x90\xD0\x9D\xD0\xA0\xD0\x90\xD0\x98\xD0\x97"}}, // САНРАИЗ: Й folds to И
        {"separators of every kind", "KEY\tONE,TWO/THREE-FOUR (FIVE)\n", "KEY",
         Words{"ONE", "TWO", "THREE", "FOUR", "FIVE"}},
        {"last line without a line end", "A B\nC D", "C", Words{"D"}},
        {"windows line ends", "A B\r\nC D\r\n", "C", Words{"D"}},
        {"byte-order mark skipped", "\xEF\xBB\xBFKEY ALT\n", "KEY", Words{"ALT"}},
        {"blank and separator lines", "\n\n - , \nA B\n", "A", Words{"B"}},
    };
    for (const auto &c : cases) {
        load(c.file);
        // The case name labels a failing comparison.
        EXPECT_EQ(lookup(c.key), c.alternates) << c.name;
    }
}

TEST_F(Alternates, WindowsLineEndsLeaveNoCarriageReturnInWords)
{
    load("A B\r\nC D\r\n");
    EXPECT_EQ(lookup("A"), Words{"B"});
    EXPECT_TRUE(lookup("B\r").empty());
}

TEST_F(Alternates, ByteOrderMarkIsNotPartOfTheFirstKey)
{
    load("\xEF\xBB\xBF" "ALPHA BETA\nGAMMA DELTA\n");
    EXPECT_EQ(lookup("ALPHA"), Words{"BETA"});
    // An empty result for the marked spelling shows the mark was stripped rather than folded into
    // the key.
    EXPECT_TRUE(lookup("\xEF\xBB\xBF" "ALPHA").empty());
    EXPECT_EQ(lookup("GAMMA"), Words{"DELTA"});
}

TEST_F(Alternates, LongLinesAreReadWhole)
{
    // A line of 200+ bytes of Cyrillic: read in 119-byte pieces, a letter would be cut in two
    // and the pieces would make keys of their own.
    const std::string zvezda = "\xD0\x97\xD0\x92\xD0\x95\xD0\x97\xD0\x94\xD0\x90"; // ЗВЕЗДА
    std::string line = zvezda;
    Words expected;
    // Eight words, each with its own letter A to H between the same Cyrillic halves, so every word
    // is distinct. With the key that makes nine words, so EXTRA1 and EXTRA2 fall past the limit.
    for (int i = 0; i < 8; ++i) {
        std::string w = "\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2" + std::string(1, static_cast<char>('A' + i))
                        + "\xD0\xA1\xD0\x92\xD0\x95\xD0\xA2"; // ПРИВЕТ?СВЕТ
        line += " " + w;
        expected.push_back(w);
    }
    line += " EXTRA1 EXTRA2\n";
    ASSERT_GT(line.size(), 200u);
    load(line + "NEXT LINE\n");
    EXPECT_EQ(lookup(zvezda), expected);
    // A line split mid-way would start a key at some middle word; the fourth one is checked as a
    // sample.
    EXPECT_TRUE(lookup(expected[3]).empty()) << "no key made from the middle of the line";
    EXPECT_TRUE(lookup("EXTRA1").empty());
    // The next line still parses normally, so the reader resumed at the real line end.
    EXPECT_EQ(lookup("NEXT"), Words{"LINE"});

    // A line far longer than any buffer the reader keeps.
    std::string huge = "HUGE";
    // This builds about 40 000 bytes on one line, and still only eight alternates are kept for
    // HUGE.
    for (int i = 0; i < 20000; ++i)
        huge += " W";
    load(huge + "\nAFTER IT\n");
    EXPECT_EQ(lookup("HUGE").size(), 8u);
    EXPECT_EQ(lookup("AFTER"), Words{"IT"});
}

TEST_F(Alternates, EmptyFileAndNoDictionary)
{
    // An empty file still loads into a dictionary, since load asserts dict_ non-null, but one with
    // no entries.
    load("");
    EXPECT_TRUE(lookup("ANY").empty());

    alternates_free(&dict_);
    EXPECT_EQ(dict_, nullptr);
    // The array is preset to a non-null value, so the check below proves a lookup without a
    // dictionary writes null rather than leaving the array untouched.
    const char **array = reinterpret_cast<const char **>(1);
    EXPECT_EQ(alternates_lookup(nullptr, "ANY", &array), 0);
    EXPECT_EQ(array, nullptr);
}

TEST_F(Alternates, InvalidBytesDoNotBreakTheLine)
{
    // A lone lead byte upper-cases to U+FFFD; the rest of the line still counts.
    load("A\xD0 B\xD0 C\n");
    EXPECT_EQ(lookup("A\xEF\xBF\xBD"), (Words{"B\xEF\xBF\xBD", "C"}));
}

TEST_F(Alternates, OpenErrorsAreReported)
{
    alternates_t *d = nullptr;
    // A missing file reports the error number itself and leaves the output null.
    EXPECT_EQ(alternates_load(dir_.file("missing.txt").c_str(), &d), ENOENT);
    EXPECT_EQ(d, nullptr);
    // A folder opens but cannot be read.
    EXPECT_NE(alternates_load(dir_.path().c_str(), &d), 0);
    EXPECT_EQ(d, nullptr);
}

TEST(AlternatesPath, CyrillicFolderName)
{
    // This test uses no fixture, so it must free both the array and the dictionary itself. The
    // non-ASCII folder and file names are passed as UTF-8 bytes.
    qimtest::TempDir dir("\xD0\x9A\xD0\xB0\xD1\x80\xD0\xB0\xD0\xBE\xD0\xBA\xD0\xB5"); // Караоке
    std::string path = dir.file("\xD0\xB7\xD0\xB0\xD0\xBC\xD0\xB5\xD0\xBD\xD1\x8B.txt"); // замены.txt
    qimtest::write_file(path, "A B\n");
    alternates_t *d = nullptr;
    ASSERT_EQ(alternates_load(path.c_str(), &d), 0);
    const char **array = nullptr;
    ASSERT_EQ(alternates_lookup(d, "A", &array), 0);
    ASSERT_NE(array, nullptr);
    EXPECT_STREQ(array[0], "B");
    EXPECT_EQ(array[1], nullptr);
    free(array);
    alternates_free(&d);
}

} // namespace
