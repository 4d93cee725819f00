// The forward proxy: carrier packets, EH_ACTION_SEND pass-through, hello and farewell, relay.
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "fake_channel.h"
#include "proxy/tevid.h"
#include "sim_root.h"

namespace {

// Puts the proxy between two substitutes: a socket pair for the agent connection, with sv_[0] as
// the proxy's end and sv_[1] as the agent's, and FakeChannel for the processor's side. Events
// queued in ch are what the proxy will read, and ch.written collects the packets it sends.
class TevidTest : public SimRootTest {
  protected:
    void SetUp() override {
        SimRootTest::SetUp();
        g_proxy.trace = 1;
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv_), 0);
        g_proxy.fd = FakeChannel::kFd;
    }
    void TearDown() override {
        // An end that was closed or handed over is marked -1 and skipped, so no descriptor is
        // closed twice.
        if (sv_[0] >= 0) close(sv_[0]);
        if (sv_[1] >= 0) close(sv_[1]);
        SimRootTest::TearDown();
    }
    bool logged(const std::string& text) const {
        // The whole log is searched, so a text written by an earlier step of the same test matches
        // too.
        return readFile("/var/log/syslog.log").find(text) != std::string::npos;
    }
    // The agent writes bytes on its end of the connection.
    void agentWrites(const Bytes& b) {
        ASSERT_EQ(write(agent(), b.data(), b.size()), static_cast<ssize_t>(b.size()));
    }
    int conn() const { return sv_[0]; }
    int agent() const { return sv_[1]; }
    void agentCloses() {
        close(sv_[1]);
        sv_[1] = -1;
    }
    // Hands the connection over to code that closes it itself.
    int takeConn() {
        int c = sv_[0];
        sv_[0] = -1;
        return c;
    }

    // scope has to be declared before ch, because members are initialised in declaration order and
    // ch refers into scope.
    FakeChannelScope scope;
    FakeChannel& ch = scope.ch;
    int sv_[2] = {-1, -1};
};

TEST_F(TevidTest, AgentxPduBecomesOneCarrierPacket) {
    struct Case {
        uint8_t type;
        size_t len;
        size_t pktsize;
        uint16_t cmdno;
    } cases[] = {
        {18, 20, 48, 0x8094},  // Response-PDU
        {12, 60, 80, 0x0094},  // any other type; 60 + 16 = 76, rounded up
        {18, 4080, 4096, 0x8094},
        {6, 16, 32, 0x0094},  // (short of a header: the stream waits for the rest of it)
    };
    g_proxy.svc = 13;
    uint16_t seq = 1;  // the first carrier packet has seqno 1
    for (const Case& c : cases) {
        ch.written.clear();
        Bytes pdu = agentxPdu(c.type, c.len);
        agentWrites(pdu);
        EXPECT_EQ(proxy_socket(conn(), FakeChannel::kFd), 1);
        ASSERT_EQ(ch.written.size(), 1u);
        const Bytes& out = ch.written[0];
        ASSERT_EQ(out.size(), c.pktsize) << c.len;
        EXPECT_EQ(at16(out, 0), c.pktsize);
        EXPECT_EQ(at16(out, 2), seq++);
        EXPECT_EQ(at16(out, 4), c.cmdno);
        EXPECT_EQ(at16(out, 6), 13);
        EXPECT_EQ(at32(out, 8), 0u);
        EXPECT_EQ(at32(out, 12), c.len);
        EXPECT_TRUE(std::equal(pdu.begin(), pdu.end(), out.begin() + 16));
        EXPECT_TRUE(std::all_of(out.begin() + 16 + static_cast<long>(c.len), out.end(),
                                [](uint8_t v) { return v == 0; }));
    }
}

