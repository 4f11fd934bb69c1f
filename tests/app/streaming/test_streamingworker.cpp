// The RTSP stream of one file, pulled on loopback by the stand-in player.
// GLib's headers come before any Qt header, which defines "signals" as a word.
#include <glib.h>

#include "apptest.h"
#include "audiofixtures.h"
#include "rtsp_puller.h"
#include "streamingworker.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <locale>
#include <memory>
#include <stdexcept>

using audiofixtures::Kind;

namespace {

const char kHost[] = "127.0.0.1";
const int kPullTimeoutMs = 10000;

const QString kServerFailure = QStringLiteral(
    "failed to start RTSP server on both random and standard ports\n\n"
    "Should the error persist, please contact technical support.");

QString fileFailure(const QString &path)
{
    return QString("failed to open file:\n\n%1\n\nPlease verify that file exists and is accessible "
                   "for reading.")
        .arg(QDir::toNativeSeparators(path));
}

std::unique_ptr<StreamingWorker> makeWorker()
{
    auto worker = std::make_unique<StreamingWorker>();
    worker->setListenAddress(kHost);
    return worker;
}

// The text of the exception that start() throws, or an empty string when it succeeds.
QString startFailure(StreamingWorker &worker, const QString &path)
{
    try {
        worker.start(path);
    } catch (const std::runtime_error &failure) {
        return QString::fromUtf8(failure.what());
    }
    return QString();
}

bool hasPackets(const rtsppull::Stats &s)
{
    return s.packets >= 5;
}

// Qt runs its loop on GLib's default context unless told not to; this suite runs both ways.
bool qtLoopIsGlib()
{
    return !qEnvironmentVariableIsSet("QT_NO_GLIB");
}

// Counts the dispatches of an idle source on GLib's default context, and those that came while
// a flag of the test was set.
struct ContextProbe
{
    const bool *inside = nullptr;
    int runs = 0;
    int runsInside = 0;

    void attach()
    {
        GSource *source = g_idle_source_new();
        g_source_set_callback(
            source,
            [](gpointer data) -> gboolean {
                auto *probe = static_cast<ContextProbe *>(data);
                ++probe->runs;
                if (*probe->inside)
                    ++probe->runsInside;
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
        g_source_attach(source, nullptr);
        g_source_unref(source);
    }
};

} // namespace

class TestStreamingWorker : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void firstStreamOnTheStandardPort();
    void streamPlaysToTheEnd();
    void takenStandardPortMovesTheUrl();
    void noPortAtAll();
    void refusedFiles_data();
    void refusedFiles();
    void awkwardPaths_data();
    void awkwardPaths();
    void nextWorkerTakesTheFreedPorts();
    void concurrentClientsGetTheNextPortPair();
    void gstreamerClientPlaysTheStream();
    void servedByTheLoopItRunsOn();
    void destroyedInsideASlotWhileStreaming();
    void pullerStaysOnLoopback_data();
    void pullerStaysOnLoopback();
    void createdAndDestroyedHundredTimes();

private:
    QString path(const QString &relative) const { return dir_.filePath(relative); }
    QString makeAudio(const QString &relative, Kind kind, double seconds);
    // Tears the puller's stream down while the worker still answers.
    void stopPulling(rtsppull::Puller &puller);

