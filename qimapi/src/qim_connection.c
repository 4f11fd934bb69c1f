/*
 * The control connection: opening sequence, request writes, the line reader and reply dispatch,
 * the subscription with its status requests, the silence watch, link failure and disconnect.
 */
#include "qim_context.h"

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

/* ---- writing -------------------------------------------------------------------------------- */

/* The request owns its copy of the line; the request comes first so the block frees as one. */
typedef struct line_write {
    uv_write_t req;
    uv_buf_t buf;
    char bytes[];
} line_write;

_Static_assert(offsetof(line_write, req) == 0, "a write request frees its whole block");

void qim_release_write(uv_write_t *req)
{
    free(req);
}

int qim_sequence_write_done(uv_write_t *req, int status, qim_api_state state, int32_t code)
{
    int stale = uv_is_closing((uv_handle_t *)req->handle) || qim_ctx->state != state;
    qim_release_write(req);
    if (stale)
        return 0;
    if (status < 0) {
        qim_fail_link(code);
        return 0;
    }
    return 1;
}

static void on_written(uv_write_t *req, int status)
{
    (void)status; /* failures of ordinary requests are not reported */
    qim_release_write(req);
}

int qim_send_bytes(const char *bytes, size_t len, uv_write_cb done)
{
    qim_context *ctx = qim_ctx;
    /* libuv must never see a handle that was not initialised or is on its way out */
    if (ctx->tcp_status != QIM_HANDLE_OPEN)
        return -1;
    line_write *w = malloc(sizeof *w + len);
    if (!w)
        return QIM_API_ERROR_NO_MEMORY;
    memcpy(w->bytes, bytes, len);
    w->buf = uv_buf_init(w->bytes, (unsigned)len);
    /* libuv tries the write at once */
    qim_sigpipe_guard guard;
    qim_sigpipe_hold(&guard);
    int rc = uv_write(&w->req, (uv_stream_t *)&ctx->tcp, &w->buf, 1, done ? done : on_written);
    qim_sigpipe_release(&guard);
    if (rc != 0) {
        free(w);
        return -1;
    }
    return 0;
}

int qim_api_send(const char *line)
{
    if (!qim_ctx)
        return QIM_API_ERROR_NOT_INITIALIZED;
    if (!line)
        return -1;
    /* Refused while no link is up: a 0 would tell the caller the line went out. */
    switch (qim_ctx->state) {
    case QIM_API_STATE_CONNECTING:
    case QIM_API_STATE_SYNCING:
    case QIM_API_STATE_CONNECTED:
        break;
    default:
        return -1;
    }
    return qim_send_bytes(line, strlen(line), NULL);
}

static void send_text(const char *line)
{
    qim_send_bytes(line, strlen(line), NULL);
}

/* ---- reading -------------------------------------------------------------------------------- */

static void tcp_alloc(uv_handle_t *handle, size_t suggested, uv_buf_t *buf)
{
    (void)handle;
    (void)suggested;
    /* One reader at a time, and each read is handled before the next: one buffer serves all. */
    *buf = uv_buf_init(qim_ctx->tcp_buffer, sizeof qim_ctx->tcp_buffer);
}

static void on_line_data(uv_stream_t *stream, ssize_t nread, const uv_buf_t *buf);

static int start_reading(qim_reader reader)
{
    uv_read_cb cb = reader == QIM_READER_LINES ? on_line_data : qim_on_download_data;
    return uv_read_start((uv_stream_t *)&qim_ctx->tcp, tcp_alloc, cb) == 0 ? 0 : -1;
}

int qim_read_start(qim_reader reader)
{
    qim_context *ctx = qim_ctx;
    qim_read_stop();
    if (ctx->tcp_status != QIM_HANDLE_OPEN || reader == QIM_READER_NONE)
        return -1;
    if (start_reading(reader) != 0)
        return -1;
    ctx->reader = reader;
    /* a full queue holds the new reader back as it held the old one */
    qim_read_pause_if_full();
    return 0;
}

void qim_read_stop(void)
{
    qim_context *ctx = qim_ctx;
    if (ctx->tcp_status == QIM_HANDLE_OPEN)
        uv_read_stop((uv_stream_t *)&ctx->tcp);
    ctx->reader = QIM_READER_NONE;
    ctx->read_paused = 0;
    ctx->reader_epoch++;
}

/* The reader and its epoch stay: the rest of a read in hand is still dispatched, and reading
 * goes on with the same reader once the caller has taken enough events. */
void qim_read_pause_if_full(void)
{
    qim_context *ctx = qim_ctx;
    if (ctx->queued <= QIM_QUEUE_LIMIT || ctx->read_paused || ctx->reader == QIM_READER_NONE ||
        ctx->tcp_status != QIM_HANDLE_OPEN)
        return;
    uv_read_stop((uv_stream_t *)&ctx->tcp);
    ctx->read_paused = 1;
}

