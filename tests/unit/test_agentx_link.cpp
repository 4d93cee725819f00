// The agent's AgentX link: PDUs of at most one carrier packet (a longer Response answered
// tooBig), whole writes, the master's stream checked on receipt, and the session keeper's
// reconnect intervals.
// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
// clang-format on

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "agent/agentx_link.h"
#include "agent/agentx_session.h"
#include "common/agentx_frame.h"
#include "fake_channel.h"

namespace {

// Makes a Response of len bytes in all, so the payload length is len - 20: 5000 gives 4980, or 00
// 00 13 74 in network order. With net set only the flag and that length change; the ids at 4 to 15
// stay as put32 wrote them, which is enough because the test compares them as plain bytes.
Bytes response(size_t len, bool net) {
    Bytes b = agentxPdu(18, len);
    put32(b, 4, 3), put32(b, 8, 4), put32(b, 12, 5);
    if (net) {
        b[2] = 0x10;
        uint32_t n = static_cast<uint32_t>(len - 20);
        b[16] = n >> 24, b[17] = n >> 16, b[18] = n >> 8, b[19] = n;
    }
    b[20] = 0xAA, b[21] = 0xBB, b[22] = 0xCC, b[23] = 0xDD;  // sysUpTime
    return b;
}

// The answer is the 20-byte header and 8 bytes of payload: sysUpTime, then error and index of two
// bytes each. The first 16 header bytes must be copied, the length rewritten as 8, and error 1
// (tooBig) and index 1 written in the order the input's flag names.
TEST(AgentxLink, TooBigAnswersAResponseInItsByteOrder) {
    for (bool net : {false, true}) {
        Bytes in = response(5000, net);
        std::vector<unsigned char> out;
        ASSERT_TRUE(agentx_too_big_response(in.data(), in.size(), &out));
        ASSERT_EQ(out.size(), 28u);
        EXPECT_TRUE(std::equal(in.begin(), in.begin() + 16, out.begin()));  // header ids kept
        EXPECT_TRUE(std::equal(in.begin() + 20, in.begin() + 24, out.begin() + 20));
        Bytes want = net ? Bytes{0, 0, 0, 8, 0, 1, 0, 1} : Bytes{8, 0, 0, 0, 1, 0, 1, 0};
        EXPECT_EQ(Bytes(out.begin() + 16, out.begin() + 20), Bytes(want.begin(), want.begin() + 4));
        EXPECT_EQ(Bytes(out.begin() + 24, out.end()), Bytes(want.begin() + 4, want.end()));
    }
    // With a context before its fields: the context and its flag are left out.
    Bytes ctx = response(5000, false);
    ctx[2] = 0x08;
    // The context takes bytes 20 to 31: a length word, five characters and the padding. So
    // sysUpTime starts at 32, and an answer that copied bytes 20 to 23, as without a context,
    // would carry the 5 instead.
    put32(ctx, 20, 5);  // "abcde" and 3 bytes of padding
    ctx[32] = 0x11, ctx[33] = 0x22, ctx[34] = 0x33, ctx[35] = 0x44;  // sysUpTime
    std::vector<unsigned char> c;
    ASSERT_TRUE(agentx_too_big_response(ctx.data(), ctx.size(), &c));
    ASSERT_EQ(c.size(), 28u);
    EXPECT_EQ(c[2], 0);
    EXPECT_EQ(Bytes(c.begin() + 20, c.begin() + 24), (Bytes{0x11, 0x22, 0x33, 0x44}));
    Bytes notify = agentxPdu(12, 5000);
    std::vector<unsigned char> out;
    EXPECT_FALSE(agentx_too_big_response(notify.data(), notify.size(), &out));
}

TEST(AgentxLink, ReconnectAtOnceThenAtGrowingIntervalsUpToThePing) {
    std::vector<double> got;
    // The delay doubles from 0.25 at attempt 1 to 8 at attempt 6; attempt 7 would give 16 and is
    // held at the 15 of the ping interval. All these values are exact in a double, so == can
    // compare them.
    for (int a = 0; a < 10; ++a) got.push_back(agentx_session_retry_delay(a, 15));
    EXPECT_EQ(got, (std::vector<double>{0, 0.25, 0.5, 1, 2, 4, 8, 15, 15, 15}));
    EXPECT_EQ(agentx_session_retry_delay(6, 1), 1);  // never beyond the ping interval
}

// The link's transport to a master played by the test on a Unix socket.
class LinkTransport : public testing::Test {
  protected:
    // The order counts: the socket has to listen before the transport connects, and the domain has
    // to be registered before net-snmp is asked to open an address of it. One thread can play both
    // ends because the connection waits in the backlog until accept takes it.
    void SetUp() override {
        char dir[] = "/tmp/oru.XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        path_ = dir_ + "/agentx";
        listen_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path_.c_str());
        ASSERT_EQ(bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ASSERT_EQ(listen(listen_, 1), 0);
        agentx_link_register({{1, 3, 6, 1, 4, 1, 61428}, "test"});
        agentx_link_set_end_observer([](const char* why) { ends().push_back(why); });
        ends().clear();
        t_ = netsnmp_tdomain_transport(agentx_link_address(path_).c_str(), 0, nullptr);
        ASSERT_NE(t_, nullptr);
        master_ = accept(listen_, nullptr, nullptr);
        ASSERT_GE(master_, 0);
    }
    void TearDown() override {
        agentx_link_set_end_observer(nullptr);
        if (t_ != nullptr) {
            t_->f_close(t_);
            netsnmp_transport_free(t_);
        }
        close(master_);
        close(listen_);
        unlink(path_.c_str());
        rmdir(dir_.c_str());
    }
    // Static because the observer captures nothing and so cannot reach the fixture. The list
    // therefore outlives a test, and SetUp empties it.
    static std::vector<std::string>& ends() {
        static std::vector<std::string> e;
        return e;
    }
    // What the agent's side receives: the count the library would get.
    int receive() {
        char buf[8192];
        void* opaque = nullptr;
        int olen = 0;
        int n = t_->f_recv(t_, buf, sizeof buf, &opaque, &olen);
        free(opaque);
        return n;
    }
    void masterWrites(const Bytes& b) {
        ASSERT_EQ(write(master_, b.data(), b.size()), static_cast<ssize_t>(b.size()));
    }
    Bytes masterReads() {
        Bytes b(8192);
        // Does not wait, so that a test can also check that nothing was written. End of stream and
        // errors come out empty as well.
        ssize_t n = recv(master_, b.data(), b.size(), MSG_DONTWAIT);
        b.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return b;
    }
    int send(const Bytes& b) {
        return t_->f_send(t_, b.data(), static_cast<int>(b.size()), nullptr, nullptr);
    }

