// Re-typing over the built-in keyboard layouts: which keys type a text, what they type in the
// other layout, and the installed list as the environment names it.
#include "retyping.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

using platform::kLayoutRussian;
using platform::kLayoutUs;

// Encodes each UTF-16 unit on its own as one, two or three UTF-8 bytes, so failed comparisons
// print readable text. For example 'п' (0x43F) gives 0xC0|0x10 = 0xD0, then 0x80|0x3F = 0xBF. The
// test texts use only Latin letters, Cyrillic letters and the euro sign, and each of those is a
// single unit below 0x10000.
std::string utf8(const std::u16string &text)
{
    std::string out;
    for (char16_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

class Layouts : public testing::Test {
protected:
    // Both clear the layout list variable, so each test starts from the default list. Without
    // this, the value that TheLayoutATextWasTypedIn sets would carry into later tests.
    void SetUp() override { unsetenv("QIM_KEYBOARD_LAYOUTS"); }
    void TearDown() override { unsetenv("QIM_KEYBOARD_LAYOUTS"); }
};

TEST_F(Layouts, KeysTypedInTheOtherLayout)
{
    // Each row turns `typed` into key codes in `from` and replays those keys in `to`. Characters
    // with no key in `from` drop out before the replay, which is why "€€" yields an empty text
    // rather than an error.
    struct Row {
        std::u16string typed;
        platform::KeyboardLayout from, to;
        std::u16string meant;
    } rows[] = {
        {u"ghbdtn", kLayoutUs, kLayoutRussian, u"привет"},
        {u"[jhjij", kLayoutUs, kLayoutRussian, u"хорошо"},
        {u"GHBDTN", kLayoutUs, kLayoutRussian, u"привет"},          // shift is not applied
        {u"ajkmrkjh,fhf,fy", kLayoutUs, kLayoutRussian, u"фольклорбарабан"},
        {u"руддщ", kLayoutRussian, kLayoutUs, u"hello"},
        {u"РУДДЩ", kLayoutRussian, kLayoutUs, u"hello"},
        {u"ё.ж", kLayoutRussian, kLayoutUs, u"`/;"},         // the Russian full stop sits on "/"
        {u"gh€bd", kLayoutUs, kLayoutRussian, u"прив"},             // no key for the euro sign
        {u"a b", kLayoutUs, kLayoutRussian, u"ф и"},
        {u"€€", kLayoutUs, kLayoutRussian, u""},
        {u"", kLayoutUs, kLayoutRussian, u""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(utf8(row.typed));
        // The two sides are compared as UTF-8 so that a mismatch prints as text instead of as code
        // units.
        EXPECT_EQ(utf8(typeKeysInLayout(keyCodesInLayout(row.typed, row.from), row.to)), utf8(row.meant));
    }
}

TEST_F(Layouts, KeyCodesCarryTheShiftStateAndDropWhatCannotBeTyped)
{
    // Shift is carried as 0x100 added to the key's code: 'g' and 'п' sit on the same key 0x47, and
    // their capitals give 0x147. The uppercase rows above come back in lowercase, so
    // typeKeysInLayout does not apply that bit.
    EXPECT_EQ(keyCodesInLayout(u"gG", kLayoutUs), (std::vector<std::int16_t>{0x47, 0x147}));
    EXPECT_EQ(keyCodesInLayout(u"пП", kLayoutRussian), (std::vector<std::int16_t>{0x47, 0x147}));
    EXPECT_TRUE(keyCodesInLayout(u"п", kLayoutUs).empty());
    EXPECT_TRUE(keyCodesInLayout(u"g", 0x12345).empty()) << "an unknown layout types nothing";
}

TEST_F(Layouts, TheLayoutATextWasTypedIn)
{
    EXPECT_EQ(platform::keyboardLayoutOfText(u"привет"), kLayoutRussian);
    EXPECT_EQ(platform::keyboardLayoutOfText(u"hello"), kLayoutUs);
    EXPECT_EQ(platform::keyboardLayoutOfText(u"123"), kLayoutUs) << "both type it: the first installed";
    // Russian types four of the six characters and US types one, so Russian is chosen; the euro
    // sign counts for neither.
    EXPECT_EQ(platform::keyboardLayoutOfText(u"прив€t"), kLayoutRussian) << "the one that types most";
    setenv("QIM_KEYBOARD_LAYOUTS", "ru,us", 1);
    // With the installed order reversed, the same tie now goes to Russian, so ties follow the
    // installed order rather than a fixed preference.
    EXPECT_EQ(platform::keyboardLayoutOfText(u"123"), kLayoutRussian);
}

TEST_F(Layouts, CandidatesInListOrderWithoutTheCurrentLayout)
{
    // Each candidate pairs the retyped text with the layout that produced it, and the layout the
    // text came from is left out.
    auto candidates = retypeInLayout(u"ghbdtn", kLayoutUs, {kLayoutUs, kLayoutRussian});
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(utf8(candidates[0].first), "привет");
    EXPECT_EQ(candidates[0].second, kLayoutRussian);

    EXPECT_TRUE(retypeInLayout(u"ghbdtn", kLayoutUs, {kLayoutUs}).empty()) << "one layout: nothing to try";
    EXPECT_TRUE(retypeInLayout(u"ghbdtn", kLayoutUs, {}).empty());
    EXPECT_TRUE(retypeInLayout(u"€", kLayoutUs, {kLayoutUs, kLayoutRussian}).empty()) << "no keys";
    // Duplicates are not merged: Russian listed twice gives two candidates, while the US entry is
    // skipped as the current layout.
    EXPECT_EQ(retypeInLayout(u"ghbdtn", kLayoutUs, {kLayoutRussian, kLayoutUs, kLayoutRussian}).size(), 2u);
}

TEST_F(Layouts, InstalledLayoutsAsTheEnvironmentNamesThem)
{
    EXPECT_EQ(inputLayouts(), (KeyboardLayoutList{kLayoutUs, kLayoutRussian})) << "by default";
    struct Row {
        const char *value;
        KeyboardLayoutList layouts;
        const char *error;
    } rows[] = {
        {"ru", {kLayoutRussian}, nullptr},
        {"ru,us,ru", {kLayoutRussian, kLayoutUs, kLayoutRussian}, nullptr},
        {"", {}, "failed to get number of layouts"},
        {"us,de", {}, "failed to get input layouts"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.value);
        setenv("QIM_KEYBOARD_LAYOUTS", row.value, 1);
        if (!row.error) {
            EXPECT_EQ(inputLayouts(), row.layouts);
            continue;
        }
        try {
            inputLayouts();
            // Reached only when inputLayouts returned normally for a row that expects an error.
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error &e) {
            EXPECT_STREQ(e.what(), row.error);
        }
    }
}

} // namespace
