/*
 * The platform layer of the index library: case mapping and UTF-16 conversion through ICU, line
 * reading and file opening. Paths are UTF-8 throughout and go to fopen and SQLite as they are.
 */
#ifndef QIMPLATFORM_H
#define QIMPLATFORM_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "tstunicode.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Upper-cases a UTF-8 text with Unicode's full case mapping in the root locale (the mapping the
 * application gives the texts it searches for: 'ß' becomes "SS", 'ё' 'Ё'). The result may be
 * longer than the source; dst grows to hold it and its NUL, and dst->len is its byte length.
 * Invalid UTF-8 becomes U+FFFD, so the result is always valid UTF-8. 0, or 12 when out of memory.
 */
int platform_utf8_toupper(text_buf_t *dst, const char *src);

/*
 * UTF-8 to UTF-16 (invalid UTF-8 becomes U+FFFD) and back (an unpaired surrogate becomes U+FFFD).
 * The results are newly allocated and NUL-terminated; *out_len (when given) is their length in
 * units or bytes without the NUL. 0, or 12 when out of memory.
 */
int platform_utf8_to_utf16(const char *src, uint16_t **out, size_t *out_len);
int platform_utf16_to_utf8(const uint16_t *src, size_t len, char **out, size_t *out_len);

/*
 * Reads one whole line, its line feed included, into *line (grown as needed; free it when done).
 * Returns the line's byte length, -1 at end of file, -12 when out of memory, -5 on a read error.
 */
long platform_read_line(char **line, size_t *cap, FILE *file);

/* fopen of a UTF-8 path; the descriptor is not inherited by child processes. */
FILE *platform_fopen(const char *path, const char *mode);

#ifdef __cplusplus
}
#endif

#endif
