// bench-window: the window's speed and memory on a generated catalogue, beside a lean reference
// built from the same tree (a bare ListView over a plain model of the same rows, in the same
// window places), against the stand-in machine on a 127.0.0.N address. Run by hand through its
// wrapper, which starts Xvfb (1280x800, 96 dpi) on a display of its own, inside a private
// network namespace:
//
//   unshare -n bash -c 'ip link set lo up; build/tools/bench-window/bench-window [--songs N] ...'
//
// Each figure comes from child processes of this program: the real window (built by the same
// assembly main() uses) and the reference, each started fresh, timed from the parent's start
// of the process, and each timing its searches from inside. The controller's own search times
// come from bench-karctrl, run on the same catalogue.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench_cpus.h"
#include "bench_netns.h"
#include "bench_options.h"
#include "bench_queries.h"
#include "bench_table.h"
#include "bench_targets.h"
#include "bench_window.h"
#include "xtest_typer.h"
#include "machine_sim.h"
#include "rtsp_puller.h"
#include "startup.h"

namespace {

using benchopts::percentile;
using benchopts::verdict;

const char *const kTool = "bench-window";

struct Options {
    benchopts::Options common;
    int samples = 45; // per query; six queries make the 270 a size
    std::vector<int> cpus; // empty: not pinned
};

// Where each process runs: the stand-in machine lives in this process, which also types from
// outside; the window and the reference run one at a time, on the same CPUs for a fair match.
struct Placement {
    std::vector<int> standIn;
    std::vector<int> children;
    std::vector<int> all;
};

Placement placement(const std::vector<int> &cpus)
{
    if (cpus.empty())
        return {};
    Placement p{{cpus.front()}, std::vector<int>(cpus.begin() + (cpus.size() > 1 ? 1 : 0), cpus.end()), cpus};
    return p;
}

std::string describe(const Placement &p)
{
    if (p.all.empty())
        return "not pinned";
    return "the stand-in machine (and this process) on " + benchopts::cpuList(p.standIn) +
           ", the window and the reference on " + benchopts::cpuList(p.children) + ", bench-karctrl on " +
           benchopts::cpuList(p.all);
}

// A child process pinned to its CPUs from its first instruction on.
class PinnedProcess : public QProcess
{
public:
    explicit PinnedProcess(std::vector<int> cpus) : m_cpus(std::move(cpus)) {}

protected:
    void setupChildProcess() override
    {
        if (!benchopts::pinTo(0, m_cpus))
            _exit(127);
    }

private:
    std::vector<int> m_cpus;
};

void usage(FILE *out)
{
    std::fprintf(out,
                 "usage: bench-window [--songs N] [--work DIR] [--runs N] [--samples N] [--cpus LIST]\n"
                 "  --songs N    catalogue size, %u..%u (default 50000)\n"
                 "  --work DIR   folder for the generated files, made if missing (default $TMPDIR/qim-bench-window)\n"
                 "  --runs N     process starts per figure, 1..20 (default 5)\n"
                 "  --samples N  searches per query and way of typing, 1..500 (default 45)\n"
                 "  --cpus LIST  pins to these CPUs, as taskset takes them (2,3 or 2-5; default not pinned): the\n"
                 "               stand-in machine on the first, the window and the reference on the others (on\n"
                 "               the same one when only one is given), bench-karctrl on all of them\n"
                 "Run it through the bench-window wrapper in the build folder, which starts Xvfb on a display\n"
                 "of its own, inside a private network namespace (unshare -n): it uses 127.0.0.N only and\n"
                 "refuses to run while any other network interface is up.\n",
                 catalogue_gen::kMinSongs, catalogue_gen::kMaxSongs);
}

// 0 to go on, -1 for help, else the exit code.
int parse(int argc, char **argv, Options &o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return -1;
        }
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        long number = 0;
        bool ok = value != nullptr;
        if (ok && arg == "--songs" && benchopts::parseNumber(value, catalogue_gen::kMinSongs, catalogue_gen::kMaxSongs, &number))
            o.common.songs = unsigned(number);
        else if (ok && arg == "--runs" && benchopts::parseNumber(value, 1, 20, &number))
            o.common.runs = int(number);
        else if (ok && arg == "--samples" && benchopts::parseNumber(value, 1, 500, &number))
            o.samples = int(number);
        else if (ok && arg == "--work" && *value)
            o.common.work = value;
        else if (ok && arg == "--cpus" && benchopts::parseCpus(value, o.cpus))
            ;
        else
            ok = false;
        if (!ok) {
            std::fprintf(stderr, "%s: unknown option, missing or bad value: %s%s%s\n", kTool, arg.c_str(),
                         value ? " " : "", value ? value : "");
            usage(stderr);
            return 2;
        }
        ++i;
    }
    if (o.common.work.empty()) {
        std::error_code ec;
        const auto tmp = std::filesystem::temp_directory_path(ec);
        if (ec) {
            std::fprintf(stderr, "%s: no temporary folder (%s); give --work\n", kTool, ec.message().c_str());
            return 2;
        }
        o.common.work = (tmp / "qim-bench-window").string();
    }
    return benchopts::makeWorkFolder(kTool, o.common.work) ? 0 : 2;
}

