/*
 * Remembered checksums of the files an index cache is bound to.
 *
 * Taking the checksum of the song database means reading all of it, hundreds of megabytes for a
 * large catalogue, at every open, although the file rarely changes. So each checksum is kept in
 * a side file beside the cache ("<cache>.sums") with what identifies the file as it was read:
 * device, inode, size, and modification and change times to the nanosecond. While the file
 * still shows all of these the checksum is taken from the record; any difference, a record that
 * is missing, or a side file that is damaged, and the file is read again. The cache file itself
 * and the checksum values are unchanged by this.
 *
 * Side file (little-endian, no padding): "QIMSUMS" and a NUL; u32 version 1; u32 record count
 * (at most SOURCE_SUMS_MAX); the records, SOURCE_SUM_RECORD bytes each: u32 role, u32 checksum,
 * u64 device, u64 inode, u64 size, i64 modification time (seconds), u32 its nanoseconds, i64
 * change time (seconds), u32 its nanoseconds; then u32 the file checksum's step (qimcache.h)
 * over every byte before it, so that damage reads as no record at all.
 */
#ifndef QIMSUMS_H
#define QIMSUMS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SOURCE_SUMS_SUFFIX ".sums"
#define SOURCE_SUMS_MAGIC "QIMSUMS"
#define SOURCE_SUMS_MAGIC_BYTES 8
#define SOURCE_SUMS_VERSION 1u
#define SOURCE_SUMS_MAX 2
#define SOURCE_SUM_RECORD 56
#define SOURCE_SUMS_HEAD (SOURCE_SUMS_MAGIC_BYTES + 8)
#define SOURCE_SUMS_BYTES_MAX (SOURCE_SUMS_HEAD + SOURCE_SUMS_MAX * SOURCE_SUM_RECORD + 4)

/*
 * A file changed within this many seconds before it was read may change again without showing
 * it: a timestamp is only as fine as its file system's clock (a few milliseconds, two seconds on
 * FAT). Its checksum is not remembered.
 */
#define SOURCE_SUM_SETTLED_SECONDS 2

enum { SOURCE_DATABASE = 1, SOURCE_ALTERNATES = 2 };

typedef struct source_sum {
    uint32_t role; /* SOURCE_* */
    uint32_t checksum;
    uint64_t device;
    uint64_t inode;
    uint64_t size;
    int64_t mtime_sec;
    uint32_t mtime_nsec;
    int64_t ctime_sec;
    uint32_t ctime_nsec;
} source_sum_t;

typedef struct source_sums {
    uint32_t count;
    source_sum_t item[SOURCE_SUMS_MAX];
} source_sums_t;

/* The side file's name for a cache file: newly allocated, or null when out of memory. */
char *source_sums_path(const char *cache_filename);

/* The records of a side file; 0, or 1 (and no records) when it is missing, not a regular file,
   or damaged in any way. */
int source_sums_read(const char *path, source_sums_t *out);
/* Replaces the side file by a complete new one; 0, or an error number, or 5. */
int source_sums_write(const char *path, const source_sums_t *sums);
/* The side file's bytes; their count (at most SOURCE_SUMS_BYTES_MAX). */
size_t source_sums_encode(const source_sums_t *sums, unsigned char *out);
/* Records from a side file's bytes; 0, or 1 (and no records) when they are not a valid file. */
int source_sums_decode(const unsigned char *bytes, size_t n, source_sums_t *out);

/*
 * The file checksum (mediadb_file_crc) of path in the role: from the record in known when the
 * file is the one recorded there and unchanged since, otherwise read. A checksum that can be
 * trusted later (the file unchanged while it was read, and settled) is added to remember.
 * 0, or the open's error number, 5 on a read error, 12.
 */
int source_checksum(const char *path, uint32_t role, const source_sums_t *known, source_sums_t *remember,
                    uint32_t *crc);

struct stat;
/* A record of the file that st describes. */
source_sum_t source_record_of(uint32_t role, uint32_t checksum, const struct stat *st);
/* The same file, its bytes unchanged as far as its identity can tell, whatever its change time
   says (a rename changes that). */
int source_same_bytes(const source_sum_t *a, const source_sum_t *b);

#ifdef __cplusplus
}
#endif

#endif
