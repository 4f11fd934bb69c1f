// The index cache file: the checksum, save and reopen, when a cache is taken and when it is
// rebuilt, and damaged files of every kind.
#include "cachestream.h"
#include "catalogue_gen.h"
#include "index_fixture.h"
#include "qimcache.h"
#include "qimmediadb_internal.h"
#include "qimplatform.h"
#include "qimstreamsum.h"
#include "qimsums.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = qimtest::fs;
using qimtest::IndexTest;
using qimtest::Row;
using qimtest::search;
using V = std::vector<int>;

// --- the checksum ----------------------------------------------------------------------------

// The checksum's table made independently: the CRC-32 table with every hex digit 7 made 4.
std::vector<uint32_t> reference_table()
{
    std::vector<uint32_t> t(256);
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        uint32_t m = 0;
        for (int nibble = 7; nibble >= 0; --nibble) {
            uint32_t d = (c >> (4 * nibble)) & 0xF;
            m = m << 4 | (d == 7 ? 4 : d);
        }
        t[i] = m;
    }
    return t;
}

uint32_t reference_crc(const std::string &bytes)
{
    static const std::vector<uint32_t> t = reference_table();
    uint32_t c = 0xFFFFFFFFu;
    size_t n = bytes.size() >= 8 ? bytes.size() - 4 : bytes.size();
    for (size_t i = 0; i < n; ++i)
        c = (c >> 8) ^ t[(c ^ static_cast<unsigned char>(bytes[i])) & 0xFF];
    return c;
}

TEST(CacheChecksum, TableIsTheAlteredCrcTable)
{
    std::vector<uint32_t> t = reference_table();
    int differing = 0;
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(mediadb_crc_table[i], t[i]) << i;
        uint32_t c = static_cast<uint32_t>(i);
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        differing += c != mediadb_crc_table[i];
    }
    EXPECT_EQ(differing, 86);
    EXPECT_EQ(mediadb_crc_table[1], 0x44043096u);
    EXPECT_EQ(mediadb_crc_table[4], 0x046DC419u);
    EXPECT_EQ(mediadb_crc_table[7], 0x9E6495A3u);
}

TEST(CacheChecksum, CoversAllButTheLastFourBytes)
{
    qimtest::TempDir dir;
    std::string path = dir.file("f");
    std::string bytes;
    for (int i = 0; i < 200000; ++i)
        bytes += static_cast<char>(i * 7 + i / 251);
    auto crc_of = [&](const std::string &content) {
        qimtest::write_file(path, content);
        uint32_t crc = 0;
        EXPECT_EQ(mediadb_file_crc(path.c_str(), &crc), 0);
        return crc;
    };
    uint32_t whole = crc_of(bytes);
    EXPECT_EQ(whole, reference_crc(bytes));
    std::string tail = bytes;
    tail[tail.size() - 1] ^= 0x55;
    tail[tail.size() - 4] ^= 0x55;
    EXPECT_EQ(crc_of(tail), whole);
    std::string body = bytes;
    body[body.size() - 5] ^= 0x55;
    EXPECT_NE(crc_of(body), whole);
    // Files shorter than 8 bytes have a checksum too, over all their bytes: they differ by content.
    std::vector<uint32_t> short_files;
    for (size_t n = 0; n < 10; ++n) {
        short_files.push_back(crc_of(bytes.substr(0, n)));
        EXPECT_EQ(short_files.back(), reference_crc(bytes.substr(0, n))) << n;
    }
    for (size_t n = 1; n < 8; ++n)
        EXPECT_NE(short_files[n], short_files[n - 1]) << n;
    uint32_t crc;
    EXPECT_EQ(mediadb_file_crc(dir.file("missing").c_str(), &crc), ENOENT);
}

// The step works a byte ahead of its chain: any run, cut anywhere, gives the byte-wise value.
TEST(CacheChecksum, StepOverAnyRunCutAnywhere)
{
    std::string bytes;
    for (int i = 0; i < 70; ++i)
        bytes += static_cast<char>(i * 151 + 17);
    for (size_t n = 0; n <= bytes.size(); ++n) {
        const std::string run = bytes.substr(0, n);
        // reference_crc leaves out the last 4 bytes of 8 or more; 4 more bytes keep them in.
        const uint32_t expected = reference_crc(n >= 4 ? run + "tail" : run);
        for (size_t cut = 0; cut <= n; ++cut) {
            uint32_t c = mediadb_crc_update(0xFFFFFFFFu, run.data(), cut);
            c = mediadb_crc_update(c, run.data() + cut, n - cut);
            EXPECT_EQ(c, expected) << n << " bytes cut at " << cut;
        }
    }
}

// --- save, reopen, rebuild -------------------------------------------------------------------

class Cache : public IndexTest {
protected:
    void make_generated(uint32_t songs = 300)
    {
        catalogue_gen::Options o;
        o.songs = songs;
        o.seed = 5;
        o.lyrics_words_min = 8;
        o.lyrics_words_max = 30;
        std::string error;
        ASSERT_TRUE(catalogue_gen::generate(o, db_path(), alt_path(), &error)) << error;
    }

    // Queries of every kind, words taken from the catalogue itself.
    std::vector<std::string> queries(qim_mediadb_t *h)
    {
        std::vector<std::string> q = {"", "LOVE", "LOV", "ЛЮБОВЬ", "NIGHT DANCE", "XQZY", "LOVE XQZY"};
        for (uint32_t i = 0; i < qim_mediadb_song_count(h); i += 37) {
            const qim_song_t *s = qim_mediadb_song_at(h, i);
            q.push_back(std::to_string(s->num));
            text_buf_t up = {};
            platform_utf8_toupper(&up, s->title);
            q.push_back(up.data);
            std::string typo = up.data;
            if (typo.size() > 5)
                typo[2] = 'Q';
            q.push_back(typo);
            text_buf_free(&up);
        }
        return q;
    }

    std::vector<V> results(qim_mediadb_t *h, const std::vector<std::string> &q)
    {
        std::vector<V> out;
        for (const auto &text : q)
            for (uint32_t flags : {0x7FFFFu, 0x3F000u | 0x0F0u, 0x1000u | 0x70FFFu})
                out.push_back(search(h, text, flags));
        return out;
    }
};

