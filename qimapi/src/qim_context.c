/*
 * The process-wide context, the loop pass that the caller drives by polling, and the event queue.
 */
#include "qim_context.h"
#include "qim_lines.h"
#include "qim_test_hooks.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>

qim_context *qim_ctx;

static int64_t (*test_clock)(void);

int64_t qim_now(void)
{
    /* monotonic: a step of the wall clock must not look like silence */
    return test_clock ? test_clock() : (int64_t)(uv_hrtime() / 1000000u);
}

void qim_test_set_clock(int64_t (*clock)(void))
{
    test_clock = clock;
}

int qim_initialized(void)
{
    return qim_ctx != NULL;
}

/* A write to a peer that has gone must come back as an error, not kill the process. An
 * application that installed its own SIGPIPE handler keeps it. */
static void ignore_sigpipe(void)
{
    struct sigaction current;
    if (sigaction(SIGPIPE, NULL, &current) != 0)
        return;
    if ((current.sa_flags & SA_SIGINFO) || current.sa_handler != SIG_DFL)
        return;
    struct sigaction ignore;
    memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, NULL);
}

/* Our writes must never raise SIGPIPE, also in an application that handles it itself (a test
 * framework's crash handler, for one): a write to a peer that has gone fails with EPIPE and the
 * read side reports the lost link. libuv writes with write(2), so SIGPIPE is held back around
 * every call that can write and a SIGPIPE our write raised is taken off the pending set. */
void qim_sigpipe_hold(qim_sigpipe_guard *guard)
{
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &guard->mask);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    guard->was_pending = sigismember(&pending, SIGPIPE) == 1;
}

void qim_sigpipe_release(const qim_sigpipe_guard *guard)
{
    /* one that was pending before is not ours to take */
    if (!guard->was_pending) {
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE) == 1) {
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            const struct timespec now = {0, 0};
            while (sigtimedwait(&pipe, NULL, &now) < 0 && errno == EINTR)
                ;
        }
    }
    pthread_sigmask(SIG_SETMASK, &guard->mask, NULL);
}

static void run_pass(uv_loop_t *loop)
{
    qim_sigpipe_guard guard;
    qim_sigpipe_hold(&guard);
    uv_run(loop, UV_RUN_NOWAIT);
    qim_sigpipe_release(&guard);
}

static void do_nothing(uv_work_t *req)
{
    (void)req;
}

/* libuv starts its worker threads at the first job anyone queues and waits until each of them
 * runs. Inside a poll (the first CRC of a local copy) that wait, and on a busy machine the
 * caller's own wait for a CPU after it, made the slowest poll of a synchronisation by far; a
 * job that does nothing, queued at set-up, starts them there instead. Should it fail, the first
 * real job starts them as before. */
static void start_worker_threads(qim_context *ctx)
{
    (void)uv_queue_work(&ctx->loop, &ctx->pool_start, do_nothing, NULL);
}

static int copy_path(const char *path, char **out)
{
    *out = NULL;
    if (!path)
        return 0;
    *out = strdup(path);
    return *out ? 0 : -1;
}

int qim_api_init(const char *database_path, const char *database_crc_path,
                 const char *alternates_path, const char *alternates_crc_path)
{
    (void)database_crc_path;
    (void)alternates_crc_path;
    if (qim_ctx)
        return 0;

    qim_context *ctx = calloc(1, sizeof *ctx);
    if (!ctx)
        return QIM_API_ERROR_NO_MEMORY;
    if (copy_path(database_path, &ctx->database_path) != 0 ||
        copy_path(alternates_path, &ctx->alternates_path) != 0) {
        free(ctx->database_path);
        free(ctx);
        return QIM_API_ERROR_NO_MEMORY;
    }
    if (uv_loop_init(&ctx->loop) != 0) {
        free(ctx->database_path);
        free(ctx->alternates_path);
        free(ctx);
        return -1;
    }
    ctx->state = QIM_API_STATE_IDLE;
    uv_timer_init(&ctx->loop, &ctx->discovery_timer);
    uv_timer_init(&ctx->loop, &ctx->player_state_timer);
    start_worker_threads(ctx);
    ignore_sigpipe();
    qim_ctx = ctx;
    return 0;
}

int qim_api_poll(qim_api_event **out)
{
    QIM_REQUIRE(out); /* in every build type: without it an event would be written through null */
    qim_context *ctx = qim_ctx;
    if (!ctx)
        return 0;

    /* Events already queued go out first: a pass could read and parse megabytes more, and a
     * caller that polls until the queue is empty would never get there. */
    if (!ctx->head) {
        qim_check_silence(qim_now());
        run_pass(&ctx->loop);
    }

    qim_api_event *event = ctx->head;
    if (!event)
        return 0;
    ctx->head = event->next;
    if (!ctx->head)
        ctx->tail = NULL;
    ctx->queued--;
    event->next = NULL;
    *out = event;
    qim_read_resume_if_drained();
    return 1;
}

int qim_api_fd(void)
{
    return qim_ctx ? uv_backend_fd(&qim_ctx->loop) : -1;
}

void qim_finish_closes(void)
{
    qim_context *ctx = qim_ctx;
    /* A close callback runs in the closing phase of the next pass; nothing else is active. */
    while (ctx->tcp_status == QIM_HANDLE_CLOSING || ctx->udp_status == QIM_HANDLE_CLOSING)
        run_pass(&ctx->loop);
}

int qim_api_free_event(qim_api_event **event)
{
    if (event && *event) {
        free(*event);
        *event = NULL;
    }
    return 0;
}

int qim_api_get_state(void)
{
    return qim_ctx ? (int)qim_ctx->state : QIM_API_STATE_IDLE;
}

const char *qim_api_local_ip(void)
{
    return qim_ctx ? qim_ctx->local_ip : NULL;
}

qim_api_event *qim_event_new(uint32_t type, size_t extra)
{
    if (extra > SIZE_MAX - sizeof(qim_api_event))
        return NULL;
    qim_api_event *event = calloc(1, sizeof(qim_api_event) + extra);
    if (event)
        event->type = type;
    return event;
}

void qim_push_event(qim_api_event *event)
{
    if (!event)
        return;
    qim_context *ctx = qim_ctx;
    if (!ctx) {
        free(event);
        return;
    }
    event->next = NULL;
    if (ctx->tail)
        ctx->tail->next = event;
    else
        ctx->head = event;
    ctx->tail = event;
    ctx->queued++;
    qim_read_pause_if_full();
}

void qim_push_system_error(int32_t code, int32_t system_error)
{
    qim_api_event *event = qim_event_new(QIM_API_EVENT_ERROR, 0);
    if (!event)
        return;
    event->u.error.code = code;
    event->u.error.system_error = system_error;
    qim_push_event(event);
}

void qim_push_error(int32_t code)
{
    qim_push_system_error(code, 0);
}
