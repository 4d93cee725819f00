// The reverse proxy: reverse hello, connect and farewell, the relay of the processor's
// notifications with the reconnect after a reset notification, and the agent's Notify copies.
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/rev_markers.h"
#include "common/sw_inventory.h"
#include "fake_channel.h"
#include "notify_builder.h"
#include "proxy/tevid_rev.h"
#include "proxy/trap_host.h"
#include "sim_root.h"

namespace {

using Oid = std::vector<uint32_t>;
std::vector<std::string> g_traps;  // trap OIDs sent

// Takes the place of the real sender, so nothing leaves the machine. SetUp configures a single
// target, so each forwarded trap adds exactly one entry.
void record(const char*, int, const trap_msg& msg, const v1_trap_fields&, const char*) {
    g_traps.push_back(msg.trapOid);
}

// An answer of the processor to a reverse hello, connect or farewell.
FakeEvent revAnswer(uint16_t seqno, uint16_t more, uint32_t errcode = 0, size_t size = 4084) {
    // The words at 12 and 14 end at byte 16, so 16 is the smallest size that still holds every
    // field. Tests pass it to get an answer that is short yet filled in.
    Bytes b = packet(size, seqno, 0x8193);
    put32(b, 8, errcode);
    put16(b, 12, seqno);  // idx
    put16(b, 14, more);
    return {FakeEvent::Packet, b};
}

// A notification from the processor in a carrier packet.
FakeEvent notification(const Oid& trapOid, uint8_t type = 12) {
    NotifyBuilder nb;
    nb.upTime(10).trapOid(trapOid);
    Bytes pdu = nb.pdu(-1, type);
    // The packet is sized by carrierSize, so the PDU's own length has to travel separately: it
    // sits at byte 12, and the PDU starts at byte 16.
    Bytes b = packet(static_cast<size_t>(carrierSize(static_cast<int>(pdu.size()))), 1, 0x0094);
    put32(b, 12, static_cast<uint32_t>(pdu.size()));
    std::copy(pdu.begin(), pdu.end(), b.begin() + 16);
    return {FakeEvent::Packet, b};
}

class TevidRevTest : public SimRootTest {
  protected:
    // The base class goes first because path() works on its simulated root, and mkdir makes one
    // level at a time, so parents precede children. g_proxy and g_traps outlive a test and
    // therefore get their values anew. The target is a loopback address because a simulated host
    // refuses others.
    void SetUp() override {
        SimRootTest::SetUp();
        for (const char* d : {"/opt", "/opt/orud", "/opt/orud/tmp"}) mkdir(path(d).c_str(), 0755);
        g_proxy.trace = 1;
        g_proxy.fd = FakeChannel::kFd;
        g_traps.clear();
        trap_set_sender(record);
        host_snmp_conf conf;
        parse_host_snmp_conf("<enable>true</enable>\n<targets>127.0.0.1@162/p</targets>\n", &conf);
        trap_host_set(conf, "192.168.40.20");
    }
    // Puts back the process-wide settings, which the next test in this process would otherwise
    // inherit, before the base class's own TearDown.
    void TearDown() override {
        trap_set_sender(nullptr);
        trap_host_set(host_snmp_conf{}, "");
        proxy_orud_reset();
        SimRootTest::TearDown();
    }
    bool logged(const std::string& text) const {
        return readFile("/var/log/syslog.log").find(text) != std::string::npos;
    }
    // Request words of the reverse hellos written.
    std::vector<uint16_t> requests() const {
        // Checks the fixed words of each frame on the way, so a test that compares the result also
        // checks the framing. The word at 8 tells the requests apart: 1 is hello, 2 farewell, 3
        // connect.
        std::vector<uint16_t> out;
        for (const Bytes& w : ch.written) {
            EXPECT_EQ(w.size(), 16u);
            EXPECT_EQ(at16(w, 4), 0x0193);
            EXPECT_EQ(at16(w, 6), 13);
            out.push_back(at16(w, 8));
        }
        return out;
    }

