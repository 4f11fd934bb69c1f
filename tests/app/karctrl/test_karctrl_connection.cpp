// The controller's life with the stand-in machine: the road to "Ready" with and without a
// download, the firmware rule, the device error boxes and the reconnect after them, unusable
// catalogues, a failing index build, a new address in the middle of a build, and the newest
// song's date.
#include <QApplication>
#include <QtTest>

#include <sched.h>
#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <string>
#include <vector>

#include "../../support/damaged_db.h"
#include "apptest.h"
#include "catalogue_gen.h"
#include "favoritesmodel.h"
#include "karctrlrig.h"
#include "modalboxes.h"
#include "reservelistmodel.h"
#include "songmodel.h"

using namespace std::chrono_literals;
using qimapptest::KarCtrlRig;
using qimapptest::joined;
using qimapptest::ModalBoxes;

namespace {

using States = std::vector<KarCtrl::State>;
using Lines = QStringList;

const QString kSupport = QStringLiteral("\nShould the error persist, please contact technical support.");

QString linkErrorText(const QString &what, int code)
{
    return QStringLiteral("There was an error connecting to device:\n\n") + what
           + QStringLiteral("\n\nThere will be an automatic attempt to reconnect.\n") + kSupport
           + QStringLiteral("\n\nError code: %1.").arg(code);
}

// The lines after "subscribe", the periodic status request left out.
std::vector<std::string> linesAfterSubscribe(const msim::Machine &machine)
{
    const std::vector<std::string> all = machine.lineTexts();
    auto it = std::find(all.begin(), all.end(), "subscribe");
    std::vector<std::string> out;
    if (it == all.end())
        return out;
    for (++it; it != all.end(); ++it) {
        if (*it != "player-state")
            out.push_back(*it);
    }
    return out;
}

bool makeBigCatalogue(const QString &path, uint32_t songs)
{
    catalogue_gen::Options options;
    options.songs = songs;
    options.seed = 11;
    std::string error;
    QFile::remove(path);
    if (!catalogue_gen::generate(options, path.toStdString(), std::string(), &error)) {
        qWarning("catalogue: %s", error.c_str());
        return false;
    }
    return true;
}

// Damages the second half of a file in place, as a disk fault under a running reader would.
bool overwriteSecondHalf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    const qint64 half = file.size() / 2;
    return file.seek(half) && file.write(QByteArray(int(file.size() - half), '\xA5')) > 0;
}

