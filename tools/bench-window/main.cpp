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
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench_cpus.h"
#include "bench_netns.h"
#include "bench_options.h"
#include "bench_proc.h"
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

// Prefix of every message this program writes to stderr, and the tool name handed to the shared
// benchopts helpers.
const char *const kTool = "bench-window";

// The parent's settings from its command line; `common` carries the runs and the work folder, and
// gets each catalogue size in turn as its `songs` in prepareSize.
struct Options {
    benchopts::Options common;
    int samples = 45; // per query; six queries make the 270 a size
    std::vector<int> cpus; // empty: not pinned
    // Each size in the list is prepared by main and benchmarked by benchSize, one after the other,
    // in this order.
    std::vector<unsigned> sizes{50000};
    bool startsOnly = false; // the two start rows, with the first start's timeline
};

// A comma list of catalogue sizes, each within the generator's range.
bool parseSizes(const std::string &text, std::vector<unsigned> &sizes)
{
    // Pieces collect here first, so that `sizes` stays as it was when any piece of the list is
    // rejected.
    std::vector<unsigned> parsed;
    size_t at = 0;
    // The `<=` lets the piece after the last comma be read too: for "50000,200000" the first piece
    // ends at the comma (index 5) and `at` becomes 6; the second find gives npos, cut to 12, so
    // "200000" is read and `at` becomes 13, which ends the loop.
    while (at <= text.size()) {
        const size_t comma = std::min(text.find(',', at), text.size());
        long number = 0;
        // The count is checked before the push, so at most eight sizes pass; a ninth makes the
        // whole list fail.
        if (!benchopts::parseNumber(text.substr(at, comma - at).c_str(), catalogue_gen::kMinSongs,
                                    catalogue_gen::kMaxSongs, &number) || parsed.size() >= 8)
            return false;
        parsed.push_back(unsigned(number));
        at = comma + 1;
    }
    sizes = parsed;
    return true;
}

// Where each process runs: the stand-in machine lives in this process, which also types from
// outside; the window and the reference run one at a time, on the same CPUs for a fair match.
struct Placement {
    std::vector<int> standIn;
    // The CPUs of the window and reference children; with a single CPU given, the same one as
    // `standIn`.
    std::vector<int> children;
    // Every CPU given, for bench-karctrl.
    std::vector<int> all;
};

Placement placement(const std::vector<int> &cpus)
{
    // No list: every member stays empty, which describe reports as "not pinned".
    if (cpus.empty())
        return {};
    Placement p{{cpus.front()}, std::vector<int>(cpus.begin() + (cpus.size() > 1 ? 1 : 0), cpus.end()), cpus};
    return p;
}

// The CPU line of the report's header.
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
    // QProcess calls this in the forked child just before exec, so the pinning already holds when
    // the new program starts. On failure `_exit` leaves at once without running the parent's exit
    // handlers or flushing its copied stdio buffers, and Runner sees exit code 127 as a failed
    // child.
    void setupChildProcess() override
    {
        if (!benchopts::pinTo(0, m_cpus))
            _exit(127);
    }

private:
    std::vector<int> m_cpus;
};

// Help goes to stdout with exit 0; after a bad option the same text goes to stderr with exit 2.
void usage(FILE *out)
{
    std::fprintf(out,
                 "usage: bench-window [--songs N | --sizes N,N...] [--work DIR] [--runs N] [--samples N] [--cpus LIST]\n"
                 "  --songs N    catalogue size, %u..%u (default 50000)\n"
                 "  --sizes LIST several sizes, one after the other, e.g. 50000,200000\n"
                 "  --work DIR   folder for the generated files, made if missing (default $TMPDIR/qim-bench-window)\n"
                 "  --runs N     process starts per figure, 1..20 (default 5)\n"
                 "  --samples N  searches per query and way of typing, 1..500 (default 45)\n"
                 "  --starts     only the first start and the start with a cache, with the first start's\n"
                 "               timeline (its steps and the frames drawn meanwhile)\n"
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
    // Options with a value take two entries of argv, the value skipped by the `++i` at the end of
    // the loop; --starts and --help take one.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return -1;
        }
        if (arg == "--starts") {
            o.startsOnly = true;
            continue;
        }
        // Null when the option is the last argument; `ok` is then false and the message shows the
        // option alone.
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        long number = 0;
        bool ok = value != nullptr;
        // Each branch both checks the name and parses the value, so a known option with a bad
        // value falls through every later branch to `ok = false`. --songs and --sizes both write
        // `o.sizes`, so the later of the two on the command line wins.
        if (ok && arg == "--songs" && benchopts::parseNumber(value, catalogue_gen::kMinSongs, catalogue_gen::kMaxSongs, &number))
            o.sizes = {unsigned(number)};
        else if (ok && arg == "--sizes" && parseSizes(value, o.sizes))
            ;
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
        // Any unknown option, missing value or value out of range stops the program with exit code
        // 2 before anything runs.
        if (!ok) {
            std::fprintf(stderr, "%s: unknown option, missing or bad value: %s%s%s\n", kTool, arg.c_str(),
                         value ? " " : "", value ? value : "");
            usage(stderr);
            return 2;
        }
        ++i;
    }
    // With no --work, the folder is "qim-bench-window" in the system's temporary folder.
    if (o.common.work.empty()) {
        std::error_code ec;
        const auto tmp = std::filesystem::temp_directory_path(ec);
        if (ec) {
            std::fprintf(stderr, "%s: no temporary folder (%s); give --work\n", kTool, ec.message().c_str());
            return 2;
        }
        o.common.work = (tmp / "qim-bench-window").string();
    }
    // The work folder is made if missing; failing that, exit code 2.
    return benchopts::makeWorkFolder(kTool, o.common.work) ? 0 : 2;
}

