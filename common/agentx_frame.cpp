#include "common/agentx_frame.h"

#include <algorithm>
#include <cstring>

#include "toolkit/support.h"

namespace {

constexpr uint16_t kEhActionSend = 0x0096;  // command word at offset 4 of an EH_ACTION_SEND
constexpr uint8_t kAgentxLastType = 18;

uint32_t word(const uint8_t* p, bool net) {
    return net ? be32_get(p) : le32_get(p);
}

// A socket client's EH_ACTION_SEND at a PDU start: its command word, and no AgentX header.
bool ehPacket(const uint8_t* p, size_t n) {
    return n >= 6 && p[0] != kAgentxVersion && le16_get(p + 4) == kEhActionSend;
}

constexpr uint8_t kAgentxGet = 5;
constexpr uint8_t kAgentxGetNext = 6;
constexpr uint8_t kAgentxGetBulk = 7;
constexpr uint8_t kAgentxCommitSet = 9;
constexpr uint8_t kAgentxUndoSet = 10;
constexpr uint8_t kAgentxCleanupSet = 11;
constexpr size_t kOidHeaderBytes = 4;  // n_subid, prefix, include, reserved

// The OID at p[0..n): its length in bytes, or 0 when it is not plain.
size_t plainOid(const uint8_t* p, size_t n) {
    if (n < kOidHeaderBytes || p[0] > kAgentxPlainSubids) return 0;
    size_t len = kOidHeaderBytes + 4u * p[0];
    return len <= n ? len : 0;
}

}  // namespace

bool agentx_plain_request(const uint8_t* pdu, size_t n) {
    std::optional<AgentxHeader> h = agentx_header(pdu, n);
    if (!h || h->version != kAgentxVersion || (h->flags & kAgentxFlagContext) != 0 ||
        static_cast<uint64_t>(h->payloadLength) + kAgentxHeaderBytes != n) {
        return false;
    }
    const uint8_t* p = pdu + kAgentxHeaderBytes;
    size_t left = h->payloadLength;
    switch (h->type) {
        case kAgentxCommitSet:
        case kAgentxUndoSet:
        case kAgentxCleanupSet:
            return left == 0;
        case kAgentxGetBulk:
            if (left < 4) return false;
            p += 4;  // non_repeaters, max_repetitions
            left -= 4;
            break;
        case kAgentxGet:
        case kAgentxGetNext:
            break;
        default:
            return false;
    }
    if (left == 0) return false;
    while (left > 0) {
        for (int end = 0; end < 2; ++end) {  // a search range: start, then end
            size_t len = plainOid(p, left);
            if (len == 0) return false;
            p += len;
            left -= len;
        }
    }
    return true;
}

std::optional<AgentxHeader> agentx_header(const uint8_t* p, size_t n) {
    if (p == nullptr || n < kAgentxHeaderBytes) return std::nullopt;
    bool net = (p[2] & kAgentxFlagNetworkOrder) != 0;
    AgentxHeader h;
    h.version = p[0];
    h.type = p[1];
    h.flags = p[2];
    h.sessionId = word(p + 4, net);
    h.transactionId = word(p + 8, net);
    h.packetId = word(p + 12, net);
    h.payloadLength = word(p + 16, net);
    return h;
}

bool agentx_header_sound(const AgentxHeader& h, size_t maxPdu) {
    return h.version == kAgentxVersion && h.type >= kAgentxOpen && h.type <= kAgentxLastType &&
           h.payloadLength % 4 == 0 &&
           static_cast<uint64_t>(h.payloadLength) + kAgentxHeaderBytes <= maxPdu;
}

void AgentxFraming::reset() {
    headerHave_ = 0;
    remaining_ = 0;
    type_ = 0;
}

bool AgentxFraming::headerDone() {
    AgentxHeader h = *agentx_header(header_, kAgentxHeaderBytes);
    headerHave_ = 0;
    type_ = h.type;
    bool fits = static_cast<uint64_t>(h.payloadLength) + kAgentxHeaderBytes <= rules_.maxPdu;
    bool sound = rules_.wholePdus || rules_.soundHeaders;
    if (sound ? !agentx_header_sound(h, rules_.maxPdu) : !fits) return false;
    remaining_ = h.payloadLength;
    return true;
}

AgentxPiece AgentxFraming::start(const uint8_t* data, size_t len) {
    AgentxPiece garbage{AgentxPiece::Garbage, 0, len, 0, false, false};
    if (rules_.ehPackets && ehPacket(data, len)) {
        size_t size = le16_get(data);
        // A packet longer than the receive is passed on as it arrived; its sender judges it.
        if (size < 8 || size > len) size = len;
        return {AgentxPiece::EhPacket, 0, size, 0, true, true};
    }
    if (len < kAgentxHeaderBytes) {
        if (rules_.wholePdus) return garbage;
        // The header continues in the next receive.
        std::memcpy(header_, data, len);
        headerHave_ = len;
        type_ = len > 1 ? data[1] : 0;
        return {AgentxPiece::Pdu, 0, len, type_, true, false};
    }
    std::memcpy(header_, data, kAgentxHeaderBytes);
    if (!headerDone()) {
        reset();
        return garbage;
    }
    size_t take = static_cast<size_t>(
        std::min<uint64_t>(kAgentxHeaderBytes + remaining_, static_cast<uint64_t>(len)));
    if (rules_.wholePdus && take < kAgentxHeaderBytes + remaining_) {
        reset();  // a PDU that runs past its packet's end
        return garbage;
    }
    remaining_ -= take - kAgentxHeaderBytes;
    return {AgentxPiece::Pdu, 0, take, type_, true, remaining_ == 0};
}

AgentxPiece AgentxFraming::resume(const uint8_t* data, size_t len) {
    size_t used = 0;
    if (headerHave_ > 0) {
        used = std::min(kAgentxHeaderBytes - headerHave_, len);
        std::memcpy(header_ + headerHave_, data, used);
        headerHave_ += used;
        if (headerHave_ > 1) type_ = header_[1];
        if (headerHave_ < kAgentxHeaderBytes)
            return {AgentxPiece::Pdu, 0, used, type_, false, false};
        if (!headerDone()) {
            reset();
            return {AgentxPiece::Garbage, 0, len, 0, false, false};
        }
    }
    size_t take = static_cast<size_t>(std::min<uint64_t>(remaining_, len - used));
    remaining_ -= take;
    return {AgentxPiece::Pdu, 0, used + take, type_, false, remaining_ == 0};
}

std::vector<AgentxPiece> AgentxFraming::feed(const uint8_t* data, size_t len) {
    std::vector<AgentxPiece> pieces;
    if (rules_.wholePdus) reset();
    size_t off = 0;
    while (off < len) {
        AgentxPiece p = atPduStart() ? start(data + off, len - off) : resume(data + off, len - off);
        p.offset = off;
        off += p.length;
        pieces.push_back(p);
        if (p.kind == AgentxPiece::Garbage) break;
    }
    return pieces;
}
