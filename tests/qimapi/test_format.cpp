// Display texts of key, tempo and melody level.
#include "qim_api.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

// The text a formatter made, or "<rc>" when it made none (and then it must not touch *res).
std::string text_made(const std::function<int(char **)> &make)
{
    char *res = nullptr;
    int rc = make(&res);
    // On failure the formatter must leave res null, and the code is returned in angle brackets so
    // that a table row can expect "<-1>".
    if (rc != 0) {
        EXPECT_EQ(res, nullptr);
        return "<" + std::to_string(rc) + ">";
    }
    std::string text = res;
    free(res);
    return text;
}

// Adapts a two-int formatter, for tempo or melody, to text_made.
std::string text_of(int (*make)(int, int, char **), int a, int b)
{
    return text_made([&](char **res) { return make(a, b, res); });
}

std::string key_text(int voice, int key, int shift)
{
    return text_made([&](char **res) { return qim_api_key_text(voice, key, shift, res); });
}

TEST(KeyText, NamesShiftsAndModes)
{
    // Voices 1, 2 and 3 give the prefix m, f and d; keys 0..11 are minor from Am to G#m, keys
    // 12..23 major from C to B, and a nonzero shift is shown signed in parentheses. Trace: voice
    // 1, key 0 (Am), shift -1000: -1000 = -84 x 12 + 8, and A raised 8 semitones is F, so "mFm
    // (-1000)"; the INT_MIN and INT_MAX rows check the same wrap without overflow.
    struct {
        int voice, key, shift;
        const char *text;
    } table[] = {
        {2, 12, -2, "fBb (-2)"},
        {1, 2, -5, "mF#m (-5)"},
        {3, 7, 0, "dEm"},
        {1, 23, 1, "mC (+1)"},   // major stays major past B
        {1, 0, -1, "mG#m (-1)"}, // minor stays minor below A
        {2, 0, 0, "fAm"},
        {2, 11, 0, "fG#m"},
        {2, 12, 0, "fC"},
        {2, 23, 0, "fB"},
        {1, 5, 6, "mG#m (+6)"},
        {1, 12, 12, "mC (+12)"},
        {1, 0, -12, "mAm (-12)"},
        {1, 12, -12, "mC (-12)"},
        // below -12 the key wraps within its mode instead of leaving the table
        {1, 0, -13, "mG#m (-13)"},
        {1, 12, -25, "mB (-25)"},
        {1, 0, -1000, "mFm (-1000)"},
        {1, 23, INT_MAX, "mF# (+2147483647)"},
        {1, 0, INT_MIN, "mC#m (-2147483648)"},
        {0, 0, 0, "<-1>"},
        {4, 0, 0, "<-1>"},
        {1, -1, 0, "<-1>"},
        {1, 24, 0, "<-1>"},
    };
    for (const auto &row : table)
        EXPECT_EQ(key_text(row.voice, row.key, row.shift), row.text)
            << row.voice << " " << row.key << " " << row.shift;
}

TEST(TempoText, PercentAndRounding)
{
    // The result is tempo x (100 + 4 x step) / 100 rounded to nearest, with 4 x step as the
    // percentage: tempo 120 at step 2 gives 120 x 108 / 100 = 129.6, shown "130 (+8%)". Step 0
    // shows the bare tempo, and a result or percentage too large for an int is refused with -1.
    struct {
        int tempo, step;
        const char *text;
    } table[] = {
        {120, 2, "130 (+8%)"},   // 129.6
        {120, -3, "106 (-12%)"}, // 105.6
        {120, 0, "120"},
        {100, 7, "128 (+28%)"},
        {33, -1, "32 (-4%)"},   // 31.68
        {25, 2, "27 (+8%)"},    // 27.0
        {50, -1, "48 (-4%)"},   // 48.0
        {125, -1, "120 (-4%)"}, // 120.0
        {75, 2, "81 (+8%)"},    // 81.0
        {1, 3, "1 (+12%)"},     // 1.12
        {225, 1, "234 (+4%)"},  // 234.0
        {-25, 2, "-27 (+8%)"},  // -27.0
        {-50, 1, "-52 (+4%)"},  // -52.0
        {0, 7, "0 (+28%)"},
        // tempo x 4k / 100 never ends in exactly .5: what matters is the direction below zero
        {-33, -1, "-32 (-4%)"}, // -31.68
        {-33, 1, "-34 (+4%)"},  // -34.32
        {INT_MAX, 0, "2147483647"},
        {INT_MAX, 1, "<-1>"}, // does not fit
        {100, INT_MAX, "<-1>"},
    };
    // Rows whose exact result is whole, such as 50 at -4% giving 48.0, check that no inexact
    // intermediate pulls the value down to 47.
    for (const auto &row : table)
        EXPECT_EQ(text_of(qim_api_tempo_text, row.tempo, row.step), row.text) << row.tempo << " " << row.step;
}

TEST(MelodyText, NamesAndLiveSongs)
{
    // Types 0, 2 and 4 name melody levels 0..3 as Mute, Low, Normal and Loud, while types 1 and 3
    // show "N/A"; a level outside 0..3 is refused even for type 1.
    struct {
        int type, melody;
        const char *text;
    } table[] = {
        {0, 0, "Mute"}, {0, 1, "Low"},  {0, 2, "Normal"}, {0, 3, "Loud"},
        {1, 2, "N/A"},  {3, 0, "N/A"},  {2, 2, "Normal"}, {4, 3, "Loud"},
        {1, 4, "<-1>"}, {0, -1, "<-1>"}, {0, 4, "<-1>"},
    };
    for (const auto &row : table)
        EXPECT_EQ(text_of(qim_api_melody_text, row.type, row.melody), row.text) << row.type << " " << row.melody;
}

TEST(DisplayTextDeath, NullResultStops)
{
    // The "threadsafe" style runs each dying statement in a freshly started copy of the test
    // binary rather than a plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each call must die with a message that quotes "res", the name of the null result argument.
    EXPECT_DEATH(qim_api_key_text(1, 0, 0, nullptr), "\"res\"");
    EXPECT_DEATH(qim_api_tempo_text(100, 0, nullptr), "\"res\"");
    EXPECT_DEATH(qim_api_melody_text(0, 0, nullptr), "\"res\"");
}

} // namespace
