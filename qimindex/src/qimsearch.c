/*
 * The search index and the word query.
 *
 * Scores are kept per song number in a flat array that lives with the index: a query touches
 * only the songs its words match, remembers them in a bit set, and clears exactly those entries
 * when it ends, so a query costs what its matches cost, never a pass over the catalogue. Likewise
 * the passes over the bit sets cover only the words the query's matches span: the sets grow with
 * the catalogue's highest song number, and a few high numbers must not make every query pay for
 * the whole range.
 */
#include "qimsearch.h"

#include <stdlib.h>
#include <string.h>

#define FIRST_RESULT_CAPACITY 1000

/* --- values ---------------------------------------------------------------------------------- */

int search_value_merge(uintptr_t *stored, uintptr_t num)
{
    return tstset_insert(stored, (uint32_t)num);
}

void search_value_free(uintptr_t value)
{
    tstset_free(value);
}

/* --- the index and its tags ------------------------------------------------------------------ */

qim_search_index_t *qim_search_create(uint32_t song_bits)
{
    if (song_bits < BITSET_SONG_BITS_MIN || song_bits > BITSET_SONG_BITS_MAX)
        return NULL;
    qim_search_index_t *index = calloc(1, sizeof *index);
    if (!index)
        return NULL;
    index->song_limit = (uint32_t)1 << song_bits;
    index->span_from = index->song_limit / 32;
    index->span_to = 0;
    index->matched = bitset_create(song_bits);
    index->word_matches = bitset_create(song_bits);
    index->touched = bitset_create(song_bits);
    index->scores = calloc(index->song_limit, sizeof *index->scores);
    if (!index->matched || !index->word_matches || !index->touched || !index->scores) {
        qim_search_free(index);
        return NULL;
    }
    return index;
}

void qim_search_free(qim_search_index_t *index)
{
    if (!index)
        return;
    search_builder_end(index);
    qim_search_tag_t *tag = index->tags;
    while (tag) {
        qim_search_tag_t *next = tag->next;
        tst_free(tag->tree, search_value_free);
        free(tag);
        tag = next;
    }
    bitset_free(index->matched);
    bitset_free(index->word_matches);
    bitset_free(index->touched);
    free(index->scores);
    free(index->results);
    text_buf_free(&index->words);
    free(index);
}

qim_search_tag_t *qim_search_find_tag(const qim_search_index_t *index, const char *name)
{
    for (qim_search_tag_t *tag = index->tags; tag; tag = tag->next)
        if (strcmp(tag->name, name) == 0)
            return tag;
    return NULL;
}

qim_search_tag_t *qim_search_get_tag(qim_search_index_t *index, const char *name)
{
    qim_search_tag_t *tag = qim_search_find_tag(index, name);
    if (tag)
        return tag;
    size_t len = strlen(name);
    if (len > SEARCH_TAG_NAME_MAX)
        return NULL;
    tag = calloc(1, sizeof *tag);
    if (!tag)
        return NULL;
    tag->tree = tst_create(TST_FLAG_UTF8);
    if (!tag->tree) {
        free(tag);
        return NULL;
    }
    memcpy(tag->name, name, len);
    tag->next = index->tags;
    index->tags = tag;
    return tag;
}

int qim_search_add_text(qim_search_index_t *index, qim_search_tag_t *tag, uint32_t num, const char *text)
{
    int count = text_split(&index->words, text);
    if (count < 0)
        return count;
    for (const char *w = text_first_word(&index->words); w; w = text_next_word(&index->words, w))
        if (tst_insert(tag->tree, w, num, search_value_merge) != 0)
            return -12;
    return count;
}

/* --- one word in one tag --------------------------------------------------------------------- */

typedef struct collect_context {
    qim_search_index_t *index;
    bitset_t *mark;
    uint32_t score;
} collect_context;

/* num is below the index's song_limit. */
static void collect_one(collect_context *c, uint32_t num)
{
    c->mark->words[num / 32] |= (uint32_t)1 << (num % 32);
    c->index->touched->words[num / 32] |= (uint32_t)1 << (num % 32);
    uint32_t old = c->index->scores[num];
    uint32_t value;
    /* Exact title and artist matches count upwards from bit 23. */
    if ((old & SCORE_EXACT) && (c->score & SCORE_EXACT))
        value = ((old | c->score) & SCORE_COUNT_MASK) + SCORE_EXACT;
    else
        value = old | c->score;
    c->index->scores[num] = value;
}

