// The whole window as an operator meets it, for end-to-end tests: the program's own assembly
// (program::prepare and program::start, as main() runs them) against the stand-in machine on a
// loopback address, serving a generated catalogue; the window is driven with mouse and key
// events through the window system's entry points, so that a quick second click really is a
// double-click; the machine's log of received lines is the witness.
//
// Use: one rig per test function, in a program whose main is QIM_WINDOW_TEST_MAIN.
//
//     qimwindowtest::WindowRig rig;
//     rig.machineSetup = [](msim::Machine &m) { m.setPlayer(...); };
//     QVERIFY2(rig.start(), qPrintable(rig.failure()));
//     rig.click(rig.item({"player", "tempoField", "plusButton"}));
//     QVERIFY(rig.waitForLines("player-modify tempo", 1));
#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickView>
#include <QSettings>
#include <QSqlDatabase>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "apptest.h"
#include "catalogue_gen.h"
#include "karctrl.h"
#include "karsettings.h"
#include "machine_sim.h"
#include "program.h"
#include "singleapplication.h"
#include "startup.h"

namespace qimwindowtest {

constexpr int kReadyMs = 30000;

class WindowRig
{
public:
    // What a test may change before start().
    QSize size{1280, 800};
    int language = 31;              // 31 English, 96 Russian
    QString theme;                  // empty: the program's default
    int songs = 300;
    quint64 seed = 11;
    // Extra keys for "ip.ini" ("group/key" -> value).
    std::map<QString, QVariant> ini;
    // Runs on the machine before the program connects.
    std::function<void(msim::Machine &)> machineSetup;
    // Where the window keeps its local databases; empty: a folder of the rig's own.
    QString storageFolder;

    WindowRig() { s_messages.clear(); s_previousHandler = qInstallMessageHandler(&WindowRig::record); }
    ~WindowRig()
    {
        m_objects.destroy();
        qInstallMessageHandler(s_previousHandler);
        m_settings.reset();
        // The scene's local storage keeps its connections by database name for the process; the
        // next rig's storage lies in another folder.
        for (const QString &name : QSqlDatabase::connectionNames())
            QSqlDatabase::removeDatabase(name);
    }
    WindowRig(const WindowRig &) = delete;
    WindowRig &operator=(const WindowRig &) = delete;

    // Generates the catalogue, starts the machine, writes the settings and builds the window as
    // the program does; true once the window is exposed and the controller is ready.
    bool start()
    {
        if (!m_dir.isValid())
            return fail(QStringLiteral("no temporary folder"));
        catalogue_gen::Options options;
        options.songs = songs;
        options.seed = seed;
        m_catalogue = catalogue_gen::make_catalogue(options);
        const std::string db = local(m_dir.filePath(QStringLiteral("content.db")));
        const std::string alt = local(m_dir.filePath(QStringLiteral("alternate.txt")));
        std::string error;
        if (!catalogue_gen::write_database(m_catalogue, options, db, &error) ||
            !catalogue_gen::write_alternates(m_catalogue, alt, &error))
            return fail(QString::fromStdString(error));

        msim::Options machineOptions;
        machineOptions.databaseFile = db;
        machineOptions.alternatesFile = alt;
        m_machine = std::make_unique<msim::Machine>(machineOptions);
        std::map<std::uint32_t, msim::SongInfo> infos;
        for (const auto &song : m_catalogue.songs)
            infos[std::uint32_t(song.num)] = {song.title.value_or(""), song.artist.value_or(""), song.duration};
        m_machine->setCatalogue(infos);
        if (machineSetup)
            machineSetup(*m_machine);
        if (!m_machine->start(&error))
            return fail(QString::fromStdString(error));

        // The controller keeps the downloaded catalogue in the per-user folder, as the program
        // does; the settings are the rig's own.
        const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        const QString iniPath = m_dir.filePath(QStringLiteral("ip.ini"));
        {
            QSettings file(iniPath, QSettings::IniFormat);
            file.setValue(QStringLiteral("net/ip"), QString::fromStdString(m_machine->address()));
            file.setValue(QStringLiteral("main/geometry"), QRect(QPoint(0, 0), size));
            file.setValue(QStringLiteral("main/language"), language);
            if (!theme.isEmpty())
                file.setValue(QStringLiteral("main/theme"), theme);
            for (const auto &entry : ini)
                file.setValue(entry.first, entry.second);
        }
        m_settings = std::make_unique<KarSettings>(iniPath);
        auto *app = qobject_cast<SingleApplication *>(QCoreApplication::instance());
        if (!app)
            return fail(QStringLiteral("the application object is not the program's"));
        program::prepare(m_objects);
        try {
            program::start(*app, *m_settings, m_objects, dataFolder,
                           storageFolder.isEmpty() ? m_dir.filePath(QStringLiteral("storage")) : storageFolder,
                           program::shippedScene());
        } catch (const std::exception &e) {
            return fail(QString::fromLocal8Bit(e.what()));
        }
        if (!QTest::qWaitForWindowExposed(m_objects.view.get(), 10000))
            return fail(QStringLiteral("the window was not exposed"));
        if (!waitFor([this] { return m_objects.karctrl->state() == KarCtrl::ok; }, kReadyMs))
            return fail(QStringLiteral("the controller did not get ready, state %1").arg(m_objects.karctrl->state()));
        if (!waitForLines("subscribe", 1))
            return fail(QStringLiteral("the program did not subscribe"));
        QTest::qWait(200); // the snapshot that answers "subscribe"
        return true;
    }

