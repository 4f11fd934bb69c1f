/*
 * The index cache file: the checksum that binds it to its sources, the tree block with its tags
 * and value records, and whole-file reading and writing.
 */
#define _POSIX_C_SOURCE 200809L

#include "qimcache.h"

#include "qimplatform.h"
#include "tstio.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

/* --- the file checksum ----------------------------------------------------------------------- */

const uint32_t mediadb_crc_table[256] = {
    0x00000000, 0x44043096, 0xEE0E612C, 0x990951BA, 0x046DC419, 0x406AF48F,
    0xE963A535, 0x9E6495A3, 0x0EDB8832, 0x49DCB8A4, 0xE0D5E91E, 0x94D2D988,
    0x09B64C2B, 0x4EB14CBD, 0xE4B82D04, 0x90BF1D91, 0x1DB41064, 0x6AB020F2,
    0xF3B94148, 0x84BE41DE, 0x1ADAD44D, 0x6DDDE4EB, 0xF4D4B551, 0x83D385C4,
    0x136C9856, 0x646BA8C0, 0xFD62F94A, 0x8A65C9EC, 0x14015C4F, 0x63066CD9,
    0xFA0F3D63, 0x8D080DF5, 0x3B6E20C8, 0x4C69105E, 0xD56041E4, 0xA2644142,
    0x3C03E4D1, 0x4B04D444, 0xD20D85FD, 0xA50AB56B, 0x35B5A8FA, 0x42B2986C,
    0xDBBBC9D6, 0xACBCF940, 0x32D86CE3, 0x45DF5C45, 0xDCD60DCF, 0xABD13D59,
    0x26D930AC, 0x51DE003A, 0xC8D45180, 0xBFD06116, 0x21B4F4B5, 0x56B3C423,
    0xCFBA9599, 0xB8BDA50F, 0x2802B89E, 0x5F058808, 0xC60CD9B2, 0xB10BE924,
    0x2F6F4C84, 0x58684C11, 0xC1611DAB, 0xB6662D3D, 0x46DC4190, 0x01DB4106,
    0x98D220BC, 0xEFD5102A, 0x41B18589, 0x06B6B51F, 0x9FBFE4A5, 0xE8B8D433,
    0x4804C9A2, 0x0F00F934, 0x9609A88E, 0xE10E9818, 0x4F6A0DBB, 0x086D3D2D,
    0x91646C94, 0xE6635C01, 0x6B6B51F4, 0x1C6C6162, 0x856530D8, 0xF262004E,
    0x6C0695ED, 0x1B01A54B, 0x8208F4C1, 0xF50FC454, 0x65B0D9C6, 0x12B4E950,
    0x8BBEB8EA, 0xFCB9884C, 0x62DD1DDF, 0x15DA2D49, 0x8CD34CF3, 0xFBD44C65,
    0x4DB26158, 0x3AB551CE, 0xA3BC0044, 0xD4BB30E2, 0x4ADFA541, 0x3DD895D4,
    0xA4D1C46D, 0xD3D6F4FB, 0x4369E96A, 0x346ED9FC, 0xAD648846, 0xDA60B8D0,
    0x44042D43, 0x33031DE5, 0xAA0A4C5F, 0xDD0D4CC9, 0x5005413C, 0x240241AA,
    0xBE0B1010, 0xC90C2086, 0x5468B525, 0x206F85B3, 0xB966D409, 0xCE61E49F,
    0x5EDEF90E, 0x29D9C998, 0xB0D09822, 0xC4D4A8B4, 0x59B33D14, 0x2EB40D81,
    0xB4BD5C3B, 0xC0BA6CAD, 0xEDB88320, 0x9ABFB3B6, 0x03B6E20C, 0x44B1D29A,
    0xEAD54439, 0x9DD244AF, 0x04DB2615, 0x43DC1683, 0xE3630B12, 0x94643B84,
    0x0D6D6A3E, 0x4A6A5AA8, 0xE40ECF0B, 0x9309FF9D, 0x0A00AE24, 0x4D049EB1,
    0xF00F9344, 0x8408A3D2, 0x1E01F268, 0x6906C2FE, 0xF462545D, 0x806564CB,
    0x196C3641, 0x6E6B06E4, 0xFED41B46, 0x89D32BE0, 0x10DA4A5A, 0x64DD4ACC,
    0xF9B9DF6F, 0x8EBEEFF9, 0x14B4BE43, 0x60B08ED5, 0xD6D6A3E8, 0xA1D1934E,
    0x38D8C2C4, 0x4FDFF252, 0xD1BB64F1, 0xA6BC5464, 0x3FB506DD, 0x48B2364B,
    0xD80D2BDA, 0xAF0A1B4C, 0x36034AF6, 0x41044A60, 0xDF60EFC3, 0xA864DF55,
    0x316E8EEF, 0x4669BE49, 0xCB61B38C, 0xBC66831A, 0x256FD2A0, 0x5268E236,
    0xCC0C4495, 0xBB0B4403, 0x220216B9, 0x5505262F, 0xC5BA3BBE, 0xB2BD0B28,
    0x2BB45A92, 0x5CB36A04, 0xC2D4FFA4, 0xB5D0CF31, 0x2CD99E8B, 0x5BDEAE1D,
    0x9B64C2B0, 0xEC63F226, 0x456AA39C, 0x026D930A, 0x9C0906A9, 0xEB0E363F,
    0x42046485, 0x05005413, 0x95BF4A82, 0xE2B84A14, 0x4BB12BAE, 0x0CB61B38,
    0x92D28E9B, 0xE5D5BE0D, 0x4CDCEFB4, 0x0BDBDF21, 0x86D3D2D4, 0xF1D4E242,
    0x68DDB3F8, 0x1FDA836E, 0x81BE16CD, 0xF6B9265B, 0x6FB044E1, 0x18B44444,
    0x88085AE6, 0xFF0F6A40, 0x66063BCA, 0x11010B5C, 0x8F659EFF, 0xF862AE69,
    0x616BFFD3, 0x166CCF45, 0xA00AE248, 0xD40DD2EE, 0x4E048354, 0x3903B3C2,
    0xA4642661, 0xD06016F4, 0x4969444D, 0x3E6E44DB, 0xAED16A4A, 0xD9D65ADC,
    0x40DF0B66, 0x34D83BF0, 0xA9BCAE53, 0xDEBB9EC5, 0x44B2CF4F, 0x30B5FFE9,
    0xBDBDF21C, 0xCABAC28A, 0x53B39330, 0x24B4A3A6, 0xBAD03605, 0xCDD40693,
    0x54DE5429, 0x23D964BF, 0xB3664A2E, 0xC4614AB8, 0x5D681B02, 0x2A6F2B94,
    0xB40BBE34, 0xC30C8EA1, 0x5A05DF1B, 0x2D02EF8D,
};

