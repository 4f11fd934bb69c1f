// The background-music control: the URL the machine is given, which reports count as progress,
// and the whole road from a local file to the stand-in machine's player and back.
#include "apptest.h"
#include "audiofixtures.h"
#include "bgaserver.h"
#include "machine_sim.h"
#include "qim_api.h"
#include "rtsp_puller.h"
#include "streamingworker.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace {

// Every server in this test listens here, and canBind probes this host on port 554 to learn
// whether a stream server still holds it. The device's end of the control connection is this same
// address, so urlForMachine leaves the URL as it is.
const char kHost[] = "127.0.0.1";
// Upper bound for every QTRY wait on the connection, the player and the port being released. The
// 2.5-second file plays to its end well inside it.
const int kTimeoutMs = 15000;

// The name the server publishes a stream under, e.g. number 3 gives "QimManagerBGAStream3". Tests
// pair it with StreamingWorker::lastStreamNumber() to name the stream the latest start made.
QString streamName(int number)
{
    return QString("QimManagerBGAStream%1").arg(number);
}

// A playlist entry as start() takes it. Only "filepath" points at a real file; title and artist
// are fixed placeholders.
QVariantMap entry(const QString &path)
{
    return QVariantMap{{"filepath", path}, {"title", "t"}, {"artist", "a"}};
}

} // namespace

// The slots whose names start with "url" check static helpers and get no machine from init().
// Every other slot gets a fresh simulated machine and puller, while one device control is shared
// by the whole run and disconnected after each slot.
class TestBgaServer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void urlForMachine_data();
    void urlForMachine();
    void urlNamesStream_data();
    void urlNamesStream();
    void notificationsBecomeStateAndProgress();
    void finishedOnlyWhenOurStreamEnds_data();
    void finishedOnlyWhenOurStreamEnds();
    void withoutDeviceControlNothingIsSent();

    void init();
    void cleanup();
    void streamsToTheMachineAndFollowsIt();
    void newFileReplacesTheStream();
    void failedStartSendsNothing();
    void aStreamTheMachineIsNotToldAboutEnds();
    void stopAndResetState();
    void transportCommands();
    void destructionStopsTheMachine();
    void switchingFilesEndsNothingButTheEndDoes();

private:
    QString makeAudio(const QString &name, double seconds);
    std::unique_ptr<BGAServer> makeServer();
    void connectDevice();
    std::vector<std::string> bgaLines() const;

    // Holds the generated MP3s for the whole run; short_ ends within the timeout, long_ keeps
    // streaming through a test.
    QTemporaryDir dir_;
    QString short_;
    QString long_;
    // Created once and lent to each server as a raw pointer, so it outlives every server made
    // here.
    std::unique_ptr<QimDeviceControl> device_;
    std::unique_ptr<msim::Machine> machine_;
    std::unique_ptr<rtsppull::MachinePuller> puller_;
};

// writeAudio returns an error text, empty on success. On failure the name is logged and an empty
// path returned, which initTestCase rejects.
QString TestBgaServer::makeAudio(const QString &name, double seconds)
{
    const QString target = dir_.filePath(name);
    const QString failure = audiofixtures::writeAudio(target, audiofixtures::Kind::Mp3, seconds);
    if (!failure.isEmpty())
        qWarning() << name << failure;
    return failure.isEmpty() ? target : QString();
}

// The server gets the shared device control but not its ownership; device_ still holds it.
std::unique_ptr<BGAServer> TestBgaServer::makeServer()
{
    auto server = std::make_unique<BGAServer>();
    server->setStreamListenAddress(kHost);
    server->setDeviceControl(device_.get());
    return server;
}

void TestBgaServer::initTestCase()
{
    QVERIFY(dir_.isValid());
    QVERIFY(QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)));
    // 2.5 seconds, so the machine's player reaches the end and reports idle within kTimeoutMs.
    short_ = makeAudio("short.mp3", 2.5);
    // 30 seconds, long enough to keep a stream flowing while a test switches, stops or resets.
    long_ = makeAudio("long.mp3", 30.0);
    QVERIFY(!short_.isEmpty() && !long_.isEmpty());
    device_ = std::make_unique<QimDeviceControl>();
}

