/*
 * Synchronisation of the local copies of the machine's song database and alternates file.
 *
 * Each file's CRC-32 is compared with the one the machine announces; a copy that differs is
 * downloaded as raw bytes over the control connection into a temporary file beside the local
 * copy, and the temporary file replaces the local copy only once its CRC matches. Anything that
 * goes wrong on the way removes the temporary file: the local copy is never left half-written.
 */
#include "qim_context.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

/*
 * Whole-file work (the CRC of a local copy, the fsync of a finished download) runs on libuv's
 * thread pool: on a copy of a few hundred megabytes it takes a good part of a second, which
 * inside one poll would freeze the caller's thread. Each job remembers the sync epoch it was
 * started in; finding it changed when the job completes, it only releases what it holds.
 */

static const char *local_path(qim_download_kind kind)
{
    return kind == QIM_DOWNLOAD_DATABASE ? qim_ctx->database_path : qim_ctx->alternates_path;
}

/* The reply that answers a kind's info request. */
static qim_await awaited_info_reply(qim_download_kind kind)
{
    return kind == QIM_DOWNLOAD_DATABASE ? QIM_AWAIT_DBINFO : QIM_AWAIT_ALTERINFO;
}

static void request_info(qim_download_kind kind)
{
    static const char dbinfo[] = "dbinfo\r\n", alterinfo[] = "alterinfo\r\n";
    if (kind == QIM_DOWNLOAD_DATABASE)
        qim_send_bytes(dbinfo, sizeof dbinfo - 1, NULL);
    else
        qim_send_bytes(alterinfo, sizeof alterinfo - 1, NULL);
    qim_ctx->awaiting = awaited_info_reply(kind);
}

void qim_sync_abort(void)
{
    qim_context *ctx = qim_ctx;
    ctx->sync_epoch++;
    ctx->check_pending = 0;
    if (ctx->download) {
        fclose(ctx->download);
        ctx->download = NULL;
    }
    if (ctx->download_tmp) {
        remove(ctx->download_tmp);
        free(ctx->download_tmp);
        ctx->download_tmp = NULL;
    }
    ctx->download_kind = QIM_DOWNLOAD_NONE;
}

static void enter_connected(void)
{
    qim_context *ctx = qim_ctx;
    ctx->state = QIM_API_STATE_CONNECTED;
    qim_push_event(qim_event_new(QIM_API_EVENT_CONNECTED, 0));
    qim_start_subscription();
    if (ctx->reader != QIM_READER_LINES && qim_read_start(QIM_READER_LINES) != 0)
        qim_fail_link(QIM_API_ERROR_CONNECTION);
}

/* "<path>.part": beside the local copy, so that the final rename stays on one file system. */
static char *temporary_path(const char *path)
{
    static const char suffix[] = ".part";
    if (!path)
        return NULL;
    size_t len = strlen(path);
    char *tmp = malloc(len + sizeof suffix);
    if (!tmp)
        return NULL;
    memcpy(tmp, path, len);
    memcpy(tmp + len, suffix, sizeof suffix);
    return tmp;
}

/* A download cut short by the end of the process (a kill, a crash) leaves its temporary file;
 * each is removed when the next synchronisation begins, whether its file is fetched again or
 * not. Only our own names: nothing else in the folder is touched. */
static void remove_stale_temporary_files(void)
{
    const qim_download_kind kinds[] = {QIM_DOWNLOAD_DATABASE, QIM_DOWNLOAD_ALTERNATES};
    for (size_t i = 0; i < sizeof kinds / sizeof kinds[0]; i++) {
        char *tmp = temporary_path(local_path(kinds[i]));
        if (tmp)
            remove(tmp);
        free(tmp);
    }
}

void qim_sync_begin(void)
{
    qim_sync_abort();
    remove_stale_temporary_files();
    request_info(QIM_DOWNLOAD_DATABASE);
}

static void finish_download(void);

