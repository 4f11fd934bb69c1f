// qim-search as a user runs it: paths it must refuse without touching any file, and messages that
// name the file and the cause.
#include "index_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using qimtest::IndexTest;
namespace fs = qimtest::fs;

struct ToolRun {
    int code = -1;
    std::string out, err;
};

// Runs the tool through the shell, with a time limit: a tool that blocks on a FIFO fails the
// test instead of hanging it.
ToolRun run(const std::string &args, const std::string &err_file)
{
    std::string command = "timeout 20 " + std::string(QIM_SEARCH_TOOL) + " " + args + " </dev/null 2>'" + err_file + "'";
    ToolRun r;
    std::FILE *p = popen(command.c_str(), "r");
    char buf[4096];
    size_t n;
    while (p && (n = std::fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    int status = p ? pclose(p) : -1;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = qimtest::read_file(err_file);
    std::remove(err_file.c_str());
    return r;
}

std::string quoted(const std::string &path) { return "'" + path + "'"; }

// What each entry of a folder is: the bytes of a file, the target of a link, or its kind.
std::map<std::string, std::string> snapshot(const fs::path &dir)
{
    std::map<std::string, std::string> entries;
    for (const auto &e : fs::directory_iterator(dir)) {
        std::string name = e.path().filename().string();
        if (e.is_symlink())
            entries[name] = "link to " + fs::read_symlink(e.path()).string();
        else if (e.is_regular_file())
            entries[name] = "file " + qimtest::read_file(e.path().string());
        else
            entries[name] = "kind " + std::to_string(static_cast<int>(e.status().type()));
    }
    return entries;
}

class QimSearch : public IndexTest {
protected:
    void SetUp() override
    {
        make_db(qimtest::tool_catalogue());
        make_alternates(qimtest::tool_alternates());
    }
    std::string f(const std::string &name) const { return dir_.file(name); }
    // Standard error goes beside the folder whose files the tests compare.
    std::string err_file() const { return err_dir_.file("stderr.txt"); }
    std::string args(const std::string &db, const std::string &alt, const std::string &cache) const
    {
        return "--db " + quoted(db) + (alt.empty() ? "" : " --alt " + quoted(alt)) + " --cache " + quoted(cache);
    }
    qimtest::TempDir err_dir_;
};

TEST_F(QimSearch, RefusedPathsLeaveEveryFileAsItWas)
{
    ASSERT_EQ(mkfifo(f("fifo").c_str(), 0600), 0);
    fs::create_directory(f("folder"));
    fs::create_symlink(db_path(), f("db-link"));
    fs::create_hard_link(alt_path(), f("alt-hard-link"));
    fs::create_symlink("/dev/null", f("null-link"));
    fs::create_symlink("/dev/zero", f("zero-link"));
    qimtest::write_file(f("notes.txt"), "my notes, not an index\n");
    qimtest::write_file(f("empty.index"), "");
    // A file that begins like a cache but is cut short: not the cache's magic either.
    qimtest::write_file(f("short.index"), "QIM-MANAGER");

    const std::string db = db_path(), alt = alt_path();
    const struct {
        const char *what;
        std::string args;
        std::string file; // the file the message must name
        std::string cause;
    } cases[] = {
        {"cache is the database", args(db, alt, db), db, "song database"},
        {"cache is the alternates file", args(db, alt, alt), alt, "alternates file"},
        {"cache is a link to the database", args(db, alt, f("db-link")), f("db-link"), "song database"},
        {"cache is a hard link to the alternates", args(db, alt, f("alt-hard-link")), f("alt-hard-link"),
         "alternates file"},
        {"cache is a FIFO", args(db, alt, f("fifo")), f("fifo"), "not a regular file"},
        {"cache is a device", args(db, alt, f("null-link")), f("null-link"), "not a regular file"},
        {"cache is a folder", args(db, alt, f("folder")), f("folder"), "not a regular file"},
        {"cache is some other file", args(db, alt, f("notes.txt")), f("notes.txt"), "not an index cache"},
        {"cache is an empty file", args(db, alt, f("empty.index")), f("empty.index"), "not an index cache"},
        {"cache is cut inside the magic", args(db, alt, f("short.index")), f("short.index"), "not an index cache"},
        {"database is a FIFO", args(f("fifo"), alt, cache_path()), f("fifo"), "not a regular file"},
        {"database is a device", args(f("zero-link"), alt, cache_path()), f("zero-link"), "not a regular file"},
        {"database is a folder", args(f("folder"), alt, cache_path()), f("folder"), "not a regular file"},
        {"alternates is a FIFO", args(db, f("fifo"), cache_path()), f("fifo"), "not a regular file"},
        {"alternates is a device", args(db, f("null-link"), cache_path()), f("null-link"), "not a regular file"},
    };
    const auto before = snapshot(dir_.path());
    for (const auto &c : cases) {
        ToolRun r = run(c.args + " -- love", err_file());
        EXPECT_EQ(r.code, 2) << c.what << "\n" << r.err;
        EXPECT_NE(r.err.find(c.file), std::string::npos) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find(c.cause), std::string::npos) << c.what << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_TRUE(snapshot(dir_.path()) == before) << c.what;
    }
    EXPECT_FALSE(fs::exists(cache_path()));
}

// An index cache that is there is read, and replaced when stale: the refusals leave it usable.
TEST_F(QimSearch, AnExistingCacheIsUsedAndRebuilt)
{
    ToolRun first = run(args(db_path(), alt_path(), cache_path()) + " -- rain", err_file());
    ASSERT_EQ(first.code, 0) << first.err;
    EXPECT_EQ(first.out, "12\tRAIN\tMarlena\n\n");
    // The database changes: the cache is stale, and the tool replaces it.
    fs::remove(db_path());
    make_db({{13, "RAINBOW", "Zed"}});
    ToolRun second = run(args(db_path(), alt_path(), cache_path()) + " -- rainbow", err_file());
    EXPECT_EQ(second.code, 0) << second.err;
    EXPECT_EQ(second.out, "13\tRAINBOW\tZed\n\n");
    EXPECT_NE(second.err.find("saved"), std::string::npos) << second.err;
}

// Files the tool cannot use: the message names the file (database or alternates) and the cause.
TEST_F(QimSearch, OpenFailuresNameTheFileAndTheCause)
{
    qimtest::write_file(f("text.db"), std::string(4096, 'x'));
    qimtest::exec_sql(f("other.db"), "CREATE TABLE something(a);");
    const struct {
        const char *what;
        std::string db;
        std::string cause;
    } cases[] = {
        {"missing database", f("missing.db"), "No such file or directory"},
        {"not SQLite", f("text.db"), "file is not a database"},
        {"no song tables", f("other.db"), "not a song database"},
    };
    for (const auto &c : cases) {
        ToolRun r = run(args(c.db, alt_path(), cache_path()) + " -- love", err_file());
        EXPECT_EQ(r.code, 1) << c.what;
        EXPECT_NE(r.err.find("song database " + c.db), std::string::npos) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find(c.cause), std::string::npos) << c.what << ": " << r.err;
    }
    if (geteuid() != 0) {
        // Permission is blamed on the alternates file, not on the database.
        fs::permissions(alt_path(), fs::perms::none);
        ToolRun r = run(args(db_path(), alt_path(), cache_path()) + " -- love", err_file());
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find("alternates file " + alt_path() + ": Permission denied"), std::string::npos) << r.err;
    }
}