static void search_collect(void *context, uintptr_t value)
{
    collect_context *c = context;
    tstset_t set = value;
    if (set == 0)
        return;
    uint32_t single;
    const uint32_t *nums = &single;
    uint32_t count = 1;
    if (TSTSET_IS_SINGLE(set)) {
        single = tstset_get(set, 0);
    } else {
        nums = TSTSET_ARRAY(set)->values;
        count = TSTSET_ARRAY(set)->count;
    }
    /*
     * A set is in ascending order, so the numbers the bit sets can hold come first. The others
     * (negative song numbers are stored as numbers from 2^31 on) cannot be marked, so they never
     * reach a result: no score either. The first and the last marked widen the span.
     */
    uint32_t limit = c->index->song_limit, n = 0;
    while (n < count && nums[n] < limit)
        collect_one(c, nums[n++]);
    if (n == 0)
        return;
    if (nums[0] / 32 < c->index->span_from)
        c->index->span_from = nums[0] / 32;
    if (nums[n - 1] / 32 >= c->index->span_to)
        c->index->span_to = nums[n - 1] / 32 + 1;
}

/* Distance allowed for near matches: none below 3 characters, then one per 4, at most 3. */
static int near_distance(size_t len)
{
    if (len < 3)
        return 0;
    size_t d = len / 4;
    return d > 3 ? 3 : (int)d;
}

/* 0, or -12 when out of memory. */
static int search_tag_token(qim_search_index_t *index, const qim_search_tag_t *tag, const char *word, bitset_t *mark)
{
    int lyrics = strcmp(tag->name, SEARCH_TAG_LYRICS_NAME) == 0;
    collect_context c = {index, mark, lyrics ? SCORE_EXACT_LYRICS : SCORE_EXACT};
    if (tst_find(tag->tree, word, TST_FIND_EXACT, &c, search_collect))
        return 0;
    c.score = lyrics ? SCORE_NEAR_LYRICS : SCORE_NEAR;
    size_t len = tst_key_len(tag->tree, word);
    if (tst_find(tag->tree, word, TST_FIND_NEAR | near_distance(len), &c, search_collect) != 0)
        return -12;
    if (len >= 3 && tst_find(tag->tree, word, TST_FIND_PREFIX, &c, search_collect) != 0)
        return -12;
    return 0;
}

/* --- the word query -------------------------------------------------------------------------- */

static int reserve_results(qim_search_index_t *index, uint32_t count)
{
    qim_search_result_t *r = index->results;
    uint32_t cap = r ? (uint32_t)r->capacity : FIRST_RESULT_CAPACITY;
    while (cap < count)
        cap *= 2;
    if (r && (uint32_t)r->capacity >= cap)
        return 0;
    qim_search_result_t *grown = realloc(r, sizeof *r + (size_t)cap * sizeof r->words[0]);
    if (!grown)
        return -12;
    if (!r)
        grown->count = 0;
    grown->capacity = (int32_t)cap;
    index->results = grown;
    return 0;
}

/* Ends a query: empties the scores of the songs it touched and the sets where it marked. */
static void clear_query(qim_search_index_t *index)
{
    bitset_t *touched = index->touched;
    uint32_t from = index->span_from, to = index->span_to;
    for (uint32_t i = from; i < to; ++i) {
        uint32_t w = touched->words[i];
        while (w) {
            uint32_t bit = (uint32_t)__builtin_ctz(w);
            index->scores[i * 32 + bit] = 0;
            w &= w - 1;
        }
    }
    bitset_clear_words(touched, from, to);
    bitset_clear_words(index->matched, from, to);
    bitset_clear_words(index->word_matches, from, to);
    index->span_from = index->song_limit / 32;
    index->span_to = 0;
}

