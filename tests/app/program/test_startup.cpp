// The program as a process: the debug switch and the log, the language setting, the window's
// placement, the hand-over to a running instance, a scene that fails to load, and the end by
// SIGTERM with the stand-in machine watching. Each start gets folders of its own and an
// "ip.ini" with a loopback machine address written before it runs.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSharedMemory>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>

#include <memory>

#include "../../support/child_process.h"
#include "../../support/damaged_db.h"
#include "catalogue_gen.h"
#include "machine_sim.h"
#include "singleapplication.h"

namespace {

// A program this test started dies with the test: one the test had stopped (SIGSTOP) would
// otherwise outlive a test killed at its time limit, stopped for good.
class OwnedProgram : public QProcess
{
protected:
    void setupChildProcess() override { ::prctl(PR_SET_PDEATHSIG, SIGKILL); }
};

const QString kVersionLine = QStringLiteral("QIM Manager v.3.0.95 ");
// Nobody answers here: the program discovers in vain, which is all the placement tests need.
const QString kSilentAddress = QStringLiteral("127.0.0.201");
constexpr int kStartMs = 60000;

// One installation of the program (a copy, so that "debug.log" lies in a folder of the
// test's own) and one user's folders; processes are started on them one after another.
class Program
{
public:
    explicit Program(const QString &executable, const QString &address = kSilentAddress)
        : m_exe(executable)
    {
        for (const char *sub : {"home", "data", "tmp", "runtime"})
            QDir().mkpath(m_root.filePath(QLatin1String(sub)));
        ::chmod(QFile::encodeName(m_root.filePath(QStringLiteral("runtime"))).constData(), 0700);
        QDir().mkpath(appData());
        setIni(QStringLiteral("net/ip"), address);
    }
    ~Program()
    {
        for (auto &p : m_processes) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
            // A later process may be given the same address.
            s_outputs.erase(p.get());
        }
    }

    QString appData() const { return m_root.filePath(QStringLiteral("data/QIM Manager")); }
    QString tmpDir() const { return m_root.filePath(QStringLiteral("tmp")); }
    QString iniPath() const { return appData() + QStringLiteral("/ip.ini"); }
    QString logPath() const { return QFileInfo(m_exe).absolutePath() + QStringLiteral("/debug.log"); }

    void setIni(const QString &key, const QVariant &value)
    {
        QSettings ini(iniPath(), QSettings::IniFormat);
        ini.setValue(key, value);
    }
    QVariant ini(const QString &key) const
    {
        QSettings ini(iniPath(), QSettings::IniFormat);
        return ini.value(key);
    }

    // A sanitizer build of the program reports the one-time leaks of Qt's xcb platform, Qt
    // Quick's image cache and D-Bus at its end, and its exit code then says it crashed, unless
    // it is told of their suppressions, which need whole stacks to match. CTest's definition of
    // this test sets both; a run by hand gets them here. Other builds ignore the two variables.
    static void withLeakSuppressions(QProcessEnvironment &env)
    {
        addOption(env, QStringLiteral("ASAN_OPTIONS"), QStringLiteral("fast_unwind_on_malloc"),
                  QStringLiteral("0"));
        addOption(env, QStringLiteral("LSAN_OPTIONS"), QStringLiteral("suppressions"),
                  QStringLiteral(QIM_LSAN_SUPPRESSIONS));
    }
    // A sanitizer option the caller did not set.
    static void addOption(QProcessEnvironment &env, const QString &variable, const QString &name,
                          const QString &value)
    {
        QString options = env.value(variable);
        if (options.contains(name + QLatin1Char('=')))
            return;
        if (!options.isEmpty())
            options += QLatin1Char(':');
        env.insert(variable, options + name + QLatin1Char('=') + value);
    }

