// The duration line of the stream's session description: the machine parses it with '.' as
// the decimal point, so it must not follow the PC's locale.
#include "audiofixtures.h"
#include "sdprange.h"

#include <QtTest>

#include <cmath>
#include <limits>
#include <locale>

namespace {

// Installs a global C++ locale for the scope of one test.
class GlobalLocale
{
public:
    // std::locale::global returns the locale it replaces; keeping it lets the destructor restore
    // it even when a failing QCOMPARE returns early.
    explicit GlobalLocale(const std::locale &locale) : previous_(std::locale::global(locale)) {}
    ~GlobalLocale() { std::locale::global(previous_); }

private:
    std::locale previous_;
};

} // namespace

class TestSdpRange : public QObject
{
    Q_OBJECT
private slots:
    void sessionLine_data();
    void sessionLine();
    void subsessionLine_data();
    void subsessionLine();
    void attributeValue_data();
    void attributeValue();
};

void TestSdpRange::sessionLine_data()
{
    QTest::addColumn<float>("duration");
    QTest::addColumn<bool>("commaLocale");
    QTest::addColumn<QString>("line");

    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Under a comma locale, 215.5 is still printed with '.' and always with three decimals.
    QTest::newRow("comma locale keeps the point") << 215.5f << true << "a=range:npt=0-215.500\r\n";
    // Three decimals round 3.14159 to 3.142.
    QTest::newRow("rounded to milliseconds") << 3.14159f << false << "a=range:npt=0-3.142\r\n";
    QTest::newRow("rounded under a comma locale") << 3.14159f << true << "a=range:npt=0-3.142\r\n";
    // 1234.5 is printed with no thousands separator, even under a locale that groups digits.
    QTest::newRow("no grouping") << 1234.5f << true << "a=range:npt=0-1234.500\r\n";
    QTest::newRow("long file, no grouping") << 7261.25f << false << "a=range:npt=0-7261.250\r\n";
    QTest::newRow("below one second") << 0.25f << true << "a=range:npt=0-0.250\r\n";
    // A duration of zero leaves the range open after "0-".
    QTest::newRow("zero is an open range") << 0.0f << true << "a=range:npt=0-\r\n";
    // A negative duration or NaN gives no session line at all; the subsession rows use -1 to mark
    // subsessions that differ.
    QTest::newRow("negative: subsessions differ") << -1.0f << false << "";
    QTest::newRow("not a number") << nan << false << "";
}

void TestSdpRange::sessionLine()
{
    QFETCH(float, duration);
    QFETCH(bool, commaLocale);
    QFETCH(QString, line);
    // The classic locale gives a baseline; the comma locale shows the output does not depend on
    // the global locale.
    GlobalLocale scope(commaLocale ? audiofixtures::commaLocale() : std::locale::classic());
    QCOMPARE(QString::fromStdString(sdprange::sessionLine(duration)), line);
}

void TestSdpRange::subsessionLine_data()
{
    QTest::addColumn<bool>("absolute");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<bool>("hasParent");
    QTest::addColumn<float>("parentDuration");
    QTest::addColumn<float>("duration");
    QTest::addColumn<QString>("line");

    // While a parent session exists and its duration is not -1, the subsession adds no line of its
    // own and the session line carries the range.
    QTest::newRow("one MP3 in the session: the session line carries it")
        << false << "" << "" << true << 215.5f << 215.5f << "";
    QTest::newRow("session of length 0: still the session's") << false << "" << "" << true << 0.0f << 9.0f << "";
    // A parent duration of -1 means the subsessions differ, so each one prints its own range.
    QTest::newRow("subsessions differ: own line") << false << "" << "" << true << -1.0f << 215.5f
                                                  << "a=range:npt=0-215.500\r\n";
    QTest::newRow("subsessions differ, own length 0") << false << "" << "" << true << -1.0f << 0.0f
                                                      << "a=range:npt=0-\r\n";
    QTest::newRow("no parent session") << false << "" << "" << false << -1.0f << 5.0f << "";
    // Seeking by absolute time gives a clock= range with the start and end strings as given, or an
    // open end when there is no end.
    QTest::newRow("absolute time with an end")
        << true << "20260101T000000Z" << "20260101T010000Z" << true << 1.0f << 1.0f
        << "a=range:clock=20260101T000000Z-20260101T010000Z\r\n";
    QTest::newRow("absolute time, open end") << true << "20260101T000000Z" << "" << true << 1.0f << 1.0f
                                             << "a=range:clock=20260101T000000Z-\r\n";
}

void TestSdpRange::subsessionLine()
{
    QFETCH(bool, absolute);
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(bool, hasParent);
    QFETCH(float, parentDuration);
    QFETCH(float, duration);
    QFETCH(QString, line);
    // Every row runs under the comma locale, so any duration printed here must still use '.'.
    GlobalLocale scope(audiofixtures::commaLocale());
    sdprange::Subsession s;
    s.seeksByAbsoluteTime = absolute;
    s.absoluteStart = start.toStdString();
    s.absoluteEnd = end.toStdString();
    s.hasParent = hasParent;
    s.parentDuration = parentDuration;
    s.duration = duration;
    QCOMPARE(QString::fromStdString(sdprange::subsessionLine(s)), line);
}

void TestSdpRange::attributeValue_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("value");
    // The value is the text after "a=range:" up to the CRLF.
    QTest::newRow("duration") << "a=range:npt=0-215.500\r\n" << "npt=0-215.500";
    QTest::newRow("open range") << "a=range:npt=0-\r\n" << "npt=0-";
    QTest::newRow("no line") << "" << "";
    QTest::newRow("not a range line") << "a=control:*\r\n" << "";
    // Without the closing CRLF, no value is returned.
    QTest::newRow("no line end") << "a=range:npt=0-1.000" << "";
}

void TestSdpRange::attributeValue()
{
    QFETCH(QString, line);
    QFETCH(QString, value);
    QCOMPARE(QString::fromStdString(sdprange::attributeValue(line.toStdString())), value);
}

// No application object is created, since these functions need no event loop.
QTEST_APPLESS_MAIN(TestSdpRange)
#include "test_sdprange.moc"
