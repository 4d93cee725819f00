// The channel library against a running zarnsim, and the simulator's own behaviour.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <vector>

#include "common/mpch.h"
#include "platform/channel.h"
#include "platform/clock.h"
#include "sim/zarnsim/processor.h"
#include "tests/unit/zarnsim_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// lstat looks at the name itself, so a symbolic link whose target is gone still counts as present.
// A failed lstat of whatever cause reads as absent.
bool exists(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

// Opens channels with openMP until it fails; returns their descriptors.
std::vector<int> holdAll() {
    // The descriptors stay open on return, so the caller has to hand them to closeAll; until then
    // every further openMP returns -1.
    std::vector<int> fds;
    for (int fd; (fd = openMP()) != -1;) fds.push_back(fd);
    return fds;
}

// Clearing the vector keeps a second call from closing the same descriptor numbers again, which
// may belong to another open channel by then.
void closeAll(std::vector<int>& fds) {
    for (int fd : fds) closeMP(fd);
    fds.clear();
}

// The channel the next openMP gets (closed again at once).
int nextChannel() {
    // Works as a leak probe: openMP takes the lowest free channel, so 0 after a call means that
    // channel 0 was given back. The result is -1 when no channel is free.
    MpChannel ch;
    return ch.ok() ? channelOf(ch.fd()) : -1;
}

using ZarnsimChannel = ZarnsimTest;

TEST_F(ZarnsimChannel, OpenSkipsHeldChannels) {
    std::vector<int> held;
    // Holds 0 to 3, so that the next openMP has to pass over four busy channels and land on 4.
    for (int i = 0; i < 4; ++i) held.push_back(openMP());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(channelOf(held[i]), i);
    int fd = openMP();
    EXPECT_EQ(channelOf(fd), 4);
    // errno is cleared first, so the EBUSY checked below must come from this open and not from an
    // earlier call. Opening the node directly shows that a held channel refuses a second user.
    errno = 0;
    EXPECT_EQ(zarnioOpen(zarnioNodePath(4).c_str()), -1);
    EXPECT_EQ(errno, EBUSY);
    closeMP(fd);

    // Channel 4 was just closed, so with 0 to 3 still held there are 16 - 4 = 12 left to take, and
    // the next openMP finds none.
    std::vector<int> rest = holdAll();
    EXPECT_EQ(rest.size(), 12u);
    EXPECT_EQ(openMP(), -1);
    closeAll(rest);
    closeAll(held);
    EXPECT_EQ(nextChannel(), 0);
}

TEST_F(ZarnsimChannel, ResetMakesTheChannelFailWithEnodevUntilReopened) {
    int fd = openMP();
    ASSERT_NE(fd, -1);
    // The reset comes while fd is open. The descriptor stays valid as a number but has lost its
    // channel, so both getResponse and a plain zarnio_read must report ENODEV.
    ctl({"reset"});
    pkt_hdr req{};
    pkt_8032 reply{};
    errno = 0;
    EXPECT_EQ(getResponse(fd, kMpchCmdIPv4, &req, sizeof req, &reply, sizeof reply, nullptr), -1);
    EXPECT_EQ(errno, ENODEV);
    uint8_t buf[16];
    errno = 0;
    EXPECT_LT(zarnio_read(fd, buf, sizeof buf), 0);
    EXPECT_EQ(errno, ENODEV);
    // The stale descriptor still has to be closed by its owner; only a fresh openMP gives a
    // channel that answers again.
    closeMP(fd);

    fd = openMP();
    ASSERT_NE(fd, -1);
    int len = 0;
    EXPECT_EQ(getResponse(fd, kMpchCmdIPv4, &req, sizeof req, &reply, sizeof reply, &len), 0);
    EXPECT_EQ(len, 276);
    // An answer carries the request's command number with the top bit set, in the same way as 0x77
    // comes back as 0x8077 in the malformed packet cases.
    EXPECT_EQ(reply.hdr.cmdno, 0x8032);
    closeMP(fd);
    EXPECT_NE(ctl({"status"}).find("resets 1\n"), std::string::npos);
}

TEST_F(ZarnsimChannel, SixtyFifthIpmiRequestUsesSequenceOne) {
    // msg_seqno is a global that outlives a single test, so it is set to a known start; the first
    // request then carries sequence 1.
    msg_seqno = 0;
    MpChannel ch;
    ASSERT_TRUE(ch.ok());
    // The sequence runs from 1 to 64 and then goes back to 1, not 0. Request 64 must be seen by
    // the simulator as 64 and request 65 as 1; looking at both pins the point where it wraps.
    for (int i = 1; i <= 65; ++i) {
        unsigned char value[4];
        // Starts at a value other than the expected 0, so the check on status proves that the call
        // wrote it.
        unsigned char status = 0xEE;
        unsigned long len = 0;
        ASSERT_EQ(OsGetEV(ch.fd(), kelnLogIntervalEV, value, 4, &status, &len), 0) << i;
        ASSERT_EQ(status, 0);
        if (i == 64) {
            EXPECT_NE(ctl({"status"}).find("ipmi.last_seq 64\n"), std::string::npos);
        }
    }
    EXPECT_EQ(msg_seqno, 1);
    EXPECT_NE(ctl({"status"}).find("ipmi.last_seq 1\n"), std::string::npos);
}

TEST_F(ZarnsimChannel, MismatchedIpmiAnswersAreRejected) {
    // Each round arms one fault and opens a new channel, so one rejected answer cannot influence
    // the next round.
    for (const char* fault : {"ipmi-netfn", "ipmi-seq", "ipmi-cmd"}) {
        ctl({"fault", fault});
        MpChannel ch;
        // The start values tell untouched outputs from written ones. After a rejected answer len
        // has gone from 7 to 0, while status and the first value byte keep 0xEE and 0xAA, so a
        // caller must look at the return value before using them.
        unsigned char value[4] = {0xAA, 0xAA, 0xAA, 0xAA};
        unsigned char status = 0xEE;
        unsigned long len = 7;
        EXPECT_EQ(OsGetEV(ch.fd(), kelnLogIntervalEV, value, 4, &status, &len), 1) << fault;
        EXPECT_EQ(status, 0xEE) << fault;
        EXPECT_EQ(len, 0u) << fault;
        EXPECT_EQ(value[0], 0xAA) << fault;
    }
}

TEST_F(ZarnsimChannel, MissingIntervalVariableReadsZeroAndIsCreated) {
    std::string out;
    // The non-zero result establishes that ZMHVM8 does not exist yet; otherwise the zero read
    // below would prove nothing about a missing variable.
    ASSERT_NE(zarnsimCtl(ctlPath(), {"get-var", "ZMHVM8"}, &out), 0);
    EXPECT_EQ(getIntervalEV(8), 0u);
    // Reading has a side effect: the missing variable now exists with four zero bytes, shown as
    // eight hex digits.
    EXPECT_EQ(ctl({"get-var", "ZMHVM8"}), "00000000\n");
    EXPECT_EQ(nextChannel(), 0);
}

TEST_F(ZarnsimChannel, SettingsReadsCloseTheirChannelOnEveryPath) {
    // The interval and the mode readers have different return types, so each is wrapped in a
    // function returning long and one loop can run them all.
    struct Case {
        const char* what;
        std::vector<std::string> before;  // control command run first (empty: none)
        std::function<long()> read;
        long result;
        // Compared with the whole captured output, so an additional message fails the case just as
        // a missing one does.
        const char* printed;
    } cases[] = {
        {"interval present", {}, [] { return static_cast<long>(getIntervalEV(9)); }, 600, ""},
        {"interval missing",
         {"del-var", "ZMHVM9"},
         [] { return static_cast<long>(getIntervalEV(9)); },
         0,
         ""},
        {"interval status",
         {"fault", "nvram-status", "0x81"},
         [] { return static_cast<long>(getIntervalEV(9)); },
         0,
         " Get Periodic Trap Interval Failed! return status [0x81]\n"},
        {"interval ccode",
         {"fault", "ipmi-cc", "0xc0"},
         [] { return static_cast<long>(getIntervalEV(9)); },
         0,
         ""},
        {"rev mode missing", {"del-var", "ZMHVM6"}, [] { return long{getRevModeConfig()}; }, 0, ""},
        {"rev mode status",
         {"fault", "nvram-status", "0x81"},
         [] { return long{getRevModeConfig()}; },
         0,
         ""},
        {"rev mode set",
         {"set-var", "ZMHVM6", "u8:1"},
         [] { return long{getRevModeConfig()}; },
         1,
         ""},
    };
    // The retry pause after a failed exchange passes quickly.
    setenv("ORU_SIM_SPEED", "100", 1);
    // The clock is reloaded after each change of the variable, here and after the unsetenv below,
    // so that the faster speed ends with this test.
    oruClockReload();
    for (const Case& c : cases) {
        if (!c.before.empty()) ctl(c.before);
        // Capturing starts after the control command and ends before the results are compared, so
        // that just the output of the read itself is checked.
        testing::internal::CaptureStdout();
        long got = c.read();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.what;
        EXPECT_EQ(got, c.result) << c.what;
        // Checked after every case, because a channel leaked on one path would make the probe
        // return 1 instead of 0.
        EXPECT_EQ(nextChannel(), 0) << c.what << ": a channel was left open";
    }
    unsetenv("ORU_SIM_SPEED");
    oruClockReload();
    // The missing variables were created with 0.
    EXPECT_EQ(ctl({"get-var", "ZMHVM9"}), "00000000\n");
    // This one shows 01 and not zero because the last case set it with u8:1. Two digits stand for
    // its single byte.
    EXPECT_EQ(ctl({"get-var", "ZMHVM6"}), "01\n");
}

TEST_F(ZarnsimChannel, SetIntervalSurvivesASimulatorRestart) {
    // The value needs more than 32 bits. Only the low four bytes are kept, so 0x1234567890 is read
    // back as 0x34567890 after the restart.
    EXPECT_EQ(setIntervalEV(10, 0x1234567890UL), 0);
    // The mode is stored as one byte: 0x101 loses its upper part and is read back as 1.
    EXPECT_EQ(setRevModeConfig(0x101), 0);
    EXPECT_EQ(stopSim(), 0);
    startSim();
    EXPECT_EQ(getIntervalEV(10), 0x34567890u);
    EXPECT_EQ(getRevModeConfig(), 1);
    EXPECT_EQ(setIntervalEV(11, 5), 0);
    // The same setter succeeded one line earlier, so the failure that follows is due to this
    // fault. The status 0x82 must appear in the printed message.
    ctl({"fault", "nvram-status", "0x82"});
    testing::internal::CaptureStdout();
    EXPECT_EQ(setIntervalEV(8, 5), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Set Periodic Trap Interval Failed with error [0x82]!\n");
    EXPECT_EQ(nextChannel(), 0);
}

TEST_F(ZarnsimChannel, ProcessorIpv4AddressIsPrintedFromItsReversedBytes) {
    char text[16] = "";
    EXPECT_EQ(get_Zarn_IPv4(text), 0);
    EXPECT_STREQ(text, "1.2.3.4");
    // A null destination is accepted and still gives 0.
    EXPECT_EQ(get_Zarn_IPv4(nullptr), 0);
    // An all-zero address is a valid result here: it is printed like any other and is not reported
    // as a failure.
    ctl({"set-ipv4", "0.0.0.0"});
    EXPECT_EQ(get_Zarn_IPv4(text), 0);
    EXPECT_STREQ(text, "0.0.0.0");
}

TEST_F(ZarnsimChannel, ProcessorIpv6Address) {
    struct Case {
        std::vector<std::string> set;
        const char* text;
        int v6, v4;
    } cases[] = {
        {{"set-ipv6", "fe80::1:2/64 state=1", "2001:db8:0:0:1:0:0:1/64", "2001:db8::99/64"},
         "2001:db8::1:0:0:1",
         1,
         0},
        {{"set-ipv6", "2001:0db8:0000:0000:0000:0000:0000:0021/64"}, "2001:db8::21", 1, 0},
        {{"set-ipv6", "::1/128 state=2"}, "", 1, 0},
        {{"set-net", "ipv6.ipv4_enabled", "1"}, "", 1, 1},
        {{"set-net", "ipv6.enabled", "0"}, "", 0, 1},
    };
    // The cases build on one another, so their order matters: set-net changes one setting and
    // leaves the rest. The fourth case turns v4 on, and the fifth still expects v4 = 1 while v6
    // drops to 0. In the first case the fe80 entry with state=1 is passed over and the first of
    // the two 2001:db8 addresses is taken.
    for (const Case& c : cases) {
        ctl(c.set);
        // Starts non-empty, so a case expecting no address proves that the call cleared the text.
        char text[INET6_ADDRSTRLEN] = "x";
        int v6 = -1, v4 = -1;
        EXPECT_EQ(get_Zarn_IPv6(text, &v6, &v4), 0);
        EXPECT_STREQ(text, c.text) << c.set[1];
        EXPECT_EQ(v6, c.v6) << c.set[1];
        EXPECT_EQ(v4, c.v4) << c.set[1];
    }

    // With an error code in the reply the call still returns 0 but writes none of its outputs.
    // Only the preset values "keep" and -7 reveal that no address was delivered.
    ctl({"set-net", "ipv6.errcode", "1"});
    char text[INET6_ADDRSTRLEN] = "keep";
    int v6 = -7, v4 = -7;
    EXPECT_EQ(get_Zarn_IPv6(text, &v6, &v4), 0);
    EXPECT_STREQ(text, "keep");
    EXPECT_EQ(v6, -7);
    EXPECT_EQ(v4, -7);
}

TEST_F(ZarnsimChannel, QueriesWithoutAFreeChannel) {
    std::vector<int> held = holdAll();
    char text[INET6_ADDRSTRLEN] = "keep";
    EXPECT_EQ(get_Zarn_IPv4(text), 1);
    EXPECT_EQ(get_Zarn_IPv6(text, nullptr, nullptr), 1);
    EXPECT_STREQ(text, "keep");
    // The getters have no separate error result: without a channel they give 0, just as for a
    // missing variable. The setters do report it, with 1.
    EXPECT_EQ(getIntervalEV(9), 0u);
    EXPECT_EQ(setIntervalEV(9, 1), 1);
    EXPECT_EQ(getRevModeConfig(), 0);
    EXPECT_EQ(setRevModeConfig(1), 1);
    closeAll(held);
}

// Raw packets on a channel: every malformed one gets an error answer and the simulator goes on.
TEST_F(ZarnsimChannel, MalformedPacketsGetAnErrorAnswer) {
    struct Case {
        const char* what;
        // Fields are little-endian: bytes 0-1 hold the length, 4-5 the command and 6-7 the
        // service. So 0x34, 0x12 is command 0x1234, answered as 0x9234. A packet too short to name
        // a service is answered with service 0xFFFF.
        Bytes pkt;
        uint16_t cmdno, svc;
        uint32_t errcode;
    } cases[] = {
        {"shorter than a header", {1, 2, 3}, 0x8000, 0xFFFF, 1},
        {"unknown service", {8, 0, 5, 0, 0x34, 0x12, 99, 0}, 0x9234, 99, 3},
        {"unknown command", {8, 0, 5, 0, 0x77, 0, 0, 0}, 0x8077, 0, 2},
        {"ipmi without command", {9, 0, 5, 0, 0, 0, 1, 0, 0xD8}, 0x8000, 1, 1},
        {"ipmi length beyond packet", {40, 0, 5, 0, 0, 0, 1, 0, 0xD8, 2, 4}, 0x8000, 1, 1},
        {"longer than 4096", Bytes(5000, 0), 0x8000, 0, 1},
    };
    // All packets share one channel, so every good answer also shows that the packet before it
    // left the channel usable.
    MpChannel ch;
    ASSERT_TRUE(ch.ok());
    for (const Case& c : cases) {
        // The write takes the whole packet even when it is 5000 bytes long; the refusal comes as
        // an answer and not as a failed write.
        ASSERT_EQ(zarnioWrite(ch.fd(), c.pkt.data(), c.pkt.size()),
                  static_cast<ssize_t>(c.pkt.size()));
        uint8_t answer[kZarnioMaxPacket];
        // Twelve bytes are the 8-byte header followed by a 4-byte error code.
        ASSERT_EQ(zarnioReadPacket(ch.fd(), answer), 12) << c.what;
        pkt_hdr h;
        uint32_t err;
        // Copied out instead of cast, since a byte array need not be aligned for the header or the
        // 32-bit code.
        std::memcpy(&h, answer, 8);
        std::memcpy(&err, answer + 8, 4);
        EXPECT_EQ(h.cmdno, c.cmdno) << c.what;
        EXPECT_EQ(h.svc, c.svc) << c.what;
        EXPECT_EQ(err, c.errcode) << c.what;
    }
    // NVRAM requests the processor cannot parse get an IPMI completion code.
    struct Nvram {
        Bytes data;
        uint8_t cc;
    } bad[] = {{{4, 4}, 0xC7},
               {{4, 4, 0, 'A', 'B'}, 0xC7},
               {{5, 9, 0, 'A', 0, 1}, 0xC7},
               {{4, 4, 0, 0}, 0xCC},
               {{7, 4, 0, 'A', 0}, 0xCC}};
    for (const Nvram& n : bad) {
        // Eight header bytes, then the IPMI part: the network function sits in the upper six bits,
        // so 0x36 becomes 0xD8, followed by command 2. The length in byte 0 is filled in once the
        // data is appended.
        Bytes pkt{0, 0, 1, 0, 0, 0, 1, 0, 0x36 << 2, 2};
        pkt.insert(pkt.end(), n.data.begin(), n.data.end());
        // One byte is enough for the length of these short packets: the request with data {4, 4}
        // is 10 + 2 = 12 bytes long.
        pkt[0] = static_cast<uint8_t>(pkt.size());
        ASSERT_EQ(zarnioWrite(ch.fd(), pkt.data(), pkt.size()), static_cast<ssize_t>(pkt.size()));
        uint8_t answer[kZarnioMaxPacket];
        // Eight header bytes, then network function, command and completion code make 11. The
        // answer's network function is the request's plus one, 0x37 for 0x36.
        ASSERT_EQ(zarnioReadPacket(ch.fd(), answer), 11);
        EXPECT_EQ(answer[8], 0x37 << 2);
        EXPECT_EQ(answer[10], n.cc);
    }
    EXPECT_EQ(ctl({"ping"}), "pong\n");
}

// A dropped answer: the read times out as the driver's does (ETIMEDOUT, logged); a fault aimed
// at one service leaves the answers of the others alone.
TEST_F(ZarnsimChannel, DroppedAnswerTimesTheReadOutAndFaultsAimAtOneService) {
    EXPECT_EQ(ctl({"fault", "drop", "--svc", "1"}), "");
    MpChannel ch;
    ASSERT_TRUE(ch.ok());
    pkt_hdr req{};
    pkt_8032 reply{};
    int len = 0;
    // Service 0 is answered although the drop is pending.
    ASSERT_EQ(getResponse(ch.fd(), kMpchCmdIPv4, &req, sizeof req, &reply, sizeof reply, &len), 0);
    EXPECT_EQ(len, 276);
    // The next IPMI answer is dropped: the read gives up after the driver's time-out.
    Bytes ipmi{10, 0, 1, 0, 0, 0, 1, 0, 0x06 << 2, 0x01};
    ASSERT_EQ(zarnioWrite(ch.fd(), ipmi.data(), ipmi.size()), 10);
    uint8_t answer[kZarnioMaxPacket];
    // Taken after the write, so the measured time covers the waiting read alone.
    auto start = std::chrono::steady_clock::now();
    errno = 0;
    EXPECT_EQ(zarnioReadPacket(ch.fd(), answer), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The limits allow for timer rounding below and a loaded machine above: with 5000 ms the read
    // may take from 4.9 to just under 8 seconds.
    EXPECT_GE(waited, kZarnioReadTimeoutMs / 1000.0 - 0.1);
    EXPECT_LT(waited, kZarnioReadTimeoutMs / 1000.0 + 3);
    EXPECT_NE(readFile("/var/log/syslog.log")
                  .find("zarnio: read on channel " + std::to_string(channelOf(ch.fd())) +
                        " timed out after 5000 ms"),
              std::string::npos);
    // The fault applied once: the same request is answered now.
    ASSERT_EQ(zarnioWrite(ch.fd(), ipmi.data(), ipmi.size()), 10);
    EXPECT_GT(zarnioReadPacket(ch.fd(), answer), 0);
    // Usage errors.
    for (std::vector<std::string> bad : {std::vector<std::string>{"fault", "drop", "--svc"},
                                         {"fault", "drop", "--svc", "x"},
                                         {"fault", "pad", "--svc", "1"}}) {
        std::string out;
        // 2 is the result for wrong usage: an option without its value, a value that is no number,
        // and a fault that does not take --svc.
        EXPECT_EQ(zarnsimCtl(ctlPath(), bad, &out), 2) << bad.back() << ": " << out;
    }
}

TEST_F(ZarnsimChannel, StopRemovesNodesAndControlSocket) {
    // The marker and the last node, 15, must be there beforehand, or their absence after the stop
    // would prove nothing.
    ASSERT_TRUE(exists(path(kZarnioDriverMarker)));
    ASSERT_TRUE(exists(path(zarnioNodePath(15))));
    // Left open across the stop, so the simulator has to exit with 0 and remove its nodes while a
    // channel is still in use.
    MpChannel ch;
    EXPECT_EQ(stopSim(), 0);
    for (int n = 0; n < kZarnioChannels; ++n) EXPECT_FALSE(exists(path(zarnioNodePath(n)))) << n;
    EXPECT_FALSE(exists(ctlPath()));
    EXPECT_FALSE(exists(path(kZarnioDriverMarker)));
    EXPECT_EQ(openMP(), -1);
}

}  // namespace

// The control commands' leading "--name N" options: taken until an argument that names none,
// a value that is no whole number of at least 0 refused.
TEST(ZarnsimCtl, OptionsBeforeTheArguments) {
    // index is the position of the first argument not taken as an option, and 0 means refused. The
    // two cannot clash, because position 0 is the command name. Two pairs after it give 1 + 2 + 2
    // = 5, and 0x10 is read as 16.
    struct Case {
        CtlArgs args;
        size_t index;
        long chan, size;
    } cases[] = {
        {{"cmd", "HEX"}, 1, -1, -1},
        {{"cmd", "--chan", "3", "--size", "0x10", "HEX"}, 5, 3, 16},
        {{"cmd", "--other", "1", "HEX"}, 1, -1, -1},
        {{"cmd", "--chan"}, 1, -1, -1},  // one argument left: not an option's pair
        {{"cmd", "--chan", "x", "HEX"}, 0, -1, -1},
        {{"cmd", "--size", "-1", "HEX"}, 0, -1, -1},
    };
    for (const Case& c : cases) {
        long chan = -1, size = -1;
        EXPECT_EQ(ctlOptions(c.args, {{"--chan", &chan}, {"--size", &size}}), c.index)
            << c.args.size();
        // After a refusal the outputs are not compared, so a caller should not rely on them then.
        if (c.index != 0) {
            EXPECT_EQ(chan, c.chan);
            EXPECT_EQ(size, c.size);
        }
    }
}
