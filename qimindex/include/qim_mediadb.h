/*
 * qim_mediadb: the song index library.
 *
 * One handle over a local, read-only copy of the karaoke machine's song database ("content.db").
 * Opening loads every song row into memory as a qim_song_t; records are found by song number and
 * by position, and stay valid (unchanged) until qim_mediadb_close. The handle also keeps the black
 * list that searches leave out, the alternates dictionary read from "alternate.txt", and the
 * full-text search index with its cache file.
 *
 * Paths are UTF-8. Texts are UTF-8. Several handles may live at once; each handle is used from
 * one thread at a time. A null handle is a programming error (assertion).
 *
 * Results of functions that can fail (QIM_MEDIADB_* below; the numbers are the contract, the
 * names only spell them): 0 success; 5 short read or write; 12 out of memory; 22 malformed data;
 * 1 index cache missing or invalid; the error number of a failed file open; a negative code of
 * the library's own, which no error number can take. Functions that return an object return null
 * on failure; qim_mediadb_open_checked says why. qim_mediadb_strerror gives any code a text.
 */
#ifndef QIM_MEDIADB_H
#define QIM_MEDIADB_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Kinds of song: bits of qim_song_t.type. */
#define MEDIA_TYPE_LIVE 1
#define MEDIA_TYPE_MIDI 2
#define MEDIA_TYPE_LOSSLESS 4

/* What a search looks at. */
#define QIM_SEARCH_GENRE_ALL_MASK 0xfff /* genre bits; all twelve set: no genre filter */
#define QIM_SEARCH_TEXT 0x1000          /* lyrics */
#define QIM_SEARCH_TITLE 0x2000         /* titles and movie names */
#define QIM_SEARCH_ARTIST 0x4000        /* artists and their alternates */
#define QIM_SEARCH_MOVIE 0x8000
#define QIM_SEARCH_LIVE 0x10000     /* songs of type MEDIA_TYPE_LIVE pass */
#define QIM_SEARCH_MIDI 0x20000     /* songs of type MEDIA_TYPE_MIDI pass */
#define QIM_SEARCH_LOSSLESS 0x40000 /* songs of type MEDIA_TYPE_LOSSLESS pass */
#define QIM_SEARCH_ALL 0x7ffff

/*
 * One song, read from one row of the table media_info (columns by position). Integer columns
 * that are NULL read as 0, text columns that are NULL as the empty string. The record and its
 * texts are one allocation owned by the handle.
 */
typedef struct qim_song {
    int32_t num;      /* column 0: the song number */
    int32_t type;     /* column 1: MEDIA_TYPE_* bits */
    int32_t voice;    /* column 2 */
    int32_t bvocal;   /* column 3: back vocal */
    int32_t date;     /* column 4: YYYYMM */
    int32_t key;      /* column 5 */
    int32_t tempo;    /* column 6 */
    int32_t genre;    /* column 7: twelve genre bits */
    int32_t duration; /* column 8 */
    int32_t column9_value;
    const char *column10_text;
    const char *title;  /* column 11, every "//" replaced by one space */
    const char *artist; /* column 12 */
    const char *column13_text; /* always "" */
    const char *column14_text; /* always "" */
    const char *movie;  /* column 15: the film the song comes from, or "" */
} qim_song_t;

/* Result codes. */
enum {
    QIM_MEDIADB_OK = 0,
    QIM_MEDIADB_ERROR_CACHE = 1,      /* index cache missing or invalid (the same number as EPERM) */
    QIM_MEDIADB_ERROR_IO = 5,         /* short read or write (EIO) */
    QIM_MEDIADB_ERROR_NO_MEMORY = 12, /* ENOMEM */
    QIM_MEDIADB_ERROR_MALFORMED = 22, /* EINVAL */
    /* Below zero: results no error number can take. */
    QIM_MEDIADB_ERROR_NO_INDEX = -1,     /* save: there is no complete index */
    QIM_MEDIADB_ERROR_NO_CHECKSUMS = -2, /* save: the files' checksums could not be taken at open */
    QIM_MEDIADB_ERROR_NOT_REGULAR = -3,  /* open: a directory, FIFO, device or socket, not a file */
    QIM_MEDIADB_ERROR_NOT_SONG_DB = -4,  /* open: an SQLite database without the song tables or columns */
    QIM_MEDIADB_ERROR_NOT_TABLE = -5,    /* open: a song table is a view or a virtual table */
    /* open: SQLite result code rc is reported as QIM_MEDIADB_ERROR_SQLITE(rc), at or below this. */
    QIM_MEDIADB_ERROR_SQLITE_BASE = -1000
};
#define QIM_MEDIADB_ERROR_SQLITE(rc) (QIM_MEDIADB_ERROR_SQLITE_BASE - (rc))

