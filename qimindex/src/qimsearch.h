/*
 * The search index: one ternary search tree per tag ("title", "artist", "lyrics") whose values
 * are song-number sets, the word query that scores songs over those trees, and the scored
 * result list of the latest query.
 *
 * A query word matches a stored word exactly, within a few differing characters ("near", more
 * for longer words), or as its beginning (from three characters on). Every match adds score bits
 * to the song; exact title and artist matches are counted in the top bits, so more of them rank
 * higher.
 */
#ifndef QIMSEARCH_H
#define QIMSEARCH_H

#include <stddef.h>
#include <stdint.h>

#include "bitset.h"
#include "tst.h"
#include "tstset.h"
#include "tstunicode.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SEARCH_TAG_NAME_MAX 30 /* bytes; the name field holds them and a NUL */
#define SEARCH_TAG_NAME_FIELD 32

#define SEARCH_TAG_TITLE_NAME "title"
#define SEARCH_TAG_ARTIST_NAME "artist"
#define SEARCH_TAG_LYRICS_NAME "lyrics"

/* Tags a query looks at. */
#define SEARCH_TAG_TITLE 1
#define SEARCH_TAG_ARTIST 2
#define SEARCH_TAG_LYRICS 4

/* Bits of a song's score (bits 20 to 31; the lower ones are always zero). */
#define SCORE_NEAR_LYRICS 0x100000u
#define SCORE_NEAR 0x200000u
#define SCORE_EXACT_LYRICS 0x400000u
#define SCORE_EXACT 0x800000u /* bits 23 to 31 count exact title and artist matches */
#define SCORE_COUNT_MASK 0xFF800000u
#define SCORE_SHIFT 20

typedef struct qim_search_tag {
    char name[SEARCH_TAG_NAME_FIELD];
    tst_t *tree; /* word -> tstset_t of song numbers */
    struct qim_search_tag *next;
} qim_search_tag_t;

/* A result: the score in the upper 32 bits, the song number in the lower (it may need 24). */
#define SEARCH_RESULT_SCORE(word) ((uint32_t)((word) >> 32))
#define SEARCH_RESULT_NUM(word) ((uint32_t)(word))

typedef struct qim_search_result {
    int32_t count;
    int32_t capacity;
    uint64_t words[];
} qim_search_result_t;

typedef struct search_builder search_builder_t;

typedef struct qim_search_index {
    text_buf_t words; /* where texts are split into words */
    bitset_t *matched;
    bitset_t *word_matches;
    bitset_t *touched;       /* songs that received a score in the running query */
    /* Words of the sets that the running query has marked: span_from .. span_to - 1 (none while
       span_from >= span_to). Between queries every set is zero. */
    uint32_t span_from;
    uint32_t span_to;
    uint32_t song_limit;     /* 2^song_bits: the sets' size; higher numbers are never found */
    uint32_t *scores;        /* per song number below song_limit; zero outside a query */
    qim_search_tag_t *tags;  /* newest first */
    qim_search_result_t *results;
    search_builder_t *builder; /* word caches of a running index build, or null */
} qim_search_index_t;

/*
 * An empty index (no tags, no results) whose queries find song numbers below 2^song_bits. Null
 * when out of memory or when song_bits is outside BITSET_SONG_BITS_MIN .. BITSET_SONG_BITS_MAX.
 */
qim_search_index_t *qim_search_create(uint32_t song_bits);
void qim_search_free(qim_search_index_t *index);

/*
 * The tag of that name (byte comparison); else a new tag with an empty tree at the head of the
 * list. Null when out of memory or when the name is longer than SEARCH_TAG_NAME_MAX bytes.
 */
qim_search_tag_t *qim_search_get_tag(qim_search_index_t *index, const char *name);
/* The tag of that name, or null; never creates one. */
qim_search_tag_t *qim_search_find_tag(const qim_search_index_t *index, const char *name);

/*
 * Splits text into words (all of them) and records each, with the song number, in the tag's
 * tree. Returns the number of words, or -12 when out of memory.
 */
int qim_search_add_text(qim_search_index_t *index, qim_search_tag_t *tag, uint32_t num, const char *text);

/* Merge function of the trees: adds a song number to a word's set (0, or 12). */
int search_value_merge(uintptr_t *stored, uintptr_t num);
/* Value destructor of the trees. */
void search_value_free(uintptr_t value);

/*
 * Runs a word query over the tags the mask selects: the first nine words of text; a song must
 * match every word, except that a last word which would leave no song is ignored. Leaves the
 * matching songs in the result list, in ascending song-number order (the caller filters and ranks
 * them), each as its score above its number: sorted by whole words, largest first, they are in
 * the order of scores. Songs numbered from the index's song_limit on are never among them. Returns the count, or -12 when out of memory (the list is then empty).
 */
int qim_search_query(qim_search_index_t *index, const char *text, unsigned mask);

/*
 * Index building. A builder remembers, for each raw word met so far, the tree slot its
 * normalised form went to, so that the words that recur from song to song (nearly all of a
 * song text's) cost a hash lookup instead of case mapping, normalising and a tree walk.
 * Songs must come in ascending number order for a set to receive its numbers by appending.
 */
int search_builder_begin(qim_search_index_t *index);
/* Same words in the tag's tree as qim_search_add_text; 0, or 12 when out of memory. */
int search_builder_add_text(qim_search_index_t *index, qim_search_tag_t *tag, uint32_t num, const char *text);
/* Frees the builder's caches (the index keeps its words). */
void search_builder_end(qim_search_index_t *index);

/* Sorts n 64-bit keys in ascending order, using scratch (room for n keys). */
void search_sort_u64(uint64_t *keys, uint64_t *scratch, size_t n);

#ifdef __cplusplus
}
#endif

#endif