// The child's side of the command line; see bench_window.h.
int runChild(int argc, char **argv)
{
    // argv[2] exists: main sends only an argc above 2 here.
    benchwindow::ChildArgs a;
    a.kind = QString::fromLocal8Bit(argv[2]);
    for (int i = 3; i < argc; ++i) {
        const QByteArray arg = argv[i];
        // Empty when the option is the last argument.
        const QString value = i + 1 < argc ? QString::fromUtf8(argv[i + 1]) : QString();
        // The conditional picks which flag member to set; these three take no value.
        if (arg == "--start-only" || arg == "--outside" || arg == "--timeline") {
            (arg == "--start-only" ? a.startOnly : arg == "--outside" ? a.fromOutside : a.timeline) = true;
            continue;
        }
        // Every other option takes a value, known or not, so an unknown option's value is skipped
        // with it.
        ++i;
        // Repeated --query options keep their order: a query's place in the list is the index the
        // "sample", "type" and "xsample" lines carry.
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
    // The child functions get an argc of 1, so only argv[0] is handed on as the program's
    // arguments.
    int childArgc = 1;
    if (a.kind == QLatin1String("window"))
        return benchwindow::windowChild(childArgc, argv, a);
    if (a.kind == QLatin1String("reference"))
        return benchwindow::referenceChild(childArgc, argv, a);
    // Exit code 2 on an unknown kind, which Runner sees as a failed child.
    std::fprintf(stderr, "%s: unknown child kind\n", kTool);
    return 2;
}

// What one child process reported.
struct Report {
    // True only after an exit with code 0, no "error" line and a "ready" line; set at the end of
    // Runner::run.
    bool ok = false;
    // Stays -1 without a "ready" line, which makes the report fail.
    double readyMs = -1;
    long rssReadyKb = -1;
    int searches = 0;
    long rssSearchesKb = -1;
    QString place;
    // Keyed by query index; figures() flattens these maps in index order.
    std::map<int, std::vector<double>> samples;    // the search call -> the frame
    std::map<int, std::vector<double>> keySamples; // the last key -> the frame, less the debounce
    std::map<int, std::vector<double>> outsideSamples; // the same, the keys typed from outside
    // Monotonic ms of the last key the parent typed for the pending "type" request, -1 when none
    // is pending; each "xsample" uses it once.
    double lastOutsideKey = -1;
    // The -1 figures mean the child sent no such line; perSecond prints them as "-" and atMost
    // counts them as missing the target.
    double wakeups = -1;
    double frames = -1;
    double streamingWakeups = -1;
    double streamingFrames = -1;
    double barWidth = -1;
    double barSeconds = -1;
    double streamingSeconds = -1;
};

// Starts one child process at a time with an environment of its own, reads its report lines until
// it ends, and, given a typer, types the queries the child asks for from outside.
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
        // The typer is not owned here (main holds it) and may be null; "xwindow" and "type" lines
        // are then ignored, so no "xsample" is counted either.
        m_typer = typer;
        m_texts = std::move(texts);
    }

    Report run(const QStringList &arguments)
    {
        Report r;
        // Pinned to the children's CPUs from before its first instruction.
        PinnedProcess child(m_cpus);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The child is kept to the one X display inserted below, with no Wayland or session
        // manager from the operator's session.
        for (const char *name : {"WAYLAND_DISPLAY", "XAUTHORITY", "SESSION_MANAGER"})
            env.remove(QLatin1String(name));
        // All per-user folders point into the temporary home; benchSize's appData
        // (home/data/<application name>) is the data folder these settings give the window.
        env.insert(QStringLiteral("HOME"), m_home);
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), m_home + QStringLiteral("/cache"));
        // The runtime folder, which benchSize makes and keeps to its owner alone.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home + QStringLiteral("/runtime"));
        env.insert(QStringLiteral("DISPLAY"), m_display);
        // The X platform with software drawing and no GL, the same path for the window and the
        // reference on Xvfb.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        env.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none"));
        // QIM_BENCH_T0 is this moment in ns of the monotonic clock; the child's msSinceParentStart
        // divides it by 1e6 and subtracts it from its own monotonic ms, so a T0 of 5,000,000,000
        // and a child clock at 5321.4 ms give "ready 321.4".
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        env.insert(QStringLiteral("QIM_BENCH_T0"), QString::number(qint64(t.tv_sec) * 1000000000 + t.tv_nsec));
        child.setProcessEnvironment(env);
        // The child's stderr goes straight to this process's stderr; only its stdout is read as
        // report lines.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The same executable, whose main hands "--child" to runChild; arguments[0] is the kind,
        // which the messages below name.
        child.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--child")} + arguments);
        bool failed = false;
        // Runs while the child lives or whole lines remain buffered, so the lines it wrote just
        // before ending are read too.
        while (child.state() != QProcess::NotRunning || child.canReadLine()) {
            if (!child.canReadLine()) {
                // Waits at most 200 ms at a time so that a child that ended with nothing more to
                // read ends the loop.
                child.waitForReadyRead(200);
                if (!child.canReadLine() && child.state() == QProcess::NotRunning)
                    break;
                continue;
            }
            // Fields split on single spaces; a missing field reads as an empty string and so as 0
            // in the number conversions.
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
                // The fourth field, the key figure, comes only with searches typed inside the
                // child.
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
                // One typing gives one sample; a second "xsample" without a new "type" is dropped.
                r.lastOutsideKey = -1;
            }
            else if (what == QLatin1String("bar"))
                r.barWidth = w.value(1).toDouble(), r.barSeconds = w.value(2).toDouble();
            else if (what == QLatin1String("idle"))
                r.wakeups = w.value(2).toDouble(), r.frames = w.value(3).toDouble();
            else if (what == QLatin1String("streaming"))
                r.streamingSeconds = w.value(1).toDouble(), r.streamingWakeups = w.value(2).toDouble(),
                r.streamingFrames = w.value(3).toDouble();
            else if (what == QLatin1String("timeline"))
                std::printf("  %8.1f ms  %s\n", w.value(1).toDouble(), qPrintable(w.mid(2).join(QLatin1Char(' '))));
            else if (what == QLatin1String("error")) {
                std::fprintf(stderr, "%s: %s child: %s\n", kTool, qPrintable(arguments.value(0)),
                             qPrintable(w.mid(1).join(QLatin1Char(' '))));
                failed = true;
            }
        }
        // A child that closed its output may still be ending; this waits up to a minute for its
        // exit status.
        child.waitForFinished(60000);
        r.ok = !failed && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 && r.readyMs >= 0;
        // An "error" line already told why; otherwise the exit code is reported.
        if (!r.ok && !failed)
            std::fprintf(stderr, "%s: %s child ended with %d\n", kTool, qPrintable(arguments.value(0)), child.exitCode());
        return r;
    }

