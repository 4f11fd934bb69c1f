/*
 * The cache checksum of a file taken from its bytes as they are written (qim_mediadb_sum_*).
 *
 * The writer copies each run of bytes into blocks that a thread of the sum's own takes the
 * checksum of, so the writer pays a copy, not the checksum. The queue is bounded: a writer far
 * ahead of the thread waits for it. The blocks are mapped pages of their own, handed back to the
 * writer once summed, so that a few dozen megabytes are touched however large the file, and all
 * of it goes back to the system at the end (the heap would keep it).
 *
 * The sum binds to the file only at the end, once every byte was written: whatever changes the
 * file after that either shows in its identity, and the sum is not used, or came after the bytes
 * the sum was taken of and before the open read the file, so that the cache names an older file
 * than the index was built from and is never taken for the file as it is (qimsums.h).
 */
#define _POSIX_C_SOURCE 200809L
#define _DEFAULT_SOURCE /* MAP_ANONYMOUS */

#include "qim_mediadb.h"
#include "qimcache.h"
#include "qimstreamsum.h"

#include <errno.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>

#define SUM_BLOCK ((size_t)4 << 20)
#define SUM_QUEUE_MAX ((size_t)64 << 20)
#define SUM_HELD_BACK 4
#define SUM_SHORT_FILE 8

typedef struct sum_block {
    struct sum_block *next;
    size_t n;
    unsigned char bytes[];
} sum_block;