    QString failure() const { return m_failure; }
    QQuickView &view() { return *m_objects.view; }
    QQuickItem *root() { return m_objects.view->rootObject(); }
    KarCtrl &karctrl() { return *m_objects.karctrl; }
    KarSettings &settings() { return *m_settings; }
    msim::Machine &machine() { return *m_machine; }
    const catalogue_gen::Catalogue &catalogue() const { return m_catalogue; }
    program::Objects &objects() { return m_objects; }

    // The item reached by a path of object names, each found anywhere below the one before.
    QQuickItem *item(const QStringList &path)
    {
        QQuickItem *found = below(root(), path);
        if (!found)
            qWarning().noquote() << "no item" << path.join(QLatin1Char('/'));
        return found;
    }

    // A list view's row at index (created on demand, as the view scrolls it into sight), and
    // its current row.
    static QQuickItem *row(QQuickItem *listView, int index)
    {
        QQuickItem *found = nullptr;
        QMetaObject::invokeMethod(listView, "positionViewAtIndex", Q_ARG(int, index), Q_ARG(int, 0));
        QMetaObject::invokeMethod(listView, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, found), Q_ARG(int, index));
        return found;
    }
    static QQuickItem *currentRow(QQuickItem *listView)
    {
        return listView->property("currentItem").value<QQuickItem *>();
    }
    // The item reached from `from` by a path of object names.
    // Found among the children and, for items, among the items shown inside them: a list lends
    // the selected row controls it owns.
    static QQuickItem *below(QObject *from, const QStringList &path)
    {
        QObject *at = from;
        for (const QString &name : path)
            at = at ? findBelow(at, name) : nullptr;
        return qobject_cast<QQuickItem *>(at);
    }
    static QObject *findBelow(QObject *from, const QString &name)
    {
        if (QObject *child = from->findChild<QObject *>(name))
            return child;
        if (auto *item = qobject_cast<QQuickItem *>(from)) {
            for (QQuickItem *shown : item->childItems()) {
                if (shown->objectName() == name)
                    return shown;
                if (QObject *found = findBelow(shown, name))
                    return found;
            }
        }
        return nullptr;
    }
    // A press and release on a row's first line (its song), where no button lies.
    void clickRow(QQuickItem *row, int gapMs = 300) { click(row, gapMs, QPointF(row->width() / 3, 12)); }

    // A visible item's point in window coordinates (its centre by default).
    QPointF scenePoint(QQuickItem *target, QPointF local = QPointF(-1, -1)) const
    {
        if (local.x() < 0)
            local = QPointF(target->width() / 2, target->height() / 2);
        return target->mapToScene(local);
    }

