// QimDeviceControl against the stand-in machine on a 127.0.0.N address: the road to connected
// with the download, every forwarder's exact line, the machine's reports as signals, the error
// mapping, and the event pump's behaviour when handlers disconnect, flood or nest.
#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTimer>
#include <QtTest>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "apptest.h"
#include "machine_sim.h"
#include "qim_api.h"
#include "qimdevicecontrol.h"

using namespace std::chrono_literals;

namespace {

// Builds a deterministic, non-repeating-looking byte pattern from (i * 131 + 7) % 251, so each
// byte is between 0 and 250. For example, i = 0 gives 7, i = 1 gives 138, and i = 2 gives 269 %
// 251 = 18. A download that is truncated, shifted or reordered therefore compares unequal to the
// original.
QByteArray patternBytes(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + 7) % 251);
    return bytes;
}

// Succeeds only when the file opened and every byte was written. Truncate drops any longer content
// left from an earlier write to the same path.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// An unopenable file yields an empty array, so a comparison against non-empty expected content
// fails instead of crashing.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One forwarder call paired with the exact lines the simulated machine must log before the marker
// request. An empty list means the call must send nothing at all.
struct LineCase {
    const char *name;
    std::function<int(QimDeviceControl &)> call;
    std::vector<std::string> lines;
};

} // namespace

