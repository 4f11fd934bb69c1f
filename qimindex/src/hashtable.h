/*
 * A hash table from 32-bit integer keys to 32-bit integer values, chained, kept below one third
 * full: the black list and the per-query score table. A stored value 0 reads like an absent key.
 */
#ifndef HASHTABLE_H
#define HASHTABLE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t (*hash_fn)(uint32_t key);
typedef int (*hash_equal_fn)(uint32_t a, uint32_t b);
typedef void (*hash_destroy_fn)(uint32_t item);

typedef struct hashtable_entry {
    uint32_t key;
    uint32_t value;
    struct hashtable_entry *next;
} hashtable_entry_t;

typedef struct hashtable_chunk hashtable_chunk_t;

typedef struct hashtable {
    hashtable_entry_t **buckets;
    size_t bucket_count;
    hash_fn hash;
    hash_equal_fn equal;
    hash_destroy_fn key_destroy;   /* or null */
    hash_destroy_fn value_destroy; /* or null */
    size_t entry_count;
    unsigned prime_position;
    /* Entries are taken from chunks and freed all at once: tables never remove one entry. */
    hashtable_chunk_t *chunks;
} hashtable_t;

uint32_t hash_identity(uint32_t key);
/* The MurmurHash3 finaliser. */
uint32_t hash_fmix32(uint32_t key);
int hash_int_equal(uint32_t a, uint32_t b);

/* An empty table of 193 buckets without destructors; null when out of memory. */
hashtable_t *hashtable_create(hash_fn hash, hash_equal_fn equal);
/* Inserts or replaces; 1, or 0 when out of memory (the table is unchanged). */
int hashtable_put(hashtable_t *t, uint32_t key, uint32_t value);
/* The stored value, or 0 when the key is absent. */
uint32_t hashtable_get(const hashtable_t *t, uint32_t key);
/* Moves to the next bucket count; 1, or 0 when out of memory (the table is unchanged). */
int hashtable_grow(hashtable_t *t);
/* Destroys every key and value (with the destructors, when set) and leaves the table empty. */
void hashtable_clear(hashtable_t *t);
void hashtable_free(hashtable_t *t);

#ifdef __cplusplus
}
#endif

#endif
