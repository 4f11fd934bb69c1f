/*
 * qim_api: the karaoke machine's device protocol.
 *
 * Finds the machine (UDP 2201), keeps one control connection to it (TCP 2202), keeps the local
 * copies of its song database and alternates file current, writes commands and turns the
 * machine's reply lines into typed events. One process-wide context; the caller advances the
 * library by calling qim_api_poll (one non-blocking loop pass each) and frees every event it
 * takes with qim_api_free_event. Not thread-safe: call everything from one thread.
 *
 * Results of the request functions: QIM_API_OK (0) the line was handed to the connection;
 * QIM_API_ERROR_NOT_INITIALIZED (-22); QIM_API_ERROR_NO_MEMORY (-12); QIM_API_ERROR_BAD_VALUE
 * (-1) a value out of range, a text that could not be formatted, or a write the connection
 * refused, which is every command while no link is up (idle, discovering, or after a failure
 * until the machine is found again). The numbers are the contract; the names only spell them.
 */
#ifndef QIM_API_H
#define QIM_API_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QIM_API_DISCOVERY_MAGIC 0xAAACAAABu
#define QIM_API_DISCOVERY_PORT 2201
#define QIM_API_CONTROL_PORT 2202
/* Protocol versions of the discovery reply this library speaks (upper half major, lower minor). */
#define QIM_API_PROTOCOL_VERSION_MIN 0x00030001u
#define QIM_API_PROTOCOL_VERSION_MAX 0x0003FFFFu

typedef enum qim_api_state {
    QIM_API_STATE_IDLE = 0,
    QIM_API_STATE_DISCOVERING = 1,
    QIM_API_STATE_CONNECTING = 2,
    QIM_API_STATE_SYNCING = 3,
    QIM_API_STATE_CONNECTED = 4,
    QIM_API_STATE_ERROR = 5
} qim_api_state;

typedef enum qim_api_error {
    QIM_API_OK = 0,
    QIM_API_ERROR_BAD_VALUE = -1,
    QIM_API_ERROR_NOT_INITIALIZED = -22,
    QIM_API_ERROR_NO_MEMORY = -12,
    QIM_API_ERROR_UDP_BIND = -101,
    QIM_API_ERROR_CONNECTION = -102,
    QIM_API_ERROR_BAD_INFO_REPLY = -103,
    QIM_API_ERROR_SYNC_REQUEST = -104,
    QIM_API_ERROR_SYNC_TRANSFER = -105,
    /* a local copy or its temporary file could not be written (the error event carries errno) */
    QIM_API_ERROR_LOCAL_FILE = -106,
    QIM_API_ERROR_INCOMPATIBLE_VERSION = -107,
    QIM_API_ERROR_FWINFO = -108,
    QIM_API_ERROR_DEVICE = -110,
    QIM_API_ERROR_NOT_KARAOKE_MODE = -111
} qim_api_error;

typedef enum qim_api_event_type {
    QIM_API_EVENT_DISCONNECTED = 0,
    QIM_API_EVENT_CONNECTED = 1,
    QIM_API_EVENT_DB_SYNC_STARTED = 2,
    QIM_API_EVENT_DB_SYNC_PROGRESS = 3,
    /* 4 is never made */
    QIM_API_EVENT_ERROR = 5,
    QIM_API_EVENT_BLACKLIST = 6,
    QIM_API_EVENT_BLACKLIST_STATE = 7,
    QIM_API_EVENT_RESERVE_LIST = 8,
    QIM_API_EVENT_TOP_LIST = 9,
    QIM_API_EVENT_COUNTER = 10,
    QIM_API_EVENT_PLAYER_STATE = 11,
    QIM_API_EVENT_PLAYER_STATE_LONG = 12,
    QIM_API_EVENT_BGA_STATE = 13,
    QIM_API_EVENT_MIC_EFFECT = 14,
    QIM_API_EVENT_VOLUME = 15,
    QIM_API_EVENT_FW_INFO = 18,
    /* a downloaded song database the caller refused (see qim_api_set_database_check) */
    QIM_API_EVENT_DB_REFUSED = 19
} qim_api_event_type;

