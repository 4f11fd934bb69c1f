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
#include "qimplatform.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr const char *kUsage =
    "usage: qim-search --db FILE [--alt FILE] --cache FILE [--flags N] [--blacklist FILE] [-- QUERY...]\n"
    "  --db FILE         the song database (content.db)\n"
    "  --alt FILE        the alternates file (alternate.txt)\n"
    "  --cache FILE      the index cache (search.index); built and saved when missing or stale\n"
    "  --flags N         search flags, decimal or 0x-hex (default 0x7FFFF: everything)\n"
    "  --blacklist FILE  song numbers, one per line, left out of searches\n"
    "  -- QUERY...       queries; without them, one query per line of standard input\n";

struct Options {
    std::string db, alt, cache, blacklist;
    uint32_t flags = QIM_SEARCH_ALL;
    std::vector<std::string> queries;
    bool queries_given = false;
};

int usage_error(const std::string &message)
{
    std::fprintf(stderr, "qim-search: %s\n%s", message.c_str(), kUsage);
    return 2;
}

bool parse_flags(const char *text, uint32_t *flags)
{
    if (!text || !*text || *text == '-' || *text == '+')
        return false;
    char *end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(text, &end, 0);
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
            return 0;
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

bool load_blacklist(qim_mediadb_t *db, const std::string &path)
{
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "qim-search: cannot read %s\n", path.c_str());
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        char *end = nullptr;
        errno = 0;
        long v = std::strtol(line.c_str(), &end, 10);
        while (end && (*end == ' ' || *end == '\t' || *end == '\r'))
            ++end;
        if (line.empty() || end == line.c_str() || *end != '\0')
            continue;
        if (errno != 0 || v < INT32_MIN || v > INT32_MAX || qim_mediadb_blacklist_add(db, static_cast<int32_t>(v)) != 0) {
            std::fprintf(stderr, "qim-search: bad black-list entry '%s'\n", line.c_str());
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
        std::fprintf(stderr, "qim-search: cannot begin indexing (%d)\n", rc);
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
        std::fprintf(stderr, "qim-search: cannot save %s (%d)\n", cache.c_str(), rc);
    else
        std::fprintf(stderr, "saved %s\n", cache.c_str());
    return true;
}

void run_query(qim_mediadb_t *db, const std::string &query, uint32_t flags)
{
    text_buf_t upper = {};
    if (platform_utf8_toupper(&upper, query.c_str()) != 0) {
        std::fprintf(stderr, "qim-search: out of memory\n");
        std::exit(1);
    }
    qim_mediadb_result_t *r = qim_mediadb_search(db, upper.data, flags);
    text_buf_free(&upper);
    if (!r) {
        std::fprintf(stderr, "qim-search: out of memory\n");
        std::exit(1);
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
    qim_mediadb_t *db = qim_mediadb_open(o.db.c_str(), o.cache.c_str(), o.alt.empty() ? nullptr : o.alt.c_str());
    if (!db) {
        std::fprintf(stderr, "qim-search: cannot open %s\n", o.db.c_str());
        return 1;
    }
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
    return ok ? 0 : 1;
}