TEST_F(TevidTest, EhActionSendGoesOutUnchangedButForSeqno) {
    // These bytes are already a complete packet with an 8-byte header, recognised by 0x0096 at
    // offset 4, so they are not wrapped again. The sender's 0xDEAD is replaced by the next
    // sequence number, 6 + 1 = 7.
    Bytes eh = packet(264, 0xDEAD, 0x0096, 13);
    std::string text = "vmk0 address changed";
    std::copy(text.begin(), text.end(), eh.begin() + 8);
    g_proxy.seq = 6;
    agentWrites(eh);
    EXPECT_EQ(proxy_socket(conn(), FakeChannel::kFd), 1);
    ASSERT_EQ(ch.written.size(), 1u);
    Bytes want = eh;
    put16(want, 2, 7);
    EXPECT_EQ(ch.written[0], want);
    EXPECT_TRUE(logged("proxy_socket: after bmc_send for EH Action Send."));

    // A packet whose pktsize is above what arrived is not sent.
    Bytes bad = packet(264, 0xDEAD, 0x0096, 13);
    // The header still claims 264 bytes while only 100 arrive.
    bad.resize(100);
    agentWrites(bad);
    EXPECT_EQ(proxy_socket(conn(), FakeChannel::kFd), -1);
    EXPECT_EQ(ch.written.size(), 1u);
}

// EBUSY is retried until the write succeeds, while another error or a short write ends the attempt
// with -1. The 16-byte PDU makes a 32-byte packet, which is why the short write of 10 is reported
// against 32.
TEST_F(TevidTest, SendFailures) {
    struct Case {
        const char* name;
        std::deque<int> errors;
        int shortWrite;
        int result;
        const char* log;
    } cases[] = {
        {"busy, then written", {EBUSY, EBUSY, EBUSY}, -1, 1, nullptr},
        {"failed write", {EIO}, -1, -1, "bmc_send: errno = [0x5]"},
        {"short write", {}, 10, -1, "bmc_send ERROR: rc [10] gtr-eq 0 and less len [32]"},
    };
    for (const Case& c : cases) {
        ch.writeErrors = c.errors;
        ch.shortWrite = c.shortWrite;
        agentWrites(agentxPdu(6, 16));
        EXPECT_EQ(proxy_socket(conn(), FakeChannel::kFd), c.result) << c.name;
        if (c.log != nullptr) {
            EXPECT_TRUE(logged(c.log)) << c.name;
        }
    }
    EXPECT_TRUE(logged("bmc_send: errno = [0x46]"));  // ECOMM after the short write
    agentWrites(agentxPdu(6, 16));
    EXPECT_EQ(proxy_socket(conn(), -1), -1);  // no channel
}

// A receive of 0 bytes returns 1 and sends nothing, so the end of the connection has to be noticed
// by the caller, not here.
TEST_F(TevidTest, EmptyReceiveDoesNotEndTheConnection) {
    agentCloses();
    EXPECT_EQ(proxy_socket(conn(), FakeChannel::kFd), 1);
    EXPECT_TRUE(ch.written.empty());
}

TEST_F(TevidTest, ProcessorPduGoesOntoTheConnection) {
    Bytes pdu = agentxPdu(5, 36);
    Bytes b = packet(64, 3, 0x0094);
    put32(b, 12, 36);
    std::copy(pdu.begin(), pdu.end(), b.begin() + 16);
    ch.events.push_back(pkt(b));
    EXPECT_EQ(proxy_bmc(FakeChannel::kFd, conn()), 1);
    Bytes got(100);
    ssize_t n = recv(agent(), got.data(), got.size(), MSG_DONTWAIT);
    ASSERT_EQ(n, 36);
    got.resize(36);
    EXPECT_EQ(got, pdu);

    // Bytes that are no AgentX PDU and whose word at offset 4 is 0x8096 are consumed; a PDU
    // of a session whose id has 0x8096 in its low half is a PDU.
    put16(b, 20, 0x8096);
    ch.events.push_back(pkt(b));
    EXPECT_EQ(proxy_bmc(FakeChannel::kFd, conn()), 1);
    EXPECT_EQ(recv(agent(), got.data(), got.size(), MSG_DONTWAIT), 36);
    b[16] = 0;
    ch.events.push_back(pkt(b));
    EXPECT_EQ(proxy_bmc(FakeChannel::kFd, conn()), 1);
    EXPECT_LT(recv(agent(), got.data(), got.size(), MSG_DONTWAIT), 0);
    b[16] = 1;

    // The agent gone: the send fails, without a signal.
    agentCloses();
    put16(b, 20, 0);
    ch.events.push_back(pkt(b));
    EXPECT_EQ(proxy_bmc(FakeChannel::kFd, conn()), -1);
}

