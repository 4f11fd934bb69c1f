/*
 * The song search of the application: the empty text lists every song, a song number gives that
 * song and its namesakes, and anything else is a word query over the search index, filtered by
 * type, genre and black list and ranked by score, then title.
 *
 * Every keystroke in the search field runs one search, so the orders a search needs are made once
 * per handle: the songs by title and by artist and title, a map from song number to position,
 * and each song's type and genre bits packed for the filter. A search then costs what its matches
 * cost.
 */
#define _POSIX_C_SOURCE 200809L

#include "qimmediadb_internal.h"

#include "qimsearch.h"

#include <assert.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#define NAMESAKES_MAX 10

struct mediadb_order {
    uint32_t *by_title;   /* positions in title order (equal titles by position) */
    uint32_t *title_rank; /* per position: its place in by_title */
    uint32_t *listing;    /* positions in artist, then title order (then by position) */
    /* The song numbers in title order and in listing order: a result is made of numbers, and
       reading them here in order spares a look into the song table at a random place per song. */
    int32_t *title_nums;
    int32_t *listing_nums;
    uint32_t *position;   /* per song number below song_limit: its first position + 1, or 0 */
    uint32_t song_limit;  /* as the search index's: both are sized from the song table */
    uint16_t *filter;     /* per position: type bits << 12 | genre bits */
    uint64_t *keys;       /* sort keys of a word query, reused from query to query */
    size_t key_cap;
};

static void order_join(qim_mediadb_t *h)
{
    if (!h->order_thread_running)
        return;
    (void)pthread_join(h->order_thread, NULL);
    h->order_thread_running = 0;
}

static void order_release(qim_mediadb_t *h)
{
    struct mediadb_order *o = h->order;
    if (!o)
        return;
    free(o->by_title);
    free(o->title_rank);
    free(o->listing);
    free(o->title_nums);
    free(o->listing_nums);
    free(o->position);
    free(o->filter);
    free(o->keys);
    free(o);
    h->order = NULL;
}

void mediadb_order_free(qim_mediadb_t *h)
{
    order_join(h);
    order_release(h);
}

/* --- orders ---------------------------------------------------------------------------------- */

/*
 * Sorting compares each text many times. The first 8 bytes of a text, read as one big-endian
 * number, order as its characters do when the text is UTF-8 in shortest form (the encoding was
 * made so that bytes order as code points), and such numbers compare in one step. Texts with
 * anything else (broken or overlong sequences, which the decoder reads its own way) and texts
 * whose first 8 bytes agree are compared character by character.
 */
typedef struct sort_text {
    const char *text;
    uint64_t prefix; /* its first 8 bytes, 0-padded, when keyed */
    uint32_t keyed;
} sort_text;

typedef struct sort_item {
    sort_text first;
    sort_text second; /* text null: none */
    uint32_t position;
} sort_item;

/* 1 when the text is UTF-8 in shortest form with lead bytes up to 0xF7 (what the decoder reads
   as one character per sequence, in byte order). */
static int shortest_form(const char *text)
{
    const unsigned char *p = (const unsigned char *)text;
    while (*p) {
        unsigned b0 = *p;
        int more;
        if (b0 < 0x80)
            more = 0;
        else if (b0 >= 0xC2 && b0 <= 0xDF)
            more = 1;
        else if (b0 >= 0xE0 && b0 <= 0xEF)
            more = 2;
        else if (b0 >= 0xF0 && b0 <= 0xF7)
            more = 3;
        else
            return 0;
        for (int i = 1; i <= more; ++i)
            if ((p[i] & 0xC0) != 0x80)
                return 0;
        if ((b0 == 0xE0 && p[1] < 0xA0) || (b0 == 0xF0 && p[1] < 0x90))
            return 0; /* overlong */
        p += more + 1;
    }
    return 1;
}

static sort_text keyed_text(const char *text)
{
    sort_text t = {text, 0, 0};
    if (!text)
        return t;
    const unsigned char *p = (const unsigned char *)text;
    for (int i = 0; i < 8; ++i) {
        t.prefix = t.prefix << 8 | *p;
        if (*p)
            ++p;
    }
    t.keyed = (uint32_t)shortest_form(text);
    return t;
}

static int text_order(const sort_text *x, const sort_text *y)
{
    if (x->keyed && y->keyed && x->prefix != y->prefix)
        return x->prefix < y->prefix ? -1 : 1;
    return utf8_strcmp(x->text, y->text);
}

static int item_order(const void *a, const void *b)
{
    const sort_item *x = a, *y = b;
    int c = text_order(&x->first, &y->first);
    if (c == 0 && x->second.text)
        c = text_order(&x->second, &y->second);
    if (c == 0)
        c = (x->position > y->position) - (x->position < y->position);
    return c;
}