typedef enum qim_api_bga_state {
    QIM_API_BGA_UNKNOWN = 0,
    QIM_API_BGA_IDLE = 1,
    QIM_API_BGA_PLAYING = 2,
    QIM_API_BGA_PAUSED = 3
} qim_api_bga_state;

typedef enum qim_api_lines {
    QIM_API_LINES_DEFAULT = 0,
    QIM_API_LINES_2 = 1,
    QIM_API_LINES_4 = 2
} qim_api_lines;

/* Play and reservation parameters of one song; also an item of the machine's reservation list. */
typedef struct qim_api_song_params {
    uint32_t num;
    int32_t key;
    int32_t tempo;
    int32_t melody;
    qim_api_lines lines;
    char extra[8]; /* sent as the sixth word; NUL-terminated */
} qim_api_song_params;

typedef enum qim_api_parameter {
    QIM_API_PARAM_MIC_VOLUME = 0,
    QIM_API_PARAM_MIC_EFFECT = 1,
    QIM_API_PARAM_MIC_EFFECT_LEVEL = 2,
    QIM_API_PARAM_VOLUME = 3,
    QIM_API_PARAM_TEMPO = 4,
    QIM_API_PARAM_KEY = 5,
    QIM_API_PARAM_MELODY = 6
} qim_api_parameter;

typedef enum qim_api_reserve_field {
    QIM_API_RESERVE_KEY = 0,
    QIM_API_RESERVE_TEMPO = 1,
    QIM_API_RESERVE_MELODY = 2,
    QIM_API_RESERVE_LINES = 3
} qim_api_reserve_field;

/*
 * One event. List and text events carry their items and texts in the same allocation, so one
 * qim_api_free_event releases everything and the pointers below point into the event itself.
 */
typedef struct qim_api_event {
    uint32_t type;               /* qim_api_event_type */
    struct qim_api_event *next;  /* queue link; null in every event handed out */
    union {
        struct { uint32_t received, expected; } progress;                 /* DB_SYNC_PROGRESS */
        struct {
            int32_t code;
            int32_t system_error; /* QIM_API_ERROR_LOCAL_FILE: the errno value; else 0 */
            /* QIM_API_ERROR_INCOMPATIBLE_VERSION: the version of the machine's discovery reply */
            uint32_t protocol_version;
        } error;                                                          /* ERROR */
        struct { uint32_t count; int32_t *numbers; } list;                /* BLACKLIST, TOP_LIST */
        struct { int32_t enabled; } blacklist_state;                      /* BLACKLIST_STATE */
        struct { uint32_t count; qim_api_song_params *items; } reserve;   /* RESERVE_LIST */
        struct { int32_t counter; } counter;                              /* COUNTER */
        struct {
            int32_t running, position, duration, num, key, tempo, melody;
        } player;                                                         /* PLAYER_STATE */
        struct {
            int32_t running, num;
            const char *title, *artist; /* UTF-8, NUL-terminated */
        } player_long;                                                    /* PLAYER_STATE_LONG */
        struct {
            int32_t state; /* qim_api_bga_state */
            int32_t position, duration;
            const char *url;
        } bga;                                                            /* BGA_STATE */
        struct { char effect[12]; int32_t second, first; } mic_effect;    /* MIC_EFFECT */
        struct { int32_t volume; } volume;                                /* VOLUME */
        struct { int32_t major, minor, build; char word[13]; } fw_info;   /* FW_INFO */
        struct { int32_t answer; } refused;                               /* DB_REFUSED */
    } u;
} qim_api_event;

/* A short English text for a result or error code, for logs and tools; never null, static. */
const char *qim_api_strerror(int code);

/* --- context, loop and queue --------------------------------------------------------------- */

/* Paths are UTF-8. The two CRC paths are accepted and not used. A second call changes nothing. */
int qim_api_init(const char *database_path, const char *database_crc_path,
                 const char *alternates_path, const char *alternates_crc_path);
/* One non-blocking loop pass; 1 and *out set when an event was taken, 0 when none is queued. */
int qim_api_poll(qim_api_event **out);
/* A descriptor that becomes readable when a pass of qim_api_poll has input to handle (a reply,
 * a finished file job); -1 before qim_api_init. It is only a hint for waking the caller: timers
 * and queued events still need the caller's regular polls. Not to be read or closed. */