    std::string dir_, path_;
    int listen_ = -1, master_ = -1;
    netsnmp_transport* t_ = nullptr;
};

TEST_F(LinkTransport, NoPduLongerThanACarrierPacketIsWritten) {
    Bytes ok = response(4080, false);
    EXPECT_EQ(send(ok), 4080);
    EXPECT_EQ(masterReads().size(), 4080u);
    // The library is told that all 4500 bytes went out, although the master gets only the 28 of
    // the answer. The Notify below has no such answer: its send fails with a negative count,
    // writes nothing and leaves the link up.
    EXPECT_EQ(send(response(4500, false)), 4500);
    EXPECT_EQ(masterReads().size(), 28u);  // the tooBig answer instead
    EXPECT_LT(send(agentxPdu(12, 4500)), 0);
    EXPECT_TRUE(masterReads().empty());
    EXPECT_TRUE(ends().empty());
}

TEST_F(LinkTransport, WritesAreWhole) {
    // With a send buffer this small the eight PDUs, 32640 bytes, cannot all be queued, so f_send
    // has to wait for the reader and still deliver each PDU in full.
    int small = 4096;
    ASSERT_EQ(setsockopt(t_->sock, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    Bytes pdu = response(4080, false);
    pid_t reader = fork();
    if (reader == 0) {  // a master that reads slowly
        size_t total = 0;
        while (total < 8 * pdu.size()) {
            usleep(1000);
            char b[512];
            ssize_t n = recv(master_, b, sizeof b, 0);
            if (n <= 0) break;
            total += static_cast<size_t>(n);
        }
        // _exit ends the child without gtest's exit work or the fixture's TearDown, which would
        // remove the parent's socket file.
        _exit(total == 8 * pdu.size() ? 0 : 1);
    }
    for (int i = 0; i < 8; ++i) EXPECT_EQ(send(pdu), 4080) << i;
    int status = -1;
    waitpid(reader, &status, 0);
    EXPECT_EQ(status, 0);  // every byte arrived, in whole PDUs
    EXPECT_TRUE(ends().empty());
}

TEST_F(LinkTransport, WhatPutsTheSessionOutOfStepEndsTheLink) {
    Bytes ok = response(28, false);
    Bytes garbage(40, 0xA5);
    Bytes close = agentxPdu(2, 24);
    Bytes unparsable = agentxPdu(5, 28);  // a Get whose search range is cut short
    struct Case {
        const char* name;
        Bytes stream;
        std::vector<int> counts;
        const char* why;
    } cases[] = {
        {"a PDU, then garbage",
         [&] {
             Bytes b = ok;
             b.insert(b.end(), garbage.begin(), garbage.end());
             return b;
         }(),
         {28, 0},
         "the master's stream is out of step"},
        {"the master's Close", close, {0}, "the master closed the session"},
        {"a PDU that cannot be parsed", unparsable, {0}, "a PDU of the master cannot be parsed"},
    };
    for (const Case& c : cases) {
        // Each case ends its link, so each gets a new one. The first TearDown drops the link gtest
        // set up, and gtest's own TearDown drops the last.
        TearDown();
        SetUp();
        masterWrites(c.stream);
        for (int want : c.counts) EXPECT_EQ(receive(), want) << c.name;
        ASSERT_EQ(ends().size(), 1u) << c.name;
        EXPECT_EQ(ends()[0], c.why) << c.name;
    }
}

}  // namespace

namespace {

extern "C" int agentx_parse(netsnmp_session* session, netsnmp_pdu* pdu, u_char* data, size_t len);

// A request PDU in little-endian order: header, then the given payload words and OIDs.
struct Request {
    Bytes b = agentxPdu(6, 20);
    Request& type(uint8_t t) {
        b[1] = t;
        return *this;
    }
    Request& raw(std::initializer_list<uint8_t> bytes) {
        b.insert(b.end(), bytes);
        return done();
    }
    // An OID is a four-byte header and one word for each sub-identifier, here 0, 1, 2 and so on:
    // oid(9) adds 40 bytes. oid(0) is the null OID of 4 bytes, which serves as the open end of a
    // search range, so a range takes two calls.
    Request& oid(uint8_t nSubid, uint8_t prefix = 0) {
        b.insert(b.end(), {nSubid, prefix, 0, 0});
        for (uint8_t i = 0; i < nSubid; ++i) b.insert(b.end(), {i, 0, 0, 0});
        return done();
    }
    Request& done() {
        put32(b, 16, static_cast<uint32_t>(b.size() - 20));
        return *this;
    }
};

bool libraryParses(Bytes b) {
    netsnmp_session s{};
    s.version = kAgentxSessionVersion;
    netsnmp_pdu* pdu = snmp_pdu_create(0);
    int rc = agentx_parse(&s, pdu, b.data(), b.size());
    snmp_free_pdu(pdu);
    return rc == 0;
}

}  // namespace

// The receive check skips the library's parser for the master's plain requests; everything
// it calls plain, the parser takes.
TEST(AgentxLink, PlainRequestsAreOnesTheLibraryParses) {
    Request context;
    context.oid(3).oid(0);
    context.b[2] = 0x08;
    Request big;
    big.b[2] = 0x10;  // network byte order: the header's length is big-endian
    big.oid(9, 4).oid(0);
    // done() wrote the length in little-endian order, so it is put in again by hand: 64 - 20 = 44
    // fits the last byte.
    big.b[16] = 0, big.b[17] = 0, big.b[18] = 0,
    big.b[19] = static_cast<uint8_t>(big.b.size() - 20);
    // Turns each sub-identifier round. The OID header at 20 to 23 is left out, being single bytes
    // without an order; the loop does reach the null OID at 60, but its bytes are all zero.
    for (size_t i = 24; i + 4 <= big.b.size(); i += 4)
        std::swap(big.b[i], big.b[i + 3]), std::swap(big.b[i + 1], big.b[i + 2]);
    struct Case {
        const char* name;
        Bytes pdu;
        bool plain;
    } cases[] = {
        {"GetNext, one range", Request().oid(9).oid(0).b, true},
        {"GetNext, two ranges, a prefix", Request().oid(9, 2).oid(0).oid(4).oid(5).b, true},
        {"Get", Request().type(5).oid(11).oid(0).b, true},
        {"GetBulk", Request().type(7).raw({0, 0, 10, 0}).oid(9).oid(0).b, true},
        {"GetNext in network byte order", big.b, true},
        {"CommitSet", Request().type(9).b, true},
        {"CleanupSet", Request().type(11).b, true},
        {"GetNext without ranges", Request().b, false},
        {"a range without its end", Request().oid(9).b, false},
        {"a context", context.b, false},
        {"more sub-identifiers than plain", Request().oid(101).oid(0).b, false},
        {"an OID past the payload", Request().oid(9).oid(0).raw({5, 0, 0, 0}).b, false},
        {"UndoSet with a payload", Request().type(10).raw({0, 0, 0, 0}).b, false},
        {"TestSet", Request().type(8).oid(3).b, false},
        {"Response", Request().type(18).raw({0, 0, 0, 0, 0, 0, 0, 0}).b, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(agentx_plain_request(c.pdu.data(), c.pdu.size()), c.plain) << c.name;
        // Plain promises that the parser takes the PDU. Not plain promises nothing about the
        // parser, so those cases are not put to it.
        if (c.plain) {
            EXPECT_TRUE(libraryParses(c.pdu)) << c.name;
        }
    }
    // The header still announces 44 bytes of payload, but only 40 are handed over.
    Bytes cut = Request().oid(9).oid(0).b;
    EXPECT_FALSE(agentx_plain_request(cut.data(), cut.size() - 4))
        << "shorter than its header says";
}
