// SingleApplication: the hand-over from a second process (also with Cyrillic text), recovery
// after a killed first instance, simultaneous starts, the block's contents, and the window
// operations. Runs in a private IPC namespace, so no running program's block is touched.
#include <QFile>
#include <QProcess>
#include <QScreen>
#include <QSharedMemory>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <QtTest>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "apptest.h"
#include "karsettings.h"
#include "singleapplication.h"

namespace {

// main treats a start as a child instance only when it sees exactly the program name, this flag, a
// key and a message.
const char *const ChildFlag = "--instance";
// Key under which the test process itself runs as the first instance.
const QString TestKey = QStringLiteral("qimapp test instance");
const QString HandOver = QStringLiteral("message from other instance.");

// A second program start: reports whether another instance ran; the first hands over, a later
// one sends its message and ends.
int runInstance(int argc, char **argv)
{
    // argv[2] carries the key, and argv[3] carries the message as UTF-8, so Cyrillic text survives
    // the command line.
    const QString key = QString::fromLocal8Bit(argv[2]);
    const QString message = QString::fromUtf8(argv[3]);
    // SingleApplication sees only the program name, not the flag, key or message.
    int appArgc = 1;
    SingleApplication app(appArgc, argv, key);
    Q_UNUSED(argc);
    // Flushed at once so the parent can read the line while this child is still running and
    // waiting.
    std::printf("running=%d\n", app.isRunning() ? 1 : 0);
    std::fflush(stdout);
    if (app.isRunning())
        return app.sendMessage(message) ? 0 : 3;
    // The first instance prints the first message it receives and quits with 0.
    QObject::connect(&app, &SingleApplication::messageAvailable, &app, [&app](const QString &text) {
        std::printf("message=%s\n", text.toUtf8().constData());
        std::fflush(stdout);
        app.quit();
    });
    // If no message comes within 15 s, the first instance exits with 4, so a lost hand-over fails
    // the parent's exit-code check instead of hanging.
    QTimer::singleShot(15000, &app, [&app] { app.exit(4); });
    return app.exec();
}

} // namespace

class SingleApplicationTest : public QObject
{
    Q_OBJECT
private slots:
    // Clears the window and settings pointers, because tests pass stack objects that are gone once
    // the test returns.
    void cleanup()
    {
        app()->setMainWindow(nullptr, false);
        app()->setSettings(nullptr);
    }

    // The test process is the first instance: no other instance runs, and sending has no receiver
    // and fails. Its block exists with at least BlockSize bytes and begins with the flag '0',
    // meaning no message is pending.
    void firstStartOwnsAnEmptyBlock()
    {
        QVERIFY(!app()->isRunning());
        QVERIFY(!app()->sendMessage(QStringLiteral("nobody listens")));
        QSharedMemory block(SingleApplication::userKey(TestKey));
        QVERIFY(block.attach());
        QVERIFY(block.size() >= SingleApplication::BlockSize);
        QCOMPARE(static_cast<const char *>(block.constData())[0], '0');
    }

    // The key is the given name with the current user's id appended, so different users do not
    // share a block.
    void keyCarriesTheUserId()
    {
        const QString key = SingleApplication::userKey(QStringLiteral("the only qimmanager instance"));
        QVERIFY(key.startsWith(QStringLiteral("the only qimmanager instance")));
        QVERIFY(key.endsWith(QString::number(getuid())));
    }

    void secondProcessHandsOver_data()
    {
        QTest::addColumn<QString>("message");
        QTest::newRow("ASCII") << HandOver;
        QTest::newRow("Cyrillic") << QStringLiteral("Второй запуск — ёжик «QIM»");
        QTest::newRow("empty") << QString();
    }

