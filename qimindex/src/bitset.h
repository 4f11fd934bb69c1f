/*
 * Bit sets of 2^n bits: the songs a query has matched so far. Bit i is bit (i mod 32) of word
 * i / 32.
 */
#ifndef BITSET_H
#define BITSET_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The size every set of the library has: 2^18 bits, song numbers 0 .. 262143. */
#define BITSET_SONG_BITS 18

typedef struct bitset {
    uint32_t n;
    uint32_t size; /* 2^n bits */
    uint32_t words[];
} bitset_t;

typedef void *(*bitset_fn)(uint32_t index, void *accumulator);

/* A zero-filled set of 2^n bits (n at most 31); null when out of memory. */
bitset_t *bitset_create(uint32_t n);
void bitset_free(bitset_t *set);
void bitset_clear(bitset_t *set);
/* Sets bit i and returns 1; an i at or beyond the size is ignored and returns 0. */
int bitset_set(bitset_t *set, uint32_t i);
int bitset_test(const bitset_t *set, uint32_t i);
/* Word by word over the words both sets have. */
void bitset_and(bitset_t *dst, const bitset_t *src);
void bitset_or(bitset_t *dst, const bitset_t *src);
void bitset_copy(bitset_t *dst, const bitset_t *src);
uint32_t bitset_count(const bitset_t *set);
/* For each set bit in ascending order: accumulator = fn(index, accumulator). */
void *bitset_for_each(const bitset_t *set, void *accumulator, bitset_fn fn);

#ifdef __cplusplus
}
#endif

#endif
