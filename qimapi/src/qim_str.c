/*
 * Dynamic byte strings: a small header (length, free capacity) followed by the bytes and a NUL.
 * The string handed out points at the bytes, so it can go straight to text functions.
 */
#include "qim_internal.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#define QIM_STR_BIG (1024u * 1024u) /* from here on growth adds 1 MiB instead of doubling */

/* Each string is one allocation: this header, then `len` bytes in use, then `avail` spare bytes,
   then one NUL that neither field counts. */
typedef struct qim_str_header {
    size_t len;
    size_t avail;
} qim_str_header;

static qim_str_header *header_of(const qim_str s)
{
    /* Steps back over the header; only valid for strings returned by alloc_str or make_room, since
       any other pointer has no header before it. */
    return (qim_str_header *)(void *)(s - sizeof(qim_str_header));
}

/* Allocates a string of `len` bytes (copied from `bytes` when given, else zero) and `avail`
 * free bytes. */
static qim_str alloc_str(const void *bytes, size_t len, size_t avail)
{
    /* Rejects sizes whose header + len + avail + 1 total would not fit in size_t, so malloc never
       receives a wrapped-around size. */
    if (len > SIZE_MAX - sizeof(qim_str_header) - 1 - avail)
        return NULL;
    qim_str_header *h = malloc(sizeof(qim_str_header) + len + avail + 1);
    if (!h)
        return NULL;
    h->len = len;
    h->avail = avail;
    qim_str s = (char *)(h + 1);
    if (len) {
        if (bytes)
            memcpy(s, bytes, len);
        else
            memset(s, 0, len);
    }
    /* Written even when len is 0, so every string is NUL-terminated and text functions can read
       it. */
    s[len] = '\0';
    return s;
}

/* Makes room for `add` more bytes behind the current length; the string may move. */
static qim_str make_room(qim_str s, size_t add)
{
    qim_str_header *h = header_of(s);
    /* Enough spare bytes already: no reallocation, and the pointer stays the same. */
    if (h->avail >= add)
        return s;
    if (add > SIZE_MAX - sizeof(qim_str_header) - 1 - h->len)
        return NULL;
    size_t newlen = h->len + add;
    size_t capacity;
    /* Example: len 100 plus add 50 gives newlen 150 and capacity 300. Appending to a 3 MiB string
       gives capacity 4 MiB. Near SIZE_MAX, capacity is exactly newlen. */
    if (newlen < QIM_STR_BIG)
        capacity = newlen * 2;
    else if (newlen <= SIZE_MAX - sizeof(qim_str_header) - 1 - QIM_STR_BIG)
        capacity = newlen + QIM_STR_BIG;
    else
        capacity = newlen;
    qim_str_header *grown = realloc(h, sizeof(qim_str_header) + capacity + 1);
    /* realloc leaves the old block in place on failure, so the caller's string is still valid
       while NULL is returned. */
    if (!grown)
        return NULL;
    /* avail is measured from the old length; the caller adds the new bytes to len itself. */
    grown->avail = capacity - grown->len;
    return (char *)(grown + 1);
}

qim_str qim_str_empty(void)
{
    return alloc_str(NULL, 0, 0);
}

qim_str qim_str_new(const char *text)
{
    return alloc_str(text, text ? strlen(text) : 0, 0);
}

qim_str qim_str_newlen(const void *bytes, size_t len)
{
    return alloc_str(bytes, len, 0);
}

qim_str qim_str_catlen(qim_str s, const void *bytes, size_t len)
{
    /* Appending a piece of the string itself: growing may move it, so keep the offset. */
    const char *src = bytes;
    size_t own_len = header_of(s)->len;
    uintptr_t at = (uintptr_t)src, base = (uintptr_t)s;
    /* The upper bound includes the NUL position. The offset must be taken before make_room,
       because realloc may move the block and leave `bytes` dangling. */
    int from_self = len && at >= base && at - base <= own_len;
    size_t self_offset = from_self ? (size_t)(at - base) : 0;
    qim_str grown = make_room(s, len);
    if (!grown)
        return NULL;
    if (from_self)
        src = grown + self_offset;
    qim_str_header *h = header_of(grown);
    if (len)
        memmove(grown + h->len, src, len);
    h->len += len;
    /* This cannot underflow, because make_room guaranteed avail >= len. */
    h->avail -= len;
    grown[h->len] = '\0';
    return grown;
}

qim_str qim_str_cat(qim_str s, const char *text)
{
    return qim_str_catlen(s, text, strlen(text));
}

qim_str qim_str_catstr(qim_str s, const qim_str other)
{
    return qim_str_catlen(s, other, qim_str_len(other));
}

