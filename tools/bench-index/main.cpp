// bench-index: figures of the song index library on generated catalogues, side by side with the
// reference a user would otherwise pick (SQLite FTS5) and a floor (one ordered scan of all lyrics
// plus splitting them into words).
//
//   bench-index [--sizes 10000,50000,100000] [--work DIR] [--seed S] [--runs N] [--no-fts]
//               [--fresh]
//
// Every measured phase runs in a process of its own (this program started again with --phase),
// so that each peak-memory figure is that phase's alone. Generated catalogues are kept in the
// work folder (default: $TMPDIR/qim-bench-index) and reused by later runs unless --fresh.
#include "bench_work.h"
#include "catalogue_gen.h"
#include "qim_mediadb.h"
#include "qimcache.h"
#include "qimplatform.h"
#include "tstunicode.h"

#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds, as a double, elapsed on the steady clock since start.
double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The largest resident size this process has reached so far, in kilobytes on Linux. It never goes
// down, so a reading includes everything the process did before it.
long peak_kb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Exit status 1 is what run_child in the parent treats as a failed phase.
[[noreturn]] void die(const std::string &message)
{
    std::fprintf(stderr, "bench-index: %s\n", message.c_str());
    std::exit(1);
}

// Arguments of a phase: --key value pairs.
using Args = std::map<std::string, std::string>;

// Reads --key value pairs starting at argv[from]. A trailing key without a value is dropped, and a
// repeated key keeps its last value. Example: "--db a --runs 5 --x" gives {--db: a, --runs: 5}.
Args parse_pairs(int argc, char **argv, int from)
{
    Args a;
    for (int i = from; i + 1 < argc; i += 2)
        a[argv[i]] = argv[i + 1];
    return a;
}

// A missing key ends the phase with "missing <key>" and exit 1.
std::string need(const Args &a, const std::string &key)
{
    auto it = a.find(key);
    if (it == a.end())
        die("missing " + key);
    return it->second;
}

// One key=value line on standard output. The parent's run_child collects these lines through the
// pipe.
void report(const std::string &key, double value)
{
    std::printf("%s=%.6f\n", key.c_str(), value);
}

// --- the query mix ---------------------------------------------------------------------------

struct Query {
    // Also used as the key suffix of "lat.<name>" and "hits.<name>". phase_fts_search uses it to
    // choose which kind of SQL to run.
    std::string name;
    std::string text; // as the application sends it: upper-cased
};

// Each line is a name, a tab, then the text. The text may be empty, as in "empty text". Lines
// without a tab are skipped, and a missing file gives an empty list.
std::vector<Query> read_queries(const std::string &path)
{
    std::vector<Query> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        size_t tab = line.find('\t');
        if (tab == std::string::npos)
            continue;
        out.push_back({line.substr(0, tab), line.substr(tab + 1)});
    }
    return out;
}

// Decides by the first byte alone: a UTF-8 lead byte from 0xD0 to 0xD3. The later bytes are not
// checked.
bool is_cyrillic(const std::string &w)
{
    return !w.empty() && static_cast<unsigned char>(w[0]) >= 0xD0 && static_cast<unsigned char>(w[0]) <= 0xD3;
}

// Works byte by byte. Any multi-byte UTF-8 character fails, because its bytes fall outside 'A' to
// 'Z'. An empty word is false.
bool is_latin(const std::string &w)
{
    for (char c : w)
        if (c < 'A' || c > 'Z')
            return false;
    return !w.empty();
}

// Upper-cases text into upper, splits that into buf, and walks the words. If either step fails,
// the list is empty. The caller passes the same two buffers to every call and frees them once at
// the end.
std::vector<std::string> words_of(text_buf_t &buf, text_buf_t &upper, const char *text)
{
    std::vector<std::string> out;
    if (platform_utf8_toupper(&upper, text) != 0 || text_split(&buf, upper.data) < 0)
        return out;
    for (const char *w = text_first_word(&buf); w; w = text_next_word(&buf, w))
        out.emplace_back(w);
    return out;
}

