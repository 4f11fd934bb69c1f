/*
 * Word caches for index building.
 *
 * A song text is cut at the separators first; each raw word is then upper-cased, normalised and
 * looked up in the tag's tree. The separators are ASCII and neither case mapping nor
 * normalisation makes or removes one, so this gives exactly the words of upper-casing the whole
 * text and splitting it (what qim_search_add_text does with an upper-cased text). What it buys:
 * a raw word seen before maps straight to its tree slot through a hash table, and a song's text
 * is mostly words seen before.
 *
 * The caches are bounded; once one is full, further new words simply take the slow way.
 */
#include "qimsearch.h"

#include "qimplatform.h"

#include <stdlib.h>
#include <string.h>

#define CACHE_MAX_ENTRIES ((size_t)1 << 21)
#define CACHE_MAX_BYTES ((size_t)32 << 20)
#define CACHE_MAX_WORD 128 /* bytes; longer words are rare and not worth keeping */
#define CACHE_FIRST_SLOTS 4096
#define BUILDER_TAGS 4

typedef struct word_entry {
    uintptr_t *slot; /* null: the word normalises to nothing */
    uint32_t hash;
    uint32_t len;
    uint32_t last_num; /* the song whose number the word's set received last */
    uint64_t head;     /* the word's first 8 bytes, zero-padded */
    size_t offset;     /* of the raw bytes in the cache's byte store */
} word_entry;

typedef struct word_cache {
    const qim_search_tag_t *tag;
    word_entry *entries; /* open addressing; len 0 marks a free entry */
    size_t cap;          /* a power of two */
    size_t count;
    char *bytes;
    size_t bytes_len;
    size_t bytes_cap;
    int full;
} word_cache;

struct search_builder {
    word_cache caches[BUILDER_TAGS];
    text_buf_t raw;
    text_buf_t upper;
    text_buf_t normal;
};

static uint64_t word_head(const char *word, uint32_t len)
{
    uint64_t head = 0;
    memcpy(&head, word, len < 8 ? len : 8);
    return head;
}

/* --- the cache ------------------------------------------------------------------------------- */

static word_cache *cache_for(search_builder_t *b, const qim_search_tag_t *tag)
{
    for (int i = 0; i < BUILDER_TAGS; ++i) {
        if (b->caches[i].tag == tag)
            return &b->caches[i];
        if (!b->caches[i].tag) {
            b->caches[i].tag = tag;
            return &b->caches[i];
        }
    }
    return NULL;
}

static void cache_free(word_cache *c)
{
    free(c->entries);
    free(c->bytes);
    memset(c, 0, sizeof *c);
}

static word_entry *cache_find(const word_cache *c, const char *word, uint32_t len, uint32_t hash)
{
    if (!c || !c->entries)
        return NULL;
    uint64_t head = word_head(word, len);
    size_t mask = c->cap - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        word_entry *e = &c->entries[i];
        if (e->len == 0)
            return NULL;
        if (e->hash == hash && e->len == len && e->head == head &&
            (len <= 8 || memcmp(c->bytes + e->offset + 8, word + 8, len - 8) == 0))
            return e;
    }
}

static int cache_grow(word_cache *c)
{
    size_t cap = c->cap ? c->cap * 2 : CACHE_FIRST_SLOTS;
    word_entry *entries = calloc(cap, sizeof *entries);
    if (!entries)
        return -1;
    for (size_t i = 0; i < c->cap; ++i) {
        const word_entry *e = &c->entries[i];
        if (e->len == 0)
            continue;
        size_t j = e->hash & (cap - 1);
        while (entries[j].len != 0)
            j = (j + 1) & (cap - 1);
        entries[j] = *e;
    }
    free(c->entries);
    c->entries = entries;
    c->cap = cap;
    return 0;
}

