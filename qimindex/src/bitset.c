/*
 * Bit sets. With 2^18 bits, the AND of two word matches is a pass over 8192 words, whatever the
 * number of songs.
 */
#include "bitset.h"

#include <stdlib.h>
#include <string.h>

static uint32_t word_count(const bitset_t *set)
{
    return set->size / 32 + (set->size % 32 != 0);
}

bitset_t *bitset_create(uint32_t n)
{
    if (n > 31)
        return NULL;
    uint32_t size = (uint32_t)1 << n;
    uint32_t words = size / 32 + (size % 32 != 0);
    bitset_t *set = calloc(1, sizeof(bitset_t) + (size_t)words * sizeof(uint32_t));
    if (!set)
        return NULL;
    set->n = n;
    set->size = size;
    return set;
}

void bitset_free(bitset_t *set)
{
    free(set);
}

void bitset_clear(bitset_t *set)
{
    memset(set->words, 0, (size_t)word_count(set) * sizeof(uint32_t));
}

int bitset_set(bitset_t *set, uint32_t i)
{
    if (i >= set->size)
        return 0;
    set->words[i / 32] |= (uint32_t)1 << (i % 32);
    return 1;
}

int bitset_test(const bitset_t *set, uint32_t i)
{
    if (i >= set->size)
        return 0;
    return (set->words[i / 32] >> (i % 32)) & 1;
}

static uint32_t common_words(const bitset_t *a, const bitset_t *b)
{
    uint32_t wa = word_count(a), wb = word_count(b);
    return wa < wb ? wa : wb;
}

void bitset_and(bitset_t *dst, const bitset_t *src)
{
    uint32_t n = common_words(dst, src);
    for (uint32_t i = 0; i < n; ++i)
        dst->words[i] &= src->words[i];
}

void bitset_or(bitset_t *dst, const bitset_t *src)
{
    uint32_t n = common_words(dst, src);
    for (uint32_t i = 0; i < n; ++i)
        dst->words[i] |= src->words[i];
}

void bitset_copy(bitset_t *dst, const bitset_t *src)
{
    memcpy(dst->words, src->words, (size_t)common_words(dst, src) * sizeof(uint32_t));
}

uint32_t bitset_count(const bitset_t *set)
{
    uint32_t total = 0, n = word_count(set);
    for (uint32_t i = 0; i < n; ++i)
        total += (uint32_t)__builtin_popcount(set->words[i]);
    return total;
}

void *bitset_for_each(const bitset_t *set, void *accumulator, bitset_fn fn)
{
    uint32_t n = word_count(set);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t w = set->words[i];
        while (w) {
            uint32_t bit = (uint32_t)__builtin_ctz(w);
            accumulator = fn(i * 32 + bit, accumulator);
            w &= w - 1;
        }
    }
    return accumulator;
}
