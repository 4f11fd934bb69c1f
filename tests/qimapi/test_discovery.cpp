// Discovery: the probe, the reply table, the probing rhythm, refused addresses, late replies,
// and the targets of network-wide discovery (a pure function, and once for real inside a
// network namespace that the test makes itself).
#include "machine_sim.h"
#include "qim_context.h"
#include "support/pump.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <set>

namespace {

using namespace std::chrono_literals;
using qimtest::Pump;

// The twelve bytes a probe must match exactly; the simulated machine's log and the namespace
// listener further down both compare received datagrams against them.
const std::vector<uint8_t> kProbe = {0xAB, 0xAA, 0xAC, 0xAA, 0, 0, 0, 0, 0, 0, 0, 0};

// Builds a reply as 60 bytes of 0x5A filler with the magic in bytes 0..3 and the version in bytes
// 56..59, then cuts it to size. The buffer is never shorter than 60, so size 59 drops the
// version's top byte and size 61 leaves one extra filler byte after it.
std::vector<uint8_t> reply(uint32_t magic, uint32_t version, size_t size = 60)
{
    std::vector<uint8_t> out(std::max<size_t>(size, 60), 0x5A);
    for (int i = 0; i < 4; i++) {
        // Shifting by 8 * i writes the lowest byte first: version 0x30001 puts 01 00 03 00 into
        // bytes 56..59.
        out[i] = static_cast<uint8_t>(magic >> (8 * i));
        out[56 + i] = static_cast<uint8_t>(version >> (8 * i));
    }
    out.resize(size);
    return out;
}

void initLibrary()
{
    // Both paths name files that do not exist, yet init must still return 0, so these tests need
    // nothing on disk; as an ASSERT inside a helper, a failure leaves only this function, not the
    // calling test.
    ASSERT_EQ(qim_api_init("/nonexistent/content.db", nullptr, "/nonexistent/alternate.txt", nullptr), 0);
}

TEST(Discovery, ProbeBytes)
{
    uint8_t probe[12];
    // Filling with 0xFF first makes any byte the function leaves unwritten differ from kProbe,
    // whose last eight bytes are zero.
    memset(probe, 0xFF, sizeof probe);
    qim_discovery_probe(probe);
    EXPECT_EQ(std::vector<uint8_t>(probe, probe + 12), kProbe);
}

TEST(Discovery, ReplyDatagramTable)
{
    // Each row holds a datagram, whether the parser must accept it (1 or 0), and the version it
    // must then report.
    struct Row {
        std::vector<uint8_t> bytes;
        int accepted;
        uint32_t version;
    } rows[] = {
        {reply(QIM_API_DISCOVERY_MAGIC, 0x30001), 1, 0x30001},
        {reply(QIM_API_DISCOVERY_MAGIC, 0x40000), 1, 0x40000}, // the version is judged later
        {reply(QIM_API_DISCOVERY_MAGIC, 0x30001, 59), 0, 0},
        {reply(QIM_API_DISCOVERY_MAGIC, 0x30001, 61), 0, 0},
        {reply(0xAAACAAAC, 0x30001), 0, 0},
        {reply(0xABAAACAA, 0x30001), 0, 0}, // the magic in the wrong byte order
        {{}, 0, 0},
    };
    for (const Row &row : rows) {
        // The version is compared only for accepted rows; what the call leaves in it on refusal is
        // not asserted.
        uint32_t version = 0;
        EXPECT_EQ(qim_parse_discovery_reply(row.bytes.data(), row.bytes.size(), &version), row.accepted)
            << row.bytes.size() << " bytes";
        if (row.accepted) {
            EXPECT_EQ(version, row.version);
        }
    }
}

// One machine, its answer changed row by row; the library reconnects for each row.
TEST(Discovery, AnswersDecideWhatHappens)
{
    // Ignored means discovery goes on, Incompatible means it stops with an error event, and
    // Connects means the library opens a connection to the machine.
    enum Outcome { Ignored, Incompatible, Connects };
    struct Row {
        msim::ProbeMode mode;
        uint32_t version;
        Outcome outcome;
    } rows[] = {
        {msim::ProbeMode::Size59, 0x30001, Ignored},
        {msim::ProbeMode::Size61, 0x30001, Ignored},
        {msim::ProbeMode::WrongMagic, 0x30001, Ignored},
        {msim::ProbeMode::Normal, 0x30000, Incompatible},
        {msim::ProbeMode::Normal, 0x40000, Incompatible},
        {msim::ProbeMode::Normal, 0x50007, Incompatible},
        {msim::ProbeMode::Normal, 0x20001, Incompatible},
        {msim::ProbeMode::Normal, 0x30001, Connects},
        {msim::ProbeMode::Normal, 0x3FFFF, Connects},
    };
    // One machine serves every row; each row changes how it answers probes and which version it
    // reports before the library connects again.
    msim::Machine machine;
    std::string error;
    ASSERT_TRUE(machine.start(&error)) << error;
    initLibrary();
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << "mode " << static_cast<int>(row.mode) << " version 0x"
                                        << std::hex << row.version);
        machine.setProbeMode(row.mode);
        machine.setProtocolVersion(row.version);
        // Clearing the log makes probes()[0] this row's first probe, not one left over from the
        // row before.
        machine.clearLog();
        // The count is taken before connecting, so Incompatible and Connects compare against this
        // row's starting number of connections, not against zero.
        int connections = machine.connectionCount();
        Pump pump;
        ASSERT_EQ(qim_api_connect(machine.address().c_str()), 0);
        ASSERT_TRUE(pump.until([&] { return machine.probes().size() >= 1; }, 2000ms));
        EXPECT_EQ(machine.probes()[0].bytes, kProbe);
        switch (row.outcome) {
        case Ignored:
            // 150 ms leaves time for a reply to be processed but stays far below the five-second
            // round measured in the next test, so the timer is still armed for later rounds.
            pump.runFor(150ms);
            EXPECT_EQ(qim_api_get_state(), QIM_API_STATE_DISCOVERING);
            EXPECT_TRUE(pump.events.empty());
            EXPECT_TRUE(uv_is_active(reinterpret_cast<uv_handle_t *>(&qim_ctx->discovery_timer)))
                << "rounds go on";
            break;
        case Incompatible:
            ASSERT_TRUE(pump.untilEvent(QIM_API_EVENT_ERROR, 2000ms));
            EXPECT_EQ(pump.errors(), std::vector<int32_t>{QIM_API_ERROR_INCOMPATIBLE_VERSION});
            EXPECT_EQ(pump.last(QIM_API_EVENT_ERROR)->u.error.protocol_version, row.version)
                << "the event names the machine's version";
            EXPECT_EQ(qim_api_get_state(), QIM_API_STATE_ERROR);
            EXPECT_FALSE(uv_is_active(reinterpret_cast<uv_handle_t *>(&qim_ctx->discovery_timer)))
                << "discovery does not resume by itself";
            // The further 100 ms shows that no connection follows the version error.
            pump.runFor(100ms);
            EXPECT_EQ(machine.connectionCount(), connections);
            break;
        case Connects:
            ASSERT_TRUE(pump.until([&] { return machine.connectionCount() > connections; }, 2000ms))
                << "state " << qim_api_get_state() << " events " << pump.events.size();
            ASSERT_TRUE(pump.untilState(QIM_API_STATE_CONNECTED, 3000ms));
            break;
        }
        // Each row ends disconnected, so the next qim_api_connect starts discovery afresh.
        qim_api_disconnect();
        pump.runFor(5ms); // takes the disconnected event
    }
}

