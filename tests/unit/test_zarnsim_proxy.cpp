// The simulated processor's proxy service, in process: hellos and their answers, the service 0
// hand-over, the AgentX relay against a stand-in master, and the control commands' packets.
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <deque>
#include <string>

#include "fake_channel.h"
#include "proxy/proxy_pkt.h"
#include "sim/zarnsim/event_loop.h"
#include "sim/zarnsim/processor.h"
#include "sim/zarnsim/proxy_master.h"
#include "sim_root.h"

namespace {

// Drives a Processor inside the test's own process. hostSends hands it a packet as the host would,
// its replies queue up in RecordingIo, and a Unix socket owned by the test plays the AgentX
// master. A hello makes the service connect to that socket, so acceptMaster comes after the hello
// and before any PDU is exchanged. Replies to hostSends are queued when it returns, whereas data
// from the master moves only while runUntilSent or masterReads turns the event loop. Because next
// takes the oldest packet, tests also remove replies they do not check.
class RecordingIo : public ChannelIo {
  public:
    bool sendPacket(int chan, const uint8_t* data, size_t len) override {
        // The bytes are copied because the data belongs to the sender and may be gone once this
        // call returns.
        sent.push_back({chan, Bytes(data, data + len)});
        return true;
    }
    bool channelHeld(int) const override { return true; }
    void closeAllChannels() override {}

