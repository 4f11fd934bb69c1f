/*
 * Reply and notification parsers: one line in (without its CR LF), one new event out.
 *
 * Lines come from the machine and are not trusted. Every field is read by the small bounded
 * scanners below, which never look past the line's length and keep each word to the size of
 * its buffer; a field that is too long is cut and the scan goes on after the cut, the way a
 * width-limited scanf conversion does. Each parser's format is written in scanf notation next
 * to it: the shortest exact description of what it accepts.
 */
#include "qim_internal.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

/* Longest field of "player-state-long" kept, in bytes. */
#define LONG_FIELD_MAX 63

/* --- bounded scanners ---------------------------------------------------------------------- */

typedef struct scan {
    const char *p;
    const char *end;
} scan;

enum { SCAN_END = -1, SCAN_MISMATCH = 0, SCAN_OK = 1 };

static int is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

static int is_digit(char c)
{
    return c >= '0' && c <= '9';
}

static int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

static void skip_space(scan *s)
{
    while (s->p < s->end && is_space(*s->p))
        s->p++;
}

/* Literal text of the format: must match byte for byte, no blanks skipped. */
static int scan_literal(scan *s, const char *text)
{
    size_t n = strlen(text);
    if ((size_t)(s->end - s->p) < n || memcmp(s->p, text, n) != 0)
        return SCAN_MISMATCH;
    s->p += n;
    return SCAN_OK;
}

/* %<max>s: a word of at most max bytes into out (max + 1 bytes of room), or skipped when out is
 * null. The rest of a longer word stays for the next conversion. */
static int scan_word(scan *s, char *out, size_t max)
{
    skip_space(s);
    if (s->p == s->end)
        return SCAN_END;
    size_t n = 0;
    while (s->p < s->end && !is_space(*s->p) && n < max) {
        if (out)
            out[n] = *s->p;
        n++;
        s->p++;
    }
    if (out)
        out[n] = '\0';
    return SCAN_OK;
}

/* Decimal digits, saturated to the int32 range (the machine never sends numbers that large). */
static int64_t read_digits(scan *s, int negative)
{
    int64_t v = 0;
    while (s->p < s->end && is_digit(*s->p)) {
        if (v <= INT64_C(1) << 32)
            v = v * 10 + (*s->p - '0');
        s->p++;
    }
    if (negative)
        v = -v;
    if (v > INT32_MAX)
        v = INT32_MAX;
    if (v < INT32_MIN)
        v = INT32_MIN;
    return v;
}

/* %d */
static int scan_int(scan *s, int32_t *out)
{
    skip_space(s);
    if (s->p == s->end)
        return SCAN_END;
    int negative = 0;
    if (*s->p == '-' || *s->p == '+') {
        negative = *s->p == '-';
        s->p++;
    }
    if (s->p == s->end || !is_digit(*s->p))
        return SCAN_MISMATCH;
    *out = (int32_t)read_digits(s, negative);
    return SCAN_OK;
}

/* %u, without a sign: a size or count is never negative. Saturated to the u32 range. */
static int scan_uint(scan *s, uint32_t *out)
{
    skip_space(s);
    if (s->p == s->end)
        return SCAN_END;
    if (*s->p == '+')
        s->p++;
    if (s->p == s->end || !is_digit(*s->p))
        return SCAN_MISMATCH;
    uint64_t v = 0;
    while (s->p < s->end && is_digit(*s->p)) {
        v = v * 10 + (uint64_t)(*s->p - '0');
        if (v > UINT32_MAX)
            v = (uint64_t)UINT32_MAX + 1;
        s->p++;
    }
    *out = v > UINT32_MAX ? UINT32_MAX : (uint32_t)v;
    return SCAN_OK;
}

/* %x, an optional 0x prefix allowed. Saturated to the u32 range. */
static int scan_hex(scan *s, uint32_t *out)
{
    skip_space(s);
    if (s->p == s->end)
        return SCAN_END;
    if (*s->p == '+')
        s->p++;
    if (s->end - s->p >= 3 && s->p[0] == '0' && (s->p[1] == 'x' || s->p[1] == 'X') &&
        hex_value(s->p[2]) >= 0)
        s->p += 2;
    if (s->p == s->end || hex_value(*s->p) < 0)
        return SCAN_MISMATCH;
    uint64_t v = 0;
    while (s->p < s->end && hex_value(*s->p) >= 0) {
        v = v * 16 + (uint64_t)hex_value(*s->p);
        if (v > UINT32_MAX)
            v = (uint64_t)UINT32_MAX + 1;
        s->p++;
    }
    *out = v > UINT32_MAX ? UINT32_MAX : (uint32_t)v;
    return SCAN_OK;
}

