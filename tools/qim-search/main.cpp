// qim-search: a command-line search over a song database, as the application searches it.
//
//   qim-search --db content.db [--alt alternate.txt] --cache search.index
//              [--flags 0x7FFFF] [--blacklist FILE] [-- QUERY...]
//
// Opens the database; when the cache is missing or stale, builds the index (progress on standard
// error) and saves it. Then each query (the words after "--", each one query, or else one query
// per line of standard input) is upper-cased as the application does and searched; the ranked
// songs are printed one per line as "number<TAB>title<TAB>artist", and an empty line ends the
// results of each query.
#include "qim_mediadb.h"
#include "qimcache.h"
#include "qimplatform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char *kUsage =
    "usage: qim-search --db FILE [--alt FILE] --cache FILE [--flags N] [--blacklist FILE] [-- QUERY...]\n"
    "  --db FILE         the song database (content.db)\n"
    "  --alt FILE        the alternates file (alternate.txt); when missing, no alternates\n"
    "  --cache FILE      the index cache (search.index); built and saved when missing or stale.\n"
    "                    It must not be the database or alternates file, and an existing file\n"
    "                    must be an index cache: anything else is refused, never overwritten\n"
    "  --flags N         search flags, decimal, or hexadecimal after 0x (default 0x7FFFF: all):\n"
    "                      0x1 to 0x800  genres 1 to 12, one bit each (all twelve, 0xFFF: any genre)\n"
    "                      0x1000   lyrics              0x2000   titles and movie names\n"
    "                      0x4000   artists             0x8000   movies\n"
    "                      0x10000  live songs          0x20000  MIDI songs\n"
    "                      0x40000  lossless songs\n"
    "  --blacklist FILE  song numbers, one per line, left out of searches\n"
    "  -- QUERY...       queries; without them, one query per line of standard input\n"
    "Exit status: 0 done; 1 a file could not be read, built or saved; 2 bad arguments or a refused file.\n";

// Exit statuses.
constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kRefused = 2;

struct Options {
    std::string db, alt, cache, blacklist;
    uint32_t flags = QIM_SEARCH_ALL;
    std::vector<std::string> queries;
    bool queries_given = false;
};

int usage_error(const std::string &message)
{
    std::fprintf(stderr, "qim-search: %s\n%s", message.c_str(), kUsage);
    return kRefused;
}

int refuse(const std::string &option, const std::string &path, const std::string &why)
{
    std::fprintf(stderr, "qim-search: refusing %s %s: %s\n", option.c_str(), path.c_str(), why.c_str());
    return kRefused;
}

// Decimal as the help says (a leading 0 is no octal), hexadecimal after 0x.
bool parse_flags(const char *text, uint32_t *flags)
{
    if (!text || !*text || *text == '-' || *text == '+')
        return false;
    int base = 10;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text += 2;
        if (!*text || *text == '-' || *text == '+')
            return false;
    }
    char *end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(text, &end, base);
    if (errno != 0 || *end != '\0' || v > 0xFFFFFFFFull)
        return false;
    *flags = static_cast<uint32_t>(v);
    return true;
}

// Returns -1 when the options are good, else the exit code.
int parse(int argc, char **argv, Options &o)
{
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--") {
            o.queries_given = true;
            for (++i; i < argc; ++i)
                o.queries.emplace_back(argv[i]);
            break;
        }
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return kOk;
        }
        if (i + 1 >= argc)
            return usage_error("missing value for " + arg);
        const char *value = argv[++i];
        if (arg == "--db")
            o.db = value;
        else if (arg == "--alt")
            o.alt = value;
        else if (arg == "--cache")
            o.cache = value;
        else if (arg == "--blacklist")
            o.blacklist = value;
        else if (arg == "--flags") {
            if (!parse_flags(value, &o.flags))
                return usage_error(std::string("bad flags: ") + value);
        } else
            return usage_error("unknown option " + arg);
    }
    if (o.db.empty() || o.cache.empty())
        return usage_error("--db and --cache are required");
    return -1;
}

// stat of a path (links followed); nullopt with errno when it fails.
std::optional<struct stat> stat_of(const std::string &path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return st;
}

