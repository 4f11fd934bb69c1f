// File serving: info replies, raw downloads, and the download faults.
#include "sim_client.h"
#include "support/temp_path.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

using namespace simtest;

namespace {

// Computes the zlib CRC-32 of the bytes and prints it as lowercase hex with no leading zeros, the
// form the info replies are compared against; empty input keeps the initial value 0, so an empty
// file gives "0".
std::string crcHex(const std::string& bytes) {
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
    char text[16];
    std::snprintf(text, sizeof text, "%lx", crc);
    return text;
}

// A linear congruential generator keeps the top eight bits of each 32-bit state, so the same seed
// always yields the same bytes; for seed 1 the state becomes 1015568748 and the first byte is
// 1015568748 >> 24 = 60.
std::string pseudoRandomBytes(std::size_t n, std::uint32_t seed) {
    std::string bytes(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        bytes[i] = static_cast<char>(seed >> 24);
    }
    return bytes;
}

// Each test gets a fresh temporary folder whose database and alternates paths the machine serves;
// neither file is created here, so every test starts with both missing and a connected client.
class SimSync : public ::testing::Test {
protected:
    void SetUp() override {
        dir = qimtest::makeTempDir("msim-sync");
        ASSERT_FALSE(dir.empty());
        db = dir + "/content.db";
        alt = dir + "/alternate.txt";
        msim::Options options;
        options.databaseFile = db;
        options.alternatesFile = alt;
        rig = std::make_unique<Rig>(options);
        std::string error;
        ASSERT_TRUE(rig->start(&error)) << error;
        ASSERT_TRUE(rig->connect());
    }
    void TearDown() override {
        // The rig is destroyed before the files are removed, so no machine or connection object
        // outlives the files it serves.
        rig.reset();
        std::remove(db.c_str());
        std::remove(alt.c_str());
        ::rmdir(dir.c_str());
    }
    // Binary mode keeps CR and LF bytes exact, and the temporary stream is closed at the end of
    // the statement, so the file is complete before the next request.
    void write(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
    // Builds the reply expected for the given content, for example "dbinfo <crc> 8" for the eight
    // bytes of "database".
    std::string info(const char* word, const std::string& bytes) {
        return std::string(word) + " " + crcHex(bytes) + " " + std::to_string(bytes.size());
    }
    msim::Machine& m() { return rig->machine; }
    Client& c() { return rig->client; }

    std::string dir, db, alt;
    std::unique_ptr<Rig> rig;
};

TEST_F(SimSync, MissingOrEmptyFilesAnnounceZero) {
    c().sendLine("dbinfo");
    EXPECT_EQ(c().readLine(), "dbinfo 0 0");
    write(alt, "");
    c().sendLine("alterinfo");
    EXPECT_EQ(c().readLine(), "alterinfo 0 0");
    // A sync of a missing file must send no bytes, or they would arrive ahead of the counter reply
    // and break the comparison below.
    c().sendLine("dbsync");
    c().sendLine("counter");
    EXPECT_EQ(c().readLine(), "counter 0");  // nothing came before it
}

TEST_F(SimSync, ServesBothFilesByteIdenticalWithTheirCrc) {
    std::string dbBytes = pseudoRandomBytes(3 * 1024 * 1024 + 17, 1);  // several chunks
    // Multi-byte UTF-8 plus both CR LF and a lone LF: only a byte-exact download, not a line-based
    // one, reproduces it.
    std::string altBytes = "\xd0\x90\xd0\xb1\xd0\xb1\xd0\xb0=ABBA\r\nx\n";
    write(db, dbBytes);
    write(alt, altBytes);

    c().sendLine("dbinfo");
    EXPECT_EQ(c().readLine(), info("dbinfo", dbBytes));
    c().sendLine("dbsync");
    EXPECT_EQ(c().readBytes(dbBytes.size()), dbBytes);
    c().sendLine("alterinfo");
    EXPECT_EQ(c().readLine(), info("alterinfo", altBytes));
    c().sendLine("altersync");
    EXPECT_EQ(c().readBytes(altBytes.size()), altBytes);
    // Nothing follows a file.
    EXPECT_EQ(c().readFor(milliseconds(100)), "");
    // One completed sync of each kind gives a count of one for each.
    EXPECT_EQ(m().downloadCount(msim::FileKind::Database), 1);
    EXPECT_EQ(m().downloadCount(msim::FileKind::Alternates), 1);

    auto digest = msim::digestFile(db);
    EXPECT_EQ(digest.size, dbBytes.size());
}

TEST_F(SimSync, AReplacedFileIsServedAsItIsWhenAsked) {
    write(db, "first version");
    c().sendLine("dbinfo");
    EXPECT_EQ(c().readLine(), info("dbinfo", "first version"));
    write(db, "second, longer version");
    c().sendLine("dbinfo");
    EXPECT_EQ(c().readLine(), info("dbinfo", "second, longer version"));
    c().sendLine("dbsync");
    // 22 is the length of "second, longer version", so the whole new content is read and nothing
    // of the old one.
    EXPECT_EQ(c().readBytes(22), "second, longer version");
}

// The stand-in keeps a file's digest between requests; a change of any kind is seen.
TEST_F(SimSync, EveryChangeOfTheFileIsSeenByTheNextInfo) {
    const auto backdate = [&] {  // as a file written long ago, whose digest is kept
        const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, db.c_str(), old, 0), 0);
    };
    write(db, "version one");
    backdate();
    std::this_thread::sleep_for(milliseconds(2100));  // until even its status change is old
    c().sendLine("dbinfo");
    EXPECT_EQ(c().readLine(), info("dbinfo", "version one"));
    c().sendLine("dbinfo");
    EXPECT_EQ(c().readLine(), info("dbinfo", "version one"));  // asked again, unchanged
    // Each following step changes the file in a different way: same size with the old time
    // restored, same size within one clock tick, a new file renamed over the name, and removal.
    write(db, "version two");  // in place, same size, the old time put back
    backdate();
    c().sendLine("dbinfo");
    EXPECT_EQ(c().readLine(), info("dbinfo", "version two"));
    write(db, "version ten");  // in place, same size, within the same clock tick
    c().sendLine("dbinfo");
    EXPECT_EQ(c().readLine(), info("dbinfo", "version ten"));
    write(db + ".new", "version six");
    ASSERT_EQ(std::rename((db + ".new").c_str(), db.c_str()), 0);  // replaced by another file
    c().sendLine("dbinfo");
    EXPECT_EQ(c().readLine(), info("dbinfo", "version six"));
    std::remove(db.c_str());
    c().sendLine("dbinfo");
    EXPECT_EQ(c().readLine(), "dbinfo 0 0");
}

