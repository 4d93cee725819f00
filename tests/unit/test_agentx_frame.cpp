// The AgentX framing of the agent's streams: PDUs across receives, several in one receive,
// garbage, and carrier packets that must hold whole, sound PDUs.
#include <gtest/gtest.h>

#include <string>

#include "common/agentx_frame.h"
#include "fake_channel.h"

namespace {

constexpr size_t kMax = 4080;

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes slice(const Bytes& b, size_t from, size_t to) {
    return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(to));
}

// A readable form of the pieces: kind, length, type, s(tarts), e(nds).
std::string show(const std::vector<AgentxPiece>& pieces) {
    std::string out;
    for (const AgentxPiece& p : pieces) {
        if (!out.empty()) out += " ";
        out += p.kind == AgentxPiece::Pdu        ? "pdu"
               : p.kind == AgentxPiece::EhPacket ? "eh"
                                                 : "garbage";
        out += ":" + std::to_string(p.length);
        if (p.kind == AgentxPiece::Pdu) {
            out += "/t" + std::to_string(p.type) + (p.starts ? "s" : "") + (p.ends ? "e" : "");
        }
    }
    return out;
}

// Feeds the stream in the given receives; one line of pieces per receive.
std::vector<std::string> framed(AgentxFraming& f, const Bytes& stream,
                                std::initializer_list<size_t> cuts) {
    std::vector<std::string> out;
    size_t from = 0;
    std::vector<size_t> ends(cuts);
    ends.push_back(stream.size());
    for (size_t to : ends) {
        Bytes r = slice(stream, from, to);
        out.push_back(show(f.feed(r.data(), r.size())));
        from = to;
    }
    return out;
}

using Lines = std::vector<std::string>;

TEST(AgentxFrame, HeaderFields) {
    Bytes b = agentxPdu(kAgentxResponse, 28);
    put32(b, 4, 7);
    put32(b, 12, 0x01020304);
    auto h = agentx_header(b.data(), b.size());
    ASSERT_TRUE(h);
    EXPECT_EQ(h->type, kAgentxResponse);
    EXPECT_EQ(h->sessionId, 7u);
    EXPECT_EQ(h->packetId, 0x01020304u);
    EXPECT_EQ(h->payloadLength, 8u);
    EXPECT_TRUE(agentx_header_sound(*h, kMax));
    // Network byte order as the flag says.
    Bytes n = b;
    n[2] = kAgentxFlagNetworkOrder;
    n[16] = 0, n[17] = 0, n[18] = 0, n[19] = 8;
    EXPECT_EQ(agentx_header(n.data(), n.size())->payloadLength, 8u);
    EXPECT_FALSE(agentx_header(b.data(), 19));

    struct Case {
        uint8_t version, type;
        uint32_t payload;
        bool sound;
    } cases[] = {
        {1, 1, 0, true},  {1, 18, 4060, true}, {1, 18, 4064, false}, {2, 18, 8, false},
        {1, 0, 8, false}, {1, 19, 8, false},   {1, 5, 6, false},     {1, 5, 0xFFFFFFF0u, false},
    };
    for (const Case& c : cases) {
        AgentxHeader hh{c.version, c.type, 0, 0, 0, 0, c.payload};
        EXPECT_EQ(agentx_header_sound(hh, kMax), c.sound)
            << int(c.version) << " " << int(c.type) << " " << c.payload;
    }
}

TEST(AgentxFrame, StreamAcrossReceives) {
    Bytes resp = agentxPdu(kAgentxResponse, 120);
    Bytes close = agentxPdu(kAgentxClose, 24);
    struct Case {
        const char* name;
        Bytes stream;
        std::initializer_list<size_t> cuts;
        Lines want;
    } cases[] = {
        {"one PDU in two receives", resp, {50}, {"pdu:50/t18s", "pdu:70/t18e"}},
        {"one PDU in three receives", resp, {10, 90}, {"pdu:10/t18s", "pdu:80/t18", "pdu:30/t18e"}},
        {"a Response then a Close in one receive",
         cat({resp, close}),
         {},
         {"pdu:120/t18se pdu:24/t2se"}},
        {"a Close split across receives",
         cat({resp, close}),
         {130},
         {"pdu:120/t18se pdu:10/t2s", "pdu:14/t2e"}},
        {"a header split across receives",
         cat({resp, close}),
         {1, 15, 125},
         {"pdu:1/t0s", "pdu:14/t18", "pdu:105/t18e pdu:5/t2s", "pdu:19/t2e"}},
    };
    for (const Case& c : cases) {
        AgentxFraming f({kMax});
        EXPECT_EQ(framed(f, c.stream, c.cuts), c.want) << c.name;
        EXPECT_TRUE(f.atPduStart()) << c.name;
    }
}

