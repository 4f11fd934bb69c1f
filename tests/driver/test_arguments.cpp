// The driver's command line and its listing of commands, and the event lines it prints.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>

#include "driver.h"
#include "support/child_process.h"
#include "support/pump.h"

using namespace std::chrono_literals;
using qimtest::ChildProcess;
using qimtest::TempDir;

namespace {

// One command line the driver must refuse, with a piece of the message it must give.
struct Refusal {
    std::vector<std::string> args;  // "DATA" stands for an existing, empty folder
    std::string message;            // a part of what standard error must say
};

// Runs the driver program once per row and expects exit status 2, the given text on standard error
// and nothing on standard output.
TEST(DriverArguments, RefusedCommandLinesExitWith2AndSayWhy)
{
    TempDir data;
    const std::string notAFolder = data.file("plain-file");
    // A path that exists but is a plain file, for the "not a folder" case.
    qimtest::writeFile(notAFolder, "x");
    const std::vector<Refusal> cases = {
        {{"--data", "DATA", "--seconds", "abc"}, "--seconds takes"},
        {{"--data", "DATA", "--seconds", ""}, "--seconds takes"},
        {{"--data", "DATA", "--seconds", "-1"}, "--seconds takes"},
        {{"--data", "DATA", "--seconds", "nan"}, "--seconds takes"},
        {{"--data", "DATA", "--seconds", "inf"}, "--seconds takes"},
        {{"--data", "DATA", "--seconds", "1e10"}, "--seconds takes"},
        {{"--data", "DATA", "--seconds", "5s"}, "--seconds takes"},
        {{"--data", "DATA", "--linger", "abc"}, "--linger takes"},
        {{"--data", "DATA", "--linger", "-5"}, "--linger takes"},
        {{"--data", "DATA", "--linger", "1e3"}, "--linger takes"},
        {{"--data", "DATA", "--linger", "99999999999999999999"}, "--linger takes"},
        {{"--data", "DATA", "--linger", "3600001"}, "--linger takes"},
        {{"--data", "DATA", "--linger"}, "missing value for --linger"},
        {{"--data", "DATA", "--verbose"}, "unknown option --verbose"},
        {{"--seconds", "1"}, "--data is required"},
        {{"--data", data.file("missing")}, "No such file or directory"},
        {{"--data", notAFolder}, "not a folder"},
        {{"--data", "DATA", "--host", "localhost"}, "not an IPv4 address"},
        {{"--data", "DATA", "--host", "127.0.0.1.5"}, "not an IPv4 address"},
        {{"--data", "DATA", "--host", "::1"}, "IPv6"},
        {{"--data", "DATA", "--host", "::1", "--allow-any-address"}, "IPv6"},
        {{"--data", "DATA", "--host", "192.168.1.101"}, "outside 127.0.0.0/8"},
        {{"--data", "DATA", "--host", ""}, "whole network"},
    };
    for (const Refusal &row : cases) {
        std::vector<std::string> args = row.args;
        // Only now is the placeholder replaced by the real folder; the trace below shows the
        // arguments with "DATA" kept.
        std::replace(args.begin(), args.end(), std::string("DATA"), data.path());
        std::string shown;
        for (const std::string &a : row.args)
            shown += " '" + a + "'";
        // Names the command line in any failure that follows within this iteration.
        SCOPED_TRACE("qim-driver" + shown);

        ChildProcess driver(QIM_DRIVER_EXE, args);
        ASSERT_TRUE(driver.started());
        // A driver that has not exited within 5 seconds fails the case.
        ASSERT_TRUE(driver.waitForExit(5000ms));
        EXPECT_EQ(driver.exitCode(), 2);
        EXPECT_NE(driver.err().find(row.message), std::string::npos) << driver.err();
        EXPECT_EQ(driver.out(), "");
    }
    // After every refused start, the folder holds only the file made above.
    std::vector<std::string> left;
    for (const auto &entry : std::filesystem::directory_iterator(data.path()))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"plain-file"}) << "a refused start writes nothing";
    EXPECT_EQ(qimtest::readFile(notAFolder), "x");
}

