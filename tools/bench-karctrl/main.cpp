// bench-karctrl: figures of the controller on a generated catalogue (default 50,000 songs),
// against the stand-in machine on a 127.0.0.N address. Run by hand, inside a private network
// namespace:
//
//   unshare -n bash -c 'ip link set lo up; bench-karctrl [--songs N] [--work DIR] [--runs N]'
//
// Figures: a search from KarCtrl::search to the filled list, for the index benchmark's query
// mix and for the empty text; the first start from "connected" to "Ready" (index build, cache
// write, full list; the download is left out); a start with a current local copy and index cache
// from connecting to "Ready". The catalogue is made once in the work folder (default
// $TMPDIR/qim-bench-karctrl); the controller's own files go to a fresh temporary home.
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

#include "bench_options.h"
#include "catalogue_gen.h"
#include "karctrl.h"
#include "karsettings.h"
#include "machine_sim.h"
#include "metatypes.h"
#include "songmodel.h"

namespace fs = std::filesystem;

namespace {

const double kWordP50TargetMs = 3;
const double kWordP99TargetMs = 10;
const double kEmptyTargetMs = 50;
const double kFirstStartTargetMs = 2000;
const double kCachedStartTargetMs = 1000;
const int kSearchesPerQuery = 40;

using benchopts::Options;

struct Query {
    QString name;
    QString text;
};

double percentile(std::vector<double> figures, double p)
{
    if (figures.empty())
        return 0;
    std::sort(figures.begin(), figures.end());
    const size_t at = std::min(figures.size() - 1, static_cast<size_t>(p * static_cast<double>(figures.size())));
    return figures[at];
}

const char *verdict(double value, double target)
{
    return value < target ? "meets" : "MISSES";
}

// --- the catalogue and its query mix -------------------------------------------------------

bool prepareCatalogue(const Options &o, std::string &database, std::string &alternates)
{
    const std::string stem = (fs::path(o.work) / ("songs-" + std::to_string(o.songs))).string();
    database = stem + ".db";
    alternates = stem + ".alt";
    if (fs::exists(database) && fs::exists(alternates))
        return true;
    std::fprintf(stderr, "generating %u songs in %s\n", o.songs, o.work.c_str());
    catalogue_gen::Options g;
    g.songs = o.songs;
    std::string error;
    if (!catalogue_gen::generate(g, database, alternates, &error)) {
        std::fprintf(stderr, "bench-karctrl: %s\n", error.c_str());
        return false;
    }
    return true;
}

QStringList wordsOf(const char *text)
{
    static const QRegularExpression separators(QStringLiteral("[^\\w]+"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    return QString::fromUtf8(text ? text : "").toUpper().split(separators, Qt::SkipEmptyParts);
}

bool isLatin(const QString &word)
{
    return !word.isEmpty() && std::all_of(word.begin(), word.end(), [](QChar c) {
        return c >= QLatin1Char('A') && c <= QLatin1Char('Z');
    });
}

bool isCyrillic(const QString &word)
{
    return !word.isEmpty() && word.at(0).script() == QChar::Script_Cyrillic;
}

using Statement = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)>;

Statement prepare(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    return Statement(st, sqlite3_finalize);
}

// The same kinds of query as the index benchmark, picked from the catalogue itself.
std::vector<Query> pickQueries(const std::string &database)
{
    sqlite3 *raw = nullptr;
    if (sqlite3_open_v2(database.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(raw);
        return {};
    }
    std::unique_ptr<sqlite3, int (*)(sqlite3 *)> db(raw, sqlite3_close);

    std::map<QString, int> frequency;
    QString fiveWords;
    Statement lyrics = prepare(db.get(), "SELECT lyrics FROM media_lyrics WHERE lyrics IS NOT NULL ORDER BY num LIMIT 3000");
    while (lyrics && sqlite3_step(lyrics.get()) == SQLITE_ROW) {
        const QStringList words = wordsOf(reinterpret_cast<const char *>(sqlite3_column_text(lyrics.get(), 0)));
        for (const QString &w : words)
            ++frequency[w];
        if (fiveWords.isEmpty() && words.size() >= 15)
            fiveWords = words.mid(10, 5).join(QLatin1Char(' '));
    }
    std::vector<std::pair<QString, int>> ranked(frequency.begin(), frequency.end());
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    const auto first = [&](auto keep) {
        for (const auto &r : ranked)
            if (keep(r.first))
                return r.first;
        return QString();
    };
    const QString common = first([](const QString &w) { return isLatin(w) && w.size() >= 4; });
    QString rare;
    for (auto it = ranked.rbegin(); it != ranked.rend() && rare.isEmpty(); ++it)
        if (isLatin(it->first) && it->first.size() >= 5)
            rare = it->first;
    QString typo = first([](const QString &w) { return isLatin(w) && w.size() >= 8; });
    if (!typo.isEmpty())
        typo[typo.size() / 2] = typo[typo.size() / 2] == QLatin1Char('X') ? QLatin1Char('Y') : QLatin1Char('X');
    const QString cyrillic = first([](const QString &w) { return isCyrillic(w) && w.size() >= 4; });

    QString twoWords;
    QString artist;
    std::vector<int> numbers;
    Statement songs = prepare(db.get(), "SELECT num, title, artist FROM media_info ORDER BY num");
    while (songs && sqlite3_step(songs.get()) == SQLITE_ROW) {
        numbers.push_back(sqlite3_column_int(songs.get(), 0));
        const QStringList title = wordsOf(reinterpret_cast<const char *>(sqlite3_column_text(songs.get(), 1)));
        const QStringList singer = wordsOf(reinterpret_cast<const char *>(sqlite3_column_text(songs.get(), 2)));
        if (twoWords.isEmpty() && title.size() >= 3 && isLatin(title[0]) && isLatin(title[1])
            && title[0].size() >= 3 && title[1].size() >= 3)
            twoWords = title[0] + QLatin1Char(' ') + title[1];
        if (artist.isEmpty() && singer.size() == 2 && isLatin(singer[1]) && singer[1].size() >= 5)
            artist = singer[1];
    }
    const QString number = numbers.empty() ? QString() : QString::number(numbers[numbers.size() / 2]);

    std::vector<Query> queries = {
        {"common word", common},         {"rare word", rare},     {"3-letter prefix", common.left(3)},
        {"typo in a long word", typo},   {"two words", twoWords}, {"five words", fiveWords},
        {"Cyrillic word", cyrillic},     {"Latin artist", artist}, {"number", number},
    };
    queries.erase(std::remove_if(queries.begin(), queries.end(), [](const Query &q) { return q.text.isEmpty(); }),
                  queries.end());
    return queries;
}

// --- the controller against the stand-in machine -------------------------------------------

// Runs the event loop until the condition holds, without the pauses of QTest::qWaitFor, which
// would slow the index build (one song per event-loop turn) to a crawl.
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

bool benchStarts(Rig &rig, const Options &o)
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
    const double firstMs = percentile(first, 0.5);
    const double cachedMs = percentile(cached, 0.5);
    std::printf("first start, connected to Ready:        %8.1f ms median (target < %.0f ms: %s)\n", firstMs,
                kFirstStartTargetMs, verdict(firstMs, kFirstStartTargetMs));
    std::printf("start with current cache, to Ready:     %8.1f ms median (target < %.0f ms: %s),\n"
                "  of which connecting to \"connected\":  %8.1f ms\n",
                cachedMs, kCachedStartTargetMs, verdict(cachedMs, kCachedStartTargetMs), percentile(cachedOnline, 0.5));
    return true;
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

bool benchSearches(Rig &rig, const std::vector<Query> &queries)
{
    std::map<KarCtrl::State, double> times;
    if (!rig.start(times)) {
        std::fprintf(stderr, "bench-karctrl: the controller did not reach Ready\n");
        return false;
    }
    KarCtrl &ctrl = *rig.ctrl;
    std::vector<double> words;
    for (const Query &q : queries) {
        std::vector<double> figures;
        int rows = 0;
        for (int i = 0; i < kSearchesPerQuery; ++i)
            figures.push_back(searchMs(ctrl, q.text, &rows));
        words.insert(words.end(), figures.begin(), figures.end());
        // Padded in characters, not bytes: some queries are Cyrillic.
        std::printf("  %-22s %s %6d rows  p50 %6.2f ms  max %6.2f ms\n", qPrintable(q.name),
                    qPrintable(q.text.left(32).leftJustified(32)), rows, percentile(figures, 0.5),
                    percentile(figures, 1.0));
    }
    const double p50 = percentile(words, 0.5);
    const double p99 = percentile(words, 0.99);
    std::printf("word queries: p50 %.2f ms (target < %.0f ms: %s), p99 %.2f ms (target < %.0f ms: %s)\n", p50,
                kWordP50TargetMs, verdict(p50, kWordP50TargetMs), p99, kWordP99TargetMs,
                verdict(p99, kWordP99TargetMs));

    std::vector<double> empty;
    int rows = 0;
    for (int i = 0; i < kSearchesPerQuery / 4; ++i)
        empty.push_back(searchMs(ctrl, QString(), &rows));
    const double emptyMs = percentile(empty, 0.5);
    std::printf("empty text (%d rows, artist then title): median %.1f ms, max %.1f ms (target < %.0f ms: %s)\n",
                rows, emptyMs, percentile(empty, 1.0), kEmptyTargetMs, verdict(emptyMs, kEmptyTargetMs));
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
    std::string database;
    std::string alternates;
    if (!prepareCatalogue(options, database, alternates))
        return 1;
    const std::vector<Query> queries = pickQueries(database);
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

    std::printf("%u songs; stand-in machine on %s\n", options.songs, machine.address().c_str());
    std::fflush(stdout);
    std::map<KarCtrl::State, double> times;
    if (!rig.start(times)) { // the download, left out of every figure
        std::fprintf(stderr, "bench-karctrl: the first connection did not reach Ready\n");
        return 1;
    }
    rig.stop();
    bool ok = benchStarts(rig, options);
    std::printf("searches, %d each, from KarCtrl::search to the filled list:\n", kSearchesPerQuery);
    ok = benchSearches(rig, queries) && ok;
    return ok ? 0 : 1;
}