TEST_F(QimSearch, MissingAlternatesIsAWarning)
{
    ToolRun r = run(args(db_path(), f("missing.txt"), cache_path()) + " -- rain", err_file());
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "12\tRAIN\tMarlena\n\n");
    EXPECT_NE(r.err.find("warning: alternates file " + f("missing.txt") + " does not exist"), std::string::npos)
        << r.err;
}

TEST_F(QimSearch, FlagsAreDecimalOrHexAndListedInTheHelp)
{
    const std::string files = args(db_path(), alt_path(), cache_path());
    // Live songs of genre 1, by title: 94209 = 0x17001. A leading zero is no octal.
    for (const char *flags : {"94209", "094209", "0x17001", "0X17001"}) {
        ToolRun r = run(files + " --flags " + flags + " -- love", err_file());
        EXPECT_EQ(r.code, 0) << flags << r.err;
        EXPECT_EQ(r.out, "10\tLove Story\tAnna\n\n") << flags;
    }
    for (const char *flags : {"0x", "-1", "0x-1", "1e3", "4294967296"})
        EXPECT_EQ(run(files + " --flags " + flags + " -- love", err_file()).code, 2) << flags;
    ToolRun help = run("--help", err_file());
    EXPECT_EQ(help.code, 0);
    for (const char *bit : {"0x1000", "0x2000", "0x4000", "0x8000", "0x10000", "0x20000", "0x40000", "0xFFF"})
        EXPECT_NE(help.out.find(bit), std::string::npos) << bit;
}

TEST_F(QimSearch, BlackListLinesThatAreNoNumbersAreReported)
{
    const std::string files = args(db_path(), alt_path(), cache_path());
    qimtest::write_file(f("black.txt"), "11\n\n  12 \nabc\n");
    ToolRun r = run(files + " --blacklist " + quoted(f("black.txt")) + " -- love", err_file());
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(f("black.txt") + ":4: not a song number: 'abc'"), std::string::npos) << r.err;
    qimtest::write_file(f("black.txt"), "11\n\n  12 \n");
    r = run(files + " --blacklist " + quoted(f("black.txt")) + " -- love rain", err_file());
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "10\tLove Story\tAnna\n\n\n");
}

} // namespace