/* One ignored non-blank character standing alone as a word. */
static int scan_single_char(scan *s)
{
    skip_space(s);
    if (s->p == s->end)
        return SCAN_END;
    if (s->end - s->p >= 2 && !is_space(s->p[1]))
        return SCAN_MISMATCH;
    s->p++;
    return SCAN_OK;
}

/* "%d" over a whole field; -1 when it holds no number. */
static int32_t field_number(const char *p, size_t len)
{
    scan s = {p, p + len};
    int32_t v = -1;
    if (scan_int(&s, &v) != SCAN_OK)
        return -1;
    return v;
}

/* Length of a cut of at most max bytes that does not split a UTF-8 character. Stray continuation
 * bytes (not UTF-8 at all) are cut at max. */
static size_t utf8_cut(const char *text, size_t len, size_t max)
{
    if (len <= max)
        return len;
    size_t k = max;
    while (k > 0 && max - k < 3 && ((unsigned char)text[k] & 0xC0) == 0x80)
        k--;
    if (k != max && ((unsigned char)text[k] & 0xC0) == 0xC0)
        return k;
    return max;
}

/* The machine's lines never hold NUL; one that does ends there, as any C text would. Every
 * parser turns a null line away before it gets here: no pointer is ever made from it. */
static size_t line_length(const char *line, size_t len)
{
    const char *nul = len ? memchr(line, '\0', len) : NULL;
    return nul ? (size_t)(nul - line) : len;
}

/*
 * TAB-separated pieces; runs of TABs count as one separator, so no piece is empty. Returns the
 * next piece at or after *pos (its start and length), or 0 when there is none.
 */
static int next_tab_piece(const char *line, size_t len, size_t *pos, const char **piece, size_t *piece_len)
{
    size_t i = *pos;
    while (i < len && line[i] == '\t')
        i++;
    if (i == len) {
        *pos = i;
        return 0;
    }
    size_t start = i;
    while (i < len && line[i] != '\t')
        i++;
    *piece = line + start;
    *piece_len = i - start;
    *pos = i;
    return 1;
}

static int ascii_equal_nocase(const char *a, const char *b)
{
    for (; *a && *b; ++a, ++b) {
        char x = (*a >= 'A' && *a <= 'Z') ? (char)(*a - 'A' + 'a') : *a;
        char y = (*b >= 'A' && *b <= 'Z') ? (char)(*b - 'A' + 'a') : *b;
        if (x != y)
            return 0;
    }
    return *a == *b;
}

/* --- fwinfo, dbinfo, alterinfo ------------------------------------------------------------- */

/* "fwinfo %12s %12s %d.%d.%d": all five fields, else null. The second word is kept. */
qim_api_event *qim_parse_fwinfo(const char *line, size_t len)
{
    if (!line)
        return NULL;
    len = line_length(line, len);
    scan s = {line, line + len};
    char first[13] = {0}, second[13] = {0};
    int32_t major, minor, build;
    if (scan_literal(&s, "fwinfo") != SCAN_OK || scan_word(&s, first, 12) != SCAN_OK ||
        scan_word(&s, second, 12) != SCAN_OK || scan_int(&s, &major) != SCAN_OK ||
        scan_literal(&s, ".") != SCAN_OK || scan_int(&s, &minor) != SCAN_OK ||
        scan_literal(&s, ".") != SCAN_OK || scan_int(&s, &build) != SCAN_OK)
        return NULL;
    qim_api_event *ev = qim_event_new(QIM_API_EVENT_FW_INFO, 0);
    if (!ev)
        return NULL;
    ev->u.fw_info.major = major;
    ev->u.fw_info.minor = minor;
    ev->u.fw_info.build = build;
    memcpy(ev->u.fw_info.word, second, sizeof second);
    return ev;
}

/* "<word> %x %u": CRC-32 in hexadecimal, size in decimal. */
int qim_parse_info(const char *line, size_t len, const char *word, uint32_t *crc, uint32_t *size)
{
    if (!word)
        return 0;
    if (!line)
        return 0;
    len = line_length(line, len);
    scan s = {line, line + len};
    uint32_t c, n;
    if (scan_literal(&s, word) != SCAN_OK || scan_hex(&s, &c) != SCAN_OK || scan_uint(&s, &n) != SCAN_OK)
        return 0;
    if (crc)
        *crc = c;
    if (size)
        *size = n;
    return 1;
}