void TestBgaServer::urlForMachine_data()
{
    QTest::addColumn<QString>("serverUrl");
    QTest::addColumn<QString>("localIp");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no local address yet") << "rtsp://10.0.0.5/QimManagerBGAStream3" << ""
                                          << "rtsp://10.0.0.5/QimManagerBGAStream3";
    QTest::newRow("already the local address") << "rtsp://192.168.1.20:8554/QimManagerBGAStream3"
                                               << "192.168.1.20"
                                               << "rtsp://192.168.1.20:8554/QimManagerBGAStream3";
    QTest::newRow("other host with port") << "rtsp://10.0.0.5:8554/QimManagerBGAStream3" << "192.168.1.20"
                                          << "rtsp://192.168.1.20:8554/QimManagerBGAStream3";
    QTest::newRow("other host on the standard port") << "rtsp://10.0.0.5/QimManagerBGAStream3"
                                                     << "192.168.1.20"
                                                     << "rtsp://192.168.1.20/QimManagerBGAStream3";
    QTest::newRow("local address is a prefix of the host") << "rtsp://10.0.0.15/QimManagerBGAStream1"
                                                           << "10.0.0.1"
                                                           << "rtsp://10.0.0.1/QimManagerBGAStream1";
    QTest::newRow("local address inside the host") << "rtsp://10.0.0.5:8554/QimManagerBGAStream1"
                                                   << "0.0.0.5" << "rtsp://0.0.0.5:8554/QimManagerBGAStream1";
    // The local address appearing later in the path does not count; only the host changes.
    QTest::newRow("local address only in the path") << "rtsp://10.0.0.5/x/192.168.1.20/Stream1"
                                                    << "192.168.1.20"
                                                    << "rtsp://192.168.1.20/x/192.168.1.20/Stream1";
    QTest::newRow("not rtsp") << "http://10.0.0.5/QimManagerBGAStream1" << "192.168.1.20"
                              << "http://10.0.0.5/QimManagerBGAStream1";
    QTest::newRow("host name") << "rtsp://studio-pc/QimManagerBGAStream1" << "192.168.1.20"
                               << "rtsp://studio-pc/QimManagerBGAStream1";
    QTest::newRow("no path") << "rtsp://10.0.0.5:554" << "192.168.1.20" << "rtsp://10.0.0.5:554";
}

void TestBgaServer::urlForMachine()
{
    QFETCH(QString, serverUrl);
    QFETCH(QString, localIp);
    QFETCH(QString, expected);
    QCOMPARE(BGAServer::urlForMachine(serverUrl, localIp), expected);
}

// A URL names a stream when its path is the name, or the name followed by a slash and more. So
// "…Stream12" does not name "…Stream1", and an empty URL or empty name never matches.
void TestBgaServer::urlNamesStream_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("names");

    QTest::newRow("same stream") << "rtsp://127.0.0.1/QimManagerBGAStream1" << "QimManagerBGAStream1" << true;
    QTest::newRow("with port") << "rtsp://127.0.0.1:8554/QimManagerBGAStream1" << "QimManagerBGAStream1" << true;
    QTest::newRow("a track below it") << "rtsp://127.0.0.1/QimManagerBGAStream1/stream=0"
                                      << "QimManagerBGAStream1" << true;
    QTest::newRow("a longer number") << "rtsp://127.0.0.1/QimManagerBGAStream12" << "QimManagerBGAStream1"
                                     << false;
    QTest::newRow("an earlier stream") << "rtsp://127.0.0.1/QimManagerBGAStream1" << "QimManagerBGAStream2"
                                       << false;
    QTest::newRow("empty URL") << "" << "QimManagerBGAStream1" << false;
    QTest::newRow("no stream") << "rtsp://127.0.0.1/QimManagerBGAStream1" << "" << false;
}