// The agent's stream is framed by its AgentX headers: one receive is one carrier packet, and only
// a Close-PDU at a PDU start ends the connection.
TEST_F(TevidTest, AgentStreamFollowsTheAgentxFraming) {
    Bytes resp = agentxPdu(kAgentxTypeResponse, 4500 - 420);  // 4080 bytes
    resp[2000 + 1] = kAgentxTypeClose;                        // a Close lookalike inside
    Bytes close = agentxPdu(kAgentxTypeClose, 24);
    struct Case {
        const char* name;
        std::vector<Bytes> receives;
        std::vector<int> results;
        std::vector<size_t> carried;  // AgentX length of each carrier packet
        std::vector<uint16_t> cmdnos;
    } cases[] = {
        {"a PDU in two receives, the second a Close lookalike at offset 1",
         {Bytes(resp.begin(), resp.begin() + 2000), Bytes(resp.begin() + 2000, resp.end())},
         {1, 1},
         {2000, 2080},
         {0x8094, 0x8094}},
        {"a PDU in three receives",
         {Bytes(resp.begin(), resp.begin() + 10), Bytes(resp.begin() + 10, resp.begin() + 3000),
          Bytes(resp.begin() + 3000, resp.end())},
         {1, 1, 1},
         {10, 2990, 1080},
         {0x8094, 0x8094, 0x8094}},
        {"a Response then a Close in one receive",
         {[&] {
             Bytes b(resp.begin(), resp.begin() + 100);
             put32(b, 16, 80);
             b.insert(b.end(), close.begin(), close.end());
             return b;
         }()},
         {-1},
         {124},
         {0x8094}},
        {"a Close split across receives",
         {Bytes(close.begin(), close.begin() + 7), Bytes(close.begin() + 7, close.end())},
         {1, -1},
         {7, 17},
         {0x0094, 0x0094}},
    };
    for (const Case& c : cases) {
        g_proxy.agentStream.reset();
        ch.written.clear();
        for (size_t i = 0; i < c.receives.size(); ++i) {
            agentWrites(c.receives[i]);
            EXPECT_EQ(proxy_socket(conn(), FakeChannel::kFd), c.results[i]) << c.name << " " << i;
        }
        ASSERT_EQ(ch.written.size(), c.carried.size()) << c.name;
        for (size_t i = 0; i < c.carried.size(); ++i) {
            EXPECT_EQ(at32(ch.written[i], 12), c.carried[i]) << c.name << " " << i;
            EXPECT_EQ(at16(ch.written[i], 4), c.cmdnos[i]) << c.name << " " << i;
        }
    }
}

TEST_F(TevidTest, OutOfBoundsLengthFromTheAgentIsDroppedUntilTheNextReceive) {
    Bytes huge = agentxPdu(kAgentxTypeResponse, 40);
    put32(huge, 16, 16u << 20);
    Bytes ok = agentxPdu(kAgentxTypeResponse, 28);
    Bytes b = ok;
    b.insert(b.end(), huge.begin(), huge.end());
    b.insert(b.end(), ok.begin(), ok.end());
    agentWrites(b);
    EXPECT_EQ(proxy_socket(conn(), FakeChannel::kFd), 1);
    agentWrites(ok);
    EXPECT_EQ(proxy_socket(conn(), FakeChannel::kFd), 1);
    ASSERT_EQ(ch.written.size(), 2u);
    EXPECT_EQ(at32(ch.written[0], 12), 28u);  // the PDU before the garbage
    EXPECT_EQ(at32(ch.written[1], 12), 28u);  // the next receive
    EXPECT_TRUE(logged("proxy_socket: 68 bytes from ORU dropped"));
}

