// Fuzz target: the forward proxy's step for receives from the agent's socket (AgentX PDUs and
// EH_ACTION_SEND packets) and the packets it writes to the channel, over a stream taken in
// arbitrary chunks; and the AgentX framing both proxies follow on that stream.
// Input: byte 0 turns on the trace and dumps (bit 0) and picks the chunking (the rest of it);
// the rest is what the agent wrote, cut into receives of 1 to 4080 bytes.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "common/agentx_frame.h"
#include "proxy/proxy_chan.h"
#include "proxy/tevid.h"
#include "tests/fuzz/fuzz_root.h"
#include "tests/fuzz/fuzz_seeds.h"
#include "tests/unit/fake_channel.h"

namespace {

// The pieces of a receive cover it in order, without gaps; garbage only at the end.
void checkPieces(const std::vector<AgentxPiece>& pieces, size_t len) {
    size_t off = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const AgentxPiece& p = pieces[i];
        if (p.offset != off || p.length == 0 || p.length > len - off) std::abort();
        if (p.kind == AgentxPiece::Garbage && i + 1 != pieces.size()) std::abort();
        off += p.length;
    }
    if (off != len) std::abort();
}

// Every packet written since from: whole, numbered in turn, and what it carries taken in order
// from the receive (an EH packet as it came but for its seqno).
void checkWritten(const std::vector<Bytes>& written, size_t from, const uint8_t* recv, size_t len,
                  uint16_t* seq) {
    size_t at = 0;  // where in the receive the next packet's bytes may start
    for (size_t i = from; i < written.size(); ++i) {
        const Bytes& w = written[i];
        if (w.size() < 8 || w.size() > static_cast<size_t>(kProxyPacketMax)) std::abort();
        if (at16(w, 0) != w.size() || at16(w, 2) != ++*seq) std::abort();
        uint16_t cmd = at16(w, 4);
        const uint8_t* body = w.data();
        size_t n = w.size();
        if (cmd == CMD_AGENTX || cmd == CMD_AGENTX_RESPONSE) {
            n = at32(w, 12);
            if (w.size() % 16 != 0 || w.size() != static_cast<size_t>(carrierSize(n))) std::abort();
            body = w.data() + 16;
        }
        if (n > len - at) std::abort();
        // The bytes are the receive's, from at or later (the ones between were dropped).
        size_t off = at;
        while (off + n <= len && std::memcmp(recv + off, body, n) != 0 &&
               !(cmd == EH_ACTION_SEND && std::memcmp(recv + off + 4, body + 4, n - 4) == 0)) {
            ++off;
        }
        if (off + n > len) std::abort();
        at = off + n;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    fuzzHostRoot();
    static FakeChannel ch;
    proxy_set_channel(&ch);
    proxy_reset_state();
    ch.written.clear();
    g_proxy.trace = g_proxy.mpchDump = g_proxy.agentxDump = data[0] & 1;

    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::abort();
    AgentxFraming framing({kAgentxMax, false, true});
    unsigned cut = data[0] >> 1;
    uint16_t seq = 0;
    for (size_t fed = 1; fed < size;) {
        cut = cut * 1103515245u + 12345u;
        size_t want = (cut >> 8) % 5 == 0 ? (cut >> 12) % kAgentxMax + 1 : (cut >> 12) % 61 + 1;
        size_t len = std::min(want, size - fed);
        const uint8_t* chunk = data + fed;
        fed += len;
        if (write(sv[1], chunk, len) != static_cast<ssize_t>(len)) std::abort();
        size_t before = ch.written.size();
        int rc = proxy_socket(sv[0], FakeChannel::kFd);
        if (rc != 1 && rc != -1) std::abort();
        checkWritten(ch.written, before, chunk, len, &seq);
        checkPieces(framing.feed(chunk, len), len);
        if (rc == -1) break;  // the connection ends
    }
    close(sv[0]);
    close(sv[1]);
    proxy_set_channel(nullptr);
    return 0;
}

std::vector<std::vector<uint8_t>> fuzzSeeds() {
    Bytes response = agentxPdu(kAgentxTypeResponse, 20);
    response.insert(response.begin(), 1);
    Bytes close = agentxPdu(kAgentxTypeClose, 24);
    close.insert(close.begin(), 0);
    Bytes eh = packet(264, 0xDEAD, EH_ACTION_SEND);
    std::memcpy(eh.data() + 8, "vmk0 changed", 12);
    eh.insert(eh.begin(), 1);
    // A stream of several PDUs, one longer than most receives, then garbage and a Close.
    Bytes stream = {0x36};
    for (size_t n : {28u, 3000u, 60u}) {
        Bytes p = agentxPdu(kAgentxTypeResponse, n);
        stream.insert(stream.end(), p.begin(), p.end());
    }
    Bytes huge = agentxPdu(12, 40);
    put32(huge, 16, 1u << 24);
    stream.insert(stream.end(), huge.begin(), huge.end());
    Bytes c = agentxPdu(kAgentxTypeClose, 24);
    stream.insert(stream.end(), c.begin(), c.end());
    return {response, close, eh, stream};
}