void qim_read_resume_if_drained(void)
{
    qim_context *ctx = qim_ctx;
    if (!ctx->read_paused || ctx->queued > QIM_QUEUE_RESUME)
        return;
    ctx->read_paused = 0;
    if (ctx->tcp_status != QIM_HANDLE_OPEN || ctx->reader == QIM_READER_NONE)
        return;
    /* the pause was ours, not the machine's silence */
    ctx->last_data = qim_now();
    if (start_reading(ctx->reader) != 0)
        qim_fail_link(QIM_API_ERROR_CONNECTION);
}

/* ---- reply dispatch ------------------------------------------------------------------------- */

typedef struct reply_row {
    const char *word;
    void (*handler)(const char *line, size_t len);           /* drives the opening sequence */
    qim_api_event *(*parser)(const char *line, size_t len);  /* or becomes one event */
} reply_row;

/* In the order of comparison: "player-state-long" must come before "player-state". */
static const reply_row reply_table[] = {
    {"fwinfo", qim_on_fwinfo_reply, NULL},
    {"dbinfo", qim_on_dbinfo_reply, NULL},
    {"alterinfo", qim_on_alterinfo_reply, NULL},
    {"player-state-long", NULL, qim_parse_player_state_long},
    {"player-state", NULL, qim_parse_player_state},
    {"reserve-list", NULL, qim_parse_reserve_list},
    {"mic-effect", NULL, qim_parse_mic_effect},
    {"volume", NULL, qim_parse_volume},
    {"error", NULL, qim_parse_error},
    {"counter", NULL, qim_parse_counter},
    {"top-list", NULL, qim_parse_top_list},
    {"blacklist-list", NULL, qim_parse_blacklist},
    {"blacklist-state", NULL, qim_parse_blacklist_state},
    {"bga-state", NULL, qim_parse_bga_state},
};

void qim_dispatch_line(const char *line, size_t len)
{
    for (size_t i = 0; i < sizeof reply_table / sizeof reply_table[0]; i++) {
        const reply_row *row = &reply_table[i];
        size_t wlen = strlen(row->word);
        if (len < wlen || memcmp(line, row->word, wlen) != 0)
            continue;
        if (row->handler)
            row->handler(line, len);
        else
            qim_push_event(row->parser(line, len));
        return;
    }
    /* a reply nobody knows is ignored */
}

/* ---- the line reader ------------------------------------------------------------------------ */

static const char *find_crlf(const char *data, size_t len)
{
    const char *p = data, *end = data + len;
    while (p < end) {
        const char *cr = memchr(p, '\r', (size_t)(end - p));
        if (!cr || cr + 1 >= end)
            return NULL;
        if (cr[1] == '\n')
            return cr;
        p = cr + 1;
    }
    return NULL;
}

/* Dispatches one whole line (owned, freed here). 0 when the rest of the read is no longer
 * ours: the link failed or reading changed hands while the line was handled. */
static int dispatch_owned(qim_str line, size_t len, unsigned epoch)
{
    line[len] = '\0';
    qim_dispatch_line(line, len);
    qim_str_free(line);
    return qim_ctx->reader_epoch == epoch;
}

void qim_line_reader_feed(const char *data, size_t len)
{
    qim_context *ctx = qim_ctx;
    unsigned epoch = ctx->reader_epoch;
    size_t pos = 0;

    /* A CR that ended the last read and an LF that starts this one make a line end. */
    size_t plen = qim_str_len(ctx->partial);
    if (len > 0 && data[0] == '\n' && plen > 0 && ctx->partial[plen - 1] == '\r') {
        qim_str line = ctx->partial;
        ctx->partial = NULL;
        pos = 1;
        if (!dispatch_owned(line, plen - 1, epoch))
            return;
    }

    while (pos < len) {
        const char *crlf = find_crlf(data + pos, len - pos);
        if (!crlf)
            break;
        size_t piece = (size_t)(crlf - (data + pos));
        qim_str line;
        if (ctx->partial) {
            line = qim_str_catlen(ctx->partial, data + pos, piece);
            if (!line)
                return; /* out of memory: the rest of this read is dropped */
            ctx->partial = NULL;
        } else {
            line = qim_str_newlen(data + pos, piece);
            if (!line)
                return;
        }
        pos += piece + 2;
        if (!dispatch_owned(line, qim_str_len(line), epoch))
            return;
    }

    if (pos < len) {
        qim_str grown = ctx->partial ? qim_str_catlen(ctx->partial, data + pos, len - pos)
                                     : qim_str_newlen(data + pos, len - pos);
        if (!grown)
            return;
        ctx->partial = grown;
        if (qim_str_len(grown) > QIM_MAX_PARTIAL_LINE)
            qim_fail_link(QIM_API_ERROR_CONNECTION); /* drops the partial line too */
    }
}