int qim_api_fd(void);
int qim_api_free_event(qim_api_event **event);
int qim_api_get_state(void);
/* Local IPv4 address of the control connection, or null while none is known. */
const char *qim_api_local_ip(void);

/*
 * The caller's say over a downloaded song database. Once a download of the database is complete
 * and its CRC matches, and before it replaces the local copy, `check` is called with the path of
 * the downloaded file (UTF-8) and `context`. 0 accepts it. Any other answer refuses it: the
 * download is removed, the local copy stays as it was, QIM_API_EVENT_DB_REFUSED carries the
 * answer, and the synchronisation goes on (alternates, subscription) as if the copy were
 * current. The check runs inside qim_api_poll and must not call the library. A null check
 * accepts every download. 0, or QIM_API_ERROR_NOT_INITIALIZED.
 *
 * A check that takes long (reading the whole file) answers QIM_API_CHECK_PENDING and gives its
 * answer later with qim_api_database_checked, from the caller's thread outside qim_api_poll;
 * meanwhile the synchronisation waits, the file stays where it is, and the wait does not count
 * as the machine's silence. A link lost meanwhile removes the file and drops the question:
 * qim_api_database_checked then returns QIM_API_ERROR_BAD_VALUE and changes nothing. The answer
 * itself means what a direct answer means (QIM_API_CHECK_PENDING is no answer: BAD_VALUE).
 */
#define QIM_API_CHECK_PENDING (-0x7fff)
typedef int (*qim_api_database_check)(const char *path, void *context);
int qim_api_set_database_check(qim_api_database_check check, void *context);
int qim_api_database_checked(int answer);

/*
 * The bytes of each song database download as they are written, for a caller that wants to
 * take its own checksum of the file without reading it again. `observer` is called with n = 0
 * (bytes null) when a download begins, then with every run of bytes in the file's order; a
 * download that ends before its check (a lost link, a wrong CRC) is followed by a new beginning
 * or by none. It runs inside qim_api_poll and must not call the library. A null observer sees
 * nothing. 0, or QIM_API_ERROR_NOT_INITIALIZED.
 */
typedef void (*qim_api_download_observer)(const void *bytes, size_t n, void *context);
int qim_api_set_download_observer(qim_api_download_observer observer, void *context);

/* --- discovery and connection -------------------------------------------------------------- */

/* host: an IPv4 address text; the empty text asks for network-wide discovery. */
int qim_api_connect(const char *host);
int qim_api_disconnect(void);
/* Writes one whole line (already ending in CR LF) to the control connection. */
int qim_api_send(const char *line);

/* --- commands ------------------------------------------------------------------------------ */

int qim_api_player_play(const qim_api_song_params *params); /* null: plain "player-play" */
int qim_api_player_pause(void);
int qim_api_player_stop(void);
int qim_api_player_next(void);
int qim_api_set_parameter(qim_api_parameter parameter, int value);
int qim_api_request_player_state_long(void);
int qim_api_reserve_add(const qim_api_song_params *params);
int qim_api_reserve_priority(const qim_api_song_params *params);
int qim_api_reserve_delete(int pos);
int qim_api_reserve_move(int from, int to);
int qim_api_reserve_modify(const qim_api_song_params *params, uint32_t pos, qim_api_reserve_field field);
int qim_api_reserve_clear(void);
int qim_api_request_counter(void);
int qim_api_request_top_list(void);
int qim_api_blacklist_add(const int32_t *numbers, size_t count);
int qim_api_blacklist_clear(void);
int qim_api_blacklist_enable(int flag);
int qim_api_request_blacklist(void);
int qim_api_request_blacklist_state(void);
int qim_api_bga_play_url(const char *url);
int qim_api_bga_pause(void);
int qim_api_bga_resume(void);
int qim_api_bga_stop(void);
int qim_api_bga_set_volume(int value);

/* --- display texts (the caller frees *result with free()) ---------------------------------- */

int qim_api_key_text(int voice, int key, int shift, char **result);
int qim_api_tempo_text(int tempo, int step, char **result);
int qim_api_melody_text(int type, int melody, char **result);

#ifdef __cplusplus
}
#endif

#endif /* QIM_API_H */