/* --- player ------------------------------------------------------------------------------- */

/* "%*s %s %d %d %d %d %*c %d %d": state word, num, key, tempo, melody, one ignored character,
 * position, duration. Always an event; what the line lacks keeps its default. */
qim_api_event *qim_parse_player_state(const char *line, size_t len)
{
    if (!line)
        return NULL;
    len = line_length(line, len);
    scan s = {line, line + len};
    char word[12] = "";
    int32_t num = -1, key = 0, tempo = 0, melody = 0, position = -1, duration = -1;
    if (scan_word(&s, NULL, SIZE_MAX) == SCAN_OK && scan_word(&s, word, 11) == SCAN_OK &&
        scan_int(&s, &num) == SCAN_OK && scan_int(&s, &key) == SCAN_OK &&
        scan_int(&s, &tempo) == SCAN_OK && scan_int(&s, &melody) == SCAN_OK &&
        scan_single_char(&s) == SCAN_OK && scan_int(&s, &position) == SCAN_OK)
        scan_int(&s, &duration);

    qim_api_event *ev = qim_event_new(QIM_API_EVENT_PLAYER_STATE, 0);
    if (!ev)
        return NULL;
    ev->u.player.running = strncmp(word, "running", 7) == 0;
    ev->u.player.position = position;
    ev->u.player.duration = duration;
    ev->u.player.num = num;
    ev->u.player.key = key;
    ev->u.player.tempo = tempo;
    ev->u.player.melody = melody;
    return ev;
}

/* TAB-separated: the reply word, then state word, num, and (artist,) title. Six fields: title
 * the fourth, artist the third; five: title the third; any other count: neither. */
qim_api_event *qim_parse_player_state_long(const char *line, size_t len)
{
    if (!line)
        return NULL;
    len = line_length(line, len);
    const char *field[6];
    size_t field_len[6];
    size_t fields = 0;
    size_t pos = 0;
    const char *piece;
    size_t piece_len;
    if (!next_tab_piece(line, len, &pos, &piece, &piece_len))
        fields = 0; /* not even the reply word */
    else
        while (next_tab_piece(line, len, &pos, &piece, &piece_len)) {
            if (fields < 6) {
                field[fields] = piece;
                field_len[fields] = utf8_cut(piece, piece_len, LONG_FIELD_MAX);
            }
            fields++;
        }

    const char *title = "", *artist = "";
    size_t title_len = 0, artist_len = 0;
    if (fields == 6) {
        title = field[3], title_len = field_len[3];
        artist = field[2], artist_len = field_len[2];
    } else if (fields == 5) {
        title = field[2], title_len = field_len[2];
    }

    qim_api_event *ev = qim_event_new(QIM_API_EVENT_PLAYER_STATE_LONG, title_len + 1 + artist_len + 1);
    if (!ev)
        return NULL;
    char *text = (char *)(ev + 1);
    memcpy(text, title, title_len);
    text[title_len] = '\0';
    memcpy(text + title_len + 1, artist, artist_len);
    text[title_len + 1 + artist_len] = '\0';
    ev->u.player_long.title = text;
    ev->u.player_long.artist = text + title_len + 1;
    ev->u.player_long.running = fields >= 1 && field_len[0] >= 7 && memcmp(field[0], "running", 7) == 0;
    ev->u.player_long.num = fields >= 2 ? field_number(field[1], field_len[1]) : -1;
    return ev;
}

/* --- reservation list ---------------------------------------------------------------------- */

/* TAB-separated: the reply word, then items "%d %d %d %d %7s" (num, key, tempo, melody, line
 * count word). An item without even its number is skipped; an item cut short keeps 0 for what
 * it lacks. Always an event, so an emptied queue on the machine empties the application's. */