TEST_F(SimSync, WrongCrcForNRepliesThenTheTrueOne) {
    write(db, "database");
    msim::DownloadFaults f;
    f.wrongCrcReplies = 2;
    m().setDownloadFaults(msim::FileKind::Database, f);
    std::string truth = info("dbinfo", "database");
    for (int i = 0; i < 2; ++i) {
        c().sendLine("dbinfo");
        auto line = c().readLine();
        ASSERT_TRUE(line);
        EXPECT_NE(*line, truth);
        // rfind picks the last field, so only the CRC field may be wrong while the size, eight
        // bytes, stays true.
        EXPECT_EQ(line->substr(line->rfind(' ')), " 8");  // the size stays true
    }
    c().sendLine("dbinfo");
    EXPECT_EQ(c().readLine(), truth);

    // -1: always wrong; a missing file then announces a non-zero CRC with size 0.
    f.wrongCrcReplies = -1;
    m().setDownloadFaults(msim::FileKind::Alternates, f);
    // The alternates file was never written here, so every reply pairs the forced wrong CRC with
    // size 0.
    for (int i = 0; i < 3; ++i) {
        c().sendLine("alterinfo");
        EXPECT_EQ(c().readLine(), "alterinfo ffffffff 0");
    }
}

TEST_F(SimSync, CorruptDownloadChangesTheBytesOnce) {
    write(db, "database");
    msim::DownloadFaults f;
    f.corruptDownloads = 1;
    m().setDownloadFaults(msim::FileKind::Database, f);
    c().sendLine("dbsync");
    auto first = c().readBytes(8);
    ASSERT_TRUE(first);
    EXPECT_NE(*first, "database");
    // The fault alters only the first byte; the rest and the length stay intact, and the next
    // download is clean.
    EXPECT_EQ(first->substr(1), "atabase");
    c().sendLine("dbsync");
    EXPECT_EQ(c().readBytes(8), "database");
}