    // A real second process must report running=1 and exit with 0, and this process must receive
    // its message exactly once and unchanged, including Cyrillic and empty text.
    void secondProcessHandsOver()
    {
        QFETCH(QString, message);
        QSignalSpy received(app(), &SingleApplication::messageAvailable);
        QProcess second;
        startInstance(second, TestKey, message);
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.readAllStandardOutput(), QByteArray("running=1\n"));
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(received.wait(3000));
        QCOMPARE(received.count(), 1);
        QCOMPARE(received.first().first().toString(), message);
    }

    // A block whose flag byte is '0' is not read: no signal goes out and all 12 bytes, including
    // the stale text and its terminator, stay as they were.
    void blockWithoutMessageIsLeftAlone()
    {
        const QByteArray before("0stale text\0", 12);
        writeRaw(before);
        QSignalSpy received(app(), &SingleApplication::messageAvailable);
        app()->checkForMessage();
        QCOMPARE(received.count(), 0);
        QCOMPARE(readRaw(before.size()), before);
    }

    // A message longer than the block is cut at the block's end, never read beyond it.
    void longMessageIsCutAtTheBlockEnd()
    {
        QSharedMemory block(SingleApplication::userKey(TestKey));
        QVERIFY(block.attach());
        QVERIFY(block.lock());
        // Every byte becomes 'x' so the block holds no terminating zero; byte 0 is then set to the
        // pending flag '1'.
        std::memset(block.data(), 'x', static_cast<size_t>(block.size()));
        static_cast<char *>(block.data())[0] = '1';
        QVERIFY(block.unlock());
        QSignalSpy received(app(), &SingleApplication::messageAvailable);
        app()->checkForMessage();
        QCOMPARE(received.count(), 1);
        // The message is everything after the flag byte, block.size() - 1 characters. After
        // reading, the flag is back to '0'.
        QCOMPARE(received.first().first().toString(), QString(block.size() - 1, QLatin1Char('x')));
        QCOMPARE(readRaw(1), QByteArray("0"));
    }

    // A handler that lets the check run again (a nested event loop) sees the message once.
    void messageIsDeliveredOnce()
    {
        writeRaw(QByteArray("1once\0", 6));
        int deliveries = 0;
        const auto connection = connect(app(), &SingleApplication::messageAvailable, this, [&] {
            if (++deliveries < 3) // bounded, so that a repeat fails the test instead of the stack
                app()->checkForMessage();
        });
        app()->checkForMessage();
        disconnect(connection);
        // The count stays at 1 only if the check that is run again inside the handler finds no
        // message pending.
        QCOMPARE(deliveries, 1);
    }

    // With the restore option on, a message clears the minimized state but keeps maximized; with
    // it off, the message leaves a minimized window minimized.
    void messageRestoresAMinimizedWindow()
    {
        QWindow window;
        window.setWindowStates(Qt::WindowMinimized | Qt::WindowMaximized);
        app()->setMainWindow(&window, true);
        writeRaw(QByteArray("1raise\0", 7));
        app()->checkForMessage();
        QCOMPARE(window.windowStates(), Qt::WindowStates(Qt::WindowMaximized));

        window.setWindowStates(Qt::WindowMinimized);
        app()->setMainWindow(&window, false);
        writeRaw(QByteArray("1raise\0", 7));
        app()->checkForMessage();
        QCOMPARE(window.windowStates(), Qt::WindowStates(Qt::WindowMinimized));
    }

    // With no window the result is false. A window whose geometry equals the screen's available
    // area counts as maximized without the Maximized state, while the Maximized state with a
    // geometry one pixel short does not.
    void isMaximizedComparesGeometryOnly()
    {
        QVERIFY(!app()->isMaximized());
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        QWindow window;
        app()->setMainWindow(&window, false);
        window.setGeometry(available);
        QVERIFY(app()->isMaximized());
        window.setWindowStates(Qt::WindowMaximized);
        window.setGeometry(available.adjusted(0, 0, 0, -1));
        QVERIFY(!app()->isMaximized());
    }

    void centerWindow()
    {
        // Both areas yield a 1000 by 560 rectangle. The offsets match (width - 1 - 1000) / 2
        // rounded down: (1920 - 1 - 1000) / 2 = 459 and (1040 - 1 - 560) / 2 = 239; for the second
        // area, (1001 - 1 - 1000) / 2 = 0 and (601 - 1 - 560) / 2 = 20, giving 100 and 70.
        QCOMPARE(SingleApplication::centeredGeometry(QRect(QPoint(0, 0), QPoint(1919, 1039))),
                 QRect(459, 239, 1000, 560));
        QCOMPARE(SingleApplication::centeredGeometry(QRect(100, 50, 1001, 601)),
                 QRect(100, 70, 1000, 560));

        QTemporaryDir dir;
        KarSettings settings(dir.filePath(QStringLiteral("ip.ini")));
        QWindow window;
        app()->centerWindow(); // no window: nothing happens
        app()->setMainWindow(&window, false);
        app()->centerWindow(); // no settings: placed, not stored
        const QRect expected =
            SingleApplication::centeredGeometry(QGuiApplication::primaryScreen()->availableGeometry());
        QCOMPARE(window.geometry(), expected);
        // Without settings, centering places the window but stores nothing under main/geometry.
        QVERIFY(!settings.value(QStringLiteral("main/geometry")).isValid());
        app()->setSettings(&settings);
        window.setGeometry(0, 0, 10, 10);
        app()->centerWindow();
        QCOMPARE(window.geometry(), expected);
        // With settings, the centered rectangle is also written under main/geometry.
        QCOMPARE(settings.value(QStringLiteral("main/geometry")).toRect(), expected);
    }

    // A first instance killed outright leaves its block behind; the next start still runs as
    // the first instance and takes hand-overs.
    void killedInstanceDoesNotLockOut()
    {
        const QString key = QStringLiteral("qimapp test killed");
        QProcess first;
        startInstance(first, key, QString());
        QVERIFY(waitForLine(first, "running=0\n"));
        // kill ends the child without any cleanup, leaving its block behind.
        first.kill();
        QVERIFY(first.waitForFinished(5000));

        QProcess next;
        startInstance(next, key, QString());
        QVERIFY(waitForLine(next, "running=0\n"));
        QProcess sender;
        startInstance(sender, key, QStringLiteral("после сбоя"));
        QVERIFY(sender.waitForFinished(10000));
        QCOMPARE(sender.readAllStandardOutput(), QByteArray("running=1\n"));
        // The recovered first instance quits with 0 after printing the message it received.
        QVERIFY(next.waitForFinished(10000));
        QCOMPARE(next.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(next.readAllStandardOutput()), QStringLiteral("message=после сбоя\n"));
    }

    // Two starts at the same moment: one runs, the other hands over to it.
    void simultaneousStartsHandOver()
    {
        // Each round uses its own key so leftovers from one round cannot decide the next.
        for (int round = 0; round < 5; ++round) {
            const QString key = QStringLiteral("qimapp test race %1").arg(round);
            QProcess a;
            QProcess b;
            startInstance(a, key, QStringLiteral("from a"));
            startInstance(b, key, QStringLiteral("from b"));
            QVERIFY(a.waitForFinished(20000));
            QVERIFY(b.waitForFinished(20000));
            QCOMPARE(a.exitCode(), 0);
            QCOMPARE(b.exitCode(), 0);
            const QByteArray outA = a.readAllStandardOutput();
            const QByteArray outB = b.readAllStandardOutput();
            // Which child won is read from its output; the winner must print the loser's message
            // and the loser only running=1.
            const bool aFirst = outA.startsWith("running=0\n");
            const QByteArray &winner = aFirst ? outA : outB;
            const QByteArray &loser = aFirst ? outB : outA;
            QCOMPARE(winner, QByteArray("running=0\nmessage=from ") + (aFirst ? "b" : "a") + "\n");
            QCOMPARE(loser, QByteArray("running=1\n"));
        }
    }

