// The controller's test rig: a stand-in machine on 127.0.0.N serving a small song database, a
// settings file in a temporary folder, and a controller whose built-in address is the machine's
// (never the real default), with its state changes recorded.
#pragma once

#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "karctrl.h"
#include "karsettings.h"
#include "machine_sim.h"
#include "songdb_fixture.h"

namespace qimapptest {

using namespace std::chrono_literals;

struct CatalogueSong {
    int num;
    const char *title;
    const char *artist;
    int date; // YYYYMM
};

// Titles chosen for the search tests: two Cyrillic titles that the US layout types as
// "ghbdtn" and "[jhjij", and "hello", which the Russian layout types as "руддщ".
inline std::vector<CatalogueSong> standardCatalogue()
{
    return {
        {101, "Привет", "Звери", 201105},
        {102, "Hello", "Adele", 201612},
        {103, "Hello Again", "Alpha Beta", 199001},
        {104, "Yesterday", "Beatles", 196508},
        {105, "Хорошо", "Artist Zed", 200003},
        {106, "Morning", "Beatles", 196901},
    };
}

inline void setSongDates(const QString &path, const std::vector<CatalogueSong> &songs)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error("cannot open the song database");
    }
    std::unique_ptr<sqlite3, int (*)(sqlite3 *)> guard(db, sqlite3_close);
    for (const CatalogueSong &song : songs)
        qimtest::execSql(db, "UPDATE media_info SET date=" + std::to_string(song.date)
                                 + " WHERE num=" + std::to_string(song.num) + ";");
}

inline void writeCatalogue(const QString &path, const std::vector<CatalogueSong> &songs)
{
    QFile::remove(path);
    std::vector<qimtest::SongRow> rows;
    for (const CatalogueSong &song : songs)
        rows.push_back(qimtest::song(song.num, QString::fromUtf8(song.title),
                                     QString::fromUtf8(song.artist), 200 + song.num % 7));
    qimtest::writeSongDatabase(path, rows);
    setSongDates(path, songs);
}

inline QString appDataPath(const QString &name)
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(name);
}

// The local copies a start leaves behind; a test that wants a first start removes them.
inline void removeLocalCopies()
{
    for (const char *name : {"content.db", "alternate.txt", "search.index", "db.crc", "alternate.crc"})
        QFile::remove(appDataPath(QString::fromLatin1(name)));
}

inline bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Runs the event loop until the condition holds. Unlike QTest::qWaitFor it never sleeps
// between turns, so the index build (a slice of songs per event-loop turn) runs at full speed.
template <class Condition>
bool waitUntil(Condition condition, int timeoutMs)
{
    if (condition())
        return true;
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    check.start(2);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return condition();
}

inline QString joined(const QStringList &lines)
{
    return lines.join(QStringLiteral(" | "));
}

class KarCtrlRig
{
public:
    KarCtrlRig()
    {
        if (!m_dir.isValid())
            qFatal("no temporary folder");
        QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
        writeCatalogue(servedDatabase(), standardCatalogue());
        writeBytes(servedAlternates(), "HELLO|HALLO\n");
    }

    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString servedDatabase() const { return path(QStringLiteral("served.db")); }
    QString servedAlternates() const { return path(QStringLiteral("served-alternate.txt")); }
    QString settingsFile() const { return path(QStringLiteral("ip.ini")); }

    static msim::Options machineOptions(const std::string &firmwareLine = "fwinfo QIM-K1 QIMOS 3.3.124")
    {
        msim::Options options;
        options.firmwareLine = firmwareLine;
        options.snapshotOnSubscribe = false;
        return options;
    }

    bool startMachine(msim::Options options = machineOptions())
    {
        options.databaseFile = servedDatabase().toStdString();
        options.alternatesFile = servedAlternates().toStdString();
        machine = std::make_unique<msim::Machine>(options);
        std::string error;
        if (!machine->start(&error)) {
            qWarning("machine: %s", error.c_str());
            return false;
        }
        return true;
    }