    FakeChannelScope scope;
    FakeChannel& ch = scope.ch;
};

// A more word of 1 makes do_hello_rev read on without a second hello, so two answers are used up
// by one written request.
TEST_F(TevidRevTest, HelloFollowsTheMoreWord) {
    ch.events = {revAnswer(1, 1), revAnswer(2, 0)};
    EXPECT_EQ(do_hello_rev(FakeChannel::kFd), 0);
    EXPECT_EQ(requests(), std::vector<uint16_t>{1});
    EXPECT_EQ(at16(ch.written[0], 0), 16);
    EXPECT_EQ(at16(ch.written[0], 2), 0);
    EXPECT_EQ(at32(ch.written[0], 12), 0u);
    EXPECT_EQ(g_proxy.fd, FakeChannel::kFd);
}

TEST_F(TevidRevTest, HelloOutcomes) {
    struct Case {
        const char* what;
        std::vector<FakeEvent> events;
        int result;
        size_t hellos;
    };
    FakeEvent t{FakeEvent::Timeout, {}};
    // The event lists fix the budget: three hellos with up to three reads each, hence nine
    // time-outs for a full failure. A short answer or an error code ends its hello at once, so
    // three short answers already use up all three. After one answer of seqno 5, eight time-outs
    // remain: two finish the first hello and six serve the other two.
    std::vector<Case> cases = {
        {"answer with more 0", {revAnswer(0, 0)}, 0, 1},
        {"larger seqno, more 0 at the third call",
         {revAnswer(5, 0), revAnswer(5, 0), revAnswer(5, 0)},
         0,
         1},
        {"larger seqno with more: a renewed wait",
         {revAnswer(5, 1), revAnswer(5, 1), revAnswer(5, 1), t, revAnswer(1, 0)},
         0,
         1},
        {"a time-out on the last call fails", {revAnswer(5, 0), t, t, t, t, t, t, t, t}, -1, 3},
        {"16 bytes are too short, three times",
         {revAnswer(0, 0, 0, 16), revAnswer(0, 0, 0, 16), revAnswer(0, 0, 0, 16)},
         -1,
         3},
        {"error code, then an answer", {revAnswer(5, 0, 7), revAnswer(1, 0)}, 0, 2},
        {"time-outs", {t, t, t, t, t, t, t, t, t}, -1, 3},
    };
    for (Case& c : cases) {
        ch.written.clear();
        ch.pauses.clear();
        ch.closed = 0;
        g_proxy.fd = FakeChannel::kFd;
        ch.events.assign(c.events.begin(), c.events.end());
        EXPECT_EQ(do_hello_rev(FakeChannel::kFd), c.result) << c.what;
        EXPECT_EQ(ch.written.size(), c.hellos) << c.what;
        // An empty queue shows that every listed event was read, which pins the number of reads as
        // well as the result.
        EXPECT_TRUE(ch.events.empty()) << c.what;
        if (c.result != 0) {
            EXPECT_EQ(g_proxy.fd, -1) << c.what;
            EXPECT_EQ(ch.closed, 1) << c.what;
            // Each of the three failed hellos is followed by a pause of 10, the last one included,
            // and the channel is closed only once.
            EXPECT_EQ(std::count(ch.pauses.begin(), ch.pauses.end(), 10.0), 3) << c.what;
        }
    }
    EXPECT_TRUE(logged("Failed: TEVI_HELLO_REV response read() < len 16"));
    EXPECT_TRUE(logged("Failed: read()<errcode error=7"));
    EXPECT_TRUE(logged("Failed: Timed out waiting for TEVI_HELLO response"));
}

TEST_F(TevidRevTest, ConnectAndFarewell) {
    // Connect accepts the 16-byte answer that the hello turns down as too short.
    ch.events = {revAnswer(0, 0, 0, 16)};
    EXPECT_EQ(do_connect_rev(FakeChannel::kFd), 0);
    EXPECT_EQ(requests(), std::vector<uint16_t>{3});

    ch.written.clear();
    ch.events = {revAnswer(0, 0)};
    EXPECT_EQ(go_bye_rev(FakeChannel::kFd), 0);
    EXPECT_EQ(requests(), std::vector<uint16_t>{2});
    EXPECT_EQ(g_proxy.fd, -1);

    // The error code counts before the seqno: seqno 4 with error 3 fails, while seqno 4 without an
    // error ends in 0 further down. g_proxy.fd becomes -1 whatever the result, so the loop sets it
    // again for each case.
    struct Case {
        FakeEvent answer;
        int result;
        const char* message;
    } cases[] = {
        {revAnswer(0, 0, 0, 100), -1, "Failed: read() < len 100"},
        {revAnswer(0, 0, 3), -1, "Failed: read() returned err=3"},
        {revAnswer(4, 0, 3), -1, "Failed: read() returned err=3"},
    };
    for (Case& c : cases) {
        g_proxy.fd = FakeChannel::kFd;
        ch.events = {c.answer};
        EXPECT_EQ(go_bye_rev(FakeChannel::kFd), c.result);
        EXPECT_TRUE(logged(c.message)) << c.message;
        EXPECT_EQ(g_proxy.fd, -1);
    }
    // Answers of another seqno use the calls up: 0.
    g_proxy.fd = FakeChannel::kFd;
    ch.events = {revAnswer(4, 0), revAnswer(4, 0), revAnswer(4, 0)};
    EXPECT_EQ(go_bye_rev(FakeChannel::kFd), 0);
}

// The result tells the caller whether the trap announces a reset: 1 for the OID with 6061, 0
// otherwise. Both traps are forwarded; a PDU of type 6 gives 0 and is not.
TEST_F(TevidRevTest, ProcessorNotifications) {
    ch.events = {notification({1, 3, 6, 1, 4, 1, 61428, 0, 11003}, 6)};
    EXPECT_EQ(proxy_bmc_trap(FakeChannel::kFd), 0);
    EXPECT_TRUE(g_traps.empty());  // not a Notify-PDU: dropped
    ch.events = {notification({1, 3, 6, 1, 4, 1, 61428, 0, 11003})};
    EXPECT_EQ(proxy_bmc_trap(FakeChannel::kFd), 0);
    ch.events = {notification({1, 3, 6, 1, 4, 1, 6061, 0, 1})};
    EXPECT_EQ(proxy_bmc_trap(FakeChannel::kFd), 1);
    EXPECT_EQ(g_traps,
              (std::vector<std::string>{"1.3.6.1.4.1.61428.0.11003", "1.3.6.1.4.1.6061.0.1"}));
}

TEST_F(TevidRevTest, ResetNotificationClosesTheChannel) {
    // The second event answers the farewell that the relay writes after forwarding the trap. The
    // relay then returns 0, with a pause of 10 as its last wait.
    ch.events = {notification({1, 3, 6, 1, 4, 1, 6061, 0, 1}), revAnswer(0, 0)};
    EXPECT_EQ(tevid_rev_relay(FakeChannel::kFd), 0);
    EXPECT_EQ(g_traps.size(), 1u);  // forwarded first
    EXPECT_EQ(requests(), std::vector<uint16_t>{2});
    EXPECT_EQ(g_proxy.fd, -1);
    EXPECT_EQ(ch.pauses.back(), 10.0);
}

TEST_F(TevidRevTest, ChannelStopFileEndsTheRelay) {
    touch(stop_tevirevbmc);
    EXPECT_EQ(tevid_rev_relay(FakeChannel::kFd), 1);
    EXPECT_EQ(requests(), std::vector<uint16_t>{2});
    // The relay has used up the stop file, so a later check finds none and a restarted relay would
    // not stop at once.
    EXPECT_EQ(stop_tevirevbmc_found(), 0);
    EXPECT_TRUE(logged("TEVI Reverse Proxy Service shutting down..."));
}

TEST_F(TevidRevTest, AgentCopiesAreFramedByTheirHeader) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    auto pduOf = [](uint32_t code) {
        NotifyBuilder nb;
        nb.upTime(1).trapOid({1, 3, 6, 1, 4, 1, 61428, 0, code}).ids(1, 100 + code);
        return nb.pdu();
    };
    Bytes a = pduOf(1), b = pduOf(2), c = pduOf(3);
    Bytes two = a;
    two.insert(two.end(), b.begin(), b.end());
    two.insert(two.end(), c.begin(), c.begin() + 30);  // the start of a third
    ASSERT_EQ(write(sv[1], two.data(), two.size()), static_cast<ssize_t>(two.size()));
    EXPECT_EQ(proxy_orud_trap(sv[0]), 0);
    EXPECT_EQ(g_traps.size(), 2u);
    ASSERT_EQ(write(sv[1], c.data() + 30, c.size() - 30), static_cast<ssize_t>(c.size() - 30));
    EXPECT_EQ(proxy_orud_trap(sv[0]), 0);
    EXPECT_EQ(g_traps, (std::vector<std::string>{"1.3.6.1.4.1.61428.0.1", "1.3.6.1.4.1.61428.0.2",
                                                 "1.3.6.1.4.1.61428.0.3"}));
    close(sv[1]);
    bool closed = false;
    EXPECT_EQ(proxy_orud_trap(sv[0], &closed), 0);
    EXPECT_TRUE(closed);
    close(sv[0]);
}