TEST(Discovery, OnlyTheConfiguredAddressOncePerFiveSeconds)
{
    msim::Machine machine;
    // In Ignore mode the machine logs probes but never answers, so discovery keeps going round
    // after round.
    machine.setProbeMode(msim::ProbeMode::Ignore);
    ASSERT_TRUE(machine.start());
    initLibrary();
    ASSERT_EQ(qim_api_connect(machine.address().c_str()), 0);
    Pump pump;
    // Up to 15 s to see the second probe, three times the expected round.
    ASSERT_TRUE(pump.until([&] { return machine.probes().size() >= 2; }, 15000ms));
    // The extra 300 ms would catch another probe sent in the same round, which the size check
    // below then refuses.
    pump.runFor(300ms);
    auto probes = machine.probes();
    ASSERT_EQ(probes.size(), 2u) << "one probe per round";
    auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(probes[1].time - probes[0].time);
    // With rounds five seconds apart the gap sits near 5000 ms: 4900 leaves slack for the timer,
    // and staying below 9900 rules out a skipped round that would put the second probe near 10 s.
    EXPECT_GE(gap.count(), 4900);
    EXPECT_LT(gap.count(), 9900) << "the next round, not a later one";
    EXPECT_EQ(probes[0].senderPort, probes[1].senderPort) << "one socket for the rounds";
    EXPECT_EQ(qim_api_get_state(), QIM_API_STATE_DISCOVERING);
    qim_api_disconnect();
}

