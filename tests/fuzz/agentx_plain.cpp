// Fuzz target: the receive check's plain requests. Whatever the check calls a plain request,
// the library's AgentX parser must take (the check then skips it).
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cstdlib>
#include <vector>

#include "common/agentx_frame.h"
#include "tests/fuzz/fuzz_seeds.h"

extern "C" int agentx_parse(netsnmp_session* session, netsnmp_pdu* pdu, u_char* data, size_t len);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!agentx_plain_request(data, size)) return 0;
    std::vector<uint8_t> copy(data, data + size);
    netsnmp_session s{};
    s.version = kAgentxSessionVersion;
    netsnmp_pdu* pdu = snmp_pdu_create(0);
    int rc = agentx_parse(&s, pdu, copy.data(), copy.size());
    snmp_free_pdu(pdu);
    if (rc != 0) std::abort();
    return 0;
}

namespace {

// A GetNext (or another request type) of one range, start OID of n sub-identifiers.
std::vector<uint8_t> request(uint8_t type, uint8_t n, uint8_t flags) {
    std::vector<uint8_t> b = {1, type, flags, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0};
    if (type == 7) b.insert(b.end(), {0, 0, 10, 0});
    b.insert(b.end(), {n, 0, 1, 0});
    for (uint8_t i = 0; i < n; ++i) b.insert(b.end(), {static_cast<uint8_t>(i + 1), 0, 0, 0});
    b.insert(b.end(), {0, 0, 0, 0});
    uint32_t len = static_cast<uint32_t>(b.size() - 20);
    if (flags & 0x10) {
        b[16] = len >> 24, b[17] = len >> 16, b[18] = len >> 8, b[19] = len;
    } else {
        b[16] = len, b[17] = len >> 8, b[18] = len >> 16, b[19] = len >> 24;
    }
    return b;
}

}  // namespace

std::vector<std::vector<uint8_t>> fuzzSeeds() {
    return {request(6, 9, 0),
            request(5, 12, 0),
            request(7, 4, 0),
            request(6, 100, 0x10),
            {1, 9, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0}};
}
