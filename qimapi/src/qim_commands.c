/* Request lines and the command functions that write them on the control connection. */
#include "qim_lines.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Prints the failed condition's text and the function's name, then flushes stderr so the message
   is out before abort ends the process; it never returns. */
void qim_require_failed(const char *arg, const char *func)
{
    fprintf(stderr, "qim_api: %s: assertion \"%s\" failed\n", func, arg);
    fflush(stderr);
    abort();
}

/* --- the tables ---------------------------------------------------------------------------- */

static const struct {
    /* The words open the line and may be two words, as for "player-modify tempo"; min and max are
       inclusive bounds that qim_line_set_parameter checks before it formats anything. */
    const char *words;
    int min, max;
} parameter_rows[] = {
    [QIM_API_PARAM_MIC_VOLUME] = {"mic-volume", -3, 3},
    [QIM_API_PARAM_MIC_EFFECT] = {"mic-effect", 0, 9},
    [QIM_API_PARAM_MIC_EFFECT_LEVEL] = {"mic-effect-level", 0, 100},
    [QIM_API_PARAM_VOLUME] = {"volume", 0, 100},
    [QIM_API_PARAM_TEMPO] = {"player-modify tempo", -7, 7},
    [QIM_API_PARAM_KEY] = {"player-modify key", -6, 6},
    [QIM_API_PARAM_MELODY] = {"player-modify melody", 0, 3},
};
/* The designated initialisers place each row at its qim_api_parameter value, so this count is 7
   (MELODY is 6, plus one) and doubles as the bound for any valid parameter. */
#define PARAMETER_ROWS ((int)(sizeof parameter_rows / sizeof parameter_rows[0]))

/* Indexed by the "mic-effect" value; the machine knows the effects by these codes only. */
static const char *const mic_effect_codes[] = {
    "OFF",     /* Off */
    "SHROOM",  /* Short Room */
    "ROOM",    /* Room */
    "SMHALL",  /* Small Hall */
    "LARHALL", /* Large Hall */
    "SHPLATE", /* Short Plate */
    "VPLATE",  /* Vocal Plate */
    "CHURCH",  /* Church */
    "CATHEDR", /* Cathedral */
    "YORVO",   /* Yorvo's Voice */
};

/* Indexed by qim_api_reserve_field, so RESERVE_FIELDS is 4 and any field at or above it is refused
   before the table is read. */
static const char *const reserve_field_words[] = {
    [QIM_API_RESERVE_KEY] = "key",
    [QIM_API_RESERVE_TEMPO] = "tempo",
    [QIM_API_RESERVE_MELODY] = "melody",
    [QIM_API_RESERVE_LINES] = "lines",
};
#define RESERVE_FIELDS ((int)(sizeof reserve_field_words / sizeof reserve_field_words[0]))

/* --- line builders ------------------------------------------------------------------------- */