void TestBgaServer::urlNamesStream()
{
    QFETCH(QString, url);
    QFETCH(QString, name);
    QFETCH(bool, names);
    QCOMPARE(BGAServer::urlNamesStream(url, name), names);
}

// The device control's reports are fed in directly; the machine only takes the commands.
void TestBgaServer::notificationsBecomeStateAndProgress()
{
    connectDevice();
    auto server = makeServer();
    QSignalSpy states(server.get(), &BGAServer::stateChanged);
    QSignalSpy progress(server.get(), &BGAServer::progress);
    // The stream number before this server starts names an earlier stream, not the one start()
    // will make.
    const QString before = QString("rtsp://127.0.0.1/%1").arg(streamName(StreamingWorker::lastStreamNumber()));

    // Before start the server has no stream of its own: the state is taken over, but no progress
    // is given.
    emit device_->bgaStateChanged(QimBgaPlaying, before, 1, 9);
    QCOMPARE(states.count(), 1);
    QCOMPARE(progress.count(), 0); // nothing served yet

    server->start(entry(long_));
    const QString url = QString("rtsp://127.0.0.1/%1").arg(streamName(StreamingWorker::lastStreamNumber()));
    // Three reports for our stream at positions 0, 1 and 2 of 30. stateChanged fires only on a
    // change, so it stays at one; progress fires each time, the last as (2, 30).
    for (int position = 0; position < 3; ++position)
        emit device_->bgaStateChanged(QimBgaPlaying, url, position, 30);
    QCOMPARE(states.count(), 1);
    QCOMPARE(server->state(), int(QimBgaPlaying));
    QCOMPARE(progress.count(), 3);
    QCOMPARE(progress.at(2).at(0).toLongLong(), 2LL);
    QCOMPARE(progress.at(2).at(1).toLongLong(), 30LL);

    // Reports for the earlier stream, or for "…Stream<n>0", a longer number, give no progress.
    emit device_->bgaStateChanged(QimBgaPlaying, before, 5, 9);
    emit device_->bgaStateChanged(QimBgaPlaying, url + "0", 5, 9);
    QCOMPARE(progress.count(), 3);

    // Paused and idle change the state but give no progress, even for our stream.
    emit device_->bgaStateChanged(QimBgaPaused, url, 3, 30);
    emit device_->bgaStateChanged(QimBgaIdle, url, 0, 0);
    QCOMPARE(progress.count(), 3);
    QCOMPARE(states.count(), 3);
    QCOMPARE(states.at(1).at(0).toInt(), int(QimBgaPaused));
    QCOMPARE(states.at(2).at(0).toInt(), int(QimBgaIdle));

    // The state comes only from the machine: resetting the stream keeps it.
    server->resetState();
    // After resetState the server no longer counts the stream as its own, so a playing report for
    // it gives no progress.
    QCOMPARE(server->state(), int(QimBgaIdle));
    emit device_->bgaStateChanged(QimBgaPlaying, url, 1, 30);
    QCOMPARE(progress.count(), 3);
}

