// Fuzz target: the forward proxy's step for one receive from the agent's socket (AgentX PDUs
// and EH_ACTION_SEND packets) and the packet it writes to the channel.
// Input: byte 0 turns on the trace and dumps (bit 0); the rest is what the agent wrote.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "proxy/proxy_chan.h"
#include "proxy/tevid.h"
#include "tests/fuzz/fuzz_root.h"
#include "tests/fuzz/fuzz_seeds.h"
#include "tests/unit/fake_channel.h"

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
    size_t len = std::min(size - 1, static_cast<size_t>(kAgentxMax));
    if (write(sv[1], data + 1, len) != static_cast<ssize_t>(len)) std::abort();
    int rc = proxy_socket(sv[0], FakeChannel::kFd);
    close(sv[0]);
    close(sv[1]);
    if (rc != 1 && rc != -1) std::abort();

    for (const Bytes& w : ch.written) {
        if (w.size() < 8 || w.size() > static_cast<size_t>(kProxyPacketMax)) std::abort();
        if (at16(w, 0) != w.size() || at16(w, 2) != 1) std::abort();
        uint16_t cmd = at16(w, 4);
        if (cmd == CMD_AGENTX || cmd == CMD_AGENTX_RESPONSE) {
            uint32_t n = at32(w, 12);
            if (w.size() % 16 != 0 || n > len || w.size() != static_cast<size_t>(carrierSize(n)))
                std::abort();
            if (std::memcmp(w.data() + 16, data + 1, n) != 0) std::abort();
        } else if (w.size() > len) {
            std::abort();  // a passed-through packet never grows
        }
    }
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
    return {response, close, eh};
}