private:
    QString m_display;
    QString m_home;
    // Null unless typeFromOutside gave one.
    benchwindow::XTyper *m_typer = nullptr;
    QStringList m_texts;
    std::vector<int> m_cpus;
};

// The median of `runs` process starts of one kind, or -1.
double medianStart(Runner &runner, const QStringList &arguments, int runs)
{
    // One failed start makes the whole figure -1, which benchSize treats as a failure.
    std::vector<double> starts;
    for (int i = 0; i < runs; ++i) {
        const Report r = runner.run(arguments);
        if (!r.ok)
            return -1;
        starts.push_back(r.readyMs);
    }
    // The 0.5 percentile, the median of the ready times.
    return percentile(starts, 0.5);
}

// Shared by the starts-only table and the full table, so both name the figure alike.
std::string firstStartFigure(int runs)
{
    return "first start (download, index, cache) -> Ready, median of " + std::to_string(runs);
}

// The per-user folder as a first start finds it: its ip.ini only. The download alone writes
// hundreds of megabytes, so one first start says little about the next.
bool asBeforeTheFirstStart(const QString &appData)
{
    bool removed = true;
    // Hidden entries are included so that dot files go too.
    const QFileInfoList entries = QDir(appData).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo &entry : entries) {
        if (entry.fileName() == QLatin1String("ip.ini"))
            continue;
        removed = (entry.isDir() ? QDir(entry.filePath()).removeRecursively() : QFile::remove(entry.filePath())) && removed;
    }
    if (!removed)
        std::fprintf(stderr, "%s: could not empty %s for another first start\n", kTool, qPrintable(appData));
    return removed;
}

