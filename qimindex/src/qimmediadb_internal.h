/*
 * Internal interfaces of the song index library. Not installed.
 *
 *   qimplatform.c  case mapping and UTF-16 conversion (ICU), line reading, file opening
 *   tstunicode.c   UTF-8 reader and writer, text buffers, normaliser, word splitter
 *   tstset.c       song-number sets (the values of the search trees)
 *   bitset.c       bit sets of song numbers
 *   hashtable.c    integer hash table (black list, query scores)
 *   tst.c          ternary search trees and their arena
 *   alternates.c   the alternates dictionary ("alternate.txt")
 *   qimmediadb.c   the handle: song database, song records, lookups, black list
 *   qimsearch.c    the search index and the word query (qimsearchbuild.c: build word caches)
 *   qimindexing.c  index building, song by song
 *   qimmediasearch.c  the song search: empty text, song numbers, ranked word queries
 *   tstio.c, cachestream.c, qimcache.c, qimmediadb_cache.c  the index cache file
 *   qimmediadb_errors.c  texts of the result codes
 */
#ifndef QIMMEDIADB_INTERNAL_H
#define QIMMEDIADB_INTERNAL_H

#include "qim_mediadb.h"

#include <pthread.h>
#include <sqlite3.h>

#include "alternates.h"
#include "hashtable.h"
#include "tstunicode.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The tables the library reads, and the statements it runs on them. */
#define MEDIADB_TABLE_SONGS "media_info"
#define MEDIADB_TABLE_LYRICS "media_lyrics"
#define MEDIADB_SQL_COUNT_SONGS "SELECT count(num) FROM media_info;"
/* In the table's own order: the songs are put in number order in memory (mediadb_load_songs). */
#define MEDIADB_SQL_SELECT_SONGS "SELECT * FROM media_info;"
#define MEDIADB_SQL_SELECT_LYRICS "SELECT * FROM media_lyrics WHERE num=?;"

/* Columns a row needs: media_info up to the movie name (15), media_lyrics up to the text (1). */
#define MEDIADB_SONG_COLUMNS 16
#define MEDIADB_LYRICS_COLUMNS 2
#define MEDIADB_LYRICS_TEXT_COLUMN 1

typedef struct qim_search_index qim_search_index_t;
typedef struct qim_search_tag qim_search_tag_t;

typedef struct mediadb_entry {
    int32_t num;
    qim_song_t *song;
} mediadb_entry_t;

struct qim_mediadb {
    /* Work buffers of index building, reused from song to song; they grow as texts need. (The
       song texts themselves are upper-cased word by word by the index's word caches.) */
    text_buf_t artist_upper; /* the artist, whose first words are looked up among the alternates */
    text_buf_t artist_words;

    sqlite3 *database;
    char *dbfilename;
    /* null when none was given, or when the file does not exist (an empty dictionary) */
    char *alternates_filename;
    char *local_search_cache_index_filename;

    /* The search index, built or read from the cache; the tag pointers are set by building. */
    struct {
        qim_search_index_t *index;
        qim_search_tag_t *title_tag;
        qim_search_tag_t *artist_tag;
        qim_search_tag_t *lyrics_tag;
    } search_index;
    uint32_t cache_version;
    uint32_t cache_db_checksum;
    uint32_t cache_alternates_checksum;

    uint32_t song_count;
    mediadb_entry_t *songs; /* ascending num */
    uint32_t index_cursor;  /* position of the next song to index */
    uint32_t needs_indexing;
    alternates_t *alternates; /* null: none, or freed once the index is built */
    hashtable_t *blacklist;   /* key: song number; value: non-zero */
    uint32_t blacklist_enabled;

    /* MEDIADB_SQL_SELECT_LYRICS, prepared at open (which checks the table's columns);
       reset and bound per song, finalised at close. */
    sqlite3_stmt *lyrics_statement;

    /* Checksums of the song database and the alternates file, taken when the handle opened,
       before either was read; a cache is read and written under these only. */
    uint32_t db_checksum;
    uint32_t alternates_checksum;
    uint32_t checksums_taken;
    struct mediadb_build *build; /* lyrics lookups of a running index build */
    struct mediadb_order *order; /* song orders of the search, made once */
    int build_error;             /* why the last index step failed; 0: it has not */
    /* The orders are made on a thread of their own while the index builds; until it is joined
       the thread alone touches order. */
    pthread_t order_thread;
    uint32_t order_thread_running;
};

/* Opens h->dbfilename read-only and reads media_info into h->songs; 0 or a code. */
int mediadb_load_songs(qim_mediadb_t *h);
/* The song tables are real tables (no view, no virtual table); 0, QIM_MEDIADB_ERROR_NOT_TABLE or
   an SQLite code. */
int mediadb_check_tables(sqlite3 *db);
/* Non-NULL song numbers in media_info; 0, an SQLite code of the prepare, or
   QIM_MEDIADB_ERROR_SQLITE(rc) of a read that failed. */
int mediadb_count_songs(sqlite3 *db, uint32_t *count);
/* The current row as a new record (one allocation, free()); 0, 12, or an SQLite code. */
int mediadb_read_song(sqlite3_stmt *statement, qim_song_t **out);
/* Replaces every "//" by one space, byte by byte, in place. */
void mediadb_fix_title(char *title);

/* Position of the first song of that number, or song_count when there is none. */
uint32_t mediadb_position_of_num(const qim_mediadb_t *h, int32_t num);
const qim_song_t *mediadb_song_at(const qim_mediadb_t *h, uint32_t position);
const qim_song_t *mediadb_song_by_num(const qim_mediadb_t *h, int32_t num);
int mediadb_has_num(const qim_mediadb_t *h, int32_t num);
/* 1 when num is on the black list (whether or not filtering is on). */
int mediadb_blacklisted(const qim_mediadb_t *h, int32_t num);
/*
 * The size (2^n bits) of the search's song sets for this song table: n holds its highest song
 * number, within BITSET_SONG_BITS_MIN .. BITSET_SONG_BITS_MAX. Word searches find the songs
 * numbered 0 .. 2^n - 1.
 */
uint32_t mediadb_song_bits(const qim_mediadb_t *h);

/* Index building (qimindexing.c): frees the lyrics lookups of a build. */
void mediadb_build_free(qim_mediadb_t *h);

/* Search (qimmediasearch.c): makes the song orders searches use (once), or waits for the thread
   making them; 0, or 12. */
int mediadb_order_prepare(qim_mediadb_t *h);
/* Starts making the orders on a thread of their own; when no thread can be had, the first
   search makes them. */
void mediadb_order_start(qim_mediadb_t *h);
/* Waits for the thread, then frees the orders. */
void mediadb_order_free(qim_mediadb_t *h);

/* The index cache (qimmediadb_cache.c). Takes the files' checksums into the handle. */
void mediadb_take_checksums(qim_mediadb_t *h, const qim_mediadb_sum_t *database_sum);
/* Reads the cache when it matches the handle's checksums (after the song table is loaded); 0
   with the index, else 1 or 12. */
int mediadb_load_index(qim_mediadb_t *h, const char *filename);

/* Compares two UTF-8 texts code point by code point (a proper prefix first): <0, 0, >0. */
int utf8_strcmp(const char *a, const char *b);

#ifdef __cplusplus
}
#endif

#endif
