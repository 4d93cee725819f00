// Fuzz target of the host SNMP agent's listings: the XML form of "localcli system snmp get"
// and the interface listing. Input byte 0 selects the parser; every text field must stay
// terminated inside its buffer.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "entityMIB/data_access/entlogical_parse.h"
#include "tests/fuzz/fuzz_seeds.h"

namespace {

// A field without a zero byte in its whole size traps, which the fuzzer reports as a crash.
void terminated(const char* field, size_t size) {
    if (std::memchr(field, '\0', size) == nullptr) __builtin_trap();
}

// Puts the selector byte in front of the text, the layout that LLVMFuzzerTestOneInput takes apart
// again.
std::vector<uint8_t> seed(uint8_t form, const std::string& text) {
    std::vector<uint8_t> out{form};
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Without a first byte there is no selector to read, and size - 1 would wrap to a huge length.
    if (size == 0) return 0;
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 1) {
        EntLogicalAddress a;
        // Cleared first, so a field the parser leaves untouched still counts as terminated.
        std::memset(&a, 0, sizeof a);
        entLogical_parse_intf(text, &a);
        terminated(a.tAddress, sizeof a.tAddress);
        terminated(a.protocol, sizeof a.protocol);
    } else {
        // The answer is dropped, as this call is made just to run the check over arbitrary text.
        entLogical_snmp_output_ok(text);
        // There is no memset here, unlike in the other branch: all four fields must be terminated
        // by the type itself or by the parser, even when the text holds nothing it knows.
        EntLogicalConfig c;
        entLogical_parse_snmp_xml(text, &c);
        terminated(c.community, sizeof c.community);
        terminated(c.engineId, sizeof c.engineId);
        terminated(c.contextEngineId, sizeof c.contextEngineId);
        terminated(c.contextName, sizeof c.contextName);
    }
    return 0;
}

std::vector<std::vector<uint8_t>> fuzzSeeds() {
    // The last two entries are a selector alone, so each branch also starts from an empty text.
    return {
        seed(0,
             "<?xml version=\"1.0\"?>\n<field name=\"communities\">\n<list>\n<string>pub</string>\n"
             "</list>\n<field name=\"enable\">\n<boolean>true</boolean>\n"
             "<field name=\"engineid\">\n<string>8000</string>\n<field name=\"users\">\n<list>\n"
             "<string>u/a/-/auth</string>\n"),
        seed(0, "<field name=\"communities\">\n\n<string>>"),
        seed(1, "{'Name': 'vmk0'}\nIPv4: [{'Address': '192.0.2.1', 'Netmask': '255.255.255.0'}]\n"),
        seed(1, "IPv4: []\nIPv6: [{'Address': 'fe80::1'}, {'Address': '2001:db8::1'}]\n"),
        seed(1, "IPv4: []\nIPv6: {{{Address"),
        {0},
        {1},
    };
}