static int line_printf(qim_str *out, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

/* Formats into a fresh string that *out then owns and the caller frees; any failure, whether
   allocation or formatting, reports QIM_API_ERROR_NO_MEMORY and leaves *out untouched. */
static int line_printf(qim_str *out, const char *fmt, ...)
{
    qim_str s = qim_str_empty();
    if (!s)
        return QIM_API_ERROR_NO_MEMORY;
    va_list ap;
    va_start(ap, fmt);
    qim_str t = qim_str_catvprintf(s, fmt, ap);
    va_end(ap);
    if (!t) {
        qim_str_free(s);
        return QIM_API_ERROR_NO_MEMORY;
    }
    *out = t;
    return 0;
}

/* DEFAULT and any unknown value give "_", so the text form always keeps the same number of words. */
const char *qim_lines_word(int lines)
{
    switch (lines) {
    case QIM_API_LINES_2: return "lines:2";
    case QIM_API_LINES_4: return "lines:4";
    default: return "_";
    }
}

/* extra is a fixed array filled by callers: never read beyond it, even without its NUL */
static size_t extra_length(const qim_api_song_params *params)
{
    /* The search stops at the array's 8 bytes: an extra of "ABCDEFGH" with no NUL gives a length
       of 8 and prints all eight bytes. */
    const char *nul = memchr(params->extra, '\0', sizeof params->extra);
    return nul ? (size_t)(nul - params->extra) : sizeof params->extra;
}

/* Builds "num key tempo melody lines extra"; for example, 1234, -2, 0, 1, LINES_2 and "x" give
   "1234 -2 0 1 lines:2 x". An empty extra leaves a trailing space. The result is NULL on
   allocation failure; otherwise the caller frees it. */
qim_str qim_song_params_text(const qim_api_song_params *params)
{
    QIM_REQUIRE(params);
    int extra_len = (int)extra_length(params);
    qim_str s = qim_str_empty();
    if (!s)
        return NULL;
    qim_str t = qim_str_catprintf(s, "%u %d %d %d %s %.*s", params->num, params->key, params->tempo,
                                  params->melody, qim_lines_word(params->lines), extra_len,
                                  params->extra);
    if (!t)
        qim_str_free(s);
    return t;
}

/* "<word> <text form>\r\n" */
static int line_with_params(const char *word, const qim_api_song_params *params, qim_str *out)
{
    /* extra is a text argument like the url: it must not end the line early */
    size_t extra_len = extra_length(params);
    /* A CR or LF inside extra would split one request into two lines, so it is refused with -1
       (QIM_API_ERROR_BAD_VALUE). */
    if (memchr(params->extra, '\r', extra_len) || memchr(params->extra, '\n', extra_len))
        return -1;
    qim_str text = qim_song_params_text(params);
    if (!text)
        return QIM_API_ERROR_NO_MEMORY;
    /* The parameters above become "reserve-add 1234 -2 0 1 lines:2 x\r\n" for the word
       "reserve-add". */
    int rc = line_printf(out, "%s %s\r\n", word, text);
    qim_str_free(text);
    return rc;
}

int qim_line_player_play(const qim_api_song_params *params, qim_str *out)
{
    /* Without parameters the line is the bare word. */
    if (!params)
        return line_printf(out, "player-play\r\n");
    return line_with_params("player-play", params, out);
}

int qim_line_set_parameter(int parameter, int value, qim_str *out)
{
    /* The bounds check comes first because the value check and the formatting both index
       parameter_rows. */
    if (parameter < 0 || parameter >= PARAMETER_ROWS)
        return -1;
    if (value < parameter_rows[parameter].min || value > parameter_rows[parameter].max)
        return -1;
    /* The effect is sent by its code, not its number: value 3 gives "mic-effect SMHALL\r\n". The
       table's ten codes match the range 0 to 9, so a value that passed the check indexes within
       it. Other parameters go as numbers, for example "player-modify tempo -2\r\n". */
    if (parameter == QIM_API_PARAM_MIC_EFFECT)
        return line_printf(out, "%s %s\r\n", parameter_rows[parameter].words, mic_effect_codes[value]);
    return line_printf(out, "%s %d\r\n", parameter_rows[parameter].words, value);
}

int qim_line_reserve_add(const qim_api_song_params *params, qim_str *out)
{
    QIM_REQUIRE(params);
    return line_with_params("reserve-add", params, out);
}

int qim_line_reserve_priority(const qim_api_song_params *params, qim_str *out)
{
    QIM_REQUIRE(params);
    return line_with_params("reserve-priority", params, out);
}

/* Positions are sent as given, with no range check on this side. */
int qim_line_reserve_delete(int pos, qim_str *out)
{
    return line_printf(out, "reserve-delete %d\r\n", pos);
}

int qim_line_reserve_move(int from, int to, qim_str *out)
{
    return line_printf(out, "reserve-move %d %d\r\n", from, to);
}

/* Sends only the chosen field's value, for example pos 3, TEMPO, tempo 2 gives "reserve-modify 3
   tempo 2\r\n". sixteen bytes hold any int in decimal. */
int qim_line_reserve_modify(const qim_api_song_params *params, uint32_t pos, int field, qim_str *out)
{
    QIM_REQUIRE(params);
    if (field < 0 || field >= RESERVE_FIELDS)
        return -1;
    char value[16];
    switch (field) {
    case QIM_API_RESERVE_KEY: snprintf(value, sizeof value, "%d", params->key); break;
    case QIM_API_RESERVE_TEMPO: snprintf(value, sizeof value, "%d", params->tempo); break;
    case QIM_API_RESERVE_MELODY: snprintf(value, sizeof value, "%d", params->melody); break;
    /* Only LINES reaches this case, since the field was checked above; here lines goes as "2", "4"
       or "_" rather than the "lines:2" form. */
    default:
        snprintf(value, sizeof value, "%s",
                 params->lines == QIM_API_LINES_2   ? "2"
                 : params->lines == QIM_API_LINES_4 ? "4"
                                                    : "_");
        break;
    }
    return line_printf(out, "%s %u %s %s\r\n", "reserve-modify", pos, reserve_field_words[field], value);
}

/* Every number is followed by a space: {5, 7} gives "blacklist-add 5 7 \r\n", and a count of 0
   gives "blacklist-add \r\n". Each append may return a new pointer, which replaces s. */
int qim_line_blacklist_add(const int32_t *numbers, size_t count, qim_str *out)
{
    QIM_REQUIRE(numbers);
    qim_str s = qim_str_new("blacklist-add ");
    if (!s)
        return QIM_API_ERROR_NO_MEMORY;
    for (size_t i = 0; i < count; ++i) {
        qim_str t = qim_str_catprintf(s, "%d ", (int)numbers[i]);
        if (!t) {
            qim_str_free(s);
            return QIM_API_ERROR_NO_MEMORY;
        }
        s = t;
    }
    qim_str t = qim_str_cat(s, "\r\n");
    if (!t) {
        qim_str_free(s);
        return QIM_API_ERROR_NO_MEMORY;
    }
    *out = t;
    return 0;
}

int qim_line_blacklist_enable(int flag, qim_str *out)
{
    return line_printf(out, "blacklist-enable %d\r\n", flag);
}

int qim_line_bga_play_url(const char *url, qim_str *out)
{
    QIM_REQUIRE(url);
    /* A URL with CR or LF would end the line early and start another, so it is refused with -1. */
    if (strpbrk(url, "\r\n"))
        return -1;
    return line_printf(out, "%s %s\r\n", "bga-play-url", url);
}

int qim_line_bga_set_volume(int value, qim_str *out)
{
    return line_printf(out, "%s %d\r\n", "bga-volume", value);
}

/* --- sending ------------------------------------------------------------------------------- */

static qim_line_sender sender;

/* A non-null sender takes every command line in place of qim_api_send; passing null restores
   qim_api_send. Every command function in this file shares this single setting. */
void qim_commands_set_sender(qim_line_sender s)
{
    sender = s;
}

static int send_line(const char *line)
{
    return sender ? sender(line) : qim_api_send(line);
}

/* Only for lines fixed at compile time: checks initialisation, then writes without building
   anything. */
static int send_fixed(const char *line)
{
    if (!qim_initialized())
        return QIM_API_ERROR_NOT_INITIALIZED;
    return send_line(line);
}

/* Sends a line a builder made (rc 0) and releases it; a builder's failure is the result. */
static int send_built(int rc, qim_str line)
{
    /* A builder that failed has not set line, which stays NULL, so there is nothing to free. A
       built line is freed after the write whatever the write returns. */
    if (rc != 0)
        return rc;
    rc = send_line(line);
    qim_str_free(line);
    return rc;
}

int qim_api_player_play(const qim_api_song_params *params)
{
    if (!qim_initialized())
        return QIM_API_ERROR_NOT_INITIALIZED;
    qim_str line = NULL;
    int rc = qim_line_player_play(params, &line);
    return send_built(rc, line);
}

int qim_api_player_pause(void)
{
    return send_fixed("player-pause\r\n");
}

int qim_api_player_stop(void)
{
    return send_fixed("player-stop\r\n");
}

/* Stop, then play. If the stop is refused, play is never written; play skips the initialisation
   check because the stop already passed it. */
int qim_api_player_next(void)
{
    int rc = send_fixed("player-stop\r\n");
    if (rc != 0)
        return rc;
    return send_line("player-play\r\n");
}

int qim_api_set_parameter(qim_api_parameter parameter, int value)
{
    if (!qim_initialized())
        return QIM_API_ERROR_NOT_INITIALIZED;
    qim_str line = NULL;
    int rc = qim_line_set_parameter((int)parameter, value, &line);
    return send_built(rc, line);
}

int qim_api_request_player_state_long(void)
{
    return send_fixed("player-state-long\r\n");
}

int qim_api_reserve_add(const qim_api_song_params *params)
{
    /* A null params aborts here, before the initialisation check, even when the library is not
       initialised. */
    QIM_REQUIRE(params);
    if (!qim_initialized())
        return QIM_API_ERROR_NOT_INITIALIZED;
    qim_str line = NULL;
    int rc = qim_line_reserve_add(params, &line);
    return send_built(rc, line);
}

int qim_api_reserve_priority(const qim_api_song_params *params)
{
    QIM_REQUIRE(params);
    if (!qim_initialized())
        return QIM_API_ERROR_NOT_INITIALIZED;
    qim_str line = NULL;
    int rc = qim_line_reserve_priority(params, &line);
    return send_built(rc, line);
}

int qim_api_reserve_delete(int pos)
{
    if (!qim_initialized())
        return QIM_API_ERROR_NOT_INITIALIZED;
    qim_str line = NULL;
    int rc = qim_line_reserve_delete(pos, &line);
    return send_built(rc, line);
}

int qim_api_reserve_move(int from, int to)
{
    if (!qim_initialized())
        return QIM_API_ERROR_NOT_INITIALIZED;
    /* Moving an item onto its own place returns 0 and writes nothing, even while no link is up. */
    if (from == to)
        return 0;
    qim_str line = NULL;
    int rc = qim_line_reserve_move(from, to, &line);
    return send_built(rc, line);
}

int qim_api_reserve_modify(const qim_api_song_params *params, uint32_t pos, qim_api_reserve_field field)
{
    QIM_REQUIRE(params);
    if (!qim_initialized())
        return QIM_API_ERROR_NOT_INITIALIZED;
    qim_str line = NULL;
    int rc = qim_line_reserve_modify(params, pos, (int)field, &line);
    return send_built(rc, line);
}

int qim_api_reserve_clear(void)
{
    return send_fixed("reserve-clear\r\n");
}

int qim_api_request_counter(void)
{
    return send_fixed("counter\r\n");
}

int qim_api_request_top_list(void)
{
    return send_fixed("top-list\r\n");
}

int qim_api_blacklist_add(const int32_t *numbers, size_t count)
{
    QIM_REQUIRE(numbers);
    if (!qim_initialized())
        return QIM_API_ERROR_NOT_INITIALIZED;
    qim_str line = NULL;
    int rc = qim_line_blacklist_add(numbers, count, &line);
    return send_built(rc, line);
}

int qim_api_blacklist_clear(void)
{
    return send_fixed("blacklist-clear\r\n");
}

int qim_api_blacklist_enable(int flag)
{
    if (!qim_initialized())
        return QIM_API_ERROR_NOT_INITIALIZED;
    qim_str line = NULL;
    int rc = qim_line_blacklist_enable(flag, &line);
    return send_built(rc, line);
}

int qim_api_request_blacklist(void)
{
    return send_fixed("blacklist-list\r\n");
}

int qim_api_request_blacklist_state(void)
{
    return send_fixed("blacklist-state\r\n");
}

int qim_api_bga_play_url(const char *url)
{
    /* A null url returns QIM_API_ERROR_NOT_INITIALIZED here, so the builder's requirement on url
       is never reached with null. */
    if (!qim_initialized() || !url)
        return QIM_API_ERROR_NOT_INITIALIZED;
    qim_str line = NULL;
    int rc = qim_line_bga_play_url(url, &line);
    return send_built(rc, line);
}

int qim_api_bga_pause(void)
{
    return send_fixed("bga-pause\r\n");
}

int qim_api_bga_resume(void)
{
    return send_fixed("bga-resume\r\n");
}

int qim_api_bga_stop(void)
{
    return send_fixed("bga-stop\r\n");
}

int qim_api_bga_set_volume(int value)
{
    if (!qim_initialized())
        return QIM_API_ERROR_NOT_INITIALIZED;
    qim_str line = NULL;
    int rc = qim_line_bga_set_volume(value, &line);
    return send_built(rc, line);
}
