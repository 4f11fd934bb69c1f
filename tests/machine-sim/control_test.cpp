// The control connection: firmware reply, the received log, connection faults, split writes.
#include "sim_client.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace simtest;

namespace {

// Each test gets a rig whose machine is already started and whose client is already connected.
// SetUp stops the test before its body if the start fails (its error text is shown) or if the
// connection fails. m() and c() are short names for the rig's machine and client.
class SimControl : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(rig.start(&error)) << error;
        ASSERT_TRUE(rig.connect());
    }
    msim::Machine& m() { return rig.machine; }
    Client& c() { return rig.client; }
    Rig rig;
};

// `before` is taken before anything is sent, so it bounds the first logged time from below. The
// three writes split a CR from its LF and cut "third" in two. Exactly four logged lines, with no
// CR left on "second", show that the machine joins the pieces and ends a line only at CRLF.
TEST_F(SimControl, AnswersFwinfoAndLogsEveryLineWithItsTime) {
    auto before = msim::Clock::now();
    c().sendLine("fwinfo");
    EXPECT_EQ(c().readLine(), "fwinfo QIM-K1 QIMOS 3.3.124");
    c().send("hello 1\r\nsecond\r");
    c().send("\nthi");
    c().send("rd\r\n");
    // The log fills on the machine's side, so the test waits for the last line before reading
    // lines(). Reading earlier could see fewer than four.
    ASSERT_TRUE(m().waitForLine("third", milliseconds(2000)));
    auto lines = m().lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].text, "fwinfo");
    EXPECT_EQ(lines[1].text, "hello 1");
    EXPECT_EQ(lines[2].text, "second");
    EXPECT_EQ(lines[3].text, "third");
    EXPECT_GE(lines[0].time, before);
    EXPECT_LE(lines[0].time, lines[3].time);
    // The rig's first client is the machine's connection 1.
    // DropConnectionEndsTheStreamAndANewClientIsAccepted shows the count going on to 2.
    EXPECT_EQ(lines[0].connection, 1);
    EXPECT_EQ(m().countLines("fwinfo", true), 1);
    // An unknown request is refused in words, and the link stays.
    EXPECT_EQ(c().readLine(), "error unknown-command");
    // clearLog empties the received log at once, with no wait.
    m().clearLog();
    EXPECT_TRUE(m().lines().empty());
}

// The set line is sent back as given, in place of the built-in reply. An empty line means no
// answer at all: the 200 ms read times out and readLine gives an empty optional.
TEST_F(SimControl, FirmwareLineIsSettableOrAbsent) {
    m().setFirmwareLine("fwinfo A B 3.1");
    c().sendLine("fwinfo");
    EXPECT_EQ(c().readLine(), "fwinfo A B 3.1");
    m().setFirmwareLine("");
    c().sendLine("fwinfo");
    EXPECT_FALSE(c().readLine(milliseconds(200)));
}

// A silent machine still logs what it receives, as waitForLine shows, but sends nothing back.
// readFor returns an empty string after 200 ms.
TEST_F(SimControl, SilentMachineLogsButNeverAnswers) {
    m().setSilent(true);
    c().sendLine("fwinfo");
    c().sendLine("counter");
    ASSERT_TRUE(m().waitForLine("counter", milliseconds(2000)));
    EXPECT_EQ(c().readFor(milliseconds(200)), "");
    // Lines pushed on purpose still go out.
    EXPECT_TRUE(m().sendLine("counter 7"));
    EXPECT_EQ(c().readLine(), "counter 7");
}

// After the drop the client reads end of stream, and the machine reports that no client is left.
// sendLine then returns false because there is nobody to send to. The next client to connect is
// counted as connection 2, and its lines are logged with that number.
TEST_F(SimControl, DropConnectionEndsTheStreamAndANewClientIsAccepted) {
    m().dropConnection();
    EXPECT_TRUE(c().waitForEof());
    EXPECT_TRUE(m().waitForNoClient(milliseconds(2000)));
    EXPECT_FALSE(m().sendLine("counter 1"));

    Client second;
    ASSERT_TRUE(second.connect(m().address()));
    ASSERT_TRUE(m().waitForConnectionCount(2, milliseconds(2000)));
    second.sendLine("fwinfo");
    EXPECT_TRUE(second.readLine());
    EXPECT_EQ(m().lines().back().connection, 2);
}

// A second connection ends the first client's stream. clientConnected stays true because the
// second client now holds the link, and it is answered.
TEST_F(SimControl, ANewConnectionReplacesTheOld) {
    Client second;
    ASSERT_TRUE(second.connect(m().address()));
    ASSERT_TRUE(m().waitForConnectionCount(2, milliseconds(2000)));
    EXPECT_TRUE(c().waitForEof());
    EXPECT_TRUE(m().clientConnected());
    second.sendLine("fwinfo");
    EXPECT_TRUE(second.readLine());
}

// connectionCount counts connections accepted so far, not open ones. It stays at 1 after the only
// client has gone.
TEST_F(SimControl, ClientClosingIsNoticed) {
    c().close();
    EXPECT_TRUE(m().waitForNoClient(milliseconds(2000)));
    EXPECT_EQ(m().connectionCount(), 1);
}