    QTemporaryDir dir_;
    QString tone_;
};

QString TestStreamingWorker::makeAudio(const QString &relative, Kind kind, double seconds)
{
    const QString target = path(relative);
    QDir().mkpath(QFileInfo(target).absolutePath());
    const QString failure = audiofixtures::writeAudio(target, kind, seconds);
    if (!failure.isEmpty())
        qWarning() << relative << failure;
    return failure.isEmpty() ? target : QString();
}

void TestStreamingWorker::stopPulling(rtsppull::Puller &puller)
{
    const int before = puller.stats().teardowns;
    puller.stop();
    QTRY_VERIFY_WITH_TIMEOUT(puller.stats().teardowns > before, kPullTimeoutMs);
}

void TestStreamingWorker::initTestCase()
{
    QVERIFY(dir_.isValid());
    tone_ = makeAudio("tone.mp3", Kind::Mp3, 2.0);
    QVERIFY(!tone_.isEmpty());
    QVERIFY2(audiofixtures::canBind(kHost, StreamingWorker::StandardPort),
             "port 554 must be free (run inside the test network namespace)");
}

void TestStreamingWorker::firstStreamOnTheStandardPort()
{
    QCOMPARE(StreamingWorker::lastStreamNumber(), 0);
    auto worker = makeWorker();
    QSignalSpy started(worker.get(), &StreamingWorker::started);
    QCOMPARE(startFailure(*worker, tone_), QString());
    QCOMPARE(started.count(), 1);
    QCOMPARE(worker->streamName(), QString("QimManagerBGAStream1"));
    QCOMPARE(worker->streamUrl(), QString("rtsp://127.0.0.1/QimManagerBGAStream1"));
    QCOMPARE(worker->port(), quint16(554));
    QVERIFY(!audiofixtures::canBind(kHost, 554));
    worker.reset();
    QVERIFY(audiofixtures::canBind(kHost, 554));
}

// The description carries our names and the probe's duration with '.' under a comma locale;
// the RTP is MPEG audio from the first pair of the fixed ports; the end comes as an RTCP BYE.
void TestStreamingWorker::streamPlaysToTheEnd()
{
    const std::locale previous = std::locale::global(audiofixtures::commaLocale());
    auto worker = makeWorker();
    const QString failure = startFailure(*worker, tone_);
    std::locale::global(previous);
    QCOMPARE(failure, QString());

    rtsppull::Puller puller;
    puller.play(worker->streamUrl().toStdString());
    QTRY_VERIFY_WITH_TIMEOUT(puller.stats().streamsEnded == 1, kPullTimeoutMs);
    const rtsppull::Stats stats = puller.stats();
    QVERIFY2(stats.errors.empty(), stats.errors.empty() ? "" : stats.errors.front().c_str());
    QVERIFY(stats.byeReceived);
    QVERIFY(stats.packets > 10);
    QCOMPARE(stats.payloadTypes, std::set<int>{14});
    QCOMPARE(stats.sourcePorts, std::set<std::uint16_t>{8514});

    const QString sdp = QString::fromStdString(stats.sdp);
    const QString range = QString("a=range:npt=0-%1\r\n").arg(audiofixtures::mpegDuration(tone_), 0, 'f', 3);
    QVERIFY2(sdp.contains("\r\n" + range), qPrintable(sdp));
    QCOMPARE(sdp.count("a=range:"), 1);
    QVERIFY2(sdp.contains("\r\ns=Session streamed by \"QIM Manager\"\r\n"), qPrintable(sdp));
    QVERIFY2(sdp.contains("\r\ni=QimManagerBGAStream\r\n"), qPrintable(sdp));
    QVERIFY(std::abs(stats.duration - 2.0) < 0.2);
}

void TestStreamingWorker::takenStandardPortMovesTheUrl()
{
    audiofixtures::PortBlocker blocker(kHost, 554);
    QVERIFY(blocker.holds());
    auto worker = makeWorker();
    QCOMPARE(startFailure(*worker, tone_), QString());
    QVERIFY(worker->port() != 554 && worker->port() != 0);
    QCOMPARE(worker->streamUrl(),
             QString("rtsp://127.0.0.1:%1/%2").arg(worker->port()).arg(worker->streamName()));

    rtsppull::Puller puller;
    puller.play(worker->streamUrl().toStdString());
    QTRY_VERIFY_WITH_TIMEOUT(hasPackets(puller.stats()), kPullTimeoutMs);
    stopPulling(puller);
}

void TestStreamingWorker::noPortAtAll()
{
    audiofixtures::PortBlocker preferred(kHost, 0);
    audiofixtures::PortBlocker fallback(kHost, 0);
    QVERIFY(preferred.holds() && fallback.holds());
    auto worker = makeWorker();
    worker->setPorts(preferred.port(), fallback.port());
    const int before = StreamingWorker::lastStreamNumber();
    QCOMPARE(startFailure(*worker, tone_), kServerFailure);
    QCOMPARE(StreamingWorker::lastStreamNumber(), before);
    QCOMPARE(worker->streamUrl(), QString());
}

void TestStreamingWorker::refusedFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("missing") << path("missing.mp3");
    QTest::newRow("WAV") << makeAudio("refused/tone.wav", Kind::Wav, 0.5);
    QTest::newRow("OGG") << makeAudio("refused/tone.ogg", Kind::Ogg, 0.5);
    QTest::newRow("FLAC") << makeAudio("refused/tone.flac", Kind::Flac, 0.5);
    audiofixtures::writeText(path("refused/text.mp3"), QByteArray("ID3 is not here\n").repeated(200));
    QTest::newRow("text named .mp3") << path("refused/text.mp3");
    QTest::newRow("empty path") << QString();
}

// A refused file fails after the stream number is taken, and frees the server's port.
void TestStreamingWorker::refusedFiles()
{
    QFETCH(QString, file);
    auto worker = makeWorker();
    const int before = StreamingWorker::lastStreamNumber();
    QCOMPARE(startFailure(*worker, file), fileFailure(file));
    QCOMPARE(StreamingWorker::lastStreamNumber(), before + 1);
    QCOMPARE(worker->streamUrl(), QString());
    QVERIFY(audiofixtures::canBind(kHost, 554));
}