// The first starts, each from a folder as the first one found it; `first` is the first run's
// report with the median of all runs as its time. With --starts the first run prints its
// timeline. The last run leaves the copy and the cache the other starts begin with.
bool firstStarts(Runner &runner, const QStringList &windowArgs, const Options &o, const QString &appData, Report &first)
{
    std::vector<double> starts;
    for (int i = 0; i < o.common.runs; ++i) {
        // The first run finds the folder as benchSize left it, only ip.ini; each later run empties
        // it back to that first.
        if (i > 0 && !asBeforeTheFirstStart(appData))
            return false;
        QStringList arguments = windowArgs + QStringList{QStringLiteral("--start-only")};
        // Only the first run prints its timeline, so the report shows the steps of one start.
        if (o.startsOnly && i == 0)
            arguments << QStringLiteral("--timeline");
        const Report r = runner.run(arguments);
        if (!r.ok)
            return false;
        // The first run's report is kept whole; only its ready time is replaced by the median
        // below.
        if (i == 0)
            first = r;
        starts.push_back(r.readyMs);
    }
    if (o.startsOnly) {
        std::printf("\nfirst starts, ms:");
        for (double start : starts)
            std::printf(" %.0f", start);
        std::printf("\n");
    }
    // With `first` a copy of run 0, the median of all runs, e.g. 900, 1000 and 1100 ms giving 1000
    // ms, becomes the first-start figure.
    first.readyMs = percentile(starts, 0.5);
    return true;
}

// One query's figures, or every query's (q < 0).
std::vector<double> figures(const std::map<int, std::vector<double>> &samples, int q)
{
    // A map iterates by key, so "all" lists query 0's figures first, then query 1's and so on.
    std::vector<double> all;
    for (const auto &s : samples)
        if (q < 0 || s.first == q)
            all.insert(all.end(), s.second.begin(), s.second.end());
    return all;
}

double mb(long kb) { return double(kb) / 1024.0; }

// "-" when there are no samples, as in the XTest columns without a typer.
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
    // The column note, with the reason XTest was not available when there is one.
    std::printf("\nsearches typed into the search field, p50 / p95 in ms: \"search\" from the debounced search call\n"
                "(the reference's debounced reset) to the first presented frame with the new list; \"key\" from the\n"
                "last key to that frame less the 250-ms debounce, the keys sent inside the process (key events) or\n"
                "from outside through the X server (XTest)%s:\n\n",
                noOutside.isEmpty() ? "" : qPrintable(QStringLiteral("; XTest not available: ") + noOutside));
    std::printf("| query | text | window search | key | XTest key | reference search | key | XTest key |\n"
                "|---|---|---|---|---|---|---|---|\n");
    // One table row: for each of the two children, its search figure, its key-events key figure
    // and its XTest key figure, as p50 / p95.
    const auto row = [&](const QString &name, const QString &text, int q) {
        std::printf("| %s | %s | %s | %s | %s | %s | %s | %s |\n", qPrintable(name), qPrintable(text),
                    qPrintable(p50p95(figures(window.samples, q))), qPrintable(p50p95(figures(window.keySamples, q))),
                    qPrintable(p50p95(figures(window.outsideSamples, q))), qPrintable(p50p95(figures(reference.samples, q))),
                    qPrintable(p50p95(figures(reference.keySamples, q))),
                    qPrintable(p50p95(figures(reference.outsideSamples, q))));
    };
    // The text is cut to 20 characters and quoted.
    for (size_t q = 0; q < mix.size(); ++q)
        row(mix[q].name, QLatin1Char('"') + mix[q].text.left(20) + QLatin1Char('"'), int(q));
    // The "all" row counts the search figures, which hold both ways of typing, since "xsample"
    // adds to `samples` as well.
    row(QStringLiteral("all"), QStringLiteral("%1 + %2 samples").arg(figures(window.samples, -1).size())
                                   .arg(figures(reference.samples, -1).size()), -1);

    std::printf("\n");
    benchopts::tableHead();
    // For p50 and p95 the window's key figure is held to a multiple of the reference's same
    // percentile: a reference p50 of 20 ms and a factor of 2 give "<= 40.0 ms (2x the reference)".
    // A row without figures on either side shows `missing` instead.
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
    // The search-call figure has an absolute target for the size, not one taken from the
    // reference.
    const double s95 = percentile(figures(window.samples, -1), 0.95);
    benchopts::tableRow("debounced search call -> new list presented, p95 (reference: its reset)",
                        benchopts::figure(s95, "ms"), benchopts::figure(percentile(figures(reference.samples, -1), 0.95), "ms"),
                        "< " + benchopts::figure(t.windowP95Ms, "ms", 0), verdict(s95, t.windowP95Ms));
}

