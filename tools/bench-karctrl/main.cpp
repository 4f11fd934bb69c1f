// bench-karctrl: figures of the controller on a generated catalogue (default 50,000 songs),
// against the stand-in machine on a 127.0.0.N address. Run by hand, inside a private network
// namespace:
//
//   unshare -n bash -c 'ip link set lo up; bench-karctrl [--songs N] [--work DIR] [--runs N]'
//
// Figures: a search from KarCtrl::search to the filled list, for the index benchmark's query
// mix and for the empty text; the first start from "connected" to "Ready" (index build, cache
// write, full list; the download is left out); a start with a current local copy and index cache
// from connecting to "Ready"; the resident memory at Ready and after 150 searches. The catalogue
// is made once in the work folder (default $TMPDIR/qim-bench-karctrl); the controller's own
// files go to a fresh temporary home.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QEventLoop>
#include <QTimer>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_netns.h"
#include "bench_options.h"
#include "bench_proc.h"
#include "bench_queries.h"
#include "bench_table.h"
#include "bench_targets.h"
#include "catalogue_gen.h"
#include "karctrl.h"
#include "karsettings.h"
#include "machine_sim.h"
#include "metatypes.h"
#include "songmodel.h"

namespace {

const double kWordP50TargetMs = 3;
const int kSearchesPerQuery = 40;
// The window benchmark's count: the memory a session of typing leaves behind.
const int kSearchesForMemory = 150;

using benchopts::Options;
using benchopts::percentile;
using benchopts::Query;
using benchopts::verdict;

// The figures' table rows, printed together after the per-query lines.
struct Row {
    std::string figure, measured, target, met;
};
std::vector<Row> s_rows;

void addRow(const std::string &figure, double ms, double targetMs)
{
    s_rows.push_back({figure, benchopts::figure(ms, "ms", ms < 10 ? 2 : 1), "< " + benchopts::figure(targetMs, "ms", 0), verdict(ms, targetMs)});
}

// --- the controller against the stand-in machine -------------------------------------------

// Runs the event loop until the condition holds, without the pauses of QTest::qWaitFor, which
// would slow the index build (a slice of songs per event-loop turn) to a crawl.
template <class Condition>
bool waitUntil(Condition condition, int timeoutMs)
{
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    check.start(1);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (!condition())
        loop.exec();
    return condition();
}

QString appDataPath(const QString &name)
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(name);
}

class Rig
{
public:
    Rig(msim::Machine &machine, const QString &settingsFile) : m_machine(machine), m_settings(settingsFile) {}

    // Starts a controller and waits for "Ready"; the times of its states since the start, in ms.
    bool start(std::map<KarCtrl::State, double> &times)
    {
        ctrl = std::make_unique<KarCtrl>(QString::fromStdString(m_machine.address()));
        ctrl->setSettings(&m_settings);
        QElapsedTimer clock;
        const QMetaObject::Connection timing =
            QObject::connect(ctrl.get(), &KarCtrl::stateChanged, ctrl.get(),
                             [&](KarCtrl::State s) { times[s] = double(clock.nsecsElapsed()) / 1e6; });
        clock.start();
        const bool ready = ctrl->loadSettings() && waitUntil([&] {
            return ctrl->state() == KarCtrl::ok || ctrl->state() == KarCtrl::error;
        }, 300000) && ctrl->state() == KarCtrl::ok;
        QObject::disconnect(timing);
        return ready;
    }

    void stop()
    {
        ctrl.reset();
        if (!waitUntil([&] { return !m_machine.clientConnected(); }, 3000))
            std::fprintf(stderr, "bench-karctrl: the machine still has a client\n");
    }

    std::unique_ptr<KarCtrl> ctrl;

private:
    msim::Machine &m_machine;
    KarSettings m_settings;
};

bool benchStarts(Rig &rig, const Options &o, const benchopts::Targets &t)
{
    std::vector<double> first;
    std::vector<double> cached;
    std::vector<double> cachedOnline;
    for (int run = 0; run < o.runs; ++run) {
        QFile::remove(appDataPath(QStringLiteral("search.index")));
        std::map<KarCtrl::State, double> times;
        if (!rig.start(times) || !times.count(KarCtrl::online) || !times.count(KarCtrl::databaseIndexing)) {
            std::fprintf(stderr, "bench-karctrl: the first start did not reach Ready through an index build\n");
            return false;
        }
        first.push_back(times[KarCtrl::ok] - times[KarCtrl::online]);
        rig.stop();

        times.clear();
        if (!rig.start(times) || times.count(KarCtrl::databaseIndexing)) {
            std::fprintf(stderr, "bench-karctrl: the start with a current cache built the index again\n");
            return false;
        }
        cached.push_back(times[KarCtrl::ok] - times[KarCtrl::discovering]);
        cachedOnline.push_back(times[KarCtrl::online] - times[KarCtrl::discovering]);
        rig.stop();
    }
    const std::string runs = std::to_string(o.runs);
    addRow("first start, the controller's connected -> Ready (index, cache, full list), median of " + runs,
           percentile(first, 0.5), t.firstStartMs);
    addRow("start with a current copy and cache, the controller's start -> Ready, median of " + runs + " (of which "
               + benchopts::figure(percentile(cachedOnline, 0.5), "ms") + " to connected)",
           percentile(cached, 0.5), t.cachedStartMs);
    return true;
}

// VmRSS of this process, in MB; 0 when it cannot be read.
double residentMb()
{
    const long kb = benchproc::statusField(QStringLiteral("/proc/self/status"), "VmRSS:");
    return kb < 0 ? 0 : double(kb) / 1024;
}

