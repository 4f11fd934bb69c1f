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

/*
 * Song sets are sized from the catalogue: 2^n bits, n the fewest bits that hold its highest song
 * number, but never fewer than 18 (a catalogue below 262144 gets what it always had) and never
 * more than 24 (the score array of a search stays within 64 MB; 6-digit numbers need 20 bits).
 */
#define BITSET_SONG_BITS_MIN 18
#define BITSET_SONG_BITS_MAX 24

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
/*
 * The same over words from .. to - 1 only (to is cut to the words the sets have): for passes that
 * need to cover only the part of a large set where bits can be.
 */
void bitset_clear_words(bitset_t *set, uint32_t from, uint32_t to);
void bitset_and_words(bitset_t *dst, const bitset_t *src, uint32_t from, uint32_t to);
void bitset_copy_words(bitset_t *dst, const bitset_t *src, uint32_t from, uint32_t to);
uint32_t bitset_count_words(const bitset_t *set, uint32_t from, uint32_t to);
/* 1 when the two sets have a bit in common in words from .. to - 1. */
int bitset_meet_words(const bitset_t *a, const bitset_t *b, uint32_t from, uint32_t to);
/* For each set bit in ascending order: accumulator = fn(index, accumulator). */
void *bitset_for_each(const bitset_t *set, void *accumulator, bitset_fn fn);

#ifdef __cplusplus
}
#endif

#endif
