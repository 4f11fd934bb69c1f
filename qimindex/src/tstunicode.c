/*
 * UTF-8 reading and writing, normalisation and word splitting.
 *
 * Texts come from the machine's database and files, so they may hold invalid UTF-8 (a title cut
 * in the middle of a Cyrillic letter is common). The reader never trusts a lead byte: it looks at
 * each continuation byte before using it, and a byte that is not one ends the sequence there.
 */
#include "tstunicode.h"

#include <assert.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

int text_buf_reserve(text_buf_t *b, size_t cap)
{
    if (cap <= b->cap)
        return 0;
    size_t grown = b->cap < 64 ? 64 : b->cap;
    while (grown < cap) {
        if (grown > SIZE_MAX / 2) {
            grown = cap;
            break;
        }
        grown *= 2;
    }
    char *data = realloc(b->data, grown);
    if (!data)
        return 12;
    b->data = data;
    b->cap = grown;
    return 0;
}

void text_buf_free(text_buf_t *b)
{
    free(b->data);
    b->data = NULL;
    b->len = 0;
    b->cap = 0;
}

int32_t tst_utf8_next(const char **pos)
{
    const unsigned char *p = (const unsigned char *)*pos;
    unsigned b0 = p[0];
    if (b0 == 0)
        return 0;
    if (b0 < 0xC0) {
        *pos += 1;
        return (int32_t)b0;
    }
    int more;
    int32_t cp;
    if (b0 < 0xE0) {
        more = 1;
        cp = (int32_t)(b0 & 0x1F);
    } else if (b0 < 0xF0) {
        more = 2;
        cp = (int32_t)(b0 & 0x0F);
    } else {
        more = 3;
        cp = (int32_t)(b0 & 0x07);
    }
    for (int i = 1; i <= more; ++i) {
        /* The NUL is not a continuation byte, so this never looks past the end. */
        if ((p[i] & 0xC0) != 0x80) {
            *pos += 1;
            return (int32_t)b0;
        }
        cp = (cp << 6) | (int32_t)(p[i] & 0x3F);
    }
    if (cp == 0) {
        /* An overlong NUL (0xC0 0x80 and its like) would end the text in its middle. */
        *pos += 1;
        return (int32_t)b0;
    }
    *pos += more + 1;
    return cp;
}

size_t tst_utf8_len(const char *text)
{
    size_t n = 0;
    while (tst_utf8_next(&text) != 0)
        ++n;
    return n;
}

int tst_utf8_put(char **pos, int32_t cp)
{
    unsigned char *p = (unsigned char *)*pos;
    assert(cp >= 0 && cp <= 0x1FFFFF && "utf8 char too long");
    if (cp < 0 || cp > 0x1FFFFF)
        cp = 0xFFFD;
    int n;
    if (cp < 0x80) {
        p[0] = (unsigned char)cp;
        n = 1;
    } else if (cp < 0x800) {
        p[0] = (unsigned char)(0xC0 | (cp >> 6));
        p[1] = (unsigned char)(0x80 | (cp & 0x3F));
        n = 2;
    } else if (cp < 0x10000) {
        p[0] = (unsigned char)(0xE0 | (cp >> 12));
        p[1] = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
        p[2] = (unsigned char)(0x80 | (cp & 0x3F));
        n = 3;
    } else {
        p[0] = (unsigned char)(0xF0 | (cp >> 18));
        p[1] = (unsigned char)(0x80 | ((cp >> 12) & 0x3F));
        p[2] = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
        p[3] = (unsigned char)(0x80 | (cp & 0x3F));
        n = 4;
    }
    *pos += n;
    return n;
}

int32_t tst_byte_next(const char **pos)
{
    signed char c = (signed char)**pos;
    if (c != 0)
        *pos += 1;
    return c;
}

size_t tst_byte_len(const char *text)
{
    return strlen(text);
}

/* ASCII marks that normalisation drops. */
static int ascii_dropped(unsigned char c)
{
    return c == '!' || c == '"' || c == '\'' || c == '.' || c == '?';
}

/* Normalised form of a non-ASCII code point: -1 drops it. */
static int32_t fold_code_point(int32_t cp)
{
    switch (cp) {
    case 0x00AB: /* left-pointing double angle quotation mark */
    case 0x00BB: /* right-pointing double angle quotation mark */
    case 0x02BC: /* modifier letter apostrophe */
    case 0x2019: /* right single quotation mark */
    case 0x275C: /* heavy single comma quotation mark ornament */
        return -1;
    case 0x0401: /* Ё */
        return 0x0415;
    case 0x0406: /* І */
    case 0x0407: /* Ї */
        return 0x0049;
    case 0x0419: /* Й */
        return 0x0418;
    case 0x042A: /* Ъ */
        return 0x042C;
    default:
        return cp;
    }
}

int text_normalize(text_buf_t *dst, const char *src)
{
    size_t n = strlen(src);
    /* A lone lead or stray byte re-encodes as two bytes; nothing grows more than that. */
    if (n > (SIZE_MAX - 1) / 2 || text_buf_reserve(dst, TEXT_NORMALIZED_MAX(n)) != 0) {
        /* Never leave the previous text's words behind for a caller that walks anyway. */
        dst->len = 0;
        if (dst->data)
            dst->data[0] = '\0';
        return 12;
    }
    char *out = dst->data;
    const char *p = src;
    for (;;) {
        unsigned char b = (unsigned char)*p;
        if (b < 0x80) {
            if (b == 0)
                break;
            if (!ascii_dropped(b))
                *out++ = (char)b;
            ++p;
            continue;
        }
        int32_t cp = fold_code_point(tst_utf8_next(&p));
        if (cp >= 0)
            tst_utf8_put(&out, cp);
    }
    *out = '\0';
    dst->len = (size_t)(out - dst->data);
    return 0;
}

const unsigned char text_separators[256] = {
    ['\t'] = 1, ['\n'] = 1, ['\r'] = 1, [' '] = 1, ['('] = 1, [')'] = 1, [','] = 1, ['-'] = 1, ['/'] = 1,
};

int text_split(text_buf_t *buf, const char *src)
{
    if (text_normalize(buf, src) != 0)
        return -12;
    /* The normalised text is re-encoded, so an ASCII byte is always a whole character. */
    size_t words = 0;
    int in_word = 0;
    for (size_t i = 0; i < buf->len; ++i) {
        if (text_separators[(unsigned char)buf->data[i]]) {
            buf->data[i] = '\0';
            in_word = 0;
        } else if (!in_word) {
            in_word = 1;
            ++words;
        }
    }
    return words > INT_MAX ? INT_MAX : (int)words;
}

static const char *skip_nuls(const text_buf_t *buf, const char *p)
{
    const char *end = buf->data + buf->len;
    while (p < end && *p == '\0')
        ++p;
    return p < end ? p : NULL;
}

const char *text_first_word(const text_buf_t *buf)
{
    if (!buf->data)
        return NULL;
    return skip_nuls(buf, buf->data);
}

const char *text_next_word(const text_buf_t *buf, const char *word)
{
    return skip_nuls(buf, word + strlen(word));
}

int text_tokens(text_buf_t *buf, const char *src, const char *words[TEXT_TOKENS_MAX + 1])
{
    int count = text_split(buf, src);
    words[0] = NULL;
    if (count < 0)
        return count;
    int i = 0;
    for (const char *w = text_first_word(buf); w && i < TEXT_TOKENS_MAX; w = text_next_word(buf, w))
        words[i++] = w;
    words[i] = NULL;
    return count;
}