/*
 * A short English text for a result code, for logs and tools; never null. The library's own codes
 * have their texts, other positive codes are error numbers (the C library's strerror text), and
 * codes at or below QIM_MEDIADB_ERROR_SQLITE_BASE carry an SQLite result code (sqlite3_errstr).
 * 1 reads as both EPERM and a missing cache, which share the number.
 */
const char *qim_mediadb_strerror(int code);

typedef struct qim_mediadb qim_mediadb_t;

/* --- the handle ------------------------------------------------------------------------------ */

/*
 * Opens the song database read-only and loads every song. alternates_filename may be null (no
 * alternates); a file of that name that does not exist counts as an empty dictionary, as if no
 * name had been given. Returns the new handle, or null when the database cannot be opened or read
 * (missing tables, fewer columns than the songs need), the alternates file cannot be read,
 * either is there but is not a regular file, or memory runs out.
 */
qim_mediadb_t *qim_mediadb_open(const char *dbfilename, const char *local_search_cache_index_filename,
                                const char *alternates_filename);

/* Which file an open failed on. */
enum {
    QIM_MEDIADB_FILE_NONE = 0, /* neither: memory ran out */
    QIM_MEDIADB_FILE_DATABASE = 1,
    QIM_MEDIADB_FILE_ALTERNATES = 2
};

/*
 * qim_mediadb_open that says why it failed: on null, *failed_file (when given) receives a
 * QIM_MEDIADB_FILE_* and *result (when given) the code: an error number of the file (ENOENT,
 * EACCES, ...), QIM_MEDIADB_ERROR_NOT_REGULAR, QIM_MEDIADB_ERROR_NOT_SONG_DB,
 * QIM_MEDIADB_ERROR_NOT_TABLE (a song table that is a view or virtual table, never run),
 * QIM_MEDIADB_ERROR_SQLITE(rc) (such as a file that is not an SQLite database), 5, 12 or 22.
 * A database or alternates file that exists and is not a regular file is refused without being
 * read (a FIFO would block). The index cache never fails an open. On success both are 0.
 */
qim_mediadb_t *qim_mediadb_open_checked(const char *dbfilename, const char *local_search_cache_index_filename,
                                        const char *alternates_filename, int *failed_file, int *result);
void qim_mediadb_close(qim_mediadb_t *h);

/*
 * The index cache's checksum of a song database, taken from the bytes as whoever writes the file
 * writes them (a download), on a thread of its own, so that the open need not read the whole
 * file for it. qim_mediadb_sum_begin starts one (null when out of memory or no thread can be
 * had); qim_mediadb_sum_add hands it the next bytes of the file (copied; 0, or 12 after which
 * the sum is of no use); qim_mediadb_sum_end waits for the thread and binds the sum to the file
 * at `path` as it is then, once every byte was written (0; 1 when the file does not hold as many
 * bytes as were added; or the error number of stat). qim_mediadb_open_summed then uses the sum
 * instead of reading the file, as long as the database is still that file and unchanged (same
 * device, inode, size and modification time; a rename keeps them); otherwise, and for a sum
 * that did not end well, the file is read as by qim_mediadb_open_checked. The first end is final,
 * whatever its result: a later end returns that result again, and a later add returns 12 at once.
 * A sum is used by one thread at a time.
 */
typedef struct qim_mediadb_sum qim_mediadb_sum_t;
qim_mediadb_sum_t *qim_mediadb_sum_begin(void);
int qim_mediadb_sum_add(qim_mediadb_sum_t *sum, const void *bytes, size_t n);
int qim_mediadb_sum_end(qim_mediadb_sum_t *sum, const char *path);
void qim_mediadb_sum_free(qim_mediadb_sum_t *sum);
qim_mediadb_t *qim_mediadb_open_summed(const char *dbfilename, const char *local_search_cache_index_filename,
                                       const char *alternates_filename, const qim_mediadb_sum_t *database_sum,
                                       int *failed_file, int *result);

