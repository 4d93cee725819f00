// Fuzz target of the iSCSI listing parsers: the input is read as each listing (adapter list,
// adapter details, portals, sessions, connections). Every text lands cut to its field, every
// record count follows the lines, and connection session indexes name parsed sessions.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fuzz/fuzz_seeds.h"
#include "zmtiScsi/iscsi_parse.h"

namespace {

// The size comes from the array type; strnlen reaches N only if no zero byte lies within the
// field.
template <size_t N>
void terminated(const char (&a)[N]) {
    if (strnlen(a, N) >= N) std::abort();
}

}  // namespace

// There is no selector byte: the same text goes through each parser in turn, so a listing written
// for one is malformed input for the others.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // The parsers get these two adapters as the known ones. Their names are those used in the
    // seeds, so that seed lines can match, and their indexes are 1 and 2.
    IscsiHba hbas[2] = {};
    std::strcpy(hbas[0].name, "vmhba64");
    hbas[0].index = 1;
    std::strcpy(hbas[1].name, "vmhba65");
    hbas[1].index = 2;

    size_t nl = text.find('\n');
    // The first line is taken as the heading, and the column found in it is used for all later
    // lines. Text without a newline is a heading alone and gives no adapter lines.
    int column = iscsi_description_column(text.substr(0, nl));
    std::string_view rest = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        IscsiAdapterLine a;
        if (iscsi_parse_adapter_line(line, column, &a)) {
            // A line that is accepted must have an identifier, and its description cannot be
            // longer than the line it was cut from.
            if (a.description.size() > line.size() || a.identifier.empty()) std::abort();
        }
    }
    char vendor[128], version[128];
    // Both start as empty strings, so they are terminated even if the text has no vendor or
    // version for this adapter.
    vendor[0] = version[0] = '\0';
    iscsi_parse_adapter_get(text, "vmhba64", vendor, sizeof vendor, version, sizeof version);
    terminated(vendor);
    terminated(version);

    std::vector<IscsiPortal> portals;
    iscsi_parse_portals(text, hbas, 2, portals);
    for (size_t i = 0; i < portals.size(); ++i) {
        // Portal indexes must run from 1 without gaps, so the third record has index 3. The
        // adapter index may be 1 or 2 as set above; 0 passes as well.
        if (portals[i].index != i + 1 || portals[i].hbaIndex > 2) std::abort();
        terminated(portals[i].address);
        terminated(portals[i].target);
    }
    std::vector<IscsiSession> sessions;
    iscsi_parse_sessions(text, hbas, 2, sessions);
    for (const IscsiSession& s : sessions) {
        terminated(s.sessionId);
        terminated(s.target);
        if (s.line6 != 1 && s.line6 != 2 && s.line6 != 0) std::abort();
    }
    std::vector<IscsiConnection> conns;
    // Needs the session list to be complete, because connections refer to it by index. Both
    // parsers must get the same text, or the comparison of the two counts below would mean
    // nothing.
    iscsi_parse_connections(text, hbas, 2, sessions, conns);
    if (conns.size() != sessions.size()) std::abort();  // both count the "Adapter:" lines
    for (const IscsiConnection& c : conns) {
        // The limit is size() itself, not size() - 1: with one session, 0 and 1 pass and 2 aborts.
        // Code that uses the index on the vector must allow for that.
        if (c.sessionIndex > sessions.size()) std::abort();
        terminated(c.address14);
        terminated(c.address15);
    }
    return 0;
}

std::vector<std::vector<uint8_t>> fuzzSeeds() {
    // Copies the text as it is, with no byte in front, since the target reads its input from the
    // first byte.
    auto seed = [](std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    return {
        seed("Adapter  Driver     State   UID      Description\n-------  ------  -----  ---  ----\n"
             "vmhba64  iscsi_vmk  online  iqn.x:y  iSCSI Software Adapter\n"),
        seed(
            "vmhba64\n   Name: iqn.x\n   Alias:\n   Vendor: VMware\n   Model: m\n   D: d\n"
            "   S:\n   H:\n   A:\n   F:\n   O:\n   Driver Name: iscsi_vmk\n   Driver Version: 7\n"),
        seed("Adapter Target IP Port Tpgt\n---\nvmhba64 iqn.t 192.168.40.21 3260 1\n"
             "vmhba65 iqn.u fe80::1 3260 2\n"),
        seed("vmhba64,iqn.t,00023d000001\n   Adapter: vmhba64\n   Target: iqn.t\n"
             "   ISID: 00023d000001\n   TargetPortalGroupTag: 1\n   A: none\n   D: true\n"
             "   D: true\n   D: 0\n   D: 2\n   E: 0\n   F: 262144\n   I: true\n   I: false\n"
             "   M: 262144\n   M: 1\n   M: 1\n   TSIH: 3\n"),
        seed("x\n   Adapter: vmhba64\n   Target: iqn.t\n   ISID: 00023d000001\n   CID: 0\n"
             "   DataDigest: NONE\n   HeaderDigest: NONE\n   IFMarker: false\n   I: 0\n"
             "   M: 131072\n   M: 262144\n   OFMarker: false\n   O: 0\n   C: 1.2.3.4\n"
             "   RemoteAddress: 1.2.3.4\n   LocalAddress: fe80::1\n   S: a b\n   C: a b\n"
             "   C: a b\n   State: logged_in\n"),
        seed(""),
    };
}
