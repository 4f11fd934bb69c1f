/*
 * The process-wide context and the interfaces between the files that drive the link:
 * qim_context.c, qim_discovery.c, qim_connection.c and qim_sync.c. Not installed.
 */
#ifndef QIM_CONTEXT_H
#define QIM_CONTEXT_H

#include "qim_internal.h"

#include <signal.h>
#include <uv.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QIM_READ_BUFFER_SIZE 65536
/* A peer that sends this much without ending its line is broken. */
#define QIM_MAX_PARTIAL_LINE (1024u * 1024u)
/* Milliseconds without data on the control connection before the link counts as lost. */
#define QIM_SILENCE_LIMIT_MS 20000
/* A longer pause between two loop passes is the caller's absence (a busy or stopped process),
 * not the machine's silence: only this much of it is counted. */
#define QIM_PASS_GAP_MS 1000
#define QIM_DISCOVERY_INTERVAL_MS 5000
#define QIM_PLAYER_STATE_INTERVAL_MS 10000
#define QIM_DISCOVERY_MULTICAST "239.0.0.1"
/* Back-pressure: reading the control connection stops while more events than this wait for
 * the caller, and starts again once the queue is down to QIM_QUEUE_RESUME. The machine is then
 * slowed by TCP's own flow control; nothing is dropped. */
#define QIM_QUEUE_LIMIT 4096u
#define QIM_QUEUE_RESUME (QIM_QUEUE_LIMIT / 2)

/* Where a libuv handle is in its life. A handle is initialised only when UNUSED or CLOSED. */
typedef enum qim_handle_status {
    QIM_HANDLE_UNUSED = 0, /* never initialised */
    QIM_HANDLE_OPEN,
    QIM_HANDLE_CLOSING,    /* uv_close called, close callback not yet run */
    QIM_HANDLE_CLOSED
} qim_handle_status;

/* Who receives the bytes read from the control connection. */
typedef enum qim_reader {
    QIM_READER_NONE = 0,
    QIM_READER_LINES,
    QIM_READER_DOWNLOAD
} qim_reader;

/* The reply of the opening sequence the link waits for; any other is a stray and ignored. */
typedef enum qim_await {
    QIM_AWAIT_NONE = 0,
    QIM_AWAIT_FWINFO,
    QIM_AWAIT_DBINFO,
    QIM_AWAIT_ALTERINFO
} qim_await;

typedef enum qim_download_kind {
    QIM_DOWNLOAD_NONE = 0,
    QIM_DOWNLOAD_DATABASE,
    QIM_DOWNLOAD_ALTERNATES
} qim_download_kind;

typedef struct qim_context {
    qim_api_state state;
    uv_loop_t loop;
    uv_tcp_t tcp;
    uv_udp_t udp;
    uv_timer_t discovery_timer;
    uv_timer_t player_state_timer;
    uv_connect_t connect_req;
    qim_str partial;        /* bytes received after the last line end; null when none */
    uint32_t received;      /* bytes of the current download so far */
    uint32_t expected;      /* announced size of the current download */
    char *host;             /* address being probed / connected to */
    char *local_ip;         /* local address of the control connection */
    qim_api_event *head, *tail;
    size_t queued;          /* events in the queue */
    int read_paused;        /* reading stopped by back-pressure, the reader kept */
    char *database_path;
    char *alternates_path;
    qim_api_database_check database_check; /* null: every download accepted */
    void *database_check_context;
    int check_pending;      /* the caller answers about the download later */
    qim_api_download_observer download_observer; /* null: none */
    void *download_observer_context;

    int64_t last_data;      /* monotonic ms of the last read on the control connection */
    int64_t last_pass;      /* monotonic ms of the last silence check (0: none yet) */
    qim_handle_status tcp_status;
    qim_handle_status udp_status;
    int connect_pending;    /* connect as soon as the TCP handle's close has completed */
    int rediscovery;        /* discovery re-armed after a lost link: replies accepted in state 5 */
    qim_reader reader;
    unsigned reader_epoch;  /* changes whenever reading stops or changes hands */
    qim_await awaiting;

    /* the download in progress */
    qim_download_kind download_kind;
    FILE *download;
    char *download_tmp;     /* temporary file beside the local copy */
    uint32_t expected_crc;
    uint32_t download_crc;  /* of the bytes received so far */
    /* Changes whenever the synchronisation in progress is abandoned: file work running on
     * libuv's thread pool (a CRC, an fsync) that finds it changed has lost its purpose. */
    unsigned sync_epoch;
    uv_work_t pool_start;   /* the job that starts libuv's worker threads at init */

    char tcp_buffer[QIM_READ_BUFFER_SIZE];
    char udp_buffer[QIM_READ_BUFFER_SIZE];
} qim_context;

