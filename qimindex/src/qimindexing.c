/*
 * Index building: one song per call, so that the application can run a step per event-loop turn
 * and show progress.
 *
 * Lyrics are looked up by song number. On a database whose media_lyrics has an index on the song
 * number that lookup is cheap; without one, each lookup would scan the whole table and the build
 * would grow with the square of the catalogue. So the lookup statement is watched: once it is
 * seen scanning, the rows' numbers are read in one pass and each later lookup goes by row id.
 */
#define _POSIX_C_SOURCE 200809L

#include "qimmediadb_internal.h"

#include "qimplatform.h"
#include "qimsearch.h"

#include <assert.h>
#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define SQL_LYRICS_ROWS "SELECT num, rowid FROM media_lyrics;"
#define SQL_LYRICS_BY_ROWID "SELECT * FROM media_lyrics WHERE rowid=?;"

typedef struct lyrics_row {
    int32_t num;
    sqlite3_int64 rowid;
} lyrics_row;

struct mediadb_build {
    lyrics_row *rows; /* by number, then row id; the first row of each number only */
    size_t row_count;
    sqlite3_stmt *by_rowid; /* non-null once lookups go by row id */
    sqlite3_stmt *current;  /* the statement whose row holds the lyrics being indexed */
    int rows_unusable;      /* the table cannot be read by row id: lookups stay by number */
    int error;              /* QIM_MEDIADB_ERROR_SQLITE(rc) of a lyrics read that failed */
    int in_transaction;     /* the build reads inside one read transaction */
};

void mediadb_build_free(qim_mediadb_t *h)
{
    struct mediadb_build *b = h->build;
    if (!b)
        return;
    free(b->rows);
    sqlite3_finalize(b->by_rowid);
    if (h->lyrics_statement)
        sqlite3_reset(h->lyrics_statement);
    if (b->in_transaction)
        sqlite3_exec(h->database, "COMMIT;", NULL, NULL, NULL);
    free(b);
    h->build = NULL;
}

/* --- lyrics by row id ------------------------------------------------------------------------ */

/* SQLite's type affinity of a declared column type. */
static int text_affinity(const char *decltype)
{
    if (!decltype)
        return 0;
    char up[64];
    size_t n = 0;
    for (; decltype[n] && n < sizeof up - 1; ++n)
        up[n] = (char)toupper((unsigned char)decltype[n]);
    up[n] = '\0';
    if (strstr(up, "INT"))
        return 0;
    return strstr(up, "CHAR") || strstr(up, "CLOB") || strstr(up, "TEXT");
}

/* The int32 that "num = ?" would find this value equal to; 0 when there is none. */
static int row_number(sqlite3_stmt *st, int text_column, int32_t *num)
{
    switch (sqlite3_column_type(st, 0)) {
    case SQLITE_INTEGER: {
        sqlite3_int64 v = sqlite3_column_int64(st, 0);
        if (v < INT32_MIN || v > INT32_MAX)
            return 0;
        *num = (int32_t)v;
        return 1;
    }
    case SQLITE_FLOAT: {
        double v = sqlite3_column_double(st, 0);
        if (!(v >= INT32_MIN && v <= INT32_MAX) || v != (double)(int32_t)v)
            return 0;
        *num = (int32_t)v;
        return 1;
    }
    case SQLITE_TEXT: {
        /* A text column compares the number as its decimal text. */
        if (!text_column)
            return 0;
        const char *t = (const char *)sqlite3_column_text(st, 0);
        if (!t)
            return 0;
        char *end;
        errno = 0;
        long long v = strtoll(t, &end, 10);
        if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX)
            return 0;
        char canonical[16];
        snprintf(canonical, sizeof canonical, "%lld", v);
        if (strcmp(canonical, t) != 0)
            return 0;
        *num = (int32_t)v;
        return 1;
    }
    default:
        return 0;
    }
}

static int row_order(const void *a, const void *b)
{
    const lyrics_row *x = a, *y = b;
    if (x->num != y->num)
        return x->num < y->num ? -1 : 1;
    return (x->rowid > y->rowid) - (x->rowid < y->rowid);
}

/*
 * Reads every lyrics row's number in one pass. 0 when lookups go by row id from now on; 1 when
 * the table cannot be read that way (lookups stay by number); -1 on a read failure.
 */