    // Starts a process; its standard output and error are read together.
    // wrapper: a command line that runs the program ("{}" stands for its path), else none.
    QProcess *start(const QStringList &args, const QMap<QString, QString> &extraEnv = {},
                    const QStringList &wrapper = {})
    {
        std::unique_ptr<QProcess> process = std::make_unique<OwnedProgram>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_root.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_root.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("TMPDIR"), m_root.filePath(QStringLiteral("tmp")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_root.filePath(QStringLiteral("runtime")));
        for (auto it = extraEnv.begin(); it != extraEnv.end(); ++it)
            env.insert(it.key(), it.value());
        withLeakSuppressions(env);
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::MergedChannels);
        if (wrapper.isEmpty()) {
            process->start(m_exe, args);
        } else {
            QStringList command = wrapper;
            command.replaceInStrings(QStringLiteral("{}"), m_exe);
            process->start(command.takeFirst(), command + args);
        }
        process->waitForStarted();
        m_processes.push_back(std::move(process));
        return m_processes.back().get();
    }

    static bool waitForOutput(QProcess *p, const QString &text, int timeoutMs = kStartMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            if (output(p).contains(text))
                return true;
            if (p->state() == QProcess::NotRunning)
                return output(p).contains(text);
            p->waitForReadyRead(50);
        }
        return false;
    }
    static QString output(QProcess *p)
    {
        QByteArray &all = s_outputs[p];
        all += p->readAll();
        return QString::fromLocal8Bit(all);
    }
    // SIGTERM; the exit code, or -1 for a crash or a hang. One that has ended already is not
    // signalled (its pid is 0 then, and kill(0) would reach ctest's whole process group).
    static int terminate(QProcess *p)
    {
        if (p->state() == QProcess::Running && qimtest::signalChild(pid_t(p->processId()), SIGTERM))
            p->waitForFinished(30000);
        output(p);
        if (p->state() != QProcess::NotRunning || p->error() == QProcess::FailedToStart ||
            p->exitStatus() != QProcess::NormalExit)
            return -1;
        return p->exitCode();
    }

    QString log() const
    {
        QFile file(logPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
    }

private:
    QTemporaryDir m_root;
    QString m_exe;
    std::vector<std::unique_ptr<QProcess>> m_processes;
    static inline std::map<QProcess *, QByteArray> s_outputs;
};

