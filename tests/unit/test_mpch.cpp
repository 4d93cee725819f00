// The channel library's exchanges against a scripted peer: a SOCK_SEQPACKET pair stands for a
// simulated channel, with the reply queued before the call.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "common/mpch.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Each test queues a reply on the far end of the pair, calls a channel function on the near end
// and then reads back the request that was sent. One send is one packet, because this socket type
// keeps message boundaries. A reply must repeat the request's sequence number, so tests set
// msg_seqno to 0 and queue an answer for sequence 1. Output variables start with marker values
// such as 0xAA and 0xEE, which show whether a call touched them.
class FakeChannel {
  public:
    FakeChannel() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds_), 0); }
    ~FakeChannel() {
        close(fds_[0]);
        if (fds_[1] >= 0) close(fds_[1]);
    }
    int fd() const { return fds_[0]; }
    void reply(const Bytes& pkt) {
        ASSERT_EQ(send(fds_[1], pkt.data(), pkt.size(), 0), static_cast<ssize_t>(pkt.size()));
    }
    // Does not block: when nothing was sent the result is empty, which is how a test proves that a
    // request was refused before sending.
    Bytes request() {
        Bytes b(8192);
        ssize_t n = recv(fds_[1], b.data(), b.size(), MSG_DONTWAIT);
        b.resize(n < 0 ? 0 : static_cast<size_t>(n));
        return b;
    }
    void hangUp() {
        close(fds_[1]);
        // The destructor checks for -1, so the descriptor is not closed a second time.
        fds_[1] = -1;
    }

  private:
    int fds_[2] = {-1, -1};
};

// An IPMI answer to the request of sequence seq: NetFN 0x37, command 0x02.
Bytes ipmiAnswer(uint16_t seq, uint8_t cc, const Bytes& data, uint8_t netfn = 0x37,
                 uint8_t cmd = 0x02) {
    // Eleven bytes precede the data: length at 0, sequence at 2, shifted NetFN at 8, command at 9
    // and completion code at 10. The length covers the whole packet, so one data byte gives 12.
    Bytes p(11 + data.size());
    uint16_t len = static_cast<uint16_t>(p.size());
    std::memcpy(&p[0], &len, 2);
    std::memcpy(&p[2], &seq, 2);
    p[6] = 1;
    p[8] = static_cast<uint8_t>(netfn << 2);
    p[9] = cmd;
    p[10] = cc;
    std::copy(data.begin(), data.end(), p.begin() + 11);
    return p;
}

// The packet must not be empty. Its length field is left as it was, so an answer without data
// still says 11 but has only 10 bytes.
Bytes withoutLast(Bytes b) {
    b.pop_back();
    return b;
}

struct IpmiCall {
    int rc;
    uint8_t cc = 0xEE;
    uint16_t replyLen = 0xEEEE;
    uint8_t data[8];
};

// respSize must not exceed the 8 bytes of data. The request points into the local result, which is
// fine because the pointers are used only during the call.
IpmiCall callIpmi(FakeChannel& ch, uint16_t respSize = 8) {
    IpmiCall c{};
    std::memset(c.data, 0xAA, sizeof c.data);
    const uint8_t reqData[3] = {1, 2, 3};
    KCS_REQPKT req{};
    req.ucNetFN = 0x36;
    req.ucCommand = 0x02;
    req.pucReqData = reqData;
    req.usReqDataLen = sizeof reqData;
    req.pucRespData = c.data;
    req.usRespDataLen = respSize;
    req.pusReplyLen = &c.replyLen;
    req.pucCCode = &c.cc;
    c.rc = OsKcsExecCmd_MPCH(ch.fd(), &req);
    return c;
}

TEST(Mpch, IpmiRequestIsBuiltAsTheProcessorExpects) {
    FakeChannel ch;
    msg_seqno = 0;
    ch.reply(ipmiAnswer(1, 0, {9}));
    ASSERT_EQ(callIpmi(ch).rc, 0);
    const Bytes req = ch.request();
    // The length is 13: ten header bytes and three of data, since a request has no completion
    // code. The NetFN sits in the upper six bits, so 0x36 is sent as 0xD8.
    EXPECT_EQ(req, (Bytes{13, 0, 1, 0, 0, 0, 1, 0, 0x36 << 2, 0x02, 1, 2, 3}));
}

