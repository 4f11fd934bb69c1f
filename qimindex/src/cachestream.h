/*
 * Byte streams of the index cache file: a buffered writer that checks every write and counts
 * the bytes, and a reader over a file or a memory block that never reads past the bytes it was
 * told exist. All integers are little-endian.
 */
#ifndef CACHESTREAM_H
#define CACHESTREAM_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CACHE_STREAM_BUFFER 65536

typedef struct cache_writer {
    FILE *file;
    uint64_t written; /* bytes handed to the writer so far */
    int failed;       /* a write failed: everything after is dropped */
    size_t used;
    unsigned char buffer[CACHE_STREAM_BUFFER];
} cache_writer_t;

void cache_writer_init(cache_writer_t *w, FILE *file);
void cache_write(cache_writer_t *w, const void *bytes, size_t n);
void cache_write_u32(cache_writer_t *w, uint32_t v);
void cache_write_u64(cache_writer_t *w, uint64_t v);
/* Hands the buffered bytes to the file; 0, or 5 when any write failed. */
int cache_writer_flush(cache_writer_t *w);

typedef struct cache_reader {
    FILE *file;                /* or null: reading from memory */
    const unsigned char *mem;  /* the memory block (with file == null) */
    uint64_t left;             /* bytes not yet consumed, as the caller said the source holds */
    const unsigned char *next; /* unread buffered bytes */
    size_t avail;
    unsigned char buffer[CACHE_STREAM_BUFFER];
} cache_reader_t;

/* A reader over the next size bytes of a file. */
void cache_reader_file(cache_reader_t *r, FILE *file, uint64_t size);
/* A reader over a memory block. */
void cache_reader_memory(cache_reader_t *r, const void *bytes, size_t size);
/* Reads exactly n bytes; 0, or 5 when fewer remain or the file falls short. */
int cache_read(cache_reader_t *r, void *bytes, size_t n);
int cache_read_u32(cache_reader_t *r, uint32_t *v);
int cache_read_u64(cache_reader_t *r, uint64_t *v);
/* Bytes not yet consumed. */
uint64_t cache_reader_left(const cache_reader_t *r);

#ifdef __cplusplus
}
#endif

#endif