// What one catalogue size is benchmarked with.
struct Size {
    // The songs of this size, the catalogue files made for it and its query mix, in the order
    // their indexes follow.
    unsigned songs;
    std::string database;
    std::string alternates;
    std::vector<benchopts::Query> mix;
};

bool prepareSize(const Options &o, unsigned songs, Size &size)
{
    benchopts::Options common = o.common;
    common.songs = songs;
    size.songs = songs;
    // Writes the paths of the generated database and alternates file into `size`.
    if (!benchopts::prepareCatalogue(kTool, common, size.database, size.alternates))
        return false;
    const std::vector<benchopts::Query> picked = benchopts::pickQueries(size.database);
    // The picked query of that name, or an empty text when none was picked.
    const auto text = [&](const char *name) {
        for (const auto &q : picked)
            if (q.name == QLatin1String(name))
                return q.text;
        return QString();
    };
    // The order here is each query's index in the children's lines and in the tables; "one letter"
    // is the first character of the common word.
    size.mix = {{"one letter", text("common word").left(1)},
                {"common word", text("common word")},
                {"rare word", text("rare word")},
                {"Cyrillic", text("Cyrillic word")},
                {"typo", text("typo in a long word")},
                {"empty text", QString()}};
    // A query that could not be picked is dropped, but the intended empty one stays, so a
    // catalogue without a Cyrillic word gives five queries; the indexes then follow the shorter
    // list.
    size.mix.erase(std::remove_if(size.mix.begin(), size.mix.end(),
                                  [](const benchopts::Query &q) {
                                      return q.text.isEmpty() && q.name != QLatin1String("empty text");
                                  }),
                   size.mix.end());
    return true;
}

// The index library's own resident size for the catalogue: qim-search with its index cache,
// after one search, in kB; -1 when it could not be taken.
long indexLibraryKb(const Size &size, const QString &home, const std::vector<int> &cpus)
{
    // The cache file lives in the size's temporary home, so each size builds its own.
    const QString cache = home + QStringLiteral("/qim-search.index");
    const QStringList files{QStringLiteral("--db"), QString::fromStdString(size.database), QStringLiteral("--alt"),
                            QString::fromStdString(size.alternates), QStringLiteral("--cache"), cache};
    // The common word when there is one, else "A".
    const QString query = size.mix.size() > 1 ? size.mix[1].text : QStringLiteral("A");
    {
        // The first run builds and saves the cache, as the program's first start does.
        PinnedProcess build(cpus);
        // Up to ten minutes for the build; a timeout or non-zero exit gives -1.
        build.start(QStringLiteral(QIM_SEARCH_TOOL), files + QStringList{QStringLiteral("--"), query});
        if (!build.waitForFinished(600000) || build.exitCode() != 0)
            return -1;
    }
    PinnedProcess search(cpus);
    // Without a query on its command line the tool reads queries from its stdin, one a line.
    search.start(QStringLiteral(QIM_SEARCH_TOOL), files);
    if (!search.waitForStarted(10000))
        return -1;
    search.write((query + QLatin1Char('\n')).toUtf8());
    // An empty line ends a query's results; the process then waits for the next one.
    bool answered = false;
    while (!answered && search.waitForReadyRead(60000))
        while (search.canReadLine())
            answered = answered || search.readLine() == "\n";
    long kb = -1;
    if (answered) {
        // The process is read from /proc while it waits for its next query, after one search with
        // the cache loaded.
        kb = benchproc::statusField(QStringLiteral("/proc/%1/status").arg(search.processId()), "VmRSS:");
    }
    // Closing its stdin ends the tool; one that does not end within ten seconds is killed.
    search.closeWriteChannel();
    if (!search.waitForFinished(10000))
        search.kill();
    return kb;
}

std::string megabytes(double mb) { return benchopts::figure(mb, "MB"); }

// Negative means the child sent no such line.
std::string perSecond(double value) { return value < 0 ? "-" : benchopts::figure(value, "/s"); }

// A missing (negative) figure misses; the 1e-9 lets a figure equal to the limit meet it despite
// rounding.
const char *atMost(double value, double limit) { return value >= 0 && value <= limit + 1e-9 ? "meets" : "MISSES"; }

