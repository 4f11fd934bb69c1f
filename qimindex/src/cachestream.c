/*
 * Cache file streams. The reader trusts nothing but the byte count it was given: a read that asks
 * for more than is left fails before it touches the source, so a count in a damaged file can
 * never make it read, or allocate, beyond the file.
 */
#include "cachestream.h"

#include <string.h>

/* Moves index cache bytes between memory and a file: the writer gathers bytes into its buffer and
   writes them in blocks of CACHE_STREAM_BUFFER, and the reader fills its buffer from a file or
   points straight into a memory block. Integers are split into and rebuilt from little-endian
   bytes on top of cache_write and cache_read. A writer is initialised, fed with any number of
   writes, and then flushed to learn whether every write succeeded. A reader is set up once over a
   source with a known byte count, and every read is checked against that count before anything is
   read. */
void cache_writer_init(cache_writer_t *w, FILE *file)
{
    w->file = file;
    w->written = 0;
    w->failed = 0;
    w->used = 0;
}

static void writer_drain(cache_writer_t *w)
{
    if (w->used == 0)
        return;
    /* After a failed write, later buffers are emptied without being written, so writing goes on
       cheaply and flush reports 5. */
    if (!w->failed && fwrite(w->buffer, 1, w->used, w->file) != w->used)
        w->failed = 1;
    w->used = 0;
}

void cache_write(cache_writer_t *w, const void *bytes, size_t n)
{
    const unsigned char *p = bytes;
    /* Counts every byte handed in, including bytes dropped after a failure. */
    w->written += n;
    while (n > 0) {
        if (w->used == sizeof w->buffer)
            writer_drain(w);
        size_t take = sizeof w->buffer - w->used;
        if (take > n)
            take = n;
        memcpy(w->buffer + w->used, p, take);
        w->used += take;
        p += take;
        n -= take;
    }
}

void cache_write_u32(cache_writer_t *w, uint32_t v)
{
    /* Lowest byte first: 0x12345678 is stored as 78 56 34 12. */
    unsigned char b[4] = {(unsigned char)v, (unsigned char)(v >> 8), (unsigned char)(v >> 16),
                          (unsigned char)(v >> 24)};
    cache_write(w, b, sizeof b);
}

void cache_write_u64(cache_writer_t *w, uint64_t v)
{
    cache_write_u32(w, (uint32_t)v);
    cache_write_u32(w, (uint32_t)(v >> 32));
}

int cache_writer_flush(cache_writer_t *w)
{
    /* Writes only into the FILE with fwrite; no fflush is made here, so the bytes may still sit in
       the stdio buffer. */
    writer_drain(w);
    return w->failed ? 5 : 0;
}

void cache_reader_file(cache_reader_t *r, FILE *file, uint64_t size)
{
    r->file = file;
    r->mem = NULL;
    r->left = size;
    r->next = r->buffer;
    r->avail = 0;
}

void cache_reader_memory(cache_reader_t *r, const void *bytes, size_t size)
{
    r->file = NULL;
    r->mem = bytes;
    r->left = size;
    r->next = bytes;
    r->avail = size;
}

uint64_t cache_reader_left(const cache_reader_t *r)
{
    return r->left;
}

int cache_read(cache_reader_t *r, void *bytes, size_t n)
{
    /* A count read from a damaged file that is larger than the rest of the source fails here,
       before any byte is read or any buffer is sized from it. */
    if (n > r->left)
        return 5;
    unsigned char *out = bytes;
    size_t want = n;
    while (want > 0) {
        if (r->avail == 0) {
            /* A memory reader holds all its bytes in avail from the start, so running out means
               the source is exhausted. */
            if (!r->file)
                return 5;
            size_t ask = sizeof r->buffer;
            /* The declared bytes not yet fetched from the file: left minus what this call has
               already copied. Buffering never reads past the declared size. */
            if (ask > r->left - (n - want))
                ask = (size_t)(r->left - (n - want));
            size_t got = fread(r->buffer, 1, ask, r->file);
            if (got == 0)
                return 5; /* the file is shorter than it said, or unreadable */
            r->next = r->buffer;
            r->avail = got;
        }
        size_t take = r->avail < want ? r->avail : want;
        memcpy(out, r->next, take);
        r->next += take;
        r->avail -= take;
        out += take;
        want -= take;
    }
    /* left drops only after a complete read; a failed read may leave part of the data in *bytes. */
    r->left -= n;
    return 0;
}

int cache_read_u32(cache_reader_t *r, uint32_t *v)
{
    unsigned char b[4];
    if (cache_read(r, b, sizeof b) != 0)
        return 5;
    *v = (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
    return 0;
}

int cache_read_u64(cache_reader_t *r, uint64_t *v)
{
    uint32_t lo, hi;
    if (cache_read_u32(r, &lo) != 0 || cache_read_u32(r, &hi) != 0)
        return 5;
    *v = (uint64_t)hi << 32 | lo;
    return 0;
}