double searchMs(KarCtrl &ctrl, const QString &text, int *rows)
{
    QElapsedTimer clock;
    clock.start();
    ctrl.search(text, QIM_SEARCH_ALL);
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    *rows = ctrl.fullModel()->rowCount();
    return ms;
}

bool benchSearches(Rig &rig, const std::vector<Query> &queries, const benchopts::Targets &t)
{
    std::map<KarCtrl::State, double> times;
    if (!rig.start(times)) {
        std::fprintf(stderr, "bench-karctrl: the controller did not reach Ready\n");
        return false;
    }
    KarCtrl &ctrl = *rig.ctrl;
    const double readyMb = residentMb();
    double afterSearchesMb = 0;
    int searches = 0;
    auto timed = [&](const QString &text, int *rows) {
        const double ms = searchMs(ctrl, text, rows);
        if (++searches == kSearchesForMemory)
            afterSearchesMb = residentMb();
        return ms;
    };
    std::vector<double> words;
    for (const Query &q : queries) {
        std::vector<double> figures;
        int rows = 0;
        for (int i = 0; i < kSearchesPerQuery; ++i)
            figures.push_back(timed(q.text, &rows));
        words.insert(words.end(), figures.begin(), figures.end());
        // Padded in characters, not bytes: some queries are Cyrillic.
        std::printf("  %-22s %s %6d rows  p50 %6.2f ms  max %6.2f ms\n", qPrintable(q.name),
                    qPrintable(q.text.left(32).leftJustified(32)), rows, percentile(figures, 0.5),
                    percentile(figures, 1.0));
    }
    addRow("KarCtrl::search -> filled model, word queries, p50", percentile(words, 0.5), kWordP50TargetMs);
    addRow("KarCtrl::search -> filled model, word queries, p99", percentile(words, 0.99), t.wordP99Ms);

    std::vector<double> empty;
    int rows = 0;
    // As many as a word query gets: with fewer, the p99 is only the slowest sample.
    for (int i = 0; i < kSearchesPerQuery; ++i)
        empty.push_back(timed(QString(), &rows));
    std::printf("  %-22s %s %6d rows  p50 %6.2f ms  max %6.2f ms\n", "empty text", qPrintable(QString().leftJustified(32)),
                rows, percentile(empty, 0.5), percentile(empty, 1.0));
    addRow("KarCtrl::search -> filled model, empty text (" + std::to_string(rows) + " rows, artist then title), p99",
           percentile(empty, 0.99), t.emptyP99Ms);
    // No window and no reference here: bench-window holds these to their targets.
    std::printf("resident memory: %.0f MB at Ready, %.0f MB after %d searches, %.0f MB after all %d\n",
                readyMb, afterSearchesMb, kSearchesForMemory, residentMb(), searches);
    rig.stop();
    return true;
}

// The controller's files (local copies, index cache, settings) go to a throw-away home.
std::unique_ptr<QTemporaryDir> isolateHome()
{
    auto home = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/qim-bench-karctrl-home-XXXXXX"));
    if (!home->isValid())
        return nullptr;
    const QByteArray path = QFile::encodeName(home->path());
    setenv("HOME", path.constData(), 1);
    setenv("XDG_DATA_HOME", (path + "/data").constData(), 1);
    return home;
}

// The controller's debug lines would drown the figures.
void quietDebug(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    options.runs = 3;
    const benchopts::Program program{"bench-karctrl", "qim-bench-karctrl", 20,
                                     "Run it inside a private network namespace (unshare -n); it uses 127.0.0.N only."};
    const int rc = benchopts::parse(program, argc, argv, options);
    if (rc != 0)
        return rc < 0 ? 0 : rc;
    if (!benchopts::onlyLoopback(program.name))
        return 2;
    std::string database;
    std::string alternates;
    if (!benchopts::prepareCatalogue("bench-karctrl", options, database, alternates))
        return 1;
    const std::vector<Query> queries = benchopts::pickQueries(database);
    if (queries.empty()) {
        std::fprintf(stderr, "bench-karctrl: no queries could be picked from %s\n", database.c_str());
        return 1;
    }
    const auto home = isolateHome();
    if (!home) {
        std::fprintf(stderr, "bench-karctrl: no temporary folder for the controller's files\n");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quietDebug);
    QApplication app(argc, argv);
    registerMetaTypes();
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));

    msim::Options machineOptions;
    machineOptions.firmwareLine = "fwinfo QIM-K1 QIMOS 3.3.124";
    machineOptions.snapshotOnSubscribe = false;
    machineOptions.databaseFile = database;
    machineOptions.alternatesFile = alternates;
    msim::Machine machine(machineOptions);
    std::string error;
    if (!machine.start(&error)) {
        std::fprintf(stderr, "bench-karctrl: the stand-in machine did not start: %s\n", error.c_str());
        return 1;
    }
    Rig rig(machine, QDir(home->path()).filePath(QStringLiteral("ip.ini")));

    const benchopts::Targets targets = benchopts::targetsFor(options.songs);
    std::printf("%u songs (targets for %u); stand-in machine on %s\n", options.songs, targets.size,
                machine.address().c_str());
    std::fflush(stdout);
    std::map<KarCtrl::State, double> times;
    if (!rig.start(times)) { // the download, left out of every figure
        std::fprintf(stderr, "bench-karctrl: the first connection did not reach Ready\n");
        return 1;
    }
    rig.stop();
    bool ok = benchStarts(rig, options, targets);
    std::printf("searches, %d each, from KarCtrl::search to the filled list:\n", kSearchesPerQuery);
    ok = benchSearches(rig, queries, targets) && ok;
    std::printf("\n");
    benchopts::tableHead();
    for (const Row &r : s_rows)
        benchopts::tableRow(r.figure, r.measured, "-", r.target, r.met);
    return ok ? 0 : 1;
}
