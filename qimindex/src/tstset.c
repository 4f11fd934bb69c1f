/*
 * Song-number sets. Most words of a song collection occur in one song only, so a set of one value
 * lives in the word itself; larger sets are sorted arrays that double when full.
 */
#include "tstset.h"

#include <assert.h>
#include <stdlib.h>

/* Bytes for the header plus capacity values; the size_t cast keeps the product from wrapping in 32
   bits. */
#define ARRAY_BYTES(capacity) (sizeof(tstset_array_t) + (size_t)(capacity) * sizeof(uint32_t))

tstset_t tstset_single(uint32_t value)
{
    /* Value 5 becomes 11: the odd word marks the single form, which malloc'd array pointers, being
       aligned, never are. */
    return (tstset_t)value * 2 + 1;
}

static uint32_t single_value(tstset_t set)
{
    return (uint32_t)(set >> 1);
}

tstset_t tstset_create(uint32_t capacity)
{
    /* Capacity 0 is raised to 1, so a created array always has room for one insert. */
    if (capacity == 0)
        capacity = 1;
    tstset_array_t *a = malloc(ARRAY_BYTES(capacity));
    if (!a)
        return 0;
    a->count = 0;
    a->capacity = capacity;
    return (tstset_t)a;
}

int tstset_cmp(uint32_t a, uint32_t b)
{
    return (a > b) - (a < b);
}

uint32_t tstset_lower_bound(tstset_t set, uint32_t start, uint32_t length, uint32_t value)
{
    const tstset_array_t *a = TSTSET_ARRAY(set);
    uint32_t lo = start, hi = start + length;
    /* Binary search over the half-open range: for values {3,7,9} and value 8, mid 1 (7 < 8) gives
       lo 2, then mid 2 (9 >= 8) gives hi 2, so the result is 2. */
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (tstset_cmp(a->values[mid], value) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

/* Inserts into an array with room for one more value. */
static void array_insert(tstset_array_t *a, uint32_t value)
{
    /* Index building adds numbers in ascending order: appending is the common case. */
    if (a->count == 0 || a->values[a->count - 1] < value) {
        a->values[a->count++] = value;
        return;
    }
    /* Shifts the tail right by one from pos; the caller must already have ensured count <
       capacity. */
    uint32_t pos = tstset_lower_bound((tstset_t)a, 0, a->count, value);
    for (uint32_t i = a->count; i > pos; --i)
        a->values[i] = a->values[i - 1];
    a->values[pos] = value;
    a->count++;
}

static int array_contains(const tstset_array_t *a, uint32_t value)
{
    if (a->count == 0)
        return 0;
    /* A value above the largest element cannot be present, so the search is skipped. */
    if (a->values[a->count - 1] < value)
        return 0;
    uint32_t pos = tstset_lower_bound((tstset_t)a, 0, a->count, value);
    return pos < a->count && a->values[pos] == value;
}

int tstset_insert(tstset_t *set, uint32_t value)
{
    tstset_t s = *set;
    if (s == 0) {
        *set = tstset_single(value);
        return 0;
    }
    if (TSTSET_IS_SINGLE(s)) {
        uint32_t old = single_value(s);
        if (old == value)
            return 0;
        /* Capacity 2 holds both values; array_insert keeps them ascending whatever their order,
           e.g. old 9 and value 4 give {4, 9}. */
        tstset_t made = tstset_create(2);
        if (!made)
            return 12;
        array_insert(TSTSET_ARRAY(made), value);
        array_insert(TSTSET_ARRAY(made), old);
        *set = made;
        return 0;
    }
    tstset_array_t *a = TSTSET_ARRAY(s);
    if (array_contains(a, value))
        return 0;
    if (a->count == a->capacity) {
        /* Doubling past UINT32_MAX would wrap, so this returns 12 with *set untouched. */
        if (a->capacity > UINT32_MAX / 2)
            return 12;
        tstset_array_t *grown = realloc(a, ARRAY_BYTES(a->capacity * 2));
        if (!grown)
            return 12;
        /* realloc carries the old header over, so only capacity needs doubling; *set changes only
           after success. */
        grown->capacity *= 2;
        a = grown;
        *set = (tstset_t)a;
    }
    array_insert(a, value);
    return 0;
}

uint32_t tstset_count(tstset_t set)
{
    if (set == 0)
        return 0;
    if (TSTSET_IS_SINGLE(set))
        return 1;
    return TSTSET_ARRAY(set)->count;
}

uint32_t tstset_get(tstset_t set, uint32_t i)
{
    if (set == 0)
        return 0;
    if (TSTSET_IS_SINGLE(set)) {
        assert(i == 0);
        return i == 0 ? single_value(set) : 0;
    }
    const tstset_array_t *a = TSTSET_ARRAY(set);
    return i < a->count ? a->values[i] : 0;
}

void tstset_free(tstset_t set)
{
    /* The empty and single forms own no memory. */
    if (set != 0 && !TSTSET_IS_SINGLE(set))
        free(TSTSET_ARRAY(set));
}