void TestBgaServer::finishedOnlyWhenOurStreamEnds_data()
{
    // Steps: "start", "stop", "reset", or a report "<idle|playing|paused> <ours|earlier|none>",
    // where ours names the stream started last, earlier the one before it and none is empty.
    QTest::addColumn<QStringList>("steps");
    // How many finished signals the steps must give in total.
    QTest::addColumn<int>("finished");

    QTest::newRow("ours played, then idle") << QStringList{"start", "playing ours", "idle ours"} << 1;
    QTest::newRow("ours paused, then idle") << QStringList{"start", "paused ours", "idle ours"} << 1;
    QTest::newRow("ours played, then idle without a URL")
        << QStringList{"start", "playing ours", "idle none"} << 1;
    QTest::newRow("idle reported twice") << QStringList{"start", "playing ours", "idle ours", "idle ours"} << 1;
    // An idle report ends nothing unless our stream was first seen playing or paused.
    QTest::newRow("idle before ours was seen playing") << QStringList{"start", "idle ours", "idle none"} << 0;
    // A stop clears that, so idle reports after it end nothing.
    QTest::newRow("our own stop, then the next file")
        << QStringList{"start", "playing ours", "stop", "start", "idle none", "idle earlier"} << 0;
    QTest::newRow("the earlier stream ends after the switch")
        << QStringList{"start", "playing ours", "start", "playing earlier", "idle earlier"} << 0;
    QTest::newRow("ours played, idle names another stream")
        << QStringList{"start", "playing ours", "idle earlier"} << 0;
    QTest::newRow("only another stream played") << QStringList{"start", "playing earlier", "idle none"} << 0;
    // resetState clears it too.
    QTest::newRow("reset after playing") << QStringList{"start", "playing ours", "reset", "idle none"} << 0;
    // Each start arms the end again, so one run of two files gives two ends.
    QTest::newRow("each file of a run ends once")
        << QStringList{"start", "playing ours", "idle ours", "start", "playing ours", "idle ours"} << 2;
}

// The device control's reports are fed in directly, in orders a machine may send them.
void TestBgaServer::finishedOnlyWhenOurStreamEnds()
{
    QFETCH(QStringList, steps);
    QFETCH(int, finished);
    connectDevice();
    auto server = makeServer();
    QSignalSpy ends(server.get(), &BGAServer::finished);
    const QMap<QString, QimBgaState> states{
        {"idle", QimBgaIdle}, {"playing", QimBgaPlaying}, {"paused", QimBgaPaused}};
    for (const QString &step : steps) {
        if (step == "start") {
            server->start(entry(long_));
        } else if (step == "stop") {
            server->stop();
        } else if (step == "reset") {
            server->resetState();
        } else {
            const QStringList words = step.split(' ');
            QVERIFY2(words.size() == 2 && states.contains(words[0]), qPrintable(step));
            // "earlier" names the stream one before the latest; "ours" the latest.
            const int number = StreamingWorker::lastStreamNumber() - (words[1] == "earlier" ? 1 : 0);
            const QString url = words[1] == "none" ? QString()
                                                   : QString("rtsp://127.0.0.1/%1").arg(streamName(number));
            // Position and length are fixed; only state and URL decide the outcome.
            emit device_->bgaStateChanged(states.value(words[0]), url, 1, 30);
        }
    }
    QCOMPARE(ends.count(), finished);
    // Each finished signal carries true as its first argument.
    for (const QList<QVariant> &end : ends)
        QCOMPARE(end.at(0).toBool(), true);
}

// Start-up may fail before the device control exists: nothing may dereference it.
void TestBgaServer::withoutDeviceControlNothingIsSent()
{
    // No setDeviceControl call: the server has only a listen address.
    auto server = std::make_unique<BGAServer>();
    server->setStreamListenAddress(kHost);
    QSignalSpy errors(server.get(), &BGAServer::error);
    server->start(entry(short_));
    // Starting without a device control is not reported as an error; the stream is still served.
    QCOMPARE(errors.count(), 0);
    // canBind false means the stream server holds port 554 on kHost. stop() releases it, and so
    // does destroying a server with a stream running.
    QVERIFY(!audiofixtures::canBind(kHost, 554));
    server->pause();
    server->resume();
    server->setVolume(40);
    server->stop();
    QVERIFY(audiofixtures::canBind(kHost, 554));
    server->start(entry(short_));
    server.reset();
    QVERIFY(audiofixtures::canBind(kHost, 554));
}

void TestBgaServer::init()
{
    // The url slots call static functions and need no machine.
    if (QString(QTest::currentTestFunction()).startsWith("url"))
        return;
    msim::Options options;
    options.firmwareLine = "fwinfo QIM-K1 QIMOS 3.3.124";
    options.snapshotOnSubscribe = false;
    // A new machine per slot, so its line log holds only what this slot sent. A failed start fails
    // the slot with the machine's error text.
    machine_ = std::make_unique<msim::Machine>(options);
    std::string error;
    QVERIFY2(machine_->start(&error), error.c_str());
    // The puller plays the machine's player: it pulls the URL the machine is told and keeps counts
    // the tests read.
    puller_ = std::make_unique<rtsppull::MachinePuller>(*machine_);
}