static int sorted_positions(const qim_mediadb_t *h, int by_artist, uint32_t *out)
{
    uint32_t n = h->song_count;
    sort_item *items = malloc((size_t)(n ? n : 1) * sizeof *items);
    if (!items)
        return 12;
    for (uint32_t i = 0; i < n; ++i) {
        const qim_song_t *s = h->songs[i].song;
        items[i].first = keyed_text(by_artist ? s->artist : s->title);
        items[i].second = keyed_text(by_artist ? s->title : NULL);
        items[i].position = i;
    }
    qsort(items, n, sizeof *items, item_order);
    for (uint32_t i = 0; i < n; ++i)
        out[i] = items[i].position;
    free(items);
    return 0;
}

/* Reads only the song table, which stays as it is for as long as the handle is open. */
static int make_orders(qim_mediadb_t *h)
{
    if (h->order)
        return 0;
    uint32_t n = h->song_count;
    size_t slots = n ? n : 1;
    struct mediadb_order *o = calloc(1, sizeof *o);
    if (!o)
        return 12;
    h->order = o;
    o->by_title = malloc(slots * sizeof *o->by_title);
    o->title_rank = malloc(slots * sizeof *o->title_rank);
    o->listing = malloc(slots * sizeof *o->listing);
    o->title_nums = malloc(slots * sizeof *o->title_nums);
    o->listing_nums = malloc(slots * sizeof *o->listing_nums);
    o->song_limit = (uint32_t)1 << mediadb_song_bits(h);
    o->position = calloc(o->song_limit, sizeof *o->position);
    o->filter = malloc(slots * sizeof *o->filter);
    if (!o->by_title || !o->title_rank || !o->listing || !o->title_nums || !o->listing_nums ||
        !o->position || !o->filter ||
        sorted_positions(h, 0, o->by_title) != 0 || sorted_positions(h, 1, o->listing) != 0) {
        order_release(h);
        return 12;
    }
    for (uint32_t i = 0; i < n; ++i) {
        o->title_rank[o->by_title[i]] = i;
        o->title_nums[i] = h->songs[o->by_title[i]].num;
        o->listing_nums[i] = h->songs[o->listing[i]].num;
        const qim_song_t *s = h->songs[i].song;
        uint32_t num = (uint32_t)s->num;
        if (num < o->song_limit && o->position[num] == 0)
            o->position[num] = i + 1;
        o->filter[i] = (uint16_t)((s->type & 7) << 12 | (s->genre & QIM_SEARCH_GENRE_ALL_MASK));
    }
    return 0;
}

static void *order_thread_main(void *handle)
{
    /* A failure leaves no orders, which the first search then tries to make again. */
    (void)make_orders(handle);
    return NULL;
}

/*
 * Sorting the titles and the artists of a large catalogue takes a good part of a second, which a
 * first start would otherwise spend before its index build: the orders are made beside the
 * build, which needs none of them.
 */
void mediadb_order_start(qim_mediadb_t *h)
{
    if (h->order || h->order_thread_running)
        return;
    if (pthread_create(&h->order_thread, NULL, order_thread_main, h) == 0)
        h->order_thread_running = 1;
}

int mediadb_order_prepare(qim_mediadb_t *h)
{
    order_join(h);
    return make_orders(h);
}

/* --- filters and results --------------------------------------------------------------------- */

/* True when the song at that position is left out. */
static int mediadb_song_filtered(const qim_mediadb_t *h, uint32_t position, uint32_t flags)
{
    if (h->blacklist_enabled && mediadb_blacklisted(h, h->songs[position].num))
        return 1;
    uint32_t bits = h->order->filter[position];
    uint32_t types = ((flags & QIM_SEARCH_LIVE) ? MEDIA_TYPE_LIVE : 0) |
                     ((flags & QIM_SEARCH_MIDI) ? MEDIA_TYPE_MIDI : 0) |
                     ((flags & QIM_SEARCH_LOSSLESS) ? MEDIA_TYPE_LOSSLESS : 0);
    if (((bits >> 12) & types) == 0)
        return 1;
    uint32_t genres = flags & QIM_SEARCH_GENRE_ALL_MASK;
    return genres != QIM_SEARCH_GENRE_ALL_MASK && (bits & genres) == 0;
}

static qim_mediadb_result_t *new_result(uint32_t capacity)
{
    qim_mediadb_result_t *r = malloc(((size_t)capacity + 1) * sizeof *r);
    if (r)
        r[0] = 0;
    return r;
}

static void append(qim_mediadb_result_t *r, int32_t num)
{
    r[++r[0]] = (uint32_t)num;
}

/* Every song the filter keeps, by artist, then title. */
static qim_mediadb_result_t *list_all(const qim_mediadb_t *h, uint32_t flags)
{
    qim_mediadb_result_t *r = new_result(h->song_count);
    if (!r)
        return NULL;
    const struct mediadb_order *o = h->order;
    for (uint32_t i = 0; i < h->song_count; ++i) {
        if (!mediadb_song_filtered(h, o->listing[i], flags))
            append(r, o->listing_nums[i]);
    }
    return r;
}

static sort_item listing_item(const qim_mediadb_t *h, uint32_t position)
{
    const qim_song_t *s = h->songs[position].song;
    sort_item item = {keyed_text(s->artist), keyed_text(s->title), position};
    return item;
}

