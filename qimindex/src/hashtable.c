/*
 * Integer hash table with chaining over a list of prime bucket counts.
 */
#include "hashtable.h"

#include <stdlib.h>

/* Maps 32-bit keys to 32-bit values in a chained hash table. A key's bucket is hash(key) modulo
   the bucket count, and the bucket count steps through this list of primes, each about double the
   one before. Entries are taken from chunks that are freed only together. hashtable_put grows the
   table once entries reach a third of the buckets, and it replaces the value of a key already
   present, passing the old key and value to the table's destroy functions. hashtable_clear and
   hashtable_free pass every entry to those functions. */
static const size_t primes[] = {
    193,       389,       769,        1543,       3079,       6151,      12289,     24593,
    49157,     98317,     196613,     393241,     786433,     1572869,   3145739,   6291469,
    12582917,  25165843,  50331653,   100663319,  201326611,  402653189, 805306457, 1610612741,
};
#define PRIME_COUNT (sizeof primes / sizeof primes[0])

/* Chunk sizes double from 16 up to 4096 entries and then stay there, so a large table needs few
   allocations. */
#define CHUNK_ENTRIES_MIN 16
#define CHUNK_ENTRIES_MAX 4096

struct hashtable_chunk {
    hashtable_chunk_t *next;
    size_t capacity;
    size_t used;
    hashtable_entry_t entries[];
};

uint32_t hash_identity(uint32_t key)
{
    return key;
}

uint32_t hash_fmix32(uint32_t h)
{
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

int hash_int_equal(uint32_t a, uint32_t b)
{
    return a == b;
}

hashtable_t *hashtable_create(hash_fn hash, hash_equal_fn equal)
{
    hashtable_t *t = calloc(1, sizeof *t);
    if (!t)
        return NULL;
    t->buckets = calloc(primes[0], sizeof *t->buckets);
    if (!t->buckets) {
        free(t);
        return NULL;
    }
    t->bucket_count = primes[0];
    t->hash = hash;
    t->equal = equal;
    return t;
}

static hashtable_entry_t *new_entry(hashtable_t *t)
{
    hashtable_chunk_t *c = t->chunks;
    if (!c || c->used == c->capacity) {
        size_t capacity = c ? c->capacity * 2 : CHUNK_ENTRIES_MIN;
        if (capacity > CHUNK_ENTRIES_MAX)
            capacity = CHUNK_ENTRIES_MAX;
        hashtable_chunk_t *made = malloc(sizeof *made + capacity * sizeof(hashtable_entry_t));
        if (!made)
            return NULL;
        made->next = c;
        made->capacity = capacity;
        made->used = 0;
        t->chunks = made;
        c = made;
    }
    return &c->entries[c->used++];
}

int hashtable_grow(hashtable_t *t)
{
    size_t count;
    unsigned position = t->prime_position + 1;
    if (position < PRIME_COUNT) {
        count = primes[position];
    } else {
        /* Keeps entry_count * 10 bucket pointers from overflowing size_t; the table then stays as
           it is. */
        if (t->entry_count > SIZE_MAX / 10 / sizeof(hashtable_entry_t *))
            return 0;
        count = t->entry_count * 10;
        if (count <= t->bucket_count)
            count = t->bucket_count * 2;
        /* Fixing position at PRIME_COUNT makes every later growth take this branch as well. */
        position = PRIME_COUNT;
    }
    hashtable_entry_t **buckets = calloc(count, sizeof *buckets);
    if (!buckets)
        return 0;
    /* Rehashing relinks the existing entries, so the only allocation is the bucket array; if it
       fails, the table is unchanged. */
    for (size_t b = 0; b < t->bucket_count; ++b) {
        hashtable_entry_t *e = t->buckets[b];
        while (e) {
            hashtable_entry_t *next = e->next;
            size_t nb = t->hash(e->key) % count;
            e->next = buckets[nb];
            buckets[nb] = e;
            e = next;
        }
    }
    free(t->buckets);
    t->buckets = buckets;
    t->bucket_count = count;
    t->prime_position = position;
    return 1;
}

int hashtable_put(hashtable_t *t, uint32_t key, uint32_t value)
{
    /* Grows at a load of one third or more: with 193 buckets, 65 entries give 195 / 193 = 1, so
       the table moves to 389 buckets. This happens even when the key is already present. */
    if (t->entry_count * 3 / t->bucket_count != 0 && !hashtable_grow(t))
        return 0;
    size_t b = t->hash(key) % t->bucket_count;
    for (hashtable_entry_t *e = t->buckets[b]; e; e = e->next) {
        if (t->equal(e->key, key)) {
            /* A replaced key also goes through key_destroy, even though an equal key takes its
               place. */
            if (t->value_destroy)
                t->value_destroy(e->value);
            if (t->key_destroy)
                t->key_destroy(e->key);
            e->key = key;
            e->value = value;
            return 1;
        }
    }
    hashtable_entry_t *e = new_entry(t);
    if (!e)
        return 0;
    e->key = key;
    e->value = value;
    e->next = t->buckets[b];
    t->buckets[b] = e;
    t->entry_count++;
    return 1;
}

uint32_t hashtable_get(const hashtable_t *t, uint32_t key)
{
    size_t b = t->hash(key) % t->bucket_count;
    for (const hashtable_entry_t *e = t->buckets[b]; e; e = e->next)
        if (t->equal(e->key, key))
            return e->value;
    /* A missing key and a stored value of 0 both return 0. */
    return 0;
}

void hashtable_clear(hashtable_t *t)
{
    for (size_t b = 0; b < t->bucket_count; ++b) {
        for (hashtable_entry_t *e = t->buckets[b]; e; e = e->next) {
            if (t->key_destroy)
                t->key_destroy(e->key);
            if (t->value_destroy)
                t->value_destroy(e->value);
        }
        /* Buckets are emptied but the array keeps its grown size. */
        t->buckets[b] = NULL;
    }
    hashtable_chunk_t *c = t->chunks;
    while (c) {
        hashtable_chunk_t *next = c->next;
        free(c);
        c = next;
    }
    t->chunks = NULL;
    t->entry_count = 0;
}

void hashtable_free(hashtable_t *t)
{
    if (!t)
        return;
    hashtable_clear(t);
    free(t->buckets);
    free(t);
}
