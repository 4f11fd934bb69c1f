// The control connection against the stand-in machine: the opening sequence, the line reader,
// reply dispatch, link failure with re-discovery, the silence watch, disconnecting, and the
// restart storm.
#include "machine_sim.h"
#include "qim_context.h"
#include "qim_test_hooks.h"
#include "support/pump.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using qimtest::Pump;
using qimtest::TempDir;

std::atomic<int64_t> fakeNow{1000000};
int64_t fakeClock()
{
    return fakeNow.load();
}

// Answers every probe on UDP 2201 of its address like a machine would, but nothing listens on
// TCP 2202 there: the control connection is refused. It takes the first free 127.0.2.N (the
// exclusive UDP bind is the lock), so that copies of a test can run side by side.
class ProbeOnlyResponder {
public:
    ProbeOnlyResponder()
    {
        for (int n = 2; n < 255 && !bound_; n++) {
            fd_ = socket(AF_INET, SOCK_DGRAM, 0);
            address_ = "127.0.2." + std::to_string(n);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(QIM_API_DISCOVERY_PORT);
            inet_pton(AF_INET, address_.c_str(), &addr.sin_addr);
            bound_ = bind(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
            if (!bound_)
                close(fd_);
        }
        if (!bound_) {
            fd_ = -1;
            return;
        }
        timeval tick{0, 20000};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tick, sizeof tick);
        thread_ = std::thread([this] { serve(); });
    }
    ~ProbeOnlyResponder()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            close(fd_);
    }
    bool bound() const { return bound_; }
    const char *address() const { return address_.c_str(); }

private:
    void serve()
    {
        while (!stop_) {
            uint8_t probe[64];
            sockaddr_in from{};
            socklen_t fromlen = sizeof from;
            ssize_t n = recvfrom(fd_, probe, sizeof probe, 0, reinterpret_cast<sockaddr *>(&from), &fromlen);
            if (n != 12)
                continue;
            uint8_t answer[60] = {0xAB, 0xAA, 0xAC, 0xAA};
            answer[56] = 0x01;
            answer[58] = 0x03; // version 0x00030001
            sendto(fd_, answer, sizeof answer, 0, reinterpret_cast<sockaddr *>(&from), fromlen);
        }
    }

    std::string address_;
    int fd_ = -1;
    bool bound_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class Connection : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(qim_api_init(dir.file("content.db").c_str(), nullptr,
                               dir.file("alternate.txt").c_str(), nullptr),
                  0);
    }

    void startMachine(msim::Options options = {})
    {
        machine = std::make_unique<msim::Machine>(options);
        std::string error;
        ASSERT_TRUE(machine->start(&error)) << error;
    }

    // Connects and waits for the connected state (no files served: nothing to download).
    void connectFully()
    {
        ASSERT_EQ(qim_api_connect(machine->address().c_str()), 0);
        ASSERT_TRUE(pump.untilState(QIM_API_STATE_CONNECTED, 3000ms))
            << "state " << qim_api_get_state();
    }

    // Sends raw bytes and gives the library time to take them in a read of their own.
    void sendPiece(const std::string &bytes)
    {
        ASSERT_TRUE(machine->sendRaw(bytes));
        pump.runFor(40ms);
    }

    std::vector<int32_t> counters() const
    {
        std::vector<int32_t> out;
        for (const auto &e : pump.events)
            if (e->type == QIM_API_EVENT_COUNTER)
                out.push_back(e->u.counter.counter);
        return out;
    }

    TempDir dir;
    std::unique_ptr<msim::Machine> machine;
    Pump pump;
};

