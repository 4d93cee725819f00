// The AgentX framing of the agent's streams (RFC 2741: a 20-byte header whose payload_length
// gives the bytes that follow it), as the proxies and the agent's link look at them: where a PDU
// starts (the only place its type byte is read), where it ends, and what cannot be a PDU of the
// suite at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

constexpr size_t kAgentxHeaderBytes = 20;
constexpr uint8_t kAgentxVersion = 1;
constexpr uint8_t kAgentxFlagContext = 0x08;       // header flag: a context follows the header
constexpr uint8_t kAgentxFlagNetworkOrder = 0x10;  // header flag: multi-byte fields big-endian
// The version net-snmp gives its AgentX sessions and PDUs (its AGENTX_VERSION_1, 192 + 1).
constexpr long kAgentxSessionVersion = 193;
// PDU types of RFC 2741 (1 Open ... 18 Response).
constexpr uint8_t kAgentxOpen = 1;
constexpr uint8_t kAgentxClose = 2;
constexpr uint8_t kAgentxNotify = 12;
constexpr uint8_t kAgentxResponse = 18;

struct AgentxHeader {
    uint8_t version = 0;
    uint8_t type = 0;
    uint8_t flags = 0;
    uint32_t sessionId = 0;
    uint32_t transactionId = 0;
    uint32_t packetId = 0;
    uint32_t payloadLength = 0;
};

// The header at the start of n bytes, fields in the byte order its flags name; nothing when
// fewer than 20 bytes are given.
std::optional<AgentxHeader> agentx_header(const uint8_t* p, size_t n);
// A header that begins a PDU of at most maxPdu bytes: version 1, a known type, a payload that
// is a multiple of 4 and fits.
bool agentx_header_sound(const AgentxHeader& h, size_t maxPdu);

// A whole PDU (header and payload) that is one of the master's plain requests: Get, GetNext
// or GetBulk without a context, each search range two OIDs of at most kAgentxPlainSubids
// sub-identifiers that fill the payload exactly; or CommitSet, UndoSet or CleanupSet without a
// payload. What this accepts, the library's parser takes; false says only "not plain" (the
// parser judges the rest).
constexpr uint8_t kAgentxPlainSubids = 100;
bool agentx_plain_request(const uint8_t* pdu, size_t n);

// One piece of a receive as the framing sees it. The pieces of a receive follow each other
// without gaps and cover all of it.
struct AgentxPiece {
    enum Kind : uint8_t {
        Pdu,       // bytes of an AgentX PDU (its start, a continuation, or both)
        EhPacket,  // a whole EH_ACTION_SEND packet written by a socket client
        Garbage,   // what cannot be a PDU of the stream: the rest of the receive
    };
    Kind kind = Pdu;
    size_t offset = 0;
    size_t length = 0;
    uint8_t type = 0;     // type of the PDU the bytes belong to; 0 while its header is unread
    bool starts = false;  // the PDU's first byte is in this piece
    bool ends = false;    // the PDU's last byte is in this piece
};

// Follows the PDUs of one stream across its receives.
class AgentxFraming {
  public:
    struct Rules {
        size_t maxPdu;              // largest PDU of the stream, header included
        bool wholePdus = false;     // every receive holds whole PDUs with sound headers (a
                                    // carrier packet); otherwise PDUs and headers may span
                                    // receives
        bool ehPackets = false;     // a PDU start may be an EH_ACTION_SEND packet instead
        bool soundHeaders = false;  // every header must be sound; otherwise only a
                                    // payload_length past maxPdu makes garbage
    };
    explicit AgentxFraming(Rules rules) : rules_(rules) {}

    // The pieces of the next receive, in order. After garbage the framing starts again with
    // the next receive.
    std::vector<AgentxPiece> feed(const uint8_t* data, size_t len);
    // The next byte begins a PDU (no PDU or header is open).
    bool atPduStart() const { return headerHave_ == 0 && remaining_ == 0; }
    void reset();

  private:
    // Takes a PDU start at data[0..len): the piece, or garbage.
    AgentxPiece start(const uint8_t* data, size_t len);
    // Continues the open PDU with data[0..len).
    AgentxPiece resume(const uint8_t* data, size_t len);
    // The header is complete: the PDU's remaining payload, or false for garbage.
    bool headerDone();

    Rules rules_;
    uint8_t header_[kAgentxHeaderBytes] = {};
    size_t headerHave_ = 0;   // bytes of a header begun in an earlier receive
    uint64_t remaining_ = 0;  // payload bytes of the open PDU still to come
    uint8_t type_ = 0;        // type of the open PDU
};