// A folder covered, inside this process's private mount namespace, by a small tmpfs ("full")
// or by a read-only view of itself ("readonly"), uncovered again at the end.
class CoveredFolder
{
public:
    CoveredFolder(const QString &folder, const QString &kind)
        : m_path(QFile::encodeName(folder))
    {
        const char *path = m_path.constData();
        if (kind == QLatin1String("full")) {
            m_mounted = ::mount("tmpfs", path, "tmpfs", MS_NOSUID | MS_NODEV, "size=16k") == 0;
        } else if (::mount(path, path, nullptr, MS_BIND, nullptr) == 0) {
            m_mounted = true;
            if (::mount(nullptr, path, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
                m_error = QString::fromLocal8Bit(std::strerror(errno));
        }
        if (!m_mounted)
            m_error = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~CoveredFolder() { uncover(); }
    void uncover()
    {
        if (m_mounted)
            ::umount2(m_path.constData(), MNT_DETACH);
        m_mounted = false;
    }
    QString error() const { return m_error; }

private:
    QByteArray m_path;
    bool m_mounted = false;
    QString m_error;
};

// Catches the warnings the controller logs, to check what a failure leaves for diagnosis.
QStringList g_warnings;
QtMessageHandler g_previousHandler = nullptr;

void recordWarnings(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtWarningMsg)
        g_warnings << text;
    g_previousHandler(type, context, text);
}

} // namespace

class KarCtrlConnectionTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        qApp->setQuitOnLastWindowClosed(false);
        QCoreApplication::setApplicationName(QStringLiteral("QIM Manager"));
        g_previousHandler = qInstallMessageHandler(recordWarnings);
        // Mounts made by tests stay in a namespace of this process's own, never the machine's.
        // Done before the protocol library starts the threads that would stay outside it.
        if (::unshare(CLONE_NEWNS) != 0)
            m_noMounts = QStringLiteral("no mount namespace: ") + QString::fromLocal8Bit(std::strerror(errno));
        else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            m_noMounts = QStringLiteral("mounts would not stay private: ") + QString::fromLocal8Bit(std::strerror(errno));
    }

    void init()
    {
        qimapptest::removeLocalCopies();
        m_rig = std::make_unique<KarCtrlRig>();
        g_warnings.clear();
    }

    void cleanup() { m_rig.reset(); }

    void firstStartDownloadsIndexesAndAsksForTheLists()
    {
        QVERIFY(m_rig->startMachine());
        m_rig->makeController();
        QSignalSpy progress(m_rig->ctrl.get(), &KarCtrl::progress);
        QVERIFY(m_rig->startReady());

        QCOMPARE(m_rig->states, (States{KarCtrl::discovering, KarCtrl::databaseDownloading,
                                        KarCtrl::online, KarCtrl::databaseIndexing, KarCtrl::ok}));
        QVERIFY(progress.count() >= 2);
        const qint64 served = QFileInfo(m_rig->servedDatabase()).size();
        QVERIFY(std::any_of(progress.begin(), progress.end(), [&](const QList<QVariant> &args) {
            return args.at(0).toLongLong() == served && args.at(1).toLongLong() == served;
        }));
        QCOMPARE(progress.last().at(1).toInt(), 6); // the index build's last song
        QCOMPARE(linesAfterSubscribe(*m_rig->machine),
                 (std::vector<std::string>{"counter", "top-list", "blacklist-list", "blacklist-state"}));
        QCOMPARE(m_rig->ctrl->fullModel()->rowCount(), 6);
        QTRY_VERIFY(QFile::exists(qimapptest::appDataPath(QStringLiteral("search.index"))));
        QCOMPARE(m_rig->machine->downloadCount(msim::FileKind::Database), 1);
        // The cache's checksum of the download was taken as it arrived (the next start taking
        // this cache shows it is the file's own: startWithCurrentCacheGoesStraightToReady).
        QVERIFY(m_rig->ctrl->deviceControl()->downloadedDatabaseSum());
    }

    void startWithCurrentCacheGoesStraightToReady()
    {
        QVERIFY(m_rig->startMachine());
        QVERIFY(m_rig->startReady());
        QTRY_VERIFY(QFile::exists(qimapptest::appDataPath(QStringLiteral("search.index"))));
        m_rig->ctrl.reset();
        QVERIFY(m_rig->waitForNoClient());
        m_rig->machine->clearLog();

        m_rig->makeController();
        QSignalSpy progress(m_rig->ctrl.get(), &KarCtrl::progress);
        QVERIFY(m_rig->startReady());
        QCOMPARE(m_rig->states, (States{KarCtrl::discovering, KarCtrl::online, KarCtrl::ok}));
        QCOMPARE(progress.count(), 0);
        QCOMPARE(m_rig->machine->downloadCount(msim::FileKind::Database), 1);
        QCOMPARE(m_rig->machine->countLines("dbsync"), 0);
        QCOMPARE(m_rig->ctrl->fullModel()->rowCount(), 6);
        QCOMPARE(linesAfterSubscribe(*m_rig->machine),
                 (std::vector<std::string>{"counter", "top-list", "blacklist-list", "blacklist-state"}));
    }

    void firmwareRule_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("refusal");
        const QString text = QStringLiteral(
            "Karaoke device you are trying to connect to has obsolete firmware version %1.\n"
            "In order to connect to that device please consider firmware upgrade to version "
            "3.03.124 or higher (116).");
        QTest::newRow("oldest accepted") << "3.3.124" << QString();
        QTest::newRow("newer major") << "4.0.0" << QString();
        QTest::newRow("newer minor, small build") << "3.5.7" << QString();
        QTest::newRow("beyond 32 bits") << "21475.0.0" << QString();
        QTest::newRow("one build short") << "3.3.123" << text.arg("3.03.123");
        QTest::newRow("larger build, older minor") << "3.2.999" << text.arg("3.02.999");
        QTest::newRow("major 2") << "2.99.999" << text.arg("2.99.999");
    }

    void firmwareRule()
    {
        QFETCH(QString, version);
        QFETCH(QString, refusal);
        QVERIFY(m_rig->startMachine(KarCtrlRig::machineOptions("fwinfo QIM-K1 QIMOS " + version.toStdString())));
        m_rig->makeController();
        QSignalSpy errors(m_rig->ctrl.get(), &KarCtrl::errorOccurred);
        QVERIFY(m_rig->ctrl->loadSettings());
        if (refusal.isEmpty()) {
            QVERIFY(m_rig->waitForState(KarCtrl::ok));
            QCOMPARE(errors.count(), 0);
            return;
        }
        QVERIFY(m_rig->waitForState(KarCtrl::error));
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).toString(), refusal);
        QCOMPARE(errors.at(0).at(1).value<QMessageBox::Icon>(), QMessageBox::Critical);
        QVERIFY(m_rig->waitForNoClient());
        QCOMPARE(m_rig->machine->countLines("dbsync"), 0);
        QCOMPARE(m_rig->machine->countLines("subscribe"), 0);
    }

    void obsoleteProtocolShowsTheUpgradeBox()
    {
        msim::Options options = KarCtrlRig::machineOptions();
        options.protocolVersion = 0x20000;
        QVERIFY(m_rig->startMachine(options));
        ModalBoxes boxes;
        m_rig->makeController();
        QVERIFY(m_rig->ctrl->loadSettings());
        QVERIFY(boxes.waitForCount(1));
        const ModalBoxes::Seen box = boxes.seen().front();
        QCOMPARE(box.title, QStringLiteral("QIM Manager"));
        QCOMPARE(box.icon, QMessageBox::Warning);
        QVERIFY(box.text.startsWith(
            "Karaoke device you are trying to connect to has obsolete firmware version (2.xx)."));
        QVERIFY(box.text.endsWith("For more details please consult with Velmora regional representative."));
        QCOMPARE(m_rig->ctrl->state(), KarCtrl::error);
    }

    // A machine newer than this program is told so, with both versions, never that its
    // firmware is obsolete. Nothing reconnects.
    void newerProtocolShowsItsOwnBox_data()
    {
        QTest::addColumn<uint>("version");
        QTest::addColumn<QString>("named");
        QTest::newRow("4.0") << 0x40000u << "4.0";
        QTest::newRow("5.7") << 0x50007u << "5.7";
    }

    void newerProtocolShowsItsOwnBox()
    {
        QFETCH(uint, version);
        QFETCH(QString, named);
        msim::Options options = KarCtrlRig::machineOptions();
        options.protocolVersion = version;
        QVERIFY(m_rig->startMachine(options));
        ModalBoxes boxes;
        m_rig->makeController();
        QVERIFY(m_rig->ctrl->loadSettings());
        QVERIFY(boxes.waitForCount(1));
        QVERIFY(boxes.waitUntilClosed());
        QCOMPARE(boxes.seen().front().text,
                 QStringLiteral("The karaoke device speaks protocol version %1, which is newer than this "
                                "program supports (version 3).\n\nPlease use a newer version of QIM "
                                "Manager with this device.")
                     .arg(named));
        QCOMPARE(boxes.seen().front().icon, QMessageBox::Warning);
        QCOMPARE(m_rig->ctrl->state(), KarCtrl::error);
        QTest::qWait(5500);
        QCOMPARE(m_rig->machine->connectionCount(), 0);
        QCOMPARE(boxes.count(), 1);
    }

    // The box opens after the pump returned; the reconnect comes 5 s after it was closed, not
    // after it opened.
    void linkErrorsShowTheReconnectBox_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("text");
        QTest::newRow("firmware reply unreadable")
            << "fwinfo" << linkErrorText("Failed to request firmware version information", -108);
        QTest::newRow("database info unreadable") << "info" << linkErrorText("Failed to request database", -103);
        QTest::newRow("download overlong") << "download" << linkErrorText("Failed to download database", -105);
    }

    void linkErrorsShowTheReconnectBox()
    {
        QFETCH(QString, fault);
        QFETCH(QString, text);
        msim::Options options = KarCtrlRig::machineOptions(fault == "fwinfo" ? "fwinfo garbage" : "fwinfo QIM-K1 QIMOS 3.3.124");
        QVERIFY(m_rig->startMachine(options));
        msim::DownloadFaults faults;
        if (fault == "info")
            faults.malformedInfo = "dbinfo zz";
        if (fault == "download")
            faults.extraBytes = "more than announced";
        m_rig->machine->setDownloadFaults(msim::FileKind::Database, faults);

        ModalBoxes boxes;
        boxes.holdFor(1000);
        // The next attempt succeeds.
        boxes.beforeAnswer = [&](const ModalBoxes::Seen &) { m_rig->machine->clearDownloadFaults(); };
        m_rig->makeController();
        QVERIFY(m_rig->ctrl->loadSettings());
        QVERIFY2(boxes.waitForCount(1), qPrintable(QString::fromStdString([&] {
            std::string all;
            for (const auto &line : m_rig->machine->lineTexts())
                all += line + " | ";
            return all;
        }())));
        QCOMPARE(boxes.seen().front().text, text);
        QCOMPARE(boxes.seen().front().icon, QMessageBox::Warning);
        QCOMPARE(m_rig->ctrl->state(), KarCtrl::error);
        QVERIFY(boxes.waitUntilClosed());
        const auto closedAt = boxes.seen().front().closedAt;

        std::vector<msim::ReceivedLine> lines;
        const auto secondConnection = [](const msim::ReceivedLine &l) { return l.connection == 2; };
        QVERIFY(QTest::qWaitFor([&] {
            lines = m_rig->machine->lines();
            return std::any_of(lines.begin(), lines.end(), secondConnection);
        }, 12000));
        const auto again = std::find_if(lines.begin(), lines.end(), secondConnection);
        QVERIFY2(again->time - closedAt >= 5000ms, "reconnected too soon after the box closed");
        if (fault == "download") {
            QVERIFY(m_rig->waitForState(KarCtrl::ok));
            const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
            QVERIFY(std::any_of(g_warnings.begin(), g_warnings.end(), [&](const QString &w) {
                return w.contains(folder) && w.contains("writable") && w.contains("file transfer failed");
            }));
        }
    }

    // The box must not stop the device pump: a notification sent while it is open arrives.
    // A second refusal while it is open opens no second box.
    void notKaraokeModeBoxLeavesThePumpRunning()
    {
        QVERIFY(m_rig->startMachine());
        QVERIFY(m_rig->startReady());
        m_rig->machine->setKaraokeMode(false);
        QSignalSpy counter(m_rig->ctrl.get(), &KarCtrl::songCounterChanged);
        ModalBoxes boxes;
        boxes.holdFor(2500);
        boxes.onOpen = [&](const ModalBoxes::Seen &) {
            m_rig->ctrl->reserv(102, 0, 0, 2, 0);
            m_rig->machine->sendLine("counter 77");
        };
        int countedWhileOpen = -1;
        boxes.beforeAnswer = [&](const ModalBoxes::Seen &) { countedWhileOpen = counter.count(); };
        m_rig->ctrl->reserv(101, 0, 0, 2, 0);
        QVERIFY(boxes.waitForCount(1));
        QVERIFY(boxes.waitUntilClosed());
        QCOMPARE(boxes.seen().front().text, QStringLiteral("Please switch device to the Karaoke mode"));
        QCOMPARE(boxes.seen().front().icon, QMessageBox::Information);
        QCOMPARE(countedWhileOpen, 1);
        QCOMPARE(counter.last().at(0).toInt(), 77);
        QVERIFY(m_rig->waitForPrefix("reserve-add 102"));
        QTest::qWait(300);
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(m_rig->ctrl->state(), KarCtrl::ok);
    }

    // A new address while a reconnect is due, or while its box is still open: the fresh
    // connection must not be torn down by the old failure's restart.
    void newAddressCancelsTheDueReconnect_data()
    {
        QTest::addColumn<bool>("whileBoxOpen");
        QTest::newRow("after the box closed") << false;
        QTest::newRow("while the box is open") << true;
    }

    void newAddressCancelsTheDueReconnect()
    {
        QFETCH(bool, whileBoxOpen);
        QVERIFY(m_rig->startMachine(KarCtrlRig::machineOptions("fwinfo garbage")));
        const auto secondMachine = m_rig->anotherMachine();
        QVERIFY(secondMachine);
        msim::Machine &second = *secondMachine;

        ModalBoxes boxes;
        const QString secondAddress = QString::fromStdString(second.address());
        if (whileBoxOpen) {
            boxes.holdFor(3000);
            boxes.onOpen = [&](const ModalBoxes::Seen &) { m_rig->ctrl->setKarIp(secondAddress); };
        }
        m_rig->makeController();
        QVERIFY(m_rig->ctrl->loadSettings());
        QVERIFY(boxes.waitForCount(1));
        QVERIFY(boxes.waitUntilClosed());
        if (!whileBoxOpen)
            m_rig->ctrl->setKarIp(secondAddress);
        QVERIFY(m_rig->waitForState(KarCtrl::ok));
        QVERIFY(boxes.waitUntilClosed());
        QTest::qWait(6000);
        QCOMPARE(m_rig->ctrl->state(), KarCtrl::ok);
        QCOMPARE(second.connectionCount(), 1);
        QVERIFY(second.clientConnected());
        QCOMPARE(boxes.count(), 1);
    }

    // The machine serves a database that would not open, its CRC matching: the good local copy
    // stays byte for byte and in use, the operator is told why once per run, and a restart of
    // the connection or of the program changes nothing of that.
    void brokenDatabaseKeepsTheGoodCopy_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("junk") << "junk" << "it is not a database file";
        QTest::newRow("empty") << "empty" << "the file is empty";
        QTest::newRow("no song tables") << "tables" << "the song tables are missing or incomplete";
        // Files whose schema reads well: only reading them as the program does shows them.
        const QString damaged = QStringLiteral("the file is damaged");
        const QString view = QStringLiteral("a song table in it is a view, not a table");
        QTest::newRow("damaged song pages") << "damaged song pages" << damaged;
        QTest::newRow("damaged lyrics pages") << "damaged lyrics pages" << damaged;
        QTest::newRow("view that errors while it runs") << "view that errors while it runs" << view;
        QTest::newRow("never-ending view") << "never-ending view" << view;
        QTest::newRow("view in place of a table") << "view in place of a table" << view;
        QTest::newRow("lyrics view") << "lyrics view" << view;
    }

    void brokenDatabaseKeepsTheGoodCopy()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QVERIFY(m_rig->startMachine());
        QVERIFY(m_rig->startReady());
        const QString local = qimapptest::appDataPath(QStringLiteral("content.db"));
        QFile localFile(local);
        QVERIFY(localFile.open(QIODevice::ReadOnly));
        const QByteArray good = localFile.readAll();
        localFile.close();

        QByteArray broken;
        if (kind == "junk") {
            broken = QByteArray(20000, 'x');
        } else if (kind == "tables") {
            QFile served(m_rig->servedDatabase());
            QVERIFY(served.open(QIODevice::ReadOnly));
            broken = served.readAll();
        }
        if (kind == "junk" || kind == "empty" || kind == "tables") {
            QVERIFY(qimapptest::writeBytes(m_rig->servedDatabase(), broken));
        } else {
            QVERIFY(makeBigCatalogue(m_rig->servedDatabase(), 400));
            QVERIFY(qimtest::makeUnreadable(QFile::encodeName(m_rig->servedDatabase()).toStdString(),
                                            kind.toStdString()));
        }
        if (kind == "tables") {
            sqlite3 *db = nullptr;
            QCOMPARE(sqlite3_open(QFile::encodeName(m_rig->servedDatabase()).constData(), &db), SQLITE_OK);
            qimtest::execSql(db, "DROP TABLE media_info; DROP TABLE media_lyrics; CREATE TABLE other(x);");
            sqlite3_close(db);
        }

        const QString told =
            QStringLiteral("The song database received from the karaoke device cannot be read: %1.\n\n"
                           "The program goes on with its previous copy of the song database.")
                .arg(reason);
        for (int run = 0; run < 2; ++run) {
            QVERIFY(m_rig->restartController());
            QSignalSpy errors(m_rig->ctrl.get(), &KarCtrl::errorOccurred);
            QVERIFY(m_rig->startReady());
            QCOMPARE(m_rig->states, (States{KarCtrl::discovering, KarCtrl::databaseDownloading,
                                            KarCtrl::online, KarCtrl::ok}));
            QCOMPARE(m_rig->ctrl->fullModel()->rowCount(), 6);
            QCOMPARE(errors.count(), 1);
            QCOMPARE(errors.at(0).at(0).toString(), told);
            QCOMPARE(errors.at(0).at(1).value<QMessageBox::Icon>(), QMessageBox::Warning);

            // a restart of the connection fetches it again, and is told nothing more
            m_rig->states.clear();
            QVERIFY(QMetaObject::invokeMethod(m_rig->ctrl.get(), "restart"));
            QVERIFY(m_rig->waitForState(KarCtrl::discovering));
            QVERIFY(m_rig->waitForState(KarCtrl::ok));
            QCOMPARE(m_rig->states, (States{KarCtrl::discovering, KarCtrl::databaseDownloading,
                                            KarCtrl::online, KarCtrl::ok}));
            QCOMPARE(errors.count(), 1);
            QVERIFY(localFile.open(QIODevice::ReadOnly));
            QCOMPARE(localFile.readAll(), good);
            localFile.close();
            QVERIFY(!QFile::exists(local + QStringLiteral(".part")));
        }
        QCOMPARE(m_rig->machine->downloadCount(msim::FileKind::Database), 5);
    }

    // A new catalogue alone (the alternates as they were) is read once: its acceptance read
    // every row and built the index, which the open takes over, so the controller goes from
    // online to Ready without a build, and that index is the cache the next start uses.
    void acceptedDownloadIsReadOnce()
    {
        QVERIFY(m_rig->startMachine());
        QVERIFY(m_rig->startReady());
        QVERIFY(makeBigCatalogue(m_rig->servedDatabase(), 2000));
        QVERIFY(m_rig->restartController());
        QSignalSpy errors(m_rig->ctrl.get(), &KarCtrl::errorOccurred);
        QVERIFY(m_rig->startReady());
        QCOMPARE(m_rig->states, (States{KarCtrl::discovering, KarCtrl::databaseDownloading,
                                        KarCtrl::online, KarCtrl::ok}));
        QCOMPARE(errors.count(), 0);
        QCOMPARE(m_rig->ctrl->fullModel()->rowCount(), 2000);
        QVERIFY(!m_rig->ctrl->mediaDb()->indexUnsaved() || QTest::qWaitFor([&] {
            return !m_rig->ctrl->mediaDb()->indexUnsaved();
        }, 5000));

        QVERIFY(m_rig->restartController());
        QVERIFY(m_rig->startReady());
        QCOMPARE(m_rig->states, (States{KarCtrl::discovering, KarCtrl::online, KarCtrl::ok}));
        QCOMPARE(m_rig->ctrl->fullModel()->rowCount(), 2000);
    }

    // The data folder cannot take the download: the box names the folder and the system's
    // reason, not the machine; the reconnect after it stays, and the same cause shows no
    // second box. Once the folder is writable again the next attempt gets through.
    void localWriteFailureNamesTheFolder_data()
    {
        QTest::addColumn<QString>("cover");
        QTest::addColumn<QString>("reason");
        QTest::newRow("full disk") << "full" << "there is no space left on the disk";
        QTest::newRow("read-only folder") << "readonly" << "the disk is read-only";
    }

    void localWriteFailureNamesTheFolder()
    {
        QFETCH(QString, cover);
        QFETCH(QString, reason);
        if (!m_noMounts.isEmpty())
            QSKIP(qPrintable(m_noMounts));
        QVERIFY(makeBigCatalogue(m_rig->servedDatabase(), 2000));
        QVERIFY(m_rig->startMachine());
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        CoveredFolder covered(folder, cover);
        if (!covered.error().isEmpty())
            QSKIP(qPrintable(QStringLiteral("no mount here: ") + covered.error()));

        ModalBoxes boxes;
        m_rig->makeController();
        QVERIFY(m_rig->ctrl->loadSettings());
        QVERIFY(boxes.waitForCount(1, 15000));
        QCOMPARE(boxes.seen().front().text,
                 QStringLiteral("The song database could not be saved in the data folder\n%1\n\n"
                                "Reason: %2.\n\nThere will be another attempt after this message is closed.")
                     .arg(QDir::toNativeSeparators(folder), reason));
        QCOMPARE(boxes.seen().front().icon, QMessageBox::Warning);
        QCOMPARE(m_rig->ctrl->state(), KarCtrl::error);

        // Each attempt is a connection of its own; a failed one is closed at once, before the
        // machine has sent the whole file.
        QVERIFY(qimapptest::waitUntil([&] { return m_rig->machine->connectionCount() >= 3; }, 30000));
        QVERIFY(qimapptest::waitUntil([&] { return m_rig->ctrl->state() == KarCtrl::error; }, 15000));
        QCOMPARE(boxes.count(), 1);

        covered.uncover();
        QVERIFY(m_rig->waitForState(KarCtrl::ok, 30000));
        QCOMPARE(boxes.count(), 1);
    }

    void unusableCatalogue_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not an SQLite file") << "garbage" << "it is not a database file";
        QTest::newRow("no lyrics table") << "nolyrics" << "the song tables are missing or incomplete";
    }

    // With no earlier copy the refused download leaves nothing to open: state error with the
    // refusal's text instead of the open text (112), the link stays up, the guarded commands
    // send nothing, and the machine's later reports do no harm. A restart tells nothing more.
    void unusableCatalogue()
    {
        QFETCH(QString, damage);
        QFETCH(QString, reason);
        if (damage == "garbage") {
            QVERIFY(qimapptest::writeBytes(m_rig->servedDatabase(), QByteArray(20000, 'x')));
        } else {
            sqlite3 *db = nullptr;
            QCOMPARE(sqlite3_open(QFile::encodeName(m_rig->servedDatabase()).constData(), &db), SQLITE_OK);
            qimtest::execSql(db, "DROP TABLE media_lyrics;");
            sqlite3_close(db);
        }
        QVERIFY(m_rig->startMachine());
        m_rig->makeController();
        QSignalSpy errors(m_rig->ctrl.get(), &KarCtrl::errorOccurred);
        QSignalSpy top(m_rig->ctrl.get(), &KarCtrl::topSongsListChanged);
        QSignalSpy reserve(m_rig->ctrl.get(), &KarCtrl::reservChanged);
        QSignalSpy song(m_rig->ctrl.get(), &KarCtrl::playerSongChanged);
        QVERIFY(m_rig->ctrl->loadSettings());
        QVERIFY(m_rig->waitForState(KarCtrl::error));
        QCOMPARE(m_rig->states, (States{KarCtrl::discovering, KarCtrl::databaseDownloading,
                                        KarCtrl::online, KarCtrl::error}));
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).toString(),
                 QStringLiteral("The song database received from the karaoke device cannot be read: %1.\n\n"
                                "There is no earlier copy of the song database to use.")
                     .arg(reason));
        QCOMPARE(errors.at(0).at(1).value<QMessageBox::Icon>(), QMessageBox::Critical);
        QVERIFY(!QFile::exists(qimapptest::appDataPath(QStringLiteral("content.db"))));

        // Notifications go out only once the machine has seen the subscription.
        QVERIFY(m_rig->waitForLine("subscribe"));
        m_rig->machine->setTopList({101, 102});
        QCOMPARE(m_rig->ctrl->deviceControl()->requestTopList(), 0);
        m_rig->machine->setQueue({{101, 0, 0, 2, 0}, {102, 1, 1, 1, 1}});
        m_rig->machine->setPlayer({msim::PlayerMode::Running, {102, 0, 0, 2, 0}, 5, 200});
        m_rig->machine->setBlacklist({101});
        QCOMPARE(m_rig->ctrl->deviceControl()->requestBlacklist(), 0);
        QTRY_VERIFY(!top.isEmpty() && !reserve.isEmpty() && !song.isEmpty());
        QVERIFY(m_rig->waitForLine("player-state-long"));
        QCOMPARE(top.last().at(0).toList().size(), 0);
        QCOMPARE(m_rig->ctrl->reservCount(), 2);
        QCOMPARE(m_rig->ctrl->state(), KarCtrl::error);
        QVERIFY(m_rig->machine->clientConnected());

        m_rig->machine->clearLog();
        m_rig->ctrl->reserv(101, 0, 0, 2, 0);
        m_rig->ctrl->reservClear();
        m_rig->ctrl->toneUp();
        QCOMPARE(m_rig->received(), joined({}));

        m_rig->states.clear();
        QVERIFY(QMetaObject::invokeMethod(m_rig->ctrl.get(), "restart"));
        QVERIFY(qimapptest::waitUntil([&] { return m_rig->states.size() >= 4; }, 15000));
        QCOMPARE(m_rig->states, (States{KarCtrl::discovering, KarCtrl::databaseDownloading,
                                        KarCtrl::online, KarCtrl::error}));
        QCOMPARE(errors.count(), 1);
    }

    void failingIndexBuildKeepsTheLink()
    {
        QVERIFY(makeBigCatalogue(m_rig->servedDatabase(), 5000));
        QVERIFY(m_rig->startMachine());
        m_rig->makeController();
        slowBuild();
        QSignalSpy errors(m_rig->ctrl.get(), &KarCtrl::errorOccurred);
        QVERIFY(m_rig->ctrl->loadSettings());
        QVERIFY(m_rig->waitForState(KarCtrl::databaseIndexing));
        QVERIFY(m_rig->ctrl->mediaDb()->isIndexing());
        QVERIFY(overwriteSecondHalf(qimapptest::appDataPath(QStringLiteral("content.db"))));
        QVERIFY(m_rig->waitForState(KarCtrl::error, 30000));
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).toString(),
                 QStringLiteral("There was an error during building search index.\n\nPlease restart application.\n")
                     + kSupport + QStringLiteral("\n\nError code: 112."));
        QTest::qWait(300);
        QCOMPARE(m_rig->ctrl->state(), KarCtrl::error);
        QVERIFY(m_rig->machine->clientConnected());
        QSignalSpy counter(m_rig->ctrl.get(), &KarCtrl::songCounterChanged);
        QVERIFY(m_rig->machine->sendLine("counter 5"));
        QVERIFY(counter.wait(3000));
        QVERIFY(!QFile::exists(qimapptest::appDataPath(QStringLiteral("search.index"))));
    }

    // The machine goes away in the middle of the build: the finished index is still cached,
    // and the machine's return reaches "Ready" without a second build.
    void linkLostDuringTheBuildStillCachesTheIndex()
    {
        QVERIFY(makeBigCatalogue(m_rig->servedDatabase(), 5000));
        QVERIFY(m_rig->startMachine());
        m_rig->makeController();
        slowBuild();
        QVERIFY(m_rig->ctrl->loadSettings());
        QVERIFY(m_rig->waitForState(KarCtrl::databaseIndexing));
        m_rig->machine->stop();
        QVERIFY(m_rig->waitForState(KarCtrl::error, 5000));
        QVERIFY2(m_rig->ctrl->mediaDb()->isIndexing(), "the build ended before the link was lost");

        const QString cache = qimapptest::appDataPath(QStringLiteral("search.index"));
        QVERIFY(qimapptest::waitUntil([&] { return QFile::exists(cache); }, 30000));
        QVERIFY(m_rig->ctrl->state() != KarCtrl::ok);

        m_rig->states.clear();
        QVERIFY(m_rig->machine->start());
        QVERIFY(m_rig->waitForState(KarCtrl::ok, 20000));
        QCOMPARE(m_rig->states.back(), KarCtrl::ok);
        QVERIFY(std::find(m_rig->states.begin(), m_rig->states.end(), KarCtrl::databaseIndexing)
                == m_rig->states.end());
        QCOMPARE(m_rig->machine->downloadCount(msim::FileKind::Database), 1);
        QCOMPARE(m_rig->ctrl->fullModel()->rowCount(), 5000);
    }

    // "Ready" fills the song list once. The machine's answers about its black list fill it
    // again only when they change what the list leaves out.
    void readyFillsTheSongListOnce_data()
    {
        QTest::addColumn<QVector<int>>("blackList");
        QTest::addColumn<bool>("filtering");
        QTest::addColumn<int>("fills");
        QTest::addColumn<QVector<int>>("shown");
        const QVector<int> all{101, 102, 103, 104, 105, 106};
        QTest::newRow("no black list") << QVector<int>{} << false << 1 << all;
        QTest::newRow("no black list, filtering on") << QVector<int>{} << true << 1 << all;
        QTest::newRow("black list, filtering on")
            << QVector<int>{102, 104} << true << 2 << QVector<int>{101, 103, 105, 106};
        QTest::newRow("black list, filtering off") << QVector<int>{102, 104} << false << 1 << all;
    }

    void readyFillsTheSongListOnce()
    {
        QFETCH(QVector<int>, blackList);
        QFETCH(bool, filtering);
        QFETCH(int, fills);
        QFETCH(QVector<int>, shown);
        QVERIFY(m_rig->startMachine());
        m_rig->machine->setBlacklist(std::vector<std::uint32_t>(blackList.begin(), blackList.end()));
        m_rig->machine->setBlacklistEnabled(filtering);
        m_rig->makeController();
        QSignalSpy filled(m_rig->ctrl->fullModel(), &QAbstractItemModel::rowsInserted);
        QVERIFY(m_rig->startReady());
        // Whatever else is on its way comes within a few polls.
        QTest::qWait(300);
        QCOMPARE(filled.count(), fills);
        std::vector<int> numbers = m_rig->ctrl->fullModel()->numbers();
        std::sort(numbers.begin(), numbers.end());
        QCOMPARE(numbers, std::vector<int>(shown.begin(), shown.end()));
        QCOMPARE(m_rig->ctrl->blackListState(), filtering);
    }

    // A black list that comes without the switch's state (the machine's own change) still
    // fills the list again, once, without its songs.
    void blackListAloneFillsTheListAgain()
    {
        QVERIFY(m_rig->startMachine());
        QVERIFY(m_rig->startReady());
        QCOMPARE(m_rig->ctrl->fullModel()->rowCount(), 6);
        QSignalSpy filled(m_rig->ctrl->fullModel(), &QAbstractItemModel::rowsInserted);
        m_rig->machine->setBlacklist({104, 106});
        QCOMPARE(m_rig->ctrl->deviceControl()->requestBlacklist(), 0);
        QVERIFY(qimapptest::waitUntil([&] { return filled.count() > 0; }, 3000));
        QTest::qWait(100);
        QCOMPARE(filled.count(), 1);
        // Artist, then title: Adele, Alpha Beta, Artist Zed, Звери.
        QCOMPARE(m_rig->ctrl->fullModel()->numbers(), (std::vector<int>{102, 103, 105, 101}));
    }

    // Every reconnection empties the song lists; a view that fills one itself (the favourites
    // page) is told after the clear, once the state is settled, so that what it refills stays.
    void listsClearedIsAnnouncedAfterTheClear()
    {
        QVERIFY(m_rig->startMachine());
        QVERIFY(m_rig->startReady());
        FavoritesModel *favourites = m_rig->ctrl->favoritesModel();
        favourites->append(101, 0);
        int rowsWhenTold = -1;
        KarCtrl::State stateWhenTold = KarCtrl::offline;
        QObject::connect(m_rig->ctrl.get(), &KarCtrl::songListsCleared, m_rig->ctrl.get(), [&] {
            rowsWhenTold = favourites->rowCount();
            stateWhenTold = m_rig->ctrl->state();
            favourites->append(104, 5);
            favourites->append(102, 0);
        });
        QSignalSpy lastReply(m_rig->ctrl.get(), &KarCtrl::blackListStateChanged);
        m_rig->machine->dropConnection();
        QVERIFY(m_rig->waitForState(KarCtrl::error, 5000));
        QVERIFY(m_rig->waitForState(KarCtrl::ok, 15000));
        QVERIFY(qimapptest::waitUntil([&] { return lastReply.count() == 1; }, 3000));
        QCOMPARE(rowsWhenTold, 0);
        QCOMPARE(stateWhenTold, KarCtrl::ok);
        QCOMPARE(favourites->numbers(), (std::vector<int>{104, 102}));
    }

    // The build of the first machine's catalogue is abandoned; the second machine's catalogue
    // is downloaded, indexed and shown, and no stale step of the first touches it.
    void newAddressDuringIndexing()
    {
        QVERIFY(makeBigCatalogue(m_rig->path("big.db"), 5000));
        msim::Options options = KarCtrlRig::machineOptions();
        options.databaseFile = m_rig->path("big.db").toStdString();
        msim::Machine first(options);
        QVERIFY(first.start());
        QVERIFY(m_rig->startMachine());
        // The first machine's catalogue is the local copy already: a download would come with
        // its index built while it was checked, and no build would run to be abandoned.
        QVERIFY(QDir().mkpath(QFileInfo(qimapptest::appDataPath(QStringLiteral("content.db"))).path()));
        QVERIFY(QFile::copy(m_rig->path("big.db"), qimapptest::appDataPath(QStringLiteral("content.db"))));
        m_rig->makeController();
        slowBuild();
        m_rig->settings->setValue("net/ip", QString::fromStdString(first.address()));
        QSignalSpy address(m_rig->ctrl.get(), &KarCtrl::karIpChanged);
        QVERIFY(m_rig->ctrl->loadSettings());
        QVERIFY(m_rig->waitForState(KarCtrl::databaseIndexing));
        QVERIFY(m_rig->ctrl->mediaDb()->isIndexing());
        m_rig->states.clear();
        m_rig->ctrl->setKarIp(m_rig->machineAddress());
        QVERIFY(m_rig->waitForState(KarCtrl::ok));
        QCOMPARE(m_rig->states, (States{KarCtrl::discovering, KarCtrl::databaseDownloading,
                                        KarCtrl::online, KarCtrl::databaseIndexing, KarCtrl::ok}));
        QCOMPARE(address.count(), 2);
        QCOMPARE(address.last().at(0).toString(), m_rig->machineAddress());
        QCOMPARE(m_rig->settings->value("net/ip").toString(), m_rig->machineAddress());
        QVERIFY(QTest::qWaitFor([&] { return !first.clientConnected(); }, 3000));
        QCOMPARE(m_rig->ctrl->fullModel()->rowCount(), 6);
        QTest::qWait(300);
        QCOMPARE(m_rig->ctrl->state(), KarCtrl::ok);
    }

    // The month in the window's language and its stand-alone form, whatever the system's
    // locale (C here); under C the titles and artists are ordered in that language too.
    void newestSongDate_data()
    {
        QTest::addColumn<int>("date");
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("text");
        QTest::newRow("December, English") << 201612 << int(QLocale::English) << "DECEMBER 2016";
        QTest::newRow("December, Russian") << 201612 << int(QLocale::Russian) << QStringLiteral("ДЕКАБРЬ 2016");
        QTest::newRow("May, Russian") << 201105 << int(QLocale::Russian) << QStringLiteral("МАЙ 2011");
        QTest::newRow("no date") << 0 << int(QLocale::English) << "";
        QTest::newRow("month 13") << 201613 << int(QLocale::Russian) << "";
    }

    void newestSongDate()
    {
        QFETCH(int, date);
        QFETCH(int, language);
        QFETCH(QString, text);
        std::vector<qimapptest::CatalogueSong> songs = qimapptest::standardCatalogue();
        for (auto &song : songs)
            song.date = song.num == 104 ? date : std::min(date, 199001);
        qimapptest::setSongDates(m_rig->servedDatabase(), songs);
        QVERIFY(m_rig->startMachine());
        m_rig->makeController();
        m_rig->ctrl->setInterfaceLanguage(QLocale::Language(language));
        QSignalSpy changed(m_rig->ctrl.get(), &KarCtrl::lastSongDateChanged);
        QVERIFY(m_rig->startReady());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toString(), text);
        QCOMPARE(m_rig->ctrl->lastSongDate(), text);
        QCOMPARE(int(m_rig->ctrl->mediaDb()->sortLocale().language()), language);
    }

private:
    std::unique_ptr<KarCtrlRig> m_rig;
    QString m_noMounts; // why this process cannot mount, or empty

    // One song per turn: the build lasts long enough for what the test does while it runs.
    void slowBuild() { m_rig->ctrl->mediaDb()->setIndexSlice(std::chrono::nanoseconds(0)); }
};

int main(int argc, char **argv)
{
    const auto home = qimapptest::isolateHome();
    // English month names, whatever the machine's locale.
    setenv("LC_ALL", "C.UTF-8", 1);
    setenv("QIM_KEYBOARD_LAYOUTS", "us,ru", 1);
    QApplication app(argc, argv);
    registerMetaTypes();
    KarCtrlConnectionTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_karctrl_connection.moc"
