/*
 * Song-number sets: the value stored at every word of a search tree. One word, two forms:
 *   single form: an odd word, value * 2 + 1, holding exactly one value (no allocation);
 *   array form:  a pointer to {count, capacity, values[capacity]}, values ascending and unique.
 * 0 is no set (empty).
 */
#ifndef TSTSET_H
#define TSTSET_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uintptr_t tstset_t;

typedef struct tstset_array {
    uint32_t count;
    uint32_t capacity;
    uint32_t values[];
} tstset_array_t;

#define TSTSET_IS_SINGLE(s) (((s) & 1u) != 0)
#define TSTSET_ARRAY(s) ((tstset_array_t *)(s))

tstset_t tstset_single(uint32_t value);
/* An empty array-form set with room for capacity values (at least 1); 0 when out of memory. */
tstset_t tstset_create(uint32_t capacity);
/*
 * Adds value to *set (which may be 0, single or array form; it may move or change form).
 * 0, or 12 when out of memory: then *set is unchanged.
 */
int tstset_insert(tstset_t *set, uint32_t value);
/* 0 for no set, 1 for the single form, else the count. */
uint32_t tstset_count(tstset_t set);
/* The i-th value in ascending order; array form: 0 when i >= count. Single form: i must be 0. */
uint32_t tstset_get(tstset_t set, uint32_t i);
/* First position in [start, start + length) of the array whose value is not below value. */
uint32_t tstset_lower_bound(tstset_t set, uint32_t start, uint32_t length, uint32_t value);
/* Order of two values: negative, 0 or positive. */
int tstset_cmp(uint32_t a, uint32_t b);
void tstset_free(tstset_t set);

#ifdef __cplusplus
}
#endif

#endif