static sum_block *block_new(void)
{
    void *p = mmap(NULL, sizeof(sum_block) + SUM_BLOCK, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return NULL;
    sum_block *b = p;
    b->next = NULL;
    b->n = 0;
    return b;
}

static void block_free(sum_block *b)
{
    if (b)
        munmap(b, sizeof(sum_block) + SUM_BLOCK);
}

static void blocks_free(sum_block **list)
{
    while (*list) {
        sum_block *b = *list;
        *list = b->next;
        block_free(b);
    }
}

struct qim_mediadb_sum {
    pthread_mutex_t lock;
    pthread_cond_t more; /* a block was queued, or the end came */
    pthread_cond_t room; /* the thread took a block */
    pthread_t thread;
    int thread_running;
    sum_block *head, *tail; /* queued, oldest first */
    sum_block *spare;       /* summed, for the writer to fill again */
    size_t queued;          /* bytes in the queue */
    int ending;
    sum_block *filling; /* the writer's block, not yet queued */
    int failed;         /* out of memory: the sum is of no use */

    /* the thread's alone until it is joined */
    uint32_t crc;
    unsigned char held[SUM_HELD_BACK]; /* the latest bytes, not yet in crc */
    size_t nheld;
    uint64_t total;

    /* End is final: once called, its result answers every later call, so that a sum whose thread
       is gone never takes bytes it would wait for room for, nor folds its held bytes in twice. */
    int finished;
    int end_result; /* 0: bound to a file, crc final and identity set */
    source_sum_t identity;
};

/* The checksum leaves out a file's last 4 bytes: the latest 4 are always held back. */
static void sum_feed(qim_mediadb_sum_t *s, const unsigned char *p, size_t n)
{
    s->total += n;
    size_t all = s->nheld + n;
    if (all <= SUM_HELD_BACK) {
        memcpy(s->held + s->nheld, p, n);
        s->nheld = all;
        return;
    }
    size_t take = all - SUM_HELD_BACK;
    if (take < s->nheld) {
        unsigned char rest[2 * SUM_HELD_BACK];
        s->crc = mediadb_crc_update(s->crc, s->held, take);
        memcpy(rest, s->held + take, s->nheld - take);
        memcpy(rest + s->nheld - take, p, n);
        memcpy(s->held, rest, SUM_HELD_BACK);
        s->nheld = SUM_HELD_BACK;
        return;
    }
    s->crc = mediadb_crc_update(s->crc, s->held, s->nheld);
    size_t from_p = take - s->nheld;
    s->crc = mediadb_crc_update(s->crc, p, from_p);
    memcpy(s->held, p + from_p, n - from_p);
    s->nheld = n - from_p;
}

static void *sum_thread(void *context)
{
    qim_mediadb_sum_t *s = context;
    for (;;) {
        pthread_mutex_lock(&s->lock);
        while (!s->head && !s->ending)
            pthread_cond_wait(&s->more, &s->lock);
        sum_block *b = s->head;
        if (b) {
            s->head = b->next;
            if (!s->head)
                s->tail = NULL;
            s->queued -= b->n;
            pthread_cond_signal(&s->room);
        }
        pthread_mutex_unlock(&s->lock);
        if (!b)
            return NULL;
        sum_feed(s, b->bytes, b->n);
        pthread_mutex_lock(&s->lock);
        b->next = s->spare;
        s->spare = b;
        pthread_mutex_unlock(&s->lock);
    }
}

qim_mediadb_sum_t *qim_mediadb_sum_begin(void)
{
    qim_mediadb_sum_t *s = calloc(1, sizeof *s);
    if (!s)
        return NULL;
    s->crc = 0xFFFFFFFFu;
    int made = 0; /* how many of lock, more, room and the thread were made */
    if (pthread_mutex_init(&s->lock, NULL) == 0 && ++made && pthread_cond_init(&s->more, NULL) == 0 && ++made &&
        pthread_cond_init(&s->room, NULL) == 0 && ++made && pthread_create(&s->thread, NULL, sum_thread, s) == 0)
        ++made;
    if (made < 4) {
        if (made > 2)
            pthread_cond_destroy(&s->room);
        if (made > 1)
            pthread_cond_destroy(&s->more);
        if (made > 0)
            pthread_mutex_destroy(&s->lock);
        free(s);
        return NULL;
    }
    s->thread_running = 1;
    return s;
}

/* Hands the writer's block to the thread, waiting while the queue is full. */
static void sum_queue(qim_mediadb_sum_t *s)
{
    sum_block *b = s->filling;
    s->filling = NULL;
    if (!b || b->n == 0) {
        block_free(b);
        return;
    }
    pthread_mutex_lock(&s->lock);
    while (s->queued >= SUM_QUEUE_MAX)
        pthread_cond_wait(&s->room, &s->lock);
    b->next = NULL;
    if (s->tail)
        s->tail->next = b;
    else
        s->head = b;
    s->tail = b;
    s->queued += b->n;
    pthread_cond_signal(&s->more);
    pthread_mutex_unlock(&s->lock);
}

int qim_mediadb_sum_add(qim_mediadb_sum_t *s, const void *bytes, size_t n)
{
    if (s->failed || s->finished)
        return 12;
    const unsigned char *p = bytes;
    while (n > 0) {
        if (!s->filling) {
            pthread_mutex_lock(&s->lock);
            s->filling = s->spare;
            if (s->filling) {
                s->spare = s->filling->next;
                s->filling->n = 0;
            }
            pthread_mutex_unlock(&s->lock);
        }
        if (!s->filling) {
            s->filling = block_new();
            if (!s->filling) {
                s->failed = 1;
                return 12;
            }
        }
        size_t take = SUM_BLOCK - s->filling->n;
        if (take > n)
            take = n;
        memcpy(s->filling->bytes + s->filling->n, p, take);
        s->filling->n += take;
        p += take;
        n -= take;
        if (s->filling->n == SUM_BLOCK)
            sum_queue(s);
    }
    return 0;
}

/* Lets the thread finish the queue, and joins it. */
static void sum_stop(qim_mediadb_sum_t *s)
{
    if (!s->thread_running)
        return;
    pthread_mutex_lock(&s->lock);
    s->ending = 1;
    pthread_cond_signal(&s->more);
    pthread_mutex_unlock(&s->lock);
    pthread_join(s->thread, NULL);
    s->thread_running = 0;
}

static int sum_finish(qim_mediadb_sum_t *s, const char *path)
{
    if (s->failed)
        return 12;
    sum_queue(s);
    sum_stop(s);
    blocks_free(&s->spare);
    /* A file too short for the rule is taken whole, as mediadb_fd_crc takes it. */
    if (s->total < SUM_SHORT_FILE)
        s->crc = mediadb_crc_update(s->crc, s->held, s->nheld);
    struct stat st;
    if (stat(path, &st) != 0)
        return errno != 0 ? errno : 5;
    if (!S_ISREG(st.st_mode) || (uint64_t)st.st_size != s->total)
        return 1;
    s->identity = source_record_of(SOURCE_DATABASE, s->crc, &st);
    return 0;
}

int qim_mediadb_sum_end(qim_mediadb_sum_t *s, const char *path)
{
    if (!s->finished) {
        s->end_result = sum_finish(s, path);
        s->finished = 1;
    }
    return s->end_result;
}

void qim_mediadb_sum_free(qim_mediadb_sum_t *s)
{
    if (!s)
        return;
    sum_stop(s);
    block_free(s->filling);
    blocks_free(&s->head);
    blocks_free(&s->spare);
    pthread_cond_destroy(&s->more);
    pthread_cond_destroy(&s->room);
    pthread_mutex_destroy(&s->lock);
    free(s);
}

int mediadb_sum_for(const qim_mediadb_sum_t *s, const char *path, uint32_t *crc)
{
    if (!s || !s->finished || s->end_result != 0)
        return 0;
    struct stat st;
    if (stat(path, &st) != 0)
        return 0;
    const source_sum_t now = source_record_of(SOURCE_DATABASE, 0, &st);
    if (!source_same_bytes(&s->identity, &now))
        return 0;
    *crc = s->identity.checksum;
    return 1;
}