/* Where the song at that position stands in the listing, which is sorted by the same order. */
static uint32_t listing_place(const qim_mediadb_t *h, uint32_t position)
{
    const sort_item target = listing_item(h, position);
    uint32_t low = 0, high = h->song_count;
    while (low < high) {
        uint32_t mid = low + (high - low) / 2;
        sort_item at = listing_item(h, h->order->listing[mid]);
        if (item_order(&at, &target) < 0)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

/* Whether the listing's entry at that place orders as the same artist and title. */
static int same_texts_at(const qim_mediadb_t *h, uint32_t place, const sort_item *of)
{
    sort_item at = listing_item(h, h->order->listing[place]);
    return text_order(&at.first, &of->first) == 0 && text_order(&at.second, &of->second) == 0;
}

/*
 * The song and the songs of the same title and artist, in number order, at most 10. They stand
 * together in the listing, which orders by artist, then title, then position (number order), so
 * a typed song number looks at its neighbours there, not at every song. Texts the listing's order
 * takes for equal are not always the same bytes, so each neighbour is compared byte for byte.
 */
static qim_mediadb_result_t *mediadb_songs_like(const qim_mediadb_t *h, uint32_t position)
{
    qim_mediadb_result_t *r = new_result(NAMESAKES_MAX);
    if (!r)
        return NULL;
    const qim_song_t *song = h->songs[position].song;
    const sort_item self = listing_item(h, position);
    uint32_t first = listing_place(h, position);
    while (first > 0 && same_texts_at(h, first - 1, &self))
        --first;
    for (uint32_t i = first; i < h->song_count && r[0] < NAMESAKES_MAX && same_texts_at(h, i, &self);
         ++i) {
        const qim_song_t *s = h->songs[h->order->listing[i]].song;
        if (strcmp(s->title, song->title) == 0 && strcmp(s->artist, song->artist) == 0)
            append(r, s->num);
    }
    return r;
}

static qim_mediadb_result_t *word_query(qim_mediadb_t *h, const char *text, uint32_t flags)
{
    qim_search_index_t *index = h->search_index.index;
    unsigned mask = ((flags & QIM_SEARCH_TITLE) ? SEARCH_TAG_TITLE : 0) |
                    ((flags & QIM_SEARCH_ARTIST) ? SEARCH_TAG_ARTIST : 0) |
                    ((flags & QIM_SEARCH_TEXT) ? SEARCH_TAG_LYRICS : 0);
    int n = qim_search_query(index, text, mask);
    if (n < 0)
        return NULL;
    /* Keys and the sort's scratch space, kept for the next query. */
    struct mediadb_order *o = h->order;
    size_t slots = n ? (size_t)n : 1;
    if (o->key_cap < 2 * slots) {
        uint64_t *grown = realloc(o->keys, 2 * slots * sizeof *grown);
        if (!grown)
            return NULL;
        o->keys = grown;
        o->key_cap = 2 * slots;
    }
    uint64_t *keys = o->keys;
    qim_mediadb_result_t *r = new_result((uint32_t)n);
    if (!r)
        return NULL;
    /* Highest score first, then by title (equal titles by number): a key that sorts upwards. */
    size_t kept = 0;
    for (int i = 0; i < n; ++i) {
        uint64_t word = index->results->words[i];
        uint32_t num = SEARCH_RESULT_NUM(word);
        /* A number the song table lacks (a cache made for other data) is no song. */
        if (num >= o->song_limit || o->position[num] == 0)
            continue;
        uint32_t pos = o->position[num] - 1;
        if (mediadb_song_filtered(h, pos, flags))
            continue;
        uint64_t rank = (SCORE_COUNT_MASK | 0x700000u) - SEARCH_RESULT_SCORE(word);
        keys[kept++] = rank << 32 | o->title_rank[pos];
    }
    search_sort_u64(keys, keys + slots, kept);
    for (size_t i = 0; i < kept; ++i)
        append(r, o->title_nums[(uint32_t)keys[i]]);
    return r;
}

/* A song number: the whole text is a non-zero decimal number that fits 32 bits. */
static int parse_number(const char *text, int32_t *num)
{
    char *end;
    errno = 0;
    long long v = strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v == 0 || v < INT32_MIN || v > INT32_MAX)
        return 0;
    *num = (int32_t)v;
    return 1;
}

qim_mediadb_result_t *qim_mediadb_search(qim_mediadb_t *h, const char *text, uint32_t flags)
{
    assert(h && text);
    if (!text)
        text = "";
    /* Until a build completes (or a valid cache was read) there is no index to trust. */
    if (h->needs_indexing || !h->search_index.index)
        return new_result(0);
    if (mediadb_order_prepare(h) != 0)
        return NULL;
    if (*text == '\0')
        return list_all(h, flags);
    int32_t num;
    if (parse_number(text, &num)) {
        uint32_t position = mediadb_position_of_num(h, num);
        if (position < h->song_count && !(h->blacklist_enabled && mediadb_blacklisted(h, num)))
            return mediadb_songs_like(h, position);
    }
    return word_query(h, text, flags);
}

void qim_mediadb_free_result(qim_mediadb_result_t *result)
{
    assert(result);
    free(result);
}
