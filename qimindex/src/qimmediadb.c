/*
 * The song index handle: the song database (read-only), the song records, lookups by number and
 * by position, and the black list.
 *
 * The database is the karaoke machine's file and is read defensively: rows without a song number
 * are skipped, a table with fewer columns than a song needs fails the open, and a song number
 * that is not in the table is an answer ("no such song"), never a fault.
 */
#define _POSIX_C_SOURCE 200809L

#include "qimmediadb_internal.h"

#include "qimsearch.h"

#include <assert.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* Columns of media_info that hold texts; the others up to 9 are integers. */
enum { COL_TEXT10 = 10, COL_TITLE = 11, COL_ARTIST = 12, COL_MOVIE = 15, INT_COLUMNS = 10 };

static const char empty_text[] = "";

/* --- texts ----------------------------------------------------------------------------------- */

/*
 * Sorting compares texts that mostly share their first bytes, so the shared bytes are skipped
 * without decoding them. A byte that is not a continuation byte (10xxxxxx) always begins a
 * character, however the bytes before it decode (a character's tail is continuation bytes
 * only), so from the last such byte at or before the first difference both texts decode
 * alike up to there, and the comparison starts at it.
 */
int utf8_strcmp(const char *a, const char *b)
{
    size_t i = 0;
    while (a[i] == b[i]) {
        if (a[i] == '\0')
            return 0;
        ++i;
    }
    while (i > 0 && (((unsigned char)a[i] & 0xC0) == 0x80 || ((unsigned char)b[i] & 0xC0) == 0x80))
        --i;
    a += i;
    b += i;
    for (;;) {
        int32_t ca = tst_utf8_next(&a);
        int32_t cb = tst_utf8_next(&b);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (ca == 0)
            return 0;
    }
}

void mediadb_fix_title(char *title)
{
    char *w = title;
    const char *r = title;
    while (*r) {
        if (r[0] == '/' && r[1] == '/') {
            *w++ = ' ';
            r += 2;
        } else {
            *w++ = *r++;
        }
    }
    *w = '\0';
}

/* --- reading the song table ------------------------------------------------------------------ */

int mediadb_count_songs(sqlite3 *db, uint32_t *count)
{
    sqlite3_stmt *st = NULL;
    int rc = sqlite3_prepare_v2(db, MEDIADB_SQL_COUNT_SONGS, -1, &st, NULL);
    if (rc != SQLITE_OK)
        return rc;
    rc = sqlite3_step(st);
    if (rc != SQLITE_ROW)
        rc = QIM_MEDIADB_ERROR_SQLITE(rc); /* a read that failed, not a missing table */
    else {
        sqlite3_int64 n = sqlite3_column_int64(st, 0);
        if (n < 0 || (uint64_t)n > UINT32_MAX || (uint64_t)n > SIZE_MAX / sizeof(mediadb_entry_t)) {
            rc = 22;
        } else {
            *count = (uint32_t)n;
            rc = 0;
        }
    }
    sqlite3_finalize(st);
    return rc;
}

/* A text column: its bytes and length; NULL reads as the empty text. 0 or 12. */
static int column_text(sqlite3_stmt *st, int col, const char **text, size_t *len)
{
    if (sqlite3_column_type(st, col) == SQLITE_NULL) {
        *text = empty_text;
        *len = 0;
        return 0;
    }
    const unsigned char *t = sqlite3_column_text(st, col);
    if (!t)
        return 12; /* the only way a non-NULL value has no text */
    *text = (const char *)t;
    *len = (size_t)sqlite3_column_bytes(st, col);
    return 0;
}

int mediadb_read_song(sqlite3_stmt *st, qim_song_t **out)
{
    static const int text_columns[4] = {COL_TEXT10, COL_TITLE, COL_ARTIST, COL_MOVIE};
    const char *texts[4];
    size_t lens[4];
    size_t total = sizeof(qim_song_t);
    *out = NULL;
    for (int i = 0; i < 4; ++i) {
        if (column_text(st, text_columns[i], &texts[i], &lens[i]) != 0)
            return 12;
        total += lens[i] + 1;
    }
    qim_song_t *s = malloc(total);
    if (!s)
        return 12;
    int32_t values[INT_COLUMNS];
    for (int c = 0; c < INT_COLUMNS; ++c)
        values[c] = sqlite3_column_int(st, c);
    s->num = values[0];
    s->type = values[1];
    s->voice = values[2];
    s->bvocal = values[3];
    s->date = values[4];
    s->key = values[5];
    s->tempo = values[6];
    s->genre = values[7];
    s->duration = values[8];
    s->column9_value = values[9];

    char *p = (char *)(s + 1);
    const char **slots[4] = {&s->column10_text, &s->title, &s->artist, &s->movie};
    for (int i = 0; i < 4; ++i) {
        memcpy(p, texts[i], lens[i]);
        p[lens[i]] = '\0';
        *slots[i] = p;
        p += lens[i] + 1;
    }
    mediadb_fix_title((char *)s->title);
    s->column13_text = empty_text;
    s->column14_text = empty_text;
    *out = s;
    return 0;
}