/*
 * Each step of the checksum reads the table at an index made from the step before, so the steps
 * form one chain of dependent reads and wider loads alone gain nothing. What the chain needs from
 * a step is only the low byte of its table entry: that byte comes from a table of bytes, and the
 * rest of the step (the shift, the next byte of the file) is worked out beside the chain.
 */
uint32_t mediadb_crc_update(uint32_t crc, const void *bytes, size_t n)
{
    const unsigned char *p = bytes;
    if (n == 0)
        return crc;
    unsigned char low[256];
    for (int i = 0; i < 256; ++i)
        low[i] = (unsigned char)mediadb_crc_table[i];
    /* index is (crc ^ the current byte) & 0xFF, known one step ahead of crc */
    uint32_t index = (crc ^ p[0]) & 0xFF;
    for (size_t k = 1; k < n; ++k) {
        uint32_t next = low[index] ^ ((crc >> 8 ^ p[k]) & 0xFF);
        crc = (crc >> 8) ^ mediadb_crc_table[index];
        index = next;
    }
    return (crc >> 8) ^ mediadb_crc_table[index];
}

#define CRC_HELD_BACK 4
#define CRC_CHUNK (1024 * 1024)
#define CRC_SHORT_FILE 8

int mediadb_fd_crc(int fd, uint32_t *crc)
{
    unsigned char *buf = malloc(CRC_HELD_BACK + CRC_CHUNK);
    if (!buf)
        return 12;
    (void)posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    /* The last 4 bytes are not part of the checksum. The file is read to its end, whatever its
       size said, always holding the latest 4 bytes back. */
    uint32_t c = 0xFFFFFFFFu;
    size_t held = 0;
    uint64_t size = 0;
    int rc = 0;
    for (;;) {
        ssize_t got = read(fd, buf + held, CRC_CHUNK);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            if (got < 0)
                rc = 5;
            break;
        }
        size += (uint64_t)got;
        size_t total = held + (size_t)got;
        size_t take = total > CRC_HELD_BACK ? total - CRC_HELD_BACK : 0;
        c = mediadb_crc_update(c, buf, take);
        memmove(buf, buf + take, total - take);
        held = total - take;
    }
    /* A file too short for the rule is taken whole, so that tiny files differ by content. */
    if (size < CRC_SHORT_FILE)
        c = mediadb_crc_update(c, buf, held);
    free(buf);
    if (rc == 0)
        *crc = c;
    return rc;
}