// The first word of each row of the listing ("  name ARGS   what it does").
std::set<std::string> listedCommands(const std::string &listing)
{
    std::set<std::string> names;
    std::istringstream in(listing);
    for (std::string line; std::getline(in, line);) {
        // A command row starts with exactly two spaces and then neither a space nor a dash, which
        // leaves out option rows and deeper-indented lines; if the name has no space after it,
        // find gives npos and substr takes the rest, so "  help" yields "help".
        if (line.rfind("  ", 0) == 0 && line.size() > 2 && line[2] != ' ' && line[2] != '-')
            names.insert(line.substr(2, line.find(' ', 2) - 2));
    }
    return names;
}

TEST(DriverHelp, ListsEveryCommandOnceWithItsArguments)
{
    // Every command function of the library, without its qim_api_ prefix, and the driver's own.
    const std::set<std::string> expected = {
        "connect", "disconnect", "player_play", "player_pause", "player_stop", "player_next",
        "set_parameter", "request_player_state_long", "reserve_add", "reserve_priority",
        "reserve_delete", "reserve_move", "reserve_modify", "reserve_clear", "request_counter",
        "request_top_list", "blacklist_add", "blacklist_clear", "blacklist_enable",
        "request_blacklist", "request_blacklist_state", "bga_play_url", "bga_pause", "bga_resume",
        "bga_stop", "bga_set_volume", "help"};
    // Comparing as sets ignores repeats, so the size check below is what catches a command listed
    // twice.
    const std::vector<std::string> names = driver::commandNames();
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected);
    EXPECT_EQ(names.size(), expected.size()) << "no command twice";
    EXPECT_EQ(listedCommands(driver::helpText()), expected);

    const std::string listing = driver::helpText();
    // Each row is checked up to the space after its arguments, so the spelling of each argument
    // list is pinned; brackets mark the optional arguments.
    for (const char *row : {"  reserve_modify NUM KEY TEMPO MELODY LINES POS FIELD ", "  set_parameter PARAMETER VALUE ",
                            "  blacklist_add NUM... ", "  player_play [NUM KEY TEMPO MELODY LINES] "})
        EXPECT_NE(listing.find(row), std::string::npos) << row;

    // --help exits 0, writes nothing to standard error, and shows the option list together with
    // the same command listing.
    ChildProcess driver(QIM_DRIVER_EXE, {"--help"});
    ASSERT_TRUE(driver.waitForExit(5000ms));
    EXPECT_EQ(driver.exitCode(), 0);
    EXPECT_NE(driver.out().find("--seconds"), std::string::npos);
    EXPECT_NE(driver.out().find(listing), std::string::npos) << "--help shows the same listing";
    EXPECT_EQ(driver.err(), "");

    // "help" is a command like the others and returns the listing; with an extra argument its
    // arguments are refused.
    driver::CommandResult help = driver::runCommand("help", "127.0.0.1");
    EXPECT_TRUE(help.argsOk);
    EXPECT_EQ(help.text, listing);
    EXPECT_FALSE(driver::runCommand("help me", "127.0.0.1").argsOk);
}

TEST(DriverEvents, ErrorLineCarriesTheCodesTextQuoted)
{
    // -999 is no known code; its line must still use the text qim_api_strerror gives for it.
    for (int code : {int(QIM_API_ERROR_CONNECTION), int(QIM_API_ERROR_FWINFO), int(QIM_API_ERROR_DEVICE), -999}) {
        qim_api_event event{};
        event.type = QIM_API_EVENT_ERROR;
        event.u.error.code = code;
        EXPECT_EQ(driver::formatEvent(event),
                  "ERROR " + std::to_string(code) + " \"" + qim_api_strerror(code) + "\"");
    }
    // The texts differ, so a line carrying the wrong code's text would be noticed.
    EXPECT_STRNE(qim_api_strerror(QIM_API_ERROR_CONNECTION), qim_api_strerror(QIM_API_ERROR_FWINFO));

    qim_api_event counter{};
    counter.type = QIM_API_EVENT_COUNTER;
    counter.u.counter.counter = 41;
    // Only error lines carry quoted text; a counter event prints its type and number.
    EXPECT_EQ(driver::formatEvent(counter), "COUNTER 41") << "other lines keep their format";
}

} // namespace