// Toward the agent only whole PDUs with sound headers: what is none never reaches it.
TEST_F(TevidTest, OnlySoundPdusReachTheAgent) {
    Bytes get = agentxPdu(5, 60);
    Bytes garbage(64, 0xA5);
    Bytes pastEnd = get;
    put32(pastEnd, 16, 100);
    Bytes big(65536 - 16, 0x5A);  // as much of a 64 KB datagram as a read takes
    auto carrier = [](const Bytes& agentx, uint32_t agentxLen) {
        Bytes b = packet(16 + agentx.size(), 3, 0x0094);
        put32(b, 12, agentxLen);
        std::copy(agentx.begin(), agentx.end(), b.begin() + 16);
        if (b.size() > kProxyPacketMax) b.resize(kProxyPacketMax);
        put16(b, 0, static_cast<uint16_t>(b.size()));
        return b;
    };
    Bytes getThenGarbage = get;
    getThenGarbage.insert(getThenGarbage.end(), garbage.begin(), garbage.end());
    struct Case {
        const char* name;
        Bytes packet;
        int result;
        size_t relayed;
    } cases[] = {
        {"a PDU", carrier(get, 60), 1, 60},
        {"garbage", carrier(garbage, 64), 0, 0},
        {"a payload_length past the packet's end", carrier(pastEnd, 60), 0, 0},
        {"an AgentX length that lies", carrier(getThenGarbage, 124), 1, 60},
        {"a 64 KB datagram", carrier(big, 65520), 0, 0},
    };
    for (const Case& c : cases) {
        ch.events.push_back(pkt(c.packet));
        EXPECT_EQ(proxy_bmc(FakeChannel::kFd, conn()), c.result) << c.name;
        Bytes got(8192);
        ssize_t n = recv(agent(), got.data(), got.size(), MSG_DONTWAIT);
        EXPECT_EQ(n < 0 ? 0 : static_cast<size_t>(n), c.relayed) << c.name;
    }
}

// One scripted exchange: the events the channel delivers in order, the expected result and a log
// text, or null when no message is checked.
struct HelloCase {
    const char* name;
    std::vector<FakeEvent> events;
    int result;
    const char* log;
};

// At most three waits are made, and the last one decides: T, T, N succeeds, but an answer, an
// interrupt and then T fails. An answer with seqno 0, the number the hello was sent with, is
// accepted even with an error code; with another seqno the error ends the hello.
TEST_F(TevidTest, HelloJudgesTheAnswers) {
    const FakeEvent T{FakeEvent::Timeout, {}};
    const FakeEvent I{FakeEvent::Intr, {}};
    const FakeEvent N{FakeEvent::NoInput, {}};
    HelloCase cases[] = {
        {"answered", {answer(0)}, 0, nullptr},
        {"only other seqno answers", {answer(5), answer(6), answer(7)}, 0, nullptr},
        {"timeouts", {T, T, T}, -1, "Failed: Timed out waiting for SNMP_HELLO response"},
        {"timeout last", {answer(5), I, T}, -1, "Failed: Timed out waiting for SNMP_HELLO"},
        {"undecided last", {T, T, N}, 0, nullptr},
        {"interrupted", {I, I, I}, 0, nullptr},
        {"other seqno with error", {answer(5, 3)}, -1, "Failed: read()<errcode error=3"},
        {"seqno 0 with error", {answer(0, 3)}, 0, nullptr},
        {"poll error", {{FakeEvent::PollError, {}, EBADF}}, -1, "Failed: poll() error=9"},
        {"short read", {pkt(packet(8, 0, 0x8093))}, -1, "Failed: read() < len 8"},
        {"read error", {{FakeEvent::ReadError, {}, EIO}}, -1, "Failed: read() error=5"},
    };
    for (const HelloCase& c : cases) {
        ch.events.assign(c.events.begin(), c.events.end());
        ch.written.clear();
        EXPECT_EQ(do_hello_fwd(FakeChannel::kFd), c.result) << c.name;
        // An empty queue proves that the hello made exactly as many waits as the case lists.
        EXPECT_TRUE(ch.events.empty()) << c.name;
        ASSERT_EQ(ch.written.size(), 1u);
        // Fields are little-endian: size 12, seqno 0, command 0x0093, service 13. The 1 at offset
        // 8 makes it a hello; the farewell has 2 there.
        EXPECT_EQ(ch.written[0], (Bytes{12, 0, 0, 0, 0x93, 0, 13, 0, 1, 0, 4, 0})) << c.name;
        if (c.log != nullptr) {
            EXPECT_TRUE(logged(c.log)) << c.name;
        }
    }
    // No pause at all is accepted, but each one requested has to be 0.001 seconds.
    EXPECT_TRUE(ch.pauses.empty() || ch.pauses == std::vector<double>(ch.pauses.size(), 0.001));
}