TEST(Discovery, AddressesThatDoNotParseAreRefused)
{
    initLibrary();
    // Octets over 255, words, three parts, a trailing blank, a port, an IPv6 address and trailing
    // garbage must all fail to read as a dotted IPv4 address.
    for (const char *bad : {"256.1.1.1", "abc", "1.2.3", "127.0.0.1 ", "127.0.0.1:2201", "::1",
                            "255.255.255.255x"}) {
        EXPECT_EQ(qim_api_connect(bad), -1) << bad;
        // A refused address leaves the state IDLE, so every pass of the loop starts from the same
        // state.
        EXPECT_EQ(qim_api_get_state(), QIM_API_STATE_IDLE) << bad;
    }
    // A null address is refused the same way as a malformed one.
    EXPECT_EQ(qim_api_connect(nullptr), -1);
    EXPECT_EQ(qim_ctx->udp_status, QIM_HANDLE_UNUSED) << "no socket was made";
    Pump pump;
    // 20 ms of loop time lets any queued event surface; none may.
    pump.runFor(20ms);
    EXPECT_TRUE(pump.events.empty());
}

// A datagram socket of the test on the machine's address, to play a machine answering late.
class FakeAnswer {
public:
    // Binds to the machine's address with port 0, so the kernel picks a free port; the answer then
    // comes from the machine's IP but not from the simulator's own socket.
    explicit FakeAnswer(const std::string &from)
    {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        inet_pton(AF_INET, from.c_str(), &addr.sin_addr);
        bind(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    }
    ~FakeAnswer() { close(fd_); }
    // Sends a well-formed 60-byte reply to the given port, which the tests take from a logged
    // probe's sender port.
    void send(uint16_t port)
    {
        auto bytes = reply(QIM_API_DISCOVERY_MAGIC, 0x30001);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    }

private:
    int fd_;
};

TEST(Discovery, LateAnswersAreDropped)
{
    msim::Machine machine;
    machine.setProbeMode(msim::ProbeMode::Ignore);
    ASSERT_TRUE(machine.start());
    initLibrary();
    ASSERT_EQ(qim_api_connect(machine.address().c_str()), 0);
    Pump pump;
    ASSERT_TRUE(pump.until([&] { return !machine.probes().empty(); }, 2000ms));
    // The first probe's sender port identifies the library's discovery socket, which is where the
    // fake late answers are aimed.
    uint16_t port = machine.probes()[0].senderPort;

    // after a disconnect
    qim_api_disconnect();
    // The answer is sent only after the disconnect, so the library must drop a reply that arrives
    // once discovery has ended.
    FakeAnswer late(machine.address());
    late.send(port);
    pump.runFor(150ms);
    // IDLE state and no connection show that the reply after the disconnect started nothing.
    EXPECT_EQ(qim_api_get_state(), QIM_API_STATE_IDLE);
    EXPECT_EQ(machine.connectionCount(), 0);

    // while connected
    machine.setProbeMode(msim::ProbeMode::Normal);
    machine.clearLog();
    // In Normal mode the simulator answers for real, so the library connects before the late
    // answer is sent.
    ASSERT_EQ(qim_api_connect(machine.address().c_str()), 0);
    ASSERT_TRUE(pump.untilState(QIM_API_STATE_CONNECTED, 3000ms));
    // at(0) throws on an empty probe log instead of reading out of range.
    port = machine.probes().at(0).senderPort;
    // The late answer goes to the port this connection's probe came from.
    late.send(port);
    pump.runFor(150ms);
    EXPECT_EQ(qim_api_get_state(), QIM_API_STATE_CONNECTED);
    EXPECT_EQ(machine.connectionCount(), 1);
    // The fwinfo count stays at the single line of the first connection, so the late answer
    // started no second exchange with the machine.
    EXPECT_EQ(machine.countLines("fwinfo"), 1);
    qim_api_disconnect();
}

// Makes one IPv4 entry shaped like those libuv reports; the name is cast from const because the
// libuv field is a plain char pointer, and the string literals outlive the entries.
uv_interface_address_t interface4(const char *name, const char *address, bool internal)
{
    uv_interface_address_t entry{};
    entry.name = const_cast<char *>(name);
    entry.is_internal = internal;
    entry.address.address4.sin_family = AF_INET;
    inet_pton(AF_INET, address, &entry.address.address4.sin_addr);
    return entry;
}

// The IPv6 counterpart; is_internal stays false from zero-initialisation, so only the address
// family keeps these entries from producing targets.
uv_interface_address_t interface6(const char *name, const char *address)
{
    uv_interface_address_t entry{};
    entry.name = const_cast<char *>(name);
    entry.address.address6.sin6_family = AF_INET6;
    inet_pton(AF_INET6, address, &entry.address.address6.sin6_addr);
    return entry;
}

// Runs qim_discovery_targets with room for max results and returns the n texts it wrote, in the
// order written.
std::vector<std::string> targetsOf(const std::vector<uv_interface_address_t> &interfaces, int max = 64)
{
    std::vector<qim_ip4_text> out(static_cast<size_t>(max));
    int n = qim_discovery_targets(interfaces.data(), static_cast<int>(interfaces.size()), out.data(), max);
    std::vector<std::string> texts;
    for (int i = 0; i < n; i++)
        texts.push_back(out[static_cast<size_t>(i)].text);
    return texts;
}

TEST(Discovery, NetworkWideTargets)
{
    std::vector<uv_interface_address_t> interfaces = {
        interface4("lo", "127.0.0.1", true),
        interface4("eth0", "192.168.7.23", false), // a /16 network still gets its /24 probe
        interface6("eth0", "fe80::1"),
        interface4("eth1", "0.0.0.0", false),
        interface4("wlan0", "10.1.2.3", false),
        interface6("wlan0", "2001:db8::5"),
    };
    EXPECT_EQ(targetsOf(interfaces),
              (std::vector<std::string>{"239.0.0.1", "255.255.255.255", "10.1.2.255", "192.168.7.255"}));
    // With no interfaces only the two fixed targets remain.
    EXPECT_EQ(targetsOf({}), (std::vector<std::string>{"239.0.0.1", "255.255.255.255"}));
    EXPECT_EQ(targetsOf(interfaces, 3), (std::vector<std::string>{"239.0.0.1", "255.255.255.255", "10.1.2.255"}));
}

// --- network-wide discovery for real, in a namespace of the test's own --------------------

constexpr int kSkip = 77;

int runIn(const std::string &command)
{
    // Output is discarded and the raw system() status is returned; callers treat any nonzero value
    // as failure.
    return system((command + " >/dev/null 2>&1").c_str());
}

// True once every named interface is up and running, which is when the interface list that
// discovery walks shows it: the kernel turns a new link on in its own time after "ip link set up",
// later still on a busy machine.
bool waitUntilRunning(const std::vector<std::string> &names, qimtest::Ms timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Each name is counted at most once because of the break, even though getifaddrs lists an
        // interface once per address family.
        size_t running = 0;
        ifaddrs *list = nullptr;
        // If getifaddrs fails, running stays 0 and the loop tries again after the pause.
        if (getifaddrs(&list) == 0) {
            for (const std::string &name : names) {
                for (const ifaddrs *entry = list; entry; entry = entry->ifa_next) {
                    if (name == entry->ifa_name && (entry->ifa_flags & IFF_UP) &&
                        (entry->ifa_flags & IFF_RUNNING)) {
                        running++;
                        break;
                    }
                }
            }
            freeifaddrs(list);
        }
        if (running == names.size())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
}

// Runs in the child: a private network namespace with two veth ends (10.77.1.5/24 and
// 10.88.2.9/24), a listener on UDP 2201 that records each probe's destination and answers the
// first one, and the library doing network-wide discovery. Exit 0 when all went as expected.
int networkWideChild()
{
    // Without the needed privilege unshare fails, and the test is then skipped rather than failed.
    if (unshare(CLONE_NEWNET) != 0)
        return kSkip;
    // Loopback up, a veth pair with a /24 on each end, and a default route through qimv0, which
    // gives probes to the multicast group and to the all-ones address a way out, since those match
    // no subnet route.
    if (runIn("ip link set lo up") != 0 ||
        runIn("ip link add qimv0 type veth peer name qimv1") != 0 ||
        runIn("ip addr add 10.77.1.5/24 dev qimv0") != 0 ||
        runIn("ip addr add 10.88.2.9/24 dev qimv1") != 0 ||
        runIn("ip link set qimv0 up") != 0 || runIn("ip link set qimv1 up") != 0 ||
        runIn("ip route add default dev qimv0") != 0)
        return kSkip;
    // A link that never comes up is a real failure, reported as 1 rather than as a skip.
    if (!waitUntilRunning({"qimv0", "qimv1"}, 5000ms)) {
        fprintf(stderr, "the veth pair never came up\n");
        return 1;
    }

    // Nonblocking, so recvmsg in the pump condition fails at once when nothing is waiting, which
    // ends each drain.
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    // IP_PKTINFO attaches each datagram's destination address as ancillary data; this is how the
    // listener tells which of the four targets a probe was sent to.
    setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    // Bound to any address on the discovery port, the socket receives unicast, subnet broadcast
    // and all-ones broadcast probes, and multicast probes after the join below.
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(QIM_API_DISCOVERY_PORT);
    if (bind(fd, reinterpret_cast<sockaddr *>(&any), sizeof any) != 0) {
        perror("bind");
        return 1;
    }
    ip_mreq group{};
    inet_pton(AF_INET, "239.0.0.1", &group.imr_multiaddr);
    // The group is joined on qimv0's address, the end the default route sends through.
    inet_pton(AF_INET, "10.77.1.5", &group.imr_interface);
    if (setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group) != 0) {
        perror("IP_ADD_MEMBERSHIP");
        return 1;
    }

