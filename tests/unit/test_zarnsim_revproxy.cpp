// The simulated processor's side of the reverse proxy, in process: the answers to the reverse
// hello, connect and farewell, and the notifications of rev-notify as the reverse proxy decodes
// them.
#include <deque>
#include <string>

#include "fake_channel.h"
#include "proxy/proxy_pkt.h"
#include "proxy/trap_host.h"
#include "sim/zarnsim/event_loop.h"
#include "sim/zarnsim/processor.h"
#include "sim_root.h"

namespace {

// Plays the host's reverse proxy against a Processor in the same process. request hands in a
// hello, connect or farewell for a channel, ctl issues the rev-notify and rev-hello commands, and
// RecordingIo collects the packets sent. Notifications go out only after a connect, so a test
// first makes the hello and the connect and then clears their answers. The notification test feeds
// the packet to decode_notify, which checks the encoder against the real decoder.
class RecordingIo : public ChannelIo {
  public:
    bool sendPacket(int, const uint8_t* data, size_t len) override {
        sent.emplace_back(data, data + len);
        return true;
    }
    bool channelHeld(int) const override { return true; }
    void closeAllChannels() override {}
    std::deque<Bytes> sent;
};

class ZarnsimRevProxyTest : public SimRootTest {
  protected:
    // The processor has to start inside the test's root, so the base class goes first, and the
    // recorder is in place before the first packet.
    void SetUp() override {
        SimRootTest::SetUp();
        std::string error;
        ASSERT_TRUE(proc_.start(&error)) << error;
        proc_.setIo(&io_);
    }
    void TearDown() override {
        proc_.stopServices();
        SimRootTest::TearDown();
    }
    // The three requests differ only in the code at offset 8. The processor keeps its state by
    // channel, so a connect has to use the channel of its hello.
    void request(int chan, uint16_t req) {
        Bytes b = packet(16, 0, CMD_TEVI_HELLO, 13);
        put16(b, 8, req);
        proc_.packet(chan, b.data(), b.size());
    }
    CtlResult ctl(const CtlArgs& args) { return proc_.control(args); }