    // One click; clicks closer together than the platform's double-click interval form
    // double-clicks as they do under an operator's hand. gapMs is the pause before the press.
    void click(QQuickItem *target, int gapMs = 0, QPointF local = QPointF(-1, -1))
    {
        // The target is found where it is after the pause: it may have moved meanwhile.
        if (gapMs > 0)
            QTest::qWait(gapMs);
        clickAt(scenePoint(target, local), 0, gapMs);
    }
    // elapsedMs: time already waited since the last event, for the event clock.
    void clickAt(QPointF point, int gapMs = 0, int elapsedMs = 0)
    {
        s_stamp += ulong(qMax(elapsedMs, 0));
        moveTo(point, gapMs);
        send(point, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress, 0);
        send(point, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease, 60);
    }
    // n clicks, gapMs apart.
    void clicks(QQuickItem *target, int n, int gapMs)
    {
        for (int i = 0; i < n; ++i)
            click(target, i == 0 ? 400 : gapMs);
    }
    void moveTo(QPointF point, int gapMs = 0)
    {
        send(point, Qt::NoButton, Qt::NoButton, QEvent::MouseMove, gapMs);
    }
    // A press, a move in steps and a release.
    void drag(QPointF from, QPointF to, int steps = 10)
    {
        moveTo(from, 50);
        send(from, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress, 0);
        for (int i = 1; i <= steps; ++i)
            send(from + (to - from) * (double(i) / steps), Qt::LeftButton, Qt::NoButton, QEvent::MouseMove, 20);
        send(to, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease, 20);
    }

    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(static_cast<QWindow *>(m_objects.view.get()), k, modifiers);
        QTest::qWait(20);
    }
    void type(const QString &text)
    {
        for (const QChar c : text)
            QTest::keyClick(static_cast<QWindow *>(m_objects.view.get()), c.toLatin1());
        QTest::qWait(20);
    }

    // Lets the program run until the condition holds; false on timeout.
    static bool waitFor(const std::function<bool()> &condition, int timeoutMs = 5000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!condition()) {
            if (clock.elapsed() > timeoutMs)
                return false;
            QTest::qWait(10);
        }
        return true;
    }
    // True once the machine logged n lines that begin with prefix.
    bool waitForLines(const std::string &prefix, int n, int timeoutMs = 5000)
    {
        return waitFor([&] { return m_machine->countLines(prefix) >= n; }, timeoutMs);
    }
    // The number of lines with prefix after the program had settleMs to send more.
    int settledCount(const std::string &prefix, int settleMs = 500)
    {
        QTest::qWait(settleMs);
        return m_machine->countLines(prefix);
    }
    // The messages of every level logged since the rig was made that contain text.
    static int messageCount(const QString &text)
    {
        return int(std::count_if(s_messages.begin(), s_messages.end(),
                                 [&](const QString &m) { return m.contains(text); }));
    }

    // The machine's log, one line each, for failure messages.
    QString log() const
    {
        QStringList lines;
        for (const auto &line : m_machine->lineTexts())
            lines << QString::fromStdString(line);
        return lines.join(QLatin1Char('\n'));
    }

    // A PNG of the window, for looking at what a test drove.
    bool saveScreenshot(const QString &path) { return m_objects.view->grabWindow().save(path); }

private:
    QTemporaryDir m_dir;
    catalogue_gen::Catalogue m_catalogue;
    std::unique_ptr<msim::Machine> m_machine;
    std::unique_ptr<KarSettings> m_settings;
    program::Objects m_objects;
    QString m_failure;
    // The window system's own clock for our events: press times decide double-clicks.
    static inline ulong s_stamp = 1000000;

    static inline QStringList s_messages;
    static inline QtMessageHandler s_previousHandler = nullptr;
    static void record(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        s_messages << message;
        if (s_previousHandler)
            s_previousHandler(type, context, message);
    }

    bool fail(const QString &why)
    {
        m_failure = why;
        return false;
    }
    static std::string local(const QString &path) { return QFile::encodeName(path).toStdString(); }

    void send(QPointF point, Qt::MouseButtons state, Qt::MouseButton button, QEvent::Type type, int gapMs)
    {
        if (gapMs > 0)
            QTest::qWait(gapMs);
        s_stamp += ulong(qMax(gapMs, 1));
        QWindow *window = m_objects.view.get();
        qt_handleMouseEvent(window, point, window->mapToGlobal(point.toPoint()), state, button, type,
                            Qt::NoModifier, int(s_stamp));
        QCoreApplication::processEvents();
    }
};

} // namespace qimwindowtest

// A test main with an isolated home and the program's application object, named as the
// program names itself.
#define QIM_WINDOW_TEST_MAIN(TestObject)                                                           \
    int main(int argc, char **argv)                                                                \
    {                                                                                              \
        const auto home = qimapptest::isolateHome();                                               \
        QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);                               \
        SingleApplication app(argc, argv, QStringLiteral("qimmanager window e2e test"));          \
        QCoreApplication::setApplicationName(QLatin1String(startup::ApplicationName));             \
        QGuiApplication::setQuitOnLastWindowClosed(false);                                         \
        registerMetaTypes();                                                                       \
        TestObject test;                                                                           \
        return QTest::qExec(&test, argc, argv);                                                    \
    }
