// The index benchmark's arguments: each bad one is refused with a message before any work file is
// written (a number that does not parse once aborted the program, and "-5" became 4294967291).
#include "index_fixture.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

struct Outcome {
    int code = -1;
    std::string err;
};

Outcome run_bench(const std::string &args, const qimtest::TempDir &dir)
{
    const std::string err = dir.file("stderr.txt");
    const std::string command = std::string(BENCH_INDEX_TOOL) + " " + args + " >/dev/null 2>'" + err + "'";
    const int status = std::system(command.c_str());
    Outcome o{WIFEXITED(status) ? WEXITSTATUS(status) : -1, qimtest::read_file(err)};
    std::remove(err.c_str());
    return o;
}

TEST(BenchIndexArguments, BadValuesAreRefusedBeforeAnyWork)
{
    qimtest::TempDir dir;
    const std::string work = dir.file("work");
    qimtest::write_file(dir.file("plain-file"), "x");
    const struct {
        std::string args;
        std::string message;
    } cases[] = {
        {"--sizes abc", "'abc': not a number"},
        {"--sizes -5", "'-5': not a number"},
        {"--sizes 5", "'5': the number of songs must be from 10"},
        {"--sizes 4294967296", "'4294967296': not a number"},
        {"--sizes 10,,20", "'': not a number"},
        {"--sizes 10,", "--sizes needs a list"},
        {"--sizes", "missing value for --sizes"},
        {"--runs 0", "--runs needs a whole number"},
        {"--runs 1e3", "--runs needs a whole number"},
        {"--seed -1", "--seed needs a whole number"},
        {"--work '" + dir.file("plain-file") + "'", "is not a folder"},
        // A mistyped parent once became a new tree of hundreds of megabytes.
        {"--work '" + dir.file("missing/work") + "'",
         "the parent folder of --work does not exist: " + dir.file("missing")},
        {"--colour red", "unknown argument --colour"},
    };
    for (const auto &c : cases) {
        // A later --work replaces the first.
        Outcome o = run_bench("--work '" + work + "' " + c.args, dir);
        EXPECT_EQ(o.code, 2) << c.args;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << c.args << ": " << o.err;
        EXPECT_FALSE(qimtest::fs::exists(work)) << c.args;
        EXPECT_FALSE(qimtest::fs::exists(dir.file("missing"))) << c.args;
    }
    Outcome help = run_bench("--help", dir);
    EXPECT_EQ(help.code, 0);
}

} // namespace
