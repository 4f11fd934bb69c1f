// The work folder every benchmark takes (--work): one that exists is used as it is, a missing one
// is made, but never with its missing parents.
#include "bench_work.h"
#include "index_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qimtest::fs::exists;
using qimtest::fs::is_directory;

// An existing folder is accepted as it is, and its file still reads "catalogue" afterwards. A
// missing last part is made when its parent exists.
TEST(BenchWorkFolder, MakesOnlyTheLastPartAndKeepsWhatIsThere)
{
    qimtest::TempDir dir;
    const std::string kept = dir.file("kept");
    ASSERT_TRUE(qimtest::fs::create_directory(kept));
    qimtest::write_file(kept + "/songs-100.db", "catalogue");
    EXPECT_TRUE(benchopts::makeWorkFolder("bench-test", kept));
    EXPECT_EQ(qimtest::read_file(kept + "/songs-100.db"), "catalogue");

    EXPECT_TRUE(benchopts::makeWorkFolder("bench-test", dir.file("new")));
    EXPECT_TRUE(is_directory(dir.file("new")));
    // With a trailing slash, the folder made is still "slash".
    EXPECT_TRUE(benchopts::makeWorkFolder("bench-test", dir.file("slash") + "/"));
    EXPECT_TRUE(is_directory(dir.file("slash")));
}

TEST(BenchWorkFolder, RefusesWithoutMakingAnything)
{
    qimtest::TempDir dir;
    qimtest::write_file(dir.file("plain-file"), "x");
    qimtest::fs::create_symlink(dir.file("nowhere"), dir.file("dangling"));
    // Stderr is captured per case, and each message is searched for by substring. The deeper case
    // reports its immediate missing parent, absent/deeper. The dangling link counts as no folder.
    const struct {
        std::string work;
        std::string message;
    } cases[] = {
        {dir.file("absent/work"), "bench-test: the parent folder of --work does not exist: " + dir.file("absent") + "\n"},
        {dir.file("absent/deeper/work/"),
         "bench-test: the parent folder of --work does not exist: " + dir.file("absent/deeper") + "\n"},
        {dir.file("plain-file"), "bench-test: --work " + dir.file("plain-file") + " is not a folder\n"},
        {dir.file("plain-file/work"), "bench-test: cannot make the --work folder " + dir.file("plain-file/work")},
        {dir.file("dangling"), "is not a folder"},
    };
    for (const auto &c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_FALSE(benchopts::makeWorkFolder("bench-test", c.work)) << c.work;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.message), std::string::npos) << c.work << ": " << err;
    }
    // Once all cases are done, no missing parent was made, and nothing was made through the
    // dangling link at its target.
    EXPECT_FALSE(exists(dir.file("absent")));
    EXPECT_FALSE(exists(dir.file("nowhere")));
}

} // namespace