    // Declared before proc_, so it still exists while the processor is being destroyed.
    EventLoop loop_;
    RecordingIo io_;
    Processor proc_{SimConfig{}, "", &loop_, nullptr};
};

TEST_F(ZarnsimRevProxyTest, HelloConnectAndFarewellAnswers) {
    request(15, TEVI_HELLO);
    // One hello brings two packets of equal size: index 0 with the "more" field at 1, then index 1
    // with it at 0, which ends the series.
    ASSERT_EQ(io_.sent.size(), 2u);
    for (uint16_t i = 0; i < 2; ++i) {
        const Bytes& a = io_.sent[i];
        ASSERT_EQ(a.size(), 4084u);
        EXPECT_EQ(at16(a, 0), 4084);
        EXPECT_EQ(at16(a, 2), i + 1);  // seqno 1, 2
        EXPECT_EQ(at16(a, 4), CMD_TEVI_HELLO_RESP);
        EXPECT_EQ(at32(a, 8), 0u);
        EXPECT_EQ(at16(a, 12), i);               // idx
        EXPECT_EQ(at16(a, 14), i == 0 ? 1 : 0);  // more
    }
    io_.sent.clear();
    // The hello alone is not enough: without a connect there is no channel to notify, and the
    // command fails with status 1.
    EXPECT_EQ(ctl({"rev-notify", "1.3.6.1.4.1.61428.0.1"}).status, 1);  // not connected yet
    request(15, TEVI_HELLO_CONNECT);
    ASSERT_EQ(io_.sent.size(), 1u);
    // The connect answer stands alone: sequence 0, and no further packet announced.
    EXPECT_EQ(at16(io_.sent[0], 2), 0);
    EXPECT_EQ(at16(io_.sent[0], 14), 0);
    EXPECT_NE(proc_.status().find("revproxy.channel.15 connected hellos 1 connects 1"),
              std::string::npos);
    io_.sent.clear();
    request(15, TEVI_HELLO_BYE);
    ASSERT_EQ(io_.sent.size(), 1u);
    EXPECT_EQ(io_.sent[0].size(), 4084u);
    // The totals keep the earlier hello and connect after the farewell.
    EXPECT_NE(proc_.status().find("revproxy.hellos 1 connects 1 farewells 1"), std::string::npos);

    io_.sent.clear();
    // Switches the answers to hellos off. The request uses another channel, so the finished
    // session on 15 plays no part in the silence.
    EXPECT_EQ(ctl({"rev-hello", "0"}).status, 0);
    request(14, TEVI_HELLO);
    EXPECT_TRUE(io_.sent.empty());
}

TEST_F(ZarnsimRevProxyTest, NotificationsDecodeAsSent) {
    request(15, TEVI_HELLO);
    request(15, TEVI_HELLO_CONNECT);
    io_.sent.clear();
    // After the options come the trap's OID and then groups of three: OID, type letter, value.
    // Five bindings are given, but the one of type n does not reach the packet, so four are
    // decoded.
    CtlResult r =
        ctl({"rev-notify", "--uptime", "1234", ".1.3.6.1.4.1.61428.0.18012", "1.3.6.1.2.1.1.5.0",
             "s", "esx-01", "1.3.6.1.4.1.61428.18.1.1.2.1", "c", "7",
             "1.3.6.1.4.1.61428.18.1.1.7.1", "a", "10.0.0.7", "1.3.6.1.4.1.61428.18.1.1.9.1", "n",
             "0", "1.3.6.1.4.1.61428.18.1.1.8.1", "o", "1.3.6.1.4.1.61428.5"});
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_EQ(io_.sent.size(), 1u);
    const Bytes& p = io_.sent[0];
    EXPECT_EQ(at16(p, 4), CMD_AGENTX);
    // The PDU's own length; the packet may be longer, so the decoder gets this number and not the
    // packet's size.
    uint32_t len = at32(p, 12);
    ASSERT_LE(16 + len, p.size());
    EXPECT_EQ(p[16 + 1], 12);  // Notify-PDU
    trap_msg m;
    EXPECT_EQ(decode_notify(p.data() + 16, len, &m), 7);
    EXPECT_EQ(m.timeStamp, 1234u);
    // Given with a leading dot but decoded without one; both spellings are accepted, as the
    // bindings show.
    EXPECT_STREQ(m.trapOid, "1.3.6.1.4.1.61428.0.18012");
    ASSERT_EQ(m.vbs.size(), 4u);  // the Null binding is not sent
    EXPECT_EQ(m.vbs[0].bytes, "esx-01");
    EXPECT_EQ(m.vbs[1].value, 7u);
    // The address arrives as four raw bytes. The explicit length is needed because the zeros
    // inside would otherwise end the string.
    EXPECT_EQ(m.vbs[2].bytes, std::string("\x0a\0\0\x07", 4));
    EXPECT_EQ(m.vbs[3].oidValue, (std::vector<uint32_t>{1, 3, 6, 1, 4, 1, 61428, 5}));

    // An incomplete group of three is a usage error, status 2; a complete one with an unknown type
    // letter gives status 1.
    EXPECT_EQ(ctl({"rev-notify", "1.3.6.1.4.1.61428.0.1", "1.3.6.1.2.1.1.5.0", "s"}).status, 2);
    EXPECT_EQ(ctl({"rev-notify", "1.3.6.1.4.1.61428.0.1", "1.3.6.1.2.1.1.5.0", "q", "1"}).status,
              1);
    EXPECT_EQ(ctl({"rev-notify", "--type", "6", "1.3.6.1.4.1.61428.0.1"}).status, 0);
    // --type replaces the PDU type, 12 by default. back() picks this packet because the earlier
    // notification is still in the queue.
    EXPECT_EQ(io_.sent.back()[16 + 1], 6);
}

}  // namespace
