/*
 * Ternary search trees: words (NUL-terminated keys) to one value each, with exact, prefix and
 * near (within a number of mismatching characters) lookup. Nodes come from an arena of 64 KiB
 * blocks and are never freed one by one; a node's address never changes.
 *
 * Keys are capped at TST_MAX_KEY_CHARS characters, on insert and on every lookup alike: a longer
 * key is the same key as its first TST_MAX_KEY_CHARS characters. Insert, exact and prefix lookup
 * and the walk over a subtree use no recursion; near lookup keeps its own stack. So no key and
 * no tree shape can exhaust the call stack.
 */
#ifndef TST_H
#define TST_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Keys are UTF-8 and a character is a code point; clear: a character is one signed byte. */
#define TST_FLAG_UTF8 0x80u

#define TST_MAX_KEY_CHARS 64

/* Modes of tst_find, tested in this order; near takes a distance 0..15 in its low four bits. */
#define TST_FIND_EXACT 64
#define TST_FIND_PREFIX 32
#define TST_FIND_NEAR 16
#define TST_FIND_DISTANCE_MASK 15

/* tst_find's result when memory ran out (near and prefix lookups keep a stack on the heap). */
#define TST_ENOMEM (-12)

typedef struct tst_node {
    int32_t ch; /* 0 marks the end of a key */
    union {
        struct tst_node *eq; /* ch != 0: the equal child */
        uintptr_t value;     /* ch == 0: the key's value */
    } u;
    struct tst_node *lo; /* smaller characters */
    struct tst_node *hi; /* larger characters */
} tst_node_t;

typedef struct tst_block tst_block_t;

typedef struct tst {
    tst_node_t *root;
    tst_node_t *last_node; /* terminal node of the latest insert */
    uint32_t flags;
    tst_block_t *arena;  /* newest block first */
    uint32_t node_count; /* nodes taken from the arena */
} tst_t;

/* stored: the key's value slot (0 for a new key). 0, or 12 when out of memory. */
typedef int (*tst_merge_fn)(uintptr_t *stored, uintptr_t value);
typedef void (*tst_visitor)(void *context, uintptr_t value);
typedef void (*tst_destructor)(uintptr_t value);

/* An empty tree; null when out of memory. */
tst_t *tst_create(uint32_t flags);

/*
 * Finds or makes the key's terminal node and returns its value slot (0 for a new key), or null
 * when out of memory (the tree stays valid; the key is then absent). The slot stays where it is
 * for the tree's life, so a caller may keep it.
 */
uintptr_t *tst_insert_slot(tst_t *t, const char *key);

/*
 * Stores value at key: with a merge function the slot becomes merge(old value or 0, value), else
 * value. 0, or 12 when out of memory.
 */
int tst_insert(tst_t *t, const char *key, uintptr_t value, tst_merge_fn merge);

/*
 * Calls the visitor with each value found in the mode. Exact: 1 when found, else 0. Prefix: every
 * stored key that begins with the key (the key itself included), in ascending key order. Near
 * with distance d: every stored key that differs from the key in at most d character positions,
 * compared place by place, each character one of them has beyond the other's end counting as
 * one. Prefix and near return 0, or TST_ENOMEM.
 */
int tst_find(const tst_t *t, const char *key, int mode, void *context, tst_visitor visitor);

/* Calls the visitor for every value of the subtree, in ascending key order; 0 or TST_ENOMEM. */
int tst_visit_all(const tst_t *t, const tst_node_t *subtree, void *context, tst_visitor visitor);

/* Length of a key in characters as the tree sees it (at most TST_MAX_KEY_CHARS). */
size_t tst_key_len(const tst_t *t, const char *key);

/* Frees every value (with the destructor, else with free()), the arena and the tree. */
void tst_free(tst_t *t, tst_destructor destructor);

/* A destructor for trees whose values own nothing. */
void tst_keep_value(uintptr_t value);

/* Takes one node from the tree's arena; null when out of memory. */
tst_node_t *tst_alloc_node(tst_t *t);

#ifdef __cplusplus
}
#endif

#endif
