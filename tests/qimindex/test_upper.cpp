// Upper-casing and UTF-16 conversion of the platform layer.
#include "qimplatform.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Returns len bytes of the buffer and checks that len matches the NUL position, so the result has
// no embedded NUL and no stale tail; the buffer is freed each call.
std::string upper(const std::string &text)
{
    text_buf_t buf = {};
    EXPECT_EQ(platform_utf8_toupper(&buf, text.c_str()), 0);
    std::string out(buf.data, buf.len);
    EXPECT_EQ(out.size(), std::string(buf.data).size()) << "length and NUL disagree";
    text_buf_free(&buf);
    return out;
}

std::string repeat(const std::string &s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// Cases whose output is longer than the input, such as ß to SS and ŉ to ʼN, test that the result
// grows; the entry with a null out is only checked by the tests after the loop.
TEST(UpperCase, MapsCyrillicLatinAndSpecialCases)
{
    const struct {
        const char *name, *in, *out;
    } cases[] = {
        {"empty", "", ""},
        {"ascii", "Hello, World 42!", "HELLO, WORLD 42!"},
        {"russian with yo", "\xD1\x91\xD0\xBB\xD0\xBA\xD0\xB0 \xD0\x81\xD0\xBB\xD0\xBA\xD0\xB0",
         "\xD0\x81\xD0\x9B\xD0\x9A\xD0\x90 \xD0\x81\xD0\x9B\xD0\x9A\xD0\x90"},              // ёлка Ёлка
        {"ukrainian and belarusian", "\xD1\x96 \xD1\x97 \xD1\x94 \xD2\x91 \xD1\x9E",
         "\xD0\x86 \xD0\x87 \xD0\x84 \xD2\x90 \xD0\x8E"},                                     // і ї є ґ ў
        {"short i and hard sign", "\xD0\xB9\xD1\x8A", "\xD0\x99\xD0\xAA"},                  // йъ
        {"latin diacritics", "\xC3\xA9\xC3\xA0\xC3\xA7\xC3\xB1\xC3\xB6\xC3\xBF",
         "\xC3\x89\xC3\x80\xC3\x87\xC3\x91\xC3\x96\xC5\xB8"},                                 // éàçñöÿ
        {"sharp s grows", "stra\xC3\x9F" "e", "STRASSE"},
        {"n with apostrophe grows", "\xC5\x89", "\xCA\xBCN"},                               // ŉ -> ʼN
        {"root locale: dotted and dotless i", "i\xC4\xB1", "II"},                           // i ı
        {"titlecase digraph", "\xC7\x86", "\xC7\x84"},                                      // ǆ -> Ǆ
        {"greek final sigma", "\xCF\x82", "\xCE\xA3"},
        {"already upper", "\xD0\x9F\xD0\xA0\xD0\x98", "\xD0\x9F\xD0\xA0\xD0\x98"},
        {"outside the bmp", "\xF0\x90\x90\xA8", "\xF0\x90\x90\x80"},                        // Deseret
        {"lone lead byte", "\xD0", "\xEF\xBF\xBD"},
        {"title cut in a letter", "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\xD0",
         "\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2\xEF\xBF\xBD"},
        {"stray byte after ascii", "abc\xFF", "ABC\xEF\xBF\xBD"},
        {"encoded surrogate", "\xED\xA0\x80" "a", nullptr},
    };
    for (const auto &c : cases) {
        std::string got = upper(c.in);
        // A null expected output skips the exact comparison; that input is checked piecewise
        // below.
        if (c.out) {
            EXPECT_EQ(got, c.out) << c.name;
        }
    }
    // An encoded surrogate is not UTF-8: it becomes replacement characters, never a surrogate.
    std::string got = upper("\xED\xA0\x80" "a");
    EXPECT_EQ(got.find("\xED\xA0"), std::string::npos);
    EXPECT_EQ(got.substr(got.size() - 1), "A");
    EXPECT_NE(got.find("\xEF\xBF\xBD"), std::string::npos);
}

TEST(UpperCase, NoFixedBufferLimitsTheResult)
{
    // An artist over 8 KiB, and a text that doubles in length.
    EXPECT_EQ(upper(repeat("\xD1\x8F", 10000)), repeat("\xD0\xAF", 10000));
    // Each two-byte ß becomes two bytes SS, and each two-byte ŉ becomes three bytes, so 30,000 of
    // them grow from 60,000 to 90,000 bytes.
    EXPECT_EQ(upper(repeat("\xC3\x9F", 40000)), repeat("SS", 40000));
    EXPECT_EQ(upper(repeat("\xC5\x89", 30000)), repeat("\xCA\xBCN", 30000));
    EXPECT_EQ(upper(repeat("a", 100000)), repeat("A", 100000));

    // One buffer reused for a long text and then a short one.
    text_buf_t buf = {};
    // 140,000 bytes first, then a one-character text: the reused buffer must report the short
    // length and end its string there.
    std::string long_text = repeat("\xD1\x8F", 70000);
    ASSERT_EQ(platform_utf8_toupper(&buf, long_text.c_str()), 0);
    ASSERT_EQ(platform_utf8_toupper(&buf, "\xD1\x8F"), 0);
    EXPECT_STREQ(buf.data, "\xD0\xAF");
    EXPECT_EQ(buf.len, 2u);
    text_buf_free(&buf);
}

TEST(UpperCase, AsciiShortcutAgreesWithTheFullMapping)
{
    // Pure ASCII texts skip ICU; with a non-ASCII letter after them they go through it. Both
    // roads must give the same ASCII part.
    for (int c = 1; c < 0x80; ++c) {
        std::string ascii(1, static_cast<char>(c));
        std::string alone = upper(ascii);
        std::string mixed = upper(ascii + "\xC3\xA9");
        EXPECT_EQ(mixed, alone + "\xC3\x89") << "character " << c;
    }
}

TEST(Utf16, ConvertsBothWaysAndReplacesInvalidInput)
{
    uint16_t *units = nullptr;
    size_t n = 0;
    // A and Я are one unit each, and U+1F600 is the surrogate pair D83D DE00, giving n = 4 with a
    // zero unit after them; back in UTF-8 this is 1 + 2 + 4 = 7 bytes.
    ASSERT_EQ(platform_utf8_to_utf16("A\xD0\xAF\xF0\x9F\x98\x80", &units, &n), 0);
    ASSERT_EQ(n, 4u);
    EXPECT_EQ(units[0], 0x41);
    EXPECT_EQ(units[1], 0x42F);
    EXPECT_EQ(units[2], 0xD83D);
    EXPECT_EQ(units[3], 0xDE00);
    EXPECT_EQ(units[4], 0);
    char *back = nullptr;
    size_t len = 0;
    ASSERT_EQ(platform_utf16_to_utf8(units, n, &back, &len), 0);
    EXPECT_STREQ(back, "A\xD0\xAF\xF0\x9F\x98\x80");
    EXPECT_EQ(len, 7u);
    free(back);
    free(units);

    // The lone lead byte becomes one U+FFFD and the following A is kept.
    ASSERT_EQ(platform_utf8_to_utf16("\xD0" "A", &units, &n), 0);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(units[0], 0xFFFD);
    EXPECT_EQ(units[1], 0x41);
    free(units);

    // An unpaired high surrogate is written as the three-byte replacement character.
    const uint16_t lone[] = {0xD800, 0x41};
    ASSERT_EQ(platform_utf16_to_utf8(lone, 2, &back, &len), 0);
    EXPECT_STREQ(back, "\xEF\xBF\xBD" "A");
    free(back);
}

} // namespace