/*
 * Whether a file would open as a song database, without loading it: a regular file, SQLite, with
 * the tables (real tables, never views) and columns qim_mediadb_open reads (only the schema is
 * read). 0, or the code qim_mediadb_open_checked would give for the database. Rows that cannot
 * be read show only when they are read: by the open and the index build.
 */
int qim_mediadb_check_database(const char *dbfilename);

/* 1 when the search index has to be built before searching (no valid index cache was read). */
int qim_mediadb_needs_indexing(const qim_mediadb_t *h);

/* --- songs ----------------------------------------------------------------------------------- */

/* Number of songs read; positions 0 .. count-1 are in ascending song-number order. */
uint32_t qim_mediadb_song_count(const qim_mediadb_t *h);
/* The song at a position, or null when the position is not below the count. */
const qim_song_t *qim_mediadb_song_at(const qim_mediadb_t *h, uint32_t position);
int qim_mediadb_has_song(const qim_mediadb_t *h, int32_t num);
/* The song of that number, or null when there is no such song. */
const qim_song_t *qim_mediadb_song_by_num(const qim_mediadb_t *h, int32_t num);

/* --- black list ------------------------------------------------------------------------------ */

/* Adds a song number (any number, 0 included); 0, or 12 when out of memory (nothing changes). */
int qim_mediadb_blacklist_add(qim_mediadb_t *h, int32_t num);
/* Empties the black list; filtering stays on or off as it was. */
void qim_mediadb_blacklist_clear(qim_mediadb_t *h);
/* flag != 0: searches leave black-listed songs out. Off after open. */
void qim_mediadb_blacklist_enable(qim_mediadb_t *h, int flag);

/* --- index building ------------------------------------------------------------------------- */

/*
 * Begins building the search index: any index the handle holds is dropped, and searches find
 * nothing until the build completes. 0, 12 when out of memory, or the error of reading the
 * alternates file again (a second build after a complete one).
 */
int qim_mediadb_begin_indexing(qim_mediadb_t *h);

/*
 * Indexes the next song. *cursor (when given) receives the position of the song just indexed,
 * *count (when given) the number of songs. Returns 0 while songs remain, 1 when this was the last
 * song (the index is complete; an empty song table completes at once), -1 when the song could not
 * be indexed (its lyrics could not be read, or memory ran out): the build has failed and the
 * partial index is never searched.
 */
int qim_mediadb_index_next(qim_mediadb_t *h, uint32_t *cursor, uint32_t *count);
/* Why the last qim_mediadb_index_next returned -1: QIM_MEDIADB_ERROR_SQLITE(rc) when the lyrics
   could not be read, 12 when memory ran out; 0 while the build has not failed. */
int qim_mediadb_index_error(const qim_mediadb_t *h);

/* --- search ---------------------------------------------------------------------------------- */

/*
 * A search result: one allocation of 32-bit words; element 0 is the count n, elements 1 to n the
 * song numbers in rank order. Free it with qim_mediadb_free_result.
 */
typedef uint32_t qim_mediadb_result_t;

/*
 * Searches with an upper-cased UTF-8 text and QIM_SEARCH_* flags:
 *   the empty text: every song that the type, genre and black-list filters keep, by artist, then
 *     title;
 *   a song number the table holds (unless it is black-listed while filtering is on): that song
 *     and up to nine others of the same title and artist, in number order, unfiltered;
 *   anything else: the songs matching the text's first nine words in the tags the flags select
 *     (a last word that would leave no song is ignored), filtered, best score first, then by
 *     title, then by number.
 * Without a complete index every search finds nothing. Null when out of memory.
 */
qim_mediadb_result_t *qim_mediadb_search(qim_mediadb_t *h, const char *text, uint32_t flags);
void qim_mediadb_free_result(qim_mediadb_result_t *result);

/* --- the index cache ------------------------------------------------------------------------- */

/*
 * Writes the complete index to the cache file, bound to the song database and alternates file as
 * they were when the handle opened. The file is replaced only by a complete write. Only 0 is
 * success: QIM_MEDIADB_ERROR_NO_INDEX (-1) when there is no complete index;
 * QIM_MEDIADB_ERROR_NO_CHECKSUMS (-2) when the files' checksums could not be taken at open; the
 * error number of a failed file create or rename (1 is EPERM); 5 when a write fails; 12 when out
 * of memory. Nothing is written on failure.
 */
int qim_mediadb_save_index(qim_mediadb_t *h, const char *filename);

#ifdef __cplusplus
}
#endif

#endif