    struct Sent {
        int chan;
        Bytes bytes;
    };
    // Oldest packet first, with the channel it was sent on.
    std::deque<Sent> sent;
};

class ZarnsimProxyTest : public SimRootTest {
  protected:
    // The base class comes first because path needs its root. The master's socket listens before
    // the processor starts, and the recorder is attached last, before any packet is handed in.
    void SetUp() override {
        SimRootTest::SetUp();
        signal(SIGPIPE, SIG_IGN);  // a write to a closed master connection fails the test only
        mkdir(path("/simdata/master").c_str(), 0755);
        // The stand-in master listens where the service connects.
        master_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::string sock = AgentxMaster::socketPath();
        // The structure was zeroed, so copying at most one byte less than the field leaves the
        // path terminated.
        std::strncpy(addr.sun_path, sock.c_str(), sizeof addr.sun_path - 1);
        ASSERT_EQ(bind(master_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        // The queue lets the service's connect succeed before the test calls accept, which it does
        // only after hostSends has returned.
        ASSERT_EQ(listen(master_, 4), 0);
        std::string error;
        ASSERT_TRUE(proc_.start(&error)) << error;
        proc_.setIo(&io_);
    }
    // The services stop while their sockets and root directory still exist; the base class goes
    // last.
    void TearDown() override {
        proc_.stopServices();
        signal(SIGPIPE, SIG_DFL);
        // A test that closed the connection itself has set conn_ back to -1.
        if (conn_ >= 0) close(conn_);
        close(master_);
        SimRootTest::TearDown();
    }

    void hostSends(int chan, const Bytes& b) { proc_.packet(chan, b.data(), b.size()); }
    // A 12-byte packet with the request code at offset 8; the service varies because both 13 and 0
    // accept a hello.
    Bytes hello(uint16_t request, uint16_t svc) {
        Bytes b = packet(12, 0, CMD_SNMP_HELLO, svc);
        put16(b, 8, request);
        put16(b, 10, 4);
        return b;
    }
    // Wraps one PDU as the host does: length at offset 12, PDU from offset 16. Byte 1 of an AgentX
    // PDU is its type, and type 18, a Response, travels under its own command. The PDU therefore
    // needs at least two bytes.
    Bytes carrierOf(const Bytes& pdu, uint16_t svc) {
        Bytes b = packet(static_cast<size_t>(carrierSize(static_cast<int>(pdu.size()))), 1,
                         pdu[1] == 18 ? CMD_AGENTX_RESPONSE : CMD_AGENTX, svc);
        put32(b, 12, static_cast<uint32_t>(pdu.size()));
        std::copy(pdu.begin(), pdu.end(), b.begin() + 16);
        return b;
    }
    // Accepts the service's AgentX connection.
    void acceptMaster() {
        // Blocks until a connection is waiting, so a hello has to come first.
        conn_ = accept(master_, nullptr, nullptr);
        ASSERT_GE(conn_, 0);
    }
    // Runs the loop until the host got n packets (or a bounded number of passes).
    void runUntilSent(size_t n) {
        // Gives up after 200 passes without reporting a failure; the callers check the number of
        // packets themselves.
        for (int i = 0; i < 200 && io_.sent.size() < n; ++i) loop_.runOnce(10);
    }
    Bytes masterReads(size_t n) {
        Bytes b(n);
        size_t got = 0;
        for (int i = 0; i < 200 && got < n; ++i) {
            loop_.runOnce(5);
            // The read must not block: the service writes only when the loop runs, and that is
            // this same thread. Results of 0 or -1 just lead to the next pass.
            ssize_t r = recv(conn_, b.data() + got, n - got, MSG_DONTWAIT);
            if (r > 0) got += static_cast<size_t>(r);
        }
        // Cut to what arrived, so a short read shows up as a difference in the caller's
        // comparison.
        b.resize(got);
        return b;
    }
    Bytes next() {
        // An empty queue is recorded as a failure, and the return below then avoids front() on an
        // empty deque. The channel is lost here, so a test that wants it reads sent.front().chan
        // first.
        EXPECT_FALSE(io_.sent.empty());
        if (io_.sent.empty()) return {};
        Bytes b = io_.sent.front().bytes;
        io_.sent.pop_front();
        return b;
    }
    CtlResult ctl(const CtlArgs& args) { return proc_.control(args); }

    // Declared before proc_, which keeps its address; members are destroyed in reverse order, so
    // the processor goes first.
    EventLoop loop_;
    RecordingIo io_;
    Processor proc_{SimConfig{}, "", &loop_, nullptr};
    int master_ = -1;
    int conn_ = -1;
};

TEST_F(ZarnsimProxyTest, HelloOnEitherServiceIsAnsweredAndOpensTheMasterSession) {
    for (uint16_t svc : {13, 0}) {
        io_.sent.clear();
        hostSends(4, hello(SNMP_HELLO, svc));
        Bytes answer = next();
        // Read low byte first: size 12, sequence 0, command 0x8093, the service of the hello, and
        // a four-byte error code of 0.
        EXPECT_EQ(answer,
                  (Bytes{12, 0, 0, 0, 0x93, 0x80, static_cast<uint8_t>(svc), 0, 0, 0, 0, 0}))
            << svc;
        acceptMaster();
        // The type 1 PDU of 40 bytes has to reach the master unchanged, without the carrier's
        // header.
        Bytes pdu = agentxPdu(1, 40);
        hostSends(4, carrierOf(pdu, svc));
        EXPECT_EQ(masterReads(pdu.size()), pdu) << svc;

        hostSends(4, hello(SNMP_HELLO_BYE, svc));
        EXPECT_EQ(at16(next(), 4), CMD_HELLO_RESPONSE);
        char c;
        // A result of 0 is the end of the stream. This read blocks and the loop is not running, so
        // the connection has to be closed by the time hostSends returns.
        EXPECT_EQ(recv(conn_, &c, 1, 0), 0) << "the farewell ends the master session";
        close(conn_);
        // Marks the connection as closed, so TearDown does not close the number again and the next
        // round can accept anew.
        conn_ = -1;
    }
}

TEST_F(ZarnsimProxyTest, MasterStreamIsFramedIntoCarrierPackets) {
    hostSends(2, hello(SNMP_HELLO, 13));
    next();
    acceptMaster();
    // A Response in network byte order and a Get in host order in one write; a third PDU split
    // in two writes.
    Bytes response = agentxPdu(18, 28);
    response[2] = 0x10;  // network byte order
    // The payload length at offset 16, high byte first: 28 bytes less the 20-byte AgentX header
    // leaves 8. Read in the wrong byte order it would be 0x08000000, and the framing of everything
    // behind it would fail.
    response[16] = 0, response[17] = 0, response[18] = 0, response[19] = 8;
    Bytes get = agentxPdu(5, 44);
    Bytes notify = agentxPdu(12, 60);
    Bytes stream = response;
    stream.insert(stream.end(), get.begin(), get.end());
    // Thirty bytes cover the 20-byte header but only part of the payload, so the length is known
    // while the PDU is incomplete.
    stream.insert(stream.end(), notify.begin(), notify.begin() + 30);
    ASSERT_EQ(write(conn_, stream.data(), stream.size()), static_cast<ssize_t>(stream.size()));
    runUntilSent(2);
    // Exactly two: the unfinished PDU has to wait in the service until its other 30 bytes arrive.
    ASSERT_EQ(io_.sent.size(), 2u);
    ASSERT_EQ(write(conn_, notify.data() + 30, notify.size() - 30), 30);
    runUntilSent(3);
    ASSERT_EQ(io_.sent.size(), 3u);

    struct Want {
        const Bytes& pdu;
        uint16_t cmdno;
        // Larger than header plus PDU: 16 + 28 = 44 travels in 48 bytes, 60 in 64 and 76 in 80.
        size_t pktsize;
    } wants[] = {{response, 0x8094, 48}, {get, 0x0094, 64}, {notify, 0x0094, 80}};
    uint16_t seq = 0;
    for (const Want& w : wants) {
        // Read before next removes the entry.
        EXPECT_EQ(io_.sent.front().chan, 2);
        Bytes pkt = next();
        ASSERT_EQ(pkt.size(), w.pktsize);
        EXPECT_EQ(at16(pkt, 0), w.pktsize);
        // Sequence numbers have to grow from packet to packet and start above 0; they need not be
        // consecutive.
        EXPECT_GT(at16(pkt, 2), seq);
        seq = at16(pkt, 2);
        EXPECT_EQ(at16(pkt, 4), w.cmdno);
        EXPECT_EQ(at16(pkt, 6), 13);
        EXPECT_EQ(at32(pkt, 8), 0u);
        // The exact PDU length, without the fill bytes; the receiver needs it to know where the
        // PDU ends.
        EXPECT_EQ(at32(pkt, 12), w.pdu.size());
        EXPECT_TRUE(std::equal(w.pdu.begin(), w.pdu.end(), pkt.begin() + 16));
    }
}

TEST_F(ZarnsimProxyTest, CarrierPacketsAreChecked) {
    hostSends(6, carrierOf(agentxPdu(1, 20), 13));  // no hello on this channel
    Bytes err = next();
    // The refusal comes as the AgentX command with 0x8000 added and a non-zero error code.
    EXPECT_EQ(at16(err, 4), 0x8094);
    EXPECT_EQ(at32(err, 8), 0x10u);

    hostSends(6, hello(SNMP_HELLO, 13));
    next();
    Bytes lying = carrierOf(agentxPdu(1, 20), 13);
    // The field claims 200 bytes while the PDU has 20. A session is open by now, so the length is
    // the only thing left to refuse.
    put32(lying, 12, 200);  // more AgentX bytes than the packet has
    hostSends(6, lying);
    EXPECT_EQ(at32(next(), 8), static_cast<uint32_t>(kSimErrMalformed));
}

TEST_F(ZarnsimProxyTest, EhActionIsAnsweredLongerThanADroppedPacket) {
    Bytes eh = packet(264, 0x1234, EH_ACTION_SEND, 13);
    // Ten characters without a terminating null; the rest of the 264-byte packet is not set here.
    std::memcpy(eh.data() + 8, "vmk1 added", 10);
    hostSends(3, eh);
    Bytes answer = next();
    // An answer of 16 bytes or fewer fails the test even if its fields are right.
    EXPECT_GT(answer.size(), 16u);
    EXPECT_EQ(at16(answer, 0), answer.size());
    // The request's sequence number comes back, unlike in the hello answer above.
    EXPECT_EQ(at16(answer, 2), 0x1234);
    EXPECT_EQ(at16(answer, 4), 0x8096);
    EXPECT_EQ(at32(answer, 8), 0u);
}

TEST_F(ZarnsimProxyTest, ControlCommandsBuildTheRequests) {
    EXPECT_EQ(ctl({"proxy-log", "x"}).status, 1);  // nobody said hello
    hostSends(9, hello(SNMP_HELLO, 0));
    next();

    ASSERT_EQ(ctl({"proxy-log", "Fan", "3"}).status, 0);
    Bytes log = next();
    // The words are joined with a space: 16 header bytes and the 5 characters of "Fan 3" make 21,
    // with no terminating null.
    ASSERT_EQ(log.size(), 21u);
    EXPECT_EQ(at16(log, 0), 21);
    EXPECT_EQ(at16(log, 4), MPCH_EVT_LOG);
    EXPECT_EQ(at16(log, 6), 0);  // the session's service
    EXPECT_EQ(at16(log, 8), 5);
    EXPECT_EQ(std::string(log.begin() + 16, log.end()), "Fan 3");

    ASSERT_EQ(ctl({"proxy-log", "--len", "200", "abc"}).status, 0);
    // --len replaces the length field only, so a packet can claim 200 bytes for a text of three.
    EXPECT_EQ(at16(next(), 8), 200);

    // Shutdown, reboot and abort are one command told apart by the action: 0, 1 and 2, unless
    // --action says otherwise. Abort takes no delay and sends 0; its reason may be missing.
    struct Case {
        CtlArgs args;
        uint32_t action;
        uint32_t delay;
        std::string reason;
    } cases[] = {
        {{"proxy-shutdown", "12", "fan", "failure"}, 0, 12, "fan failure"},
        {{"proxy-shutdown", "--action", "3", "0", "both"}, 3, 0, "both"},
        {{"proxy-reboot", "60", "update"}, 1, 60, "update"},
        {{"proxy-abort", "operator"}, 2, 0, "operator"},
        {{"proxy-abort"}, 2, 0, ""},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(ctl(c.args).status, 0) << c.args[0];
        Bytes req = next();
        // Unlike the log text, the reason ends with a null: "fan failure" gives 16 + 11 + 1 = 28
        // bytes. The string built from the packet below relies on it.
        EXPECT_EQ(req.size(), 16 + c.reason.size() + 1) << c.args[0];
        EXPECT_EQ(at16(req, 4), MPCH_SHUTDOWN);
        EXPECT_EQ(at32(req, 8), c.action) << c.args[0];
        EXPECT_EQ(at32(req, 12), c.delay) << c.args[0];
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(req.data()) + 16), c.reason);
    }
    // Nothing is left over, so each command sent exactly one packet.
    EXPECT_EQ(io_.sent.size(), 0u);
    // A delay that is not a number is a usage error with status 2, while channel 16 gives status
    // 1, as the missing session did.
    EXPECT_EQ(ctl({"proxy-reboot", "soon"}).status, 2);  // no delay
    EXPECT_EQ(ctl({"proxy-log", "--chan", "16", "x"}).status, 1);

    // Acknowledgements arrive on the proxy's service and are counted.
    Bytes ack = packet(16, 0, MPCH_EVT_LOG_ACK, 0);
    // Acknowledgements get no reply; they only raise the counters shown in the status.
    hostSends(9, ack);
    Bytes sack = packet(12, 6, MPCH_SHUTDOWN_ACK, 0);
    hostSends(9, sack);
    EXPECT_TRUE(io_.sent.empty());
    EXPECT_NE(proc_.status().find("proxy.acks log 1 shutdown 1\n"), std::string::npos);
}

}  // namespace
