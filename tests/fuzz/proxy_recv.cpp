// Fuzz target: the proxies' receive step for one packet from the processor.
// Input: byte 0 turns on the trace (bit 0), the MPCH dump (bit 1) and the AgentX dump (bit 2);
// the rest is the packet as the channel returns it. A shutdown request is made an abort (the
// timer process is left to the tests).
#include <cstdlib>
#include <cstring>

#include "proxy/proxy_chan.h"
#include "proxy/tevid.h"
#include "tests/fuzz/fuzz_root.h"
#include "tests/fuzz/fuzz_seeds.h"
#include "tests/unit/fake_channel.h"

namespace {

int checkPayload(const uint8_t* agentx, int len, void*) {
    if (len <= 0 || len > kAgentxMax) std::abort();
    volatile uint8_t sum = 0;
    for (int i = 0; i < len; ++i) sum = sum + agentx[i];  // every byte must be readable
    return 1;
}

Bytes withFlags(uint8_t flags, Bytes packet) {
    packet.insert(packet.begin(), flags);
    return packet;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    fuzzHostRoot();
    static FakeChannel ch;
    proxy_set_channel(&ch);
    proxy_reset_state();
    ch.written.clear();
    ch.events.clear();
    g_proxy.trace = data[0] & 1;
    g_proxy.mpchDump = (data[0] >> 1) & 1;
    g_proxy.agentxDump = (data[0] >> 2) & 1;

    Bytes pkt(data + 1, data + std::min(size, static_cast<size_t>(kProxyPacketMax) + 1));
    if (pkt.size() >= 12 && at16(pkt, 4) == MPCH_SHUTDOWN) {
        pkt[8] = static_cast<uint8_t>((pkt[8] & ~kShutdownReboot) | kShutdownAbort);
    }
    ch.events.push_back({FakeEvent::Packet, pkt});
    int rc = (data[0] & 8) ? proxy_bmc(FakeChannel::kFd, -1)
                           : bmc_recv(FakeChannel::kFd, checkPayload, nullptr);
    if (rc < -1 || rc > 1) std::abort();
    for (const Bytes& w : ch.written) {  // acknowledgements only, whole
        if (w.size() != 12 && w.size() != 16) std::abort();
        if (at16(w, 0) != w.size()) std::abort();
    }
    proxy_set_channel(nullptr);
    return 0;
}

std::vector<std::vector<uint8_t>> fuzzSeeds() {
    Bytes carrier = packet(48, 7, CMD_AGENTX_RESPONSE);
    put32(carrier, 12, 20);
    carrier[17] = kAgentxTypeResponse;
    Bytes log = packet(27, 2, MPCH_EVT_LOG);
    put16(log, 8, 11);
    std::memcpy(log.data() + 16, "Fan failure", 11);
    Bytes shutdown = packet(22, 5, MPCH_SHUTDOWN);
    put32(shutdown, 12, 12);
    std::memcpy(shutdown.data() + 16, "heat", 5);
    Bytes hello = packet(20, 0, CMD_HELLO_RESPONSE);
    Bytes eh = packet(24, 9, EH_ACTION_RESPONSE);
    return {withFlags(7, carrier),
            withFlags(15, carrier),
            withFlags(3, log),
            withFlags(7, shutdown),
            withFlags(1, hello),
            withFlags(1, eh),
            withFlags(0, packet(16, 0, 0x1234))};
}