void printOtherRows(const Options &o, const benchopts::Targets &t, const Report &first, double cached,
                    double referenceStart, const Report &window, const Report &reference, long indexKb)
{
    const std::string runs = std::to_string(o.common.runs);
    benchopts::tableRow("process start -> Ready with a current copy and cache, median of " + runs +
                            " (reference: its rows from content.db shown)",
                        benchopts::figure(cached, "ms", 0), benchopts::figure(referenceStart, "ms", 0),
                        "< " + benchopts::figure(t.cachedStartMs, "ms", 0), verdict(cached, t.cachedStartMs));
    benchopts::tableRow(firstStartFigure(o.common.runs), benchopts::figure(first.readyMs, "ms", 0), "-",
                        "< " + benchopts::figure(t.firstStartMs, "ms", 0), verdict(first.readyMs, t.firstStartMs));
    // -1 when the index library's size could not be taken; the allowance below then leaves it out
    // and the row gives no verdict.
    const double index = indexKb < 0 ? -1 : mb(indexKb);
    // The reference plus the index library plus the fixed allowance: 80 MB, 30 MB and 20 MB would
    // allow 130 MB.
    const double allowed = mb(reference.rssReadyKb) + std::max(0.0, index) + t.memoryOverReferenceMb;
    benchopts::tableRow("resident memory at Ready", megabytes(mb(window.rssReadyKb)), megabytes(mb(reference.rssReadyKb)),
                        "<= " + megabytes(allowed) + " (the reference + the index library's own " +
                            (index < 0 ? std::string("(not measured)") : megabytes(index)) + " + " +
                            megabytes(t.memoryOverReferenceMb) + ")",
                        index < 0 ? "-" : atMost(mb(window.rssReadyKb), allowed));
    // What the window grew from Ready through its searches, held to what the reference grew over
    // its own.
    const double growth = mb(window.rssSearchesKb - window.rssReadyKb);
    const double referenceGrowth = mb(reference.rssSearchesKb - reference.rssReadyKb);
    benchopts::tableRow("resident memory growth over " + std::to_string(window.searches) + " searches (reference: " +
                            std::to_string(reference.searches) + ")",
                        megabytes(growth), megabytes(referenceGrowth), "<= the reference's", atMost(growth, referenceGrowth));
    benchopts::tableRow("nothing changing, the window in the background: GUI thread wake-ups", perSecond(window.wakeups),
                        perSecond(reference.wakeups), "-", "-");
    benchopts::tableRow("nothing changing, the window in the background: redraws", perSecond(window.frames),
                        perSecond(reference.frames), "0/s", atMost(window.frames, 0));
    benchopts::tableRow("background music streaming, nothing else changing: GUI thread wake-ups",
                        perSecond(window.streamingWakeups), "-", "<= " + perSecond(t.wakeupsPerSecond),
                        atMost(window.streamingWakeups, t.wakeupsPerSecond));
    // The progress bar is the one thing that moves: a redraw for each pixel it grows, and no
    // more than the machine's reports of the position, one a second. Counted over a few
    // seconds, a report more or less falls in by where the count begins.
    const double steps = window.barWidth > 0 && window.barSeconds > 0 ? std::min(1.0, window.barWidth / window.barSeconds) : 1.0;
    // One second when no "streaming" line came, so the division below never divides by zero.
    const double seconds = window.streamingSeconds > 0 ? window.streamingSeconds : 1;
    // The steps counted over the window, plus one for a report that falls in by where the count
    // begins: 0.5 a second over 10 s gives (5 + 1) / 10 = 0.6/s.
    const double redraws = (std::floor(steps * seconds + 1e-9) + 1) / seconds;
    char target[200];
    std::snprintf(target, sizeof target,
                  "<= %.2f/s (%.0f in %.0f s: the progress bar, %.0f px over %.0f s, moves at each of the machine's "
                  "position reports, one a second)",
                  redraws, redraws * seconds, seconds, window.barWidth, window.barSeconds);
    benchopts::tableRow("background music streaming, nothing else changing: redraws", perSecond(window.streamingFrames),
                        "-", target, atMost(window.streamingFrames, redraws));
}