void TestBgaServer::cleanup()
{
    // A device left connected is disconnected, so the next slot starts from idle;
    // aStreamTheMachineIsNotToldAboutEnds relies on that.
    if (device_ && device_->connectionState() != 0)
        device_->disconnectFromDevice();
    // The puller is dropped before the machine it was built on.
    puller_.reset();
    machine_.reset();
}

void TestBgaServer::connectDevice()
{
    QVERIFY(machine_);
    // Points the shared device control at this slot's machine, whose address changes per slot.
    device_->setIp(QString::fromStdString(machine_->address()));
    device_->connectToDevice();
    QTRY_VERIFY_WITH_TIMEOUT(device_->connectionState() == QIM_API_STATE_CONNECTED, kTimeoutMs);
    // The device subscribes to reports once connected; waiting for that line means the reports
    // this slot sends will reach the server.
    QVERIFY(machine_->waitForLine("subscribe", 3000ms, true));
    // The server writes this address into the URL it sends the machine, so it must be known.
    QVERIFY(!device_->localIp().isEmpty());
}

std::vector<std::string> TestBgaServer::bgaLines() const
{
    std::vector<std::string> lines;
    for (const std::string &line : machine_->lineTexts()) {
        // Only background-music commands; subscribe and other lines are dropped, so comparisons
        // see these in the order they were sent.
        if (line.compare(0, 4, "bga-") == 0)
            lines.push_back(line);
    }
    return lines;
}

// A generated MP3 goes to the stand-in machine, which pulls it; its reports come back as
// playing, progress and, at the end of the file, idle.
void TestBgaServer::streamsToTheMachineAndFollowsIt()
{
    connectDevice();
    auto server = makeServer();
    QSignalSpy states(server.get(), &BGAServer::stateChanged);
    QSignalSpy progress(server.get(), &BGAServer::progress);
    QSignalSpy errors(server.get(), &BGAServer::error);
    QSignalSpy ends(server.get(), &BGAServer::finished);

    server->start(entry(short_));
    QCOMPARE(errors.count(), 0);
    const QString name = streamName(StreamingWorker::lastStreamNumber());
    // The command is sent asynchronously; the log is compared only once it holds it.
    QVERIFY(machine_->waitForLine("bga-play-url", 3000ms));
    // The server listens on 127.0.0.1, which is also the PC's end of the control connection.
    QCOMPARE(device_->localIp(), QString(kHost));
    QCOMPARE(bgaLines(), std::vector<std::string>{"bga-play-url rtsp://127.0.0.1/" + name.toStdString()});

    // Idle arrives only after the player has pulled the short file to its end.
    QTRY_VERIFY_WITH_TIMEOUT(server->state() == QimBgaIdle, kTimeoutMs);
    QVERIFY(states.count() >= 2);
    QCOMPARE(states.first().at(0).toInt(), int(QimBgaPlaying));
    QCOMPARE(states.last().at(0).toInt(), int(QimBgaIdle));
    // The end of our own stream gives exactly one finished signal.
    QCOMPARE(ends.count(), 1);
    QVERIFY2(progress.count() >= 2, qPrintable(QString::number(progress.count())));
    const QList<QVariant> last = progress.last();
    QVERIFY(last.at(0).toLongLong() >= 1);
    // The player reports whole seconds of the length it found in the description.
    QCOMPARE(last.at(1).toLongLong(), qlonglong(std::lround(audiofixtures::mpegDuration(short_))));
    const rtsppull::Stats stats = puller_->puller().stats();
    QVERIFY(stats.byeReceived);
    // Every packet the puller got carried one and the same payload type.
    QCOMPARE(stats.payloadTypes, std::set<int>{14});
}

