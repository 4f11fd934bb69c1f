/*
 * Bit sets. A pass over a whole set of 2^18 bits is 8192 words, whatever the number of songs; the
 * sets of a catalogue with higher numbers are up to 64 times that, so the word query passes only
 * over the words its matches span (the _words forms).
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

static uint32_t cut(uint32_t to, uint32_t words)
{
    return to < words ? to : words;
}

void bitset_clear_words(bitset_t *set, uint32_t from, uint32_t to)
{
    to = cut(to, word_count(set));
    if (from < to)
        memset(set->words + from, 0, (size_t)(to - from) * sizeof(uint32_t));
}

void bitset_clear(bitset_t *set)
{
    bitset_clear_words(set, 0, word_count(set));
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

void bitset_and_words(bitset_t *dst, const bitset_t *src, uint32_t from, uint32_t to)
{
    to = cut(to, common_words(dst, src));
    for (uint32_t i = from; i < to; ++i)
        dst->words[i] &= src->words[i];
}

void bitset_and(bitset_t *dst, const bitset_t *src)
{
    bitset_and_words(dst, src, 0, common_words(dst, src));
}

void bitset_or(bitset_t *dst, const bitset_t *src)
{
    uint32_t n = common_words(dst, src);
    for (uint32_t i = 0; i < n; ++i)
        dst->words[i] |= src->words[i];
}

void bitset_copy_words(bitset_t *dst, const bitset_t *src, uint32_t from, uint32_t to)
{
    to = cut(to, common_words(dst, src));
    if (from < to)
        memcpy(dst->words + from, src->words + from, (size_t)(to - from) * sizeof(uint32_t));
}

void bitset_copy(bitset_t *dst, const bitset_t *src)
{
    bitset_copy_words(dst, src, 0, common_words(dst, src));
}

/* Counted bit-parallel, inline: for a target without a popcount instruction (plain x86-64)
   __builtin_popcount is a library call per word, which dominates a pass over a large set. */
static uint32_t word_bits(uint32_t w)
{
    w = w - ((w >> 1) & 0x55555555u);
    w = (w & 0x33333333u) + ((w >> 2) & 0x33333333u);
    w = (w + (w >> 4)) & 0x0F0F0F0Fu;
    return (w * 0x01010101u) >> 24;
}

uint32_t bitset_count_words(const bitset_t *set, uint32_t from, uint32_t to)
{
    uint32_t total = 0;
    to = cut(to, word_count(set));
    for (uint32_t i = from; i < to; ++i)
        if (set->words[i])
            total += word_bits(set->words[i]);
    return total;
}

uint32_t bitset_count(const bitset_t *set)
{
    return bitset_count_words(set, 0, word_count(set));
}

int bitset_meet_words(const bitset_t *a, const bitset_t *b, uint32_t from, uint32_t to)
{
    to = cut(to, common_words(a, b));
    for (uint32_t i = from; i < to; ++i)
        if (a->words[i] & b->words[i])
            return 1;
    return 0;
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