int mediadb_file_crc(const char *path, uint32_t *crc)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno != 0 ? errno : 5;
    int rc = mediadb_fd_crc(fd, crc);
    close(fd);
    return rc;
}

/* --- value records --------------------------------------------------------------------------- */

void search_value_write(cache_writer_t *w, uintptr_t value)
{
    tstset_t set = value;
    uint32_t n = tstset_count(set);
    cache_write_u32(w, n);
    if (n == 1) {
        cache_write_u32(w, tstset_get(set, 0));
    } else if (n > 1) {
        const tstset_array_t *a = TSTSET_ARRAY(set);
        for (uint32_t i = 0; i < n; ++i)
            cache_write_u32(w, a->values[i]);
    }
}

#define VALUES_PER_READ 1024

int search_value_read(cache_reader_t *r, uintptr_t *value)
{
    *value = 0;
    uint32_t n;
    if (cache_read_u32(r, &n) != 0)
        return 5;
    if ((uint64_t)n * 4 > cache_reader_left(r))
        return 22;
    if (n == 0)
        return 0;
    if (n == 1) {
        uint32_t v;
        if (cache_read_u32(r, &v) != 0)
            return 5;
        *value = tstset_single(v);
        return 0;
    }
    tstset_t set = tstset_create(n);
    if (!set)
        return 12;
    tstset_array_t *a = TSTSET_ARRAY(set);
    unsigned char b[VALUES_PER_READ * 4];
    uint32_t done = 0;
    while (done < n) {
        uint32_t take = n - done < VALUES_PER_READ ? n - done : VALUES_PER_READ;
        if (cache_read(r, b, (size_t)take * 4) != 0) {
            tstset_free(set);
            return 5;
        }
        for (uint32_t i = 0; i < take; ++i) {
            const unsigned char *q = b + 4 * i;
            uint32_t v = (uint32_t)q[0] | (uint32_t)q[1] << 8 | (uint32_t)q[2] << 16 | (uint32_t)q[3] << 24;
            /* Searches merge sets on the assumption that they are sets, in order. */
            if (done + i > 0 && v <= a->values[done + i - 1]) {
                tstset_free(set);
                return 22;
            }
            a->values[done + i] = v;
        }
        done += take;
    }
    a->count = n;
    *value = set;
    return 0;
}

/* --- the tree block -------------------------------------------------------------------------- */

int qim_search_save(const qim_search_index_t *index, cache_writer_t *w)
{
    cache_write(w, CACHE_TREE_MAGIC, CACHE_TREE_MAGIC_BYTES);
    cache_write_u32(w, CACHE_TREE_VERSION);
    for (const qim_search_tag_t *tag = index->tags; tag; tag = tag->next) {
        char name[SEARCH_TAG_NAME_FIELD] = {0};
        memcpy(name, tag->name, strlen(tag->name));
        cache_write_u32(w, CACHE_TAG_MAGIC);
        cache_write(w, name, sizeof name);
        if (tst_write(tag->tree, w, search_value_write) != 0)
            return 12;
    }
    return 0;
}

static int read_tag(qim_search_index_t *index, cache_reader_t *r)
{
    unsigned char record[CACHE_TAG_RECORD];
    if (cache_read(r, record, sizeof record) != 0)
        return 5;
    uint32_t magic = (uint32_t)record[0] | (uint32_t)record[1] << 8 | (uint32_t)record[2] << 16 |
                     (uint32_t)record[3] << 24;
    if (magic != CACHE_TAG_MAGIC)
        return 22;
    const char *name = (const char *)record + 4;
    const char *nul = memchr(name, '\0', SEARCH_TAG_NAME_FIELD);
    if (!nul || (size_t)(nul - name) > SEARCH_TAG_NAME_MAX)
        return 22;
    if (qim_search_find_tag(index, name))
        return 22; /* a second tree for one tag */
    tst_t *tree;
    int rc = tst_read(&tree, r, search_value_read, search_value_free);
    if (rc != 0)
        return rc;
    qim_search_tag_t *tag = qim_search_get_tag(index, name);
    if (!tag) {
        tst_free(tree, search_value_free);
        return 12;
    }
    tst_free(tag->tree, search_value_free);
    tag->tree = tree;
    return 0;
}