static void free_songs(mediadb_entry_t *songs, uint32_t count)
{
    if (!songs)
        return;
    for (uint32_t i = 0; i < count; ++i)
        free(songs[i].song);
    free(songs);
}

/* A song entry with the position of its row, so that sorting keeps equal numbers in row order. */
typedef struct ranked_entry {
    mediadb_entry_t e;
    uint32_t row;
} ranked_entry;

static int ranked_order(const void *a, const void *b)
{
    const ranked_entry *x = a, *y = b;
    if (x->e.num != y->e.num)
        return x->e.num < y->e.num ? -1 : 1;
    return x->row < y->row ? -1 : (x->row > y->row);
}

/*
 * The table is read in its own order, page after page: read in number order through the index
 * on num, a large catalogue whose rows were not stored in that order costs a page read per song.
 * (Number order in SQL would not do either: a number stored as text sorts after every integer
 * there while it reads as an integer here.) Lookups are binary searches, so the songs are put in
 * number order here; songs of one number keep the table's order.
 */
static int sort_songs(mediadb_entry_t *songs, uint32_t count)
{
    uint32_t i = 1;
    while (i < count && songs[i - 1].num <= songs[i].num)
        ++i;
    if (i >= count)
        return 0;
    ranked_entry *r = malloc((size_t)count * sizeof *r);
    if (!r)
        return 12;
    for (uint32_t k = 0; k < count; ++k) {
        r[k].e = songs[k];
        r[k].row = k;
    }
    qsort(r, count, sizeof *r, ranked_order);
    for (uint32_t k = 0; k < count; ++k)
        songs[k] = r[k].e;
    free(r);
    return 0;
}

/*
 * The song tables must be tables. A view or a virtual table runs whatever the file's author
 * wrote each time it is read, which may fail half-way or never end (a recursive view), and the
 * open runs on the caller's thread. Only the schema is read here. 0, QIM_MEDIADB_ERROR_NOT_TABLE,
 * or the SQLite code of reading the schema; a missing table shows when its statement is prepared.
 */
int mediadb_check_tables(sqlite3 *db)
{
    static const char *const names[] = {MEDIADB_TABLE_SONGS, MEDIADB_TABLE_LYRICS};
    sqlite3_stmt *st = NULL;
    /* Names are matched as SQLite matches them, without regard to ASCII case; the temporary
       schema, which SQLite looks in first, is empty on a connection of our own. */
    int rc = sqlite3_prepare_v2(db,
                                "SELECT type, rootpage FROM main.sqlite_master "
                                "WHERE name = ?1 COLLATE NOCASE AND type IN ('table', 'view');",
                                -1, &st, NULL);
    for (size_t i = 0; rc == SQLITE_OK && i < sizeof names / sizeof names[0]; ++i) {
        sqlite3_reset(st);
        rc = sqlite3_bind_text(st, 1, names[i], -1, SQLITE_STATIC);
        while (rc == SQLITE_OK) {
            int step = sqlite3_step(st);
            if (step == SQLITE_DONE)
                break;
            if (step != SQLITE_ROW) {
                rc = step;
                break;
            }
            const unsigned char *type = sqlite3_column_text(st, 0);
            /* a virtual table is a "table" without pages of its own */
            if (!type || strcmp((const char *)type, "table") != 0 || sqlite3_column_int64(st, 1) <= 0)
                rc = QIM_MEDIADB_ERROR_NOT_TABLE;
        }
    }
    sqlite3_finalize(st);
    return rc;
}

