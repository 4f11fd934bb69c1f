// Dynamic strings: growth, binary safety, ranges, splitting, formatting.
#include "qim_internal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Lets a unique_ptr release a qim_str through qim_str_free, so that an ASSERT leaving the test
// early frees the string too.
struct StrDeleter {
    void operator()(char *s) const { qim_str_free(s); }
};
using Str = std::unique_ptr<char, StrDeleter>;

// Copies by qim_str_len rather than strlen, so embedded NUL bytes reach the comparison.
std::string text(const qim_str s)
{
    return std::string(s, qim_str_len(s));
}

TEST(Str, GrowthDoublesUnderOneMebibyteThenAddsOneMebibyte)
{
    // Each row appends add bytes to a full string of start bytes, and expect_avail is the spare
    // room left after that single append; for example {1048576, 10}: new length 1048586 is past 1
    // MiB, so 1 MiB is spare.
    struct Row {
        size_t start, add, expect_avail;
    } rows[] = {
        {0, 1, 1},
        {0, 100, 100},
        {0, 1048575, 1048575},      // new length just under 1 MiB: twice the new length
        {0, 1048576, 1048576},      // new length 1 MiB: 1 MiB spare
        {1048576, 10, 1048576},     // a full string growing past 1 MiB
        {524288, 524288, 1048576},  // the new length reaches exactly 1 MiB
    };
    for (const Row &row : rows) {
        std::string start(row.start, 'a'), add(row.add, 'b');
        qim_str s = qim_str_newlen(start.data(), start.size());
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(qim_str_avail(s), 0u) << "a new string is full";
        // The append may move the string, so only the returned pointer is used afterwards.
        s = qim_str_catlen(s, add.data(), add.size());
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(qim_str_len(s), row.start + row.add);
        EXPECT_EQ(qim_str_avail(s), row.expect_avail) << row.start << " + " << row.add;
        EXPECT_EQ(s[qim_str_len(s)], '\0');
        qim_str_free(s);
    }
}

TEST(Str, HoldsNulBytesAndStaysTerminated)
{
    const char bytes[] = {'a', '\0', 'b', '\r', '\n'};
    Str s(qim_str_newlen(bytes, sizeof bytes));
    ASSERT_TRUE(s);
    EXPECT_EQ(qim_str_len(s.get()), 5u);
    EXPECT_EQ(std::string(s.get(), 5), std::string(bytes, 5));
    EXPECT_EQ(s.get()[5], '\0');

    qim_str t = qim_str_empty();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(qim_str_len(t), 0u);
    EXPECT_STREQ(t, "");
    t = qim_str_cat(t, "abc");
    // Appends by the stored length of s, so its NUL byte is copied, unlike the C string "abc"
    // before it.
    t = qim_str_catstr(t, s.get());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(text(t), std::string("abc") + std::string(bytes, 5));
    qim_str_free(t);
}

TEST(Str, AppendingItselfSurvivesTheMove)
{
    qim_str s = qim_str_new("0123456789");
    // Source and destination are the same buffer, which may move while growing; six doublings give
    // 10 * 2^6 = 640 bytes.
    for (int i = 0; i < 6; i++)
        s = qim_str_catstr(s, s);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(qim_str_len(s), 640u);
    for (size_t i = 0; i < 640; i++)
        ASSERT_EQ(s[i], static_cast<char>('0' + i % 10));
    qim_str_free(s);
}

TEST(Str, FormattedAppendGrowsTheScratchBuffer)
{
    qim_str s = qim_str_new("x");
    // 5000 bytes of output, so the formatted append must grow its buffer: 1 + 5000 + 4 = 5005.
    s = qim_str_catprintf(s, "%s %d", std::string(5000, 'y').c_str(), -42);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(text(s), "x" + std::string(5000, 'y') + " -42");
    s = qim_str_catprintf(s, "%s", "");
    EXPECT_EQ(qim_str_len(s), 5005u);
    // The length comes from the formatted count, not strlen, so the NUL stays: 5005 + 3 = 5008.
    s = qim_str_catprintf(s, "<%c>", 0);
    ASSERT_EQ(qim_str_len(s), 5008u) << "a NUL written by %c is kept";
    EXPECT_EQ(std::string(s + 5005, 3), std::string("<\0>", 3));
    qim_str_free(s);
}

TEST(Str, CopyReplacesContents)
{
    qim_str s = qim_str_new("a long first text");
    s = qim_str_cpy(s, "short");
    EXPECT_EQ(text(s), "short");
    // First shrinks, then grows past the capacity left by the earlier long text.
    s = qim_str_cpy(s, "a text longer than anything held before");
    EXPECT_EQ(text(s), "a text longer than anything held before");
    qim_str_free(s);
}

TEST(Str, RangeKeepsInclusiveSpan)
{
    struct Row {
        const char *in;
        ssize_t start, end;
        const char *out;
    } rows[] = {
        {"\"http://x\" 1", 1, -4, "http://x"},
        {"hello", 0, -1, "hello"},
        {"hello", 1, 1, "e"},
        {"hello", -3, -1, "llo"},
        {"hello", 2, 100, "llo"},
        {"hello", 5, 9, ""},
        {"hello", 3, 1, ""},
        {"hello", -100, 1, "he"},
        {"", 0, -1, ""},
    };
    for (const Row &row : rows) {
        qim_str s = qim_str_new(row.in);
        // Trims s in place; it is not reassigned.
        qim_str_range(s, row.start, row.end);
        EXPECT_EQ(text(s), row.out) << row.in << " " << row.start << ".." << row.end;
        EXPECT_EQ(s[qim_str_len(s)], '\0');
        qim_str_free(s);
    }
}

TEST(Str, SplitAtSeparator)
{
    struct Row {
        std::string in, sep;
        std::vector<std::string> out;
    } rows[] = {
        {"1 2 3", " ", {"1", "2", "3"}},
        {"1  2", " ", {"1", "", "2"}},
        {" 1 ", " ", {"", "1", ""}},
        {"12", " ", {"12"}},
        {"", " ", {}},
        {"a\r\nb\r\n", "\r\n", {"a", "b", ""}},
        {std::string("a\0b", 3), std::string("\0", 1), {"a", "b"}},
    };
    for (const Row &row : rows) {
        // Preset to -1 so a missing write shows.
        int count = -1;
        qim_str *pieces = qim_str_splitlen(row.in.data(), row.in.size(), row.sep.data(), row.sep.size(), &count);
        ASSERT_NE(pieces, nullptr);
        std::vector<std::string> got;
        for (int i = 0; i < count; i++)
            got.push_back(text(pieces[i]));
        EXPECT_EQ(got, row.out) << row.in;
        qim_str_free_split(pieces, count);
    }
    int count = 7;
    // An empty separator gives null and sets count to 0, overwriting the 7.
    EXPECT_EQ(qim_str_splitlen("abc", 3, "", 0, &count), nullptr);
    EXPECT_EQ(count, 0);
}

TEST(Str, SplitOfManyPieces)
{
    std::string in;
    // Every number is followed by a space, so the trailing separator adds a 1001st, empty piece.
    for (int i = 0; i < 1000; i++)
        in += std::to_string(i) + " ";
    int count = 0;
    qim_str *pieces = qim_str_splitlen(in.data(), in.size(), " ", 1, &count);
    ASSERT_NE(pieces, nullptr);
    ASSERT_EQ(count, 1001);
    EXPECT_EQ(text(pieces[999]), "999");
    EXPECT_EQ(text(pieces[1000]), "");
    qim_str_free_split(pieces, count);
}

} // namespace
