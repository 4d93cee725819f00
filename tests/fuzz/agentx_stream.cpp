// Fuzz target: the simulator's framing of the AgentX stream from its master. The input is
// the stream; it is taken in pieces of varying size, and the PDUs found must be the stream's
// bytes in order, each as long as its header says.
#include <cstdlib>
#include <cstring>
#include <string>

#include "sim/zarnsim/svc_proxy.h"
#include "tests/fuzz/fuzz_seeds.h"

namespace {

void put32le(std::vector<uint8_t>& b, size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

std::vector<uint8_t> pdu(uint8_t type, uint32_t payload, bool network) {
    std::vector<uint8_t> b(20 + payload, 0);
    b[0] = 1;
    b[1] = type;
    b[2] = network ? 0x10 : 0;
    if (network) {
        for (int i = 0; i < 4; ++i) b[16 + i] = static_cast<uint8_t>(payload >> (8 * (3 - i)));
    } else {
        put32le(b, 16, payload);
    }
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string buf;
    size_t fed = 0, framed = 0;
    unsigned piece = size > 0 ? data[0] % 37 + 1 : 1;
    while (fed < size) {
        size_t n = std::min<size_t>(piece, size - fed);
        buf.append(reinterpret_cast<const char*>(data) + fed, n);
        fed += n;
        piece = piece * 7 % 61 + 1;
        for (;;) {
            const auto* p = reinterpret_cast<const uint8_t*>(buf.data());
            long total = agentxPduLength(p, buf.size());
            if (total < 0) return 0;  // a broken stream ends the connection
            if (total == 0) break;
            if (total < 20 || static_cast<size_t>(total) > buf.size()) std::abort();
            if (std::memcmp(p, data + framed, static_cast<size_t>(total)) != 0) std::abort();
            framed += static_cast<size_t>(total);
            buf.erase(0, static_cast<size_t>(total));
        }
    }
    if (framed + buf.size() != size) std::abort();
    return 0;
}

std::vector<std::vector<uint8_t>> fuzzSeeds() {
    std::vector<uint8_t> two = pdu(18, 8, true);
    std::vector<uint8_t> b = pdu(5, 24, false);
    two.insert(two.end(), b.begin(), b.end());
    return {two, pdu(1, 0, false), pdu(18, 4100, true)};
}