bool same_file(const struct stat &a, const std::string &path)
{
    std::optional<struct stat> b = stat_of(path);
    return b && a.st_dev == b->st_dev && a.st_ino == b->st_ino;
}

// Whether the file begins with the index cache's magic. Opened without blocking (the caller has
// seen a regular file, but it may have been swapped since); errno set when it cannot be read.
bool has_cache_magic(const std::string &path, bool *readable)
{
    *readable = false;
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    char head[CACHE_MAGIC_BYTES];
    ssize_t got = read(fd, head, sizeof head);
    int saved = errno;
    close(fd);
    errno = saved;
    if (got < 0)
        return false;
    *readable = true;
    return got == CACHE_MAGIC_BYTES && std::memcmp(head, CACHE_MAGIC, CACHE_MAGIC_BYTES) == 0;
}

// The cache is replaced by a build: it must be neither source file, and whatever stands there now
// must be an index cache. -1 when it may be written, else the exit code.
int check_cache(const Options &o)
{
    std::optional<struct stat> st = stat_of(o.cache);
    if (!st) {
        if (errno == ENOENT)
            return -1;
        return refuse("--cache", o.cache, std::strerror(errno));
    }
    if (same_file(*st, o.db))
        return refuse("--cache", o.cache, "it is the song database given as --db " + o.db);
    if (!o.alt.empty() && same_file(*st, o.alt))
        return refuse("--cache", o.cache, "it is the alternates file given as --alt " + o.alt);
    if (!S_ISREG(st->st_mode))
        return refuse("--cache", o.cache, "not a regular file");
    bool readable = false;
    if (!has_cache_magic(o.cache, &readable)) {
        if (!readable)
            return refuse("--cache", o.cache, std::string("cannot read it: ") + std::strerror(errno));
        return refuse("--cache", o.cache, "not an index cache (it does not begin with " CACHE_MAGIC ")");
    }
    return -1;
}

// A missing alternates file means no alternates, which the user should hear about.
void warn_missing_alternates(const Options &o)
{
    if (!o.alt.empty() && !stat_of(o.alt) && errno == ENOENT)
        std::fprintf(stderr, "qim-search: warning: alternates file %s does not exist; searching without alternates\n",
                     o.alt.c_str());
}

// Opens the handle; on failure says which file and why. Null with the exit code in *code.
qim_mediadb_t *open_db(const Options &o, int *code)
{
    int file = 0, result = 0;
    qim_mediadb_t *db = qim_mediadb_open_checked(o.db.c_str(), o.cache.c_str(), o.alt.empty() ? nullptr : o.alt.c_str(),
                                                 &file, &result);
    if (db)
        return db;
    const char *why = qim_mediadb_strerror(result);
    *code = kFailed;
    if (file == QIM_MEDIADB_FILE_NONE) {
        std::fprintf(stderr, "qim-search: cannot open %s: %s\n", o.db.c_str(), why);
        return nullptr;
    }
    const bool is_db = file == QIM_MEDIADB_FILE_DATABASE;
    const std::string &path = is_db ? o.db : o.alt;
    const char *option = is_db ? "--db" : "--alt";
    if (result == QIM_MEDIADB_ERROR_NOT_REGULAR) {
        *code = refuse(option, path, why);
        return nullptr;
    }
    std::fprintf(stderr, "qim-search: cannot read the %s %s: %s\n", is_db ? "song database" : "alternates file",
                 path.c_str(), why);
    return nullptr;
}

// One black-list line: empty (or blank) is no entry; a song number is; anything else is an error.
enum class Entry { kNone, kNumber, kBad };

Entry parse_entry(const std::string &line, int32_t *num)
{
    const char *p = line.c_str();
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p == '\0' || *p == '\r')
        return Entry::kNone;
    char *end = nullptr;
    errno = 0;
    long long v = std::strtoll(p, &end, 10);
    if (end == p)
        return Entry::kBad;
    while (*end == ' ' || *end == '\t' || *end == '\r')
        ++end;
    if (*end != '\0' || errno != 0 || v < INT32_MIN || v > INT32_MAX)
        return Entry::kBad;
    *num = static_cast<int32_t>(v);
    return Entry::kNumber;
}