int qim_search_load(qim_search_index_t **out, cache_reader_t *r, uint32_t song_bits)
{
    *out = NULL;
    unsigned char head[CACHE_TREE_MAGIC_BYTES + 4];
    if (cache_read(r, head, sizeof head) != 0)
        return 5;
    uint32_t version = (uint32_t)head[8] | (uint32_t)head[9] << 8 | (uint32_t)head[10] << 16 |
                       (uint32_t)head[11] << 24;
    if (memcmp(head, CACHE_TREE_MAGIC, CACHE_TREE_MAGIC_BYTES) != 0 || version != CACHE_TREE_VERSION)
        return 22;
    qim_search_index_t *index = qim_search_create(song_bits);
    if (!index)
        return 12;
    int rc = 0;
    /* Tag records run to the end of the file; a partial one is damage, not an end. */
    while (rc == 0 && cache_reader_left(r) > 0)
        rc = cache_reader_left(r) < CACHE_TAG_RECORD ? 22 : read_tag(index, r);
    if (rc != 0) {
        qim_search_free(index);
        return rc;
    }
    *out = index;
    return 0;
}

/* --- whole files ----------------------------------------------------------------------------- */

static int read_header(cache_reader_t *r, cache_header_t *h)
{
    unsigned char magic[CACHE_MAGIC_BYTES];
    if (cache_read(r, magic, sizeof magic) != 0)
        return 1;
    if (memcmp(magic, CACHE_MAGIC, CACHE_MAGIC_BYTES) != 0)
        return 1;
    if (cache_read_u32(r, &h->version) != 0 || cache_read_u32(r, &h->db_checksum) != 0 ||
        cache_read_u32(r, &h->alternates_checksum) != 0 || cache_read_u64(r, &h->length) != 0)
        return 1;
    return 0;
}

int cache_parse(cache_reader_t *r, uint64_t size, const cache_header_t *expect, cache_header_t *header,
                qim_search_index_t **out, uint32_t song_bits)
{
    *out = NULL;
    cache_header_t h;
    if (read_header(r, &h) != 0 || h.length != size)
        return 1;
    if (expect && (h.version != expect->version || h.db_checksum != expect->db_checksum ||
                   h.alternates_checksum != expect->alternates_checksum))
        return 1;
    int rc = qim_search_load(out, r, song_bits);
    if (rc != 0)
        return rc == 12 ? 12 : 1;
    if (header)
        *header = h;
    return 0;
}

static void write_header(cache_writer_t *w, const cache_header_t *h, uint64_t length)
{
    cache_write(w, CACHE_MAGIC, CACHE_MAGIC_BYTES);
    cache_write_u32(w, h->version);
    cache_write_u32(w, h->db_checksum);
    cache_write_u32(w, h->alternates_checksum);
    cache_write_u64(w, length);
}

/* Writes the whole file to f; 0, 5 or 12. f is closed in any case. */
static int write_stream(FILE *f, const cache_header_t *header, const qim_search_index_t *index)
{
    cache_writer_t *w = malloc(sizeof *w);
    if (!w) {
        fclose(f);
        return 12;
    }
    cache_writer_init(w, f);
    write_header(w, header, 0);
    int rc = qim_search_save(index, w);
    int wrc = cache_writer_flush(w);
    if (rc == 0)
        rc = wrc;
    uint64_t length = w->written;
    free(w);
    if (rc == 0) {
        /* The length goes in last, so a file cut short never claims to be whole. */
        unsigned char b[8];
        for (int i = 0; i < 8; ++i)
            b[i] = (unsigned char)(length >> (8 * i));
        if (fseek(f, CACHE_LENGTH_OFFSET, SEEK_SET) != 0 || fwrite(b, 1, sizeof b, f) != sizeof b ||
            fflush(f) != 0 || fsync(fileno(f)) != 0)
            rc = 5;
    }
    if (fclose(f) != 0 && rc == 0)
        rc = 5;
    return rc;
}

