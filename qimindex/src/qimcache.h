/*
 * The index cache file ("search.index"): the search index of a handle, bound by checksums to the
 * song database and the alternates file it was built from.
 *
 * Header (little-endian, no padding): the 17 characters "QIM-MANAGER-INDEX" and a NUL; u32
 * version QIM_INDEX_VERSION; u32 checksum of the song database; u32 checksum of the alternates
 * file (0 for none); u64 length of the whole file. Then the tree block: "QIMTREE" and a NUL, u32
 * block version 3, and one tag record after another to the end of the file: u32 0x00474154
 * ("TAG"), char name[32] (NUL-terminated, the rest zero), the tag's tree dump (tstio.h) whose
 * values are song-number sets: u32 n, then n song numbers in strictly ascending order.
 *
 * The reader treats the file as untrusted: any damage rejects the whole file.
 */
#ifndef QIMCACHE_H
#define QIMCACHE_H

#include "cachestream.h"
#include "qimsearch.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QIM_INDEX_VERSION 0x3000F009u
#define CACHE_MAGIC "QIM-MANAGER-INDEX"
#define CACHE_MAGIC_BYTES 18
#define CACHE_HEADER_BYTES 38
#define CACHE_LENGTH_OFFSET 30
#define CACHE_TREE_MAGIC "QIMTREE"
#define CACHE_TREE_MAGIC_BYTES 8
#define CACHE_TREE_VERSION 3u
#define CACHE_TAG_MAGIC 0x00474154u
#define CACHE_TAG_RECORD 36

typedef struct cache_header {
    uint32_t version;
    uint32_t db_checksum;
    uint32_t alternates_checksum;
    uint64_t length;
} cache_header_t;

/*
 * The file checksum: a table-driven reflected 32-bit CRC, start value 0xFFFFFFFF and no final
 * inversion, over every byte of the file but its last 4; a file shorter than 8 bytes is taken
 * whole. Its table is the standard CRC-32 table with every hexadecimal digit 7 replaced by 4.
 * 0 and the checksum in *crc, or the open's error number, or 5 on a read error.
 */
int mediadb_file_crc(const char *path, uint32_t *crc);
/* The same over an open file, read from where it stands to its end. */
int mediadb_fd_crc(int fd, uint32_t *crc);
/* The checksum's step over a run of bytes. */
uint32_t mediadb_crc_update(uint32_t crc, const void *bytes, size_t n);
extern const uint32_t mediadb_crc_table[256];

/* The tree block; 0, or 12 (write failures are the writer's). */
int qim_search_save(const qim_search_index_t *index, cache_writer_t *w);
/*
 * The tree block up to the end of the reader; 0 and a new index whose song sets have 2^song_bits
 * bits (qim_search_create), or 5, 12 or 22. The file does not hold the sets: they are sized by
 * the song table the index serves.
 */
int qim_search_load(qim_search_index_t **out, cache_reader_t *r, uint32_t song_bits);

void search_value_write(cache_writer_t *w, uintptr_t value);
int search_value_read(cache_reader_t *r, uintptr_t *value);

/*
 * Reads a whole cache of size bytes into an index of song_bits (qim_search_load). With expect, a
 * file of another version or other checksums is rejected before its tree block is read. 0 with
 * the header and a new index; else 1 (not a cache, damaged, or stale) or 12.
 */
int cache_parse(cache_reader_t *r, uint64_t size, const cache_header_t *expect, cache_header_t *header,
                qim_search_index_t **out, uint32_t song_bits);

/*
 * Writes a cache: to a new file beside filename, renamed over it once complete, so a failed or
 * interrupted write leaves any older cache as it was. 0, the error number of a failed create or
 * rename, 5 when a write fails (a full disk included), or 12.
 */
int cache_write_file(const char *filename, const cache_header_t *header, const qim_search_index_t *index);

/*
 * Replaces filename by a complete new file: write_and_close writes it to a new file beside
 * filename ("<filename>.<pid>-<n>"), closing the descriptor in any case, and only its success
 * renames it over filename. The temporary is locked while it exists; the temporaries of filename
 * that no one holds (left by a process that ended in the middle of a save) are removed first.
 * 0, the error number of the create or the rename, or the writer's code.
 */
int cache_replace_file(const char *filename, int (*write_and_close)(int fd, const void *context),
                       const void *context);

#ifdef __cplusplus
}
#endif

#endif
