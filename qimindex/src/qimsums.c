/*
 * Remembered checksums of the cache's source files, in a side file beside the cache.
 */
#define _POSIX_C_SOURCE 200809L

#include "qimsums.h"

#include "qimcache.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

/* The suffix's sizeof counts its NUL, so one copy lays down the suffix and the terminator:
   "a.cache" (7 characters) gets 7 + 6 bytes for "a.cache.sums" and its NUL. */
char *source_sums_path(const char *cache_filename)
{
    size_t n = strlen(cache_filename);
    char *path = malloc(n + sizeof SOURCE_SUMS_SUFFIX);
    if (path) {
        memcpy(path, cache_filename, n);
        memcpy(path + n, SOURCE_SUMS_SUFFIX, sizeof SOURCE_SUMS_SUFFIX);
    }
    return path;
}

/* --- the side file's bytes ------------------------------------------------------------------- */

static unsigned char *put_u32(unsigned char *p, uint32_t v)
{
    /* Writes the least significant byte first, as the side file is little-endian, and returns the
       advanced pointer so that calls chain. */
    for (int i = 0; i < 4; ++i)
        p[i] = (unsigned char)(v >> (8 * i));
    return p + 4;
}

static unsigned char *put_u64(unsigned char *p, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = (unsigned char)(v >> (8 * i));
    return p + 8;
}

/* No bounds check here: the caller must have checked that four bytes remain. The caller's pointer
   is advanced past them. */
static uint32_t get_u32(const unsigned char **p)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= (uint32_t)(*p)[i] << (8 * i);
    *p += 4;
    return v;
}

static uint64_t get_u64(const unsigned char **p)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v |= (uint64_t)(*p)[i] << (8 * i);
    *p += 8;
    return v;
}

size_t source_sums_encode(const source_sums_t *sums, unsigned char *out)
{
    /* The count is clamped so that the output never exceeds SOURCE_SUMS_BYTES_MAX. With two
       records that is 16 head bytes + 2 × 56 + 4 = 132 bytes. */
    uint32_t count = sums->count < SOURCE_SUMS_MAX ? sums->count : SOURCE_SUMS_MAX;
    unsigned char *p = out;
    memcpy(p, SOURCE_SUMS_MAGIC, SOURCE_SUMS_MAGIC_BYTES);
    p += SOURCE_SUMS_MAGIC_BYTES;
    p = put_u32(p, SOURCE_SUMS_VERSION);
    p = put_u32(p, count);
    for (uint32_t i = 0; i < count; ++i) {
        const source_sum_t *r = &sums->item[i];
        p = put_u32(p, r->role);
        p = put_u32(p, r->checksum);
        p = put_u64(p, r->device);
        p = put_u64(p, r->inode);
        p = put_u64(p, r->size);
        p = put_u64(p, (uint64_t)r->mtime_sec);
        p = put_u32(p, r->mtime_nsec);
        p = put_u64(p, (uint64_t)r->ctime_sec);
        p = put_u32(p, r->ctime_nsec);
    }
    /* The trailer's checksum covers every byte written so far, the magic included, but not its own
       four bytes. */
    p = put_u32(p, mediadb_crc_update(0xFFFFFFFFu, out, (size_t)(p - out)));
    return (size_t)(p - out);
}

int source_sums_decode(const unsigned char *bytes, size_t n, source_sums_t *out)
{
    memset(out, 0, sizeof *out);
    /* The head and trailer must be present before the version and count are read from them, so a
       short buffer is rejected here. */
    if (n < SOURCE_SUMS_HEAD + 4 || memcmp(bytes, SOURCE_SUMS_MAGIC, SOURCE_SUMS_MAGIC_BYTES) != 0)
        return 1;
    const unsigned char *p = bytes + SOURCE_SUMS_MAGIC_BYTES;
    uint32_t version = get_u32(&p);
    uint32_t count = get_u32(&p);
    /* The size must match the count exactly: a count of 1 needs 16 + 56 + 4 = 76 bytes. Any other
       length is rejected before a record is read. */
    if (version != SOURCE_SUMS_VERSION || count > SOURCE_SUMS_MAX ||
        n != SOURCE_SUMS_HEAD + (size_t)count * SOURCE_SUM_RECORD + 4)
        return 1;
    /* The trailer is read through its own pointer, so p stays at the first record. */
    const unsigned char *end = bytes + n - 4;
    if (get_u32(&end) != mediadb_crc_update(0xFFFFFFFFu, bytes, n - 4))
        return 1;
    /* Records are built in a local copy and given to out only after they are all decoded, so every
       rejection leaves out zeroed. */
    source_sums_t sums;
    memset(&sums, 0, sizeof sums);
    for (uint32_t i = 0; i < count; ++i) {
        source_sum_t *r = &sums.item[i];
        r->role = get_u32(&p);
        r->checksum = get_u32(&p);
        r->device = get_u64(&p);
        r->inode = get_u64(&p);
        r->size = get_u64(&p);
        r->mtime_sec = (int64_t)get_u64(&p);
        r->mtime_nsec = get_u32(&p);
        r->ctime_sec = (int64_t)get_u64(&p);
        r->ctime_nsec = get_u32(&p);
    }
    sums.count = count;
    *out = sums;
    return 0;
}

/* --- the side file --------------------------------------------------------------------------- */

