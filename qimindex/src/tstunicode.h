/*
 * Texts of the index library: growable text buffers, the UTF-8 code-point reader and writer that
 * the search trees use as their key reader, the normaliser (drops quote and punctuation marks,
 * folds a few Cyrillic capitals) and the word splitter.
 *
 * Nothing here keeps state between calls: every buffer belongs to the caller.
 */
#ifndef TSTUNICODE_H
#define TSTUNICODE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A growable byte buffer, reused from text to text. A zero-filled one is empty and valid. */
typedef struct text_buf {
    char *data;
    size_t len; /* bytes in use, the terminating NUL not counted */
    size_t cap; /* bytes allocated */
} text_buf_t;

/* Makes room for at least cap bytes; 0, or 12 when out of memory (the buffer is unchanged). */
int text_buf_reserve(text_buf_t *b, size_t cap);
void text_buf_free(text_buf_t *b);

/*
 * Reads the code point at *pos and advances *pos past it. At the NUL the result is 0 and *pos
 * stays. A lead byte whose continuation bytes are missing or malformed (not 0x80..0xBF) is taken
 * alone, like a stray continuation byte: its byte value is the result and one byte is consumed.
 * So the reader never steps over the NUL, and every code point takes 1 to 4 bytes.
 */
int32_t tst_utf8_next(const char **pos);
/* Number of code points before the NUL, counted as tst_utf8_next reads them. */
size_t tst_utf8_len(const char *text);
/* Writes cp (at most 0x1FFFFF) as 1 to 4 bytes at *pos, advances *pos, returns the byte count. */
int tst_utf8_put(char **pos, int32_t cp);
/* Byte-mode twins: a character is one signed byte. */
int32_t tst_byte_next(const char **pos);
size_t tst_byte_len(const char *text);

/* The most bytes text_normalize can write for a source of n bytes, its NUL included. */
#define TEXT_NORMALIZED_MAX(n) (2 * (n) + 1)

/* Writes the normalised copy of src into dst (made large enough); 0, or 12 when out of memory. */
int text_normalize(text_buf_t *dst, const char *src);

/* 1 for the bytes that separate words (all ASCII, so never part of a longer character). */
extern const unsigned char text_separators[256];

/*
 * Normalises src into buf and cuts it into words: every separator (tab, line feed, carriage
 * return, space, "(", ")", ",", "-", "/") becomes a NUL. Returns the number of words, or -12 when
 * out of memory. Walk the words with text_first_word and text_next_word.
 */
int text_split(text_buf_t *buf, const char *src);
const char *text_first_word(const text_buf_t *buf);
const char *text_next_word(const text_buf_t *buf, const char *word);

/* At most this many words of a text count as its tokens (queries, alternates lines, artists). */
#define TEXT_TOKENS_MAX 9

/*
 * Splits src into buf and fills words with the first TEXT_TOKENS_MAX words and a terminating
 * null. Returns the number of words in the whole text (may exceed TEXT_TOKENS_MAX), or -12.
 */
int text_tokens(text_buf_t *buf, const char *src, const char *words[TEXT_TOKENS_MAX + 1]);

#ifdef __cplusplus
}
#endif

#endif