qim_str qim_str_catvprintf(qim_str s, const char *fmt, va_list ap)
{
    /* Output is formatted first into a 16-byte stack buffer. vsnprintf reports the full length
       needed, and the size doubles until it fits. Example: 40 characters need 16, then 32, then
       64. */
    char small[16];
    char *buf = small;
    size_t size = sizeof small;
    int n;
    for (;;) {
        va_list copy;
        /* Each vsnprintf call consumes a va_list, so every attempt works on a fresh copy. */
        va_copy(copy, ap);
        n = vsnprintf(buf, size, fmt, copy);
        va_end(copy);
        if (n < 0) {
            if (buf != small)
                free(buf);
            return NULL;
        }
        if ((size_t)n < size)
            break;
        if (buf != small)
            free(buf);
        if (size > SIZE_MAX / 2)
            return NULL;
        size *= 2;
        buf = malloc(size);
        if (!buf)
            return NULL;
    }
    qim_str result = qim_str_catlen(s, buf, (size_t)n); /* %c may have written a NUL */
    if (buf != small)
        free(buf);
    return result;
}

qim_str qim_str_catprintf(qim_str s, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    qim_str result = qim_str_catvprintf(s, fmt, ap);
    va_end(ap);
    return result;
}

qim_str qim_str_cpy(qim_str s, const char *text)
{
    size_t len = strlen(text);
    qim_str_header *h = header_of(s);
    size_t total = h->len + h->avail;
    /* The allocation is reused when len + avail already holds the text. Asking make_room for len -
       h->len makes the new total at least len. */
    if (total < len) {
        s = make_room(s, len - h->len);
        if (!s)
            return NULL;
        h = header_of(s);
        total = h->len + h->avail;
    }
    /* memmove, because `text` may point inside `s`. */
    memmove(s, text, len);
    s[len] = '\0';
    h->len = len;
    h->avail = total - len;
    return s;
}

/* Both ends are inclusive, and negative indexes count from the end. Example: "hello" with start 1,
   end -2 gives end 3 and keeps "ell". Start 2, end 100 clamps end to 4 and keeps "llo". Start 7
   keeps nothing. */
void qim_str_range(qim_str s, ssize_t start, ssize_t end)
{
    qim_str_header *h = header_of(s);
    ssize_t len = (ssize_t)h->len;
    if (len == 0)
        return;
    if (start < 0) {
        start += len;
        if (start < 0)
            start = 0;
    }
    if (end < 0) {
        end += len;
        if (end < 0)
            end = 0;
    }
    ssize_t newlen = (start > end) ? 0 : end - start + 1;
    if (newlen != 0) {
        if (start >= len) {
            newlen = 0;
        } else if (end >= len) {
            end = len - 1;
            newlen = (start > end) ? 0 : end - start + 1;
        }
    }
    if (newlen && start)
        memmove(s, s + start, (size_t)newlen);
    s[newlen] = '\0';
    /* Trimmed bytes become spare capacity; the block is not shrunk. */
    h->avail += h->len - (size_t)newlen;
    h->len = (size_t)newlen;
}

void qim_str_free_split(qim_str *pieces, int count)
{
    if (!pieces)
        return;
    for (int i = 0; i < count; i++)
        qim_str_free(pieces[i]);
    free(pieces);
}

/* Adjacent separators yield empty pieces, and a trailing separator yields a final empty one:
   "a,,b" gives "a", "", "b". Empty input returns an allocated array with count 0. The result is
   released with qim_str_free_split. */
qim_str *qim_str_splitlen(const char *bytes, size_t len, const char *sep, size_t seplen, int *count)
{
    *count = 0;
    if (seplen < 1 || !sep || (len && !bytes))
        return NULL;
    size_t slots = 5;
    int n = 0;
    qim_str *pieces = malloc(sizeof(qim_str) * slots);
    if (!pieces)
        return NULL;
    if (len == 0)
        return pieces;

    size_t start = 0;
    for (size_t j = 0; j + seplen <= len; j++) {
        /* room for this piece and the last one */
        if ((size_t)n + 2 > slots) {
            /* Keeps the slot count within int range, so n and *count cannot overflow. */
            if (slots > (size_t)INT32_MAX / 2)
                goto fail;
            slots *= 2;
            qim_str *more = realloc(pieces, sizeof(qim_str) * slots);
            if (!more)
                goto fail;
            pieces = more;
        }
        if ((seplen == 1 && bytes[j] == sep[0]) || memcmp(bytes + j, sep, seplen) == 0) {
            pieces[n] = qim_str_newlen(bytes + start, j - start);
            if (!pieces[n])
                goto fail;
            n++;
            start = j + seplen;
            /* Jumps past the separator; the loop's j++ then lands on the next piece's first byte. */
            j = j + seplen - 1;
        }
    }
    pieces[n] = qim_str_newlen(bytes + start, len - start);
    if (!pieces[n])
        goto fail;
    n++;
    *count = n;
    return pieces;

fail:
    qim_str_free_split(pieces, n);
    return NULL;
}

size_t qim_str_len(const qim_str s)
{
    /* A NULL string reports length 0. */
    return s ? header_of(s)->len : 0;
}

size_t qim_str_avail(const qim_str s)
{
    return s ? header_of(s)->avail : 0;
}

void qim_str_free(qim_str s)
{
    if (s)
        free(header_of(s));
}