// One catalogue size, from the first start to bench-karctrl; false when a part failed.
bool benchSize(const Options &o, const Size &size, const QString &display, const Placement &cpus,
               benchwindow::XTyper *typer, const QString &noOutside)
{
    // The children's home; QTemporaryDir removes it, and all written into it, when this function
    // returns.
    QTemporaryDir home(QString::fromStdString(o.common.work) + QStringLiteral("/home-XXXXXX"));
    // The folder the window uses for its data under the XDG_DATA_HOME Runner gives it.
    const QString appData = home.path() + QStringLiteral("/data/") + QLatin1String(startup::ApplicationName);
    if (!home.isValid() || !QDir().mkpath(appData) || !QDir().mkpath(home.path() + QStringLiteral("/runtime"))) {
        std::fprintf(stderr, "%s: no home folder for the children in %s\n", kTool, o.common.work.c_str());
        return false;
    }
    // The runtime folder kept to its owner alone, as the XDG runtime folder must be.
    QFile::setPermissions(home.path() + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    msim::Options machineOptions;
    machineOptions.firmwareLine = "fwinfo QIM-K1 QIMOS 3.3.124";
    machineOptions.databaseFile = size.database;
    machineOptions.alternatesFile = size.alternates;
    msim::Machine machine(machineOptions);
    std::string error;
    if (!machine.start(&error)) {
        std::fprintf(stderr, "%s: the stand-in machine did not start: %s\n", kTool, error.c_str());
        return false;
    }
    // The stand-in player pulls the background music the window streams.
    rtsppull::MachinePuller puller(machine);
    {
        // In a scope of its own so that QSettings writes the file when it is destroyed, before any
        // child starts: the address the window connects to, and a geometry filling the 1280x800
        // screen.
        QSettings ini(appData + QStringLiteral("/ip.ini"), QSettings::IniFormat);
        ini.setValue(QStringLiteral("net/ip"), QString::fromStdString(machine.address()));
        ini.setValue(QStringLiteral("main/geometry"), QRect(0, 0, 1280, 800));
    }
    // Targets for the size; `t.size` may differ from the songs, so the header shows both.
    const benchopts::Targets t = benchopts::targetsFor(size.songs);
    std::printf("\n## %u songs\n\n%u songs (targets for %u), %d samples per query and way of typing, %d starts per "
                "figure; stand-in machine on %s; load average %s\n",
                size.songs, size.songs, t.size, o.samples, o.common.runs, machine.address().c_str(),
                benchopts::loadAverage().c_str());
    std::fflush(stdout);

    // In the mix's order, so that the index in a child's "type Q" line picks the right text.
    QStringList texts;
    for (const auto &q : size.mix)
        texts << q.text;
    Runner runner(display, home.path(), cpus.children);
    runner.typeFromOutside(typer, texts);
    // The window writes each query's result rows here and the reference reads them, so the
    // window's run must come first.
    const QString results = home.path() + QStringLiteral("/results.txt");
    QStringList windowArgs{QStringLiteral("window"), QStringLiteral("--music"), home.path() + QStringLiteral("/tone.mp3")};
    QStringList referenceArgs{QStringLiteral("reference"), QStringLiteral("--db"), QString::fromStdString(size.database)};
    // The same sampling arguments for both children, so both type the same queries the same number
    // of times.
    QStringList sampling{QStringLiteral("--samples"), QString::number(o.samples), QStringLiteral("--results"), results};
    for (const auto &q : size.mix)
        sampling << QStringLiteral("--query") << q.text;
    // Typing from outside is asked for only when there is a typer to answer the children's "type"
    // lines.
    if (typer)
        sampling << QStringLiteral("--outside");

    if (o.startsOnly)
        std::printf("\nfirst start, ms since the process start:\n");
    Report first;
    if (!firstStarts(runner, windowArgs, o, appData, first))
        return false;
    // Begins with the copy and cache the last first start left.
    const double cached = medianStart(runner, windowArgs + QStringList{QStringLiteral("--start-only")}, o.common.runs);
    if (o.startsOnly) {
        std::printf("\n");
        benchopts::tableHead();
        benchopts::tableRow("process start -> Ready with a current copy and cache, median of " +
                                std::to_string(o.common.runs),
                            benchopts::figure(cached, "ms", 0), "-", "< " + benchopts::figure(t.cachedStartMs, "ms", 0),
                            verdict(cached, t.cachedStartMs));
        benchopts::tableRow(firstStartFigure(o.common.runs), benchopts::figure(first.readyMs, "ms", 0),
                            "-", "< " + benchopts::figure(t.firstStartMs, "ms", 0), verdict(first.readyMs, t.firstStartMs));
        // First-start failures already returned false; here only the cached starts decide.
        return cached >= 0;
    }
    // Before the reference: it writes the results file and reports the "place" the reference is
    // given.
    const Report window = runner.run(windowArgs + sampling);
    const double referenceStart =
        medianStart(runner, referenceArgs + QStringList{QStringLiteral("--start-only")}, o.common.runs);
    // The reference's list and search field go where the window reported its own.
    const Report reference = runner.run(referenceArgs + sampling + QStringList{QStringLiteral("--place"), window.place});
    // Any failed child ends the size before a row is printed.
    if (cached < 0 || !window.ok || referenceStart < 0 || !reference.ok)
        return false;
    // Taken after the children, on their CPUs, with the home's own cache file.
    const long indexKb = indexLibraryKb(size, home.path(), cpus.children);

    printSearchRows(size.mix, window, reference, t, noOutside);
    printOtherRows(o, t, first, cached, referenceStart, window, reference, indexKb);
    std::printf("\nKarCtrl::search -> filled model, and the controller's starts (bench-karctrl):\n");
    std::fflush(stdout);
    // Pinned to every given CPU, with its output straight to this process's, its runs capped at
    // three and half an hour to finish.
    PinnedProcess karctrl(cpus.all);
    QProcessEnvironment karctrlEnv = QProcessEnvironment::systemEnvironment();
    // The same owner-only runtime folder as the children.
    karctrlEnv.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path() + QStringLiteral("/runtime"));
    karctrl.setProcessEnvironment(karctrlEnv);
    karctrl.setProcessChannelMode(QProcess::ForwardedChannels);
    karctrl.start(QStringLiteral(QIM_BENCH_KARCTRL),
                  {QStringLiteral("--songs"), QString::number(size.songs), QStringLiteral("--work"),
                   QString::fromStdString(o.common.work), QStringLiteral("--runs"), QString::number(qMin(o.common.runs, 3))});
    return karctrl.waitForFinished(1800000) && karctrl.exitStatus() == QProcess::NormalExit && karctrl.exitCode() == 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Checked before any parsing, so a child's options never meet the parent's; argc above 2
    // ensures argv[2] for runChild.
    if (argc > 2 && std::string(argv[1]) == "--child")
        return runChild(argc, argv);
    Options o;
    const int rc = parse(argc, argv, o);
    // -1, the help, ends with exit code 0; other codes pass through.
    if (rc != 0)
        return rc < 0 ? 0 : rc;
    // Per the usage text, it refuses to run while any network interface other than loopback is up.
    if (!benchopts::onlyLoopback(kTool))
        return 2;
    // Never a display from the environment: the wrapper's own Xvfb only.
    const QString display = QString::fromLocal8Bit(qgetenv("QIM_BENCH_DISPLAY"));
    if (display.isEmpty()) {
        std::fprintf(stderr, "%s: no display of its own; run it through the bench-window wrapper, which starts Xvfb\n",
                     kTool);
        return 2;
    }
    // The split of the --cpus list between this process, the children and bench-karctrl.
    const Placement cpus = placement(o.cpus);
    // Before the stand-in's threads start: they take this thread's CPUs.
    if (!benchopts::pinTo(0, cpus.standIn)) {
        std::fprintf(stderr, "%s: could not pin to CPU %s\n", kTool, benchopts::cpuList(cpus.standIn).c_str());
        return 1;
    }
    // "50000, 200000" for the header line.
    std::string sizes;
    for (const unsigned songs : o.sizes)
        sizes += (sizes.empty() ? "" : ", ") + std::to_string(songs);
    std::printf("load average at start: %s\nCPUs: %s\ncatalogue: %s songs\n", benchopts::loadAverage().c_str(),
                describe(cpus).c_str(), sizes.c_str());
    std::fflush(stdout);

    // Every catalogue and query before the typing from outside maps its keys, and that before
    // any window connects to the display.
    std::vector<Size> prepared(o.sizes.size());
    QStringList texts;
    for (size_t i = 0; i < o.sizes.size(); ++i) {
        if (!prepareSize(o, o.sizes[i], prepared[i]))
            return 1;
        for (const auto &q : prepared[i].mix)
            texts << q.text;
    }
    QCoreApplication app(argc, argv);
    QString noOutside;
    // Given every query of every size to map their keys; null when XTest cannot be used, with the
    // reason in `noOutside`, and the XTest rows then show that reason.
    const std::unique_ptr<benchwindow::XTyper> typer = benchwindow::XTyper::open(display, texts, &noOutside);
    if (!typer)
        std::printf("XTest not available (%s): the rows typed from outside are left out\n", qPrintable(noOutside));
    std::fflush(stdout);

    // Each size runs even after an earlier one failed, since benchSize is called before `&& ok`.
    bool ok = true;
    for (const Size &size : prepared)
        ok = benchSize(o, size, display, cpus, typer.get(), noOutside) && ok;
    std::printf("\nload average at end: %s\n", benchopts::loadAverage().c_str());
    // Exit code 1 when any size failed.
    return ok ? 0 : 1;
}