void TestBgaServer::newFileReplacesTheStream()
{
    connectDevice();
    auto server = makeServer();
    server->start(entry(long_));
    const std::string first = streamName(StreamingWorker::lastStreamNumber()).toStdString();
    rtsppull::Puller &puller = puller_->puller();
    // More than five packets means the first stream is really flowing before the switch.
    QTRY_VERIFY_WITH_TIMEOUT(puller.stats().packets > 5, kTimeoutMs);

    // A second start without a stop replaces the first stream.
    server->start(entry(short_));
    const std::string second = streamName(StreamingWorker::lastStreamNumber()).toStdString();
    QVERIFY(machine_->waitForLineCount("bga-play-url", 2, 3000ms));
    // The first server is gone, so the second has the standard port and the first RTP pair.
    QCOMPARE(bgaLines(), (std::vector<std::string>{"bga-play-url rtsp://127.0.0.1/" + first,
                                                    "bga-play-url rtsp://127.0.0.1/" + second}));
    // The player pulls both streams in turn and gets packets from the second.
    QTRY_VERIFY_WITH_TIMEOUT(puller.stats().streamsStarted == 2 && puller.stats().packets > 5, kTimeoutMs);
    // Both streams came from the same single source port: the first server was gone before the
    // second bound.
    QCOMPARE(puller.stats().sourcePorts, std::set<std::uint16_t>{8514});
}

void TestBgaServer::failedStartSendsNothing()
{
    connectDevice();
    auto server = makeServer();
    QSignalSpy errors(server.get(), &BGAServer::error);
    const int before = StreamingWorker::lastStreamNumber();
    // No "filepath", so opening fails.
    server->start(QVariantMap{{"title", "no path"}});
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.first().at(0).toString(),
             QString("failed to open file:\n\n\n\nPlease verify that file exists and is accessible for "
                     "reading."));
    // The stream number still advances by one on a failed start.
    QCOMPARE(StreamingWorker::lastStreamNumber(), before + 1);
    QCOMPARE(server->state(), 0);
    QVERIFY(audiofixtures::canBind(kHost, 554));
    // The subscribe line is already logged. The wait that follows gives any stray command time to
    // arrive before the log is checked for none.
    QVERIFY(machine_->waitForLine("subscribe", 100ms));
    QTest::qWait(200);
    QCOMPARE(bgaLines(), std::vector<std::string>{});
}

void TestBgaServer::aStreamTheMachineIsNotToldAboutEnds()
{
    // The device was left idle by cleanup and is not connected here.
    QCOMPARE(device_->connectionState(), QIM_API_STATE_IDLE);
    auto server = makeServer();
    QSignalSpy errors(server.get(), &BGAServer::error);
    server->start(entry(short_));
    QCOMPARE(errors.count(), 1);
    QVERIFY(errors.first().at(0).toString().contains("not connected"));
    // The server's port is released within the timeout after the error.
    QTRY_VERIFY_WITH_TIMEOUT(audiofixtures::canBind(kHost, 554), kTimeoutMs);
    QCOMPARE(server->state(), 0);
    QTest::qWait(200);
    QCOMPARE(bgaLines(), std::vector<std::string>{});
}

void TestBgaServer::stopAndResetState()
{
    connectDevice();
    auto server = makeServer();
    server->stop(); // without a stream, still sent
    // The true flag is passed here and at every later bga-stop count.
    QVERIFY(machine_->waitForLineCount("bga-stop", 1, 3000ms, true));

    server->start(entry(long_));
    rtsppull::Puller &puller = puller_->puller();
    QTRY_VERIFY_WITH_TIMEOUT(puller.stats().packets > 5, kTimeoutMs);
    // resetState releases the port at once and sends no command.
    server->resetState();
    QVERIFY(audiofixtures::canBind(kHost, 554));
    // Nothing is sent; the player notices the silence by itself and reports idle.
    QTRY_VERIFY_WITH_TIMEOUT(server->state() == QimBgaIdle, kTimeoutMs);
    // The count is still one: the reset sent no bga-stop.
    QCOMPARE(machine_->countLines("bga-stop", true), 1);

    server->start(entry(long_));
    QTRY_VERIFY_WITH_TIMEOUT(puller.stats().streamsStarted == 2 && puller.stats().packets > 5, kTimeoutMs);
    // Taken before stop, so the later check sees a teardown caused by this stop.
    const int teardowns = puller.stats().teardowns;
    server->stop();
    QVERIFY(machine_->waitForLineCount("bga-stop", 2, 3000ms, true));
    QVERIFY(audiofixtures::canBind(kHost, 554));
    QTRY_VERIFY_WITH_TIMEOUT(puller.stats().teardowns > teardowns, kTimeoutMs);
}