// sendRaw adds nothing to its bytes, while sendLine appends CRLF. The two go into the stream in
// call order with nothing between them, so the raw "coun" runs straight into "hello".
TEST_F(SimControl, SendLineAndRawGoOutAsGiven) {
    EXPECT_TRUE(m().sendRaw("counter 1\r\ncounter 2\r\ncoun"));
    EXPECT_TRUE(m().sendLine("hello"));
    EXPECT_EQ(c().readFor(milliseconds(200)), "counter 1\r\ncounter 2\r\ncounhello\r\n");
}

// readPieces keeps reading until the reply's length is in and returns each read separately. With
// BeforeLf and a 100 ms delay, the reply is cut just before its LF, and the two parts arrive as
// two reads.
TEST_F(SimControl, CrLfSplitLandsInTwoReads) {
    m().setSplitMode(msim::SplitMode::BeforeLf, {}, milliseconds(100));
    c().sendLine("fwinfo");
    std::string expected = "fwinfo QIM-K1 QIMOS 3.3.124\r\n";
    auto pieces = c().readPieces(expected.size());
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0], "fwinfo QIM-K1 QIMOS 3.3.124\r");
    EXPECT_EQ(pieces[1], "\n");
}

// The reply is 29 bytes. Byte by byte, the test asks only for more than five pieces, because bytes
// that arrive close together may merge into one read. With the pattern {4, 100}, the first piece
// is 4 bytes ("fwin"). The next size, 100, exceeds the 25 bytes left, so the rest arrives whole.
// Off sends the reply in a single write.
TEST_F(SimControl, ByteByByteAndPatternSplitDeliverTheSameBytesInPieces) {
    std::string expected = "fwinfo QIM-K1 QIMOS 3.3.124\r\n";

    m().setSplitMode(msim::SplitMode::ByteByByte, {}, milliseconds(3));
    c().sendLine("fwinfo");
    auto bytes = c().readPieces(expected.size());
    std::string joined;
    for (auto& p : bytes) joined += p;
    EXPECT_EQ(joined, expected);
    EXPECT_GT(bytes.size(), 5u);

    m().setSplitMode(msim::SplitMode::Pattern, {4, 100}, milliseconds(60));
    c().sendLine("fwinfo");
    auto pattern = c().readPieces(expected.size());
    ASSERT_EQ(pattern.size(), 2u);
    EXPECT_EQ(pattern[0], "fwin");
    EXPECT_EQ(pattern[1], expected.substr(4));

    m().setSplitMode(msim::SplitMode::Off);
    c().sendLine("fwinfo");
    EXPECT_EQ(c().readPieces(expected.size()).size(), 1u);
}

// The override matches on the first word, so "counter now" hits it. The function gets the whole
// received line and its lines are sent in order. Setting nullptr removes it, and the built-in
// "counter 0" answer comes back.
TEST_F(SimControl, ReplyOverrideReplacesAndRestoresARequest) {
    m().setReplyOverride("counter", [](const std::string& line) {
        return std::vector<std::string>{"counter 99", "echo " + line};
    });
    c().sendLine("counter now");
    EXPECT_EQ(c().readLine(), "counter 99");
    EXPECT_EQ(c().readLine(), "echo counter now");
    m().setReplyOverride("counter", nullptr);
    c().sendLine("counter");
    EXPECT_EQ(c().readLine(), "counter 0");
}

// `seen` is filled from the onLine callback under `mu` and read by the test under the same lock.
// Once the fwinfo reply has been read, the callback has already seen that line.
TEST(SimControlOptions, OnLineSeesEveryLine) {
    std::vector<std::string> seen;
    std::mutex mu;
    msim::Options options;
    options.onLine = [&](const std::string& line) {
        std::lock_guard<std::mutex> lock(mu);
        seen.push_back(line);
    };
    Rig rig(options);
    std::string error;
    ASSERT_TRUE(rig.start(&error)) << error;
    ASSERT_TRUE(rig.connect());
    rig.client.sendLine("fwinfo");
    ASSERT_TRUE(rig.client.readLine());
    std::lock_guard<std::mutex> lock(mu);
    EXPECT_EQ(seen, std::vector<std::string>{"fwinfo"});
}

// Eight MiB sent to a client that never reads fills the socket buffers. stop must still return,
// leave running() false and close the link, so that the client reads end of stream within 5 s.
TEST(SimControlStop, StopWithAConnectedClientAndPendingOutputReturns) {
    Rig rig;
    std::string error;
    ASSERT_TRUE(rig.start(&error)) << error;
    ASSERT_TRUE(rig.connect());
    // A client that never reads: the machine must not hang in its writes.
    rig.machine.sendRaw(std::string(8 * 1024 * 1024, 'x'));
    rig.machine.stop();
    EXPECT_FALSE(rig.machine.running());
    EXPECT_TRUE(rig.client.waitForEof(milliseconds(5000)));
}

}  // namespace
