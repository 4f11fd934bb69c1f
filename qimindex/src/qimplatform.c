/*
 * Case mapping and UTF-16 conversion through ICU; line reading; file opening.
 */
#define _POSIX_C_SOURCE 200809L

#include "qimplatform.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <unicode/ustring.h>
#include <unicode/utypes.h>

/* ICU counts in int32_t; longer texts are refused as if memory ran out. */
#define ICU_MAX_UNITS (INT32_MAX / 4)

/* Short texts (nearly every artist and title) are mapped without touching the heap. */
#define STACK_UNITS 512

/* A scratch array of UTF-16 units: on the stack while it fits, else on the heap. */
typedef struct u16_scratch {
    UChar *units;
    int32_t cap;
    UChar stack[STACK_UNITS];
} u16_scratch;

static void scratch_init(u16_scratch *s)
{
    s->units = s->stack;
    s->cap = STACK_UNITS;
}

static int scratch_reserve(u16_scratch *s, int32_t cap)
{
    if (cap <= s->cap)
        return 0;
    UChar *units = malloc((size_t)cap * sizeof(UChar));
    if (!units)
        return 12;
    if (s->units != s->stack)
        free(s->units);
    s->units = units;
    s->cap = cap;
    return 0;
}

static void scratch_free(u16_scratch *s)
{
    if (s->units != s->stack)
        free(s->units);
    s->units = s->stack;
    s->cap = STACK_UNITS;
}

/* UTF-8 of n bytes into s; each byte gives at most one unit, so one pass always fits. */
static int utf8_into_scratch(u16_scratch *s, const char *src, size_t n, int32_t *len)
{
    if (n >= ICU_MAX_UNITS || scratch_reserve(s, (int32_t)n + 1) != 0)
        return 12;
    UErrorCode err = U_ZERO_ERROR;
    u_strFromUTF8WithSub(s->units, s->cap, len, src, (int32_t)n, 0xFFFD, NULL, &err);
    return U_FAILURE(err) ? 12 : 0;
}

/* UTF-16 of len units as UTF-8 into dst: a unit gives at most three bytes. */
static int scratch_into_utf8(text_buf_t *dst, const UChar *units, int32_t len)
{
    size_t need = 3 * (size_t)len + 1;
    if (need > (size_t)INT32_MAX || text_buf_reserve(dst, need) != 0)
        return 12;
    UErrorCode err = U_ZERO_ERROR;
    int32_t out = 0;
    u_strToUTF8WithSub(dst->data, (int32_t)dst->cap, &out, units, len, 0xFFFD, NULL, &err);
    if (U_FAILURE(err))
        return 12;
    dst->data[out] = '\0';
    dst->len = (size_t)out;
    return 0;
}

static int copy_text(text_buf_t *dst, const char *src, size_t n)
{
    if (text_buf_reserve(dst, n + 1) != 0)
        return 12;
    memcpy(dst->data, src, n + 1);
    dst->len = n;
    return 0;
}

static int ascii_toupper(text_buf_t *dst, const char *src, size_t n)
{
    if (text_buf_reserve(dst, n + 1) != 0)
        return 12;
    for (size_t i = 0; i <= n; ++i) {
        char c = src[i];
        dst->data[i] = (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c;
    }
    dst->len = n;
    return 0;
}

static int is_ascii(const char *src, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if ((unsigned char)src[i] >= 0x80)
            return 0;
    return 1;
}

int platform_utf8_toupper(text_buf_t *dst, const char *src)
{
    size_t n = strlen(src);
    /* The root locale maps ASCII letters alone, one to one: no need for ICU. */
    if (is_ascii(src, n))
        return ascii_toupper(dst, src, n);

    u16_scratch in, up;
    scratch_init(&in);
    scratch_init(&up);
    int32_t in_len = 0;
    int rc = utf8_into_scratch(&in, src, n, &in_len);
    if (rc == 0) {
        /* Full mapping may lengthen the text ('ß' to "SS", 'ŉ' to "ʼN"): ask again when short. */
        int32_t up_len = 0;
        for (int attempt = 0; attempt < 2; ++attempt) {
            UErrorCode err = U_ZERO_ERROR;
            up_len = u_strToUpper(up.units, up.cap, in.units, in_len, "", &err);
            if (err == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
                if (up_len >= ICU_MAX_UNITS || scratch_reserve(&up, up_len + 1) != 0) {
                    rc = 12;
                    break;
                }
                continue;
            }
            if (U_FAILURE(err))
                rc = -1;
            break;
        }
        if (rc == 0)
            rc = scratch_into_utf8(dst, up.units, up_len);
        else if (rc == -1)
            rc = copy_text(dst, src, n); /* the mapping failed: the text stays as it was */
    }
    scratch_free(&in);
    scratch_free(&up);
    return rc;
}

int platform_utf8_to_utf16(const char *src, uint16_t **out, size_t *out_len)
{
    size_t n = strlen(src);
    *out = NULL;
    if (n >= ICU_MAX_UNITS)
        return 12;
    UChar *units = malloc((n + 1) * sizeof(UChar));
    if (!units)
        return 12;
    UErrorCode err = U_ZERO_ERROR;
    int32_t len = 0;
    u_strFromUTF8WithSub(units, (int32_t)n + 1, &len, src, (int32_t)n, 0xFFFD, NULL, &err);
    if (U_FAILURE(err)) {
        free(units);
        return 12;
    }
    units[len] = 0;
    *out = (uint16_t *)units;
    if (out_len)
        *out_len = (size_t)len;
    return 0;
}

int platform_utf16_to_utf8(const uint16_t *src, size_t len, char **out, size_t *out_len)
{
    *out = NULL;
    if (len >= ICU_MAX_UNITS)
        return 12;
    text_buf_t buf = {0};
    int rc = scratch_into_utf8(&buf, (const UChar *)src, (int32_t)len);
    if (rc != 0) {
        text_buf_free(&buf);
        return rc;
    }
    *out = buf.data;
    if (out_len)
        *out_len = buf.len;
    return 0;
}

long platform_read_line(char **line, size_t *cap, FILE *file)
{
    errno = 0;
    ssize_t n = getline(line, cap, file);
    if (n >= 0)
        return (long)n;
    if (errno == ENOMEM)
        return -12;
    if (ferror(file))
        return -5;
    return -1;
}

FILE *platform_fopen(const char *path, const char *mode)
{
    char m[8];
    size_t n = strlen(mode);
    if (n + 2 > sizeof m) {
        errno = EINVAL;
        return NULL;
    }
    memcpy(m, mode, n);
    m[n] = 'e'; /* O_CLOEXEC */
    m[n + 1] = '\0';
    return fopen(path, m);
}