// The child's side of the command line; see bench_window.h.
int runChild(int argc, char **argv)
{
    benchwindow::ChildArgs a;
    a.kind = QString::fromLocal8Bit(argv[2]);
    for (int i = 3; i < argc; ++i) {
        const QByteArray arg = argv[i];
        const QString value = i + 1 < argc ? QString::fromUtf8(argv[i + 1]) : QString();
        if (arg == "--start-only" || arg == "--outside") {
            (arg == "--start-only" ? a.startOnly : a.fromOutside) = true;
            continue;
        }
        ++i;
        if (arg == "--samples")
            a.samples = value.toInt();
        else if (arg == "--results")
            a.results = value;
        else if (arg == "--db")
            a.database = value;
        else if (arg == "--query")
            a.queries << value;
        else if (arg == "--music")
            a.music = value;
        else if (arg == "--place")
            for (const QString &v : value.split(QLatin1Char(',')))
                a.place << v.toDouble();
    }
    int childArgc = 1;
    if (a.kind == QLatin1String("window"))
        return benchwindow::windowChild(childArgc, argv, a);
    if (a.kind == QLatin1String("reference"))
        return benchwindow::referenceChild(childArgc, argv, a);
    std::fprintf(stderr, "%s: unknown child kind\n", kTool);
    return 2;
}

// What one child process reported.
struct Report {
    bool ok = false;
    double readyMs = -1;
    long rssReadyKb = -1;
    int searches = 0;
    long rssSearchesKb = -1;
    QString place;
    std::map<int, std::vector<double>> samples;    // the search call -> the frame
    std::map<int, std::vector<double>> keySamples; // the last key -> the frame, less the debounce
    std::map<int, std::vector<double>> outsideSamples; // the same, the keys typed from outside
    double lastOutsideKey = -1;
    double wakeups = -1;
    double frames = -1;
    double streamingWakeups = -1;
    double streamingFrames = -1;
};

class Runner
{
public:
    Runner(QString display, QString home, std::vector<int> cpus)
        : m_display(std::move(display)), m_home(std::move(home)), m_cpus(std::move(cpus))
    {
    }

    // Types the queries that a child asks for from outside.
    void typeFromOutside(benchwindow::XTyper *typer, QStringList texts)
    {
        m_typer = typer;
        m_texts = std::move(texts);
    }