int mediadb_load_songs(qim_mediadb_t *h)
{
    sqlite3 *db = NULL;
    sqlite3_stmt *st = NULL;
    mediadb_entry_t *songs = NULL;
    uint32_t count = 0, n = 0;

    int rc = sqlite3_open_v2(h->dbfilename, &db, SQLITE_OPEN_READONLY, NULL);
    if (rc == SQLITE_OK)
        rc = mediadb_check_tables(db);
    if (rc == SQLITE_OK)
        rc = mediadb_count_songs(db, &count);
    if (rc == 0) {
        /* An empty table is a table of no songs, not a failed allocation. */
        songs = calloc(count ? count : 1, sizeof *songs);
        if (!songs)
            rc = 12;
    }
    if (rc == 0)
        rc = sqlite3_prepare_v2(db, MEDIADB_SQL_SELECT_SONGS, -1, &st, NULL);
    if (rc == 0 && sqlite3_column_count(st) < MEDIADB_SONG_COLUMNS)
        rc = 22;
    while (rc == 0 && n < count) {
        int step = sqlite3_step(st);
        if (step == SQLITE_DONE)
            break;
        if (step != SQLITE_ROW) {
            rc = QIM_MEDIADB_ERROR_SQLITE(step); /* a read that failed, not a missing table */
            break;
        }
        /* A row without a number is no song; skipping it keeps the last songs in the table. */
        if (sqlite3_column_type(st, 0) == SQLITE_NULL)
            continue;
        qim_song_t *song;
        rc = mediadb_read_song(st, &song);
        if (rc == 0) {
            songs[n].num = song->num;
            songs[n].song = song;
            ++n;
        }
    }
    sqlite3_finalize(st);
    if (rc == 0)
        rc = sort_songs(songs, n);
    if (rc != 0) {
        free_songs(songs, n);
        sqlite3_close(db);
        return rc;
    }
    h->database = db;
    h->songs = songs;
    h->song_count = n;
    return 0;
}

/* Prepares the lyrics statement once; the table must hold the lyrics column. */
static int prepare_lyrics(qim_mediadb_t *h)
{
    int rc = sqlite3_prepare_v2(h->database, MEDIADB_SQL_SELECT_LYRICS, -1, &h->lyrics_statement, NULL);
    if (rc != SQLITE_OK)
        return rc;
    if (sqlite3_column_count(h->lyrics_statement) < MEDIADB_LYRICS_COLUMNS)
        return 22;
    return 0;
}

/* --- lookups --------------------------------------------------------------------------------- */

uint32_t mediadb_position_of_num(const qim_mediadb_t *h, int32_t num)
{
    uint32_t lo = 0, hi = h->song_count;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (h->songs[mid].num < num)
            lo = mid + 1;
        else
            hi = mid;
    }
    return (lo < h->song_count && h->songs[lo].num == num) ? lo : h->song_count;
}

const qim_song_t *mediadb_song_at(const qim_mediadb_t *h, uint32_t position)
{
    return position < h->song_count ? h->songs[position].song : NULL;
}

const qim_song_t *mediadb_song_by_num(const qim_mediadb_t *h, int32_t num)
{
    return mediadb_song_at(h, mediadb_position_of_num(h, num));
}

int mediadb_has_num(const qim_mediadb_t *h, int32_t num)
{
    return mediadb_position_of_num(h, num) < h->song_count;
}

int mediadb_blacklisted(const qim_mediadb_t *h, int32_t num)
{
    return hashtable_get(h->blacklist, (uint32_t)num) != 0;
}

uint32_t mediadb_song_bits(const qim_mediadb_t *h)
{
    uint32_t bits = BITSET_SONG_BITS_MIN;
    if (h->song_count == 0)
        return bits;
    /* The table is in ascending number order: its last song has the highest number. A negative
       highest number leaves the least size; negative numbers are never found by words. */
    int32_t highest = h->songs[h->song_count - 1].num;
    while (highest >= 0 && bits < BITSET_SONG_BITS_MAX && ((uint32_t)highest >> bits) != 0)
        ++bits;
    return bits;
}

/* --- the handle ------------------------------------------------------------------------------ */

static char *copy_name(const char *name)
{
    return name ? strdup(name) : NULL;
}

/*
 * The index cache: the files' checksums are taken first, before either file is read, and a cache
 * is used only when it carries them. Anything else leaves the index to be built. The cache is read
 * after the song table, whose numbers size the index's song sets.
 */
static void open_index(qim_mediadb_t *h)
{
    h->needs_indexing = 1;
    if (mediadb_load_index(h, h->local_search_cache_index_filename) == 0)
        h->needs_indexing = 0;
}

/*
 * The database and the alternates file are read only when they are regular files: a FIFO would
 * block the open until some writer came, a device would be read without end. 0, the error number
 * of stat or of opening the file for reading, or QIM_MEDIADB_ERROR_NOT_REGULAR.
 */