static void on_sync_written(uv_write_t *req, int status, qim_download_kind kind)
{
    qim_context *ctx = qim_ctx;
    if (!qim_sequence_write_done(req, status, QIM_API_STATE_SYNCING, QIM_API_ERROR_SYNC_REQUEST))
        return;
    qim_sync_abort();
    ctx->download_tmp = temporary_path(local_path(kind));
    if (!ctx->download_tmp) {
        qim_fail_link(QIM_API_ERROR_SYNC_TRANSFER);
        return;
    }
    ctx->download = fopen(ctx->download_tmp, "wb");
    if (!ctx->download) {
        qim_fail_local_file(errno);
        return;
    }
    ctx->download_kind = kind;
    ctx->download_crc = (uint32_t)crc32(0L, Z_NULL, 0);
    if (kind == QIM_DOWNLOAD_DATABASE && ctx->download_observer)
        ctx->download_observer(NULL, 0, ctx->download_observer_context);
    /* from here on the bytes belong to the file, not to the line reader */
    if (qim_read_start(QIM_READER_DOWNLOAD) != 0) {
        qim_fail_link(QIM_API_ERROR_SYNC_TRANSFER);
        return;
    }
    /* an empty file has no bytes to wait for */
    if (ctx->expected == 0)
        finish_download();
}

static void on_dbsync_written(uv_write_t *req, int status)
{
    on_sync_written(req, status, QIM_DOWNLOAD_DATABASE);
}

static void on_altersync_written(uv_write_t *req, int status)
{
    on_sync_written(req, status, QIM_DOWNLOAD_ALTERNATES);
}

static void request_download(qim_download_kind kind)
{
    static const char dbsync[] = "dbsync\r\n", altersync[] = "altersync\r\n";
    qim_context *ctx = qim_ctx;
    ctx->state = QIM_API_STATE_SYNCING;
    int rc;
    if (kind == QIM_DOWNLOAD_DATABASE) {
        qim_push_event(qim_event_new(QIM_API_EVENT_DB_SYNC_STARTED, 0));
        rc = qim_send_bytes(dbsync, sizeof dbsync - 1, on_dbsync_written);
    } else {
        rc = qim_send_bytes(altersync, sizeof altersync - 1, on_altersync_written);
    }
    if (rc != 0)
        qim_fail_link(QIM_API_ERROR_SYNC_REQUEST);
}

/* After an info reply: a current local copy moves on to the next step, another is fetched. */
static void compare_local_copy(qim_download_kind kind, uint32_t local_crc, uint32_t crc, uint32_t size)
{
    qim_context *ctx = qim_ctx;
    if (local_crc == crc) {
        if (kind == QIM_DOWNLOAD_DATABASE)
            request_info(QIM_DOWNLOAD_ALTERNATES);
        else
            enter_connected();
        return;
    }
    ctx->received = 0;
    ctx->expected = size;
    ctx->expected_crc = crc;
    request_download(kind);
}

typedef struct crc_job {
    uv_work_t req;
    unsigned epoch;
    qim_download_kind kind;
    const char *path;
    uint32_t local_crc, crc, size;
} crc_job;

static void crc_job_work(uv_work_t *req)
{
    crc_job *job = req->data;
    job->local_crc = qim_file_crc32(job->path);
}

static void crc_job_done(uv_work_t *req, int status)
{
    crc_job *job = req->data;
    qim_context *ctx = qim_ctx;
    if (status == 0 && job->epoch == ctx->sync_epoch && ctx->tcp_status == QIM_HANDLE_OPEN)
        compare_local_copy(job->kind, job->local_crc, job->crc, job->size);
    free(job);
}