TEST(Mpch, MismatchedOrShortRepliesAreRejectedAndNothingIsCopied) {
    // A valid answer carries the request's NetFN plus one, 0x37 for 0x36, with the same command
    // and sequence number. Each case breaks one such condition or cuts the packet short.
    struct Case {
        const char* what;
        Bytes reply;
    } cases[] = {
        {"other sequence number", ipmiAnswer(2, 0, {1, 2})},
        {"NetFN not advanced", ipmiAnswer(1, 0, {1, 2}, 0x36)},
        {"other command", ipmiAnswer(1, 0, {1, 2}, 0x37, 0x03)},
        {"no completion code", withoutLast(ipmiAnswer(1, 0, {}))},
        {"header only", Bytes{8, 0, 1, 0, 0, 0, 1, 0}},
        {"three bytes", Bytes{1, 2, 3}},
    };
    for (const Case& c : cases) {
        FakeChannel ch;
        msg_seqno = 0;
        ch.reply(c.reply);
        IpmiCall r = callIpmi(ch);
        EXPECT_EQ(r.rc, 1) << c.what;
        EXPECT_EQ(r.cc, 0xEE) << c.what;
        EXPECT_EQ(r.replyLen, 0xEEEE) << c.what;
        EXPECT_EQ(r.data[0], 0xAA) << c.what;
    }
}

TEST(Mpch, ReplyDataIsCopiedOnlyAsFarAsItArrivedAndFits) {
    struct Case {
        size_t dataBytes;
        uint16_t respSize;
        size_t copied;
    } cases[] = {{3, 8, 3}, {8, 8, 8}, {20, 8, 8}, {600, 8, 8}, {5000, 4, 4}};
    for (const Case& c : cases) {
        FakeChannel ch;
        msg_seqno = 0;
        Bytes data(c.dataBytes);
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i + 1);
        ch.reply(ipmiAnswer(1, 0x42, data));
        IpmiCall r = callIpmi(ch, c.respSize);
        ASSERT_EQ(r.rc, 0) << c.dataBytes;
        EXPECT_EQ(r.cc, 0x42);
        // The reported length may exceed what was copied: with 20 bytes and room for 8 it is 20,
        // and it stops at 501. A caller must not take it as the number of valid bytes in its
        // buffer.
        EXPECT_EQ(r.replyLen, std::min<size_t>(c.dataBytes, 501)) << c.dataBytes;
        for (size_t i = 0; i < sizeof r.data; ++i) {
            EXPECT_EQ(r.data[i], i < c.copied ? i + 1 : 0xAA) << c.dataBytes << " byte " << i;
        }
    }
}

TEST(Mpch, FailedExchangeReportsTheChannelError) {
    FakeChannel ch;
    ch.hangUp();
    // Clearing errno first ensures that ENODEV comes from this call.
    errno = 0;
    EXPECT_EQ(callIpmi(ch).rc, -1);
    EXPECT_EQ(errno, ENODEV);
}

TEST(Mpch, GetEvCopiesOnlyTheValueBytesThatArrived) {
    struct Case {
        const char* what;
        // The record holds the code 4, a status byte, a two-byte size with the low byte first, and
        // the value. A value larger than the caller's buffer is not copied in part; the length
        // becomes 0.
        Bytes nvram;  // the NVRAM answer record
        int rc;
        uint8_t status;
        unsigned long len;
        Bytes value;  // pucEVData after the call (4 bytes, preset 0xAA)
    } cases[] = {
        {"whole value", {4, 0, 4, 0, 1, 2, 3, 4}, 0, 0, 4, {1, 2, 3, 4}},
        {"size says 4, 2 arrived", {4, 0, 4, 0, 1, 2}, 0, 0, 2, {1, 2, 0xAA, 0xAA}},
        {"larger than wanted", {4, 0, 5, 0, 1, 2, 3, 4, 5}, 0, 0, 0, {0xAA, 0xAA, 0xAA, 0xAA}},
        {"no such variable", {4, 0x88, 0, 0}, 0, 0x88, 0, {0xAA, 0xAA, 0xAA, 0xAA}},
        {"status only", {4, 0}, 0, 0, 0, {0xAA, 0xAA, 0xAA, 0xAA}},
        {"no status", {4}, 1, 0xEE, 0, {0xAA, 0xAA, 0xAA, 0xAA}},
    };
    for (const Case& c : cases) {
        FakeChannel ch;
        msg_seqno = 0;
        ch.reply(ipmiAnswer(1, 0, c.nvram));
        unsigned char value[4] = {0xAA, 0xAA, 0xAA, 0xAA};
        unsigned char status = 0xEE;
        // The preset 99 shows that the length is written in each case, even when the call returns
        // 1.
        unsigned long len = 99;
        EXPECT_EQ(OsGetEV(ch.fd(), trapIntervalEV, value, 4, &status, &len), c.rc) << c.what;
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(len, c.len) << c.what;
        EXPECT_EQ(Bytes(value, value + 4), c.value) << c.what;
        const Bytes req = ch.request();
        // The data after the ten header bytes is the code 4, the wanted size 4 as two bytes, then
        // the name with its zero.
        EXPECT_EQ(Bytes(req.begin() + 10, req.end()),
                  (Bytes{4, 4, 0, 'Z', 'M', 'H', 'V', 'M', '8', 0}));
    }
}

