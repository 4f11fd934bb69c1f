/*
 * The alternates dictionary ("alternate.txt"): for a word of an artist's name, other words under
 * which the same artist should be found. Each line of the file is a key word and its alternates;
 * lines are upper-cased and normalised, and only a line's first nine words count.
 */
#ifndef ALTERNATES_H
#define ALTERNATES_H

#include "tst.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct alternates_word {
    char *word;
    struct alternates_word *next;
} alternates_word_t;

typedef struct alternates {
    tst_t *tree; /* key word -> alternates_word_t list, newest first */
} alternates_t;

/*
 * Reads the file (UTF-8 path). 0 and a new dictionary in *out; the open's error number when the
 * file cannot be opened (ENOENT when it does not exist); 5 on a read error; 12 when out of memory.
 */
int alternates_load(const char *filename, alternates_t **out);

/*
 * The alternates of a word, in the order of the file, as a newly allocated null-terminated array
 * (free the array with free(), not the words, which the dictionary owns). *out is null when there
 * is no dictionary or the word is not a key. 0, or 12 when out of memory.
 */
int alternates_lookup(const alternates_t *d, const char *word, const char ***out);

/* Frees the dictionary in *d (if any) and sets *d to null. */
void alternates_free(alternates_t **d);

#ifdef __cplusplus
}
#endif

#endif