TEST_F(Cache, ReopenedIndexAnswersLikeTheBuiltOne)
{
    make_generated();
    qim_mediadb_t *built = open_built(true);
    ASSERT_NE(built, nullptr);
    std::vector<std::string> q = queries(built);
    std::vector<V> expected = results(built, q);
    ASSERT_EQ(qim_mediadb_save_index(built, cache_path().c_str()), 0);

    qim_mediadb_t *loaded = open(true);
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(qim_mediadb_needs_indexing(loaded), 0);
    EXPECT_EQ(results(loaded, q), expected);
    // Reading prepends each tag: the list reads title, artist, lyrics.
    std::vector<std::string> tags;
    for (auto *t = loaded->search_index.index->tags; t; t = t->next)
        tags.emplace_back(t->name);
    EXPECT_EQ(tags, (std::vector<std::string>{"title", "artist", "lyrics"}));

    // A cache saved from a loaded index reads back the same again.
    std::string again = dir_.file("again.index");
    ASSERT_EQ(qim_mediadb_save_index(loaded, again.c_str()), 0);
    qim_mediadb_t *reloaded = qim_mediadb_open(db_path().c_str(), again.c_str(), alt_path().c_str());
    ASSERT_NE(reloaded, nullptr);
    handles_.push_back(reloaded);
    ASSERT_EQ(qim_mediadb_needs_indexing(reloaded), 0);
    EXPECT_EQ(results(reloaded, q), expected);
}

TEST_F(Cache, EqualIndexesGiveEqualFiles)
{
    make_generated(200);
    std::string files[2];
    for (int i = 0; i < 2; ++i) {
        qim_mediadb_t *h = open_built(true);
        ASSERT_NE(h, nullptr);
        std::string path = dir_.file("copy" + std::to_string(i));
        ASSERT_EQ(qim_mediadb_save_index(h, path.c_str()), 0);
        files[i] = qimtest::read_file(path);
    }
    EXPECT_GT(files[0].size(), 1000u);
    EXPECT_TRUE(files[0] == files[1]);
    // Nothing but the cache is left in the folder.
    for (const auto &entry : fs::directory_iterator(dir_.path())) {
        std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "content.db" || name == "alternate.txt" || name == "search.index" SOURCE_SUMS_SUFFIX ||
                    name.rfind("copy", 0) == 0)
            << name;
    }
}

TEST_F(Cache, ChangedSourcesForceARebuild)
{
    make_db({{1, "LOVE", "MARLENA"}, {2, "HATE", "X"}});
    make_alternates("MARLENA МАРЛЕНА\n");
    qim_mediadb_t *h = open_built(true);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(qim_mediadb_save_index(h, cache_path().c_str()), 0);
    close(h);
    auto taken = [&](bool with_alternates) {
        qim_mediadb_t *o = open(with_alternates);
        EXPECT_NE(o, nullptr);
        bool ok = o && !qim_mediadb_needs_indexing(o);
        if (o)
            close(o);
        return ok;
    };
    EXPECT_TRUE(taken(true));
    EXPECT_FALSE(taken(false)); // made with alternates, opened without
    std::string cache_bytes = qimtest::read_file(cache_path());

    make_alternates("MARLENA МАРЛЕНА MAPLEHA\n");
    EXPECT_FALSE(taken(true));
    make_alternates("MARLENA МАРЛЕНА\n");
    EXPECT_TRUE(taken(true));
    fs::remove(alt_path()); // a missing alternates file is no alternates
    EXPECT_FALSE(taken(true));
    make_alternates("MARLENA МАРЛЕНА\n");

    qimtest::exec_sql(db_path(), "UPDATE media_info SET title = 'LOVE2' WHERE num = 1;");
    EXPECT_FALSE(taken(true));
    // A stale cache is left as it was.
    EXPECT_TRUE(qimtest::read_file(cache_path()) == cache_bytes);

    qim_mediadb_t *rebuilt = open_built(true);
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(search(rebuilt, "LOVE2"), V{1});
    ASSERT_EQ(qim_mediadb_save_index(rebuilt, cache_path().c_str()), 0);
    EXPECT_TRUE(taken(true));
}

// An alternates file of a few bytes has a checksum like any other: the save succeeds.
TEST_F(Cache, TinyAlternatesFileStillSaves)
{
    make_db({{1, "A", "X"}});
    std::string previous;
    for (const char *alternates : {"", "X\n", "X Y\n"}) {
        make_alternates(alternates);
        if (!previous.empty()) {
            // A cache made for other tiny alternates is not taken.
            qim_mediadb_t *stale = open(true);
            ASSERT_NE(stale, nullptr);
            EXPECT_EQ(qim_mediadb_needs_indexing(stale), 1) << alternates;
            close(stale);
        }
        previous = alternates;
        qim_mediadb_t *h = open_built(true);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(qim_mediadb_save_index(h, cache_path().c_str()), 0) << alternates;
        close(h);
        qim_mediadb_t *again = open(true);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(qim_mediadb_needs_indexing(again), 0) << alternates;
        close(again);
    }
}

// The checksums are those of the files as the handle read them: a file replaced after the open
// does not get an index of the old data bound to it.
TEST_F(Cache, SaveWritesTheChecksumsTakenAtOpen)
{
    make_db({{1, "OLD", "A"}});
    qim_mediadb_t *h = open_built();
    ASSERT_NE(h, nullptr);
    qimtest::exec_sql(db_path(), "UPDATE media_info SET title = 'NEW' WHERE num = 1;");
    ASSERT_EQ(qim_mediadb_save_index(h, cache_path().c_str()), 0);
    qim_mediadb_t *again = open();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(qim_mediadb_needs_indexing(again), 1);
}

TEST_F(Cache, OnlyACompleteIndexIsSaved)
{
    make_db({{1, "A", "B"}, {2, "C", "D"}});
    qim_mediadb_t *h = open();
    ASSERT_NE(h, nullptr);
    // "No complete index" is negative: no error number of a failed create or rename (EPERM is 1)
    // can be mistaken for it, and only 0 is success.
    EXPECT_EQ(qim_mediadb_save_index(h, cache_path().c_str()), QIM_MEDIADB_ERROR_NO_INDEX);
    EXPECT_LT(QIM_MEDIADB_ERROR_NO_INDEX, 0);
    ASSERT_EQ(qim_mediadb_begin_indexing(h), 0);
    ASSERT_EQ(qim_mediadb_index_next(h, nullptr, nullptr), 0);
    EXPECT_EQ(qim_mediadb_save_index(h, cache_path().c_str()), QIM_MEDIADB_ERROR_NO_INDEX);
    EXPECT_FALSE(fs::exists(cache_path()));
    ASSERT_EQ(qim_mediadb_index_next(h, nullptr, nullptr), 1);
    EXPECT_EQ(qim_mediadb_save_index(h, cache_path().c_str()), QIM_MEDIADB_OK);
    EXPECT_TRUE(fs::exists(cache_path()));
}