TEST_F(TevidRevTest, OutOfBoundsCopyIsDroppedAndLaterCopiesForwarded) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    auto pduOf = [](uint32_t code) {
        NotifyBuilder nb;
        nb.upTime(1).trapOid({1, 3, 6, 1, 4, 1, 61428, 0, code}).ids(1, code);
        return nb.pdu();
    };
    Bytes huge = pduOf(9);
    put32(huge, 16, 16u << 20);  // a copy claiming 16 MB
    ASSERT_EQ(write(sv[1], huge.data(), huge.size()), static_cast<ssize_t>(huge.size()));
    EXPECT_EQ(proxy_orud_trap(sv[0]), 0);
    for (uint32_t code : {1u, 2u}) {
        Bytes b = pduOf(code);
        ASSERT_EQ(write(sv[1], b.data(), b.size()), static_cast<ssize_t>(b.size()));
        EXPECT_EQ(proxy_orud_trap(sv[0]), 0);
    }
    EXPECT_EQ(g_traps,
              (std::vector<std::string>{"1.3.6.1.4.1.61428.0.1", "1.3.6.1.4.1.61428.0.2"}));
    EXPECT_TRUE(
        logged("proxy_orud_trap: " + std::to_string(huge.size()) + " bytes from ORU dropped"));
    close(sv[0]);
    close(sv[1]);
}