class QimDeviceControlTest : public QObject
{
    Q_OBJECT
private slots:
    // Runs once for the whole class: writes the database and alternates files into the temporary
    // directory that every test's simulator serves. The database bytes are kept in m_database for
    // later byte-for-byte comparison.
    void initTestCase()
    {
        QVERIFY(QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)));
        QVERIFY(m_served.isValid());
        m_database = patternBytes(300 * 1024);
        QVERIFY(writeFile(m_served.filePath(QStringLiteral("content.db")), m_database));
        QVERIFY(writeFile(m_served.filePath(QStringLiteral("alternate.txt")), "LOVE|LUV\n"));
    }

    // Each test gets a fresh simulator and a fresh controller, so logs, queues and error state
    // never carry over between tests. The firmware line here is what roadToConnectedWithDownload
    // expects to be parsed as 3.3.124. QVERIFY2 reports the simulator's own start error text if it
    // fails to start.
    void init()
    {
        msim::Options options;
        options.firmwareLine = "fwinfo QIM-K1 QIMOS 3.3.124";
        options.snapshotOnSubscribe = false;
        options.databaseFile = m_served.filePath(QStringLiteral("content.db")).toStdString();
        options.alternatesFile = m_served.filePath(QStringLiteral("alternate.txt")).toStdString();
        m_machine = std::make_unique<msim::Machine>(options);
        std::string error;
        QVERIFY2(m_machine->start(&error), error.c_str());
        m_device = std::make_unique<QimDeviceControl>();
    }

    // The controller is destroyed first, while the simulator it talks to still exists.
    void cleanup()
    {
        m_device.reset();
        m_machine.reset();
    }

    // Walks the whole connect path: state changes ending in CONNECTED, one firmware report, one
    // download start with progress, no errors, and downloaded files identical to the served ones.
    // It then checks that disconnecting returns to IDLE and that the simulator sees the client
    // leave.
    void roadToConnectedWithDownload()
    {
        QSignalSpy started(m_device.get(), &QimDeviceControl::databaseDownloadStarted);
        QSignalSpy progress(m_device.get(), &QimDeviceControl::databaseDownloadProgress);
        QSignalSpy firmware(m_device.get(), &QimDeviceControl::fwInfoAvailable);
        QSignalSpy errors(m_device.get(), &QimDeviceControl::errorOccurred);
        // Records connectionState() at each change notification rather than relying on signal
        // arguments, so the final entry is the state the controller reports.
        std::vector<int> announced;
        connect(m_device.get(), &QimDeviceControl::connectionStateChanged, this,
                [&] { announced.push_back(m_device->connectionState()); });
        // Before any connection the local address is empty; after connecting to the loopback
        // simulator it is 127.0.0.1.
        QCOMPARE(m_device->localIp(), QString());
        connectDevice();

        QCOMPARE(announced.back(), int(QIM_API_STATE_CONNECTED));
        QCOMPARE(firmware.count(), 1);
        const QimFirmwareVersion version = m_device->firmwareVersion();
        QCOMPARE(version.major, 3);
        QCOMPARE(version.minor, 3);
        QCOMPARE(version.build, 124);
        QCOMPARE(started.count(), 1);
        QVERIFY(!progress.isEmpty());
        // The last progress report must carry the full size twice, 300 * 1024 = 307200 bytes in
        // both arguments.
        QCOMPARE(progress.last(), (QList<QVariant>{m_database.size(), m_database.size()}));
        QCOMPARE(errors.count(), 0);
        QCOMPARE(readFile(m_device->databasePath()), m_database);
        QCOMPARE(readFile(m_device->alternatesPath()), QByteArray("LOVE|LUV\n"));
        QCOMPARE(m_device->localIp(), QStringLiteral("127.0.0.1"));
        QCOMPARE(QFileInfo(m_device->databasePath()).fileName(), QStringLiteral("content.db"));
        QCOMPARE(QFileInfo(m_device->alternatesPath()).fileName(), QStringLiteral("alternate.txt"));

        m_device->disconnectFromDevice();
        QCOMPARE(m_device->connectionState(), int(QIM_API_STATE_IDLE));
        // Confirms the socket was really closed on the simulator's side, not just marked idle in
        // the controller.
        QVERIFY(m_machine->waitForNoClient(3000ms));
    }

    void everyForwarderSendsItsExactLine()
    {
        connectDevice();
        // "next" is checked as two lines, a stop and then a play. An empty blacklistAdd still
        // returns 0 but must put nothing on the wire.
        const std::vector<LineCase> cases = {
            {"play", [](QimDeviceControl &d) { return d.play(100, -2, 1, 3, 0); }, {"player-play 100 -2 1 3 _ "}},
            {"play two lines", [](QimDeviceControl &d) { return d.play(5, 0, 0, 2, 1); }, {"player-play 5 0 0 2 lines:2 "}},
            {"play odd line count", [](QimDeviceControl &d) { return d.play(5, 0, 0, 2, 4); }, {"player-play 5 0 0 2 _ "}},
            {"play last", [](QimDeviceControl &d) { return d.playLast(); }, {"player-play"}},
            {"pause", [](QimDeviceControl &d) { return d.pause(); }, {"player-pause"}},
            {"stop", [](QimDeviceControl &d) { return d.stop(); }, {"player-stop"}},
            {"next", [](QimDeviceControl &d) { return d.next(); }, {"player-stop", "player-play"}},
            {"key", [](QimDeviceControl &d) { return d.setKey(-6); }, {"player-modify key -6"}},
            {"tempo", [](QimDeviceControl &d) { return d.setTempo(7); }, {"player-modify tempo 7"}},
            {"melody", [](QimDeviceControl &d) { return d.setMelody(0); }, {"player-modify melody 0"}},
            {"state long", [](QimDeviceControl &d) { return d.requestPlayerStateLong(); }, {"player-state-long"}},
            {"top list", [](QimDeviceControl &d) { return d.requestTopList(); }, {"top-list"}},
            {"reserve", [](QimDeviceControl &d) { return d.reserve(12345, 0, 0, 2, 2, false); }, {"reserve-add 12345 0 0 2 lines:4 "}},
            {"priority", [](QimDeviceControl &d) { return d.reserve(7, 3, -4, 1, 0, true); }, {"reserve-priority 7 3 -4 1 _ "}},
            {"delete", [](QimDeviceControl &d) { return d.reserveDelete(1); }, {"reserve-delete 1"}},
            {"move", [](QimDeviceControl &d) { return d.reserveMove(0, 1); }, {"reserve-move 0 1"}},
            {"modify key", [](QimDeviceControl &d) { return d.reserveModifyKey(4, -3); }, {"reserve-modify 4 key -3"}},
            {"modify tempo", [](QimDeviceControl &d) { return d.reserveModifyTempo(0, 5); }, {"reserve-modify 0 tempo 5"}},
            {"modify melody", [](QimDeviceControl &d) { return d.reserveModifyMelody(2, 1); }, {"reserve-modify 2 melody 1"}},
            {"modify lines", [](QimDeviceControl &d) { return d.reserveModifyLineCount(1, 2); }, {"reserve-modify 1 lines 4"}},
            {"modify lines odd", [](QimDeviceControl &d) { return d.reserveModifyLineCount(1, 9); }, {"reserve-modify 1 lines _"}},
            {"clear queue", [](QimDeviceControl &d) { return d.reserveClear(); }, {"reserve-clear"}},
            {"black list add", [](QimDeviceControl &d) { return d.blacklistAdd({5, 17}); }, {"blacklist-add 5 17 "}},
            {"black list add nothing", [](QimDeviceControl &d) { return d.blacklistAdd({}); }, {}},
            {"black list clear", [](QimDeviceControl &d) { return d.blacklistClear(); }, {"blacklist-clear"}},
            {"black list on", [](QimDeviceControl &d) { return d.blacklistEnable(true); }, {"blacklist-enable 1"}},
            {"black list off", [](QimDeviceControl &d) { return d.blacklistEnable(false); }, {"blacklist-enable 0"}},
            {"black list", [](QimDeviceControl &d) { return d.requestBlacklist(); }, {"blacklist-list"}},
            {"black list state", [](QimDeviceControl &d) { return d.requestBlacklistState(); }, {"blacklist-state"}},
            {"bga url", [](QimDeviceControl &d) { return d.bgaPlayUrl(QStringLiteral("rtsp://127.0.0.1:8554/QimManagerBGAStream1")); },
             {"bga-play-url rtsp://127.0.0.1:8554/QimManagerBGAStream1"}},
            {"bga pause", [](QimDeviceControl &d) { return d.bgaPause(); }, {"bga-pause"}},
            {"bga resume", [](QimDeviceControl &d) { return d.bgaResume(); }, {"bga-resume"}},
            {"bga stop", [](QimDeviceControl &d) { return d.bgaStop(); }, {"bga-stop"}},
            {"bga volume", [](QimDeviceControl &d) { return d.bgaVolume(80); }, {"bga-volume 80"}},
        };
        for (const LineCase &c : cases) {
            // Clears the log so each case compares only its own traffic.
            m_machine->clearLog();
            QVERIFY2(c.call(*m_device) == 0, c.name);
            std::vector<std::string> expected = c.lines;
            // receivedAfterMarker sends requestCounter after the call, so its "counter" line
            // always closes the expected sequence.
            expected.push_back("counter");
            QVERIFY2(receivedAfterMarker() == expected, c.name);
        }
    }

    // Negative queue positions would go out unsigned (4294967295): refused, nothing sent.
    void negativePositionsAreRefused()
    {
        connectDevice();
        m_machine->clearLog();
        // Every refused call returns -1 without touching the link.
        QCOMPARE(m_device->reserveDelete(-1), -1);
        QCOMPARE(m_device->reserveMove(-1, 0), -1);
        QCOMPARE(m_device->reserveMove(0, -2), -1);
        QCOMPARE(m_device->reserveModifyKey(-1, 1), -1);
        QCOMPARE(m_device->reserveModifyTempo(-1, 1), -1);
        QCOMPARE(m_device->reserveModifyMelody(-1, 1), -1);
        QCOMPARE(m_device->reserveModifyLineCount(-1, 1), -1);
        // The library's own refusals come back as they are.
        QCOMPARE(m_device->setKey(99), -1);
        // Only the marker reached the machine, which proves none of the refused calls sent a line.
        QCOMPARE(receivedAfterMarker(), std::vector<std::string>{"counter"});
    }

    // Sets the simulator's state first, then asks for it, and checks that each reply arrives as
    // the matching signal with decoded arguments. Replies are checked with last() right after
    // waiting only for the final one, relying on the requests being answered in the order they
    // were sent.
    void machineReportsArriveAsSignals()
    {
        connectDevice();
        QSignalSpy counter(m_device.get(), &QimDeviceControl::songCounterChanged);
        QSignalSpy top(m_device.get(), &QimDeviceControl::topListChanged);
        QSignalSpy black(m_device.get(), &QimDeviceControl::blackListChanged);
        QSignalSpy blackState(m_device.get(), &QimDeviceControl::blackListStateChanged);
        QSignalSpy queue(m_device.get(), &QimDeviceControl::reserveListChanged);
        QSignalSpy player(m_device.get(), &QimDeviceControl::playerStateChanged);
        QSignalSpy playerLong(m_device.get(), &QimDeviceControl::playerStateLongChanged);
        QSignalSpy bga(m_device.get(), &QimDeviceControl::bgaStateChanged);

        m_machine->setCounter(42);
        m_machine->setTopList({5, 17, 99});
        m_machine->setBlacklist({3, 8});
        m_machine->setBlacklistEnabled(true);
        m_machine->setCatalogue({{100, {"Катюша", "Исполнитель", 200}}});
        QCOMPARE(m_device->requestCounter(), 0);
        QCOMPARE(m_device->requestTopList(), 0);
        QCOMPARE(m_device->requestBlacklist(), 0);
        QCOMPARE(m_device->requestBlacklistState(), 0);
        // Waiting for the blacklist-state reply, the last one requested, covers the earlier
        // replies.
        QTRY_COMPARE(blackState.count(), 1);
        QCOMPARE(counter.last().at(0).toInt(), 42);
        QCOMPARE(top.last().at(0).value<std::vector<int>>(), (std::vector<int>{5, 17, 99}));
        QCOMPARE(black.last().at(0).value<std::vector<int>>(), (std::vector<int>{3, 8}));
        QCOMPARE(blackState.last().at(0).toBool(), true);

        QCOMPARE(m_device->reserve(100, 2, -1, 3, 2, false), 0);
        QCOMPARE(m_device->reserve(200, 0, 0, 1, 1, false), 0);
        // Each reservation causes its own queue report, so two reservations mean two emissions;
        // the last one holds both entries in reservation order.
        QTRY_COMPARE(queue.count(), 2);
        const auto reserved = queue.last().at(0).value<ReserveSongParametersContainer>();
        QCOMPARE(int(reserved.size()), 2);
        QCOMPARE(reserved[0].num, 100);
        QCOMPARE(reserved[0].key, 2);
        QCOMPARE(reserved[0].tempo, -1);
        QCOMPARE(reserved[0].melody, 3);
        QCOMPARE(reserved[0].lines, 2);
        QCOMPARE(reserved[1].num, 200);
        QCOMPARE(reserved[1].lines, 1);

        // Playing the reserved song must produce a player report whose first argument is true and
        // whose positions 3 to 6 echo the song number, key, tempo and melody passed to play.
        QCOMPARE(m_device->play(100, 2, -1, 3, 0), 0);
        QTRY_VERIFY(!player.isEmpty());
        const QList<QVariant> state = player.last();
        QCOMPARE(state.at(0).toBool(), true);
        QCOMPARE(state.at(3).toInt(), 100);
        QCOMPARE(state.at(4).toInt(), 2);
        QCOMPARE(state.at(5).toInt(), -1);
        QCOMPARE(state.at(6).toInt(), 3);

        // The long player report resolves song 100 through the catalogue set above, so the title
        // and artist arrive as the catalogue's Cyrillic text, unaltered.
        QCOMPARE(m_device->requestPlayerStateLong(), 0);
        QTRY_COMPARE(playerLong.count(), 1);
        QCOMPARE(playerLong.last(), (QList<QVariant>{100, QStringLiteral("Катюша"), QStringLiteral("Исполнитель")}));

        // The stream URL given to bgaPlayUrl comes back with the Playing state; pause then
        // produces a second report with the Paused state.
        QCOMPARE(m_device->bgaPlayUrl(QStringLiteral("rtsp://127.0.0.1:8554/QimManagerBGAStream3")), 0);
        QTRY_COMPARE(bga.count(), 1);
        QCOMPARE(bga.last().at(0).value<QimBgaState>(), QimBgaPlaying);
        QCOMPARE(bga.last().at(1).toString(), QStringLiteral("rtsp://127.0.0.1:8554/QimManagerBGAStream3"));
        QCOMPARE(m_device->bgaPause(), 0);
        QTRY_COMPARE(bga.count(), 2);
        QCOMPARE(bga.last().at(0).value<QimBgaState>(), QimBgaPaused);

        // An emptied queue arrives as an empty container.
        QCOMPARE(m_device->reserveClear(), 0);
        // reserveClear gives a third queue report.
        QTRY_COMPARE(queue.count(), 3);
        QVERIFY(queue.last().at(0).value<ReserveSongParametersContainer>().empty());
    }

    // Expected mapping from library codes to the controller's error kinds and texts. Both -110 and
    // -1 fall into kind 9 with no fixed text. No row expects kind 7.
    void errorCodesMapToKindsAndTexts_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("-102") << -102 << 1 << "Connection error";
        QTest::newRow("-107") << -107 << 2 << "Incompatible device firmware version";
        QTest::newRow("-108") << -108 << 3 << "Failed to request firmware version information";
        QTest::newRow("-103") << -103 << 4 << "Failed to request database";
        QTest::newRow("-104") << -104 << 5 << "Failed to synchronize database";
        QTest::newRow("-105") << -105 << 6 << "Failed to download database";
        QTest::newRow("-111") << -111 << 8 << "Please switch device to the Karaoke mode";
        QTest::newRow("-110") << -110 << 9 << "";
        QTest::newRow("-1") << -1 << 9 << "";
        QTest::newRow("-101") << -101 << 10 << "Failed to open discovery socket";
        QTest::newRow("-106") << -106 << 11 << ""; // the controller words it with the cause
    }

    // errorKindOf is static and takes the raw code; errorTextOf takes the kind, not the code, so
    // the text depends only on the mapped kind.
    void errorCodesMapToKindsAndTexts()
    {
        QFETCH(int, code);
        QFETCH(int, kind);
        QFETCH(QString, text);
        QCOMPARE(QimDeviceControl::errorKindOf(code), kind);
        QCOMPARE(QimDeviceControl::errorTextOf(kind), text);
    }

    // playLast still returns 0 even though the machine rejects it, because the rejection arrives
    // later as errorOccurred. The stored code, kind and text must then stay until
    // disconnectFromDevice resets them to 0, 0 and empty.
    void deviceErrorIsKeptUntilDisconnect()
    {
        connectDevice();
        QSignalSpy errors(m_device.get(), &QimDeviceControl::errorOccurred);
        m_machine->setKaraokeMode(false);
        QCOMPARE(m_device->playLast(), 0);
        QVERIFY(errors.wait(3000));
        QCOMPARE(m_device->errorCode(), -111);
        QCOMPARE(m_device->errorKind(), 8);
        QCOMPARE(m_device->errorText(), QStringLiteral("Please switch device to the Karaoke mode"));
        m_device->disconnectFromDevice();
        QCOMPARE(m_device->errorCode(), 0);
        QCOMPARE(m_device->errorKind(), 0);
        QCOMPARE(m_device->errorText(), QString());
    }

    // A link dropped by the machine must surface as code -102, kind 1. The test only requires that
    // the state is no longer CONNECTED, not which state follows.
    void lostLinkIsAConnectionError()
    {
        connectDevice();
        QSignalSpy errors(m_device.get(), &QimDeviceControl::errorOccurred);
        m_machine->dropConnection();
        QVERIFY(errors.wait(5000));
        QCOMPARE(m_device->errorCode(), -102);
        QCOMPARE(m_device->errorKind(), 1);
        QCOMPARE(m_device->errorText(), QStringLiteral("Connection error"));
        QVERIFY(m_device->connectionState() != QIM_API_STATE_CONNECTED);
    }

    // An address is accepted only as four dot-separated parts of one to three ASCII digits, each
    // part at most 255. Leading zeros are read as decimal, so 010 becomes 10 and 008 becomes 8.
    // Shorthand forms, whitespace, signs, hex, IPv6, non-ASCII digits, host names and four-digit
    // parts are rejected with an empty result.
    void addresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("canonical");
        QTest::newRow("plain") << "127.0.0.5" << "127.0.0.5";
        QTest::newRow("leading zeros are decimal") << "127.000.010.008" << "127.0.10.8";
        QTest::newRow("bounds") << "255.0.255.0" << "255.0.255.0";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("shorthand") << "127.1" << "";
        QTest::newRow("three parts") << "127.0.1" << "";
        QTest::newRow("five parts") << "127.0.0.1.1" << "";
        QTest::newRow("above 255") << "127.0.0.256" << "";
        QTest::newRow("empty part") << "127..0.1" << "";
        QTest::newRow("leading space") << " 127.0.0.1" << "";
        QTest::newRow("trailing space") << "127.0.0.1 " << "";
        QTest::newRow("inner space") << "127.0. 0.1" << "";
        QTest::newRow("sign") << "+127.0.0.1" << "";
        QTest::newRow("negative") << "127.0.0.-1" << "";
        QTest::newRow("hex") << "0x7f.0.0.1" << "";
        QTest::newRow("IPv6") << "::1" << "";
        QTest::newRow("IPv4-mapped") << "::ffff:127.0.0.1" << "";
        QTest::newRow("four digits") << "127.0.0.0001" << "";
        QTest::newRow("Arabic-Indic digits") << QString::fromUtf8("127.0.0.\xd9\xa1") << "";
        QTest::newRow("host name") << "localhost" << "";
    }

    // Valid addresses return early, since connecting would try a real host. For invalid ones,
    // connectToDevice must print the debug message, which QTest::ignoreMessage both suppresses and
    // requires. It must also keep the typed text as ip(), stay IDLE, and start no timer.
    void addresses()
    {
        QFETCH(QString, text);
        QFETCH(QString, canonical);
        QCOMPARE(QimDeviceControl::canonicalIpv4(text), canonical);
        if (!canonical.isEmpty())
            return;
        m_device->setIp(text);
        QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("invalid IP address: ") + text));
        m_device->connectToDevice();
        QCOMPARE(m_device->ip(), text);
        QCOMPARE(m_device->connectionState(), int(QIM_API_STATE_IDLE));
        QVERIFY(registeredTimers().isEmpty());
    }

    // The address the operator typed with leading zeros reaches the machine it names.
    void zeroPaddedAddressConnects()
    {
        const QStringList parts = QString::fromStdString(m_machine->address()).split(QLatin1Char('.'));
        QString padded;
        for (const QString &part : parts)
            padded += (padded.isEmpty() ? QString() : QStringLiteral(".")) + part.rightJustified(3, QLatin1Char('0'));
        connectDevice(padded);
    }

    // Two consecutive connects must leave exactly one dispatcher timer registered on the
    // controller object itself, a 50 ms coarse one. Disconnecting must remove it.
    void secondConnectReplacesThePollTimer()
    {
        m_device->setIp(QString::fromStdString(m_machine->address()));
        m_device->connectToDevice();
        m_device->connectToDevice();
        QCOMPARE(registeredTimers().size(), 1);
        QCOMPARE(registeredTimers().first().interval, 50);
        QCOMPARE(registeredTimers().first().timerType, Qt::CoarseTimer);
        m_device->disconnectFromDevice();
        QVERIFY(registeredTimers().isEmpty());
    }

    // A handler that disconnects ends the tick: the events still queued are not handed out.
    void disconnectInsideAHandlerStopsThePump()
    {
        connectDevice();
        std::vector<int> values;
        connect(m_device.get(), &QimDeviceControl::songCounterChanged, this, [&](int value) {
            values.push_back(value);
            m_device->disconnectFromDevice();
        });
        // All three lines go out in one write, so they can arrive together and be queued for the
        // same tick.
        QVERIFY(m_machine->sendRaw("counter 1\r\ncounter 2\r\ncounter 3\r\n"));
        QTRY_COMPARE(values.size(), size_t(1));
        // Gives the two remaining events time to be delivered wrongly before the values are
        // checked.
        QTest::qWait(300);
        QCOMPARE(values, std::vector<int>{1});
    }

    // A flood is handed out over several ticks, in order and complete.
    void floodIsSpreadOverTicks()
    {
        connectDevice();
        const int total = 2500;
        std::string flood;
        for (int i = 1; i <= total; ++i)
            flood += "counter " + std::to_string(i) + "\r\n";
        std::vector<int> values;
        int deliveredBeforeLoopTurn = -1;
        // On the first delivery a zero-delay single shot is queued. It runs at the next turn of
        // the event loop and records how many values had arrived by then, which must be at least 1
        // and no more than MaxEventsPerTick, showing that the pump yields between batches.
        connect(m_device.get(), &QimDeviceControl::songCounterChanged, this, [&](int value) {
            if (values.empty())
                QTimer::singleShot(0, this, [&] { deliveredBeforeLoopTurn = int(values.size()); });
            values.push_back(value);
        });
        QVERIFY(m_machine->sendRaw(flood));
        // 2500 events may need many ticks, hence the ten-second limit. The loop after it checks
        // order and completeness one by one.
        QTRY_COMPARE_WITH_TIMEOUT(int(values.size()), total, 10000);
        QVERIFY(deliveredBeforeLoopTurn >= 1);
        QVERIFY(deliveredBeforeLoopTurn <= QimDeviceControl::MaxEventsPerTick);
        for (int i = 0; i < total; ++i)
            QCOMPARE(values[size_t(i)], i + 1);
    }

    // A handler that runs a nested event loop (a modal box) lets the pump run again inside it:
    // every event still arrives exactly once, in order, and is freed (the sanitizer build checks).
    void nestedEventLoopInsideAHandler()
    {
        connectDevice();
        std::vector<int> values;
        connect(m_device.get(), &QimDeviceControl::songCounterChanged, this, [&](int value) {
            values.push_back(value);
            if (value == 1) {
                // A 300 ms local event loop stands in for a modal dialog; events 2 and 3 may be
                // delivered while it runs, inside the handler for event 1.
                QEventLoop modal;
                QTimer::singleShot(300, &modal, &QEventLoop::quit);
                modal.exec();
            }
        });
        QVERIFY(m_machine->sendRaw("counter 1\r\ncounter 2\r\ncounter 3\r\n"));
        QTRY_COMPARE(values.size(), size_t(3));
        // The extra wait lets a duplicate delivery show up before the exact comparison.
        QTest::qWait(100);
        QCOMPARE(values, (std::vector<int>{1, 2, 3}));
    }