static void on_info_reply(qim_download_kind kind, const char *line, size_t len)
{
    qim_context *ctx = qim_ctx;
    /* only the reply the link waits for: a stray one mid-session must not start a download */
    if (!qim_take_awaited(awaited_info_reply(kind)))
        return;
    const char *word = kind == QIM_DOWNLOAD_DATABASE ? "dbinfo" : "alterinfo";
    uint32_t crc, size;
    /* An empty file's CRC is 0: a size of 0 with another CRC can never be matched, and asking
     * again would only bring the same contradiction. */
    if (!qim_parse_info(line, len, word, &crc, &size) || (size == 0 && crc != 0)) {
        qim_fail_link(QIM_API_ERROR_BAD_INFO_REPLY);
        return;
    }
    crc_job *job = calloc(1, sizeof *job);
    if (!job) {
        qim_fail_link(QIM_API_ERROR_SYNC_TRANSFER);
        return;
    }
    job->req.data = job;
    job->epoch = ctx->sync_epoch;
    job->kind = kind;
    job->path = local_path(kind);
    job->crc = crc;
    job->size = size;
    if (uv_queue_work(&ctx->loop, &job->req, crc_job_work, crc_job_done) != 0) {
        free(job);
        qim_fail_link(QIM_API_ERROR_SYNC_TRANSFER);
    }
}

void qim_on_dbinfo_reply(const char *line, size_t len)
{
    on_info_reply(QIM_DOWNLOAD_DATABASE, line, len);
}

void qim_on_alterinfo_reply(const char *line, size_t len)
{
    on_info_reply(QIM_DOWNLOAD_ALTERNATES, line, len);
}

typedef struct fsync_job {
    uv_fs_t req;
    unsigned epoch;
    FILE *file;
} fsync_job;

/* The complete download takes the local copy's place. -1 when it could not: the link has failed
 * (a local file failure) and the temporary file is gone. */
static int replace_local_copy(qim_download_kind kind)
{
    qim_context *ctx = qim_ctx;
    if (rename(ctx->download_tmp, local_path(kind)) != 0) {
        qim_fail_local_file(errno);
        return -1;
    }
    free(ctx->download_tmp);
    ctx->download_tmp = NULL;
    ctx->download_kind = QIM_DOWNLOAD_NONE;
    return 0;
}

/* The caller's answer about a complete database download is in. Refused: the download goes,
 * the local copy stays, and the link moves on as if that copy were current. Accepted: the
 * download replaces the local copy. */
static void after_check(int answer)
{
    qim_context *ctx = qim_ctx;
    ctx->check_pending = 0;
    if (answer != 0) {
        qim_sync_abort();
        qim_api_event *event = qim_event_new(QIM_API_EVENT_DB_REFUSED, 0);
        if (event) {
            event->u.refused.answer = answer;
            qim_push_event(event);
        }
        request_info(QIM_DOWNLOAD_ALTERNATES);
        return;
    }
    if (replace_local_copy(QIM_DOWNLOAD_DATABASE) == 0)
        request_info(QIM_DOWNLOAD_ALTERNATES);
}

/* Asks the caller about a complete database download; the answer may come later, through
 * qim_api_database_checked. */
static void check_database_download(void)
{
    qim_context *ctx = qim_ctx;
    int answer = ctx->database_check ? ctx->database_check(ctx->download_tmp, ctx->database_check_context) : 0;
    if (answer == QIM_API_CHECK_PENDING) {
        ctx->check_pending = 1;
        return;
    }
    after_check(answer);
}

int qim_api_database_checked(int answer)
{
    qim_context *ctx = qim_ctx;
    if (!ctx)
        return QIM_API_ERROR_NOT_INITIALIZED;
    if (!ctx->check_pending || answer == QIM_API_CHECK_PENDING)
        return QIM_API_ERROR_BAD_VALUE;
    /* The wait was ours: the machine's silence is measured from here. */
    ctx->last_data = qim_now();
    after_check(answer);
    return 0;
}

int qim_api_set_database_check(qim_api_database_check check, void *context)
{
    qim_context *ctx = qim_ctx;
    if (!ctx)
        return QIM_API_ERROR_NOT_INITIALIZED;
    ctx->database_check = check;
    ctx->database_check_context = context;
    return 0;
}

int qim_api_set_download_observer(qim_api_download_observer observer, void *context)
{
    qim_context *ctx = qim_ctx;
    if (!ctx)
        return QIM_API_ERROR_NOT_INITIALIZED;
    ctx->download_observer = observer;
    ctx->download_observer_context = context;
    return 0;
}