void TestStreamingWorker::awkwardPaths_data()
{
    QTest::addColumn<QString>("relative");
    QTest::newRow("space") << "odd/with space.mp3";
    QTest::newRow("quotes") << "odd/it's \"quoted\".mp3";
    QTest::newRow("pipeline characters") << "odd/a ! b = c, d.mp3";
    QTest::newRow("Cyrillic") << QString::fromUtf8("odd/Кириллица/песня.mp3");
    QTest::newRow("CJK") << QString::fromUtf8("odd/音楽/歌.mp3");
}

void TestStreamingWorker::awkwardPaths()
{
    QFETCH(QString, relative);
    const QString file = path(relative);
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile::remove(file);
    QVERIFY(QFile::copy(tone_, file));

    auto worker = makeWorker();
    QCOMPARE(startFailure(*worker, file), QString());
    rtsppull::Puller puller;
    puller.play(worker->streamUrl().toStdString());
    QTRY_VERIFY_WITH_TIMEOUT(hasPackets(puller.stats()), kPullTimeoutMs);
    QCOMPARE(puller.stats().payloadTypes, std::set<int>{14});
    stopPulling(puller);
}

// What the background-music control relies on when it replaces a stream: the old worker's
// RTSP and RTP ports are free again the moment it is gone.
void TestStreamingWorker::nextWorkerTakesTheFreedPorts()
{
    rtsppull::Puller first;
    rtsppull::Puller second;
    auto worker = makeWorker();
    QCOMPARE(startFailure(*worker, tone_), QString());
    first.play(worker->streamUrl().toStdString());
    QTRY_VERIFY_WITH_TIMEOUT(hasPackets(first.stats()), kPullTimeoutMs);
    QCOMPARE(first.stats().sourcePorts, std::set<std::uint16_t>{8514});

    worker = makeWorker();
    QCOMPARE(startFailure(*worker, tone_), QString());
    QCOMPARE(worker->port(), quint16(554));
    second.play(worker->streamUrl().toStdString());
    QTRY_VERIFY_WITH_TIMEOUT(hasPackets(second.stats()), kPullTimeoutMs);
    QCOMPARE(second.stats().sourcePorts, std::set<std::uint16_t>{8514});
    stopPulling(second);
}

void TestStreamingWorker::concurrentClientsGetTheNextPortPair()
{
    auto worker = makeWorker();
    QCOMPARE(startFailure(*worker, tone_), QString());
    rtsppull::Puller first;
    rtsppull::Puller second;
    first.play(worker->streamUrl().toStdString());
    QTRY_VERIFY_WITH_TIMEOUT(hasPackets(first.stats()), kPullTimeoutMs);
    second.play(worker->streamUrl().toStdString());
    QTRY_VERIFY_WITH_TIMEOUT(hasPackets(second.stats()), kPullTimeoutMs);
    QCOMPARE(first.stats().sourcePorts, std::set<std::uint16_t>{8514});
    QCOMPARE(second.stats().sourcePorts, std::set<std::uint16_t>{8516});
    stopPulling(first);
    stopPulling(second);
}