/*
 * A save cut short by the end of its process (a kill, a crash, a power cut) leaves its temporary
 * file beside the file it was to replace, a cache of tens of megabytes included. Each save first
 * removes those its predecessors left: files named "<filename>.<digits>-<digits>", and only those
 * no writer holds. A writer holds a lock on its temporary for as long as the temporary exists, and
 * the system drops that lock with the process however it ends. The pid in the name is not looked at,
 * since pids come round again (after a restart in a container the program often has the same
 * one), and a live process that holds the pid of a dead writer is no writer.
 */
static int is_temporary_of(const char *name, const char *base, size_t base_len)
{
    if (strncmp(name, base, base_len) != 0 || name[base_len] != '.')
        return 0;
    const char *p = name + base_len + 1;
    const char *digits = p;
    while (*p >= '0' && *p <= '9')
        ++p;
    if (p == digits || *p != '-')
        return 0;
    digits = ++p;
    while (*p >= '0' && *p <= '9')
        ++p;
    return p != digits && *p == '\0';
}

static void remove_stale_temporaries(const char *filename)
{
    const char *slash = strrchr(filename, '/');
    const char *base = slash ? slash + 1 : filename;
    size_t base_len = strlen(base);
    if (base_len == 0)
        return;
    char *folder = slash ? strndup(filename, (size_t)(slash - filename) + 1) : strdup(".");
    if (!folder)
        return;
    DIR *dir = opendir(folder);
    free(folder);
    if (!dir)
        return;
    const int at = dirfd(dir);
    for (struct dirent *e = readdir(dir); e; e = readdir(dir)) {
        if (!is_temporary_of(e->d_name, base, base_len))
            continue;
        int fd = openat(at, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        /* The name must still be the file whose lock was taken: another save may have removed
           it and its writer made a new one of that name meanwhile. */
        struct stat held, named;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
            fstatat(at, e->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev &&
            named.st_ino == held.st_ino)
            unlinkat(at, e->d_name, 0);
        close(fd);
    }
    closedir(dir);
}

/* Creates a new file beside filename ("<filename>.<pid>-<n>"), with the permissions the process
   gives new files, and locks it (remove_stale_temporaries). The descriptor, or -1 with errno;
   *temp receives the name. */
static int create_beside(const char *filename, char **temp)
{
    size_t n = strlen(filename);
    size_t cap = n + 48;
    *temp = malloc(cap);
    if (!*temp) {
        errno = ENOMEM;
        return -1;
    }
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        snprintf(*temp, cap, "%s.%ld-%u", filename, (long)getpid(), attempt);
        int fd = open(*temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return fd;
        if (fd < 0)
            continue;
        /* Between the create and the lock another save may have taken the file for a dead
           writer's and removed it: then the next name. A file system without locks leaves the
           file unlocked, and the others then never take it for stale. */
        struct stat st;
        if (flock(fd, LOCK_EX) == 0 && fstat(fd, &st) == 0 && st.st_nlink == 0) {
            close(fd);
            continue;
        }
        return fd;
    }
    errno = EEXIST;
    return -1;
}

int cache_replace_file(const char *filename, int (*write_and_close)(int fd, const void *context),
                       const void *context)
{
    remove_stale_temporaries(filename);
    char *temp = NULL;
    int fd = create_beside(filename, &temp);
    if (fd < 0) {
        int e = errno != 0 ? errno : 5;
        free(temp);
        return e;
    }
    /* The lock lives while a descriptor of the file is open: this one keeps it from the writer's
       close to the rename (or the removal). */
    int hold = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    int rc = write_and_close(fd, context);
    if (rc == 0 && rename(temp, filename) != 0)
        rc = errno != 0 ? errno : 5;
    if (rc != 0)
        unlink(temp);
    if (hold >= 0)
        close(hold);
    free(temp);
    return rc;
}

typedef struct cache_contents {
    const cache_header_t *header;
    const qim_search_index_t *index;
} cache_contents;

static int write_cache(int fd, const void *context)
{
    const cache_contents *c = context;
    FILE *f = fdopen(fd, "wb");
    if (!f) {
        int e = errno != 0 ? errno : 5;
        close(fd);
        return e;
    }
    return write_stream(f, c->header, c->index);
}

int cache_write_file(const char *filename, const cache_header_t *header, const qim_search_index_t *index)
{
    const cache_contents contents = {header, index};
    return cache_replace_file(filename, write_cache, &contents);
}
