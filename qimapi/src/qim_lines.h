/*
 * Request lines of the command functions, built without a socket so that every line's bytes can
 * be checked, and the sender the command functions write them through. Not installed.
 *
 * Each builder stores a new dynamic string holding the whole line (ending in CR LF) through
 * *out and returns 0, or returns -1 (a value out of range, a text that cannot be sent as one
 * line) or QIM_API_ERROR_NO_MEMORY (-12) and leaves *out untouched.
 */
#ifndef QIM_LINES_H
#define QIM_LINES_H

#include "qim_internal.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A null where an argument is required is a programming error: stop the program in every build
 * type (NDEBUG or not), naming the argument. */
#define QIM_REQUIRE(arg) ((arg) ? (void)0 : qim_require_failed(#arg, __func__))
void qim_require_failed(const char *arg, const char *func) __attribute__((noreturn));

/* "lines:2" for QIM_API_LINES_2, "lines:4" for QIM_API_LINES_4, "_" for anything else. */
const char *qim_lines_word(int lines);
/* "%u %d %d %d %s %s": num, key, tempo, melody, the line-count word, extra. Null: no memory. */
qim_str qim_song_params_text(const qim_api_song_params *params);

/* null params: "player-play\r\n" */
int qim_line_player_play(const qim_api_song_params *params, qim_str *out);
/* row or value out of range: -1 */
int qim_line_set_parameter(int parameter, int value, qim_str *out);
int qim_line_reserve_add(const qim_api_song_params *params, qim_str *out);
int qim_line_reserve_priority(const qim_api_song_params *params, qim_str *out);
int qim_line_reserve_delete(int pos, qim_str *out);
int qim_line_reserve_move(int from, int to, qim_str *out);
/* field out of range: -1 */
int qim_line_reserve_modify(const qim_api_song_params *params, uint32_t pos, int field, qim_str *out);
int qim_line_blacklist_add(const int32_t *numbers, size_t count, qim_str *out);
int qim_line_blacklist_enable(int flag, qim_str *out);
/* a url holding CR or LF: -1 (it would end the line early and smuggle in another request) */
int qim_line_bga_play_url(const char *url, qim_str *out);
int qim_line_bga_set_volume(int value, qim_str *out);

/* Where the command functions hand their lines: qim_api_send unless a test replaces it.
 * Passing null restores qim_api_send. */
typedef int (*qim_line_sender)(const char *line);
void qim_commands_set_sender(qim_line_sender sender);

#ifdef __cplusplus
}
#endif

#endif /* QIM_LINES_H */
