// The context, the loop pass and the event queue. Every test case runs in a process of its own,
// so each starts without a context.
#include "machine_sim.h"
#include "qim_context.h"
#include "support/pump.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include <csignal>

namespace {

using namespace std::chrono_literals;

TEST(Context, EverythingAnswersNotInitialisedBeforeInit)
{
    ASSERT_FALSE(qim_initialized());
    qim_api_event *event = reinterpret_cast<qim_api_event *>(0x1);
    EXPECT_EQ(qim_api_poll(&event), 0);
    EXPECT_EQ(event, reinterpret_cast<qim_api_event *>(0x1)) << "out untouched";
    EXPECT_EQ(qim_api_get_state(), QIM_API_STATE_IDLE);
    EXPECT_EQ(qim_api_local_ip(), nullptr);
    EXPECT_EQ(qim_api_connect("127.0.0.1"), QIM_API_ERROR_NOT_INITIALIZED);
    EXPECT_EQ(qim_api_disconnect(), QIM_API_ERROR_NOT_INITIALIZED);
    EXPECT_EQ(qim_api_send("player-pause\r\n"), QIM_API_ERROR_NOT_INITIALIZED);
    EXPECT_EQ(qim_api_player_pause(), QIM_API_ERROR_NOT_INITIALIZED);
    // an event made without a context goes nowhere and leaks nothing
    qim_push_error(-110);
    qim_push_event(qim_event_new(QIM_API_EVENT_COUNTER, 0));
    EXPECT_FALSE(qim_initialized());
}

// A release build (NDEBUG) must stop here too, not write the event through a null pointer.
TEST(ContextDeath, PollWithoutAPlaceForTheEventStops)
{
    // The threadsafe style runs each death statement in a freshly started copy of the test binary,
    // so the child does not inherit this process's state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The matcher expects stderr to name the parameter in quotes, so the stop comes from a check
    // on the argument and not from a crash while writing through it.
    EXPECT_DEATH(qim_api_poll(nullptr), "\"out\"");
    // This runs with a context and a queued event, so poll still stops even when it has something
    // to hand out.
    EXPECT_DEATH(
        {
            qim_api_init("db", nullptr, "alt", nullptr);
            qim_push_error(QIM_API_ERROR_DEVICE);
            qim_api_poll(nullptr);
        },
        "\"out\"");
}

TEST(Context, SecondInitKeepsTheFirstPaths)
{
    ASSERT_EQ(qim_api_init("/a/content.db", "/a/db.crc", "/a/alternate.txt", "/a/alternate.crc"), 0);
    // The second call still returns 0 even though its paths are dropped; the asserts below show
    // the first call's strings survive.
    ASSERT_EQ(qim_api_init("/b/content.db", nullptr, "/b/alternate.txt", nullptr), 0);
    ASSERT_TRUE(qim_initialized());
    EXPECT_STREQ(qim_ctx->database_path, "/a/content.db");
    EXPECT_STREQ(qim_ctx->alternates_path, "/a/alternate.txt");
    EXPECT_EQ(qim_api_get_state(), QIM_API_STATE_IDLE);
}

TEST(Context, EventsLeaveInTheOrderMade)
{
    ASSERT_EQ(qim_api_init("db", nullptr, "alt", nullptr), 0);
    // The counter is made first but pushed third, so the expected order below follows the pushes
    // and not the allocations.
    qim_api_event *counter = qim_event_new(QIM_API_EVENT_COUNTER, 0);
    ASSERT_NE(counter, nullptr);
    counter->u.counter.counter = 7;
    qim_push_event(qim_event_new(QIM_API_EVENT_CONNECTED, 0));
    qim_push_error(QIM_API_ERROR_DEVICE);
    qim_push_event(counter);
    // The null push adds no entry: four pushes count and four types come out.
    qim_push_event(nullptr); // a failed allocation is ignored
    qim_push_event(qim_event_new(QIM_API_EVENT_DISCONNECTED, 0));

    std::vector<uint32_t> types;
    qim_api_event *event = nullptr;
    while (qim_api_poll(&event)) {
        ASSERT_NE(event, nullptr);
        // Each event handed out is unlinked from the queue, so the caller owns it alone.
        EXPECT_EQ(event->next, nullptr) << "no link in an event handed out";
        types.push_back(event->type);
        if (event->type == QIM_API_EVENT_ERROR) {
            EXPECT_EQ(event->u.error.code, QIM_API_ERROR_DEVICE);
        }
        if (event->type == QIM_API_EVENT_COUNTER) {
            EXPECT_EQ(event->u.counter.counter, 7);
        }
        // free_event takes the pointer's address and clears it, so the loop can reuse the same
        // variable.
        EXPECT_EQ(qim_api_free_event(&event), 0);
        EXPECT_EQ(event, nullptr);
    }
    EXPECT_EQ(types, (std::vector<uint32_t>{QIM_API_EVENT_CONNECTED, QIM_API_EVENT_ERROR,
                                            QIM_API_EVENT_COUNTER, QIM_API_EVENT_DISCONNECTED}));

    // the queue works again after running empty
    qim_push_error(-1);
    // Poll returns 1 when it hands out an event and 0 when the queue is empty.
    ASSERT_EQ(qim_api_poll(&event), 1);
    qim_api_free_event(&event);
    EXPECT_EQ(qim_api_poll(&event), 0);
}

TEST(Context, EventsCarryZeroedRoomBehindTheRecord)
{
    // The second argument asks for that many extra bytes after the record; they begin at event + 1
    // and must all be zero.
    qim_api_event *event = qim_event_new(QIM_API_EVENT_TOP_LIST, 64);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->type, static_cast<uint32_t>(QIM_API_EVENT_TOP_LIST));
    const unsigned char *room = reinterpret_cast<const unsigned char *>(event + 1);
    for (int i = 0; i < 64; i++)
        ASSERT_EQ(room[i], 0);
    qim_api_free_event(&event);
    // The record size plus SIZE_MAX extra bytes would wrap around, so the call must give null
    // instead of a short block.
    EXPECT_EQ(qim_event_new(0, SIZE_MAX), nullptr) << "size overflow refused";
    // The previous free already set event to null, so this call frees null.
    EXPECT_EQ(qim_api_free_event(&event), 0) << "freeing null is harmless";
    EXPECT_EQ(qim_api_free_event(nullptr), 0);
}

