// The index upper-cases its texts with ICU; the application upper-cases the texts it searches for
// with QString::toUpper. A letter the two map differently could never be found. This compares
// both over the whole Basic Multilingual Plane and lists every difference.
#include "qimplatform.h"

#include <QChar>
#include <QString>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string utf8_of(char32_t cp)
{
    return QString::fromUcs4(&cp, 1).toUtf8().toStdString();
}

std::string ours(const std::string &text)
{
    text_buf_t buf = {};
    EXPECT_EQ(platform_utf8_toupper(&buf, text.c_str()), 0);
    std::string out(buf.data, buf.len);
    text_buf_free(&buf);
    return out;
}

std::string qt(const std::string &text)
{
    return QString::fromUtf8(text.data(), static_cast<int>(text.size())).toUpper().toUtf8().toStdString();
}

std::string hex(const std::string &s)
{
    std::string out;
    char buf[4];
    for (unsigned char c : s) {
        std::snprintf(buf, sizeof buf, "%02X", c);
        out += buf;
    }
    return out;
}

struct Difference {
    char32_t cp;
    std::string ours, qt;
    bool qt_knows_it; // the character is assigned in Qt's Unicode tables
};

TEST(UpperCaseAgainstQt, WholeBasicMultilingualPlane)
{
    std::vector<Difference> differences;
    for (char32_t cp = 1; cp <= 0xFFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue; // surrogates are not characters
        std::string text = utf8_of(cp);
        std::string a = ours(text), b = qt(text);
        if (a != b)
            differences.push_back({cp, a, b, QChar::category(static_cast<uint>(cp)) != QChar::Other_NotAssigned});
    }
    size_t known = 0;
    for (const auto &d : differences) {
        std::printf("U+%04X: ICU %s, Qt %s%s\n", static_cast<unsigned>(d.cp), hex(d.ours).c_str(), hex(d.qt).c_str(),
                    d.qt_knows_it ? "" : " (unassigned in Qt's tables)");
        known += d.qt_knows_it;
    }
    std::printf("%zu differences, %zu of them for characters Qt knows\n", differences.size(), known);
    // Characters newer than Qt's Unicode tables are left as they are by Qt; every character Qt
    // knows must map alike.
    EXPECT_EQ(known, 0u);
}

TEST(UpperCaseAgainstQt, TextsOfTheCatalogue)
{
    const char *texts[] = {
        "\xD1\x91\xD0\xBB\xD0\xBA\xD0\xB0 \xD0\xB8 \xD0\xB7\xD0\xB2\xD0\xB5\xD0\xB7\xD0\xB4\xD0\xB0", // ёлка и звезда
        "\xD1\x96 \xD1\x97 \xD1\x94 \xD2\x91 \xD1\x9E",                                            // і ї є ґ ў
        ("Stra\xC3\x9F" "e caf\xC3\xA9 na\xC3\xAFve \xC5\x89"),                                    // Straße café naïve ŉ
        "Don't stop (live) - rock-n-roll",
    };
    for (const char *t : texts)
        EXPECT_EQ(ours(t), qt(t)) << t;
}

} // namespace