static int check_source(const char *path)
{
    struct stat st;
    if (stat(path, &st) != 0)
        return errno != 0 ? errno : QIM_MEDIADB_ERROR_IO;
    if (!S_ISREG(st.st_mode))
        return QIM_MEDIADB_ERROR_NOT_REGULAR;
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno != 0 ? errno : QIM_MEDIADB_ERROR_IO;
    close(fd);
    return 0;
}

/*
 * A failure of the song database as callers see it. The statements are fixed and valid, so
 * SQLITE_ERROR while preparing them, like too few columns, means the tables are not the
 * machine's; other SQLite codes are marked so that they cannot be read as error numbers.
 */
static int database_result(int rc)
{
    if (rc == QIM_MEDIADB_ERROR_NO_MEMORY || rc == QIM_MEDIADB_ERROR_NOT_TABLE || rc <= QIM_MEDIADB_ERROR_SQLITE_BASE)
        return rc;
    if (rc == QIM_MEDIADB_ERROR_MALFORMED || rc == SQLITE_ERROR)
        return QIM_MEDIADB_ERROR_NOT_SONG_DB;
    return QIM_MEDIADB_ERROR_SQLITE(rc);
}

/* Where an open failed: the file and the code. */
typedef struct open_failure {
    int file;
    int code;
} open_failure;

static int fail(open_failure *why, int file, int code)
{
    why->file = file;
    why->code = code;
    return code;
}

static int check_sources(qim_mediadb_t *h, open_failure *why)
{
    int rc = check_source(h->dbfilename);
    if (rc != 0)
        return fail(why, QIM_MEDIADB_FILE_DATABASE, rc);
    /* A missing alternates file is no alternates (see below); anything else there must be a file. */
    if (h->alternates_filename) {
        rc = check_source(h->alternates_filename);
        if (rc != 0 && rc != ENOENT)
            return fail(why, QIM_MEDIADB_FILE_ALTERNATES, rc);
    }
    return 0;
}

static int load_alternates(qim_mediadb_t *h, open_failure *why)
{
    int rc = alternates_load(h->alternates_filename, &h->alternates);
    if (rc == ENOENT) {
        /* The machine has no alternates file, so none was downloaded: no alternates. */
        free(h->alternates_filename);
        h->alternates_filename = NULL;
        return 0;
    }
    return rc != 0 ? fail(why, QIM_MEDIADB_FILE_ALTERNATES, rc) : 0;
}

static int open_handle(qim_mediadb_t *h, const qim_mediadb_sum_t *database_sum, open_failure *why)
{
    int rc = check_sources(h, why);
    if (rc != 0)
        return rc;
    mediadb_take_checksums(h, database_sum);
    rc = mediadb_load_songs(h);
    if (rc != 0)
        return fail(why, QIM_MEDIADB_FILE_DATABASE, database_result(rc));
    open_index(h);
    rc = prepare_lyrics(h);
    if (rc != 0)
        return fail(why, QIM_MEDIADB_FILE_DATABASE, database_result(rc));
    if (h->alternates_filename) {
        rc = load_alternates(h, why);
        if (rc != 0)
            return rc;
    }
    h->blacklist = hashtable_create(hash_identity, hash_int_equal);
    if (!h->blacklist)
        return fail(why, QIM_MEDIADB_FILE_NONE, QIM_MEDIADB_ERROR_NO_MEMORY);
    /* The orders every search uses, made now rather than at the first keystroke. */
    mediadb_order_start(h);
    return 0;
}

qim_mediadb_t *qim_mediadb_open_summed(const char *dbfilename, const char *local_search_cache_index_filename,
                                       const char *alternates_filename, const qim_mediadb_sum_t *database_sum,
                                       int *failed_file, int *result)
{
    assert(dbfilename && local_search_cache_index_filename);
    open_failure why = {QIM_MEDIADB_FILE_NONE, QIM_MEDIADB_ERROR_NO_MEMORY};
    qim_mediadb_t *h = calloc(1, sizeof *h);
    int rc = QIM_MEDIADB_ERROR_NO_MEMORY;
    if (h) {
        h->dbfilename = copy_name(dbfilename);
        h->local_search_cache_index_filename = copy_name(local_search_cache_index_filename);
        h->alternates_filename = copy_name(alternates_filename);
        if (h->dbfilename && h->local_search_cache_index_filename &&
            (!alternates_filename || h->alternates_filename))
            rc = open_handle(h, database_sum, &why);
    }
    if (rc != 0) {
        qim_mediadb_close(h);
        h = NULL;
    } else {
        why.file = QIM_MEDIADB_FILE_NONE;
        why.code = 0;
    }
    if (failed_file)
        *failed_file = why.file;
    if (result)
        *result = why.code;
    return h;
}