private:
    // Temporary directory holding the files the simulator serves; it lives for the whole test
    // object.
    QTemporaryDir m_served;
    QByteArray m_database;
    std::unique_ptr<msim::Machine> m_machine;
    std::unique_ptr<QimDeviceControl> m_device;

    // With no address given, the simulator's own address is used. The helper waits up to 10 s for
    // CONNECTED and then for the simulator to log "subscribe", so each test starts only after the
    // subscription has reached the machine.
    void connectDevice(const QString &address = QString())
    {
        m_device->setIp(address.isEmpty() ? QString::fromStdString(m_machine->address()) : address);
        m_device->connectToDevice();
        QTRY_VERIFY_WITH_TIMEOUT(m_device->connectionState() == QIM_API_STATE_CONNECTED, 10000);
        QVERIFY(m_machine->waitForLine("subscribe", 3000ms, true));
    }

    // Lists the timers the event dispatcher holds for the controller object itself.
    QList<QAbstractEventDispatcher::TimerInfo> registeredTimers() const
    {
        return QAbstractEventDispatcher::instance()->registeredTimers(m_device.get());
    }

    // Sends a marker request and returns what the machine received up to it, the periodic
    // status requests left out.
    std::vector<std::string> receivedAfterMarker()
    {
        // Failures come back as a one-element vector naming the failure, so the caller's
        // comparison fails with a readable difference.
        if (m_device->requestCounter() != 0)
            return {"marker not sent"};
        // The marker has arrived once any logged line is exactly "counter".
        const auto seen = [&] {
            for (const std::string &line : m_machine->lineTexts())
                if (line == "counter")
                    return true;
            return false;
        };
        if (!QTest::qWaitFor(seen, 3000))
            return {"marker not received"};
        std::vector<std::string> out;
        for (const std::string &line : m_machine->lineTexts())
            if (line != "player-state")
                out.push_back(line);
        return out;
    }
};

QIM_APP_TEST_MAIN(QCoreApplication, QimDeviceControlTest)

#include "test_qimdevicecontrol.moc"