bool load_blacklist(qim_mediadb_t *db, const std::string &path)
{
    std::optional<struct stat> st = stat_of(path);
    if (!st || !S_ISREG(st->st_mode)) {
        std::fprintf(stderr, "qim-search: cannot read the black list %s: %s\n", path.c_str(),
                     st ? "not a regular file" : std::strerror(errno));
        return false;
    }
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "qim-search: cannot read the black list %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    std::string line;
    for (unsigned number = 1; std::getline(in, line); ++number) {
        int32_t num = 0;
        Entry entry = parse_entry(line, &num);
        if (entry == Entry::kBad) {
            std::fprintf(stderr, "qim-search: %s:%u: not a song number: '%s'\n", path.c_str(), number, line.c_str());
            return false;
        }
        if (entry == Entry::kNumber && qim_mediadb_blacklist_add(db, num) != 0) {
            std::fprintf(stderr, "qim-search: %s: %s\n", path.c_str(), qim_mediadb_strerror(QIM_MEDIADB_ERROR_NO_MEMORY));
            return false;
        }
    }
    qim_mediadb_blacklist_enable(db, 1);
    return true;
}

bool build_index(qim_mediadb_t *db, const std::string &cache)
{
    int rc = qim_mediadb_begin_indexing(db);
    if (rc != 0) {
        std::fprintf(stderr, "qim-search: cannot begin indexing: %s\n", qim_mediadb_strerror(rc));
        return false;
    }
    uint32_t cursor = 0, count = 0, next = 0;
    for (;;) {
        rc = qim_mediadb_index_next(db, &cursor, &count);
        if (rc < 0) {
            // A failed step reports nothing: the failing song is the one after the last indexed.
            std::fprintf(stderr, "\nqim-search: indexing failed at song position %u\n", next);
            return false;
        }
        next = cursor + 1;
        if (rc == 1 || cursor % 1000 == 0)
            std::fprintf(stderr, "\rindexing %u/%u", count ? cursor + 1 : 0, count);
        if (rc == 1)
            break;
    }
    std::fputc('\n', stderr);
    rc = qim_mediadb_save_index(db, cache.c_str());
    if (rc != 0)
        std::fprintf(stderr, "qim-search: cannot save the index cache %s: %s\n", cache.c_str(), qim_mediadb_strerror(rc));
    else
        std::fprintf(stderr, "saved %s\n", cache.c_str());
    return true;
}

void run_query(qim_mediadb_t *db, const std::string &query, uint32_t flags)
{
    text_buf_t upper = {};
    if (platform_utf8_toupper(&upper, query.c_str()) != 0) {
        std::fprintf(stderr, "qim-search: out of memory\n");
        std::exit(kFailed);
    }
    qim_mediadb_result_t *r = qim_mediadb_search(db, upper.data, flags);
    text_buf_free(&upper);
    if (!r) {
        std::fprintf(stderr, "qim-search: out of memory\n");
        std::exit(kFailed);
    }
    for (uint32_t i = 1; i <= r[0]; ++i) {
        const qim_song_t *s = qim_mediadb_song_by_num(db, static_cast<int32_t>(r[i]));
        std::printf("%d\t%s\t%s\n", static_cast<int32_t>(r[i]), s ? s->title : "", s ? s->artist : "");
    }
    std::printf("\n");
    std::fflush(stdout);
    qim_mediadb_free_result(r);
}

} // namespace

int main(int argc, char **argv)
{
    Options o;
    int rc = parse(argc, argv, o);
    if (rc >= 0)
        return rc;
    rc = check_cache(o);
    if (rc >= 0)
        return rc;
    warn_missing_alternates(o);
    qim_mediadb_t *db = open_db(o, &rc);
    if (!db)
        return rc;
    bool ok = true;
    if (qim_mediadb_needs_indexing(db))
        ok = build_index(db, o.cache);
    if (ok && !o.blacklist.empty())
        ok = load_blacklist(db, o.blacklist);
    if (ok) {
        if (o.queries_given) {
            for (const std::string &q : o.queries)
                run_query(db, q, o.flags);
        } else {
            std::string line;
            while (std::getline(std::cin, line)) {
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                run_query(db, line, o.flags);
            }
        }
    }
    qim_mediadb_close(db);
    return ok ? kOk : kFailed;
}