void TestBgaServer::transportCommands()
{
    connectDevice();
    auto server = makeServer();
    // Transport commands are sent with no stream running, in call order.
    server->pause();
    server->resume();
    server->setVolume(-5); // passed on as it is
    QVERIFY(machine_->waitForLine("bga-volume", 3000ms));
    QCOMPARE(bgaLines(), (std::vector<std::string>{"bga-pause", "bga-resume", "bga-volume -5"}));
}

void TestBgaServer::destructionStopsTheMachine()
{
    connectDevice();
    auto server = makeServer();
    server->start(entry(long_));
    QVERIFY(machine_->waitForLine("bga-play-url", 3000ms));
    // Destroying the server sends bga-stop and releases the port.
    server.reset();
    QVERIFY(machine_->waitForLine("bga-stop", 3000ms, true));
    QVERIFY(audiofixtures::canBind(kHost, 554));
}

// Switching files as the view does (stop, then start the next) makes the stand-in machine report
// idle for the stopped stream: no end. The machine then ending our stream is exactly one end.
void TestBgaServer::switchingFilesEndsNothingButTheEndDoes()
{
    puller_.reset(); // the machine's state is set by hand here
    connectDevice();
    auto server = makeServer();
    QSignalSpy states(server.get(), &BGAServer::stateChanged);
    QSignalSpy ends(server.get(), &BGAServer::finished);

    server->start(entry(long_));
    QTRY_VERIFY_WITH_TIMEOUT(server->state() == QimBgaPlaying, kTimeoutMs);
    server->stop();
    server->start(entry(short_));
    const std::string url = "rtsp://127.0.0.1/" + streamName(StreamingWorker::lastStreamNumber()).toStdString();
    QVERIFY(machine_->waitForLineCount("bga-play-url", 2, 3000ms));
    QTRY_COMPARE_WITH_TIMEOUT(states.count(), 3, kTimeoutMs); // playing, idle after the stop, playing
    QCOMPARE(states.at(1).at(0).toInt(), int(QimBgaIdle));
    QCOMPARE(server->state(), int(QimBgaPlaying));
    QCOMPARE(ends.count(), 0);

    // The second stream is the machine's current URL; switching that one to idle is the end that
    // must be counted.
    msim::Bga bga = machine_->state().bga;
    QCOMPARE(bga.url, url);
    bga.mode = msim::BgaMode::Idle;
    machine_->setBga(bga);
    QTRY_COMPARE_WITH_TIMEOUT(ends.count(), 1, kTimeoutMs);
    // The same report again, then a marker report that shows both were read.
    machine_->setBga(bga);
    bga.mode = msim::BgaMode::Paused;
    bga.url = "rtsp://127.0.0.1/other";
    machine_->setBga(bga);
    // Paused on another URL arrives after the repeated idle report, so that report was read
    // without giving a second end.
    QTRY_VERIFY_WITH_TIMEOUT(server->state() == QimBgaPaused, kTimeoutMs);
    QCOMPARE(ends.count(), 1);
    // The end started nothing further: still only the two play commands.
    QCOMPARE(machine_->countLines("bga-play-url"), 2);
}

QIM_APP_TEST_MAIN(QCoreApplication, TestBgaServer)
#include "test_bgaserver.moc"