static int switch_to_rows(qim_mediadb_t *h, struct mediadb_build *b)
{
    sqlite3_stmt *rows = NULL, *by_rowid = NULL;
    if (sqlite3_prepare_v2(h->database, SQL_LYRICS_ROWS, -1, &rows, NULL) != SQLITE_OK ||
        sqlite3_prepare_v2(h->database, SQL_LYRICS_BY_ROWID, -1, &by_rowid, NULL) != SQLITE_OK ||
        sqlite3_column_count(by_rowid) < MEDIADB_LYRICS_COLUMNS) {
        sqlite3_finalize(rows);
        sqlite3_finalize(by_rowid);
        return 1;
    }
    int text_column = text_affinity(sqlite3_column_decltype(rows, 0));
    lyrics_row *list = NULL;
    size_t count = 0, cap = 0;
    int rc = 0;
    for (;;) {
        int step = sqlite3_step(rows);
        if (step == SQLITE_DONE)
            break;
        if (step != SQLITE_ROW) {
            b->error = QIM_MEDIADB_ERROR_SQLITE(step);
            rc = -1;
            break;
        }
        int32_t num;
        if (!row_number(rows, text_column, &num))
            continue;
        if (count == cap) {
            size_t grown_cap = cap ? cap * 2 : 1024;
            lyrics_row *grown = realloc(list, grown_cap * sizeof *grown);
            if (!grown) {
                rc = 1; /* stay with lookups by number: slower, but they work */
                break;
            }
            list = grown;
            cap = grown_cap;
        }
        list[count].num = num;
        list[count].rowid = sqlite3_column_int64(rows, 1);
        ++count;
    }
    sqlite3_finalize(rows);
    if (rc != 0) {
        free(list);
        sqlite3_finalize(by_rowid);
        return rc;
    }
    /* An empty list may be a null pointer, which qsort must not be given. */
    if (count > 1)
        qsort(list, count, sizeof *list, row_order);
    /* The lookup by number steps once: the row with the lowest row id of that number. */
    size_t kept = 0;
    for (size_t i = 0; i < count; ++i)
        if (kept == 0 || list[kept - 1].num != list[i].num)
            list[kept++] = list[i];
    b->rows = list;
    b->row_count = kept;
    b->by_rowid = by_rowid;
    return 0;
}

static const lyrics_row *find_row(const struct mediadb_build *b, int32_t num)
{
    size_t lo = 0, hi = b->row_count;
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (b->rows[mid].num < num)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < b->row_count && b->rows[lo].num == num ? &b->rows[lo] : NULL;
}

/* Steps a lookup once: 0 with the lyrics (null when there is no row), or -1. */
static int step_lyrics(struct mediadb_build *b, sqlite3_stmt *st, const char **text)
{
    *text = NULL;
    b->current = st;
    int step = sqlite3_step(st);
    if (step == SQLITE_DONE)
        return 0;
    if (step != SQLITE_ROW) {
        b->error = QIM_MEDIADB_ERROR_SQLITE(step);
        return -1;
    }
    const unsigned char *t = sqlite3_column_text(st, MEDIADB_LYRICS_TEXT_COLUMN);
    if (!t && sqlite3_column_type(st, MEDIADB_LYRICS_TEXT_COLUMN) != SQLITE_NULL)
        return -1; /* out of memory converting the value */
    *text = t ? (const char *)t : "";
    return 0;
}

/* The lyrics of a song: 0 with the text (null: none), or -1 when the read fails. */
static int read_lyrics(qim_mediadb_t *h, int32_t num, const char **text)
{
    struct mediadb_build *b = h->build;
    *text = NULL;
    if (b->by_rowid) {
        const lyrics_row *row = find_row(b, num);
        if (!row)
            return 0;
        sqlite3_reset(b->by_rowid);
        if (sqlite3_bind_int64(b->by_rowid, 1, row->rowid) != SQLITE_OK)
            return -1;
        return step_lyrics(b, b->by_rowid, text);
    }
    sqlite3_stmt *st = h->lyrics_statement;
    sqlite3_reset(st);
    if (sqlite3_bind_int(st, 1, num) != SQLITE_OK)
        return -1;
    int rc = step_lyrics(b, st, text);
    if (rc == 0 && !b->rows_unusable && (sqlite3_stmt_status(st, SQLITE_STMTSTATUS_FULLSCAN_STEP, 0) > 0 ||
                    sqlite3_stmt_status(st, SQLITE_STMTSTATUS_AUTOINDEX, 0) > 0)) {
        /* The table has no index on the number. This song's text stays valid until the
           statement is reset; the next songs go by row id. */
        int switched = switch_to_rows(h, b);
        if (switched < 0)
            return -1;
        b->rows_unusable = switched != 0;
    }
    return rc;
}

/* Ends the lookup of the current song, whose text has been indexed. */
static void release_lyrics(struct mediadb_build *b)
{
    if (b->current)
        sqlite3_reset(b->current);
    b->current = NULL;
}

/* --- building -------------------------------------------------------------------------------- */

static void drop_index(qim_mediadb_t *h)
{
    qim_search_free(h->search_index.index);
    h->search_index.index = NULL;
    h->search_index.title_tag = NULL;
    h->search_index.artist_tag = NULL;
    h->search_index.lyrics_tag = NULL;
}