/* The file is on disk (or could not be put there): check it, and only then let it replace the
 * local copy. */
static void after_download_fsync(uv_fs_t *req)
{
    fsync_job *job = req->data;
    qim_context *ctx = qim_ctx;
    int failure = req->result < 0 ? (int)-req->result : 0;
    uv_fs_req_cleanup(req);
    if (fclose(job->file) != 0 && failure == 0)
        failure = errno;
    int current = job->epoch == ctx->sync_epoch;
    free(job);
    if (!current)
        return; /* the download was abandoned meanwhile; its temporary file is gone */
    if (failure != 0) {
        qim_fail_local_file(failure); /* removes the temporary file */
        return;
    }
    if (qim_read_start(QIM_READER_LINES) != 0) {
        qim_fail_link(QIM_API_ERROR_CONNECTION);
        return;
    }

    qim_download_kind kind = ctx->download_kind;
    if (ctx->download_crc != ctx->expected_crc) {
        qim_sync_abort();
        request_info(kind); /* and download again */
        return;
    }
    if (kind == QIM_DOWNLOAD_DATABASE) {
        check_database_download();
        return;
    }
    if (replace_local_copy(kind) == 0)
        enter_connected();
}

/* The whole file has arrived. Reading waits until the file is safely on disk. */
static void finish_download(void)
{
    qim_context *ctx = qim_ctx;
    qim_read_stop();

    /* The job takes the file over, so that nothing closes its descriptor under the fsync. */
    FILE *file = ctx->download;
    ctx->download = NULL;
    fsync_job *job = malloc(sizeof *job);
    if (!job) {
        fclose(file);
        qim_fail_link(QIM_API_ERROR_SYNC_TRANSFER);
        return;
    }
    if (fflush(file) != 0) {
        int failure = errno;
        free(job);
        fclose(file);
        qim_fail_local_file(failure);
        return;
    }
    job->req.data = job;
    job->epoch = ctx->sync_epoch;
    job->file = file;
    int rc = uv_fs_fsync(&ctx->loop, &job->req, fileno(file), after_download_fsync);
    if (rc != 0) {
        uv_fs_req_cleanup(&job->req);
        free(job);
        fclose(file);
        qim_fail_local_file(-rc);
    }
}

void qim_on_download_data(uv_stream_t *stream, ssize_t nread, const uv_buf_t *buf)
{
    qim_context *ctx = qim_ctx;
    if (uv_is_closing((uv_handle_t *)stream))
        return;
    if (nread < 0 || !ctx->download) {
        qim_fail_link(QIM_API_ERROR_SYNC_TRANSFER);
        return;
    }
    ctx->last_data = qim_now();
    if (nread == 0)
        return;

    uint64_t total = (uint64_t)ctx->received + (uint64_t)nread;
    ctx->received = total > UINT32_MAX ? UINT32_MAX : (uint32_t)total;
    if (fwrite(buf->base, 1, (size_t)nread, ctx->download) != (size_t)nread) {
        qim_fail_local_file(errno);
        return;
    }
    /* taken as the bytes pass, so the finished file needs no second reading */
    ctx->download_crc = (uint32_t)crc32(ctx->download_crc, (const Bytef *)buf->base, (uInt)nread);
    if (ctx->download_kind == QIM_DOWNLOAD_DATABASE && ctx->download_observer)
        ctx->download_observer(buf->base, (size_t)nread, ctx->download_observer_context);
    if (ctx->download_kind == QIM_DOWNLOAD_DATABASE) {
        qim_api_event *progress = qim_event_new(QIM_API_EVENT_DB_SYNC_PROGRESS, 0);
        if (progress) {
            progress->u.progress.received = ctx->received;
            progress->u.progress.expected = ctx->expected;
            qim_push_event(progress);
        }
    }
    if (total == ctx->expected)
        finish_download();
    else if (total > ctx->expected)
        qim_fail_link(QIM_API_ERROR_SYNC_TRANSFER); /* the machine sent more than it announced */
}