TEST_F(SimSync, ExtraBytesFollowTheFileInTheSameWrite) {
    write(alt, "alt");
    msim::DownloadFaults f;
    f.extraBytes = "counter 1\r\n";
    f.times = 1;
    m().setDownloadFaults(msim::FileKind::Alternates, f);
    c().sendLine("altersync");
    // The extra bytes follow the raw file with no separator, so readFor gathers everything
    // arriving in the window instead of reading lines.
    EXPECT_EQ(c().readFor(milliseconds(200)), "altcounter 1\r\n");
    c().sendLine("altersync");
    EXPECT_EQ(c().readFor(milliseconds(200)), "alt");
}

TEST_F(SimSync, MalformedInfoReplyReplacesTheTrueOne) {
    msim::DownloadFaults f;
    f.malformedInfo = "dbinfo zz";
    m().setDownloadFaults(msim::FileKind::Database, f);
    c().sendLine("dbinfo");
    EXPECT_EQ(c().readLine(), "dbinfo zz");
    m().clearDownloadFaults();
    c().sendLine("dbinfo");
    // After clearing, the true reply comes back; the database was never written, so it announces
    // zero.
    EXPECT_EQ(c().readLine(), "dbinfo 0 0");
}

TEST_F(SimSync, DropMidDownloadClosesAfterKBytes) {
    std::string bytes = pseudoRandomBytes(200000, 7);
    write(db, bytes);
    msim::DownloadFaults f;
    f.dropAfter = 100000;
    f.times = 1;
    m().setDownloadFaults(msim::FileKind::Database, f);
    c().sendLine("dbsync");
    // The machine closes after half of the 200000 bytes; everything received stays buffered, and
    // an incomplete download is not counted.
    ASSERT_TRUE(c().waitForEof(milliseconds(5000)));
    EXPECT_EQ(c().buffered(), bytes.substr(0, 100000));
    EXPECT_TRUE(m().waitForNoClient(milliseconds(2000)));
    EXPECT_EQ(m().downloadCount(msim::FileKind::Database), 0);

    // Used up: the next connection gets the whole file.
    ASSERT_TRUE(c().connect(m().address()));
    c().sendLine("dbsync");
    EXPECT_EQ(c().readBytes(bytes.size()), bytes);
}

TEST_F(SimSync, StallMidDownloadSendsPartThenNothing) {
    write(db, "0123456789");
    msim::DownloadFaults f;
    f.stallAfter = 4;
    m().setDownloadFaults(msim::FileKind::Database, f);
    c().sendLine("dbsync");
    // Only the first four of ten bytes arrive.
    EXPECT_EQ(c().readFor(milliseconds(200)), "0123");
    c().sendLine("fwinfo");
    // The machine still reads the next command, yet sends no reply and keeps the connection open,
    // so the stall silences the session without dropping it.
    ASSERT_TRUE(m().waitForLine("fwinfo", milliseconds(2000)));
    EXPECT_EQ(c().readFor(milliseconds(200)), "");
    EXPECT_FALSE(c().eof());
    EXPECT_TRUE(m().clientConnected());
}

}  // namespace