TEST_F(Connection, OpeningSequenceUpToSubscribe)
{
    startMachine();
    connectFully();
    ASSERT_TRUE(machine->waitForLine("subscribe", 2000ms));
    std::vector<std::string> lines = machine->lineTexts();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
              (std::vector<std::string>{"fwinfo", "dbinfo", "alterinfo", "subscribe"}));

    const qim_api_event *fw = pump.last(QIM_API_EVENT_FW_INFO);
    ASSERT_NE(fw, nullptr);
    EXPECT_EQ(fw->u.fw_info.major, 3);
    EXPECT_EQ(fw->u.fw_info.minor, 3);
    EXPECT_EQ(fw->u.fw_info.build, 124);
    EXPECT_STREQ(fw->u.fw_info.word, "QIMOS");
    auto types = pump.types();
    auto fwAt = std::find(types.begin(), types.end(), QIM_API_EVENT_FW_INFO);
    auto connectedAt = std::find(types.begin(), types.end(), QIM_API_EVENT_CONNECTED);
    EXPECT_LT(fwAt, connectedAt);
    EXPECT_EQ(pump.count(QIM_API_EVENT_DB_SYNC_STARTED), 0u) << "both copies current (CRC 0)";
    ASSERT_NE(qim_api_local_ip(), nullptr);
    EXPECT_STREQ(qim_api_local_ip(), "127.0.0.1");
    EXPECT_STREQ(qim_ctx->host, machine->address().c_str());
    EXPECT_EQ(qim_api_send("counter\r\n"), 0);
    EXPECT_TRUE(pump.until([&] { return machine->countLines("counter", true) == 1; }, 2000ms));
}

// The line reader on its own: bytes arriving in pieces, as reads would bring them.
TEST_F(Connection, LineReaderSplitsAndJoins)
{
    struct Row {
        std::vector<std::string> reads;
        std::vector<std::string> events;
    } rows[] = {
        {{"counter 5\r\n"}, {"counter 5"}},
        {{"coun", "ter 5\r\n"}, {"counter 5"}},
        {{"counter 1\r\ncounter 2\r\ncoun", "ter 3\r\n"}, {"counter 1", "counter 2", "counter 3"}},
        {{"counter 4\r", "\ncounter 6\r\n"}, {"counter 4", "counter 6"}}, // CR LF split between reads
        {{"counter 4", "\r", "\n"}, {"counter 4"}},
        {{"counter 1\r\n\r\ncounter 2\r\n"}, {"counter 1", "counter 2"}},
        {{"hello 1\r\ncounter 3\r\n"}, {"counter 3"}},
        {{"counter 5"}, {}}, // waits for its line end
        {{"\n", "counter 1\r\n"}, {}}, // an LF alone ends nothing: one line "\ncounter 1"
        {{std::string("hello\0 1\r\ncounter 2\r\n", 21)}, {"counter 2"}}, // a NUL ends no search
        {{"player-state-long\trunning\t7\tA\tT\t1\t2\r\n"}, {"type 12"}},
        {{"player-state running 7 0 0 2 _ 1 2\r\n"}, {"type 11"}},
        {{"top-list 1 2 3\r\nvolume 9\r\n"}, {"type 9", "type 15"}},
    };
    for (const Row &row : rows) {
        std::ostringstream name;
        for (const auto &r : row.reads)
            name << '[' << r << ']';
        SCOPED_TRACE(name.str());
        qim_str_free(qim_ctx->partial);
        qim_ctx->partial = nullptr;
        for (const auto &r : row.reads)
            qim_line_reader_feed(r.data(), r.size());
        std::vector<std::string> seen;
        qim_api_event *event = nullptr;
        while (qim_api_poll(&event)) {
            if (event->type == QIM_API_EVENT_COUNTER)
                seen.push_back("counter " + std::to_string(event->u.counter.counter));
            else
                seen.push_back("type " + std::to_string(event->type));
            qim_api_free_event(&event);
        }
        EXPECT_EQ(seen, row.events);
    }
}

