// The search tool: builds and saves the index when needed, then prints ranked songs per query.
#include "index_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace {

using qimtest::IndexTest;

// Runs the tool with a shell command line; its standard output, and its exit code in *code.
std::string run(const std::string &args, int *code, const std::string &input = "")
{
    std::string command = std::string(QIM_SEARCH_TOOL) + " " + args + " 2>/dev/null";
    if (!input.empty())
        command = "printf '" + input + "' | " + command;
    std::FILE *p = popen(command.c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while (p && (n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    int status = p ? pclose(p) : -1;
    *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

class Tool : public IndexTest {
protected:
    void SetUp() override
    {
        make_db(qimtest::tool_catalogue());
        make_alternates(qimtest::tool_alternates());
        files_ = "--db '" + db_path() + "' --alt '" + alt_path() + "' --cache '" + cache_path() + "'";
    }
    std::string files_;
};

TEST_F(Tool, BuildsSavesAndSearches)
{
    int code;
    // Queries are upper-cased as the application does; each query's list ends with an empty line.
    EXPECT_EQ(run(files_ + " -- love марлена 12", &code), "11\tLOVE\tBORIS\n10\tLove Story\tAnna\n\n"
                                                           "12\tRAIN\tMarlena\n\n"
                                                           "12\tRAIN\tMarlena\n\n");
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(qimtest::fs::exists(cache_path()));
    // The second run reads the cache; queries come from standard input.
    std::string cache = qimtest::read_file(cache_path());
    EXPECT_EQ(run(files_, &code, "rain\\n\\n"), "12\tRAIN\tMarlena\n\n"
                                                "10\tLove Story\tAnna\n11\tLOVE\tBORIS\n12\tRAIN\tMarlena\n\n");
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(qimtest::read_file(cache_path()) == cache);
}

TEST_F(Tool, FlagsAndBlackList)
{
    int code;
    EXPECT_EQ(run(files_ + " --flags 0x17001 -- love", &code), "10\tLove Story\tAnna\n\n"); // live songs, genre 1
    EXPECT_EQ(run(files_ + " --flags 94209 -- love", &code), "10\tLove Story\tAnna\n\n");  // the same in decimal
    qimtest::write_file(dir_.file("black.txt"), "11\n");
    EXPECT_EQ(run(files_ + " --blacklist '" + dir_.file("black.txt") + "' -- love", &code), "10\tLove Story\tAnna\n\n");
    EXPECT_EQ(code, 0);
}

TEST_F(Tool, UsageErrors)
{
    int code;
    for (const std::string &args : std::vector<std::string>{"", "--db x", files_ + " --flags nonsense", files_ + " --bogus 1"}) {
        run(args, &code);
        EXPECT_EQ(code, 2) << args;
    }
    run("--db '" + dir_.file("missing.db") + "' --cache '" + cache_path() + "' -- x", &code);
    EXPECT_EQ(code, 1);
}

} // namespace