// Picks the queries from the catalogue itself, so that they mean the same on every size.
int phase_pick(const Args &a)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(need(a, "--db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        die("cannot open database");
    // Shared by every words_of call in this phase and freed after the database is closed.
    text_buf_t buf{}, upper{};
    std::unordered_map<std::string, int> freq;
    std::vector<std::string> lyric_lines;
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "SELECT lyrics FROM media_lyrics WHERE lyrics IS NOT NULL ORDER BY num LIMIT 3000", -1, &st,
                       nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
        const char *t = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
        auto words = words_of(buf, upper, t);
        for (const auto &w : words)
            freq[w]++;
        // For lyrics with at least five words, keeps words 11 to 15. A shorter lyric gives fewer
        // of them, and one under eleven words gives an empty string; a 12-word lyric gives words
        // 11 and 12. Up to five are kept, but only the first is written.
        if (lyric_lines.size() < 5 && words.size() >= 5) {
            std::string five;
            for (size_t i = 10; i < 15 && i < words.size(); ++i)
                five += (five.empty() ? "" : " ") + words[i];
            lyric_lines.push_back(five);
        }
    }
    sqlite3_finalize(st);
    std::vector<std::pair<std::string, int>> ranked(freq.begin(), freq.end());
    // Ties are broken by the word itself. This makes the ranking independent of the
    // unordered_map's iteration order.
    std::sort(ranked.begin(), ranked.end(), [](const auto &x, const auto &y) {
        return x.second != y.second ? x.second > y.second : x.first < y.first;
    });
    auto first_word = [&](auto pred) -> std::string {
        for (const auto &r : ranked)
            if (pred(r.first, r.second))
                return r.first;
        return "";
    };
    // The most frequent Latin word of at least four letters.
    std::string common = first_word([](const std::string &w, int) { return is_latin(w) && w.size() >= 4; });
    std::string rare;
    for (auto it = ranked.rbegin(); it != ranked.rend() && rare.empty(); ++it)
        if (is_latin(it->first) && it->first.size() >= 5)
            rare = it->first; // the least frequent of the sample
    std::string long_word = first_word([](const std::string &w, int) { return is_latin(w) && w.size() >= 8; });
    // size() counts bytes here. Cyrillic letters take two bytes each, so eight bytes means at
    // least four letters.
    std::string cyrillic = first_word([](const std::string &w, int) { return is_cyrillic(w) && w.size() >= 8; });
    std::string typo = long_word;
    if (!typo.empty())
        typo[typo.size() / 2] = typo[typo.size() / 2] == 'X' ? 'Y' : 'X';

    std::string two_words, latin_artist, number;
    sqlite3_prepare_v2(db, "SELECT num, title, artist FROM media_info ORDER BY num", -1, &st, nullptr);
    std::vector<std::string> nums;
    while (sqlite3_step(st) == SQLITE_ROW) {
        // num is kept as its text, which is written to the query file as it is.
        nums.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
        const char *title = reinterpret_cast<const char *>(sqlite3_column_text(st, 1));
        const char *artist = reinterpret_cast<const char *>(sqlite3_column_text(st, 2));
        // Titles and artists are split only until their query has been found.
        if (two_words.empty() && title) {
            auto w = words_of(buf, upper, title);
            if (w.size() >= 3 && is_latin(w[0]) && is_latin(w[1]) && w[0].size() >= 3 && w[1].size() >= 3)
                two_words = w[0] + " " + w[1];
        }
        if (latin_artist.empty() && artist) {
            auto w = words_of(buf, upper, artist);
            if (w.size() == 2 && is_latin(w[1]) && w[1].size() >= 5)
                latin_artist = w[1];
        }
    }
    sqlite3_finalize(st);
    // The num at the middle row position of the num-ordered list.
    if (!nums.empty())
        number = nums[nums.size() / 2];
    sqlite3_close(db);
    text_buf_free(&buf);
    text_buf_free(&upper);

    // Writes ten name<TAB>text lines in a fixed order, empty texts included, for read_queries to
    // read back. "empty text" always has nothing after its tab. Returns 1 when the file could not
    // be opened or written.
    std::ofstream out(need(a, "--out"));
    out << "common word\t" << common << "\n"
        << "rare word\t" << rare << "\n"
        << "3-letter prefix\t" << common.substr(0, 3) << "\n"
        << "typo in a long word\t" << typo << "\n"
        << "two words\t" << two_words << "\n"
        << "five words\t" << (lyric_lines.empty() ? "" : lyric_lines[0]) << "\n"
        << "Cyrillic word\t" << cyrillic << "\n"
        << "Latin artist\t" << latin_artist << "\n"
        << "number\t" << number << "\n"
        << "empty text\t\n";
    return out ? 0 : 1;
}

// --- phases ----------------------------------------------------------------------------------

int phase_gen(const Args &a)
{
    catalogue_gen::Options o;
    // A value that is not a number makes stoul throw. main catches it and exits with 1.
    o.songs = static_cast<uint32_t>(std::stoul(need(a, "--songs")));
    o.seed = std::stoull(need(a, "--seed"));
    o.lyrics_index = need(a, "--lyrics-index") == "1";
    std::string error;
    if (!catalogue_gen::generate(o, need(a, "--db"), need(a, "--alt"), &error))
        die(error);
    return 0;
}