    Report run(const QStringList &arguments)
    {
        Report r;
        PinnedProcess child(m_cpus);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"WAYLAND_DISPLAY", "XAUTHORITY", "SESSION_MANAGER"})
            env.remove(QLatin1String(name));
        env.insert(QStringLiteral("HOME"), m_home);
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), m_home + QStringLiteral("/cache"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home + QStringLiteral("/runtime"));
        env.insert(QStringLiteral("DISPLAY"), m_display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        env.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none"));
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        env.insert(QStringLiteral("QIM_BENCH_T0"), QString::number(qint64(t.tv_sec) * 1000000000 + t.tv_nsec));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--child")} + arguments);
        bool failed = false;
        while (child.state() != QProcess::NotRunning || child.canReadLine()) {
            if (!child.canReadLine()) {
                child.waitForReadyRead(200);
                if (!child.canReadLine() && child.state() == QProcess::NotRunning)
                    break;
                continue;
            }
            const QStringList w = QString::fromUtf8(child.readLine()).trimmed().split(QLatin1Char(' '));
            const QString what = w.value(0);
            if (what == QLatin1String("ready"))
                r.readyMs = w.value(1).toDouble();
            else if (what == QLatin1String("rss-ready"))
                r.rssReadyKb = w.value(1).toLong();
            else if (what == QLatin1String("rss-searches"))
                r.searches = w.value(1).toInt(), r.rssSearchesKb = w.value(2).toLong();
            else if (what == QLatin1String("place"))
                r.place = w.mid(1).join(QLatin1Char(','));
            else if (what == QLatin1String("sample")) {
                r.samples[w.value(1).toInt()].push_back(w.value(2).toDouble());
                if (w.size() > 3)
                    r.keySamples[w.value(1).toInt()].push_back(w.value(3).toDouble());
            }
            else if (what == QLatin1String("xwindow") && m_typer)
                m_typer->focus(w.value(1).toULong(), w.value(2).toInt(), w.value(3).toInt());
            else if (what == QLatin1String("type") && m_typer && w.value(1).toInt() < m_texts.size())
                r.lastOutsideKey = m_typer->type(m_texts.at(w.value(1).toInt()));
            else if (what == QLatin1String("xsample") && r.lastOutsideKey >= 0) {
                r.samples[w.value(1).toInt()].push_back(w.value(2).toDouble());
                r.outsideSamples[w.value(1).toInt()].push_back(w.value(3).toDouble() - r.lastOutsideKey - benchwindow::kDebounceMs);
                r.lastOutsideKey = -1;
            }
            else if (what == QLatin1String("idle"))
                r.wakeups = w.value(2).toDouble(), r.frames = w.value(3).toDouble();
            else if (what == QLatin1String("streaming"))
                r.streamingWakeups = w.value(2).toDouble(), r.streamingFrames = w.value(3).toDouble();
            else if (what == QLatin1String("error")) {
                std::fprintf(stderr, "%s: %s child: %s\n", kTool, qPrintable(arguments.value(0)),
                             qPrintable(w.mid(1).join(QLatin1Char(' '))));
                failed = true;
            }
        }
        child.waitForFinished(60000);
        r.ok = !failed && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 && r.readyMs >= 0;
        if (!r.ok && !failed)
            std::fprintf(stderr, "%s: %s child ended with %d\n", kTool, qPrintable(arguments.value(0)), child.exitCode());
        return r;
    }

private:
    QString m_display;
    QString m_home;
    benchwindow::XTyper *m_typer = nullptr;
    QStringList m_texts;
    std::vector<int> m_cpus;
};

// The median of `runs` process starts of one kind, or -1.
double medianStart(Runner &runner, const QStringList &arguments, int runs)
{
    std::vector<double> starts;
    for (int i = 0; i < runs; ++i) {
        const Report r = runner.run(arguments);
        if (!r.ok)
            return -1;
        starts.push_back(r.readyMs);
    }
    return percentile(starts, 0.5);
}

// One query's figures, or every query's (q < 0).
std::vector<double> figures(const std::map<int, std::vector<double>> &samples, int q)
{
    std::vector<double> all;
    for (const auto &s : samples)
        if (q < 0 || s.first == q)
            all.insert(all.end(), s.second.begin(), s.second.end());
    return all;
}

double mb(long kb) { return double(kb) / 1024.0; }

QString p50p95(const std::vector<double> &figures)
{
    if (figures.empty())
        return QStringLiteral("-");
    return QStringLiteral("%1 / %2").arg(percentile(figures, 0.5), 0, 'f', 1).arg(percentile(figures, 0.95), 0, 'f', 1);
}