TEST_F(Connection, PartialLineIsCappedAtOneMebibyte)
{
    std::string chunk(65536, 'x');
    for (int i = 0; i < 16; i++)
        qim_line_reader_feed(chunk.data(), chunk.size());
    Pump quiet;
    quiet.runFor(5ms);
    EXPECT_TRUE(quiet.events.empty()) << "exactly 1 MiB is still a line in the making";
    qim_line_reader_feed("x", 1);
    quiet.runFor(5ms);
    EXPECT_EQ(quiet.errors(), std::vector<int32_t>{QIM_API_ERROR_CONNECTION});
    EXPECT_EQ(qim_api_get_state(), QIM_API_STATE_ERROR);
    EXPECT_EQ(qim_ctx->partial, nullptr);
}

TEST_F(Connection, PiecesFromTheMachineMakeWholeLines)
{
    msim::Options options;
    options.snapshotOnSubscribe = false; // nothing of the machine's own between the pieces
    startMachine(options);
    connectFully();
    pump.clear();
    sendPiece("coun");
    sendPiece("ter 5\r\n");
    sendPiece("counter 1\r\ncounter 2\r\ncoun");
    sendPiece("ter 3\r\ncounter 4\r");
    sendPiece("\nhello 1\r\n");
    machine->setSplitMode(msim::SplitMode::ByteByByte, {}, 2ms);
    ASSERT_TRUE(machine->sendLine("counter 6"));
    machine->setSplitMode(msim::SplitMode::BeforeLf, {}, 30ms);
    ASSERT_TRUE(machine->sendLine("counter 7"));
    ASSERT_TRUE(pump.until([&] { return counters().size() >= 7; }, 3000ms))
        << testing::PrintToString(counters()) << " " << testing::PrintToString(pump.types());
    pump.runFor(50ms);
    EXPECT_EQ(counters(), (std::vector<int32_t>{5, 1, 2, 3, 4, 6, 7}));
    EXPECT_TRUE(pump.errors().empty());
    EXPECT_EQ(qim_api_get_state(), QIM_API_STATE_CONNECTED) << "an unknown word leaves the link up";
}

// The caller sleeps between polls on the library's descriptor: a line from the machine must wake
// it without a poll in between, and a link with nothing new must not (or the caller would spin).
TEST_F(Connection, TheWakeDescriptorIsReadableExactlyWhileInputWaits)
{
    const int fd = qim_api_fd();
    ASSERT_GE(fd, 0);
    msim::Options options;
    options.snapshotOnSubscribe = false;
    startMachine(options);
    connectFully();
    pump.runFor(100ms);
    pump.clear();
    while (pump.pollOnce()) {
    }
    pollfd wake{fd, POLLIN, 0};
    EXPECT_EQ(poll(&wake, 1, 0), 0) << "nothing new, yet the descriptor says there is";

    ASSERT_TRUE(machine->sendLine("counter 9"));
    wake.revents = 0;
    ASSERT_EQ(poll(&wake, 1, 3000), 1) << "a line arrived and the descriptor did not say so";
    EXPECT_TRUE(wake.revents & POLLIN);
    ASSERT_TRUE(pump.until([&] { return counters().size() == 1; }, 3000ms));
    EXPECT_EQ(counters(), (std::vector<int32_t>{9}));
    while (pump.pollOnce()) {
    }
    wake.revents = 0;
    EXPECT_EQ(poll(&wake, 1, 0), 0) << "the line was taken, yet the descriptor still says input";
}

TEST_F(Connection, UnreadableFirmwareReplyEndsTheLinkForGood)
{
    startMachine();
    for (const char *line : {"fwinfo A B 3.1", "fwinfo", "fwinfo A B", "fwinfo A B x.1.2", "fwinfo A 3.1.2"}) {
        SCOPED_TRACE(line);
        machine->setFirmwareLine(line);
        machine->clearLog();
        pump.clear();
        ASSERT_EQ(qim_api_connect(machine->address().c_str()), 0);
        ASSERT_TRUE(pump.untilEvent(QIM_API_EVENT_ERROR, 3000ms));
        EXPECT_EQ(pump.errors(), std::vector<int32_t>{QIM_API_ERROR_FWINFO});
        EXPECT_EQ(qim_api_get_state(), QIM_API_STATE_ERROR);
        EXPECT_EQ(pump.count(QIM_API_EVENT_FW_INFO), 0u);
        EXPECT_FALSE(uv_is_active(reinterpret_cast<uv_handle_t *>(&qim_ctx->discovery_timer)))
            << "no re-discovery";
        pump.runFor(50ms);
        EXPECT_EQ(machine->countLines("dbinfo"), 0);
        qim_api_disconnect();
    }
}

