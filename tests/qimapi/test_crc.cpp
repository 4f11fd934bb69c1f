// CRC-32 of files: zlib's CRC, carried over 512-byte blocks.
#include "qim_internal.h"
#include "support/pump.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace {

using qimtest::TempDir;

// zlib's CRC over the whole buffer in one call, seeded with 0, serves as the reference that the
// library's blockwise result must match.
uint32_t crcOf(const std::string &bytes)
{
    return static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef *>(bytes.data()), static_cast<uInt>(bytes.size())));
}

TEST(Crc, CheckValue)
{
    TempDir dir;
    qimtest::writeFile(dir.file("check"), "123456789");
    // 0xCBF43926 is the standard CRC-32 check value for the nine ASCII digits.
    EXPECT_EQ(qim_file_crc32(dir.file("check").c_str()), 0xCBF43926u);
}

TEST(Crc, MissingAndEmptyFilesGiveZero)
{
    TempDir dir;
    qimtest::writeFile(dir.file("empty"), "");
    EXPECT_EQ(qim_file_crc32(dir.file("empty").c_str()), 0u);
    // A missing file gives the same 0 as an empty one, so a zero result cannot tell the two apart.
    EXPECT_EQ(qim_file_crc32(dir.file("missing").c_str()), 0u);
    EXPECT_EQ(qim_file_crc32(dir.path().c_str()), 0u) << "a folder reads as nothing";
    EXPECT_EQ(qim_file_crc32(nullptr), 0u);
}

TEST(Crc, BlocksGiveTheCrcOfTheWhole)
{
    TempDir dir;
    // The sizes surround the 512-byte block: 511 is a partial block, 512 exactly one, 513 spills
    // one byte, and 100000 is 195 full blocks plus 160 bytes.
    for (size_t size : {1u, 511u, 512u, 513u, 1024u, 1025u, 100000u}) {
        std::string bytes = qimtest::patternBytes(size, static_cast<uint32_t>(size));
        qimtest::writeFile(dir.file("f"), bytes);
        EXPECT_EQ(qim_file_crc32(dir.file("f").c_str()), crcOf(bytes)) << size;
    }
}

TEST(Crc, StreamCrcCoversTheRemainingBytes)
{
    TempDir dir;
    std::string bytes = qimtest::patternBytes(2000, 7);
    qimtest::writeFile(dir.file("f"), bytes);
    FILE *file = fopen(dir.file("f").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    // The stream CRC starts at the current position, so after seeking to 700 it covers the last
    // 1300 bytes.
    ASSERT_EQ(fseek(file, 700, SEEK_SET), 0);
    EXPECT_EQ(qim_stream_crc32(file), crcOf(bytes.substr(700)));
    // The first call read to end of file, so the second reads nothing and gives 0.
    EXPECT_EQ(qim_stream_crc32(file), 0u) << "nothing left";
    fclose(file);
}

} // namespace