qim_api_event *qim_parse_reserve_list(const char *line, size_t len)
{
    if (!line)
        return NULL;
    len = line_length(line, len);
    size_t pieces = 0, pos = 0;
    const char *piece;
    size_t piece_len;
    while (next_tab_piece(line, len, &pos, &piece, &piece_len))
        pieces++;
    size_t room = pieces > 1 ? pieces - 1 : 0;

    qim_api_event *ev = qim_event_new(QIM_API_EVENT_RESERVE_LIST, room * sizeof(qim_api_song_params));
    if (!ev)
        return NULL;
    qim_api_song_params *items = (qim_api_song_params *)(ev + 1);
    uint32_t count = 0;
    pos = 0;
    if (next_tab_piece(line, len, &pos, &piece, &piece_len)) { /* the reply word */
        while (next_tab_piece(line, len, &pos, &piece, &piece_len)) {
            scan s = {piece, piece + piece_len};
            int32_t num = 0, key = 0, tempo = 0, melody = 0;
            char word[8] = "";
            if (scan_int(&s, &num) != SCAN_OK)
                continue;
            if (scan_int(&s, &key) == SCAN_OK && scan_int(&s, &tempo) == SCAN_OK &&
                scan_int(&s, &melody) == SCAN_OK)
                scan_word(&s, word, 7);
            qim_api_song_params *item = &items[count++];
            memset(item, 0, sizeof *item);
            item->num = (uint32_t)num;
            item->key = key;
            item->tempo = tempo;
            item->melody = melody;
            item->lines = strcmp(word, "lines:4") == 0   ? QIM_API_LINES_4
                          : strcmp(word, "lines:2") == 0 ? QIM_API_LINES_2
                                                         : QIM_API_LINES_DEFAULT;
            memcpy(item->extra, "_", 2);
        }
    }
    ev->u.reserve.count = count;
    ev->u.reserve.items = items;
    return ev;
}

/* --- microphone, volume, counter, black-list state ----------------------------------------- */

/* "%*s %s %d %d": effect word (10 bytes kept), first number, second number. Always an event. */
qim_api_event *qim_parse_mic_effect(const char *line, size_t len)
{
    if (!line)
        return NULL;
    len = line_length(line, len);
    scan s = {line, line + len};
    char effect[11] = "";
    int32_t first = 0, second = 0;
    if (scan_word(&s, NULL, SIZE_MAX) == SCAN_OK && scan_word(&s, effect, 10) == SCAN_OK &&
        scan_int(&s, &first) == SCAN_OK)
        scan_int(&s, &second);
    qim_api_event *ev = qim_event_new(QIM_API_EVENT_MIC_EFFECT, 0);
    if (!ev)
        return NULL;
    memcpy(ev->u.mic_effect.effect, effect, sizeof effect);
    ev->u.mic_effect.second = second;
    ev->u.mic_effect.first = first;
    return ev;
}

/* "<word> %d": 0 when the line ends after the word; no event when the field is not a number. */
static qim_api_event *parse_single_number(const char *line, size_t len, const char *word, uint32_t type)
{
    if (!line)
        return NULL;
    len = line_length(line, len);
    scan s = {line, line + len};
    int32_t value = 0;
    if (scan_literal(&s, word) != SCAN_OK || scan_int(&s, &value) == SCAN_MISMATCH)
        return NULL;
    qim_api_event *ev = qim_event_new(type, 0);
    if (!ev)
        return NULL;
    switch (type) {
    case QIM_API_EVENT_VOLUME: ev->u.volume.volume = value; break;
    case QIM_API_EVENT_COUNTER: ev->u.counter.counter = value; break;
    default: ev->u.blacklist_state.enabled = value; break;
    }
    return ev;
}

qim_api_event *qim_parse_volume(const char *line, size_t len)
{
    return parse_single_number(line, len, "volume", QIM_API_EVENT_VOLUME);
}

qim_api_event *qim_parse_counter(const char *line, size_t len)
{
    return parse_single_number(line, len, "counter", QIM_API_EVENT_COUNTER);
}

qim_api_event *qim_parse_blacklist_state(const char *line, size_t len)
{
    return parse_single_number(line, len, "blacklist-state", QIM_API_EVENT_BLACKLIST_STATE);
}

/* --- number lists -------------------------------------------------------------------------- */

/* A piece of a number list, read as atoi does: leading digits after an optional sign. */
static int32_t piece_number(const char *p, size_t len)
{
    scan s = {p, p + len};
    int32_t v = 0;
    if (scan_int(&s, &v) != SCAN_OK)
        return 0;
    return v;
}

/*
 * The text after the reply word and one separator, split at blanks; every piece that reads as a
 * number other than 0 is kept. Always an event, with count 0 for an empty list: an emptied black
 * list must reach the application, or its searches keep hiding songs the machine allows.
 */