// The replies of the opening sequence count only while the link waits for them: arriving on a
// healthy connection they change nothing, and the link carries on.
TEST_F(Connection, StrayOpeningRepliesLeaveAHealthyLinkAlone)
{
    msim::Options options;
    options.snapshotOnSubscribe = false;
    startMachine(options);
    connectFully();
    ASSERT_TRUE(machine->waitForLine("subscribe", 2000ms));
    const char *strays[] = {
        "fwinfo QIM-K1 QIMOS 3.3.124", // valid: would run the whole synchronisation again
        "fwinfo garbage",              // unreadable: would fail the link with -108
        "dbinfo zz",                   // unreadable: -103
        "dbinfo deadbeef 1000",        // valid: would start a download mid-session
        "alterinfo zz",
        "alterinfo deadbeef 10",
    };
    for (const char *stray : strays) {
        SCOPED_TRACE(stray);
        pump.clear();
        machine->clearLog();
        ASSERT_TRUE(machine->sendLine(stray));
        ASSERT_TRUE(machine->sendLine("counter 42"));
        ASSERT_TRUE(pump.untilEvent(QIM_API_EVENT_COUNTER, 2000ms)) << "the link still carries lines";
        pump.runFor(30ms);
        EXPECT_EQ(pump.types(), std::vector<uint32_t>{QIM_API_EVENT_COUNTER}) << "no event of its own";
        EXPECT_EQ(qim_api_get_state(), QIM_API_STATE_CONNECTED);
        for (const std::string &line : machine->lineTexts())
            EXPECT_EQ(line, "player-state") << "nothing asked of the machine";
    }
}

// A machine that floods the link: every event arrives, in order, while the queue stays bounded
// because reading waits for the caller.
TEST_F(Connection, AFloodIsTakenInOrderWithABoundedQueue)
{
    msim::Options options;
    options.snapshotOnSubscribe = false;
    startMachine(options);
    connectFully();
    pump.clear();
    const int total = 200000, chunk = 10000;
    for (int first = 1; first <= total; first += chunk) {
        std::string lines;
        for (int n = first; n < first + chunk; n++)
            lines += "counter " + std::to_string(n) + "\r\n";
        ASSERT_TRUE(machine->sendRaw(lines));
    }
    // the shortest line is "counter 1\r\n"; one read in hand is dispatched whole
    const size_t bound = QIM_QUEUE_LIMIT + QIM_READ_BUFFER_SIZE / 11 + 1;
    size_t peak = 0, polls = 0, longestDrain = 0, drain = 0;
    int32_t next = 1;
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (next <= total && std::chrono::steady_clock::now() < deadline) {
        peak = std::max(peak, qim_ctx->queued);
        qim_api_event *event = nullptr;
        if (!qim_api_poll(&event)) {
            longestDrain = std::max(longestDrain, drain);
            drain = 0;
            std::this_thread::sleep_for(100us);
            continue;
        }
        polls++;
        drain++;
        qimtest::EventPtr owned(event);
        if (event->type == QIM_API_EVENT_COUNTER) {
            ASSERT_EQ(event->u.counter.counter, next) << "in order, none lost";
            next++;
        }
        ASSERT_NE(event->type, static_cast<uint32_t>(QIM_API_EVENT_ERROR));
    }
    EXPECT_EQ(next, total + 1);
    EXPECT_GT(peak, static_cast<size_t>(QIM_QUEUE_LIMIT)) << "the flood did fill the queue";
    EXPECT_LE(peak, bound);
    EXPECT_EQ(qim_api_get_state(), QIM_API_STATE_CONNECTED);
    EXPECT_EQ(qim_ctx->read_paused, 0) << "reading goes on once the queue has drained";
}

