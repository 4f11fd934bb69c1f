/*
 * The handle and its index cache: the checksums of the song database and the alternates file are
 * taken once, when the handle opens, before either file is read (or remembered from an earlier
 * open, qimsums.h). A cache is used only when it carries exactly those checksums, and a save
 * writes exactly those, so an index is never bound to a file that changed after it was read: at
 * worst the next open builds again.
 */
#define _POSIX_C_SOURCE 200809L

#include "qimmediadb_internal.h"

#include "qimcache.h"
#include "qimplatform.h"
#include "qimstreamsum.h"
#include "qimsums.h"

#include <assert.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

/*
 * A checksum read from a side file that matches the file's identity is the one the file had when
 * it was recorded (qimsums.h), so it binds the cache as firmly as reading the file would. One
 * taken as the file was written (qimstreamsum.c) is of bytes no newer than those the open reads;
 * it is not remembered: the file was written just now.
 */
void mediadb_take_checksums(qim_mediadb_t *h, const qim_mediadb_sum_t *database_sum)
{
    h->checksums_taken = 0;
    char *sums_path = source_sums_path(h->local_search_cache_index_filename);
    source_sums_t known, remember;
    memset(&remember, 0, sizeof remember);
    if (!sums_path || source_sums_read(sums_path, &known) != 0)
        memset(&known, 0, sizeof known);
    int rc = 0;
    if (!mediadb_sum_for(database_sum, h->dbfilename, &h->db_checksum))
        rc = source_checksum(h->dbfilename, SOURCE_DATABASE, &known, &remember, &h->db_checksum);
    h->alternates_checksum = 0;
    if (rc == 0 && h->alternates_filename) {
        rc = source_checksum(h->alternates_filename, SOURCE_ALTERNATES, &known, &remember,
                             &h->alternates_checksum);
        /* A missing alternates file is no alternates, as when no name is given. */
        if (rc == ENOENT) {
            h->alternates_checksum = 0;
            rc = 0;
        }
    }
    if (rc == 0) {
        h->checksums_taken = 1;
        /* Rewritten only when it says something else; a folder that cannot take it costs only
           the reading next time. */
        unsigned char was[SOURCE_SUMS_BYTES_MAX], is[SOURCE_SUMS_BYTES_MAX];
        size_t was_n = source_sums_encode(&known, was), is_n = source_sums_encode(&remember, is);
        if (sums_path && (was_n != is_n || memcmp(was, is, is_n) != 0))
            (void)source_sums_write(sums_path, &remember);
    }
    free(sums_path);
}

int mediadb_load_index(qim_mediadb_t *h, const char *filename)
{
    assert(!h->search_index.index);
    if (!h->checksums_taken)
        return 1;
    /* Only a regular file can be a cache; opening a FIFO would block. */
    struct stat st;
    if (stat(filename, &st) != 0)
        return errno != 0 ? errno : 1;
    if (!S_ISREG(st.st_mode))
        return 1;
    FILE *f = platform_fopen(filename, "rb");
    if (!f)
        return errno != 0 ? errno : 1;
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
        fclose(f);
        return 1;
    }
    cache_reader_t *r = malloc(sizeof *r);
    if (!r) {
        fclose(f);
        return 12;
    }
    cache_reader_file(r, f, (uint64_t)st.st_size);
    cache_header_t expect = {QIM_INDEX_VERSION, h->db_checksum, h->alternates_checksum, 0};
    cache_header_t header;
    qim_search_index_t *index;
    int rc = cache_parse(r, (uint64_t)st.st_size, &expect, &header, &index, mediadb_song_bits(h));
    free(r);
    fclose(f);
    if (rc != 0)
        return 1;
    h->search_index.index = index;
    h->cache_version = header.version;
    h->cache_db_checksum = header.db_checksum;
    h->cache_alternates_checksum = header.alternates_checksum;
    return 0;
}

int qim_mediadb_save_index(qim_mediadb_t *h, const char *filename)
{
    assert(h && filename);
    /* Only a complete index is saved, and only under checksums taken before its sources were
       read. */
    if (!h->search_index.index || h->needs_indexing)
        return QIM_MEDIADB_ERROR_NO_INDEX;
    if (!h->checksums_taken)
        return QIM_MEDIADB_ERROR_NO_CHECKSUMS;
    cache_header_t header = {QIM_INDEX_VERSION, h->db_checksum, h->alternates_checksum, 0};
    return cache_write_file(filename, &header, h->search_index.index);
}