TEST(Context, PollAdvancesTheLoopEvenWithAnEmptyQueue)
{
    msim::Machine machine;
    // In Ignore mode the machine answers no discovery probe. The test only counts the probes that
    // arrive, and the state cannot move past discovering.
    machine.setProbeMode(msim::ProbeMode::Ignore);
    std::string error;
    ASSERT_TRUE(machine.start(&error)) << error;
    ASSERT_EQ(qim_api_init("db", nullptr, "alt", nullptr), 0);
    ASSERT_EQ(qim_api_connect(machine.address().c_str()), 0);
    // Connect alone sends nothing. The 100 ms wait without a poll must see no probe.
    EXPECT_FALSE(machine.waitForProbes(1, 100ms)) << "nothing runs before the first poll";

    qim_api_event *event = nullptr;
    // With no event queued this returns 0, but the loop pass still runs and sends the first probe
    // checked below.
    EXPECT_EQ(qim_api_poll(&event), 0);
    EXPECT_TRUE(machine.waitForProbes(1, 2000ms)) << "one pass ran the first discovery round";
    qim_api_disconnect();
}

TEST(Context, SigpipeIsIgnoredAfterInit)
{
    // The handler is reset to the default first so the test sees init make the change itself.
    signal(SIGPIPE, SIG_DFL); // as a fresh process has it
    ASSERT_EQ(qim_api_init("db", nullptr, "alt", nullptr), 0);
    struct sigaction now {};
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
}

void applicationSigpipeHandler(int) {}

TEST(Context, AnApplicationsSigpipeHandlerIsKept)
{
    // The application's handler is installed before init, and init must leave it in place instead
    // of replacing it with SIG_IGN.
    signal(SIGPIPE, applicationSigpipeHandler);
    ASSERT_EQ(qim_api_init("db", nullptr, "alt", nullptr), 0);
    struct sigaction now {};
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, applicationSigpipeHandler);
}

TEST(Context, WritesBeforeAnyConnectionAreRefused)
{
    ASSERT_EQ(qim_api_init("db", nullptr, "alt", nullptr), 0);
    // A context exists here, so the refusal is -1 and not QIM_API_ERROR_NOT_INITIALIZED, which the
    // earlier test gets without a context.
    EXPECT_EQ(qim_api_send("player-pause\r\n"), -1);
    EXPECT_EQ(qim_api_player_pause(), -1);
    // A null command is refused the same way.
    EXPECT_EQ(qim_api_send(nullptr), -1);

    // discovering: the control connection does not exist yet either
    msim::Machine machine;
    machine.setProbeMode(msim::ProbeMode::Ignore);
    ASSERT_TRUE(machine.start());
    ASSERT_EQ(qim_api_connect(machine.address().c_str()), 0);
    qimtest::Pump pump;
    // The pump drives the loop for 50 ms so discovery begins. With probes ignored, the state stays
    // at discovering.
    pump.runFor(50ms);
    EXPECT_EQ(qim_api_get_state(), QIM_API_STATE_DISCOVERING);
    EXPECT_EQ(qim_api_send("player-pause\r\n"), -1);
    qim_api_disconnect();
    // After disconnect there is still no control connection, so sends stay refused.
    EXPECT_EQ(qim_api_send("player-pause\r\n"), -1);
}

} // namespace

// Every code the library gives out has a text of its own; an unknown code still has one.
TEST(Context, EveryResultCodeHasAText)
{
    // Each listed code must map to a text longer than three characters, and no two codes may share
    // a text.
    const int codes[] = {QIM_API_OK, QIM_API_ERROR_BAD_VALUE, QIM_API_ERROR_NOT_INITIALIZED,
                         QIM_API_ERROR_NO_MEMORY, QIM_API_ERROR_UDP_BIND, QIM_API_ERROR_CONNECTION,
                         QIM_API_ERROR_BAD_INFO_REPLY, QIM_API_ERROR_SYNC_REQUEST,
                         QIM_API_ERROR_SYNC_TRANSFER, QIM_API_ERROR_LOCAL_FILE,
                         QIM_API_ERROR_INCOMPATIBLE_VERSION,
                         QIM_API_ERROR_FWINFO, QIM_API_ERROR_DEVICE, QIM_API_ERROR_NOT_KARAOKE_MODE};
    std::set<std::string> texts;
    for (int code : codes) {
        const char *text = qim_api_strerror(code);
        ASSERT_NE(text, nullptr);
        EXPECT_GT(std::strlen(text), 3u) << code;
        texts.insert(text);
    }
    // The set reaches the array's length only if every text is distinct.
    EXPECT_EQ(texts.size(), sizeof codes / sizeof codes[0]) << "no two codes share a text";
    // Codes outside the list fall back to one shared text.
    EXPECT_STREQ(qim_api_strerror(-109), "unknown error");
    EXPECT_STREQ(qim_api_strerror(12345), "unknown error");
}