TEST_F(Connection, LostLinkIsFoundAgainAtItsLastAddress)
{
    startMachine();
    connectFully();
    pump.clear();
    machine->clearLog();
    machine->dropConnection();
    auto dropped = std::chrono::steady_clock::now();
    ASSERT_TRUE(pump.untilEvent(QIM_API_EVENT_ERROR, 2000ms));
    EXPECT_EQ(pump.errors(), std::vector<int32_t>{QIM_API_ERROR_CONNECTION});
    EXPECT_EQ(qim_api_get_state(), QIM_API_STATE_ERROR);

    ASSERT_TRUE(pump.until([&] { return !machine->probes().empty(); }, 15000ms));
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(machine->probes()[0].time - dropped);
    EXPECT_GE(waited.count(), 4900);
    EXPECT_LT(waited.count(), 9900) << "the first round, not a later one";
    EXPECT_STREQ(qim_ctx->host, machine->address().c_str());

    ASSERT_TRUE(pump.untilEvent(QIM_API_EVENT_CONNECTED, 3000ms)) << "the whole opening again";
    EXPECT_EQ(machine->connectionCount(), 2);
    EXPECT_EQ(machine->countLines("fwinfo"), 1);
    EXPECT_TRUE(machine->waitForLine("subscribe", 2000ms, true));
}

TEST_F(Connection, ARefusedConnectionIsALostLink)
{
    ProbeOnlyResponder responder;
    ASSERT_TRUE(responder.bound());
    ASSERT_EQ(qim_api_connect(responder.address()), 0);
    ASSERT_TRUE(pump.untilEvent(QIM_API_EVENT_ERROR, 3000ms));
    EXPECT_EQ(pump.errors(), std::vector<int32_t>{QIM_API_ERROR_CONNECTION});
    EXPECT_EQ(qim_api_get_state(), QIM_API_STATE_ERROR);
    EXPECT_TRUE(uv_is_active(reinterpret_cast<uv_handle_t *>(&qim_ctx->discovery_timer)))
        << "looked for again";
    EXPECT_STREQ(qim_ctx->host, responder.address());
}

TEST_F(Connection, DisconnectEndsEveryState)
{
    startMachine();
    enum Stage { Discovering, Connecting, Connected, Failed };
    for (Stage stage : {Discovering, Connecting, Connected, Failed}) {
        SCOPED_TRACE(stage);
        machine->setProbeMode(stage == Discovering ? msim::ProbeMode::Ignore : msim::ProbeMode::Normal);
        machine->setFirmwareLine(stage == Connecting ? "" : "fwinfo QIM-K1 QIMOS 3.1.500");
        machine->clearLog();
        pump.clear();
        ASSERT_EQ(qim_api_connect(machine->address().c_str()), 0);
        switch (stage) {
        case Discovering:
            ASSERT_TRUE(pump.until([&] { return !machine->probes().empty(); }, 2000ms));
            break;
        case Connecting:
            ASSERT_TRUE(pump.until([&] { return machine->countLines("fwinfo") == 1; }, 2000ms));
            EXPECT_EQ(qim_api_get_state(), QIM_API_STATE_CONNECTING);
            break;
        case Connected:
            ASSERT_TRUE(pump.untilState(QIM_API_STATE_CONNECTED, 3000ms));
            break;
        case Failed:
            ASSERT_TRUE(pump.untilState(QIM_API_STATE_CONNECTED, 3000ms));
            machine->dropConnection();
            ASSERT_TRUE(pump.untilState(QIM_API_STATE_ERROR, 2000ms));
            break;
        }
        pump.runFor(30ms);
        pump.clear();
        EXPECT_EQ(qim_api_disconnect(), 0);
        EXPECT_EQ(qim_api_get_state(), QIM_API_STATE_IDLE);
        pump.runFor(30ms);
        EXPECT_EQ(pump.types(), std::vector<uint32_t>{QIM_API_EVENT_DISCONNECTED});
        // the machine's thread notices the close in its own time
        EXPECT_TRUE(machine->waitForNoClient(2000ms)) << "the control connection is closed";
        EXPECT_EQ(qim_ctx->tcp_status == QIM_HANDLE_OPEN, false);
        EXPECT_EQ(qim_ctx->udp_status == QIM_HANDLE_OPEN, false);
        if (stage == Connected) {
            EXPECT_EQ(machine->countLines("unsubscribe"), 1);
        }
    }
}