// The agent's library resends an unanswered Notify with the same session and packet
// identifiers: each notification goes to the targets once per connection.
TEST_F(TevidRevTest, RetransmittedCopiesAreForwardedOnce) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    auto copy = [&](uint32_t session, uint32_t packet) {
        NotifyBuilder nb;
        nb.upTime(1).trapOid({1, 3, 6, 1, 4, 1, 61428, 0, packet}).ids(session, packet);
        Bytes b = nb.pdu();
        ASSERT_EQ(write(sv[1], b.data(), b.size()), static_cast<ssize_t>(b.size()));
        EXPECT_EQ(proxy_orud_trap(sv[0]), 0);
    };
    struct Case {
        const char* what;
        uint32_t session, packet;
        size_t traps;  // sent so far
    } cases[] = {
        {"first", 7, 11, 1},           {"its retransmission", 7, 11, 1},
        {"another packet", 7, 12, 2},  {"a further retransmission", 7, 11, 2},
        {"another session", 8, 11, 3},
    };
    for (const Case& c : cases) {
        copy(c.session, c.packet);
        EXPECT_EQ(g_traps.size(), c.traps) << c.what;
    }
    proxy_orud_reset();  // a new connection of the agent
    copy(7, 11);
    EXPECT_EQ(g_traps.size(), 4u) << "after a new connection";
    close(sv[1]);
    close(sv[0]);
}

TEST_F(TevidRevTest, SocketStopFileEndsTheService) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    touch(stop_tevirevoru);
    EXPECT_EQ(tevid_rev_serve(sv[0]), 1);
    // The stop file must be gone here; otherwise the next call would return 1 for it again instead
    // of 0 for the hang-up.
    EXPECT_EQ(stop_tevirevoru_found(), 0);
    close(sv[1]);
    EXPECT_EQ(tevid_rev_serve(sv[0]), 0);  // hang-up
    close(sv[0]);
}

}  // namespace