int qim_mediadb_begin_indexing(qim_mediadb_t *h)
{
    assert(h && h->database);
    /* A new build replaces any index, finished or not; until it ends, searches find nothing. */
    drop_index(h);
    mediadb_build_free(h);
    h->needs_indexing = 1;
    h->index_cursor = 0;
    h->build_error = 0;

    /* The last step of a build frees the alternates; a second build needs them again. */
    if (!h->alternates && h->alternates_filename) {
        int rc = alternates_load(h->alternates_filename, &h->alternates);
        if (rc != 0 && rc != ENOENT)
            return rc;
    }

    qim_search_index_t *index = qim_search_create(mediadb_song_bits(h));
    if (!index)
        return 12;
    h->search_index.index = index;
    h->search_index.title_tag = qim_search_get_tag(index, SEARCH_TAG_TITLE_NAME);
    h->search_index.artist_tag = qim_search_get_tag(index, SEARCH_TAG_ARTIST_NAME);
    h->search_index.lyrics_tag = qim_search_get_tag(index, SEARCH_TAG_LYRICS_NAME);
    h->build = calloc(1, sizeof *h->build);
    if (!h->search_index.title_tag || !h->search_index.artist_tag || !h->search_index.lyrics_tag || !h->build ||
        search_builder_begin(index) != 0) {
        drop_index(h);
        mediadb_build_free(h);
        return 12;
    }
    /*
     * One read transaction for the whole build: the songs are read from one state of the file,
     * and a lookup costs no lock and no check of the file for changes. (The file is replaced by
     * renaming a new one over it, which no lock on the old one delays.)
     */
    h->build->in_transaction = sqlite3_exec(h->database, "BEGIN;", NULL, NULL, NULL) == SQLITE_OK;
    return 0;
}

/* Adds every alternate of the first words of the (upper-cased) artist; 0, or -1. */
static int add_alternates(qim_mediadb_t *h, uint32_t num)
{
    if (!h->alternates)
        return 0;
    const char *words[TEXT_TOKENS_MAX + 1];
    if (text_tokens(&h->artist_words, h->artist_upper.data, words) < 0)
        return -1;
    for (int i = 0; words[i]; ++i) {
        const char **alternates;
        if (alternates_lookup(h->alternates, words[i], &alternates) != 0)
            return -1;
        if (!alternates)
            continue;
        int rc = 0;
        for (int k = 0; alternates[k] && rc == 0; ++k)
            if (qim_search_add_text(h->search_index.index, h->search_index.artist_tag, num, alternates[k]) < 0)
                rc = -1;
        free(alternates);
        if (rc != 0)
            return rc;
    }
    return 0;
}

/* Indexes one song's texts; 0, or -1. */
static int index_song(qim_mediadb_t *h, const qim_song_t *s)
{
    qim_search_index_t *index = h->search_index.index;
    uint32_t num = (uint32_t)s->num;
    if (search_builder_add_text(index, h->search_index.title_tag, num, s->title) != 0 ||
        search_builder_add_text(index, h->search_index.artist_tag, num, s->artist) != 0 ||
        search_builder_add_text(index, h->search_index.title_tag, num, s->movie) != 0)
        return -1;
    const char *lyrics;
    int rc = read_lyrics(h, s->num, &lyrics);
    if (rc == 0 && lyrics && search_builder_add_text(index, h->search_index.lyrics_tag, num, lyrics) != 0)
        rc = -1;
    release_lyrics(h->build);
    if (rc != 0)
        return rc;
    if (platform_utf8_toupper(&h->artist_upper, s->artist) != 0)
        return -1;
    return add_alternates(h, num);
}

/* The build is complete: the index serves searches from now on. */
static void finish(qim_mediadb_t *h)
{
    search_builder_end(h->search_index.index);
    mediadb_build_free(h);
    alternates_free(&h->alternates);
    h->needs_indexing = 0;
}

int qim_mediadb_index_next(qim_mediadb_t *h, uint32_t *cursor, uint32_t *count)
{
    assert(h && h->database && h->search_index.index);
    if (!h->search_index.index || !h->search_index.title_tag || !h->search_index.artist_tag ||
        !h->search_index.lyrics_tag)
        return -1;
    if (h->song_count == 0 || !h->needs_indexing) {
        /* Nothing (left) to index: the build is complete. */
        if (cursor)
            *cursor = h->song_count ? h->song_count - 1 : 0;
        if (count)
            *count = h->song_count;
        if (h->needs_indexing)
            finish(h);
        return 1;
    }
    if (index_song(h, h->songs[h->index_cursor].song) != 0) {
        h->build_error = h->build->error != 0 ? h->build->error : QIM_MEDIADB_ERROR_NO_MEMORY;
        return -1;
    }
    if (cursor)
        *cursor = h->index_cursor;
    if (count)
        *count = h->song_count;
    if (h->index_cursor + 1 < h->song_count) {
        h->index_cursor++;
        return 0;
    }
    finish(h);
    return 1;
}

int qim_mediadb_index_error(const qim_mediadb_t *h)
{
    assert(h);
    return h->build_error;
}