static void on_line_data(uv_stream_t *stream, ssize_t nread, const uv_buf_t *buf)
{
    qim_context *ctx = qim_ctx;
    if (uv_is_closing((uv_handle_t *)stream))
        return;
    if (nread < 0) {
        qim_fail_link(QIM_API_ERROR_CONNECTION);
        return;
    }
    ctx->last_data = qim_now();
    if (nread > 0)
        qim_line_reader_feed(buf->base, (size_t)nread);
}

/* ---- opening sequence ----------------------------------------------------------------------- */

static void keep_local_address(void)
{
    qim_context *ctx = qim_ctx;
    struct sockaddr_storage local;
    int namelen = sizeof local;
    if (uv_tcp_getsockname(&ctx->tcp, (struct sockaddr *)&local, &namelen) != 0 ||
        local.ss_family != AF_INET)
        return;
    char text[16];
    if (uv_ip4_name((const struct sockaddr_in *)&local, text, sizeof text) != 0)
        return;
    char *copy = strdup(text);
    if (!copy)
        return;
    free(ctx->local_ip);
    ctx->local_ip = copy;
}

static void on_fwinfo_written(uv_write_t *req, int status)
{
    if (!qim_sequence_write_done(req, status, QIM_API_STATE_CONNECTING, QIM_API_ERROR_FWINFO))
        return;
    keep_local_address();
    /* nothing is read before "fwinfo" has gone out */
    if (qim_read_start(QIM_READER_LINES) != 0)
        qim_fail_link(QIM_API_ERROR_CONNECTION);
}

static void on_tcp_connect(uv_connect_t *req, int status)
{
    qim_context *ctx = qim_ctx;
    /* cancelled by a close, or overtaken by a failure (the silence watch) */
    if (uv_is_closing((uv_handle_t *)req->handle) || ctx->state != QIM_API_STATE_CONNECTING)
        return;
    if (status < 0) {
        qim_fail_link(QIM_API_ERROR_CONNECTION);
        return;
    }
    static const char fwinfo[] = "fwinfo\r\n";
    int rc = qim_send_bytes(fwinfo, sizeof fwinfo - 1, on_fwinfo_written);
    if (rc != 0)
        qim_fail_link(QIM_API_ERROR_FWINFO);
    else
        ctx->awaiting = QIM_AWAIT_FWINFO;
}

static void start_connect(void)
{
    qim_context *ctx = qim_ctx;
    ctx->connect_pending = 0;
    struct sockaddr_in to;
    if (!ctx->host || uv_ip4_addr(ctx->host, QIM_API_CONTROL_PORT, &to) != 0) {
        qim_fail_link(QIM_API_ERROR_CONNECTION);
        return;
    }
    uv_tcp_init(&ctx->loop, &ctx->tcp);
    ctx->tcp_status = QIM_HANDLE_OPEN;
    if (uv_tcp_connect(&ctx->connect_req, &ctx->tcp, (const struct sockaddr *)&to,
                       on_tcp_connect) != 0)
        qim_fail_link(QIM_API_ERROR_CONNECTION);
}

static void on_tcp_closed(uv_handle_t *handle)
{
    (void)handle;
    qim_context *ctx = qim_ctx;
    ctx->tcp_status = QIM_HANDLE_CLOSED;
    if (ctx->connect_pending && ctx->state == QIM_API_STATE_CONNECTING)
        start_connect();
    ctx->connect_pending = 0;
}

static void on_udp_closed(uv_handle_t *handle)
{
    (void)handle;
    qim_ctx->udp_status = QIM_HANDLE_CLOSED;
}

static void close_tcp(void)
{
    qim_context *ctx = qim_ctx;
    if (ctx->tcp_status != QIM_HANDLE_OPEN)
        return;
    ctx->reader = QIM_READER_NONE;
    ctx->reader_epoch++;
    ctx->tcp_status = QIM_HANDLE_CLOSING;
    uv_close((uv_handle_t *)&ctx->tcp, on_tcp_closed);
}

void qim_tcp_connect_host(void)
{
    qim_context *ctx = qim_ctx;
    /* A new connection gets a fresh handle: the old one closes first, in the loop's own time. */
    qim_str_free(ctx->partial);
    ctx->partial = NULL;
    ctx->awaiting = QIM_AWAIT_NONE;
    close_tcp();
    if (ctx->tcp_status == QIM_HANDLE_CLOSING)
        ctx->connect_pending = 1;
    else
        start_connect();
}

void qim_close_handles(void)
{
    qim_context *ctx = qim_ctx;
    ctx->connect_pending = 0;
    close_tcp();
    if (ctx->udp_status == QIM_HANDLE_OPEN) {
        ctx->udp_status = QIM_HANDLE_CLOSING;
        uv_close((uv_handle_t *)&ctx->udp, on_udp_closed);
    }
}