static int list_matches(qim_search_index_t *index)
{
    const bitset_t *matched = index->matched;
    uint32_t from = index->span_from, to = index->span_to;
    uint32_t n = bitset_count_words(matched, from, to);
    if (reserve_results(index, n) != 0)
        return -12;
    uint64_t *out = index->results->words;
    uint32_t k = 0;
    for (uint32_t i = from; i < to; ++i) {
        uint32_t w = matched->words[i];
        while (w) {
            uint32_t num = i * 32 + (uint32_t)__builtin_ctz(w);
            out[k++] = (uint64_t)index->scores[num] << 32 | num;
            w &= w - 1;
        }
    }
    index->results->count = (int32_t)k;
    return (int)k;
}

static int run_query(qim_search_index_t *index, const char *text, unsigned mask)
{
    const char *words[TEXT_TOKENS_MAX + 1];
    if (text_tokens(&index->words, text, words) < 0)
        return -12;
    /* A text without words (separators and dropped marks only) matches nothing. */
    if (!words[0])
        return 0;

    const qim_search_tag_t *tags[3];
    int ntags = 0;
    static const struct {
        unsigned bit;
        const char *name;
    } order[3] = {{SEARCH_TAG_TITLE, SEARCH_TAG_TITLE_NAME},
                  {SEARCH_TAG_ARTIST, SEARCH_TAG_ARTIST_NAME},
                  {SEARCH_TAG_LYRICS, SEARCH_TAG_LYRICS_NAME}};
    for (int i = 0; i < 3; ++i) {
        /* A tag the index lacks matches nothing; the query does not add it. */
        const qim_search_tag_t *tag = (mask & order[i].bit) ? qim_search_find_tag(index, order[i].name) : NULL;
        if (tag)
            tags[ntags++] = tag;
    }

    /* The sets are zero outside the span, and a word's matches only widen it: each pass below
       covers the span as it is at that point. The query starts with every set zero, so
       word_matches needs clearing only when it holds an earlier word's marks: from the third
       word on. */
    for (int k = 0; words[k]; ++k) {
        bitset_t *mark = k == 0 ? index->matched : index->word_matches;
        if (k >= 2)
            bitset_clear_words(mark, index->span_from, index->span_to);
        for (int t = 0; t < ntags; ++t)
            if (search_tag_token(index, tags[t], words[k], mark) != 0)
                return -12;
        if (k == 0)
            continue;
        uint32_t from = index->span_from, to = index->span_to;
        /* A last word that would leave no song is ignored (its scores stay). */
        if (words[k + 1] || bitset_meet_words(index->matched, index->word_matches, from, to))
            bitset_and_words(index->matched, index->word_matches, from, to);
    }
    return list_matches(index);
}

int qim_search_query(qim_search_index_t *index, const char *text, unsigned mask)
{
    if (reserve_results(index, 0) != 0)
        return -12;
    index->results->count = 0;
    int n = run_query(index, text, mask);
    clear_query(index);
    if (n < 0)
        index->results->count = 0;
    return n;
}

/* --- sorting --------------------------------------------------------------------------------- */

void search_sort_u64(uint64_t *keys, uint64_t *scratch, size_t n)
{
    if (n < 64) {
        for (size_t i = 1; i < n; ++i) {
            uint64_t k = keys[i];
            size_t j = i;
            for (; j > 0 && keys[j - 1] > k; --j)
                keys[j] = keys[j - 1];
            keys[j] = k;
        }
        return;
    }
    /* Least significant byte first; a byte that is the same in every key needs no pass. */
    uint64_t *src = keys, *dst = scratch;
    for (int shift = 0; shift < 64; shift += 8) {
        size_t counts[256] = {0};
        for (size_t i = 0; i < n; ++i)
            counts[(src[i] >> shift) & 0xFF]++;
        if (counts[(src[0] >> shift) & 0xFF] == n)
            continue;
        size_t sum = 0;
        for (int b = 0; b < 256; ++b) {
            size_t c = counts[b];
            counts[b] = sum;
            sum += c;
        }
        for (size_t i = 0; i < n; ++i)
            dst[counts[(src[i] >> shift) & 0xFF]++] = src[i];
        uint64_t *t = src;
        src = dst;
        dst = t;
    }
    if (src != keys)
        memcpy(keys, src, n * sizeof *keys);
}