private:
    static SingleApplication *app() { return static_cast<SingleApplication *>(qApp); }

    // Standard output is kept apart from standard error so the compared output holds only the
    // child's printed lines.
    static void startInstance(QProcess &process, const QString &key, const QString &message)
    {
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.setReadChannel(QProcess::StandardOutput);
        process.start(QCoreApplication::applicationFilePath(),
                      {QString::fromLatin1(ChildFlag), key, message});
        QVERIFY(process.waitForStarted(5000));
    }

    // Collects output until it contains the line; gives up with false after any 10 s period with
    // no new data.
    static bool waitForLine(QProcess &process, const QByteArray &line)
    {
        QByteArray seen;
        while (!seen.contains(line)) {
            if (!process.waitForReadyRead(10000))
                return false;
            seen += process.readAll();
        }
        return true;
    }

    // Writes raw bytes at the start of the block while holding its lock.
    static void writeRaw(const QByteArray &bytes)
    {
        QSharedMemory block(SingleApplication::userKey(TestKey));
        QVERIFY(block.attach());
        QVERIFY(block.lock());
        std::memcpy(block.data(), bytes.constData(), static_cast<size_t>(bytes.size()));
        QVERIFY(block.unlock());
    }

    // Returns an empty array if the block cannot be attached, which fails any comparison against
    // expected bytes.
    static QByteArray readRaw(int size)
    {
        QSharedMemory block(SingleApplication::userKey(TestKey));
        if (!block.attach())
            return QByteArray();
        block.lock();
        const QByteArray bytes(static_cast<const char *>(block.constData()), size);
        block.unlock();
        return bytes;
    }
};

int main(int argc, char **argv)
{
    // The child branch runs before the home isolation and the test application are set up.
    if (argc == 4 && qstrcmp(argv[1], ChildFlag) == 0)
        return runInstance(argc, argv);
    // The returned value is held for the whole run.
    const auto home = qimapptest::isolateHome();
    // Constructed before the tests run, so this process is the first instance that the tests hand
    // messages to.
    SingleApplication app(argc, argv, TestKey);
    registerMetaTypes();
    SingleApplicationTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_singleapplication.moc"