// A program that is up: its window shown and its first connection begun.
const QString kUp = QStringLiteral("State changed: 0");

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

    QTemporaryDir m_bin;
    QString m_exe;
    QTemporaryDir m_sceneBin;
    QString m_sceneExe;

    // Runs one start to its end by SIGTERM; false when it did not come up or did not end well.
    bool runOnce(Program &program, const QStringList &args, QString *out = nullptr)
    {
        QProcess *p = program.start(args);
        const bool up = Program::waitForOutput(p, kUp);
        const int code = Program::terminate(p);
        if (out)
            *out = Program::output(p);
        if (!up || code != 0)
            qWarning().noquote() << "exit" << code << p->exitStatus() << "program output:\n" << Program::output(p);
        return up && code == 0;
    }

    // The program started with "-debug" on the stand-in machine, Ready and subscribed; the
    // process stays null when it did not get there.
    struct ReadyProgram {
        QTemporaryDir served;
        std::unique_ptr<msim::Machine> machine;
        std::unique_ptr<Program> program;
        QProcess *process = nullptr;
    };
    void startReady(ReadyProgram *ready)
    {
        startMachine(ready->served, &ready->machine);
        QVERIFY(ready->machine);
        ready->program = std::make_unique<Program>(m_exe, QString::fromStdString(ready->machine->address()));
        QProcess *p = ready->program->start({QStringLiteral("-debug")});
        QVERIFY2(Program::waitForOutput(p, QStringLiteral("State changed: 7")), qPrintable(Program::output(p)));
        QVERIFY(ready->machine->waitForLine("subscribe", std::chrono::seconds(10), true));
        ready->process = p;
    }

    // The stand-in machine serving a small catalogue written to `served`; null on failure.
    static void startMachine(const QTemporaryDir &served, std::unique_ptr<msim::Machine> *out)
    {
        catalogue_gen::Options options;
        options.songs = 300;
        options.seed = 11;
        const catalogue_gen::Catalogue catalogue = catalogue_gen::make_catalogue(options);
        const std::string db = QFile::encodeName(served.filePath(QStringLiteral("content.db"))).toStdString();
        const std::string alt = QFile::encodeName(served.filePath(QStringLiteral("alternate.txt"))).toStdString();
        std::string error;
        QVERIFY(catalogue_gen::write_database(catalogue, options, db, &error));
        QVERIFY(catalogue_gen::write_alternates(catalogue, alt, &error));
        msim::Options machineOptions;
        machineOptions.databaseFile = db;
        machineOptions.alternatesFile = alt;
        machineOptions.firmwareLine = "fwinfo QIM-K1 QIMOS 3.3.124";
        auto machine = std::make_unique<msim::Machine>(machineOptions);
        QVERIFY2(machine->start(&error), error.c_str());
        *out = std::move(machine);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_bin.isValid());
        m_exe = m_bin.filePath(QStringLiteral("qimmanager"));
        QVERIFY(QFile::copy(QStringLiteral(QIM_PROGRAM_PATH), m_exe));
        m_sceneExe = m_sceneBin.filePath(QStringLiteral("qimmanager"));
        QVERIFY(QFile::copy(QStringLiteral(QIM_SCENE_PROGRAM_PATH), m_sceneExe));
        QVERIFY(!qgetenv("DISPLAY").isEmpty());
    }

    void init()
    {
        QFile::remove(m_bin.filePath(QStringLiteral("debug.log")));
    }

    void debugSwitch_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<bool>("logged");
        QTest::newRow("lower") << "-debug" << true;
        QTest::newRow("upper") << "-DEBUG" << true;
        QTest::newRow("mixed") << "-DeBuG" << true;
        QTest::newRow("two dashes") << "--debug" << false;
        QTest::newRow("appended value") << "-debug=1" << false;
    }
    void debugSwitch()
    {
        QFETCH(QString, argument);
        QFETCH(bool, logged);
        Program program(m_exe);
        QVERIFY(runOnce(program, {argument}));
        QCOMPARE(QFile::exists(program.logPath()), logged);
    }

    // Every line carries its level mark and time; the installation's own line is not in the
    // file; the same lines go to the standard error stream; a run with the switch starts an
    // empty log; a normal run warns of nothing.
    void logLines()
    {
        Program program(m_exe);
        QVERIFY(runOnce(program, {QStringLiteral("-debug")}));
        QString out;
        QVERIFY(runOnce(program, {QStringLiteral("-debug")}, &out));
        const QString log = program.log();
        const QStringList lines = log.split(QLatin1Char('\n'));
        QCOMPARE(lines.last(), QString());
        static const QRegularExpression format(
            QStringLiteral("^\\[[DWCF]\\]\\d\\d\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d .*$"));
        for (const QString &line : lines.mid(0, lines.size() - 1))
            QVERIFY2(format.match(line).hasMatch(), qPrintable(line));
        QVERIFY(lines.first().startsWith(QStringLiteral("[D]")));
        QCOMPARE(lines.first().mid(25, kVersionLine.size()), kVersionLine);
        QVERIFY(lines.at(1).endsWith(QStringLiteral("dpi:  96")));
        QVERIFY(lines.at(2).endsWith(QStringLiteral("load translations... OK")));
        QCOMPARE(log.count(kVersionLine), 1);
        QVERIFY(!log.contains(QStringLiteral("log file path")));
        QVERIFY(log.contains(QStringLiteral(" Exiting from main\n")));
        QVERIFY(out.contains(lines.first() + QLatin1Char('\n')));
        QVERIFY2(!log.contains(QStringLiteral("\n[W]")) && !log.startsWith(QStringLiteral("[W]")), qPrintable(log));
    }

    // An installed program's folder is not writable: the log goes to the per-user folder and
    // the warning names it. The folder is made read-only by a bind mount in a private mount
    // namespace (root ignores file modes, a read-only mount it cannot ignore). Where that mount
    // is refused (no unshare, no right to a namespace), the test is skipped.
    void logFallback()
    {
        Program program(m_exe);
        const QString folder = QFileInfo(m_exe).absolutePath();
        const QString script = QStringLiteral("mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" && "
                                              "exec \"$1\" \"$2\"");
        const QStringList readOnly = {QStringLiteral("-m"), QStringLiteral("bash"), QStringLiteral("-c"), script,
                                      folder};
        QProcess probe;
        probe.setProcessChannelMode(QProcess::MergedChannels);
        probe.start(QStringLiteral("unshare"), readOnly + QStringList{QStringLiteral("true")});
        const bool probed = probe.waitForFinished(20000);
        if (!probed || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) {
            const QString why = probed ? QString::fromLocal8Bit(probe.readAll()).trimmed() : probe.errorString();
            QSKIP(qPrintable(QStringLiteral("a private read-only mount cannot be made here: ") + why));
        }
        QProcess *p = program.start({QStringLiteral("-debug")}, {},
                                    QStringList{QStringLiteral("unshare")} + readOnly + QStringList{QStringLiteral("{}")});
        QVERIFY2(Program::waitForOutput(p, kUp), qPrintable(Program::output(p)));
        QCOMPARE(Program::terminate(p), 0);
        const QString fallback = program.appData() + QStringLiteral("/debug.log");
        QVERIFY(Program::output(p).contains(QStringLiteral("is not writable, the log goes to ") + fallback));
        QVERIFY(!QFile::exists(program.logPath()));
        QFile log(fallback);
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().contains(kVersionLine.toUtf8()));
    }

    void language_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("expected");
        QTest::addColumn<bool>("translated");
        QTest::newRow("absent") << QVariant() << 96 << true;
        QTest::newRow("Russian") << QVariant(96) << 96 << true;
        QTest::newRow("English") << QVariant(31) << 31 << false;
        QTest::newRow("unknown") << QVariant(7) << 96 << true;
    }
    void language()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, expected);
        QFETCH(bool, translated);
        Program program(m_exe);
        if (stored.isValid())
            program.setIni(QStringLiteral("main/language"), stored);
        QString out;
        QVERIFY(runOnce(program, {}, &out));
        QCOMPARE(program.ini(QStringLiteral("main/language")).toInt(), expected);
        QCOMPARE(out.contains(QStringLiteral("load translations... OK")), translated);
    }

    void placement_data()
    {
        QTest::addColumn<QVariant>("geometry");
        QTest::addColumn<QVariant>("state");
        QTest::addColumn<QRect>("storedGeometry");
        QTest::addColumn<int>("storedState");
        // Xvfb's screen is 1280 x 800 and has no panels.
        QTest::newRow("first start: centred") << QVariant() << QVariant() << QRect(139, 119, 1000, 560) << 0;
        QTest::newRow("fits") << QVariant(QRect(20, 30, 1100, 600)) << QVariant(0) << QRect(20, 30, 1100, 600) << 0;
        QTest::newRow("too large: size cut, position kept")
            << QVariant(QRect(-40, 30, 3000, 2000)) << QVariant() << QRect(-40, 30, 1280, 800) << 0;
        QTest::newRow("maximised keeps the normal rectangle")
            << QVariant(QRect(20, 30, 1100, 600)) << QVariant(2) << QRect(20, 30, 1100, 600) << 2;
        QTest::newRow("minimised") << QVariant(QRect(20, 30, 1100, 600)) << QVariant(1) << QRect(20, 30, 1100, 600) << 1;
    }
    void placement()
    {
        QFETCH(QVariant, geometry);
        QFETCH(QVariant, state);
        QFETCH(QRect, storedGeometry);
        QFETCH(int, storedState);
        Program program(m_exe);
        if (geometry.isValid())
            program.setIni(QStringLiteral("main/geometry"), geometry);
        if (state.isValid())
            program.setIni(QStringLiteral("main/window_state"), state);
        QVERIFY(runOnce(program, {}));
        QCOMPARE(program.ini(QStringLiteral("main/window_state")).toInt(), storedState);
        QCOMPARE(program.ini(QStringLiteral("main/geometry")).toRect(), storedGeometry);
    }

    // The second start hands over and exits; the first raises its (minimised) window; the
    // second's switch leaves the first's log alone.
    void secondInstance()
    {
        Program program(m_exe);
        program.setIni(QStringLiteral("main/window_state"), 1);
        QProcess *first = program.start({QStringLiteral("-debug")});
        QVERIFY(Program::waitForOutput(first, kUp));
        QProcess *second = program.start({QStringLiteral("-debug")});
        QVERIFY(second->waitForFinished(kStartMs));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        QVERIFY(Program::output(second).contains(
            QStringLiteral("another instance of application is already running, exiting")));
        QVERIFY(handOverTaken(program));
        QCOMPARE(Program::terminate(first), 0);
        QCOMPARE(program.ini(QStringLiteral("main/window_state")).toInt(), 0);
        const QString log = program.log();
        QCOMPARE(log.count(kVersionLine), 1);
        QVERIFY(log.contains(kUp));
        QVERIFY(!log.contains(QStringLiteral("another instance")));
    }

    // The running instance looks for a hand-over once a second and marks the block empty as it
    // takes it, raising its window in the same step. The block's system key comes from the
    // temporary folder, which is the program's own.
    static bool handOverTaken(const Program &program)
    {
        const bool tmpSet = qEnvironmentVariableIsSet("TMPDIR");
        const QByteArray tmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(program.tmpDir()));
        QSharedMemory block(SingleApplication::userKey(QStringLiteral("the only qimmanager instance")));
        if (tmpSet)
            qputenv("TMPDIR", tmp);
        else
            qunsetenv("TMPDIR");
        if (!block.attach(QSharedMemory::ReadOnly))
            return false;
        return QTest::qWaitFor([&] {
            block.lock();
            const bool empty = static_cast<const char *>(block.constData())[0] == '0';
            block.unlock();
            return empty;
        }, kStartMs);
    }

    // The environment of a test-only copy that loads a broken scene instead of the window.
    static QMap<QString, QString> brokenScene(const QTemporaryDir &dir)
    {
        const QString scene = dir.filePath(QStringLiteral("Broken.qml"));
        QFile file(scene);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write("import QtQuick 2.4\nRectangle { this is not QML }\n");
        return {{QStringLiteral("QIM_TEST_SCENE_URL"), QUrl::fromLocalFile(scene).toString()}};
    }

    // The shipped program has no switch that replaces its window.
    void shippedProgramKeepsItsScene()
    {
        Program program(m_exe);
        QTemporaryDir sceneDir;
        QProcess *p = program.start({QStringLiteral("-debug")}, brokenScene(sceneDir));
        QVERIFY2(Program::waitForOutput(p, kUp), qPrintable(Program::output(p)));
        QCOMPARE(Program::terminate(p), 0);
    }

    // A scene that does not load: the failure is logged, the box waits (SIGTERM closes it
    // here), the exit code is 1, and the window's keys are not written.
    void sceneFailure()
    {
        Program program(m_sceneExe);
        const QRect stored(20, 30, 1100, 600);
        program.setIni(QStringLiteral("main/geometry"), stored);
        QTemporaryDir sceneDir;
        QProcess *p = program.start({QStringLiteral("-debug")}, brokenScene(sceneDir));
        QVERIFY(Program::waitForOutput(
            p, QStringLiteral("There was an exception during application initalization: failed to load QML scene into a view")));
        QTest::qWait(300);
        QCOMPARE(p->state(), QProcess::Running); // the box waits for the operator
        QCOMPARE(Program::terminate(p), 1);
        QVERIFY(!program.ini(QStringLiteral("main/window_state")).isValid());
        QCOMPARE(program.ini(QStringLiteral("main/geometry")).toRect(), stored);
        QVERIFY(!program.log().contains(QStringLiteral("Exiting from main")));
    }

    // With the stand-in machine: the program reaches Ready; SIGTERM ends it like closing the
    // window: keys stored, background music stopped and notifications cancelled.
    void terminationWithMachine()
    {
        ReadyProgram ready;
        startReady(&ready);
        QVERIFY(ready.process);
        msim::Machine &machine = *ready.machine;
        Program &program = *ready.program;
        QProcess *p = ready.process;
        QCOMPARE(Program::terminate(p), 0);
        QVERIFY(machine.waitForLine("bga-stop", std::chrono::seconds(5), true));
        QVERIFY(machine.waitForLine("unsubscribe", std::chrono::seconds(5), true));
        QCOMPARE(program.ini(QStringLiteral("main/window_state")).toInt(), 0);
        QCOMPARE(program.ini(QStringLiteral("main/geometry")).toRect(), QRect(139, 119, 1000, 560));
        const QString log = program.log();
        QVERIFY(log.contains(QStringLiteral("termination signal")));
        QVERIFY(log.contains(QStringLiteral("Exiting from main")));
        QVERIFY2(!log.contains(QStringLiteral("\n[W]")), qPrintable(log));
    }

    // SIGTERM ends the program within seconds whatever it does. A local copy whose song rows
    // take a minute to read holds the GUI thread in the open, where the event loop never gets
    // the quit: the program ends by itself, without its orderly end. A download refused at once
    // (a never-ending view) leaves the program Ready, and SIGTERM ends it in order.
    void terminationWhileADatabaseIsAround_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("slow local copy") << "slow" << 1;
        QTest::newRow("refused download") << "never-ending view" << 0;
    }

    void terminationWhileADatabaseIsAround()
    {
        QFETCH(QString, kind);
        QFETCH(int, exitCode);
        QTemporaryDir served;
        const std::string db = QFile::encodeName(served.filePath(QStringLiteral("content.db"))).toStdString();
        const std::string alt = QFile::encodeName(served.filePath(QStringLiteral("alternate.txt"))).toStdString();
        catalogue_gen::Options options;
        options.songs = 400;
        options.seed = 11;
        options.lyrics_words_min = 1;
        options.lyrics_words_max = 3;
        std::string error;
        QVERIFY2(catalogue_gen::generate(options, db, alt, &error), error.c_str());
        const QString good = served.filePath(QStringLiteral("good.db"));
        QVERIFY(QFile::copy(QString::fromStdString(db), good));
        if (kind == QLatin1String("slow")) {
            // A title that takes a tenth of a second or more to compute whenever a row is read
            // (it depends on the row, so that it is not computed once for all). The rows are
            // written with a cheap title, which SQLite computes on insert too, and the slow one
            // put in its place: a computed column stores nothing, so the file stays consistent.
            QVERIFY(qimtest::runSql(
                db, "CREATE TABLE slow_info(num INTEGER, type INTEGER, voice INTEGER, bvocal INTEGER, "
                    "date INTEGER, key INTEGER, tempo INTEGER, genre INTEGER, duration INTEGER, "
                    "volume INTEGER, lang TEXT, title TEXT GENERATED ALWAYS AS (stored_title) VIRTUAL, "
                    "artist TEXT, composer TEXT, lyricist TEXT, movie TEXT, stored_title TEXT);"
                    "INSERT INTO slow_info(num, type, voice, bvocal, date, key, tempo, genre, duration, "
                    "volume, lang, artist, composer, lyricist, movie, stored_title) SELECT num, type, "
                    "voice, bvocal, date, key, tempo, genre, duration, volume, lang, artist, composer, "
                    "lyricist, movie, title FROM media_info;"
                    "DROP TABLE media_info; ALTER TABLE slow_info RENAME TO media_info;"));
            QVERIFY(qimtest::runSql(
                db, "PRAGMA writable_schema = ON;"
                    "UPDATE sqlite_master SET sql = replace(sql, 'AS (stored_title)', 'AS (CASE WHEN "
                    "length(replace(printf(''%.*c'', 20000000 + num % 2, ''x''), ''x'', ''yz'')) > 0 "
                    "THEN stored_title END)') WHERE name = 'media_info';"
                    "PRAGMA writable_schema = OFF;"));
        } else {
            QVERIFY(qimtest::makeUnreadable(db, kind.toStdString()));
        }
        msim::Options machineOptions;
        machineOptions.databaseFile = db;
        machineOptions.alternatesFile = alt;
        machineOptions.firmwareLine = "fwinfo QIM-K1 QIMOS 3.3.124";
        msim::Machine machine(machineOptions);
        QVERIFY2(machine.start(&error), error.c_str());
        Program program(m_exe, QString::fromStdString(machine.address()));
        // the local copies: the slow file itself (nothing to download), or the good catalogue
        const QString local = program.appData() + QStringLiteral("/content.db");
        QVERIFY(QFile::copy(kind == QLatin1String("slow") ? QString::fromStdString(db) : good, local));
        QVERIFY(QFile::copy(QString::fromStdString(alt), program.appData() + QStringLiteral("/alternate.txt")));

        QProcess *p = program.start({QStringLiteral("-debug")});
        if (kind == QLatin1String("slow")) {
            QVERIFY2(Program::waitForOutput(p, QStringLiteral("New connection state:  4")),
                     qPrintable(Program::output(p)));
            QTest::qWait(1000);
        } else {
            QVERIFY2(Program::waitForOutput(p, QStringLiteral("State changed: 7")), qPrintable(Program::output(p)));
            QVERIFY(Program::output(p).contains(QStringLiteral("the machine's song database was refused")));
        }
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(Program::terminate(p), exitCode);
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
        // the orderly end is logged by the event loop; the forced one says so on its own
        const QString log = program.log();
        QCOMPARE(log.contains(QStringLiteral("Exiting from main")), exitCode == 0);
        QCOMPARE(Program::output(p).contains(QStringLiteral("the event loop did not respond")), exitCode != 0);
        QFile copy(local);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QFile original(kind == QLatin1String("slow") ? QString::fromStdString(db) : good);
        QVERIFY(original.open(QIODevice::ReadOnly));
        QVERIFY2(copy.readAll() == original.readAll(), "the local copy stays as it was");
    }

    // A process stopped for longer than the machine may be silent (a debugger, a suspend) finds
    // on its return the machine's replies waiting: the link stays, nothing reconnects.
    void stoppedProgramKeepsTheLink()
    {
        ReadyProgram ready;
        startReady(&ready);
        QVERIFY(ready.process);
        QProcess *p = ready.process;
        msim::Machine &machine = *ready.machine;
        // the log's echo of the last change may still be on its way
        QTest::qWait(1000);
        const int seen = Program::output(p).size();
        const int requests = machine.countLines("player-state", true);
        const pid_t pid = pid_t(p->processId());
        QVERIFY(qimtest::signalChild(pid, SIGSTOP));
        QTest::qSleep(25000);
        QVERIFY(qimtest::signalChild(pid, SIGCONT));
        // the machine answers the status request due at once; then a whole request cycle more
        QVERIFY(machine.waitForLineCount("player-state", requests + 2, std::chrono::seconds(15), true));
        QTest::qWait(1000);
        QCOMPARE(machine.connectionCount(), 1);
        QVERIFY(machine.clientConnected());
        const QString after = Program::output(p).mid(seen);
        QVERIFY2(!after.contains(QStringLiteral("State changed")), qPrintable(after));
        QCOMPARE(Program::terminate(p), 0);
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "test_startup.moc"