int phase_build(const Args &a)
{
    // The old cache is deleted first, so the open finds none and must index. The check below ends
    // the phase if indexing is not needed.
    std::string cache = need(a, "--cache");
    std::remove(cache.c_str());
    auto t0 = Clock::now();
    qim_mediadb_t *db = qim_mediadb_open(need(a, "--db").c_str(), cache.c_str(), need(a, "--alt").c_str());
    if (!db || !qim_mediadb_needs_indexing(db))
        die("open for building failed");
    double open_ms = ms_since(t0);
    t0 = Clock::now();
    if (qim_mediadb_begin_indexing(db) != 0)
        die("begin_indexing failed");
    int rc;
    // index_next returns 0 while work remains and 1 when done. Any other value ends the phase.
    while ((rc = qim_mediadb_index_next(db, nullptr, nullptr)) == 0) {
    }
    if (rc != 1)
        die("index step failed");
    double build_ms = ms_since(t0);
    // Read before the save, so it covers the open and the build but not the save.
    long build_peak = peak_kb();
    t0 = Clock::now();
    if (qim_mediadb_save_index(db, cache.c_str()) != 0)
        die("save failed");
    double save_ms = ms_since(t0);
    qim_mediadb_close(db);
    report("open_ms", open_ms);
    report("build_ms", build_ms);
    report("build_peak_kb", static_cast<double>(build_peak));
    report("save_ms", save_ms);
    report("cache_bytes", static_cast<double>(fs::file_size(cache)));
    return 0;
}

// Writes all figures of one query on a single line, comma-separated, for latencies() to split.
void report_latencies(const std::string &key, const std::vector<double> &ms)
{
    std::printf("%s=", key.c_str());
    for (size_t i = 0; i < ms.size(); ++i)
        std::printf("%s%.6f", i ? "," : "", ms[i]);
    std::printf("\n");
}

int phase_search(const Args &a)
{
    std::string cache = need(a, "--cache");
    uint32_t crc = 0;
    auto t0 = Clock::now();
    // The checksum is timed on its own. print_size shows it as the share of the open spent on the
    // database checksum.
    mediadb_file_crc(need(a, "--db").c_str(), &crc);
    double crc_ms = ms_since(t0);
    t0 = Clock::now();
    qim_mediadb_t *db = qim_mediadb_open(need(a, "--db").c_str(), cache.c_str(), need(a, "--alt").c_str());
    double open_ms = ms_since(t0);
    // The cache written by the build phase must be accepted. A database that still needs indexing
    // means it was rejected.
    if (!db || qim_mediadb_needs_indexing(db))
        die("the cache was not taken");
    int runs = std::stoi(need(a, "--runs"));
    for (const Query &q : read_queries(need(a, "--queries"))) {
        std::vector<double> ms;
        uint32_t count = 0;
        // Run -1 is a warm-up and is not recorded, so exactly runs figures are kept.
        for (int r = -1; r < runs; ++r) { // one warm-up run
            auto s = Clock::now();
            // Only the search call is timed. The first element of the result is reported as the
            // hit count.
            qim_mediadb_result_t *res = qim_mediadb_search(db, q.text.c_str(), QIM_SEARCH_ALL);
            double t = ms_since(s);
            if (!res)
                die("search failed");
            count = res[0];
            qim_mediadb_free_result(res);
            if (r >= 0)
                ms.push_back(t);
        }
        report_latencies("lat." + q.name, ms);
        report("hits." + q.name, count);
    }
    qim_mediadb_close(db);
    report("open_ms", open_ms);
    report("crc_ms", crc_ms);
    report("open_peak_kb", static_cast<double>(peak_kb()));
    return 0;
}

void exec_sql(sqlite3 *db, const char *sql)
{
    char *error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK)
        die(std::string("SQL failed: ") + (error ? error : "?"));
}