    // An empty address asks the library for network-wide discovery instead of one configured
    // machine.
    if (qim_api_init("/nonexistent/content.db", nullptr, "/nonexistent/alternate.txt", nullptr) != 0 || qim_api_connect("") != 0)
        return 1;
    std::set<std::string> destinations;
    bool answered = false;
    Pump pump;
    pump.until(
        [&] {
            // Each call drains every waiting datagram, since several probes can arrive between two
            // pump turns.
            for (;;) {
                uint8_t data[64];
                char control[256];
                sockaddr_in from{};
                iovec iov{data, sizeof data};
                msghdr msg{};
                msg.msg_name = &from;
                msg.msg_namelen = sizeof from;
                msg.msg_iov = &iov;
                msg.msg_iovlen = 1;
                msg.msg_control = control;
                msg.msg_controllen = sizeof control;
                ssize_t n = recvmsg(fd, &msg, 0);
                if (n < 0)
                    break;
                // Anything that is not exactly the 12 probe bytes is skipped.
                if (n != 12 || memcmp(data, kProbe.data(), 12) != 0)
                    continue;
                for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
                    if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                        in_pktinfo info;
                        memcpy(&info, CMSG_DATA(c), sizeof info);
                        char text[INET_ADDRSTRLEN];
                        inet_ntop(AF_INET, &info.ipi_addr, text, sizeof text);
                        destinations.insert(text);
                    }
                }
                // Answering only after all four destinations were seen keeps the answer from
                // ending discovery before every target got its probe; answered limits it to one
                // reply.
                if (!answered && destinations.size() >= 4) {
                    auto bytes = reply(QIM_API_DISCOVERY_MAGIC, 0x30001);
                    // The reply goes back to the probe's source address and port, the library's
                    // discovery socket.
                    sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&from), sizeof from);
                    answered = true;
                }
            }
            // Done once the reply is out and the library has left DISCOVERING; the checks below
            // judge the outcome whatever pump.until returned.
            return answered && qim_api_get_state() != QIM_API_STATE_DISCOVERING;
        },
        3000ms);

    int status = 0;
    // Expected: the multicast group, the all-ones broadcast, and the .255 address of each veth
    // subnet.
    for (const char *want : {"239.0.0.1", "255.255.255.255", "10.77.1.255", "10.88.2.255"}) {
        if (!destinations.count(want)) {
            fprintf(stderr, "no probe to %s\n", want);
            status = 1;
        }
    }
    // Every destination seen is printed, so a failing run shows what was probed.
    for (const std::string &seen : destinations)
        fprintf(stderr, "probe to %s\n", seen.c_str());
    if (qim_api_get_state() == QIM_API_STATE_DISCOVERING) {
        fprintf(stderr, "the answer was not taken\n");
        status = 1;
    } else if (!qim_ctx->host || !strstr("10.77.1.5 10.88.2.9", qim_ctx->host)) {
        fprintf(stderr, "host after the answer: %s\n", qim_ctx->host ? qim_ctx->host : "(none)");
        status = 1;
    }
    qim_api_disconnect();
    close(fd);
    return status;
}

TEST(Discovery, NetworkWideInsideAPrivateNamespace)
{
    // Flushing before fork keeps output still buffered in the parent from being written a second
    // time by the child.
    fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // _exit skips atexit handlers and gtest's teardown in the child, and the unshare there leaves
    // the parent's network namespace untouched.
    if (child == 0)
        _exit(networkWideChild());
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code to judge.
    ASSERT_TRUE(WIFEXITED(status)) << "child died";
    if (WEXITSTATUS(status) == kSkip)
        GTEST_SKIP() << "cannot make a network namespace with a veth pair here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