TEST_F(Cache, FailedSaveLeavesTheOldCache)
{
    make_generated(200);
    qim_mediadb_t *h = open_built(true);
    ASSERT_NE(h, nullptr);
    qimtest::write_file(cache_path(), "the old cache");

    EXPECT_EQ(qim_mediadb_save_index(h, dir_.file("no/such/folder/search.index").c_str()), ENOENT);

    // A full disk: every file this process writes is limited to 4 KiB.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    rlimit small = old_limit;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int rc = qim_mediadb_save_index(h, cache_path().c_str());
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old_limit), 0);
    EXPECT_EQ(rc, 5);
    EXPECT_EQ(qimtest::read_file(cache_path()), "the old cache");
    size_t files = 0;
    for (const auto &entry : fs::directory_iterator(dir_.path()))
        files += entry.path().filename() != "search.index" SOURCE_SUMS_SUFFIX;
    EXPECT_EQ(files, 3u); // content.db, alternate.txt, search.index: no half-written file left

    EXPECT_EQ(qim_mediadb_save_index(h, cache_path().c_str()), 0);
    qim_mediadb_t *again = open(true);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(qim_mediadb_needs_indexing(again), 0);
}

// --- remembered checksums --------------------------------------------------------------------

void set_mtime(const std::string &path, time_t sec, long nsec)
{
    const timespec times[2] = {{0, UTIME_OMIT}, {sec, nsec}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

struct stat stat_of(const std::string &path)
{
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st;
}

// Long enough ago that a checksum of the file may be remembered.
time_t hour_ago() { return time(nullptr) - 3600; }

// Waits until the file system's clock has moved past a file's change time, so that a change
// made now shows in it (timestamps are as coarse as the kernel's tick).
void wait_past_change_time(const std::string &dir, const struct stat &recorded)
{
    const std::string probe = dir + "/probe";
    for (int i = 0; i < 2000; ++i) {
        qimtest::write_file(probe, "x");
        const struct stat st = stat_of(probe);
        if (st.st_ctim.tv_sec != recorded.st_ctim.tv_sec || st.st_ctim.tv_nsec != recorded.st_ctim.tv_nsec)
            return;
        usleep(1000);
    }
    FAIL() << "the clock did not move";
}

// A file's checksum is read once, then taken from the record while the file shows the same
// device, inode, size, and modification and change times; any change and it is read again.
TEST(RememberedChecksum, ReadAgainWhenTheFileChanged)
{
    using Change = void (*)(const qimtest::TempDir &dir, const std::string &path, const struct stat &recorded);
    struct Case {
        const char *what;
        Change change;
        bool remembered;
    } cases[] = {
        {"unchanged", [](const qimtest::TempDir &, const std::string &, const struct stat &) {}, true},
        {"same size, new modification time",
         [](const qimtest::TempDir &, const std::string &path, const struct stat &st) {
             set_mtime(path, st.st_mtim.tv_sec - 60, st.st_mtim.tv_nsec);
         },
         false},
        {"modification time a nanosecond later",
         [](const qimtest::TempDir &, const std::string &path, const struct stat &st) {
             set_mtime(path, st.st_mtim.tv_sec, st.st_mtim.tv_nsec + 1);
         },
         false},
        {"same modification time, new size",
         [](const qimtest::TempDir &, const std::string &path, const struct stat &st) {
             qimtest::write_file(path, qimtest::read_file(path) + "more");
             set_mtime(path, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
         },
         false},
        {"new bytes in place, size and modification time kept",
         [](const qimtest::TempDir &dir, const std::string &path, const struct stat &st) {
             wait_past_change_time(dir.path().string(), st);
             std::string bytes = qimtest::read_file(path);
             bytes[10] ^= 0x55;
             qimtest::write_file(path, bytes);
             set_mtime(path, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
         },
         false},
        {"replaced by another file of the same size and time",
         [](const qimtest::TempDir &dir, const std::string &path, const struct stat &st) {
             std::string bytes = qimtest::read_file(path);
             bytes[10] ^= 0x55;
             const std::string other = dir.file("other");
             qimtest::write_file(other, bytes);
             set_mtime(other, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
             ASSERT_EQ(rename(other.c_str(), path.c_str()), 0);
         },
         false},
    };
    for (const auto &c : cases) {
        qimtest::TempDir dir;
        const std::string path = dir.file("content.db");
        std::string bytes;
        for (int i = 0; i < 5000; ++i)
            bytes += static_cast<char>(i * 31 + i / 7);
        qimtest::write_file(path, bytes);
        set_mtime(path, hour_ago(), 123456789);
        source_sums_t none{}, first{};
        uint32_t crc = 0;
        ASSERT_EQ(source_checksum(path.c_str(), SOURCE_DATABASE, &none, &first, &crc), 0);
        ASSERT_EQ(crc, reference_crc(bytes));
        ASSERT_EQ(first.count, 1u);
        // A value only the record can give: seeing it means the file was not read.
        source_sums_t known = first;
        known.item[0].checksum = ~crc;
        c.change(dir, path, stat_of(path));

        source_sums_t again{};
        ASSERT_EQ(source_checksum(path.c_str(), SOURCE_DATABASE, &known, &again, &crc), 0);
        const std::string now = qimtest::read_file(path);
        EXPECT_EQ(crc, c.remembered ? ~reference_crc(bytes) : reference_crc(now)) << c.what;
        ASSERT_EQ(again.count, 1u) << c.what;
        EXPECT_EQ(again.item[0].checksum, crc) << c.what;
        EXPECT_EQ(again.item[0].size, now.size()) << c.what;
        EXPECT_EQ(again.item[0].inode, static_cast<uint64_t>(stat_of(path).st_ino)) << c.what;
        // The record of one file is not taken for the other.
        source_sums_t other_role{};
        ASSERT_EQ(source_checksum(path.c_str(), SOURCE_ALTERNATES, &again, &other_role, &crc), 0);
        EXPECT_EQ(crc, reference_crc(now)) << c.what;
    }
}

// A file modified within the grain of its timestamps may change again without showing it: its
// checksum is read, and not remembered until the file has settled.
TEST(RememberedChecksum, FreshFileIsNotRemembered)
{
    qimtest::TempDir dir;
    const std::string path = dir.file("content.db");
    qimtest::write_file(path, "the song database, written just now");
    struct Case {
        const char *what;
        time_t mtime;
        uint32_t records;
    } cases[] = {
        {"written just now", time(nullptr), 0},
        {"an hour ago", hour_ago(), 1},
        {"in the future", time(nullptr) + 3600, 0},
    };
    for (const auto &c : cases) {
        set_mtime(path, c.mtime, 0);
        source_sums_t none{}, remember{};
        uint32_t crc = 0;
        ASSERT_EQ(source_checksum(path.c_str(), SOURCE_DATABASE, &none, &remember, &crc), 0) << c.what;
        EXPECT_EQ(crc, reference_crc(qimtest::read_file(path))) << c.what;
        EXPECT_EQ(remember.count, c.records) << c.what;
    }
}

// The side file's bytes: read back field for field, and any damage reads as no record at all.
TEST(RememberedChecksum, SideFileDamageIsNoRecord)
{
    source_sums_t sums{};
    sums.count = 2;
    sums.item[0] = {SOURCE_DATABASE, 0xCAFEF00Du, 0x0801, 0x123456789ABCull, 400000000000ull,
                    -5, 999999999u, 1700000000, 1u};
    sums.item[1] = {SOURCE_ALTERNATES, 7u, 1, 2, 3, 4, 5, 6, 7};
    unsigned char bytes[SOURCE_SUMS_BYTES_MAX];
    const size_t n = source_sums_encode(&sums, bytes);
    ASSERT_EQ(n, size_t(SOURCE_SUMS_BYTES_MAX));
    source_sums_t back{};
    ASSERT_EQ(source_sums_decode(bytes, n, &back), 0);
    ASSERT_EQ(back.count, 2u);
    for (int i = 0; i < 2; ++i) {
        const source_sum_t &a = sums.item[i], &b = back.item[i];
        EXPECT_TRUE(a.role == b.role && a.checksum == b.checksum && a.device == b.device && a.inode == b.inode &&
                    a.size == b.size && a.mtime_sec == b.mtime_sec && a.mtime_nsec == b.mtime_nsec &&
                    a.ctime_sec == b.ctime_sec && a.ctime_nsec == b.ctime_nsec)
            << i;
    }
    const std::string valid(reinterpret_cast<const char *>(bytes), n);
    auto rejected = [](const std::string &file) {
        source_sums_t out;
        out.count = 9;
        const int rc = source_sums_decode(reinterpret_cast<const unsigned char *>(file.data()), file.size(), &out);
        return rc != 0 && out.count == 0;
    };
    for (size_t cut = 0; cut < n; ++cut)
        EXPECT_TRUE(rejected(valid.substr(0, cut))) << "cut at " << cut;
    EXPECT_TRUE(rejected(valid + "x"));
    for (size_t i = 0; i < n; ++i)
        for (unsigned char flip : {0x01, 0x80, 0xFF}) {
            std::string damaged = valid;
            damaged[i] = static_cast<char>(damaged[i] ^ flip);
            EXPECT_TRUE(rejected(damaged)) << "byte " << i << " flipped by " << int(flip);
        }
    // Sealed, but not what this version writes: another version, more records than it keeps.
    auto sealed = [](std::string body) {
        const uint32_t c = mediadb_crc_update(0xFFFFFFFFu, body.data(), body.size());
        for (int i = 0; i < 4; ++i)
            body += static_cast<char>(c >> (8 * i));
        return body;
    };
    const std::string body = valid.substr(0, n - 4);
    EXPECT_FALSE(rejected(sealed(body)));
    std::string version = body;
    version[SOURCE_SUMS_MAGIC_BYTES] = 2;
    EXPECT_TRUE(rejected(sealed(version)));
    std::string three = body + body.substr(SOURCE_SUMS_HEAD, SOURCE_SUM_RECORD);
    three[SOURCE_SUMS_MAGIC_BYTES + 4] = 3;
    EXPECT_TRUE(rejected(sealed(three)));
}

// --- checksums taken as the file is written ---------------------------------------------------

struct SumDeleter {
    void operator()(qim_mediadb_sum_t *sum) const { qim_mediadb_sum_free(sum); }
};
using Sum = std::unique_ptr<qim_mediadb_sum_t, SumDeleter>;

// The bytes handed over in runs of the given lengths, over and over; 0 hands them in one run.
Sum sum_of(const std::string &bytes, const std::vector<size_t> &runs)
{
    Sum sum(qim_mediadb_sum_begin());
    EXPECT_TRUE(sum);
    size_t at = 0;
    for (size_t i = 0; sum && at < bytes.size(); ++i) {
        const size_t run = runs.empty() ? bytes.size() : std::min(runs[i % runs.size()], bytes.size() - at);
        EXPECT_EQ(qim_mediadb_sum_add(sum.get(), bytes.data() + at, run), 0);
        at += run;
    }
    return sum;
}

std::string pattern(size_t n)
{
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<char>(i * 131 + i / 251);
    return bytes;
}

// Whatever the runs the bytes come in, the sum is the file checksum, the last 4 bytes left out
// as the file's own reading leaves them out.
TEST(StreamSum, IsTheFileChecksumWhateverTheRuns)
{
    const size_t mb = size_t(1) << 20;
    const std::vector<std::vector<size_t>> runs = {{}, {1}, {3, 1, 4, 1, 5}, {7}, {mb + 1}, {4 * mb - 2, 5}};
    qimtest::TempDir dir;
    const std::string path = dir.file("content.db");
    for (const size_t size : {size_t(0), size_t(1), size_t(3), size_t(4), size_t(5), size_t(7), size_t(8), size_t(9),
                              size_t(100), 4 * mb + 5, 9 * mb + 3}) {
        const std::string bytes = pattern(size);
        qimtest::write_file(path, bytes);
        uint32_t read = 0;
        ASSERT_EQ(mediadb_file_crc(path.c_str(), &read), 0);
        ASSERT_EQ(read, reference_crc(bytes));
        for (const auto &r : runs) {
            if (size > 100 && r.size() == 1 && r[0] < 8)
                continue; // byte runs over megabytes take long and show nothing more
            Sum sum = sum_of(bytes, r);
            ASSERT_TRUE(sum);
            ASSERT_EQ(qim_mediadb_sum_end(sum.get(), path.c_str()), 0) << size;
            uint32_t crc = 0;
            ASSERT_EQ(mediadb_sum_for(sum.get(), path.c_str(), &crc), 1) << size;
            EXPECT_EQ(crc, read) << size << " bytes in runs of " << (r.empty() ? 0 : r[0]);
        }
    }
    // Freed unfinished, with bytes still queued: nothing is left behind (the sanitizers see it).
    Sum unfinished = sum_of(pattern(9 * mb), {mb / 2});
    EXPECT_TRUE(unfinished);
}

// A sum bound to the file as it was written stands for that file while the file shows the same
// identity (a rename into place keeps it); otherwise the open reads the file. The sum is of bytes
// no newer than those the open reads, so a change the identity cannot show leaves the cache
// bound to the older bytes: the next open reads the file and builds again.
TEST_F(Cache, ASumTakenAsTheFileWasWrittenSparesReadingIt)
{
    using Change = void (*)(const std::string &db, const std::string &written, const qimtest::TempDir &dir);
    struct Case {
        const char *what;
        Change change; // after the sum ended on `written`; content.db must be in place after it
        bool used;
    } cases[] = {
        {"unchanged", [](const std::string &, const std::string &, const qimtest::TempDir &) {}, true},
        {"written beside, then renamed into place",
         [](const std::string &db, const std::string &written, const qimtest::TempDir &) {
             ASSERT_EQ(rename(written.c_str(), db.c_str()), 0);
         },
         true},
        {"new modification time",
         [](const std::string &db, const std::string &, const qimtest::TempDir &) {
             const struct stat st = stat_of(db);
             set_mtime(db, st.st_mtim.tv_sec - 60, st.st_mtim.tv_nsec);
         },
         false},
        {"grown",
         [](const std::string &db, const std::string &, const qimtest::TempDir &) {
             const struct stat st = stat_of(db);
             qimtest::write_file(db, qimtest::read_file(db) + "more");
             set_mtime(db, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
         },
         false},
        {"replaced by another file",
         [](const std::string &db, const std::string &, const qimtest::TempDir &dir) {
             const struct stat st = stat_of(db);
             const std::string other = dir.file("other.db");
             fs::copy_file(db, other);
             set_mtime(other, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
             ASSERT_EQ(rename(other.c_str(), db.c_str()), 0);
         },
         false},
        {"new bytes within the grain of its timestamps",
         [](const std::string &db, const std::string &, const qimtest::TempDir &) {
             const struct stat st = stat_of(db);
             qimtest::exec_sql(db, "UPDATE media_info SET title = 'RAIN' WHERE num = 1;");
             ASSERT_EQ(stat_of(db).st_size, st.st_size);
             set_mtime(db, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
         },
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(cache_path());
        fs::remove(cache_path() + SOURCE_SUMS_SUFFIX);
        fs::remove(db_path());
        make_db({{1, "LOVE", "MARLENA"}, {2, "HATE", "X"}});
        const std::string written = c.change == cases[1].change ? db_path() + ".part" : db_path();
        if (written != db_path())
            fs::rename(db_path(), written);
        const std::string bytes = qimtest::read_file(written);
        Sum sum = sum_of(bytes, {1000});
        ASSERT_EQ(qim_mediadb_sum_end(sum.get(), written.c_str()), 0);
        c.change(db_path(), written, dir_);

        int failed_file = -1, result = -1;
        qim_mediadb_t *h = qim_mediadb_open_summed(db_path().c_str(), cache_path().c_str(), nullptr, sum.get(),
                                                   &failed_file, &result);
        ASSERT_NE(h, nullptr);
        const std::string now = qimtest::read_file(db_path());
        EXPECT_EQ(h->db_checksum, c.used ? reference_crc(bytes) : reference_crc(now));
        ASSERT_EQ(qimtest::build_index(h), 1);
        ASSERT_EQ(qim_mediadb_save_index(h, cache_path().c_str()), 0);
        qim_mediadb_close(h);
        // Taken at the next open exactly when it was built from the bytes the file holds.
        qim_mediadb_t *again = open();
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(qim_mediadb_needs_indexing(again), bytes == now || !c.used ? 0 : 1);
    }
    // A sum of other bytes than the file holds does not end well, and is never used.
    fs::remove(db_path());
    make_db({{1, "LOVE", "MARLENA"}});
    Sum short_sum = sum_of(qimtest::read_file(db_path()).substr(1), {});
    EXPECT_EQ(qim_mediadb_sum_end(short_sum.get(), db_path().c_str()), 1);
    uint32_t crc = 0;
    EXPECT_EQ(mediadb_sum_for(short_sum.get(), db_path().c_str(), &crc), 0);
    EXPECT_EQ(mediadb_sum_for(nullptr, db_path().c_str(), &crc), 0);
}

// Opening with remembered checksums: the cache is taken without reading the files; a side file
// missing or damaged in any way only means the files are read again, and a sound one written.
TEST_F(Cache, RememberedChecksumsBindTheCacheLikeReadOnes)
{
    make_db({{1, "LOVE", "MARLENA", "", 1, 1, "WORDS"}, {2, "RAIN", "BORIS"}});
    make_alternates("MARLENA МАРЛЕНА\n");
    set_mtime(db_path(), hour_ago(), 0);
    set_mtime(alt_path(), hour_ago(), 0);
    const uint32_t db_crc = reference_crc(qimtest::read_file(db_path()));
    const uint32_t alt_crc = reference_crc(qimtest::read_file(alt_path()));
    const std::string sums_path = cache_path() + SOURCE_SUMS_SUFFIX;
    qim_mediadb_t *h = open_built(true);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->db_checksum, db_crc);
    EXPECT_EQ(h->alternates_checksum, alt_crc);
    ASSERT_EQ(qim_mediadb_save_index(h, cache_path().c_str()), 0);
    close(h);
    source_sums_t sums;
    ASSERT_EQ(source_sums_read(sums_path.c_str(), &sums), 0);
    ASSERT_EQ(sums.count, 2u);
    const std::string sound = qimtest::read_file(sums_path);

    // Records that only the side file can give: the handle takes them, and so refuses the cache.
    source_sums_t altered = sums;
    for (uint32_t i = 0; i < altered.count; ++i)
        altered.item[i].checksum = ~altered.item[i].checksum;
    ASSERT_EQ(source_sums_write(sums_path.c_str(), &altered), 0);
    qim_mediadb_t *o = open(true);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->db_checksum, ~db_crc);
    EXPECT_EQ(o->alternates_checksum, ~alt_crc);
    EXPECT_EQ(qim_mediadb_needs_indexing(o), 1);
    close(o);

    struct Damage {
        const char *what;
        void (*make)(const std::string &path, const std::string &sound);
        bool replaced; // a sound side file takes its place
    } damages[] = {
        {"sound", [](const std::string &path, const std::string &s) { qimtest::write_file(path, s); }, true},
        {"missing", [](const std::string &path, const std::string &) { fs::remove(path); }, true},
        {"empty", [](const std::string &path, const std::string &) { qimtest::write_file(path, ""); }, true},
        {"cut short",
         [](const std::string &path, const std::string &s) { qimtest::write_file(path, s.substr(0, s.size() - 1)); },
         true},
        {"a byte flipped",
         [](const std::string &path, const std::string &s) {
             std::string d = s;
             d[30] = static_cast<char>(d[30] ^ 0x10);
             qimtest::write_file(path, d);
         },
         true},
        {"something else", [](const std::string &path, const std::string &) { qimtest::write_file(path, "{}"); }, true},
        {"a FIFO",
         [](const std::string &path, const std::string &) {
             fs::remove(path);
             ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
         },
         true},
        {"a folder",
         [](const std::string &path, const std::string &) {
             fs::remove(path);
             fs::create_directory(path);
         },
         false},
    };
    for (const auto &d : damages) {
        d.make(sums_path, sound);
        qim_mediadb_t *again = open(true);
        ASSERT_NE(again, nullptr) << d.what;
        EXPECT_EQ(again->db_checksum, db_crc) << d.what;
        EXPECT_EQ(again->alternates_checksum, alt_crc) << d.what;
        EXPECT_EQ(qim_mediadb_needs_indexing(again), 0) << d.what;
        EXPECT_EQ(search(again, "МАРЛЕНА"), V{1}) << d.what;
        close(again);
        if (d.replaced) {
            EXPECT_TRUE(qimtest::read_file(sums_path) == sound) << d.what;
        } else {
            EXPECT_TRUE(fs::is_directory(sums_path)) << d.what;
            fs::remove(sums_path);
        }
    }
}

// --- damaged files ---------------------------------------------------------------------------

// Little-endian byte strings for hand-made caches.
struct Bytes {
    std::string s;
    Bytes &u32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            s += static_cast<char>(v >> (8 * i));
        return *this;
    }
    Bytes &raw(const std::string &b)
    {
        s += b;
        return *this;
    }
    Bytes &tag(const std::string &name)
    {
        std::string field(32, '\0');
        std::memcpy(&field[0], name.data(), std::min<size_t>(name.size(), 32));
        return u32(CACHE_TAG_MAGIC).raw(field);
    }
    Bytes &tree(uint32_t nodes, uint32_t flags = 0x80) { return u32(0x00545354).u32(flags).u32(nodes); }
    Bytes &node(int32_t ch, uint32_t eq, uint32_t lo, uint32_t hi)
    {
        return u32(static_cast<uint32_t>(ch)).u32(eq).u32(lo).u32(hi);
    }
    // The one-word tree "A" with the given set.
    Bytes &word_a(const std::vector<uint32_t> &set)
    {
        tree(2).node('A', 1, 0, 0).node(0, set.empty() ? 0 : 1, 0, 0).u32(static_cast<uint32_t>(set.size()));
        for (uint32_t v : set)
            u32(v);
        return *this;
    }
};

std::string header_and(const std::string &tree_block, uint32_t db = 1, uint32_t alt = 2)
{
    Bytes h;
    h.raw(std::string(CACHE_MAGIC, CACHE_MAGIC_BYTES)).u32(QIM_INDEX_VERSION).u32(db).u32(alt);
    uint64_t length = CACHE_HEADER_BYTES + tree_block.size();
    h.u32(static_cast<uint32_t>(length)).u32(static_cast<uint32_t>(length >> 32));
    return h.s + tree_block;
}

std::string tree_block(const std::string &tags)
{
    return std::string("QIMTREE\0", 8) + Bytes().u32(3).s + tags;
}

// 0 when the bytes parse as a cache (the index is then searched and freed), else the code.
int parse(const std::string &file, const cache_header_t *expect = nullptr)
{
    auto *r = new cache_reader_t;
    cache_reader_memory(r, file.data(), file.size());
    qim_search_index_t *index = nullptr;
    int rc = cache_parse(r, file.size(), expect, nullptr, &index, BITSET_SONG_BITS_MIN);
    delete r;
    if (rc == 0) {
        for (const char *q : {"A", "LOVE", "AB", "ABCDEFGH", "Ж"})
            qim_search_query(index, q, 7);
        qim_search_free(index);
    }
    return rc;
}

TEST(CacheReader, HandMadeFiles)
{
    struct Case {
        const char *what;
        std::string file;
        bool accepted;
    } cases[] = {
        {"no tags", header_and(tree_block("")), true},
        {"an empty tree", header_and(tree_block(Bytes().tag("title").tree(0).s)), true},
        {"one word, one song", header_and(tree_block(Bytes().tag("title").word_a({7}).s)), true},
        {"one word, no set", header_and(tree_block(Bytes().tag("title").word_a({}).s)), true},
        {"one word, three songs", header_and(tree_block(Bytes().tag("title").word_a({1, 5, 9}).s)), true},
        {"a tag of our own", header_and(tree_block(Bytes().tag("extra").word_a({1}).s)), true},
        {"set not ascending", header_and(tree_block(Bytes().tag("title").word_a({5, 1}).s)), false},
        {"set with a repeat", header_and(tree_block(Bytes().tag("title").word_a({5, 5}).s)), false},
        {"set larger than the file", header_and(tree_block(Bytes().tag("title").tree(2).node('A', 1, 0, 0).node(0, 1, 0, 0).u32(1000000).s)), false},
        {"duplicate tag", header_and(tree_block(Bytes().tag("title").word_a({1}).tag("title").word_a({2}).s)), false},
        {"partial tag record", header_and(tree_block(Bytes().tag("title").word_a({1}).s + "TAG")), false},
        {"tag name without NUL", header_and(tree_block(Bytes().tag(std::string(32, 'x')).tree(0).s)), false},
        {"tag name of 31 bytes", header_and(tree_block(Bytes().tag(std::string(31, 'x')).tree(0).s)), false},
        {"tag magic", header_and(tree_block(Bytes().u32(0x00474155).raw(std::string(32, '\0')).tree(0).s)), false},
        {"tree magic", header_and(tree_block(Bytes().tag("title").u32(0x00545355).u32(0x80).u32(0).s)), false},
        {"tree flags", header_and(tree_block(Bytes().tag("title").tree(0, 0x81).s)), false},
        {"more nodes than bytes", header_and(tree_block(Bytes().tag("title").tree(0x10000000).s)), false},
        {"fewer nodes than counted", header_and(tree_block(Bytes().tag("title").tree(3).node('A', 1, 0, 0).node(0, 0, 0, 0).u32(0).s)), false},
        {"more nodes than counted", header_and(tree_block(Bytes().tag("title").tree(1).node('A', 1, 0, 0).node(0, 0, 0, 0).u32(0).s)), false},
        {"a child that is not there", header_and(tree_block(Bytes().tag("title").tree(1).node('A', 0, 1, 0).s)), false},
        {"block version", header_and(std::string("QIMTREE\0", 8) + Bytes().u32(2).s), false},
        {"block magic", header_and(std::string("QIMTRE\0\0", 8) + Bytes().u32(3).s), false},
        {"short header", std::string(CACHE_MAGIC, CACHE_MAGIC_BYTES) + "abc", false},
        {"empty file", "", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parse(c.file) == 0, c.accepted) << c.what;

    // The magic is compared over all its bytes, its NUL included.
    std::string file = header_and(tree_block(""));
    file[17] = '!';
    EXPECT_NE(parse(file), 0);
    // The stored length must be the file's.
    std::string padded = header_and(tree_block("")) + "x";
    EXPECT_NE(parse(padded), 0);
}

TEST(CacheReader, SetsReadBackInTheirForms)
{
    for (const std::vector<uint32_t> &set : {std::vector<uint32_t>{7}, std::vector<uint32_t>{3, 7, 300000}}) {
        std::string file = header_and(tree_block(Bytes().tag("title").word_a(set).s));
        auto *r = new cache_reader_t;
        cache_reader_memory(r, file.data(), file.size());
        qim_search_index_t *index = nullptr;
        ASSERT_EQ(cache_parse(r, file.size(), nullptr, nullptr, &index, BITSET_SONG_BITS_MIN), 0);
        delete r;
        uintptr_t value = 0;
        qim_search_tag_t *tag = qim_search_find_tag(index, "title");
        ASSERT_NE(tag, nullptr);
        ASSERT_EQ(tst_find(tag->tree, "A", TST_FIND_EXACT, &value,
                           [](void *c, uintptr_t v) { *static_cast<uintptr_t *>(c) = v; }),
                  1);
        EXPECT_EQ(TSTSET_IS_SINGLE(value), set.size() == 1);
        ASSERT_EQ(tstset_count(value), set.size());
        for (uint32_t i = 0; i < set.size(); ++i)
            EXPECT_EQ(tstset_get(value, i), set[i]);
        qim_search_free(index);
    }
}

TEST(CacheReader, DeepTreesReadWithoutRecursion)
{
    // A chain of a million low children: a recursive reader would run out of stack.
    const uint32_t n = 1000000;
    Bytes b;
    b.tag("title").tree(n + 1);
    for (uint32_t i = 0; i < n; ++i)
        b.node(static_cast<int32_t>(n - i + 100), 0, 1, 0);
    b.node(0, 1, 0, 0).u32(1).u32(3);
    EXPECT_EQ(parse(header_and(tree_block(b.s))), 0);
}

// A small index written out, field by field: the tags newest first, nodes from the root in
// pre-order (low subtree, then the equal part or the value, then the high subtree), child words 1
// or 0, sets in their single and array forms.
TEST_F(Cache, SavedFileLaysOutEveryField)
{
    // Title words, in the order they enter the tree: BA (7), then A, C, BA (9).
    make_db({{7, "ba"}, {9, "A C BA"}});
    qim_mediadb_t *h = open_built();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(qim_mediadb_save_index(h, cache_path().c_str()), 0);
    Bytes title;
    title.tag("title").tree(7);
    title.node('B', 1, 1, 1);
    title.node('A', 1, 0, 0).node(0, 1, 0, 0).u32(1).u32(9);       // low: A
    title.node('A', 1, 0, 0).node(0, 1, 0, 0).u32(2).u32(7).u32(9); // equal: BA
    title.node('C', 1, 0, 0).node(0, 1, 0, 0).u32(1).u32(9);       // high: C
    std::string expected = header_and(tree_block(Bytes().tag("lyrics").tree(0).tag("artist").tree(0).s + title.s),
                                      reference_crc(qimtest::read_file(db_path())), 0);
    ASSERT_EQ(expected.substr(0, 18), std::string("QIM-MANAGER-INDEX\0", 18));
    EXPECT_TRUE(qimtest::read_file(cache_path()) == expected);
}

// Every truncation and every flipped byte of a small valid cache: rejected, or accepted as a
// well-formed index that can be searched; never a crash or a leak.
TEST_F(Cache, EveryTruncationAndEveryFlippedByte)
{
    make_db({{1, "LOVE ME", "ANNA", "", 1, 1, "I LOVE YOU SO"},
             {2, "LOVE", "BORIS", "", 1, 1, "ТЫ И Я"},
             {3, "RAIN", "ANNA & BORIS", "SUMMER RAIN"}});
    make_alternates("ANNA АННА\n");
    qim_mediadb_t *h = open_built(true);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(qim_mediadb_save_index(h, cache_path().c_str()), 0);
    const std::string valid = qimtest::read_file(cache_path());
    cache_header_t expect = {QIM_INDEX_VERSION, h->db_checksum, h->alternates_checksum, 0};
    ASSERT_EQ(parse(valid, &expect), 0);
    ASSERT_LT(valid.size(), 4096u);

    for (size_t n = 0; n < valid.size(); ++n)
        EXPECT_NE(parse(valid.substr(0, n), &expect), 0) << "cut at " << n;
    size_t accepted = 0;
    for (size_t i = 0; i < valid.size(); ++i) {
        std::string damaged = valid;
        damaged[i] = static_cast<char>(damaged[i] ^ 0xFF);
        int rc = parse(damaged, &expect);
        if (i < CACHE_HEADER_BYTES) {
            EXPECT_NE(rc, 0) << "header byte " << i;
        }
        accepted += rc == 0;
    }
    // Flips inside characters, song numbers or name padding can leave a well-formed file.
    std::printf("%zu of %zu flipped files were well-formed\n", accepted, valid.size());
}

// Damaged files on disk: the handle opens with the index to build, and the file is not touched.
TEST_F(Cache, DamagedFileIsRebuiltNeverTrusted)
{
    make_db({{1, "LOVE", "ANNA", "", 1, 1, "WORDS"}, {2, "RAIN", "BORIS"}});
    qim_mediadb_t *h = open_built();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(qim_mediadb_save_index(h, cache_path().c_str()), 0);
    close(h);
    const std::string valid = qimtest::read_file(cache_path());
    std::vector<std::string> damaged = {
        valid + "x",
        valid.substr(0, valid.size() - 1),
        valid.substr(0, CACHE_HEADER_BYTES),
        "",
        std::string(valid).replace(18, 1, "\x0A"),               // version
        std::string(valid).replace(CACHE_HEADER_BYTES, 1, "X"),    // tree block magic
    };
    for (size_t i = 0; i < damaged.size(); ++i) {
        qimtest::write_file(cache_path(), damaged[i]);
        qim_mediadb_t *o = open();
        ASSERT_NE(o, nullptr) << i;
        EXPECT_EQ(qim_mediadb_needs_indexing(o), 1) << i;
        EXPECT_EQ(search(o, "LOVE"), V{}) << i;
        close(o);
        EXPECT_TRUE(qimtest::read_file(cache_path()) == damaged[i]) << i;
    }
    qim_mediadb_t *rebuilt = open_built();
    ASSERT_NE(rebuilt, nullptr);
    ASSERT_EQ(qim_mediadb_save_index(rebuilt, cache_path().c_str()), 0);
    EXPECT_TRUE(qimtest::read_file(cache_path()) == valid);
}

// A cache (for these checksums) that names songs the table does not hold: they are skipped, also
// within the larger song sets of a table with 6-digit numbers.
TEST_F(Cache, SongsTheTableLacksAreSkipped)
{
    struct Case {
        std::vector<Row> songs;
        V expected;
    } cases[] = {
        {{{5, "A", "X"}, {9, "B", "X"}}, {5, 9}},
        {{{5, "A", "X"}, {9, "B", "X"}, {999999, "C", "X"}}, {5, 9, 999999}},
    };
    const std::vector<uint32_t> cached = {1, 5, 7, 9, 70000, 262144, 999999, 1000000, 16777215, 0xFFFFFFFFu};
    for (const auto &c : cases) {
        fs::remove(fs::u8path(db_path()));
        make_db(c.songs);
        qim_mediadb_t *h = open();
        ASSERT_NE(h, nullptr);
        std::string file = header_and(tree_block(Bytes().tag("title").word_a(cached).s), h->db_checksum, 0);
        close(h);
        qimtest::write_file(cache_path(), file);
        qim_mediadb_t *o = open();
        ASSERT_NE(o, nullptr);
        ASSERT_EQ(qim_mediadb_needs_indexing(o), 0);
        EXPECT_EQ(search(o, "A"), c.expected) << c.songs.size() << " songs";
        close(o);
    }
}

// --- temporaries of saves cut short --------------------------------------------------------

// A save's writer that stops half-way and tells `context` (a pipe) so, until it is killed.
int write_then_stall(int fd, const void *context)
{
    const std::string half(100000, 'x');
    if (write(fd, half.data(), half.size()) != ssize_t(half.size()))
        _exit(2);
    const char ready = 1;
    if (write(*static_cast<const int *>(context), &ready, 1) != 1)
        _exit(3);
    for (;;)
        pause();
}

std::vector<std::string> names_in(const fs::path &folder)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A process killed in the middle of a save leaves its temporary beside the cache; the next save
// removes it, and every temporary no one holds, whatever pid its name carries (pids come round
// again). A temporary a live process is writing, and every other name, stay.
TEST_F(Cache, SaveRemovesTemporariesOfSavesCutShort)
{
    make_generated(100);
    qim_mediadb_t *h = open_built(true);
    ASSERT_NE(h, nullptr);

    // A writer in another process, stopped in the middle of its temporary.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const std::string cache = cache_path();
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        ::close(ready[0]);
        cache_replace_file(cache.c_str(), write_then_stall, &ready[1]);
        _exit(4);
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the writer did not start";
    ::close(ready[0]);
    const std::string writing = "search.index." + std::to_string(writer) + "-0";

    // An ended process's pid.
    const pid_t ended = fork();
    ASSERT_GE(ended, 0);
    if (ended == 0)
        _exit(0);
    ASSERT_EQ(waitpid(ended, nullptr, 0), ended);

    const std::vector<std::string> stale = {
        "search.index." + std::to_string(ended) + "-0",
        "search.index." + std::to_string(getpid()) + "-3", // this process's pid, an earlier run's file
        "search.index." + std::to_string(getppid()) + "-0", // a live process that writes nothing
    };
    const std::vector<std::string> kept = {
        "search.index.123", "search.index.123-", "search.index.-0", "search.index.12-3.bak",
        "search.index.old-1", "old-search.index.12-0", "search.index.12-x",
        "search.index" SOURCE_SUMS_SUFFIX ".12-0", // another file's temporary: its own save's
    };
    for (const auto &name : stale)
        qimtest::write_file(dir_.file(name), "left by a save cut short");
    for (const auto &name : kept)
        qimtest::write_file(dir_.file(name), "not ours");
    fs::create_directory(dir_.file("search.index.77-0"));
    qimtest::write_file(dir_.file("target"), "pointed to");
    fs::create_symlink(dir_.file("target"), dir_.file("search.index.78-0"));

    ASSERT_EQ(qim_mediadb_save_index(h, cache.c_str()), 0);
    std::vector<std::string> expected = {"alternate.txt", "content.db", "search.index", "search.index.77-0",
                                         "search.index.78-0", "target", writing};
    expected.insert(expected.end(), kept.begin(), kept.end());
    if (fs::exists(dir_.file("search.index" SOURCE_SUMS_SUFFIX)))
        expected.push_back("search.index" SOURCE_SUMS_SUFFIX);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(dir_.path()), expected);
    EXPECT_EQ(qimtest::read_file(dir_.file("target")), "pointed to");

    // Killed in the middle: its temporary stays until the next save.
    ASSERT_EQ(kill(writer, SIGKILL), 0);
    ASSERT_EQ(waitpid(writer, nullptr, 0), writer);
    EXPECT_TRUE(fs::exists(dir_.file(writing)));
    ASSERT_EQ(qim_mediadb_save_index(h, cache.c_str()), 0);
    expected.erase(std::find(expected.begin(), expected.end(), writing));
    EXPECT_EQ(names_in(dir_.path()), expected);

    qim_mediadb_t *again = open(true);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(qim_mediadb_needs_indexing(again), 0);
}

// --- the stream sum after its end --------------------------------------------------------------

// Runs f on a thread of its own; false when it has not returned within the limit (the thread
// is then left behind).
template <class F> bool returns_within(std::chrono::seconds limit, F f)
{
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> returned = done->get_future();
    std::thread([f, done] {
        f();
        done->set_value();
    }).detach();
    return returned.wait_for(limit) == std::future_status::ready;
}

// The first end is final, failed or not: a later end gives its result again (never a checksum
// of the held-back bytes taken twice, once the file is there), and a later add fails at once
// (never waiting for a thread that is gone to make room in the queue).
TEST(StreamSum, EndIsFinal)
{
    qimtest::TempDir dir;
    const std::string path = dir.file("content.db");
    // More than the queue holds: an add that waited for room would wait for ever.
    const std::string flood(size_t(72) << 20, 'f');
    struct Case {
        const char *what;
        size_t size;
        bool file_at_end; // the file holds the bytes when end is first called
        int first;        // what that end returns
    } cases[] = {
        {"short file, missing at end", 5, false, ENOENT},
        {"file missing at end", 100, false, ENOENT},
        {"short file, other size at end", 5, true, 1},
        {"other size at end", 100, true, 1},
        {"ended well", 100, true, 0},
        {"short file, ended well", 5, true, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(path);
        const std::string bytes = pattern(c.size);
        if (c.file_at_end)
            qimtest::write_file(path, c.first == 1 ? bytes + "more" : bytes);
        Sum sum = sum_of(bytes, {3});
        ASSERT_TRUE(sum);
        ASSERT_EQ(qim_mediadb_sum_end(sum.get(), path.c_str()), c.first);

        int added = -1, second = -1, added_again = -1;
        qim_mediadb_sum_t *s = sum.get();
        const bool returned = returns_within(std::chrono::seconds(30), [&, s] {
            added = qim_mediadb_sum_add(s, flood.data(), flood.size());
            // Now the file is the one the bytes were written to.
            if (c.first != 0)
                qimtest::write_file(path, bytes);
            second = qim_mediadb_sum_end(s, path.c_str());
            added_again = qim_mediadb_sum_add(s, flood.data(), flood.size());
        });
        if (!returned) {
            sum.release(); // its thread still waits inside it
            FAIL() << "a call after the end did not return";
        }
        EXPECT_EQ(added, 12);
        EXPECT_EQ(second, c.first);
        EXPECT_EQ(added_again, 12);
        uint32_t crc = 0;
        EXPECT_EQ(mediadb_sum_for(sum.get(), path.c_str(), &crc), c.first == 0 ? 1 : 0);
        if (c.first == 0) {
            EXPECT_EQ(crc, reference_crc(bytes));
        }
    }
}

} // namespace