    // One more machine on its own address, serving the same files; null when it cannot start.
    std::unique_ptr<msim::Machine> anotherMachine() const
    {
        msim::Options options = machineOptions();
        options.databaseFile = servedDatabase().toStdString();
        options.alternatesFile = servedAlternates().toStdString();
        auto other = std::make_unique<msim::Machine>(options);
        return other->start() ? std::move(other) : nullptr;
    }

    QString machineAddress() const { return QString::fromStdString(machine->address()); }

    // A controller whose fallback address is the machine's, over the rig's settings file.
    void makeController()
    {
        ctrl.reset();
        settings = std::make_unique<KarSettings>(settingsFile());
        ctrl = std::make_unique<KarCtrl>(machineAddress());
        ctrl->setSettings(settings.get());
        ctrl->mediaDb()->setSortLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        states.clear();
        QObject::connect(ctrl.get(), &KarCtrl::stateChanged, ctrl.get(),
                         [this](KarCtrl::State s) { states.push_back(s); });
        m_repliesArrived = false;
        QObject::connect(ctrl.get(), &KarCtrl::blackListStateChanged, ctrl.get(),
                         [this] { m_repliesArrived = true; });
    }

    // The program ends and starts again: the machine has seen the old link go before the new
    // controller is made.
    bool restartController()
    {
        ctrl.reset();
        if (!waitForNoClient())
            return false;
        makeController();
        return true;
    }

    // The replies to the four requests after "online" have been handled (the black-list
    // state is the last of them).
    bool waitForReplies(int timeoutMs = 3000)
    {
        return waitUntil([&] { return m_repliesArrived; }, timeoutMs);
    }

    // The machine's own waits block this thread, and with it the device pump: every wait of a
    // test runs the event loop.
    bool waitForLine(const std::string &line, int timeoutMs = 3000)
    {
        return waitUntil([&] { return machine->countLines(line, true) > 0; }, timeoutMs);
    }
    bool waitForPrefix(const std::string &prefix, int timeoutMs = 3000)
    {
        return waitUntil([&] { return machine->countLines(prefix) > 0; }, timeoutMs);
    }
    bool waitForNoClient(int timeoutMs = 3000)
    {
        return waitUntil([&] { return !machine->clientConnected(); }, timeoutMs);
    }

    bool waitForState(KarCtrl::State s, int timeoutMs = 15000)
    {
        return waitUntil([&] { return ctrl->state() == s; }, timeoutMs);
    }

    // Starts the controller on the settings and waits for "Ready" and the four requests.
    bool startReady()
    {
        if (!ctrl)
            makeController();
        if (!ctrl->loadSettings() || !waitForState(KarCtrl::ok))
            return false;
        return waitForReplies();
    }

    // What the machine received since the last clearLog, the periodic status request left out;
    // waits first for a "counter" marker sent after the operation under test.
    QStringList receivedUpToMarker()
    {
        if (ctrl->deviceControl()->requestCounter() != 0)
            return {"marker not sent"};
        if (!waitForLine("counter"))
            return {"marker not received"};
        QStringList out;
        for (const std::string &line : machine->lineTexts()) {
            if (line == "counter")
                break;
            if (line != "player-state")
                out << QString::fromStdString(line);
        }
        return out;
    }

    QString received() { return joined(receivedUpToMarker()); }

    std::unique_ptr<msim::Machine> machine;
    std::unique_ptr<KarSettings> settings;
    std::unique_ptr<KarCtrl> ctrl;
    std::vector<KarCtrl::State> states;

private:
    QTemporaryDir m_dir;
    bool m_repliesArrived = false;
};

inline std::vector<int> modelNumbers(const AbstractSongModel *model)
{
    return model->numbers();
}

} // namespace qimapptest

namespace QTest {
template <>
inline char *toString(const std::vector<int> &numbers)
{
    QStringList texts;
    for (int n : numbers)
        texts << QString::number(n);
    return qstrdup(qPrintable(QLatin1Char('{') + texts.join(QLatin1Char(',')) + QLatin1Char('}')));
}
} // namespace QTest
