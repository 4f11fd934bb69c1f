// The command-line program: values and served files are checked before anything is bound.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "support/child_process.h"

using namespace std::chrono_literals;
using qimtest::ChildProcess;

namespace {

struct Refusal {
    std::vector<std::string> args;  // "DIR/" is replaced by a scratch folder
    std::string message;            // a part of what standard error must say
};

TEST(SimCommandLine, RefusedArgumentsExitWith2BeforeStarting) {
    char pattern[] = "/tmp/machine-sim-cli-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    std::ofstream(dir + "/content.db") << "served";
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);

    const std::vector<Refusal> cases = {
        {{"--seconds", "abc"}, "--seconds takes"},
        {{"--seconds", "-1"}, "--seconds takes"},
        {{"--seconds", "1.5"}, "--seconds takes"},
        {{"--seconds", "99999999999999999999"}, "--seconds takes"},
        {{"--seconds", "9223372036854775807"}, "--seconds takes"},
        {{"--seconds", "31536001"}, "--seconds takes"},
        {{"--db", "DIR/missing.db"}, "--db DIR/missing.db: cannot be read"},
        {{"--db", "DIR/content.db", "--alt", "DIR/missing.txt"}, "--alt DIR/missing.txt: cannot be read"},
        {{"--db", "DIR/"}, "not a regular file"},
        {{"--alt", "DIR/fifo"}, "not a regular file"},
        {{"--protocol-version", "xyz"}, "--protocol-version takes"},
        {{"--protocol-version", "-1"}, "--protocol-version takes"},
        {{"--protocol-version", "100000000"}, "--protocol-version takes"},
        {{"--version", "30001"}, "unknown argument '--version'"},
        {{"--seconds"}, "--seconds needs a value"},
    };
    for (const Refusal& row : cases) {
        std::vector<std::string> args;
        std::string shown, message = row.message;
        for (std::string a : row.args) {
            shown += " " + a;
            if (a.rfind("DIR/", 0) == 0) a = dir + a.substr(3);
            args.push_back(a);
        }
        if (message.find("DIR/") != std::string::npos) message.replace(message.find("DIR/"), 3, dir);
        SCOPED_TRACE("machine-sim" + shown);
        // A refusal comes before any address is bound, so an address outside loopback would be
        // refused too: the refusal of the value must come first and say so.
        args.insert(args.begin(), {"--address", "127.0.0.1"});
        ChildProcess sim(MACHINE_SIM_EXE, args);
        ASSERT_TRUE(sim.started());
        ASSERT_TRUE(sim.waitForExit(5000ms)) << "started instead of refusing";
        EXPECT_EQ(sim.exitCode(), 2);
        EXPECT_NE(sim.err().find(message), std::string::npos) << sim.err();
        EXPECT_EQ(sim.out().find("listening"), std::string::npos);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