int source_sums_read(const char *path, source_sums_t *out)
{
    /* Zeroed first, so that every failure returns no records. */
    memset(out, 0, sizeof *out);
    /* Only a regular file of the one possible size is read: a FIFO would block. */
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return 1;
    /* One byte larger than any valid file: a file that grows after fstat fills the buffer, and is
       caught by the size check below. */
    unsigned char bytes[SOURCE_SUMS_BYTES_MAX + 1];
    struct stat st;
    size_t n = 0;
    int rc = 1;
    /* The measured size is only a first check. Decode demands the exact length for the count. */
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size <= SOURCE_SUMS_BYTES_MAX) {
        for (;;) {
            ssize_t got = read(fd, bytes + n, sizeof bytes - n);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                /* At end of file the bytes read so far go to decode, while a read error gives 1. */
                rc = got < 0 ? 1 : source_sums_decode(bytes, n, out);
                break;
            }
            n += (size_t)got;
            if (n == sizeof bytes)
                break; /* grown since it was measured: not a side file */
        }
    }
    close(fd);
    return rc;
}

/* Loops over short writes and retries EINTR. A failed or zero-byte write gives 5. */
static int write_all(int fd, const unsigned char *bytes, size_t n)
{
    while (n > 0) {
        ssize_t put = write(fd, bytes, n);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return 5;
        bytes += put;
        n -= (size_t)put;
    }
    return 0;
}

/* The callback handed to cache_replace_file. It closes fd itself, and a failed close counts as a
   write error only when nothing failed before it. */
static int write_sums(int fd, const void *context)
{
    unsigned char bytes[SOURCE_SUMS_BYTES_MAX];
    size_t n = source_sums_encode(context, bytes);
    int rc = write_all(fd, bytes, n);
    if (close(fd) != 0 && rc == 0)
        rc = 5;
    return rc;
}

int source_sums_write(const char *path, const source_sums_t *sums)
{
    return cache_replace_file(path, write_sums, sums);
}

/* --- checksums ------------------------------------------------------------------------------- */

source_sum_t source_record_of(uint32_t role, uint32_t checksum, const struct stat *st)
{
    source_sum_t r;
    memset(&r, 0, sizeof r);
    r.role = role;
    r.checksum = checksum;
    r.device = (uint64_t)st->st_dev;
    r.inode = (uint64_t)st->st_ino;
    r.size = (uint64_t)st->st_size;
    r.mtime_sec = (int64_t)st->st_mtim.tv_sec;
    r.mtime_nsec = (uint32_t)st->st_mtim.tv_nsec;
    r.ctime_sec = (int64_t)st->st_ctim.tv_sec;
    r.ctime_nsec = (uint32_t)st->st_ctim.tv_nsec;
    return r;
}

/* Neither the checksum nor the change time takes part, but the role does, so a record never
   answers for a file in another role. */
int source_same_bytes(const source_sum_t *a, const source_sum_t *b)
{
    return a->role == b->role && a->device == b->device && a->inode == b->inode && a->size == b->size &&
           a->mtime_sec == b->mtime_sec && a->mtime_nsec == b->mtime_nsec;
}

/* The same file, unchanged: everything but the checksum agrees. */
static int same_file(const source_sum_t *a, const source_sum_t *b)
{
    /* Adds the change time to source_same_bytes, so a file whose metadata changed since it was
       recorded is read again. */
    return source_same_bytes(a, b) && a->ctime_sec == b->ctime_sec && a->ctime_nsec == b->ctime_nsec;
}

/* Modified long enough ago that a later change must show in the modification time. */
static int settled(const struct stat *st)
{
    struct timespec now;
    /* If the clock cannot be read, the file counts as not settled and its checksum is not
       remembered. */
    if (clock_gettime(CLOCK_REALTIME, &now) != 0)
        return 0;
    /* With now at 1000 s, a modification time of 998 s is settled and one of 999 s is not. */
    return st->st_mtim.tv_sec <= now.tv_sec - SOURCE_SUM_SETTLED_SECONDS;
}

static void remember_record(source_sums_t *sums, const source_sum_t *r)
{
    /* One record per role: a record of the same role is replaced, otherwise one is appended. Once
       SOURCE_SUMS_MAX records are held, a new role is dropped. */
    for (uint32_t i = 0; i < sums->count; ++i) {
        if (sums->item[i].role == r->role) {
            sums->item[i] = *r;
            return;
        }
    }
    if (sums->count < SOURCE_SUMS_MAX)
        sums->item[sums->count++] = *r;
}

int source_checksum(const char *path, uint32_t role, const source_sums_t *known, source_sums_t *remember,
                    uint32_t *crc)
{
    /* O_NONBLOCK keeps the open of a FIFO from blocking. */
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno != 0 ? errno : 5;
    struct stat before;
    if (fstat(fd, &before) != 0) {
        int e = errno != 0 ? errno : 5;
        close(fd);
        return e;
    }
    /* The checksum is left 0 because same_file ignores it. */
    const source_sum_t now = source_record_of(role, 0, &before);
    /* known may be null. A matching record is copied into remember as well, so a checksum that is
       reused is also written to the next side file. */
    for (uint32_t i = 0; known && i < known->count; ++i) {
        if (same_file(&known->item[i], &now)) {
            close(fd);
            *crc = known->item[i].checksum;
            remember_record(remember, &known->item[i]);
            return 0;
        }
    }
    int rc = mediadb_fd_crc(fd, crc);
    /* A file written to while it was read has no checksum worth remembering. */
    struct stat after;
    int unchanged = 0;
    /* The file is stat'ed again after the read and compared with before. If fstat fails, unchanged
       stays 0 and nothing is remembered. */
    if (fstat(fd, &after) == 0) {
        const source_sum_t then = source_record_of(role, 0, &after);
        unchanged = same_file(&now, &then);
    }
    close(fd);
    if (rc == 0 && unchanged && settled(&before)) {
        /* The record takes the identity from before the read, the one that a later open will
           compare against. */
        const source_sum_t r = source_record_of(role, *crc, &before);
        remember_record(remember, &r);
    }
    /* The checksum is returned even when it was not remembered, for example for a file modified
       within the last two seconds. */
    return rc;
}
