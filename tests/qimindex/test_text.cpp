// UTF-8 reading and writing, comparison, normalisation and word splitting.
#include "qimmediadb_internal.h"
#include "tstunicode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks that the reader stays on the NUL and moves 1 to 4 bytes on every other read.
std::vector<int32_t> read_all(const std::string &bytes)
{
    std::vector<int32_t> out;
    const char *p = bytes.c_str();
    for (;;) {
        const char *before = p;
        int32_t c = tst_utf8_next(&p);
        if (c == 0) {
            EXPECT_EQ(p, before) << "the reader moved at the end";
            break;
        }
        EXPECT_GT(p, before);
        EXPECT_LE(p - before, 4);
        out.push_back(c);
    }
    return out;
}

struct ReadCase {
    const char *name;
    std::string bytes;
    std::vector<int32_t> code_points;
};

// A lead byte without its continuations is returned as its own byte value, and the bytes after it
// are read afresh.
TEST(Utf8Reader, ReadsValidTextAndTakesBrokenLeadBytesAlone)
{
    const ReadCase cases[] = {
        {"ascii", "Az", {0x41, 0x7A}},
        {"two bytes", "\xD0\xAF", {0x42F}},
        {"three bytes", "\xE2\x82\xAC", {0x20AC}},
        {"four bytes", "\xF0\x9F\x98\x80", {0x1F600}},
        {"stray continuation", "\x80\xBF", {0x80, 0xBF}},
        {"lone lead at the end", std::string("A\xD0"), {0x41, 0xD0}},
        {"lead before ascii", "\xD0" "A", {0xD0, 0x41}},
        {"lead before lead", "\xD0\xD0\xAF", {0xD0, 0x42F}},
        {"three bytes cut", "\xE2\x82", {0xE2, 0x82}},
        {"four bytes cut", "\xF0\x9F\x98", {0xF0, 0x9F, 0x98}},
        {"middle byte not a continuation", "\xE2\x41\x82", {0xE2, 0x41, 0x82}},
        {"high lead with continuations", "\xFF\x80\x80\x80", {0x1C0000}},
        // An overlong NUL would end the text in its middle: each byte stands alone instead.
        {"overlong NUL", "\xC0\x80" "A", {0xC0, 0x80, 0x41}},
        {"three-byte overlong NUL", "\xE0\x80\x80", {0xE0, 0x80, 0x80}},
        {"four-byte overlong NUL", "\xF0\x80\x80\x80", {0xF0, 0x80, 0x80, 0x80}},
        {"high lead decoding to NUL", "\xF8\x80\x80\x80", {0xF8, 0x80, 0x80, 0x80}},
        {"cyrillic word", "\xD0\x81\xD0\x9B\xD0\x9A\xD0\x90", {0x401, 0x41B, 0x41A, 0x410}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(read_all(c.bytes), c.code_points) << c.name;
}

TEST(Utf8Reader, StaysOnTheNulAndCountsLikeItReads)
{
    const char *text = "";
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(tst_utf8_next(&text), 0);
    EXPECT_EQ(*text, '\0');

    EXPECT_EQ(tst_utf8_len(""), 0u);
    EXPECT_EQ(tst_utf8_len("ABC"), 3u);
    EXPECT_EQ(tst_utf8_len("\xD0\x81\xD0\x9B\xD0\x9A\xD0\x90"), 4u);
    // A broken lead counts as one character, as the reader returns it.
    EXPECT_EQ(tst_utf8_len("\xD0"), 1u);
    EXPECT_EQ(tst_utf8_len("A\xE2\x82"), 3u);

    EXPECT_EQ(tst_byte_len("\xD0\xAF"), 2u);
    const char *b = "\xD0";
    // tst_byte_next returns the byte as a signed char: 0xD0 is 208 - 256 = -48.
    EXPECT_EQ(tst_byte_next(&b), -48);
    EXPECT_EQ(tst_byte_next(&b), 0);
    EXPECT_EQ(tst_byte_next(&b), 0);
}

TEST(Utf8Writer, WritesEachLengthAndReadsBack)
{
    const struct {
        int32_t cp;
        std::string bytes;
    } cases[] = {
        {0x41, "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0x1FFFFF, "\xF7\xBF\xBF\xBF"},
    };
    // Covers the first and last code point of each encoded length, up to 0x1FFFFF in four bytes.
    for (const auto &c : cases) {
        char buf[8] = {};
        char *p = buf;
        // Returns the number of bytes written and moves p past them.
        int n = tst_utf8_put(&p, c.cp);
        EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), c.bytes) << c.cp;
        EXPECT_EQ(p, buf + n);
        const char *r = buf;
        EXPECT_EQ(tst_utf8_next(&r), c.cp);
    }
}

TEST(Utf8Compare, OrdersByCodePointWithPrefixesFirst)
{
    const struct {
        const char *a, *b;
        int sign;
    } cases[] = {
        {"AB", "ABC", -1},
        {"ABC", "AB", 1},
        {"", "", 0},
        {"", "A", -1},
        {"LOVE", "LOVE", 0},
        {"\xC3\x89", "Z", 1},             // É after Z
        {"\xD0\xAF", "\xC3\x89", 1},       // Я after É
        {"\xD0", "\xD0\xAF", -1},          // a lone lead (0xD0) before Я (0x42F)
        {"a", "B", 1},                     // no case folding
        {"A\xC0\x80" "B", "A", 1},         // an overlong NUL does not end the text
    };
    for (const auto &c : cases) {
        int r = utf8_strcmp(c.a, c.b);
        // Only the sign of the result is checked.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
}

// The comparison skips the bytes two texts share; it must still order them as decoding both
// whole would, also where the first difference lies inside a character or among broken ones.
TEST(Utf8Compare, SkippingTheSharedBytesOrdersAsDecodingAll)
{
    auto decoded = [](const std::string &text) {
        std::vector<int32_t> out;
        const char *p = text.c_str();
        while (int32_t c = tst_utf8_next(&p))
            out.push_back(c);
        return out;
    };
    // Pieces that make characters of every length, broken ones, and their parts.
    const std::vector<std::string> pieces = {"A", "Z", "\xC3\x89", "\xD0\xAF", "\xD0", "\xAF", "\x80",
                                             "\xE2\x82\xAC", "\xE2\x82", "\xF0\x9F\x8E\xA4", "\xF0\x9F",
                                             "\xC0\x80", "\xFF"};
    uint32_t seed = 12345;
    // A fixed linear congruential sequence, so every run draws the same texts.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    auto text = [&] {
        std::string t;
        for (uint32_t n = next() % 6; n > 0; --n)
            t += pieces[next() % pieces.size()];
        return t;
    };
    for (int round = 0; round < 20000; ++round) {
        // The shared start puts the first differing byte after common bytes, often inside a
        // character or among broken ones.
        const std::string shared = text();
        const std::string a = shared + text(), b = shared + text();
        const std::vector<int32_t> da = decoded(a), db = decoded(b);
        // Vector comparison orders by code point and puts a prefix first, as utf8_strcmp must.
        const int expected = da < db ? -1 : (db < da ? 1 : 0);
        const int r = utf8_strcmp(a.c_str(), b.c_str());
        ASSERT_EQ((r > 0) - (r < 0), expected) << testing::PrintToString(a) << " vs " << testing::PrintToString(b);
    }
}

// Compares buf.len with the string's length, so the normalised text may hold no NUL byte.
std::string normalized(const std::string &text)
{
    text_buf_t buf = {};
    EXPECT_EQ(text_normalize(&buf, text.c_str()), 0);
    std::string out(buf.data, buf.len);
    EXPECT_EQ(out.size(), std::string(buf.data).size());
    text_buf_free(&buf);
    return out;
}

TEST(Normalize, DropsMarksAndFoldsCyrillicCapitals)
{
    const struct {
        const char *in, *out;
    } cases[] = {
        {"DON'T STOP!", "DONT STOP"},
        {"\"WHY?\" SHE SAID.", "WHY SHE SAID"},
        {"\xD0\x81\xD0\x9B\xD0\x9A\xD0\x90", "\xD0\x95\xD0\x9B\xD0\x9A\xD0\x90"}, // ЁЛКА -> ЕЛКА
        {"\xD1\x91\xD0\xBB\xD0\xBA\xD0\xB0", "\xD1\x91\xD0\xBB\xD0\xBA\xD0\xB0"}, // ёлка stays
        {"\xC2\xAB\xD0\x9C\xC2\xBB", "\xD0\x9C"},                                // «М» -> М
        {"ROCK\xE2\x80\x99N\xCA\xBCROLL\xE2\x9D\x9C", "ROCKNROLL"},             // ’ ʼ ❜
        {"\xD0\x86\xD0\x87", "II"},                                              // І Ї -> I I
        {"\xD0\x99\xD0\x9E\xD0\x94", "\xD0\x98\xD0\x9E\xD0\x94"},                // ЙОД -> ИОД
        {"\xD0\x9E\xD0\x91\xD0\xAA\xD0\x95\xD0\x9C", "\xD0\x9E\xD0\x91\xD0\xAC\xD0\x95\xD0\x9C"}, // Ъ -> Ь
        {"\xD1\x97\xD0\xB9\xD1\x8A", "\xD1\x97\xD0\xB9\xD1\x8A"},                // ї й ъ stay
        {"A\xD0", "A\xC3\x90"},           // a lone lead byte is re-encoded as its code point
        {"\xE2\x82", "\xC3\xA2\xC2\x82"}, // two bytes of a cut sequence: two code points
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(normalized(c.in), c.out) << c.in;
}

// The count text_split returns must equal the number of words walked.
std::vector<std::string> words_of(const std::string &text, int *count = nullptr)
{
    text_buf_t buf = {};
    int n = text_split(&buf, text.c_str());
    std::vector<std::string> out;
    for (const char *w = text_first_word(&buf); w; w = text_next_word(&buf, w))
        out.push_back(w);
    EXPECT_EQ(n, static_cast<int>(out.size())) << text;
    if (count)
        *count = n;
    text_buf_free(&buf);
    return out;
}

TEST(Split, CutsAtSeparatorsAfterNormalising)
{
    using V = std::vector<std::string>;
    const struct {
        const char *in;
        V words;
    } cases[] = {
        {"DON'T STOP!", V{"DONT", "STOP"}},
        {"ROCK-N-ROLL (LIVE)", V{"ROCK", "N", "ROLL", "LIVE"}},
        {"?! -", V{}},
        {"", V{}},
        {"A\tB\r\nC,D/E", V{"A", "B", "C", "D", "E"}},
        {"  A  ", V{"A"}},
        {"\xD0\x81\xD0\x96 \xD0\x99\xD0\x9E", V{"\xD0\x95\xD0\x96", "\xD0\x98\xD0\x9E"}},
        {"WORD\xD0", V{"WORD\xC3\x90"}},
        {"AB\xC0\x80" "CD", V{"AB\xC3\x80\xC2\x80" "CD"}}, // an overlong NUL: one word, whole
    };
    for (const auto &c : cases)
        EXPECT_EQ(words_of(c.in), c.words) << c.in;
}

TEST(Split, TokensKeepTheFirstNineWords)
{
    text_buf_t buf = {};
    const char *words[TEXT_TOKENS_MAX + 1];
    // The return counts all ten words, while only nine are kept, followed by a null.
    EXPECT_EQ(text_tokens(&buf, "W1 W2 W3 W4 W5 W6 W7 W8 W9 W10", words), 10);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(std::string(words[i]), "W" + std::to_string(i + 1));
    EXPECT_EQ(words[9], nullptr);

    EXPECT_EQ(text_tokens(&buf, "?! -", words), 0);
    EXPECT_EQ(words[0], nullptr);

    EXPECT_EQ(text_tokens(&buf, "ONE (TWO)", words), 2);
    EXPECT_STREQ(words[0], "ONE");
    EXPECT_STREQ(words[1], "TWO");
    EXPECT_EQ(words[2], nullptr);
    text_buf_free(&buf);
}

TEST(Split, LongTextsAndHugeWordsGrowTheBuffer)
{
    // Lyrics well over 64 KiB, then a 100,000-character word, then a short text in the same
    // buffer: each is split whole.
    std::string lyrics;
    // 12000 words of six two-byte letters and a space make 156000 bytes.
    for (int i = 0; i < 12000; ++i)
        lyrics += "\xD0\x9B\xD0\xAE\xD0\x91\xD0\x9E\xD0\x92\xD0\xAC ";
    int count = 0;
    EXPECT_EQ(words_of(lyrics, &count).size(), 12000u);

    // 100000 copies of the two-byte Я, 200000 bytes in one word.
    std::string huge(100000 * 2, '\0');
    for (size_t i = 0; i < huge.size(); i += 2) {
        huge[i] = '\xD0';
        huge[i + 1] = '\xAF';
    }
    auto words = words_of("A " + huge + " B");
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[1], huge);

    // Invalid bytes double in size when re-encoded; the buffer is sized for that.
    std::string stray(70000, '\xD0');
    words = words_of(stray);
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0].size(), 140000u);

    text_buf_t buf = {};
    // The buffer, grown for the long text, is reused, and the short text yields only its own
    // words.
    ASSERT_GE(text_split(&buf, lyrics.c_str()), 0);
    ASSERT_EQ(text_split(&buf, "SHORT ONE"), 2);
    EXPECT_STREQ(text_first_word(&buf), "SHORT");
    text_buf_free(&buf);
}

} // namespace
