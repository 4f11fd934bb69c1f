// Background music in the whole window, as an operator drives it: files streamed for real to the
// stand-in machine, whose player pulls them, and whose log is the witness of what the program
// sent; the playlist store as a crash or another program holding it leaves it.
#include <QProcess>
#include <QQmlEngine>
#include <QTextCodec>
#include <QtTest>

#include <signal.h>
#include <sqlite3.h>

#include <vector>

#include "../../support/child_process.h"
#include "audiofixtures.h"
#include "bgaserver.h"
#include "qim_api.h"
#include "rtsp_puller.h"
#include "window/windowrig.h"

using qimwindowtest::WindowRig;

namespace {

// Set in the copy of this program that a test starts and then kills.
const char kKillStorageVariable[] = "QIM_TEST_KILLED_PLAYLIST_STORAGE";
const char kEditedLine[] = "playlist edited";
// The stand-in player reports the position once a second: the time for a few reports.
const int kReportsMs = 15000;

// The background-music section of the window.
QQuickItem *section(WindowRig &rig)
{
    for (QQuickItem *item = rig.item({QStringLiteral("playlistView")}); item; item = item->parentItem()) {
        if (item->property("currentPlayingIndex").isValid())
            return item;
    }
    return nullptr;
}

// An item below another, also through the visual tree: a list's rows are its content item's
// children there, not in the object tree.
QQuickItem *part(QQuickItem *under, const QString &name)
{
    return WindowRig::below(under, {name});
}

QQuickItem *row(WindowRig &rig, int index)
{
    QQuickItem *found = nullptr;
    WindowRig::waitFor([&] { return (found = part(section(rig), QStringLiteral("playlistRow%1").arg(index))); });
    return found;
}

// As the file dialogs hand their choice over.
bool addFiles(QQuickItem *section, const QStringList &paths)
{
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls << QUrl::fromLocalFile(path);
    return section && QMetaObject::invokeMethod(section, "appendFiles", Q_ARG(QVariant, QVariant::fromValue(urls)));
}

QStringList titles(QQuickItem *section)
{
    QStringList result;
    QQuickItem *view = part(section, QStringLiteral("playlistView"));
    auto *model = view ? view->property("model").value<QAbstractItemModel *>() : nullptr;
    if (!model)
        return {QStringLiteral("no model")};
    const int role = model->roleNames().key("title", -1);
    for (int i = 0; i < model->rowCount(); ++i)
        result << model->index(i, 0).data(role).toString();
    return result;
}

void doubleClick(WindowRig &rig, QQuickItem *target)
{
    rig.click(target, 600);
    rig.click(target, 80);
}

// The store file of the playlist in a storage folder, as the window's engine names it.
QString storeFile(const QString &storageFolder)
{
    QQmlEngine engine;
    engine.setOfflineStoragePath(storageFolder);
    return engine.offlineStorageDatabaseFilePath(QStringLiteral("playlist")) + QStringLiteral(".sqlite");
}

// A connection of the test's own to a store file, beside the window's (SQLite's own interface:
// the window's engine takes Qt's database connections down with it).
class StoreConnection
{
public:
    explicit StoreConnection(const QString &file)
    {
        if (sqlite3_open_v2(QFile::encodeName(file).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            sqlite3_close(m_db);
            m_db = nullptr;
        }
    }
    ~StoreConnection() { sqlite3_close(m_db); }
    StoreConnection(const StoreConnection &) = delete;
    StoreConnection &operator=(const StoreConnection &) = delete;

    bool exec(const char *statement) { return m_db && sqlite3_exec(m_db, statement, nullptr, nullptr, nullptr) == SQLITE_OK; }
    QStringList titles()
    {
        sqlite3_stmt *query = nullptr;
        if (!m_db || sqlite3_prepare_v2(m_db, "SELECT title FROM playlist ORDER BY id;", -1, &query, nullptr) != SQLITE_OK)
            return {QStringLiteral("unreadable")};
        QStringList result;
        while (sqlite3_step(query) == SQLITE_ROW)
            result << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(query, 0)));
        sqlite3_finalize(query);
        return result;
    }

private:
    sqlite3 *m_db = nullptr;
};

} // namespace

class TestBgmWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QStringList m_files;
    QStringList m_names;

    // Starts the window with the three audio files in its playlist, served on loopback only.
    bool startWithPlaylist(WindowRig &rig)
    {
        if (!rig.start())
            return false;
        rig.objects().bgaServer->setStreamListenAddress(QStringLiteral("127.0.0.1"));
        return addFiles(section(rig), m_files) && titles(section(rig)) == m_names;
    }

    // Double-clicks a row; true once the machine has been told to play `plays` streams.
    static bool playRow(WindowRig &rig, int index, int plays)
    {
        doubleClick(rig, row(rig, index));
        return rig.waitForLines("bga-play-url", plays);
    }

    // The copy of this program started by removedRowStaysRemovedAfterAKill: it removes a row,
    // says so, and waits to be killed.
    void editUntilKilled(const QString &storage)
    {
        WindowRig rig;
        rig.storageFolder = storage;
        QVERIFY2(startWithPlaylist(rig), qPrintable(rig.failure()));
        rig.click(row(rig, 1), 600);
        rig.click(part(row(rig, 1), QStringLiteral("removeButton")), 600);
        QCOMPARE(titles(section(rig)), (QStringList{m_names[0], m_names[2]}));
        std::printf("%s\n", kEditedLine);
        std::fflush(stdout);
        QTest::qWait(60000);
        QFAIL("not killed");
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        for (const QString &name : {QStringLiteral("one.mp3"), QStringLiteral("two.mp3"), QStringLiteral("three.mp3")}) {
            const QString path = m_dir.filePath(name);
            const QString failure = audiofixtures::writeAudio(path, audiofixtures::Kind::Mp3, 30.0);
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
            m_files << path;
            m_names << name;
        }
    }

    // Double-clicking a second row while the first streams switches once: the machine's idle
    // report for the stream stopped to switch starts nothing further.
    void switchingRowsStartsOneStream()
    {
        WindowRig rig;
        QVERIFY2(startWithPlaylist(rig), qPrintable(rig.failure()));
        rtsppull::MachinePuller puller(rig.machine());
        BGAServer &server = *rig.objects().bgaServer;

        QVERIFY2(playRow(rig, 0, 1), qPrintable(rig.log()));
        QTRY_COMPARE(server.state(), int(QimBgaPlaying));
        QVERIFY2(playRow(rig, 1, 2), qPrintable(rig.log()));
        QCOMPARE(rig.settledCount("bga-play-url", 10000), 2);
        QCOMPARE(server.state(), int(QimBgaPlaying));
        QCOMPARE(section(rig)->property("currentPlayingIndex").toInt(), 1);
    }

    // While a file streams and nothing else changes, the window is redrawn only for the
    // position the machine reports, once a second, and not at all while the section is closed.
    // Frames are counted from one report to a later one: a report's own frame follows it.
    void streamingRedrawsOnlyForThePosition()
    {
        int frames = 0;
        std::vector<int> framesAtReport;
        WindowRig rig;
        QVERIFY2(startWithPlaylist(rig), qPrintable(rig.failure()));
        rtsppull::MachinePuller puller(rig.machine());
        connect(&rig.view(), &QQuickWindow::frameSwapped, this, [&] { ++frames; });
        connect(rig.objects().bgaServer.get(), &BGAServer::progress, this,
                [&] { framesAtReport.push_back(frames); });
        QVERIFY2(playRow(rig, 0, 1), qPrintable(rig.log()));
        // The first report shows the bar; three more move it.
        QTRY_VERIFY_WITH_TIMEOUT(framesAtReport.size() >= 5, kReportsMs);
        QVERIFY2(framesAtReport[4] - framesAtReport[1] <= 3,
                 qPrintable(QString("%1 frames for 3 reports").arg(framesAtReport[4] - framesAtReport[1])));

        section(rig)->setProperty("sectionVisible", false);
        const size_t closed = framesAtReport.size();
        // The closing is drawn by the next report.
        QTRY_VERIFY_WITH_TIMEOUT(framesAtReport.size() >= closed + 4, kReportsMs);
        QCOMPARE(framesAtReport[closed + 3] - framesAtReport[closed], 0);
        QCOMPARE(rig.objects().bgaServer->state(), int(QimBgaPlaying));
    }

    // Clear leaves the stream playing; Stop still stops it.
    void stopAfterClearStops()
    {
        WindowRig rig;
        QVERIFY2(startWithPlaylist(rig), qPrintable(rig.failure()));
        QVERIFY2(playRow(rig, 2, 1), qPrintable(rig.log()));
        QTRY_COMPARE(rig.objects().bgaServer->state(), int(QimBgaPlaying));
        const int stops = rig.machine().countLines("bga-stop", true);

        rig.click(part(section(rig), QStringLiteral("clearButton")), 600);
        QCOMPARE(titles(section(rig)), QStringList());
        QCOMPARE(rig.settledCount("bga-stop"), stops);
        rig.click(part(section(rig), QStringLiteral("stopButton")), 600);
        QVERIFY2(rig.waitForLines("bga-stop", stops + 1), qPrintable(rig.log()));
        QCOMPARE(rig.machine().countLines("bga-stop", true), stops + 1);
    }

    // A copy of this program removes a row and is killed (SIGKILL): the next start shows the
    // playlist without that row.
    void removedRowStaysRemovedAfterAKill()
    {
        const QByteArray childStorage = qgetenv(kKillStorageVariable);
        if (!childStorage.isEmpty()) {
            editUntilKilled(QString::fromLocal8Bit(childStorage));
            return;
        }
        QTemporaryDir storage;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QLatin1String(kKillStorageVariable), storage.path());
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("removedRowStaysRemovedAfterAKill")});
        QVERIFY(child.waitForStarted());
        QByteArray output;
        QVERIFY2(WindowRig::waitFor([&] {
                     output += child.readAll();
                     return output.contains(kEditedLine) || child.state() == QProcess::NotRunning;
                 }, 120000) && output.contains(kEditedLine),
                 output.constData());
        QVERIFY(qimtest::signalChild(pid_t(child.processId()), SIGKILL));
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        WindowRig rig;
        rig.storageFolder = storage.path();
        QVERIFY2(rig.start(), qPrintable(rig.failure()));
        QStringList rest = m_names;
        rest.removeAt(1);
        QCOMPARE(titles(section(rig)), rest);
    }

    // Another program holds the store locked through a whole start and close of the window: the
    // operator is told, the window's playlist is empty, and the store keeps its rows.
    void lockedStoreSurvivesAStartAndAClose()
    {
        QTemporaryDir storage;
        {
            WindowRig first;
            first.storageFolder = storage.path();
            QVERIFY2(startWithPlaylist(first), qPrintable(first.failure()));
        }
        StoreConnection other(storeFile(storage.path()));
        QCOMPARE(other.titles(), m_names);
        QVERIFY(other.exec("BEGIN EXCLUSIVE;"));
        {
            WindowRig locked;
            locked.storageFolder = storage.path();
            QVERIFY2(locked.start(), qPrintable(locked.failure()));
            QCOMPARE(titles(section(locked)), QStringList());
            auto *box = section(locked)->findChild<QObject *>(QStringLiteral("storeErrorBox"));
            QVERIFY(box);
            QVERIFY(box->property("visible").toBool());
            const QString text = box->property("text").toString();
            QVERIFY2(text.contains(QStringLiteral("\"playlist\"")) && text.contains(QStringLiteral("locked")),
                     qPrintable(text));
            // The log says it too, once.
            QCOMPARE(WindowRig::messageCount(QStringLiteral("playlist store \"playlist\" could not be read")), 1);
            QVERIFY(addFiles(section(locked), {m_files[0]}));
        }
        QVERIFY(other.exec("COMMIT;"));
        QCOMPARE(other.titles(), m_names);
    }

    // Files tagged in Windows-1251 through 8-bit fields, as Russian collections often are, read
    // in Cyrillic in the Russian window's playlist, beside a file tagged in Unicode.
    void cp1251TagsReadInCyrillicInTheRussianWindow()
    {
        using audiofixtures::TagText;
        struct Tagged {
            const char *name;
            TagText kind;
            const char *title;
            const char *artist;
        };
        const Tagged tagged[] = {
            {"ochi.mp3", TagText::Id3v2EightBit, "Очи чёрные", "Фёдор Шаляпин"},
            {"zvon.mp3", TagText::Id3v1, "Вечерний звон", "Хор Жарова"},
            {"kalinka.mp3", TagText::Id3v2Utf16, "Калинка", "Ансамбль Александрова"},
        };
        QTextCodec *cp1251 = QTextCodec::codecForName("windows-1251");
        QVERIFY(cp1251);
        QTemporaryDir dir;
        QStringList paths, expected;
        for (const Tagged &t : tagged) {
            const QString path = dir.filePath(QString::fromLatin1(t.name));
            QVERIFY(QFile::copy(m_files[0], path));
            const bool eightBit = t.kind != TagText::Id3v2Utf16;
            const auto bytes = [&](const char *text) {
                return eightBit ? cp1251->fromUnicode(QString::fromUtf8(text)) : QByteArray(text);
            };
            QVERIFY(audiofixtures::writeTagText(path, t.kind, bytes(t.title), bytes(t.artist)));
            paths << path;
            expected << QString::fromUtf8(t.title) + QStringLiteral(" / ") + QString::fromUtf8(t.artist);
        }

        WindowRig rig;
        rig.language = 96;
        QVERIFY2(rig.start(), qPrintable(rig.failure()));
        QVERIFY(addFiles(section(rig), paths));
        QQuickItem *view = part(section(rig), QStringLiteral("playlistView"));
        auto *model = view ? view->property("model").value<QAbstractItemModel *>() : nullptr;
        QVERIFY(model);
        const int title = model->roleNames().key("title", -1), artist = model->roleNames().key("artist", -1);
        QStringList shown;
        for (int i = 0; i < model->rowCount(); ++i)
            shown << model->index(i, 0).data(title).toString() + QStringLiteral(" / ") +
                         model->index(i, 0).data(artist).toString();
        QCOMPARE(shown, expected);
        if (!qEnvironmentVariableIsEmpty("QIM_WINDOW_SHOTS")) {
            QTest::qWait(300);
            rig.saveScreenshot(qEnvironmentVariable("QIM_WINDOW_SHOTS") + QStringLiteral("/playlist-cp1251.png"));
        }
    }
};

QIM_WINDOW_TEST_MAIN(TestBgmWindow)
#include "test_bgm_window.moc"