// Per query, then the figures the targets hold, as table rows. `outside` is empty when nothing
// was typed from outside; `noOutside` then says why.
void printSearchRows(const std::vector<benchopts::Query> &mix, const Report &window, const Report &reference,
                     const benchopts::Targets &t, const QString &noOutside)
{
    std::printf("\nsearches typed into the search field, p50 / p95 in ms: \"search\" from the debounced search call\n"
                "(the reference's debounced reset) to the first presented frame with the new list; \"key\" from the\n"
                "last key to that frame less the 250-ms debounce, the keys sent inside the process (key events) or\n"
                "from outside through the X server (XTest)%s:\n\n",
                noOutside.isEmpty() ? "" : qPrintable(QStringLiteral("; XTest not available: ") + noOutside));
    std::printf("| query | text | window search | key | XTest key | reference search | key | XTest key |\n"
                "|---|---|---|---|---|---|---|---|\n");
    const auto row = [&](const QString &name, const QString &text, int q) {
        std::printf("| %s | %s | %s | %s | %s | %s | %s | %s |\n", qPrintable(name), qPrintable(text),
                    qPrintable(p50p95(figures(window.samples, q))), qPrintable(p50p95(figures(window.keySamples, q))),
                    qPrintable(p50p95(figures(window.outsideSamples, q))), qPrintable(p50p95(figures(reference.samples, q))),
                    qPrintable(p50p95(figures(reference.keySamples, q))),
                    qPrintable(p50p95(figures(reference.outsideSamples, q))));
    };
    for (size_t q = 0; q < mix.size(); ++q)
        row(mix[q].name, QLatin1Char('"') + mix[q].text.left(20) + QLatin1Char('"'), int(q));
    row(QStringLiteral("all"), QStringLiteral("%1 + %2 samples").arg(figures(window.samples, -1).size())
                                   .arg(figures(reference.samples, -1).size()), -1);

    std::printf("\n");
    benchopts::tableHead();
    const auto keyRows = [&](const char *how, const std::map<int, std::vector<double>> &mine,
                             const std::map<int, std::vector<double>> &theirs, const QString &missing) {
        const std::vector<double> k = figures(mine, -1), r = figures(theirs, -1);
        for (const auto &p : {std::make_pair(0.5, benchopts::kWindowP50OverReference),
                              std::make_pair(0.95, benchopts::kWindowP95OverReference)}) {
            const std::string name = std::string("last key (") + how + ") -> new list presented, less the debounce, p"
                                     + (p.first == 0.5 ? "50" : "95");
            if (k.empty() || r.empty()) {
                benchopts::tableRow(name, qPrintable(missing), "-", "-", "-");
                continue;
            }
            const double limit = p.second * percentile(r, p.first);
            char target[64];
            std::snprintf(target, sizeof target, "<= %.1f ms (%gx the reference)", limit, p.second);
            benchopts::tableRow(name, benchopts::figure(percentile(k, p.first), "ms"),
                                benchopts::figure(percentile(r, p.first), "ms"), target,
                                verdict(percentile(k, p.first), limit + 1e-9));
        }
    };
    keyRows("key events", window.keySamples, reference.keySamples, QStringLiteral("no samples"));
    keyRows("XTest, from outside", window.outsideSamples, reference.outsideSamples,
            noOutside.isEmpty() ? QStringLiteral("no samples") : QStringLiteral("XTest not available: ") + noOutside);
    const double s95 = percentile(figures(window.samples, -1), 0.95);
    benchopts::tableRow("debounced search call -> new list presented, p95 (reference: its reset)",
                        benchopts::figure(s95, "ms"), benchopts::figure(percentile(figures(reference.samples, -1), 0.95), "ms"),
                        "< " + benchopts::figure(t.windowP95Ms, "ms", 0), verdict(s95, t.windowP95Ms));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 2 && std::string(argv[1]) == "--child")
        return runChild(argc, argv);
    Options o;
    const int rc = parse(argc, argv, o);
    if (rc != 0)
        return rc < 0 ? 0 : rc;
    if (!benchopts::onlyLoopback(kTool))
        return 2;
    const Placement cpus = placement(o.cpus);
    // Before the stand-in's threads start: they take this thread's CPUs.
    if (!benchopts::pinTo(0, cpus.standIn)) {
        std::fprintf(stderr, "%s: could not pin to CPU %s\n", kTool, benchopts::cpuList(cpus.standIn).c_str());
        return 1;
    }
    std::printf("load average at start: %s\nCPUs: %s\ncatalogue: %u songs\n", benchopts::loadAverage().c_str(),
                describe(cpus).c_str(), o.common.songs);
    std::fflush(stdout);
    // Never a display from the environment: the wrapper's own Xvfb only.
    const QString display = QString::fromLocal8Bit(qgetenv("QIM_BENCH_DISPLAY"));
    if (display.isEmpty()) {
        std::fprintf(stderr, "%s: no display of its own; run it through the bench-window wrapper, which starts Xvfb\n",
                     kTool);
        return 2;
    }
    std::string database;
    std::string alternates;
    if (!benchopts::prepareCatalogue(kTool, o.common, database, alternates))
        return 1;
    const std::vector<benchopts::Query> picked = benchopts::pickQueries(database);
    const auto text = [&](const char *name) {
        for (const auto &q : picked)
            if (q.name == QLatin1String(name))
                return q.text;
        return QString();
    };
    std::vector<benchopts::Query> mix = {{"one letter", text("common word").left(1)},
                                         {"common word", text("common word")},
                                         {"rare word", text("rare word")},
                                         {"Cyrillic", text("Cyrillic word")},
                                         {"typo", text("typo in a long word")},
                                         {"empty text", QString()}};
    mix.erase(std::remove_if(mix.begin(), mix.end(),
                             [](const benchopts::Query &q) { return q.text.isEmpty() && q.name != QLatin1String("empty text"); }),
              mix.end());

    QCoreApplication app(argc, argv);
    QTemporaryDir home(QString::fromStdString(o.common.work) + QStringLiteral("/home-XXXXXX"));
    const QString appData = home.path() + QStringLiteral("/data/") + QLatin1String(startup::ApplicationName);
    if (!home.isValid() || !QDir().mkpath(appData) || !QDir().mkpath(home.path() + QStringLiteral("/runtime"))) {
        std::fprintf(stderr, "%s: no home folder for the children in %s\n", kTool, o.common.work.c_str());
        return 1;
    }
    QFile::setPermissions(home.path() + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    msim::Options machineOptions;
    machineOptions.firmwareLine = "fwinfo QIM-K1 QIMOS 3.3.124";
    machineOptions.databaseFile = database;
    machineOptions.alternatesFile = alternates;
    msim::Machine machine(machineOptions);
    std::string error;
    if (!machine.start(&error)) {
        std::fprintf(stderr, "%s: the stand-in machine did not start: %s\n", kTool, error.c_str());
        return 1;
    }
    // The stand-in player pulls the background music the window streams.
    rtsppull::MachinePuller puller(machine);
    {
        QSettings ini(appData + QStringLiteral("/ip.ini"), QSettings::IniFormat);
        ini.setValue(QStringLiteral("net/ip"), QString::fromStdString(machine.address()));
        ini.setValue(QStringLiteral("main/geometry"), QRect(0, 0, 1280, 800));
    }
    const benchopts::Targets t = benchopts::targetsFor(o.common.songs);
    std::printf("%u songs (targets for %u), %d samples per query, %d starts per figure; stand-in machine on %s\n",
                o.common.songs, t.size, o.samples, o.common.runs, machine.address().c_str());
    std::fflush(stdout);

    QStringList texts;
    for (const auto &q : mix)
        texts << q.text;
    QString noOutside;
    const std::unique_ptr<benchwindow::XTyper> typer = benchwindow::XTyper::open(display, texts, &noOutside);
    if (!typer)
        std::printf("XTest not available (%s): the rows typed from outside are left out\n", qPrintable(noOutside));
    std::fflush(stdout);

    Runner runner(display, home.path(), cpus.children);
    runner.typeFromOutside(typer.get(), texts);
    const QString results = home.path() + QStringLiteral("/results.txt");
    QStringList windowArgs{QStringLiteral("window"), QStringLiteral("--music"), home.path() + QStringLiteral("/tone.mp3")};
    QStringList referenceArgs{QStringLiteral("reference"), QStringLiteral("--db"), QString::fromStdString(database)};
    QStringList sampling{QStringLiteral("--samples"), QString::number(o.samples), QStringLiteral("--results"), results};
    for (const auto &q : mix)
        sampling << QStringLiteral("--query") << q.text;
    if (typer)
        sampling << QStringLiteral("--outside");

    const Report first = runner.run(windowArgs + QStringList{QStringLiteral("--start-only")});
    if (!first.ok)
        return 1;
    const qint64 indexBytes = QFileInfo(appData + QStringLiteral("/search.index")).size();
    const double cached = medianStart(runner, windowArgs + QStringList{QStringLiteral("--start-only")}, o.common.runs);
    const Report window = runner.run(windowArgs + sampling);
    const double referenceStart =
        medianStart(runner, referenceArgs + QStringList{QStringLiteral("--start-only")}, o.common.runs);
    const Report reference = runner.run(referenceArgs + sampling + QStringList{QStringLiteral("--place"), window.place});
    if (cached < 0 || !window.ok || referenceStart < 0 || !reference.ok)
        return 1;

    printSearchRows(mix, window, reference, t, noOutside);
    std::printf("\nprocess start -> Ready, current copy and cache, median of %d: %.0f ms (reference, rows from\n"
                "  content.db shown: %.0f ms); target < %.0f ms: %s\n",
                o.common.runs, cached, referenceStart, t.cachedStartMs, verdict(cached, t.cachedStartMs));
    std::printf("first start (download, index, cache) -> Ready: %.0f ms; target < %.0f ms: %s\n", first.readyMs,
                t.firstStartMs, verdict(first.readyMs, t.firstStartMs));
    const double allowedMb = mb(reference.rssReadyKb) + double(indexBytes) / 1048576.0 + t.memoryOverReferenceMb;
    std::printf("resident memory at Ready: %.0f MB (reference %.0f MB; index cache file %.0f MB); target <= %.0f MB: %s\n",
                mb(window.rssReadyKb), mb(reference.rssReadyKb), double(indexBytes) / 1048576.0, allowedMb,
                verdict(mb(window.rssReadyKb), allowedMb + 1e-9));
    const double growth = mb(window.rssSearchesKb - window.rssReadyKb);
    const double referenceGrowth = mb(reference.rssSearchesKb - reference.rssReadyKb);
    std::printf("  after %d searches: %.0f MB, grown %.0f MB (reference after %d resets: %.0f MB, grown %.0f MB); "
                "target growth <= the reference's: %s\n",
                window.searches, mb(window.rssSearchesKb), growth, reference.searches, mb(reference.rssSearchesKb),
                referenceGrowth, verdict(growth, referenceGrowth + 0.5));
    // The search field keeps the focus after typing, and its cursor blinks: two redraws a second
    // are a visible change; the position of the background music adds one more.
    std::printf("idle after the searches, nothing changing but the search field's blinking cursor: GUI thread\n"
                "  %.1f wake-ups/s, %.1f redraws/s (reference %.1f, %.1f); target redraws only for the cursor, at\n"
                "  most 2/s: %s\n",
                window.wakeups, window.frames, reference.wakeups, reference.frames,
                window.frames <= 2.0 + 1e-9 ? "meets" : "MISSES");
    std::printf("background music streaming, nothing else changing: GUI thread %.1f wake-ups/s, %.1f redraws/s;\n"
                "  target at most %.0f wake-ups/s: %s; redraws only for the cursor and the position, at most 3/s: %s\n",
                window.streamingWakeups, window.streamingFrames, t.wakeupsPerSecond,
                verdict(window.streamingWakeups, t.wakeupsPerSecond + 1e-9),
                window.streamingFrames >= 0 && window.streamingFrames <= 3.0 + 1e-9 ? "meets" : "MISSES");
    std::fflush(stdout);

    std::printf("\nKarCtrl::search -> filled model, and the controller's starts (bench-karctrl):\n");
    std::fflush(stdout);
    PinnedProcess karctrl(cpus.all);
    QProcessEnvironment karctrlEnv = QProcessEnvironment::systemEnvironment();
    karctrlEnv.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path() + QStringLiteral("/runtime"));
    karctrl.setProcessEnvironment(karctrlEnv);
    karctrl.setProcessChannelMode(QProcess::ForwardedChannels);
    karctrl.start(QStringLiteral(QIM_BENCH_KARCTRL),
                  {QStringLiteral("--songs"), QString::number(o.common.songs), QStringLiteral("--work"),
                   QString::fromStdString(o.common.work), QStringLiteral("--runs"), QString::number(qMin(o.common.runs, 3))});
    const bool karctrlOk = karctrl.waitForFinished(1800000) && karctrl.exitCode() == 0;
    std::printf("\nload average at end: %s\n", benchopts::loadAverage().c_str());
    return karctrlOk ? 0 : 1;
}
