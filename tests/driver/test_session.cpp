// The driver run against the stand-in machine: what it runs from its input, its exit status,
// and how it ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "machine_sim.h"
#include "support/child_process.h"
#include "support/pump.h"

using namespace std::chrono_literals;
using qimtest::ChildProcess;
using qimtest::TempDir;

namespace {

class DriverSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        msim::Options options;
        options.snapshotOnSubscribe = false;
        machine = std::make_unique<msim::Machine>(options);
        std::string error;
        ASSERT_TRUE(machine->start(&error)) << error;
    }

    std::unique_ptr<ChildProcess> startDriver(std::vector<std::string> extra = {})
    {
        std::vector<std::string> args = {"--data", data.path(), "--host", machine->address(), "--linger", "300"};
        args.insert(args.end(), extra.begin(), extra.end());
        auto driver = std::make_unique<ChildProcess>(QIM_DRIVER_EXE, args);
        EXPECT_TRUE(driver->started());
        return driver;
    }

    std::unique_ptr<ChildProcess> startConnected()
    {
        auto driver = startDriver();
        EXPECT_TRUE(driver->waitForOutput("CONNECTED\n", 10000ms)) << driver->out() << driver->err();
        return driver;
    }

    // Closes its input and returns its exit code (-1 when it did not end in time).
    static int endInput(ChildProcess &driver)
    {
        driver.closeInput();
        return driver.waitForExit(10000ms) ? driver.exitCode() : -1;
    }

    static std::string errorLine(int code)
    {
        return "ERROR " + std::to_string(code) + " \"" + qim_api_strerror(code) + "\"\n";
    }

    TempDir data;
    std::unique_ptr<msim::Machine> machine;
};

TEST_F(DriverSession, RunsEveryInputLineAndEndsWell)
{
    auto driver = startConnected();
    // The last line has no newline: it runs all the same.
    driver->write("help\nrequest_counter\nreserve_add 12345 0 0 2 1");
    EXPECT_EQ(endInput(*driver), 0) << driver->err();
    EXPECT_EQ(driver->err(), "");
    EXPECT_NE(driver->out().find("\n  reserve_modify NUM KEY TEMPO MELODY LINES POS FIELD "), std::string::npos);
    EXPECT_NE(driver->out().find("> request_counter = 0\n"), std::string::npos);
    EXPECT_NE(driver->out().find("> reserve_add 12345 0 0 2 1 = 0\n"), std::string::npos) << driver->out();
    EXPECT_NE(driver->out().find("COUNTER 0\n"), std::string::npos);
    EXPECT_TRUE(machine->waitForLine("reserve-add 12345 0 0 2 lines:2", 2000ms));
}

TEST_F(DriverSession, NeverConnectedExitsWith1)
{
    machine->stop();  // the address stays reserved; nothing answers on it
    auto driver = startDriver({"--seconds", "1"});
    ASSERT_TRUE(driver->waitForExit(10000ms));
    EXPECT_EQ(driver->exitCode(), 1);
    EXPECT_NE(driver->err().find("never reached CONNECTED"), std::string::npos) << driver->err();
}

TEST_F(DriverSession, UnreadableFirmwareReplyIsAnErrorLineWithItsText)
{
    machine->setFirmwareLine("fwinfo A B 3.1");
    auto driver = startDriver();
    ASSERT_TRUE(driver->waitForOutput(errorLine(QIM_API_ERROR_FWINFO), 5000ms)) << driver->out();
    EXPECT_EQ(endInput(*driver), 1);
    EXPECT_NE(driver->err().find("never reached CONNECTED, last error -108"), std::string::npos) << driver->err();
}

TEST_F(DriverSession, ConnectionLostAtTheEndExitsWith1)
{
    auto driver = startConnected();
    machine->dropConnection();
    ASSERT_TRUE(driver->waitForOutput(errorLine(QIM_API_ERROR_CONNECTION), 5000ms)) << driver->out();
    EXPECT_EQ(endInput(*driver), 1);
    EXPECT_NE(driver->err().find("ended in error -102"), std::string::npos) << driver->err();
}

TEST_F(DriverSession, RefusedCommandOfTheMachineIsNoFailure)
{
    machine->setKaraokeMode(false);
    auto driver = startConnected();
    driver->write("player_stop\n");
    ASSERT_TRUE(driver->waitForOutput(errorLine(QIM_API_ERROR_NOT_KARAOKE_MODE), 5000ms)) << driver->out();
    EXPECT_EQ(endInput(*driver), 0) << driver->err();
}

// A machine that sends faster than the driver prints must not hold it past its time limit. The
// flood here never ends while the driver runs (topped up to a bounded backlog ahead of what it
// has printed, however fast it prints), so only the limit can end the run: a driver that
// drained the flood before looking at its clock would still be running at the far deadline.
TEST_F(DriverSession, FloodDoesNotHoldItPastItsTimeLimit)
{
    auto driver = startDriver({"--seconds", "2"});
    ASSERT_TRUE(driver->waitForOutput("CONNECTED\n", 10000ms)) << driver->out();
    constexpr size_t kChunkLines = 10000;
    constexpr size_t kBacklogLines = 500000;
    std::string chunk;
    for (size_t i = 0; i < kChunkLines; ++i)
        chunk += "volume 50\r\n";
    size_t sent = 0;
    size_t printed = 0;
    size_t counted = 0; // how much of the output `printed` covers
    const auto farDeadline = std::chrono::steady_clock::now() + 60s;
    while (!driver->waitForExit(0ms)) {
        ASSERT_LT(std::chrono::steady_clock::now(), farDeadline)
            << "the flood held the driver; " << printed << " lines printed";
        const std::string &out = driver->out();
        printed += static_cast<size_t>(std::count(out.begin() + static_cast<std::ptrdiff_t>(counted), out.end(), '\n'));
        counted = out.size();
        // fails once the driver has let go of the link on its way out
        while (sent < printed + kBacklogLines && machine->sendRaw(chunk))
            sent += kChunkLines;
    }
    EXPECT_EQ(driver->exitCode(), 0) << driver->err();
    EXPECT_NE(driver->out().find("VOLUME 50\n"), std::string::npos);
}

// Nothing would be written for seconds (the link is quiet, input stays open): the driver
// still notices at once that nobody reads its output.
TEST_F(DriverSession, EndsPromptlyWhenItsOutputIsClosed)
{
    auto driver = startConnected();
    driver->closeOutput();
    ASSERT_TRUE(driver->waitForExit(2000ms)) << "still running with its output closed";
    EXPECT_EQ(driver->exitCode(), 1);
    EXPECT_NE(driver->err().find("standard output closed"), std::string::npos) << driver->err();
    EXPECT_TRUE(machine->waitForNoClient(2000ms)) << "it disconnected on the way out";
}

} // namespace