TEST(AgentxFrame, CloseLookalikeInAContinuationIsPayload) {
    // A continuation whose byte 1 is 2 (and whose word at offset 4 is EH_ACTION_SEND's) is
    // payload of the open PDU, not a Close or an EH packet.
    Bytes resp = agentxPdu(kAgentxResponse, 4100 - 20 - 20);
    resp[1000] = 1, resp[1001] = kAgentxClose, resp[1004] = 0x96, resp[1005] = 0;
    AgentxFraming f({kMax, false, true});
    EXPECT_EQ(framed(f, resp, {1000}), (Lines{"pdu:1000/t18s", "pdu:3060/t18e"}));
}

TEST(AgentxFrame, OutOfBoundsLengthIsGarbageUntilTheNextReceive) {
    Bytes huge = agentxPdu(kAgentxNotify, 40);
    put32(huge, 16, 16u << 20);  // claims 16 MB
    Bytes copy = agentxPdu(kAgentxNotify, 60);
    Bytes stream = cat({copy, huge, copy, copy, copy});
    AgentxFraming f({kMax});
    EXPECT_EQ(framed(f, stream, {60 + 40 + 60, 60 + 40 + 60 + 60}),
              (Lines{"pdu:60/t12se garbage:100", "pdu:60/t12se", "pdu:60/t12se"}));
}

TEST(AgentxFrame, EhPacketsAtAPduStart) {
    Bytes eh = packet(264, 0xDEAD, 0x0096);
    Bytes pdu = agentxPdu(kAgentxResponse, 28);
    AgentxFraming f({kMax, false, true});
    EXPECT_EQ(framed(f, cat({eh, pdu}), {}), (Lines{"eh:264 pdu:28/t18se"}));
    // Shorter than its pktsize: the rest of the receive, for its sender to judge.
    EXPECT_EQ(framed(f, slice(eh, 0, 100), {}), (Lines{"eh:100"}));
    // A PDU whose session id is 0x96 is a PDU.
    Bytes s96 = pdu;
    put32(s96, 4, 0x96);
    EXPECT_EQ(framed(f, s96, {}), (Lines{"pdu:28/t18se"}));
    AgentxFraming plain({kMax});
    EXPECT_EQ(framed(plain, slice(eh, 0, 20), {}), (Lines{"pdu:20/t1se"}));
}

TEST(AgentxFrame, PacketsHoldWholeSoundPdus) {
    Bytes get = agentxPdu(5, 60);
    Bytes resp = agentxPdu(kAgentxResponse, 28);
    Bytes badVersion = get;
    badVersion[0] = 3;
    Bytes pastEnd = get;
    put32(pastEnd, 16, 100);
    Bytes odd = get;
    put32(odd, 16, 38);
    Bytes garbage(64, 0xA5);
    struct Case {
        const char* name;
        Bytes packet;
        std::string want;
    } cases[] = {
        {"one PDU", get, "pdu:60/t5se"},
        {"two PDUs", cat({get, resp}), "pdu:60/t5se pdu:28/t18se"},
        {"garbage", garbage, "garbage:64"},
        {"short of a header", slice(get, 0, 12), "garbage:12"},
        {"version 3", badVersion, "garbage:60"},
        {"payload past the packet's end", pastEnd, "garbage:60"},
        {"payload not a multiple of 4", cat({odd, get}), "garbage:120"},
        {"a PDU, then bytes that lie", cat({get, garbage}), "pdu:60/t5se garbage:64"},
        {"a PDU cut short", cat({resp, slice(get, 0, 40)}), "pdu:28/t18se garbage:40"},
    };
    AgentxFraming f({kMax, true});
    for (const Case& c : cases) {
        EXPECT_EQ(show(f.feed(c.packet.data(), c.packet.size())), c.want) << c.name;
        EXPECT_TRUE(f.atPduStart()) << c.name;
    }
}

}  // namespace