int phase_fts_build(const Args &a)
{
    std::string path = need(a, "--fts");
    // Starting from no file at all, so every run builds from empty.
    std::remove(path.c_str());
    auto t0 = Clock::now();
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
        die("cannot create " + path);
    // With no journal and no syncing, the build time leaves out the cost of durability.
    exec_sql(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;");
    std::string attach = "ATTACH " + std::string("'") + need(a, "--db") + "' AS src;";
    exec_sql(db, attach.c_str());
    // prefix='2 3' adds FTS5 prefix indexes for two- and three-character prefixes, which the
    // "3-letter prefix" query uses.
    exec_sql(db, "CREATE VIRTUAL TABLE songs USING fts5(title, artist, movie, lyrics,"
                 " tokenize=\"unicode61 remove_diacritics 2\", prefix='2 3');");
    // One transaction. Each song's lyrics come from a correlated subquery, which gives NULL when
    // the song has no lyrics row.
    exec_sql(db, "BEGIN;"
                 "INSERT INTO songs(rowid, title, artist, movie, lyrics)"
                 " SELECT i.num, i.title, i.artist, i.movie,"
                 "  (SELECT l.lyrics FROM src.media_lyrics l WHERE l.num = i.num)"
                 " FROM src.media_info i;"
                 "COMMIT;");
    sqlite3_close(db);
    // The time also covers creating the file and attaching the source database.
    report("build_ms", ms_since(t0));
    report("build_peak_kb", static_cast<double>(peak_kb()));
    report("bytes", static_cast<double>(fs::file_size(path)));
    return 0;
}

// The FTS5 form of a query: each word a quoted term, all of them required.
std::string fts_terms(const std::string &text, bool prefix)
{
    // Example: "LOVE ME" gives "LOVE" "ME" (each quoted), and with prefix "LOV" gives "LOV"*. FTS5
    // requires every listed term to match.
    std::istringstream in(text);
    std::string w, out;
    while (in >> w)
        out += (out.empty() ? "" : " ") + ("\"" + w + "\"") + (prefix ? "*" : "");
    return out;
}

int phase_fts_search(const Args &a)
{
    sqlite3 *db = nullptr;
    auto t0 = Clock::now();
    if (sqlite3_open_v2(need(a, "--fts").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        die("cannot open FTS database");
    std::string attach = "ATTACH '" + need(a, "--db") + "' AS src;";
    exec_sql(db, attach.c_str());
    // The open time includes attaching the source database that the empty-text query reads.
    double open_ms = ms_since(t0);
    int runs = std::stoi(need(a, "--runs"));
    sqlite3_stmt *match = nullptr, *by_num = nullptr, *all = nullptr;
    // Ordering by bm25 makes FTS5 rank its results, so ranking is part of each timed query.
    sqlite3_prepare_v2(db, "SELECT rowid FROM songs WHERE songs MATCH ? ORDER BY bm25(songs)", -1, &match, nullptr);
    sqlite3_prepare_v2(db, "SELECT rowid FROM songs WHERE rowid = ?", -1, &by_num, nullptr);
    // The empty text lists every song, ordered by artist and title, straight from the source
    // database.
    sqlite3_prepare_v2(db, "SELECT num FROM src.media_info ORDER BY artist, title", -1, &all, nullptr);
    for (const Query &q : read_queries(need(a, "--queries"))) {
        std::vector<double> ms;
        uint32_t count = 0;
        for (int r = -1; r < runs; ++r) {
            auto s = Clock::now();
            sqlite3_stmt *st;
            if (q.name == "number") {
                st = by_num;
                // The "number" query looks up the rowid. stoll throws on text that is not a
                // number, and main turns that into exit 1.
                sqlite3_bind_int64(st, 1, std::stoll(q.text));
            } else if (q.name == "empty text") {
                st = all;
            } else {
                st = match;
                std::string terms = fts_terms(q.text, q.name == "3-letter prefix");
                // SQLITE_TRANSIENT makes SQLite copy the text, because terms is destroyed at the
                // end of this block.
                sqlite3_bind_text(st, 1, terms.c_str(), -1, SQLITE_TRANSIENT);
            }
            // Hits are counted by stepping through every row, and all of that stepping is inside
            // the timed span.
            count = 0;
            int step;
            while ((step = sqlite3_step(st)) == SQLITE_ROW)
                ++count;
            if (step != SQLITE_DONE)
                die(std::string("FTS5 query failed: ") + sqlite3_errmsg(db));
            // Reset, so the same prepared statement can run again on the next pass.
            sqlite3_reset(st);
            double t = ms_since(s);
            if (r >= 0)
                ms.push_back(t);
        }
        report_latencies("lat." + q.name, ms);
        report("hits." + q.name, count);
    }
    sqlite3_finalize(match);
    sqlite3_finalize(by_num);
    sqlite3_finalize(all);
    sqlite3_close(db);
    report("open_ms", open_ms);
    return 0;
}

// One ordered scan of all lyrics plus splitting them into words: what any index build must do.
int phase_floor(const Args &a)
{
    // The time includes opening the database, as in the other phases' build figures.
    auto t0 = Clock::now();
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(need(a, "--db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        die("cannot open database");
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, "SELECT num, lyrics FROM media_lyrics ORDER BY num", -1, &st, nullptr);
    text_buf_t buf{};
    uint64_t words = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        const char *t = reinterpret_cast<const char *>(sqlite3_column_text(st, 1));
        // A NULL lyric is split as an empty string. A negative result adds nothing.
        int n = text_split(&buf, t ? t : "");
        if (n > 0)
            words += static_cast<uint64_t>(n);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    text_buf_free(&buf);
    report("floor_ms", ms_since(t0));
    report("words", static_cast<double>(words));
    return 0;
}

// An unknown phase name ends with exit 1. The parent reports that as the phase failing.
int run_phase(const std::string &phase, const Args &a)
{
    if (phase == "gen")
        return phase_gen(a);
    if (phase == "pick")
        return phase_pick(a);
    if (phase == "build")
        return phase_build(a);
    if (phase == "search")
        return phase_search(a);
    if (phase == "fts-build")
        return phase_fts_build(a);
    if (phase == "fts-search")
        return phase_fts_search(a);
    if (phase == "floor")
        return phase_floor(a);
    die("unknown phase " + phase);
}

// --- the parent ------------------------------------------------------------------------------

using Figures = std::map<std::string, std::string>;

// Runs this same program again through /proc/self/exe with args. The child's standard output goes
// into a pipe, and its standard error stays shared, so its messages appear directly. The parent
// collects every key=value line, where a later duplicate key wins. Any exit other than 0 ends the
// benchmark, named by args[1], the phase name.
Figures run_child(const std::vector<std::string> &args)
{
    int fds[2];
    if (pipe(fds) != 0)
        die("pipe failed");
    pid_t pid = fork();
    if (pid < 0)
        die("fork failed");
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        std::vector<char *> argv;
        // execv wants non-const char pointers, so argv[0] comes from a writable static array.
        static char self[] = "/proc/self/exe";
        argv.push_back(self);
        for (const auto &s : args)
            argv.push_back(const_cast<char *>(s.c_str()));
        argv.push_back(nullptr);
        execv("/proc/self/exe", argv.data());
        // _exit skips the exit handlers and stdio flushing that the child inherited from the
        // parent, if exec fails.
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buf[65536];
    ssize_t n;
    // All output is read before waiting. A child writing more than the pipe holds would otherwise
    // block forever.
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        die("phase " + args[1] + " failed");
    Figures f;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        size_t eq = line.find('=');
        if (eq != std::string::npos)
            f[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return f;
}

// A missing key reads as 0. For example, every FTS5 figure is 0 under --no-fts.
double num(const Figures &f, const std::string &key)
{
    auto it = f.find(key);
    return it == f.end() ? 0.0 : std::stod(it->second);
}

std::vector<double> latencies(const Figures &f, const std::string &key)
{
    std::vector<double> out;
    auto it = f.find(key);
    if (it == f.end())
        return out;
    std::istringstream in(it->second);
    std::string v;
    while (std::getline(in, v, ','))
        out.push_back(std::stod(v));
    return out;
}

// Rounds p·(n−1) to the nearest index, unlike the nearest-rank percentile in bench_queries.h.
// Example: 50 figures with p = 0.5 give index 25 (24.5 + 0.5). With p = 0.99 they give index 49,
// the largest. Nine queries of 50 runs give 450 figures, and p = 0.99 then picks index 445.
double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

// One catalogue size's results. Each Figures map is one child phase's output. build_no_index stays
// empty except at 50,000 songs.
struct SizeFigures {
    uint32_t songs = 0;
    double db_mb = 0;
    Figures build, search, fts_build, fts_search, floor, build_no_index;
    std::vector<Query> queries;
    double p50 = 0, p99 = 0, fts_p50 = 0, fts_p99 = 0;
};

std::string catalogue_path(const fs::path &work, uint32_t songs, uint64_t seed, bool lyrics_index,
                           const char *ext)
{
    // Example: catalogue-50000-s1.db, or catalogue-50000-s1-noindex.db without the lyrics index.
    // All of a size's work files share this stem and differ only in extension.
    return (work / ("catalogue-" + std::to_string(songs) + "-s" + std::to_string(seed) +
                    (lyrics_index ? "" : "-noindex") + ext))
        .string();
}

void ensure_catalogue(const fs::path &work, uint32_t songs, uint64_t seed, bool lyrics_index, bool fresh)
{
    std::string db = catalogue_path(work, songs, seed, lyrics_index, ".db");
    std::string alt = catalogue_path(work, songs, seed, lyrics_index, ".alt");
    // With --fresh, the catalogue is generated again on every call, even when the files are there.
    if (!fresh && fs::exists(db) && fs::exists(alt))
        return;
    std::fprintf(stderr, "generating %u songs%s...\n", songs, lyrics_index ? "" : " (no lyrics index)");
    run_child({"--phase", "gen", "--songs", std::to_string(songs), "--seed", std::to_string(seed), "--lyrics-index",
               lyrics_index ? "1" : "0", "--db", db, "--alt", alt});
}

// A text cut or padded to a width in characters (not bytes: the queries are partly Cyrillic).
std::string column(const std::string &text, size_t width)
{
    std::string out;
    size_t chars = 0;
    // Counts characters as bytes that are not UTF-8 continuation bytes. Once width−3 characters
    // are taken and more than three bytes remain, it ends with "...". Example: at width 26, a
    // 30-letter Latin text becomes 23 letters and "...". The result is padded with spaces to the
    // width.
    for (size_t i = 0; i < text.size(); ++i) {
        bool lead = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        if (lead && chars == width - 3 && text.size() - i > 3) {
            out += "...";
            chars += 3;
            break;
        }
        chars += lead;
        out += text[i];
    }
    return out + std::string(width > chars ? width - chars : 0, ' ');
}

void print_size(const SizeFigures &s, bool with_fts)
{
    std::printf("\n== %u songs (content.db %.1f MB) ==\n", s.songs, s.db_mb);
    std::printf("%-34s %12s %12s %12s\n", "", "qimindex", with_fts ? "FTS5" : "", "floor");
    // to_string writes six decimals, and substr trims the result to fit the 12-wide column.
    // Without FTS5 the column is left blank.
    std::printf("%-34s %12.3f %12s %12.3f\n", "build (s)", num(s.build, "build_ms") / 1000,
                with_fts ? std::to_string(num(s.fts_build, "build_ms") / 1000).substr(0, 8).c_str() : "",
                num(s.floor, "floor_ms") / 1000);
    std::printf("%-34s %12.1f %12s\n", "peak memory of the build (MB)", num(s.build, "build_peak_kb") / 1024,
                with_fts ? std::to_string(num(s.fts_build, "build_peak_kb") / 1024).substr(0, 7).c_str() : "");
    std::printf("%-34s %12.3f\n", "open without cache (s)", num(s.build, "open_ms") / 1000);
    std::printf("%-34s %12.3f\n", "cache save (s)", num(s.build, "save_ms") / 1000);
    std::printf("%-34s %12.1f %12s\n", "cache / FTS5 database size (MB)", num(s.build, "cache_bytes") / 1e6,
                with_fts ? std::to_string(num(s.fts_build, "bytes") / 1e6).substr(0, 7).c_str() : "");
    std::printf("%-34s %12.3f %12s\n", "open with valid cache (s)", num(s.search, "open_ms") / 1000,
                with_fts ? std::to_string(num(s.fts_search, "open_ms") / 1000).substr(0, 7).c_str() : "");
    std::printf("%-34s %12.3f\n", "  of which database checksum (s)", num(s.search, "crc_ms") / 1000);
    std::printf("%-34s %12.1f\n", "peak memory, open + searches (MB)", num(s.search, "open_peak_kb") / 1024);
    // This row is printed only for the 50,000-song size, the only one with a catalogue without the
    // lyrics index.
    if (!s.build_no_index.empty())
        std::printf("%-34s %12.3f\n", "build, no index on lyrics num (s)", num(s.build_no_index, "build_ms") / 1000);
    std::printf("%-34s %12.3f %12s\n", "search p50 (ms)", s.p50, with_fts ? std::to_string(s.fts_p50).substr(0, 7).c_str() : "");
    std::printf("%-34s %12.3f %12s\n", "search p99 (ms)", s.p99, with_fts ? std::to_string(s.fts_p99).substr(0, 7).c_str() : "");
    std::printf("  %-24s %-26s %10s %8s %10s %8s\n", "query", "text", "median ms", "hits", "FTS5 ms", "hits");
    for (const Query &q : s.queries) {
        // Shows the median of the query's own latencies. The hits figure is the count from its
        // last run.
        std::printf("  %-24s %s %10.3f %8.0f", q.name.c_str(), column(q.text, 26).c_str(),
                    percentile(latencies(s.search, "lat." + q.name), 0.5), num(s.search, "hits." + q.name));
        if (with_fts)
            std::printf(" %10.3f %8.0f", percentile(latencies(s.fts_search, "lat." + q.name), 0.5),
                        num(s.fts_search, "hits." + q.name));
        std::printf("\n");
    }
}

void check(bool ok, const std::string &what, int &failures)
{
    std::printf("  [%s] %s\n", ok ? "ok" : "MISSED", what.c_str());
    if (!ok)
        ++failures;
}

constexpr const char *kUsage =
    "usage: bench-index [--sizes N,N,...] [--work DIR] [--seed S] [--runs N] [--no-fts] [--fresh]\n"
    "Times the song index (build, cache, search) on generated catalogues beside SQLite FTS5 and a\n"
    "floor, then checks the targets; takes minutes. Exit status: 0 targets met, 3 one missed,\n"
    "2 bad arguments, 1 a failure.\n"
    "  --sizes N,N,...  catalogue sizes in songs, each 10 to 200000 (default 10000,50000,100000)\n"
    "  --work DIR       folder of the work files: catalogues, index caches, FTS5 databases\n"
    "                   (default $TMPDIR/qim-bench-index); made if missing, kept and reused\n"
    "                   by later runs\n"
    "  --seed S         catalogue seed (default 1)\n"
    "  --runs N         runs of each query, 1 to 10000 (default 50)\n"
    "  --no-fts         leave out SQLite FTS5\n"
    "  --fresh          generate the catalogues again even when the work folder has them\n";

// temp_directory_path throws when no temporary folder can be found. This struct is built inside
// main's try, so that case ends with exit 1.
struct BenchOptions {
    std::vector<uint32_t> sizes = {10000, 50000, 100000};
    fs::path work = fs::temp_directory_path() / "qim-bench-index";
    uint64_t seed = 1;
    int runs = 50;
    bool with_fts = true, fresh = false;
};

int usage_error(const std::string &message)
{
    std::fprintf(stderr, "bench-index: %s\n%s", message.c_str(), kUsage);
    return 2;
}

// A whole decimal number within [lo, hi]: no sign, no blanks, nothing after it.
bool parse_number(const std::string &text, uint64_t lo, uint64_t hi, uint64_t *value)
{
    // Allowing only digits rules out signs and blanks. The limit of 20 digits is the length of
    // UINT64_MAX, and strtoull sets ERANGE for a 20-digit value above it.
    if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    errno = 0;
    unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
    if (errno != 0 || v < lo || v > hi)
        return false;
    *value = v;
    return true;
}

// Sizes the catalogue generator accepts; an empty list or item is refused.
bool parse_sizes(const std::string &text, std::vector<uint32_t> *sizes, std::string *problem)
{
    // getline yields no item after a trailing comma, so text.back() is checked separately below.
    // Example: "10000,,50000" fails on the empty item as not a number, while "10000," fails the
    // final check. check_options returns an empty string for an accepted size.
    sizes->clear();
    std::string item;
    std::istringstream in(text);
    while (std::getline(in, item, ',')) {
        uint64_t v = 0;
        std::string why = "not a number";
        if (parse_number(item, 0, UINT32_MAX, &v)) {
            catalogue_gen::Options o;
            o.songs = static_cast<uint32_t>(v);
            why = catalogue_gen::check_options(o);
        }
        if (!why.empty()) {
            *problem = "--sizes: '" + item + "': " + why;
            return false;
        }
        sizes->push_back(static_cast<uint32_t>(v));
    }
    if (sizes->empty() || text.back() == ',') {
        *problem = "--sizes needs a list of song counts, such as 10000,50000";
        return false;
    }
    return true;
}

// Returns -1 when the options are good, else the exit code.
int parse_options(int argc, char **argv, BenchOptions &o)
{
    // Returns 0 after printing help, 2 on a bad argument, and -1 to go on. A repeated option keeps
    // its last value; --sizes clears the earlier list first.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--no-fts") {
            o.with_fts = false;
            continue;
        }
        if (arg == "--fresh") {
            o.fresh = true;
            continue;
        }
        if (arg != "--sizes" && arg != "--work" && arg != "--seed" && arg != "--runs")
            return usage_error("unknown argument " + arg);
        if (i + 1 >= argc)
            return usage_error("missing value for " + arg);
        const std::string value = argv[++i];
        uint64_t v = 0;
        std::string problem;
        if (arg == "--sizes" && !parse_sizes(value, &o.sizes, &problem))
            return usage_error(problem);
        if (arg == "--seed") {
            if (!parse_number(value, 0, UINT64_MAX, &v))
                return usage_error("--seed needs a whole number, not '" + value + "'");
            o.seed = v;
        }
        if (arg == "--runs") {
            if (!parse_number(value, 1, 10000, &v))
                return usage_error("--runs needs a whole number from 1 to 10000, not '" + value + "'");
            o.runs = static_cast<int>(v);
        }
        if (arg == "--work") {
            if (value.empty())
                return usage_error("--work needs a folder");
            o.work = value;
        }
    }
    // The work folder is made only after every argument has been accepted.
    return benchopts::makeWorkFolder("bench-index", o.work.string()) ? -1 : 2;
}

// Bytes per song of the work files, measured on generated catalogues and rounded up: the
// database, the index cache, the FTS5 database.
constexpr double kDatabaseBytesPerSong = 2100, kCacheBytesPerSong = 420, kFtsBytesPerSong = 3800;

// Example: sizes 10000,50000,100000 with FTS5 cost 6320 bytes per song, and 8840 at 50,000 because
// of the extra catalogue. The total is 63.2 + 442 + 632 million bytes, reported as 1137 MB.
double estimated_work_mb(const BenchOptions &o)
{
    double bytes = 0;
    for (uint32_t songs : o.sizes) {
        double per_song = kDatabaseBytesPerSong + kCacheBytesPerSong + (o.with_fts ? kFtsBytesPerSong : 0);
        if (songs == 50000)
            per_song += kDatabaseBytesPerSong + kCacheBytesPerSong; // the catalogue without a lyrics index
        bytes += per_song * songs;
    }
    return bytes / 1e6;
}

// Sums only the regular files directly inside dir, not those in subfolders.
double folder_mb(const fs::path &dir)
{
    std::error_code ec;
    uintmax_t bytes = 0;
    for (const auto &e : fs::directory_iterator(dir, ec))
        if (e.is_regular_file(ec))
            bytes += e.file_size(ec);
    return static_cast<double>(bytes) / 1e6;
}

// Declared here so that main can come before its definition.
int run_benchmark(const BenchOptions &o);

} // namespace

int main(int argc, char **argv)
{
    try {
        // A child started by run_child takes this path. It skips option parsing and the work
        // folder.
        if (argc >= 3 && std::string(argv[1]) == "--phase")
            return run_phase(argv[2], parse_pairs(argc, argv, 3));
        BenchOptions o;
        int rc = parse_options(argc, argv, o);
        // 0 (help) and 2 (bad options) end the program here. -1 goes on to the benchmark.
        if (rc >= 0)
            return rc;
        return run_benchmark(o);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench-index: %s\n", e.what());
        return 1;
    }
}

namespace {

int run_benchmark(const BenchOptions &o)
{
    const std::vector<uint32_t> &sizes = o.sizes;
    const fs::path &work = o.work;
    const uint64_t seed = o.seed;
    const int runs = o.runs;
    const bool with_fts = o.with_fts, fresh = o.fresh;
    std::fprintf(stderr, "work files in %s: about %.0f MB (%s), kept for later runs; remove the folder to free it\n",
                 work.string().c_str(), estimated_work_mb(o),
                 with_fts ? "catalogues, index caches, FTS5 databases" : "catalogues and index caches");

    std::vector<SizeFigures> all;
    for (uint32_t songs : sizes) {
        SizeFigures s;
        s.songs = songs;
        // The phases must run in this order. pick writes the query file that search and fts-search
        // read, and build writes the cache that search requires.
        ensure_catalogue(work, songs, seed, true, fresh);
        std::string db = catalogue_path(work, songs, seed, true, ".db");
        std::string alt = catalogue_path(work, songs, seed, true, ".alt");
        std::string cache = catalogue_path(work, songs, seed, true, ".index");
        std::string queries = catalogue_path(work, songs, seed, true, ".queries");
        std::string fts = catalogue_path(work, songs, seed, true, ".fts");
        s.db_mb = static_cast<double>(fs::file_size(db)) / 1e6;
        std::fprintf(stderr, "%u songs: picking queries, building, searching...\n", songs);
        run_child({"--phase", "pick", "--db", db, "--out", queries});
        s.queries = read_queries(queries);
        s.floor = run_child({"--phase", "floor", "--db", db});
        s.build = run_child({"--phase", "build", "--db", db, "--alt", alt, "--cache", cache});
        s.search = run_child({"--phase", "search", "--db", db, "--alt", alt, "--cache", cache, "--queries", queries,
                              "--runs", std::to_string(runs)});
        // The catalogue without a lyrics index is made and built only at 50,000 songs, for the
        // comparison target below.
        if (songs == 50000) {
            ensure_catalogue(work, songs, seed, false, fresh);
            s.build_no_index = run_child({"--phase", "build", "--db", catalogue_path(work, songs, seed, false, ".db"),
                                          "--alt", catalogue_path(work, songs, seed, false, ".alt"), "--cache",
                                          catalogue_path(work, songs, seed, false, ".index")});
        }
        if (with_fts) {
            std::fprintf(stderr, "%u songs: FTS5...\n", songs);
            s.fts_build = run_child({"--phase", "fts-build", "--db", db, "--fts", fts});
            s.fts_search = run_child({"--phase", "fts-search", "--db", db, "--fts", fts, "--queries", queries,
                                      "--runs", std::to_string(runs)});
        }
        // All queries' latencies at this size are pooled, so p50 and p99 describe the whole mix.
        // Without FTS5, theirs stays empty and its percentiles are 0.
        std::vector<double> ours, theirs;
        for (const Query &q : s.queries) {
            auto l = latencies(s.search, "lat." + q.name);
            ours.insert(ours.end(), l.begin(), l.end());
            auto f = latencies(s.fts_search, "lat." + q.name);
            theirs.insert(theirs.end(), f.begin(), f.end());
        }
        s.p50 = percentile(ours, 0.5);
        s.p99 = percentile(ours, 0.99);
        s.fts_p50 = percentile(theirs, 0.5);
        s.fts_p99 = percentile(theirs, 0.99);
        print_size(s, with_fts);
        // Flushed so that each size's table shows before the next size's long phases begin.
        std::fflush(stdout);
        all.push_back(s);
    }

    int failures = 0;
    std::printf("\n== targets ==\n");
    for (const SizeFigures &s : all) {
        // Targets are checked only at 50,000 songs. If --sizes leaves that size out, nothing is
        // checked and the exit status is 0.
        if (s.songs != 50000)
            continue;
        double build = num(s.build, "build_ms");
        if (with_fts)
            check(build <= num(s.fts_build, "build_ms") / 2, "50,000: build at most half of FTS5's time", failures);
        check(build <= 2 * num(s.floor, "floor_ms"), "50,000: build within 2x the floor", failures);
        check(num(s.build, "build_peak_kb") / 1024 < 350, "50,000: peak memory under 350 MB", failures);
        check(num(s.search, "open_ms") < 1000, "50,000: open with a valid cache under 1 s", failures);
        check(s.p99 < 10, "50,000: search p99 under 10 ms", failures);
        check(s.p50 < 2, "50,000: search p50 under 2 ms", failures);
        if (!s.build_no_index.empty())
            check(num(s.build_no_index, "build_ms") <= 2 * build,
                  "50,000 without a lyrics index: build within 2x of the indexed one", failures);
        for (const SizeFigures &t : all) {
            if (t.songs != 100000)
                continue;
            // Each scaling figure is the 100,000-song result divided by the 50,000-song one.
            // Example: a 4000 ms build at 50,000 allows up to 9200 ms at 100,000.
            double ratio = num(t.build, "build_ms") / build;
            char line[160];
            std::snprintf(line, sizeof line, "100,000 vs 50,000: build %.2fx, peak memory %.2fx, open %.2fx (at most 2.3x)",
                          ratio, num(t.build, "build_peak_kb") / num(s.build, "build_peak_kb"),
                          num(t.search, "open_ms") / num(s.search, "open_ms"));
            check(ratio <= 2.3 && num(t.build, "build_peak_kb") / num(s.build, "build_peak_kb") <= 2.3 &&
                      num(t.search, "open_ms") / num(s.search, "open_ms") <= 2.3,
                  line, failures);
        }
    }
    std::fprintf(stderr, "work files in %s: %.0f MB\n", work.string().c_str(), folder_mb(work));
    // Exit status 3 when any check was missed.
    return failures == 0 ? 0 : 3;
}

} // namespace