TEST(Mpch, SetEvSendsNameZeroAndValue) {
    FakeChannel ch;
    msg_seqno = 0;
    ch.reply(ipmiAnswer(1, 0, {5, 0x81, 1, 0}));
    const unsigned char v = 1;
    unsigned char status = 0;
    EXPECT_EQ(OsSetEV(ch.fd(), teviEV, &v, 1, &status), 0);
    // The call returns 0 although the status is 0x81: the exchange worked, and the status is
    // reported separately, so callers have to check both.
    EXPECT_EQ(status, 0x81);
    const Bytes req = ch.request();
    EXPECT_EQ(Bytes(req.begin() + 10, req.end()),
              (Bytes{5, 1, 0, 'Z', 'M', 'H', 'V', 'M', '6', 0, 1}));

    // An answer without the status byte is not taken as a successful write.
    ch.reply(ipmiAnswer(2, 0, {}));
    // The counter was not reset, so the second request has sequence 2, as the queued answer does.
    // The marker shows that the status stays untouched on failure.
    status = 0xEE;
    EXPECT_EQ(OsSetEV(ch.fd(), teviEV, &v, 1, &status), 1);
    EXPECT_EQ(status, 0xEE);
}

TEST(Mpch, OversizedRequestsAreRefused) {
    FakeChannel ch;
    Bytes big(600, 1);
    KCS_REQPKT req{};
    req.ucNetFN = 0x36;
    req.pucReqData = big.data();
    req.usReqDataLen = 503;
    EXPECT_EQ(OsKcsExecCmd_MPCH(ch.fd(), &req), 1);
    unsigned char status = 0;
    // The code, size, name and zero add ten bytes, so a value of 495 bytes makes a record of 505.
    EXPECT_EQ(OsSetEV(ch.fd(), teviEV, big.data(), 495, &status), 1);
    EXPECT_TRUE(ch.request().empty());
}

TEST(Mpch, ZarnioReadCopiesTheAskedLengthZeroFilled) {
    FakeChannel ch;
    ch.reply({1, 2, 3});
    uint8_t buf[6];
    std::memset(buf, 0xAA, sizeof buf);
    EXPECT_EQ(zarnio_read(ch.fd(), buf, 5), 3);
    // Three bytes arrived and five were asked for, so two are zeroed; the sixth keeps its marker
    // because it lies beyond the asked length.
    EXPECT_EQ(Bytes(buf, buf + 6), (Bytes{1, 2, 3, 0, 0, 0xAA}));
}

TEST(Mpch, GetResponseFillsTheHeader) {
    FakeChannel ch;
    ch.reply({7, 7});
    pkt_hdr req{};
    uint8_t out[4] = {};
    int len = 0;
    ASSERT_EQ(getResponse(ch.fd(), 0x0032, &req, sizeof req, out, sizeof out, &len), 0);
    EXPECT_EQ(len, 2);
    // The caller passes a zeroed header and getResponse fills it in: the size 8 comes first, and
    // 0x0032 appears with its low byte first.
    EXPECT_EQ(ch.request(), (Bytes{8, 0, 0xAD, 0xDE, 0x32, 0, 0, 0}));
}

}  // namespace