volatile std::sig_atomic_t sigpipes = 0;
void countSigpipe(int)
{
    sigpipes = sigpipes + 1;
}

// SIGPIPE as the application left it, for one test.
class SigpipeDisposition {
public:
    explicit SigpipeDisposition(void (*handler)(int))
    {
        struct sigaction action {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        sigaction(SIGPIPE, &action, &previous_);
        sigpipes = 0;
    }
    ~SigpipeDisposition() { sigaction(SIGPIPE, &previous_, nullptr); }

private:
    struct sigaction previous_ {};
};

// Whether SIGPIPE is ignored (the library's choice when the application has none) or handled by
// the application (a test framework's crash handler, for one), our writes never raise it.
TEST_F(Connection, WritingToAVanishedPeerDoesNotKillTheProcess)
{
    startMachine();
    for (auto disposition : {SIG_IGN, countSigpipe}) {
        SCOPED_TRACE(disposition == SIG_IGN ? "ignored" : "handled");
        SigpipeDisposition sigpipe(disposition);
        pump.clear();
        connectFully();
        machine->dropConnection();
        ASSERT_TRUE(machine->waitForNoClient(2000ms));
        // No poll in between: the library has not seen the end of the stream yet, so these
        // writes go to a socket whose peer is gone (the first draws a reset, the next ones EPIPE).
        for (int i = 0; i < 20; i++) {
            qim_api_send("player-state\r\n");
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_TRUE(pump.untilEvent(QIM_API_EVENT_ERROR, 2000ms));
        EXPECT_EQ(pump.errors(), std::vector<int32_t>{QIM_API_ERROR_CONNECTION});
        EXPECT_EQ(sigpipes, 0);
        qim_api_disconnect();
        pump.runFor(30ms);
    }
}

// After a lost link nothing is written until the machine is found again: every command is
// refused, none is taken as sent.
TEST_F(Connection, CommandsWhileTheLinkIsLostAreRefused)
{
    SigpipeDisposition sigpipe(countSigpipe);
    startMachine();
    connectFully();
    machine->dropConnection();
    ASSERT_TRUE(pump.untilEvent(QIM_API_EVENT_ERROR, 2000ms));
    ASSERT_EQ(qim_api_get_state(), QIM_API_STATE_ERROR);
    EXPECT_NE(qim_ctx->tcp_status, QIM_HANDLE_OPEN) << "the failed connection is closed";
    machine->clearLog();
    EXPECT_EQ(qim_api_player_pause(), -1);
    EXPECT_EQ(qim_api_request_counter(), -1);
    EXPECT_EQ(qim_api_send("player-stop\r\n"), -1);
    EXPECT_EQ(sigpipes, 0);

    ASSERT_TRUE(pump.untilState(QIM_API_STATE_CONNECTED, 9000ms)) << "found again";
    EXPECT_EQ(qim_api_player_pause(), 0);
    EXPECT_TRUE(machine->waitForLine("player-pause", 2000ms, true));
    EXPECT_EQ(machine->countLines("player-stop", true), 0) << "nothing refused went out later";
    EXPECT_EQ(machine->countLines("counter", true), 0);
}

// The silence watch with a clock the test moves: 20 s without data is fine, 21 s is not, in
// every state from the connection attempt on.
TEST_F(Connection, SilenceWatchFromTheConnectionAttemptOn)
{
    qim_test_set_clock(fakeClock);
    TempDir served;
    qimtest::writeFile(served.file("db"), qimtest::patternBytes(5000, 1));
    startMachine();
    machine->setFile(msim::FileKind::Database, served.file("db"));

    enum Stage { Connecting, Syncing, Connected };
    for (Stage stage : {Connecting, Syncing, Connected}) {
        SCOPED_TRACE(stage);
        machine->setFirmwareLine(stage == Connecting ? "" : "fwinfo QIM-K1 QIMOS 3.1.500");
        msim::DownloadFaults faults;
        faults.stallAfter = stage == Syncing ? 100 : -1;
        machine->setDownloadFaults(msim::FileKind::Database, faults);
        machine->setSnapshotOnSubscribe(false);
        if (stage == Connected)
            machine->setFile(msim::FileKind::Database, "");
        pump.clear();
        ASSERT_EQ(qim_api_connect(machine->address().c_str()), 0);
        int64_t start = fakeNow;
        int want = stage == Connecting ? QIM_API_STATE_CONNECTING
                 : stage == Syncing    ? QIM_API_STATE_SYNCING
                                       : QIM_API_STATE_CONNECTED;
        if (stage == Connecting)
            ASSERT_TRUE(pump.until([&] { return machine->countLines("fwinfo") > 0; }, 2000ms));
        else if (stage == Syncing)
            ASSERT_TRUE(pump.untilEvent(QIM_API_EVENT_DB_SYNC_PROGRESS, 2000ms));
        else
            ASSERT_TRUE(pump.untilState(want, 2000ms));
        pump.runFor(30ms);
        ASSERT_EQ(qim_api_get_state(), want);

        qimtest::advanceClock(pump, fakeNow, start + 20000);
        pump.runFor(20ms);
        EXPECT_EQ(qim_api_get_state(), want) << "20 s are not yet too long";
        EXPECT_TRUE(pump.errors().empty());
        qimtest::advanceClock(pump, fakeNow, start + 21000);
        pump.runFor(20ms);
        EXPECT_EQ(qim_api_get_state(), QIM_API_STATE_ERROR);
        EXPECT_EQ(pump.errors(), std::vector<int32_t>{QIM_API_ERROR_CONNECTION});
        qim_api_disconnect();
        fakeNow += 100000;
    }
    qim_test_set_clock(nullptr);
}

TEST_F(Connection, EveryReadRestartsTheSilenceClock)
{
    qim_test_set_clock(fakeClock);
    msim::Options options;
    options.snapshotOnSubscribe = false;
    startMachine(options);
    connectFully();
    int64_t start = fakeNow;
    qimtest::advanceClock(pump, fakeNow, start + 15000);
    ASSERT_TRUE(machine->sendLine("counter 1"));
    ASSERT_TRUE(pump.untilEvent(QIM_API_EVENT_COUNTER, 2000ms));
    qimtest::advanceClock(pump, fakeNow, start + 35000);
    pump.runFor(20ms);
    EXPECT_EQ(qim_api_get_state(), QIM_API_STATE_CONNECTED);
    qimtest::advanceClock(pump, fakeNow, start + 36000);
    pump.runFor(20ms);
    EXPECT_EQ(pump.errors(), std::vector<int32_t>{QIM_API_ERROR_CONNECTION});
    qim_test_set_clock(nullptr);
}

// Time in which the program did not poll (a stalled or stopped process) is not the machine's
// silence: of a pause between two loop passes only its first second counts, and what the
// machine sent meanwhile is read before anything is judged.
TEST_F(Connection, TheProgramsOwnPauseIsNotTheMachinesSilence)
{
    qim_test_set_clock(fakeClock);
    msim::Options options;
    options.snapshotOnSubscribe = false;
    startMachine(options);
    struct Row {
        const char *what;
        int64_t before, pause, after; // ms: polled, one pause without polls (ending with the first
                                      // step of `after`), polled
        bool lineInPause;             // the machine sends a line while nobody polls
        bool fails;
    } rows[] = {
        {"a 25 s pause after 5 s of silence", 5000, 25000, 0, false, false},
        {"a 15 s pause after 15 s of silence", 15000, 15000, 0, false, false},
        {"a pause counts its first second", 15000, 25000, 4000, false, false},
        {"a silent machine still fails after a pause", 15000, 25000, 4500, false, true},
        {"a line sent in the pause is read first", 19500, 5000, 19500, true, false},
        {"a short gap counts whole", 19500, 750, 0, false, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        pump.clear();
        connectFully();
        pump.runFor(30ms);
        const int64_t start = fakeNow;
        qimtest::advanceClock(pump, fakeNow, start + row.before);
        if (row.lineInPause) {
            ASSERT_TRUE(machine->sendLine("counter 7"));
            std::this_thread::sleep_for(50ms); // on its way while the process is away
        }
        fakeNow += row.pause;
        qimtest::advanceClock(pump, fakeNow, fakeNow + row.after);
        pump.runFor(20ms);
        EXPECT_EQ(qim_api_get_state(), row.fails ? QIM_API_STATE_ERROR : QIM_API_STATE_CONNECTED);
        EXPECT_EQ(pump.errors(), row.fails ? std::vector<int32_t>{QIM_API_ERROR_CONNECTION}
                                           : std::vector<int32_t>{});
        EXPECT_EQ(pump.count(QIM_API_EVENT_COUNTER), row.lineInPause ? 1u : 0u);
        qim_api_disconnect();
        pump.runFor(10ms);
        ASSERT_TRUE(machine->waitForNoClient(2000ms));
        fakeNow += 100000;
    }
    qim_test_set_clock(nullptr);
}

// Connect and disconnect a thousand times, stopping at every stage of the road, against a
// machine that answers and an address where nobody does. Nothing may crash, leak or pile up.
TEST_F(Connection, RestartStorm)
{
    startMachine();
    ProbeOnlyResponder refusing;
    ASSERT_TRUE(refusing.bound());
    // libuv keeps one spare descriptor per loop from its first stream on: count after that
    connectFully();
    qim_api_disconnect();
    pump.runFor(5ms);
    ASSERT_TRUE(machine->waitForNoClient(2000ms));
    size_t fdsBefore = qimtest::openFdCount();
    // outside the range the stand-in machines pick their addresses from
    const std::string dead = "127.0.1.77";
    for (int i = 0; i < 1000; i++) {
        const std::string address = (i % 4 == 1) ? dead : (i % 4 == 3) ? refusing.address() : machine->address();
        ASSERT_EQ(qim_api_connect(address.c_str()), 0) << i;
        if (i % 100 == 0) {
            // all the way, and sometimes through a lost link as well
            ASSERT_TRUE(pump.untilState(QIM_API_STATE_CONNECTED, 3000ms)) << i;
            if (i % 200 == 0) {
                machine->dropConnection();
                ASSERT_TRUE(pump.untilState(QIM_API_STATE_ERROR, 2000ms)) << i;
            }
        } else if (i % 100 == 51) {
            // a refused connection, with re-discovery armed
            ASSERT_TRUE(pump.untilState(QIM_API_STATE_ERROR, 2000ms)) << i;
        } else {
            for (int polls = 0; polls < i % 6; polls++) {
                pump.pollOnce();
                if (i % 3 == 0)
                    std::this_thread::sleep_for(100us);
            }
        }
        if (i % 7 != 3) // now and then a connect follows a connect directly
            qim_api_disconnect();
        pump.clear();
    }
    qim_api_disconnect();
    pump.runFor(20ms);
    EXPECT_EQ(qim_api_get_state(), QIM_API_STATE_IDLE);
    ASSERT_TRUE(machine->waitForNoClient(2000ms));
    EXPECT_EQ(qimtest::openFdCountSettlingAt(fdsBefore), fdsBefore);

    // and it still works
    machine->clearLog();
    connectFully();
}

} // namespace
