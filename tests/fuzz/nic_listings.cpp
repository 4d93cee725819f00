// Fuzz target of the NIC group's listing parsers: the NIC list, the IPv4 and IPv6 interface
// listings, the interface list, the standard and distributed switch listings and the routes.
// Input byte 0 selects the parser; the rest is the listing text.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fuzz/fuzz_root.h"
#include "tests/fuzz/fuzz_seeds.h"
#include "zmtNic/data_access/ip_access.h"
#include "zmtNic/data_access/nic_access.h"

namespace {

// The parsers run over small zeroed tables of four or eight rows, so a listing of a few lines
// already reaches their row limits. Some cases chain several calls: a switch listing is also
// matched to interfaces and used for an uplink lookup, and the routes are combined with IPv4 rows
// read from the same lines. No result is compared with an expected value, so a failure shows as a
// crash or a sanitizer report.
VSwitchEntry g_switches[8];

void parse(uint8_t which, const NicLines& l) {
    static IpTableEntry t[4];
    // The table is static, so without this rows would carry over from one input to the next.
    std::memset(t, 0, sizeof t);
    // The remainder lets every byte value reach a case: 12 selects case 4, for example.
    switch (which % 8) {
        case 0: {
            NicDevice d[4];
            std::memset(d, 0, sizeof d);
            nic_parse_devices(l, 4, d);
            nic_parse_mtu(l, "vmnic0");
            break;
        }
        case 1:
            ip_parse_ipv4(l, 4, t);
            break;
        case 2:
            // The memset left all names empty, so row 0 is named here, as in the vmk0 rows of seed
            // 2.
            std::strcpy(t[0].name, "vmk0");
            ip_parse_ipv6_addrs(l, 4, t);
            break;
        case 3:
            std::strcpy(t[0].name, "vmk0");
            std::strcpy(t[1].name, "vmk1");
            ip_parse_interface_list(l, 4, t);
            break;
        case 4:
        case 5: {
            // The listing goes in one argument and an empty one in the other, so each switch
            // format is parsed alone.
            int n = which % 8 == 4 ? ip_parse_vswitches(l, {}, g_switches, 8)
                                   : ip_parse_vswitches({}, l, g_switches, 8);
            // Interface 0 takes the first switch's name, so ip_assign_switches has a matching pair
            // when a switch was found.
            std::strcpy(t[0].vswname, g_switches[0].name);
            ip_assign_switches(4, t, g_switches, n);
            IfDynInfo d;
            std::memset(&d, 0, sizeof d);
            // The first uplink is read only when ifcount is positive; otherwise a fixed name keeps
            // the lookup running.
            vmw_get_ip(t[0].ifcount > 0 ? t[0].uplinks[0] : "vmnic0", &d, 4, t);
            break;
        }
        case 6: {
            Ipv6AddrEntry e[4];
            std::memset(e, 0, sizeof e);
            ip_parse_ipv6_table(l, 4, e);
            break;
        }
        default: {
            RouteInfo r[4];
            std::memset(r, 0, sizeof r);
            int n = ip_parse_routes(l, 4, r);
            ip_parse_ipv4(l, 4, t);
            NicMibVars v;
            std::memset(&v, 0, sizeof v);
            v.ipTable = t;
            // All four rows are passed, including those the listing did not fill, which are still
            // zero.
            v.ipCount = 4;
            ip_build_routes(r, n, v);
            // The memset made routes null, so this free is harmless if no array was attached.
            std::free(v.routes);
            break;
        }
    }
}

std::vector<uint8_t> seed(uint8_t which, std::string_view text) {
    std::vector<uint8_t> s(1, which);
    for (char c : text) s.push_back(static_cast<uint8_t>(c));
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzHostRoot();
    if (size == 0) return 0;
    // The view points into the fuzzer's buffer without a copy. An input of one byte gives an empty
    // text.
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    parse(data[0], nicSplitLines(text));
    return 0;
}

std::vector<std::vector<uint8_t>> fuzzSeeds() {
    return {
        seed(0,
             "Name    PCI Device    Driver  Admin Status  Link Status  Speed  Duplex  MAC "
             "Address         MTU  Description\n------  ------------\nvmnic0  0000:31:00.0  "
             "ntg3    Up            Up            1000  Full    3c:ec:ef:41:0a:10  1500  "
             "Broadcom\n"),
        seed(1,
             "Name  IPv4 Address\n----\nvmk0  192.168.10.21  255.255.255.0  192.168.10.255  "
             "STATIC  192.168.10.1  false\nvmk1  10.20.0.21  255.255.255.0  10.20.0.255  "
             "DHCP\n"),
        seed(2,
             "Interface  Address\n---\nvmk0  fe80::1  64  STATIC  PREFERRED\nvmk0  "
             "2001:db8::21  64  DHCP  PREFERRED\n"),
        seed(3,
             "vmk0\n   Name: vmk0\n   MAC Address: x\n   Enabled: true\n   Portset: "
             "vSwitch0\n   Portgroup: M\n   Netstack Instance: d\n   VDS Name: N/A\n"),
        seed(4,
             "vSwitch0\n   Name: vSwitch0\n   Class: c\n   Num Ports: 1\n   Used Ports: 1\n"
             "   Configured Ports: 1\n   MTU: 1500\n   a\n   b\n   c\n   d\n   e\n   "
             "Uplinks: vmnic0, vmnic1\n"),
        seed(5,
             "DSwitch\n   MTU: 9000\n   Name: DSwitch\n   VDS ID: 1\n   Uplinks: vmnic4, "
             "vmnic5\n"),
        seed(6,
             "Interface  Address\n---\nvmk0  2001:0db8:0000:0000:0000:0000:0000:0021  64  "
             "STATIC  DEPRECATED\n"),
        seed(7, "Network  Netmask\n---\ndefault  0.0.0.0  192.168.10.1  vmk0  MANUAL\n"),
    };
}
