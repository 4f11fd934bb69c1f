// The stand-in's discovery answers and its choice of addresses.
#include "sim_client.h"

#include <gtest/gtest.h>

#include <set>

using namespace simtest;

namespace {

// One row per probe mode. It gives the expected answer length and whether the answer's first four
// bytes, read little-endian, equal kDiscoveryMagic.
struct ProbeCase {
    const char* name;
    msim::ProbeMode mode;
    std::size_t expectedSize;  // 0: no answer
    bool magicOk;
};

// GoogleTest uses this to show a failing row by its name instead of its raw bytes.
void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

class SimProbeTable : public ::testing::TestWithParam<ProbeCase> {};

// A valid probe is sent in each mode. The answer is checked by its size and magic. The version at
// offset 56 is checked only when the answer is at least 60 bytes long, which leaves out Size59. In
// every mode, including Ignore, the probe is logged once, with its sender and its bytes as
// received.
TEST_P(SimProbeTable, AnswersAValidProbeAsConfigured) {
    const ProbeCase& c = GetParam();
    msim::Machine m;
    std::string error;
    ASSERT_TRUE(m.start(&error)) << error;
    m.setProbeMode(c.mode);

    auto answer = probe(m.address(), validProbe());
    if (c.expectedSize == 0) {
        EXPECT_FALSE(answer.has_value());
    } else {
        ASSERT_TRUE(answer.has_value());
        ASSERT_EQ(answer->size(), c.expectedSize);
        // le32 reads four little-endian bytes at the given offset. `magicOk` is false only for
        // WrongMagic among the answering modes.
        EXPECT_EQ(le32(*answer, 0) == msim::kDiscoveryMagic, c.magicOk);
        if (answer->size() >= 60) {
            EXPECT_EQ(le32(*answer, 56), 0x00030001u);
        }
    }
    ASSERT_TRUE(m.waitForProbes(1, milliseconds(1000)));
    auto probes = m.probes();
    ASSERT_EQ(probes.size(), 1u);
    EXPECT_EQ(probes[0].senderAddress, "127.0.0.1");
    EXPECT_EQ(probes[0].bytes, validProbe());
}

// The last argument names each instance after its row, so a failure reads as …/Size59 rather than
// …/2.
INSTANTIATE_TEST_SUITE_P(Modes, SimProbeTable,
                         ::testing::Values(ProbeCase{"Normal", msim::ProbeMode::Normal, 60, true},
                                           ProbeCase{"Ignore", msim::ProbeMode::Ignore, 0, false},
                                           ProbeCase{"Size59", msim::ProbeMode::Size59, 59, true},
                                           ProbeCase{"Size61", msim::ProbeMode::Size61, 61, true},
                                           ProbeCase{"WrongMagic", msim::ProbeMode::WrongMagic, 60, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// options.protocolVersion sets the value at offset 56 from the first answer on. setProtocolVersion
// changes it for later answers while the machine keeps running.
TEST(SimProbe, VersionIsSettableAtStartAndLater) {
    msim::Options options;
    options.protocolVersion = 0x0003FFFF;
    msim::Machine m(options);
    std::string error;
    ASSERT_TRUE(m.start(&error)) << error;
    auto first = probe(m.address(), validProbe());
    ASSERT_TRUE(first);
    EXPECT_EQ(le32(*first, 56), 0x0003FFFFu);
    // The magic goes out as the bytes AB AA AC AA.
    EXPECT_EQ((*first)[0], 0xAB);
    EXPECT_EQ((*first)[3], 0xAA);

    m.setProtocolVersion(0x00040000);
    auto second = probe(m.address(), validProbe());
    ASSERT_TRUE(second);
    EXPECT_EQ(le32(*second, 56), 0x00040000u);
}

// setProbeRaw replaces the whole answer with the given bytes, even three bytes with no magic. Only
// their length and content reach the sender.
TEST(SimProbe, RawAnswerIsSentAsGiven) {
    msim::Machine m;
    std::string error;
    ASSERT_TRUE(m.start(&error)) << error;
    m.setProbeRaw({1, 2, 3});
    auto answer = probe(m.address(), validProbe());
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, (msim::Bytes{1, 2, 3}));
}

// replyToLastProbe fails while no probe has come in. In Ignore mode the probe is logged but left
// unanswered, as the 100 ms poll returning 0 shows. A later replyToLastProbe then answers that
// same sender.
TEST(SimProbe, LateReplyGoesToTheLastSender) {
    msim::Machine m;
    std::string error;
    ASSERT_TRUE(m.start(&error)) << error;
    EXPECT_FALSE(m.replyToLastProbe());
    m.setProbeMode(msim::ProbeMode::Ignore);

    // The socket is bound to port 0, so the system picks its port. An answer can only reach it if
    // the machine replies to the probe's source address and port.
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in local = endpoint("127.0.0.1", 0);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    sockaddr_in to = endpoint(m.address(), msim::kDiscoveryPort);
    msim::Bytes datagram = validProbe();
    ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ASSERT_TRUE(m.waitForProbes(1, milliseconds(1000)));
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 100), 0);

    ASSERT_TRUE(m.replyToLastProbe());
    // The late answer has the normal 60 bytes. It comes from the machine's own address and from
    // kDiscoveryPort.
    ASSERT_EQ(::poll(&p, 1, 1000), 1);
    std::uint8_t answer[128];
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    ssize_t n = ::recvfrom(fd, answer, sizeof answer, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    ::close(fd);
    EXPECT_EQ(n, 60);
    char text[INET_ADDRSTRLEN] = {0};
    inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    EXPECT_EQ(text, m.address());
    EXPECT_EQ(ntohs(from.sin_port), msim::kDiscoveryPort);
}

// One probe changes the first magic byte and the other loses its last byte. Neither is answered,
// but both are logged. The shortened one is 11 bytes, so a valid probe has 12.
TEST(SimProbe, MalformedProbesAreLoggedButNotAnswered) {
    msim::Machine m;
    std::string error;
    ASSERT_TRUE(m.start(&error)) << error;
    msim::Bytes wrongMagic = validProbe();
    wrongMagic[0] = 0xAC;
    msim::Bytes tooShort = validProbe();
    tooShort.pop_back();
    EXPECT_FALSE(probe(m.address(), wrongMagic));
    EXPECT_FALSE(probe(m.address(), tooShort));
    ASSERT_TRUE(m.waitForProbes(2, milliseconds(1000)));
    EXPECT_EQ(m.probes()[1].bytes.size(), 11u);
}

TEST(SimAddress, RefusesAnythingOutsideLoopback) {
    for (const char* address : {"10.0.0.1", "0.0.0.0", "192.168.1.255", "255.255.255.255", "239.0.0.1",
                                "localhost", "127.0.0", "127.0.0.256", "127.1", " 127.0.0.2", "abc"}) {
        msim::Options options;
        options.address = address;
        msim::Machine m(options);
        std::string error;
        EXPECT_FALSE(m.start(&error)) << address;
        EXPECT_FALSE(error.empty()) << address;
        EXPECT_FALSE(m.running()) << address;
    }
    EXPECT_TRUE(msim::isLoopbackAddress("127.255.0.9"));
    EXPECT_FALSE(msim::isLoopbackAddress("128.0.0.1"));
}

// Two machines with no address given each pick a distinct loopback address, and neither takes
// 127.0.0.1. A third machine told to use an address already held cannot start.
TEST(SimAddress, MachinesPickDistinctAddressesAndAnExplicitOneIsExclusive) {
    msim::Machine a, b;
    std::string error;
    ASSERT_TRUE(a.start(&error)) << error;
    ASSERT_TRUE(b.start(&error)) << error;
    EXPECT_NE(a.address(), b.address());
    EXPECT_TRUE(msim::isLoopbackAddress(a.address()));
    EXPECT_NE(a.address(), "127.0.0.1");

    // Each answers on its own address.
    b.setProtocolVersion(0x00030002);
    auto fromB = probe(b.address(), validProbe());
    ASSERT_TRUE(fromB);
    EXPECT_EQ(le32(*fromB, 56), 0x00030002u);

    msim::Options same;
    same.address = a.address();
    msim::Machine c(same);
    EXPECT_FALSE(c.start(&error));
}

// stop keeps the address and holds it. While stopped, probes go unanswered, connections are
// refused and another machine cannot take the address. A restart comes back on the same address.
// Afterwards the probe log holds only the probe sent after the restart.
TEST(SimAddress, RestartKeepsTheAddress) {
    msim::Machine m;
    std::string error;
    ASSERT_TRUE(m.start(&error)) << error;
    std::string first = m.address();
    m.stop();
    EXPECT_FALSE(m.running());
    EXPECT_EQ(m.address(), first);
    EXPECT_FALSE(probe(first, validProbe(), milliseconds(100)));
    Client refused;
    EXPECT_FALSE(refused.connect(first));

    // The address stays reserved while stopped: no other machine can take it.
    msim::Options same;
    same.address = first;
    msim::Machine other(same);
    EXPECT_FALSE(other.start(&error));

    ASSERT_TRUE(m.start(&error)) << error;
    EXPECT_EQ(m.address(), first);
    // The probe sent while stopped is not answered late; a new one is.
    EXPECT_TRUE(probe(first, validProbe()));
    EXPECT_EQ(m.probes().size(), 1u);
    Client accepted;
    EXPECT_TRUE(accepted.connect(first));
}

}  // namespace
