/*
 * Internal interfaces shared by the files of the protocol library. Not installed.
 *
 *   qim_str.c      dynamic strings
 *   qim_crc.c      CRC-32 of files (zlib's crc32)
 *   qim_context.c  the process-wide context, the loop pass, the event queue
 *   qim_discovery.c probes and discovery replies
 *   qim_connection.c control connection, line reader, dispatch, subscription, link failure
 *   qim_sync.c     database and alternates synchronisation
 *   qim_commands.c request lines and the command functions
 *   qim_replies.c  reply and notification parsers (pure: line in, event out)
 *   qim_format.c   display texts
 */
#ifndef QIM_INTERNAL_H
#define QIM_INTERNAL_H

#include "qim_api.h"

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* --- dynamic strings ------------------------------------------------------------------------
 * A qim_str points at its bytes; the length and free capacity live in a header before them, and
 * a NUL always follows the bytes (which may hold NULs themselves). Functions that grow a string
 * return the (possibly moved) string, or null when out of memory: then the string passed in is
 * unchanged and still owned by the caller.
 * Growth: a new length under 1 MiB gets twice the new length in all; from 1 MiB on, 1 MiB spare.
 */
typedef char *qim_str;

qim_str qim_str_empty(void);
qim_str qim_str_new(const char *text);
qim_str qim_str_newlen(const void *bytes, size_t len);
qim_str qim_str_catlen(qim_str s, const void *bytes, size_t len);
qim_str qim_str_cat(qim_str s, const char *text);
qim_str qim_str_catstr(qim_str s, const qim_str other);
qim_str qim_str_catprintf(qim_str s, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
qim_str qim_str_catvprintf(qim_str s, const char *fmt, va_list ap);
qim_str qim_str_cpy(qim_str s, const char *text);
/* Keeps bytes start..end inclusive; negative indexes count from the back (-1 the last byte). */
void qim_str_range(qim_str s, ssize_t start, ssize_t end);
/* Splits bytes at every occurrence of sep; *count gets the number of pieces. Null when out of
 * memory (or len/seplen invalid). Free with qim_str_free_split. */
qim_str *qim_str_splitlen(const char *bytes, size_t len, const char *sep, size_t seplen, int *count);
void qim_str_free_split(qim_str *pieces, int count);
size_t qim_str_len(const qim_str s);
size_t qim_str_avail(const qim_str s);
void qim_str_free(qim_str s);

/* --- CRC-32 ------------------------------------------------------------------------------- */

uint32_t qim_stream_crc32(FILE *file); /* of the remaining bytes, read in 512-byte blocks */
uint32_t qim_file_crc32(const char *path); /* 0 when the file cannot be opened */

/* --- context, events --------------------------------------------------------------------- */

int qim_initialized(void);
/* A zero-filled event of that type with `extra` bytes of room right behind the record
 * (at (char *)(event + 1)) for list items and texts; null when out of memory. */
qim_api_event *qim_event_new(uint32_t type, size_t extra);
/* Appends at the tail of the queue; a null event is ignored (an allocation that failed). */
void qim_push_event(qim_api_event *event);
/* Queues an error event with the code directly (no state change). */
void qim_push_error(int32_t code);
/* The same with the system's error number of a local file failure. */
void qim_push_system_error(int32_t code, int32_t system_error);
/* Monotonic milliseconds; tests may replace the clock (see qim_test_hooks.h). */
int64_t qim_now(void);

/* --- discovery ---------------------------------------------------------------------------- */

/* The 12-byte probe. */
void qim_discovery_probe(uint8_t out[12]);
/* A reply datagram: 1 with *version set when it is 60 bytes with the magic, else 0. */
int qim_parse_discovery_reply(const uint8_t *data, size_t len, uint32_t *version);

/* --- dispatch ------------------------------------------------------------------------------
 * Every reply parser receives the whole line without its CR LF: `len` bytes, with line[len] a
 * NUL. Parsers are pure: they read only the line and return a new event (or null when the line
 * makes none, or an allocation failed). They never read past `len`.
 */
void qim_dispatch_line(const char *line, size_t len);

qim_api_event *qim_parse_fwinfo(const char *line, size_t len);          /* null: unreadable */
/* "dbinfo %x %u" / "alterinfo %x %u" with the given word: 1 when both fields were read. */
int qim_parse_info(const char *line, size_t len, const char *word, uint32_t *crc, uint32_t *size);
qim_api_event *qim_parse_player_state(const char *line, size_t len);
qim_api_event *qim_parse_player_state_long(const char *line, size_t len);
qim_api_event *qim_parse_reserve_list(const char *line, size_t len);
qim_api_event *qim_parse_mic_effect(const char *line, size_t len);
qim_api_event *qim_parse_volume(const char *line, size_t len);
qim_api_event *qim_parse_counter(const char *line, size_t len);
qim_api_event *qim_parse_blacklist_state(const char *line, size_t len);
qim_api_event *qim_parse_blacklist(const char *line, size_t len);
qim_api_event *qim_parse_top_list(const char *line, size_t len);
qim_api_event *qim_parse_bga_state(const char *line, size_t len);
qim_api_event *qim_parse_error(const char *line, size_t len);

/* Handlers of the replies that drive the opening sequence (connection and synchronisation). */
void qim_on_fwinfo_reply(const char *line, size_t len);
void qim_on_dbinfo_reply(const char *line, size_t len);
void qim_on_alterinfo_reply(const char *line, size_t len);

#ifdef __cplusplus
}
#endif

#endif /* QIM_INTERNAL_H */