int qim_take_awaited(qim_await reply)
{
    qim_context *ctx = qim_ctx;
    if (ctx->awaiting != reply)
        return 0;
    ctx->awaiting = QIM_AWAIT_NONE;
    return 1;
}

void qim_on_fwinfo_reply(const char *line, size_t len)
{
    /* a stray firmware line on a healthy link must neither fail it nor start it over */
    if (!qim_take_awaited(QIM_AWAIT_FWINFO))
        return;
    qim_api_event *event = qim_parse_fwinfo(line, len);
    if (!event) {
        qim_fail_link(QIM_API_ERROR_FWINFO);
        return;
    }
    qim_push_event(event);
    qim_sync_begin();
}

/* ---- subscription, silence, failure, disconnect --------------------------------------------- */

static void on_player_state_timer(uv_timer_t *timer)
{
    (void)timer;
    send_text("player-state\r\n");
}

void qim_start_subscription(void)
{
    qim_context *ctx = qim_ctx;
    send_text("subscribe\r\n");
    uv_timer_start(&ctx->player_state_timer, on_player_state_timer,
                   QIM_PLAYER_STATE_INTERVAL_MS, QIM_PLAYER_STATE_INTERVAL_MS);
    ctx->last_data = qim_now();
}

static void stop_subscription(void)
{
    qim_context *ctx = qim_ctx;
    uv_timer_stop(&ctx->player_state_timer);
    if (ctx->tcp_status != QIM_HANDLE_UNUSED)
        send_text("unsubscribe\r\n");
}

void qim_check_silence(int64_t now)
{
    qim_context *ctx = qim_ctx;
    int64_t gap = ctx->last_pass ? now - ctx->last_pass : 0;
    ctx->last_pass = now;
    if (gap > QIM_PASS_GAP_MS) {
        /* Nobody listened meanwhile (a stalled or stopped process): that time is not the
         * machine's silence, and what it sent is read before anything is judged. */
        ctx->last_data += gap - QIM_PASS_GAP_MS;
        return;
    }
    if (ctx->read_paused)
        return; /* we are not listening: no silence of the machine's can be seen */
    if (ctx->check_pending)
        return; /* the machine waits for our answer about its database, not we for it */
    switch (ctx->state) {
    case QIM_API_STATE_CONNECTING:
    case QIM_API_STATE_SYNCING:
    case QIM_API_STATE_CONNECTED:
        if (now - ctx->last_data > QIM_SILENCE_LIMIT_MS)
            qim_fail_link(QIM_API_ERROR_CONNECTION);
        break;
    default:
        break;
    }
}

static void fail_link(int32_t code, int32_t system_error);

void qim_fail_link(int32_t code)
{
    fail_link(code, 0);
}

void qim_fail_local_file(int system_error)
{
    fail_link(QIM_API_ERROR_LOCAL_FILE, system_error);
}

static void fail_link(int32_t code, int32_t system_error)
{
    qim_context *ctx = qim_ctx;
    stop_subscription();
    qim_read_stop();
    /* The failed connection is done with: nothing more may be written to it, and the next
     * accepted discovery reply opens a fresh one. */
    close_tcp();
    qim_sync_abort();
    qim_str_free(ctx->partial);
    ctx->partial = NULL;
    ctx->awaiting = QIM_AWAIT_NONE;
    ctx->state = QIM_API_STATE_ERROR;
    qim_push_system_error(code, system_error);
    if (code == QIM_API_ERROR_CONNECTION) {
        /* look for the machine again, at its last address only */
        ctx->rediscovery = 1;
        qim_discovery_arm(QIM_DISCOVERY_INTERVAL_MS);
    }
}

static void go_idle(void)
{
    qim_context *ctx = qim_ctx;
    switch (ctx->state) {
    case QIM_API_STATE_CONNECTING:
    case QIM_API_STATE_SYNCING:
    case QIM_API_STATE_CONNECTED:
        stop_subscription();
        qim_read_stop();
        break;
    default:
        break;
    }
    ctx->state = QIM_API_STATE_IDLE;
    qim_push_event(qim_event_new(QIM_API_EVENT_DISCONNECTED, 0));
}

int qim_api_disconnect(void)
{
    qim_context *ctx = qim_ctx;
    if (!ctx)
        return QIM_API_ERROR_NOT_INITIALIZED;
    uv_timer_stop(&ctx->discovery_timer);
    ctx->rediscovery = 0;
    qim_sync_abort();
    go_idle();
    uv_timer_stop(&ctx->player_state_timer);
    /* In every state: a handle left open here would be initialised again over itself. */
    qim_close_handles();
    qim_str_free(ctx->partial);
    ctx->partial = NULL;
    ctx->awaiting = QIM_AWAIT_NONE;
    return 0;
}