qim_mediadb_t *qim_mediadb_open_checked(const char *dbfilename, const char *local_search_cache_index_filename,
                                        const char *alternates_filename, int *failed_file, int *result)
{
    return qim_mediadb_open_summed(dbfilename, local_search_cache_index_filename, alternates_filename, NULL,
                                   failed_file, result);
}

/* The statement's result has at least `columns` columns; 0 or an SQLite code (22: too few). */
static int check_columns(sqlite3 *db, const char *sql, int columns)
{
    sqlite3_stmt *st = NULL;
    int rc = sqlite3_prepare_v2(db, sql, -1, &st, NULL);
    if (rc == SQLITE_OK && sqlite3_column_count(st) < columns)
        rc = QIM_MEDIADB_ERROR_MALFORMED;
    sqlite3_finalize(st);
    return rc;
}

int qim_mediadb_check_database(const char *dbfilename)
{
    assert(dbfilename);
    int rc = check_source(dbfilename);
    if (rc != 0)
        return rc;
    sqlite3 *db = NULL;
    rc = sqlite3_open_v2(dbfilename, &db, SQLITE_OPEN_READONLY, NULL);
    /* preparing reads the schema only: junk and missing tables show, the rows are not read */
    if (rc == SQLITE_OK)
        rc = mediadb_check_tables(db);
    if (rc == SQLITE_OK)
        rc = check_columns(db, MEDIADB_SQL_COUNT_SONGS, 1);
    if (rc == SQLITE_OK)
        rc = check_columns(db, MEDIADB_SQL_SELECT_SONGS, MEDIADB_SONG_COLUMNS);
    if (rc == SQLITE_OK)
        rc = check_columns(db, MEDIADB_SQL_SELECT_LYRICS, MEDIADB_LYRICS_COLUMNS);
    sqlite3_close(db);
    return rc == SQLITE_OK ? 0 : database_result(rc);
}

qim_mediadb_t *qim_mediadb_open(const char *dbfilename, const char *local_search_cache_index_filename,
                                const char *alternates_filename)
{
    return qim_mediadb_open_checked(dbfilename, local_search_cache_index_filename, alternates_filename, NULL,
                                    NULL);
}

void qim_mediadb_close(qim_mediadb_t *h)
{
    if (!h)
        return;
    qim_search_free(h->search_index.index);
    mediadb_build_free(h);
    mediadb_order_free(h);
    free(h->dbfilename);
    free(h->alternates_filename);
    free(h->local_search_cache_index_filename);
    free_songs(h->songs, h->song_count);
    hashtable_free(h->blacklist);
    sqlite3_finalize(h->lyrics_statement);
    if (h->database) {
        int rc = sqlite3_close(h->database);
        assert(rc == SQLITE_OK);
        (void)rc;
    }
    alternates_free(&h->alternates);
    text_buf_free(&h->artist_upper);
    text_buf_free(&h->artist_words);
    free(h);
}

int qim_mediadb_needs_indexing(const qim_mediadb_t *h)
{
    assert(h);
    return (int)h->needs_indexing;
}

uint32_t qim_mediadb_song_count(const qim_mediadb_t *h)
{
    assert(h);
    return h->song_count;
}

const qim_song_t *qim_mediadb_song_at(const qim_mediadb_t *h, uint32_t position)
{
    assert(h);
    return mediadb_song_at(h, position);
}

int qim_mediadb_has_song(const qim_mediadb_t *h, int32_t num)
{
    assert(h);
    return mediadb_has_num(h, num);
}

const qim_song_t *qim_mediadb_song_by_num(const qim_mediadb_t *h, int32_t num)
{
    assert(h);
    return mediadb_song_by_num(h, num);
}

int qim_mediadb_blacklist_add(qim_mediadb_t *h, int32_t num)
{
    assert(h);
    /* The key is the number; the value only has to be non-zero (0 reads as absent), so that
       song 0 can be black-listed too. */
    return hashtable_put(h->blacklist, (uint32_t)num, 1) ? 0 : 12;
}

void qim_mediadb_blacklist_clear(qim_mediadb_t *h)
{
    assert(h);
    hashtable_clear(h->blacklist);
}

void qim_mediadb_blacklist_enable(qim_mediadb_t *h, int flag)
{
    assert(h);
    h->blacklist_enabled = flag != 0;
}