/* Remembers a word; a cache that cannot take it stops taking words (no error: it is a cache). */
static void cache_add(word_cache *c, const char *word, uint32_t len, uint32_t hash, uintptr_t *slot,
                      uint32_t num)
{
    if (!c || c->full)
        return;
    if (len > CACHE_MAX_WORD || c->count >= CACHE_MAX_ENTRIES || c->bytes_len + len > CACHE_MAX_BYTES) {
        c->full = 1;
        return;
    }
    /* Keep the table at most half full. */
    if ((c->count + 1) * 2 > c->cap && cache_grow(c) != 0) {
        c->full = 1;
        return;
    }
    if (c->bytes_len + len > c->bytes_cap) {
        size_t cap = c->bytes_cap ? c->bytes_cap * 2 : 65536;
        while (cap < c->bytes_len + len)
            cap *= 2;
        char *bytes = realloc(c->bytes, cap);
        if (!bytes) {
            c->full = 1;
            return;
        }
        c->bytes = bytes;
        c->bytes_cap = cap;
    }
    memcpy(c->bytes + c->bytes_len, word, len);
    size_t mask = c->cap - 1;
    size_t i = hash & mask;
    while (c->entries[i].len != 0)
        i = (i + 1) & mask;
    c->entries[i].slot = slot;
    c->entries[i].hash = hash;
    c->entries[i].len = len;
    c->entries[i].last_num = num;
    c->entries[i].head = word_head(word, len);
    c->entries[i].offset = c->bytes_len;
    c->bytes_len += len;
    c->count++;
}

/* --- words ----------------------------------------------------------------------------------- */

/* The tree slot of a raw word (null when it normalises to nothing); 0, or 12. */
static int resolve_word(search_builder_t *b, const qim_search_tag_t *tag, const char *word, size_t len,
                        uintptr_t **slot)
{
    *slot = NULL;
    if (text_buf_reserve(&b->raw, len + 1) != 0)
        return 12;
    memcpy(b->raw.data, word, len);
    b->raw.data[len] = '\0';
    if (platform_utf8_toupper(&b->upper, b->raw.data) != 0 || text_normalize(&b->normal, b->upper.data) != 0)
        return 12;
    if (b->normal.len == 0)
        return 0;
    *slot = tst_insert_slot(tag->tree, b->normal.data);
    return *slot ? 0 : 12;
}

/* Adds a song number to a word's set; numbers come in ascending order, so a repeat is the last. */
static int add_number(uintptr_t *slot, uint32_t num)
{
    tstset_t s = *slot;
    if (s == 0) {
        *slot = tstset_single(num);
        return 0;
    }
    if (TSTSET_IS_SINGLE(s)) {
        if (tstset_get(s, 0) == num)
            return 0;
    } else {
        const tstset_array_t *a = TSTSET_ARRAY(s);
        if (a->count > 0 && a->values[a->count - 1] == num)
            return 0;
    }
    return tstset_insert(slot, num);
}

int search_builder_begin(qim_search_index_t *index)
{
    search_builder_end(index);
    index->builder = calloc(1, sizeof *index->builder);
    return index->builder ? 0 : 12;
}

void search_builder_end(qim_search_index_t *index)
{
    search_builder_t *b = index->builder;
    if (!b)
        return;
    for (int i = 0; i < BUILDER_TAGS; ++i)
        cache_free(&b->caches[i]);
    text_buf_free(&b->raw);
    text_buf_free(&b->upper);
    text_buf_free(&b->normal);
    free(b);
    index->builder = NULL;
}

int search_builder_add_text(qim_search_index_t *index, qim_search_tag_t *tag, uint32_t num, const char *text)
{
    search_builder_t *b = index->builder;
    if (!b) {
        /* No build running: the plain way, with the text upper-cased first. */
        text_buf_t upper = {0};
        int rc = platform_utf8_toupper(&upper, text);
        if (rc == 0 && qim_search_add_text(index, tag, num, upper.data) < 0)
            rc = 12;
        text_buf_free(&upper);
        return rc;
    }
    word_cache *cache = cache_for(b, tag);
    const unsigned char *p = (const unsigned char *)text;
    for (;;) {
        while (text_separators[*p])
            ++p;
        if (!*p)
            return 0;
        const unsigned char *start = p;
        uint32_t hash = 2166136261u; /* FNV-1a */
        while (*p && !text_separators[*p]) {
            hash = (hash ^ *p) * 16777619u;
            ++p;
        }
        size_t len = (size_t)(p - start);
        word_entry *e = len <= CACHE_MAX_WORD ? cache_find(cache, (const char *)start, (uint32_t)len, hash) : NULL;
        if (e) {
            /* A word met again in the same song: its set holds the number already. */
            if (!e->slot || e->last_num == num)
                continue;
            if (add_number(e->slot, num) != 0)
                return 12;
            e->last_num = num;
            continue;
        }
        uintptr_t *slot;
        if (resolve_word(b, tag, (const char *)start, len, &slot) != 0 || (slot && add_number(slot, num) != 0))
            return 12;
        if (len <= CACHE_MAX_WORD)
            cache_add(cache, (const char *)start, (uint32_t)len, hash, slot, num);
    }
}