// Unlike the hello, the farewell fails on an error code even when the answer has seqno 0. Its
// timeout message names SNMP_HELLO as well.
TEST_F(TevidTest, FarewellJudgesTheAnswers) {
    const FakeEvent T{FakeEvent::Timeout, {}};
    HelloCase cases[] = {
        {"answered", {answer(0)}, 0, nullptr},
        {"only other seqno answers", {answer(5), answer(6), answer(7)}, 0, nullptr},
        {"any error", {answer(0, 4)}, -1, "Failed: read() returned err=4"},
        {"timeouts", {T, T, T}, -1, "Failed: Timed out waiting for SNMP_HELLO response"},
    };
    for (const HelloCase& c : cases) {
        ch.events.assign(c.events.begin(), c.events.end());
        ch.written.clear();
        EXPECT_EQ(go_bye_fwd(FakeChannel::kFd), c.result) << c.name;
        ASSERT_EQ(ch.written.size(), 1u);
        EXPECT_EQ(ch.written[0], (Bytes{12, 0, 0, 0, 0x93, 0, 13, 0, 2, 0, 4, 0})) << c.name;
        if (c.log != nullptr) {
            EXPECT_TRUE(logged(c.log)) << c.name;
        }
    }
    // A failed write returns its count and waits for nothing.
    ch.writeErrors = {EIO};
    ch.events.assign({answer(0)});
    EXPECT_EQ(go_bye_fwd(FakeChannel::kFd), -1);
    EXPECT_TRUE(logged("Failed: Writing SNMP_HELLO_BYE send=-1 errno =5"));
    // The answer is still queued, which shows that nothing was read after the failed write.
    EXPECT_EQ(ch.events.size(), 1u);
}

// A failed write does not stop the hello from reading an answer. ENODEV occurs once on the write
// and once on the read, and each causes a 90-second pause.
TEST_F(TevidTest, ResetDuringHelloPausesNinetySeconds) {
    ch.writeErrors = {ENODEV};
    ch.events.assign({{FakeEvent::ReadError, {}, ENODEV}});
    EXPECT_EQ(do_hello_fwd(FakeChannel::kFd), -1);
    EXPECT_TRUE(logged("Failed: Writing ZARNIO SNMP_HELLO errno =19"));
    EXPECT_TRUE(logged("Detected Zarn Reset."));
    EXPECT_EQ(std::count(ch.pauses.begin(), ch.pauses.end(), 90.0), 2);
}

TEST_F(TevidTest, HelloFallsBackToServiceZero) {
    const FakeEvent T{FakeEvent::Timeout, {}};
    g_proxy.fd = -1;
    // Three timeouts use up the hello on service 13, and the answer is left for the second hello
    // on service 0.
    ch.events.assign({T, T, T, answer(0)});
    // tevid_serve() runs to its end in this thread, so the agent's data and its hang-up have to be
    // in place before the call.
    agentWrites(agentxPdu(1, 40));
    agentCloses();
    EXPECT_EQ(tevid_serve(takeConn()), 1);
    // hello on 13, hello on 0, the PDU, the farewell: all after the first on service 0.
    ASSERT_EQ(ch.written.size(), 4u);
    EXPECT_EQ(at16(ch.written[0], 6), 13);
    for (size_t i = 1; i < ch.written.size(); ++i) EXPECT_EQ(at16(ch.written[i], 6), 0) << i;
    EXPECT_EQ(at16(ch.written[2], 4), 0x0094);
    EXPECT_EQ(at16(ch.written[3], 8), 2);  // the farewell
    EXPECT_TRUE(logged("BMC Proxy Connected."));
    EXPECT_EQ(ch.closed, 1);
    EXPECT_EQ(g_proxy.fd, -1);
}