static qim_api_event *parse_number_list(const char *line, size_t len, const char *word, uint32_t type)
{
    if (!line)
        return NULL;
    len = line_length(line, len);
    size_t word_len = strlen(word);
    if (len < word_len || memcmp(line, word, word_len) != 0)
        return NULL;
    size_t start = len > word_len ? word_len + 1 : len;

    /* at most one number per two bytes ("1 2 3") */
    size_t room = (len - start + 1) / 2;
    qim_api_event *ev = qim_event_new(type, room * sizeof(int32_t));
    if (!ev)
        return NULL;
    int32_t *numbers = (int32_t *)(ev + 1);
    uint32_t count = 0;
    size_t i = start;
    while (i < len) {
        size_t piece = i;
        while (i < len && line[i] != ' ')
            i++;
        int32_t v = piece_number(line + piece, i - piece);
        if (v != 0 && count < room)
            numbers[count++] = v;
        i++; /* the blank */
    }
    ev->u.list.count = count;
    ev->u.list.numbers = numbers;
    return ev;
}

qim_api_event *qim_parse_blacklist(const char *line, size_t len)
{
    return parse_number_list(line, len, "blacklist-list", QIM_API_EVENT_BLACKLIST);
}

qim_api_event *qim_parse_top_list(const char *line, size_t len)
{
    return parse_number_list(line, len, "top-list", QIM_API_EVENT_TOP_LIST);
}

/* --- background music ---------------------------------------------------------------------- */

/*
 * bga-state <state> "<url>" <position> <duration>. The url is what stands between the first two
 * double quotes; the rest of the line, without the quoted part and the blank after it, is read
 * as "bga-state %11s %d %d". No event without two quotes.
 */
qim_api_event *qim_parse_bga_state(const char *line, size_t len)
{
    if (!line)
        return NULL;
    len = line_length(line, len);
    const char *end = line + len;
    const char *open = len ? memchr(line, '"', len) : NULL;
    if (!open)
        return NULL;
    const char *close = memchr(open + 1, '"', (size_t)(end - open - 1));
    if (!close)
        return NULL;

    size_t before = (size_t)(open - line);
    const char *after = end - close > 2 ? close + 2 : end;
    size_t after_len = (size_t)(end - after);
    char *rest = malloc(before + after_len + 1);
    if (!rest)
        return NULL;
    memcpy(rest, line, before);
    memcpy(rest + before, after, after_len);
    rest[before + after_len] = '\0';

    scan s = {rest, rest + before + after_len};
    char word[12] = "";
    int32_t position = 0, duration = 0;
    if (scan_literal(&s, "bga-state") == SCAN_OK && scan_word(&s, word, 11) == SCAN_OK &&
        scan_int(&s, &position) == SCAN_OK)
        scan_int(&s, &duration);
    free(rest);

    size_t url_len = (size_t)(close - open - 1);
    qim_api_event *ev = qim_event_new(QIM_API_EVENT_BGA_STATE, url_len + 1);
    if (!ev)
        return NULL;
    char *url = (char *)(ev + 1);
    memcpy(url, open + 1, url_len);
    url[url_len] = '\0';
    ev->u.bga.url = url;
    ev->u.bga.position = position;
    ev->u.bga.duration = duration;
    ev->u.bga.state = ascii_equal_nocase(word, "idle")      ? QIM_API_BGA_IDLE
                      : ascii_equal_nocase(word, "playing") ? QIM_API_BGA_PLAYING
                      : ascii_equal_nocase(word, "paused")  ? QIM_API_BGA_PAUSED
                                                            : QIM_API_BGA_UNKNOWN;
    return ev;
}

/* --- refusals ------------------------------------------------------------------------------ */

/* "error %s": a word beginning "comm" (command-denied-in-non-karaoke-mode) is -111, anything
 * else, or no word, -110. */
qim_api_event *qim_parse_error(const char *line, size_t len)
{
    if (!line)
        return NULL;
    len = line_length(line, len);
    scan s = {line, line + len};
    char word[256] = "";
    if (scan_literal(&s, "error") != SCAN_OK)
        return NULL;
    scan_word(&s, word, 255);
    qim_api_event *ev = qim_event_new(QIM_API_EVENT_ERROR, 0);
    if (!ev)
        return NULL;
    ev->u.error.code = strncmp(word, "command-denied-in-non-karaoke-mode", 4) == 0
                           ? QIM_API_ERROR_NOT_KARAOKE_MODE
                           : QIM_API_ERROR_DEVICE;
    return ev;
}
