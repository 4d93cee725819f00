// Fuzz target: the reverse proxy's Notify-PDU decoder and the trap built from it.
// Input: byte 0 turns on the trace (bit 0); the rest is the message as received.
#include <cstdlib>
#include <cstring>

#include "proxy/proxy_chan.h"
#include "proxy/trap_host.h"
#include "tests/fuzz/fuzz_root.h"
#include "tests/fuzz/fuzz_seeds.h"
#include "tests/unit/notify_builder.h"

namespace {

// Each message is decoded directly and then handed whole to send_trap_to_host, which passes the
// finished trap to check, installed as the sender. A broken expectation in either place aborts.
// The length is kept here because check is not given the message, so it must be set before the
// send.
size_t g_messageSize = 0;

void check(const char*, int port, const trap_msg& msg, const v1_trap_fields& v1, const char*) {
    if (port <= 0 || v1.enterprise.size() < 2) std::abort();
    for (const trap_vb& vb : msg.vbs) {
        // A value longer than the whole message cannot have come from it.
        if (vb.bytes.size() > g_messageSize || std::strlen(vb.name) >= kVbTextLen) std::abort();
        if (vb.kind == TrapVbKind::IpAddress && vb.bytes.size() != 4) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    fuzzHostRoot();
    g_proxy.trace = data[0] & 1;
    // Exactly the bytes received, so that a read past them is caught.
    std::vector<uint8_t> message(data + 1, data + size);
    g_messageSize = message.size();

    trap_msg msg;
    int n = decode_notify(message.data(), message.size(), &msg);
    // A result of -1 must leave no variable bindings; otherwise n is their upper limit, so 3
    // allows zero to three.
    if (n < -1 || msg.vbs.size() > static_cast<size_t>(n < 0 ? 0 : n)) std::abort();
    if (std::strlen(msg.trapOid) >= kVbTextLen) std::abort();

    // The target and sender stay set for the life of the process, so later inputs skip this.
    static bool configured = false;
    if (!configured) {
        host_snmp_conf conf;
        parse_host_snmp_conf("<enable>true</enable>\n<targets>127.0.0.1@162/public</targets>\n",
                             &conf);
        trap_host_set(conf, "192.168.40.20");
        trap_set_sender(check);
        configured = true;
    }
    int rc = send_trap_to_host(message.data(), static_cast<int>(message.size()));
    // The direct decode predicts the result: 1 if the trap OID's text contains 6061, as in the
    // reset seed, and 0 otherwise. The OID must therefore be a terminated string even after a
    // failed decode.
    if (rc != (std::strstr(msg.trapOid, "6061") != nullptr ? 1 : 0)) std::abort();
    return 0;
}

std::vector<std::vector<uint8_t>> fuzzSeeds() {
    using Oid = std::vector<uint32_t>;
    const Oid name = {1, 3, 6, 1, 4, 1, 61428, 11, 2, 11, 1, 0};
    NotifyBuilder full;
    // The four-byte string has an explicit length because it holds zero bytes, where a plain C
    // string would end.
    full.upTime(1234)
        .trapOid({1, 3, 6, 1, 4, 1, 61428, 0, 11003})
        .integer(2, name, 7)
        .integer(65, name, 8)
        .string(4, {1, 3, 6, 1, 2, 1, 1, 5, 0}, "esx-kilo9-01")
        .string(64, name, std::string("\x0a\0\0\x07", 4))
        .string(68, name, "op")
        .oidValue({1, 3, 6, 1, 6, 3, 1, 1, 4, 3, 0}, {1, 3, 6, 1, 4, 1, 61428}, false)
        .string(4, {1, 3, 6, 1, 6, 3, 18, 1, 4, 0}, "public")
        .head(5, name)
        .head(70, name)
        .raw(std::vector<uint8_t>(8, 1));
    NotifyBuilder reset;
    reset.upTime(1).trapOid({1, 3, 6, 1, 4, 1, 6061, 0, 1});
    std::vector<std::vector<uint8_t>> seeds;
    for (const auto& pdu : {full.pdu(), reset.pdu(), full.pdu(40), full.pdu(0x7FFFFFFF)}) {
        std::vector<uint8_t> s = {1};
        s.insert(s.end(), pdu.begin(), pdu.end());
        seeds.push_back(s);
    }
    return seeds;
}