TEST_F(TevidTest, NoHelloEndsTheChild) {
    const FakeEvent T{FakeEvent::Timeout, {}};
    g_proxy.fd = -1;
    // Two hellos with three waits each need six timeouts. No farewell follows, because no hello
    // was answered.
    ch.events.assign({T, T, T, T, T, T});
    EXPECT_EQ(tevid_serve(takeConn()), 1);
    EXPECT_EQ(ch.written.size(), 2u);  // two hellos, no farewell
    EXPECT_TRUE(logged(" no Zarn HELLO. Exit tevid."));
    EXPECT_FALSE(logged("BMC Proxy Connected."));
}

// The agent's end stays open, so it is the Close-PDU itself, type 2 in the PDU's second byte, that
// ends the relay. It has to be forwarded before the farewell.
TEST_F(TevidTest, CloseIsDeliveredBeforeTheFarewell) {
    agentWrites(agentxPdu(2, 24));
    EXPECT_EQ(tevid_relay(takeConn(), FakeChannel::kFd), 1);
    ASSERT_EQ(ch.written.size(), 2u);
    EXPECT_EQ(at16(ch.written[0], 4), 0x0094);
    EXPECT_EQ(ch.written[0][16 + 1], 2);
    EXPECT_EQ(at16(ch.written[1], 4), 0x0093);
    EXPECT_EQ(at16(ch.written[1], 8), 2);
    EXPECT_TRUE(logged("proxy_socket: Received AgentX close from socket.  Return -1."));
}

// The relay has to read what is pending before it acts on the hang-up, or the Close-PDU would be
// lost and only the farewell sent.
TEST_F(TevidTest, CloseWrittenJustBeforeTheHangUpStillGoesOut) {
    agentWrites(agentxPdu(2, 24));
    agentCloses();  // data and hang-up arrive together
    EXPECT_EQ(tevid_relay(takeConn(), FakeChannel::kFd), 1);
    ASSERT_EQ(ch.written.size(), 2u);
    EXPECT_EQ(ch.written[0][16 + 1], 2);
    EXPECT_EQ(at16(ch.written[1], 8), 2);
}

}  // namespace

// The agent socket directory: created with mode 0700 (its parent too when missing), narrowed to
// 0700 when it exists with a wider mode, and a link to an existing directory left as it is.
TEST_F(TevidTest, SocketDirectoryIsRootsAlone) {
    auto mode = [this](const char* p) {
        struct stat st {};
        // lstat() reports on the entry itself and does not follow a link in the last place; a
        // missing entry gives -1, which equals no mode.
        return lstat(path(p).c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
    };
    tevid_socket_dir();
    EXPECT_EQ(mode("/opt/orud/sockets/agentx"), 0700);

    // chmod() sets the wide mode because, unlike the mode passed to mkdir(), it is not reduced by
    // the umask.
    chmod(path("/opt/orud/sockets/agentx").c_str(), 0777);
    tevid_socket_dir();
    EXPECT_EQ(mode("/opt/orud/sockets/agentx"), 0700);

    rmdir(path("/opt/orud/sockets/agentx").c_str());
    mkdir(path("/elsewhere").c_str(), 0755);
    ASSERT_EQ(symlink("/elsewhere", path("/opt/orud/sockets/agentx").c_str()), 0);
    tevid_socket_dir();
    EXPECT_EQ(mode("/elsewhere"), 0755);
    // unlink() removes the link and not the directory it names, which is why that directory is
    // removed separately.
    unlink(path("/opt/orud/sockets/agentx").c_str());
    rmdir(path("/elsewhere").c_str());
}