/* Null until qim_api_init. */
extern qim_context *qim_ctx;

/* --- context ------------------------------------------------------------------------------ */

/* Runs loop passes until no handle's close is pending. Never call from inside a loop callback. */
void qim_finish_closes(void);

/* Holds SIGPIPE back around a call that may write on the control connection, and drops one
 * that the call raised; hold and release in pairs on the same thread. */
typedef struct qim_sigpipe_guard {
    sigset_t mask;
    int was_pending;
} qim_sigpipe_guard;
void qim_sigpipe_hold(qim_sigpipe_guard *guard);
void qim_sigpipe_release(const qim_sigpipe_guard *guard);

/* --- discovery ---------------------------------------------------------------------------- */

/* Starts the discovery timer (one round after `delay_ms`). */
void qim_discovery_arm(uint64_t delay_ms);

typedef struct qim_ip4_text {
    char text[16];
} qim_ip4_text;

/* Targets of network-wide discovery in sending order: the multicast group, the limited
 * broadcast, then for each usable IPv4 interface (walked from the last to the first) its /24
 * broadcast address. Returns the number written (at most max). */
int qim_discovery_targets(const uv_interface_address_t *interfaces, int count,
                          qim_ip4_text *targets, int max);

/* --- connection --------------------------------------------------------------------------- */

/* Writes bytes as one request with its own completion (null: just release). 0, -1 when the
 * connection refuses the write (no open connection: a failed link closes it), -12 when out of
 * memory. The completion gets the uv_write_t,
 * which it releases with qim_release_write. */
int qim_send_bytes(const char *bytes, size_t len, uv_write_cb done);
void qim_release_write(uv_write_t *req);
/* Releases a finished write of the opening sequence and tells whether the sequence goes on: not
 * when the handle is closing or the state has moved on from `state` (a stale completion), nor
 * when the write failed, which ends the link with `code`. */
int qim_sequence_write_done(uv_write_t *req, int status, qim_api_state state, int32_t code);
/* (Re)starts reading the control connection with the given reader; 0 or -1. */
int qim_read_start(qim_reader reader);
void qim_read_stop(void);
/* Back-pressure: stop reading while the queue is over its limit, start again once it drained. */
void qim_read_pause_if_full(void);
void qim_read_resume_if_drained(void);
/* Connects the TCP handle to host:2202, closing the previous connection first if need be. */
void qim_tcp_connect_host(void);
/* Closes the TCP and UDP handles when they are open; closes complete in a later loop pass. */
void qim_close_handles(void);
/* The link-failure step. */
void qim_fail_link(int32_t code);
/* The link-failure step for a local file that could not be written: QIM_API_ERROR_LOCAL_FILE
 * with the system's error number. */
void qim_fail_local_file(int system_error);
void qim_start_subscription(void);
/* 1 when the link was waiting for this reply of the opening sequence (it waits no longer). */
int qim_take_awaited(qim_await reply);
/* The silence watch, run by every poll before the loop pass; `now` in monotonic ms. */
void qim_check_silence(int64_t now);
/* The line reader: splits received bytes into lines and dispatches them. */
void qim_line_reader_feed(const char *data, size_t len);

/* --- synchronisation ---------------------------------------------------------------------- */

/* After the firmware reply: clears what earlier runs left behind and asks for the database's
 * CRC, the first step of the synchronisation. */
void qim_sync_begin(void);
/* Closes and removes the temporary file of a download in progress; the local copy stays. */
void qim_sync_abort(void);
/* The read callback of a download. */
void qim_on_download_data(uv_stream_t *stream, ssize_t nread, const uv_buf_t *buf);

#ifdef __cplusplus
}
#endif

#endif /* QIM_CONTEXT_H */