// GStreamer's own RTSP client, as a check that the stream is not only readable by ours.
void TestStreamingWorker::gstreamerClientPlaysTheStream()
{
    const QString launcher = QStandardPaths::findExecutable("gst-launch-1.0");
    const QString timeout = QStandardPaths::findExecutable("timeout");
    if (launcher.isEmpty() || timeout.isEmpty())
        QSKIP("gst-launch-1.0 is not installed");
    auto worker = makeWorker();
    QCOMPARE(startFailure(*worker, tone_), QString());
    QProcess client;
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.start(timeout, {"20", launcher, "rtspsrc", "location=" + worker->streamUrl(),
                           "protocols=udp", "!", "rtpmpadepay", "!", "fakesink"});
    QVERIFY(client.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(client.state() == QProcess::NotRunning, 25000);
    // What happens after the end of the stream (the client's own shutdown) is not the
    // server's business; the stream must have played to its end without an error.
    const QString output = QString::fromUtf8(client.readAll());
    const int end = output.indexOf("Got EOS from element");
    QVERIFY2(end >= 0, qPrintable(output));
    QVERIFY2(!output.left(end).contains("ERROR"), qPrintable(output));
}

// Where Qt's own loop is GLib's, the RTSP exchange is served by it with no timer of the
// worker's; without it the worker steps its own context. Both serve a whole exchange.
void TestStreamingWorker::servedByTheLoopItRunsOn()
{
    auto worker = makeWorker();
    QVERIFY(!worker->steppedByTimer());
    QCOMPARE(startFailure(*worker, tone_), QString());
    QCOMPARE(worker->steppedByTimer(), !qtLoopIsGlib());
    rtsppull::Puller puller;
    puller.play(worker->streamUrl().toStdString());
    QTRY_VERIFY_WITH_TIMEOUT(hasPackets(puller.stats()), kPullTimeoutMs);
    stopPulling(puller);
    const rtsppull::Stats stats = puller.stats();
    QVERIFY2(stats.errors.empty(), stats.errors.empty() ? "" : stats.errors.front().c_str());
    worker.reset();
    QVERIFY(audiofixtures::canBind(kHost, 554));
}

// A stream is torn down from slots that Qt's loop dispatches from GLib's default context (the
// machine's end-of-stream report, the Stop button). Its teardown must not run that context
// again from inside the slot: a probe queued there just before runs only after the slot.
void TestStreamingWorker::destroyedInsideASlotWhileStreaming()
{
    if (!qtLoopIsGlib())
        QSKIP("Qt's loop does not run GLib's default context here");
    auto worker = makeWorker();
    QCOMPARE(startFailure(*worker, tone_), QString());
    rtsppull::Puller puller;
    puller.play(worker->streamUrl().toStdString());
    QTRY_VERIFY_WITH_TIMEOUT(hasPackets(puller.stats()), kPullTimeoutMs);

    bool inSlot = false;
    ContextProbe probe;
    probe.inside = &inSlot;
    QTimer::singleShot(0, this, [&] {
        inSlot = true;
        probe.attach();
        worker.reset();
        inSlot = false;
    });
    QTRY_VERIFY_WITH_TIMEOUT(!worker, kPullTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(probe.runs, 1, kPullTimeoutMs);
    QCOMPARE(probe.runsInside, 0);
    QVERIFY(audiofixtures::canBind(kHost, 554));
    // The media's own thread may hold the stream's last reference for a moment.
    QTRY_VERIFY_WITH_TIMEOUT(audiofixtures::canBind(kHost, 8514, true), kPullTimeoutMs);
}

void TestStreamingWorker::pullerStaysOnLoopback_data()
{
    QTest::addColumn<QString>("url");
    QTest::newRow("the machine's default address") << "rtsp://192.168.1.101/QimManagerBGAStream1";
    QTest::newRow("every address") << "rtsp://0.0.0.0/QimManagerBGAStream1";
    QTest::newRow("a host name") << "rtsp://localhost/QimManagerBGAStream1";
    QTest::newRow("another scheme") << "http://127.0.0.1/QimManagerBGAStream1";
}

// The stand-in player is a test tool: it must never reach beyond loopback, whatever URL the
// code under test hands it.
void TestStreamingWorker::pullerStaysOnLoopback()
{
    QFETCH(QString, url);
    rtsppull::Puller puller;
    puller.play(url.toStdString());
    QVERIFY(puller.waitFor([](const rtsppull::Stats &s) { return !s.errors.empty(); },
                           std::chrono::milliseconds(kPullTimeoutMs)));
    const rtsppull::Stats stats = puller.stats();
    QCOMPARE(stats.streamsStarted, 0);
    QVERIFY2(stats.errors.front().find("refused") != std::string::npos
                 || stats.errors.front().find("not an rtsp URL") != std::string::npos,
             stats.errors.front().c_str());
}

// Counted after the streams above: GStreamer keeps a few threads of its own once used.
void TestStreamingWorker::createdAndDestroyedHundredTimes()
{
    QTest::qWait(200);
    const int descriptors = audiofixtures::openDescriptorCount();
    const int threads = audiofixtures::threadCount();
    for (int i = 0; i < 100; ++i) {
        auto worker = makeWorker();
        QCOMPARE(startFailure(*worker, tone_), QString());
        QCOMPARE(worker->port(), quint16(554));
        if (i % 25 == 0) {
            // Some with a client, whose media pipeline and its thread must go with the worker.
            rtsppull::Puller puller;
            puller.play(worker->streamUrl().toStdString());
            QTRY_VERIFY_WITH_TIMEOUT(hasPackets(puller.stats()), kPullTimeoutMs);
            worker.reset();
        }
    }
    QTest::qWait(200);
    QCOMPARE(audiofixtures::openDescriptorCount(), descriptors);
    QVERIFY2(audiofixtures::threadCount() <= threads,
             qPrintable(QString("%1 threads, %2 before").arg(audiofixtures::threadCount()).arg(threads)));
    QVERIFY(audiofixtures::canBind(kHost, 554));
    QVERIFY(audiofixtures::canBind(kHost, 8514, true));
}

QIM_APP_TEST_MAIN(QCoreApplication, TestStreamingWorker)
#include "test_streamingworker.moc"
