// NIC group listings: the NIC list, the VMkernel interfaces, switches, IPv6 addresses and
// routes, parsed from the host's own text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "zmtNic/data_access/ip_access.h"
#include "zmtNic/data_access/nic_access.h"

namespace {

const char kNicList[] =
    "Name    PCI Device    Driver  Admin Status  Link Status  Speed  Duplex  MAC Address         "
    "MTU  Description\n"
    "------  ------------  ------  ------------  -----------  -----  ------  -----------------  "
    "----  -----------\n"
    "vmnic0  0000:31:00.0  ntg3    Up            Up            1000  Full    3c:ec:ef:41:0a:10  "
    "1500  Broadcom Corporation NetXtreme BCM5719 Gigabit Ethernet\n"
    "vmnic4  0000:18:00.1  i40en   Up            Down             0  Half    3c:fd:fe:a2:5b:41  "
    "9000  Intel(R) Ethernet Controller X710 for 10GbE SFP+\n";

const char kStandard[] =
    "vSwitch0\n"
    "   Name: vSwitch0\n"
    "   Class: cswitch\n"
    "   Num Ports: 2560\n"
    "   Used Ports: 6\n"
    "   Configured Ports: 128\n"
    "   MTU: 1500\n"
    "   CDP Status: listen\n"
    "   Beacon Enabled: false\n"
    "   Beacon Interval: 1\n"
    "   Beacon Threshold: 3\n"
    "   Beacon Required By: \n"
    "   Uplinks: vmnic0, vmnic1\n"
    "   Portgroups: VM Network, Management Network\n"
    "\n"
    "vSwitch2\n"
    "   Name: vSwitch2\n"
    "   Class: cswitch\n"
    "   Num Ports: 2560\n"
    "   Used Ports: 1\n"
    "   Configured Ports: 128\n"
    "   MTU: 9000\n"
    "   CDP Status: listen\n"
    "   Beacon Enabled: false\n"
    "   Beacon Interval: 1\n"
    "   Beacon Threshold: 3\n"
    "   Beacon Required By: \n"
    "   Uplinks: \n"
    "   Portgroups: Isolated Network\n";

const char kDvs[] =
    "DSwitch-Prod\n"
    "   MTU: 9000\n"
    "   Name: DSwitch-Prod\n"
    "   VDS ID: 50 2a 7c 3e 91 d4 0b 6f-8e 12 a5 c7 33 90 4e 1d\n"
    "   Uplinks: vmnic4, vmnic5\n"
    "   VMware Branded: true\n"
    "   DVPort:\n"
    "         Client: vmnic4\n";

const char kInterfaces[] =
    "vmk0\n"
    "   Name: vmk0\n"
    "   MAC Address: 3c:ec:ef:41:0a:10\n"
    "   Enabled: true\n"
    "   Portset: vSwitch0\n"
    "   Portgroup: Management Network\n"
    "   Netstack Instance: defaultTcpipStack\n"
    "   VDS Name: N/A\n"
    "   VDS UUID: N/A\n"
    "\n"
    "vmk1\n"
    "   Name: vmk1\n"
    "   MAC Address: 00:50:56:61:2c:3d\n"
    "   Enabled: true\n"
    "   Portset: DvsPortset-0\n"
    "   Portgroup: N/A\n"
    "   Netstack Instance: defaultTcpipStack\n"
    "   VDS Name: DSwitch-Prod\n"
    "   VDS UUID: 50 2a 7c 3e 91 d4 0b 6f-8e 12 a5 c7 33 90 4e 1d\n";

const char kIpv4[] =
    "Name  IPv4 Address   IPv4 Netmask   IPv4 Broadcast  Address Type  Gateway       DHCP DNS\n"
    "----  -------------  -------------  --------------  ------------  ------------  --------\n"
    "vmk0  192.168.10.21  255.255.255.0  192.168.10.255  STATIC        192.168.10.1     false\n"
    "vmk1  10.20.0.21     255.255.255.0  10.20.0.254     DHCP          0.0.0.0           true\n";

const char kIpv6[] =
    "Interface  Address                                  Netmask  Type    Status\n"
    "---------  ---------------------------------------  -------  ------  ----------\n"
    "vmk0       fe80::1                                       64  STATIC  PREFERRED\n"
    "vmk0       2001:db8:10::21                               64  STATIC  PREFERRED\n"
    "vmk1       2001:0db8:0010:0000:0000:0000:0000:0021       48  DHCP    DEPRECATED\n"
    "vmk1       not-an-address                                64  STATIC  PREFERRED\n";

const char kRoutes[] =
    "Network       Netmask        Gateway       Interface  Source\n"
    "------------  -------------  ------------  ---------  ------\n"
    "default       0.0.0.0        192.168.10.1  vmk0       MANUAL\n"
    "10.20.0.0     255.255.255.0  0.0.0.0       vmk1       MANUAL\n"
    "172.16.0.0    255.255.0.0    0.0.0.0       vmk9       MANUAL\n";

std::string ip(uint32_t v) {
    const auto* b = reinterpret_cast<const uint8_t*>(&v);
    return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
           std::to_string(b[3]);
}

// Interfaces vmk0 (vSwitch0) and vmk1 (DSwitch-Prod) parsed from all listings.
std::vector<IpTableEntry> interfaces() {
    std::vector<IpTableEntry> t(2);
    std::memset(t.data(), 0, t.size() * sizeof t[0]);
    ip_parse_ipv4(nicSplitLines(kIpv4), 2, t.data());
    ip_parse_ipv6_addrs(nicSplitLines(kIpv6), 2, t.data());
    ip_parse_interface_list(nicSplitLines(kInterfaces), 2, t.data());
    std::vector<VSwitchEntry> sw(8);
    int n = ip_parse_vswitches(nicSplitLines(kStandard), nicSplitLines(kDvs), sw.data(), 8);
    ip_assign_switches(2, t.data(), sw.data(), n);
    return t;
}

}  // namespace

TEST(ZmtNicParse, NicListHasTwoHeaderLines) {
    EXPECT_EQ(nic_count_from_lines(nicSplitLines("4\n")), 2);
    EXPECT_EQ(nic_count_from_lines(nicSplitLines("       2\n")), 0);  // headers only: no NIC
    EXPECT_EQ(nic_count_from_lines(nicSplitLines("")), 0);

    NicDevice d[3];
    std::memset(d, 0, sizeof d);
    ASSERT_EQ(nic_parse_devices(nicSplitLines(kNicList), 3, d), 2);
    EXPECT_STREQ(d[0].devName, "vmnic0");
    EXPECT_STREQ(d[0].bdfStr, "0000:31:00.0");
    EXPECT_STREQ(d[0].driver, "ntg3");
    EXPECT_EQ(d[0].bus, 0x31);
    EXPECT_EQ(d[1].devNum, 4);
    EXPECT_EQ(d[1].bus, 0x18);
    EXPECT_EQ(d[1].function, 1);
    EXPECT_EQ(d[2].devName[0], '\0');  // fewer rows than counted stay zeroed

    // More rows than the count taken before are cut at the count.
    std::memset(d, 0, sizeof d);
    EXPECT_EQ(nic_parse_devices(nicSplitLines(kNicList), 1, d), 1);
    EXPECT_EQ(d[1].devName[0], '\0');
}

TEST(ZmtNicParse, MtuIsTheNinthColumn) {
    NicLines l = nicSplitLines(kNicList);
    EXPECT_EQ(nic_parse_mtu(l, "vmnic0"), 1500);
    EXPECT_EQ(nic_parse_mtu(l, "vmnic4"), 9000);
    EXPECT_EQ(nic_parse_mtu(l, "vmnic7"), 0);
}

TEST(ZmtNicParse, PciAddressTexts) {
    struct Case {
        const char* text;
        int rc, bus, dev, fn;
    } cases[] = {
        {"31:00.2", 0, 0x31, 0, 2},  {"0000:31:00.2", 0, 0x31, 0, 2},
        {"3100", -1, -1, -1, -1},    {"0:0000:31:00.2", -1, -1, -1, -1},
        {"zz:qq.1", -1, -1, -1, -1},
    };
    for (const Case& c : cases) {
        int b = 7, d = 7, f = 7;
        EXPECT_EQ(getBusDevFunc(c.text, &b, &d, &f), c.rc) << c.text;
        EXPECT_EQ(b, c.bus) << c.text;
        EXPECT_EQ(d, c.dev) << c.text;
        EXPECT_EQ(f, c.fn) << c.text;
    }
}

TEST(ZmtNicParse, PortOrdinalsAndIntelSubsystem) {
    NicPciRecord r[4];
    std::memset(r, 0, sizeof r);
    auto set = [](NicPciRecord& x, int bus, int dev, int fn, int vendor, int subsys) {
        x.pci.bus = bus;
        x.pci.device = dev;
        x.pci.function = fn;
        x.pci.vendorId = vendor;
        x.pci.subsystemId = subsys;
    };
    set(r[0], 0x18, 0, 0, 0x8086, 0x22fd);
    set(r[1], 0x18, 0, 1, 0x8086, 0);
    set(r[2], 0x31, 0, 0, 0x14e4, 0x22be);
    set(r[3], 0x31, 0, 1, 0x14e4, 0);
    nicPciAssignPorts(r, 4);
    EXPECT_EQ(r[0].port, 0);
    EXPECT_EQ(r[1].port, 1);
    EXPECT_EQ(r[2].port, 0);
    EXPECT_EQ(r[3].port, 1);
    EXPECT_EQ(r[1].pci.subsystemId, 0x22fd);  // Intel function 1 takes the head's
    EXPECT_EQ(r[3].pci.subsystemId, 0);       // others keep theirs
    EXPECT_EQ(r[3].spare[0], -1);
}

TEST(ZmtNicParse, SwitchBlocksAtTheirOffsets) {
    VSwitchEntry sw[4];
    int n = ip_parse_vswitches(nicSplitLines(kStandard), nicSplitLines(kDvs), sw, 4);
    ASSERT_EQ(n, 3);
    EXPECT_STREQ(sw[0].name, "vSwitch0");
    EXPECT_EQ(sw[0].mtu, 1500u);
    ASSERT_EQ(sw[0].uplinkCount, 2u);
    EXPECT_STREQ(sw[0].uplinks[0], "vmnic0");
    EXPECT_STREQ(sw[0].uplinks[1], "vmnic1");
    EXPECT_STREQ(sw[1].name, "vSwitch2");
    EXPECT_EQ(sw[1].mtu, 9000u);
    EXPECT_EQ(sw[1].uplinkCount, 0u);  // "Uplinks: " with nothing after it
    EXPECT_STREQ(sw[2].name, "DSwitch-Prod");
    EXPECT_EQ(sw[2].mtu, 9000u);
    ASSERT_EQ(sw[2].uplinkCount, 2u);
    EXPECT_STREQ(sw[2].uplinks[1], "vmnic5");

    // The table is full after max switches, standard ones first.
    EXPECT_EQ(ip_parse_vswitches(nicSplitLines(kStandard), nicSplitLines(kDvs), sw, 1), 1);
}

TEST(ZmtNicParse, FortyUplinksAreCutToThirtyTwo) {
    std::string line = "   Uplinks: ";
    for (int i = 0; i < 40; ++i) line += (i ? ", vmnic" : "vmnic") + std::to_string(i);
    std::string text = std::string(kDvs);
    text.replace(text.find("   Uplinks: vmnic4, vmnic5"), 26, line);
    VSwitchEntry sw[1];
    ASSERT_EQ(ip_parse_vswitches({}, nicSplitLines(text), sw, 1), 1);
    EXPECT_EQ(sw[0].uplinkCount, 32u);
    EXPECT_STREQ(sw[0].uplinks[31], "vmnic31");
    // A bare "Uplinks:" without the blank is empty too.
    text.replace(text.find(line), line.size(), "   Uplinks:");
    ASSERT_EQ(ip_parse_vswitches({}, nicSplitLines(text), sw, 1), 1);
    EXPECT_EQ(sw[0].uplinkCount, 0u);
}

TEST(ZmtNicParse, InterfacesOnStandardAndDistributedSwitches) {
    std::vector<IpTableEntry> t = interfaces();
    EXPECT_STREQ(t[0].name, "vmk0");
    EXPECT_STREQ(t[0].vswname, "vSwitch0");      // portset of a standard switch
    EXPECT_STREQ(t[1].vswname, "DSwitch-Prod");  // VDS name of a distributed one
    EXPECT_EQ(ip(t[0].address), "192.168.10.21");
    EXPECT_EQ(ip(t[0].netmask), "255.255.255.0");
    EXPECT_EQ(t[0].broadcastBit, 1u);
    EXPECT_EQ(t[1].broadcastBit, 0u);
    EXPECT_EQ(t[0].addressType, 2u);
    EXPECT_EQ(t[1].addressType, 1u);
    EXPECT_EQ(t[0].ifcount, 2u);
    EXPECT_EQ(t[0].mtu, 1500u);
    EXPECT_STREQ(t[1].uplinks[0], "vmnic4");
    EXPECT_EQ(t[1].mtu, 9000u);
    EXPECT_STREQ(t[0].ipv6Text, "fe80::1 2001:db8:10::21");
    EXPECT_EQ(t[0].ipv6Type, 2u);
    EXPECT_EQ(t[1].ipv6Type, 2u);  // the last address taken decides
    EXPECT_EQ(t[1].ipv6PrefixLength, 64u);

    // A listing with a heading line before its first block.
    std::vector<IpTableEntry> u(1);
    std::memset(u.data(), 0, sizeof u[0]);
    std::strcpy(u[0].name, "vmk1");
    ip_parse_interface_list(nicSplitLines(std::string("Interfaces\n") + kInterfaces), 1, u.data());
    EXPECT_STREQ(u[0].vswname, "DSwitch-Prod");
}

TEST(ZmtNicParse, Ipv6CompressedAndFullFormsGiveTheSameBytes) {
    uint8_t a[16], b[16];
    ASSERT_TRUE(ip_parse_ipv6_bytes("2001:db8:10::21", a));
    ASSERT_TRUE(ip_parse_ipv6_bytes("2001:0db8:0010:0000:0000:0000:0000:0021", b));
    EXPECT_EQ(0, std::memcmp(a, b, 16));
    ASSERT_TRUE(ip_parse_ipv6_bytes("fe80::1", a));
    const uint8_t want[16] = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(0, std::memcmp(a, want, 16));
    EXPECT_FALSE(ip_parse_ipv6_bytes("fe80:::1", a));
    EXPECT_FALSE(ip_parse_ipv6_bytes("", a));

    Ipv6AddrEntry e[5];
    std::memset(e, 0, sizeof e);
    ip_parse_ipv6_table(nicSplitLines(kIpv6), 5, e);
    EXPECT_EQ(e[0].addressLength, 16u);
    EXPECT_EQ(0, std::memcmp(e[0].address, want, 16));
    EXPECT_EQ(e[0].type, 2u);
    EXPECT_EQ(e[0].status, 1u);
    EXPECT_EQ(e[0].anycast, 1u);
    EXPECT_EQ(0, std::memcmp(e[1].address, e[2].address, 16));  // compressed and full form
    EXPECT_EQ(e[2].prefixLength, 48u);
    EXPECT_EQ(e[2].type, 3u);
    EXPECT_EQ(e[2].status, 5u);
    EXPECT_EQ(e[3].addressLength, 0u);  // not an address
    EXPECT_EQ(e[4].addressLength, 0u);  // no fifth row
}

TEST(ZmtNicParse, RoutesWithDefaultAndUnknownInterface) {
    RouteInfo r[4];
    std::memset(r, 0, sizeof r);
    ASSERT_EQ(ip_parse_routes(nicSplitLines(kRoutes), 3, r), 3);
    EXPECT_STREQ(r[0].destination, "0.0.0.0");
    EXPECT_STREQ(r[0].interface, "vmk0");

    std::vector<IpTableEntry> t = interfaces();
    t[0].uplinkIfIndex[0] = 1;
    t[1].uplinkIfIndex[0] = 5;
    NicMibVars v;
    std::memset(&v, 0, sizeof v);
    v.ipTable = t.data();
    v.ipCount = 2;
    ASSERT_EQ(ip_build_routes(r, 3, v), 3);
    EXPECT_EQ(ip(v.routes[0].destination), "0.0.0.0");
    EXPECT_EQ(ip(v.routes[0].mask), "0.0.0.0");
    EXPECT_EQ(ip(v.routes[0].nextHop), "192.168.10.21");
    EXPECT_EQ(v.routes[0].ifIndex, 1u);
    EXPECT_EQ(ip(v.routes[1].destination), "10.20.0.0");
    EXPECT_EQ(v.routes[1].ifIndex, 5u);
    EXPECT_EQ(v.routes[2].nextHop, 0u);  // vmk9 has no IPv4 entry
    EXPECT_EQ(v.routes[2].ifIndex, 0u);
    EXPECT_EQ(v.routes[2].type, 1u);
    EXPECT_EQ(v.routes[2].metric[4], -1);
    std::free(v.routes);
}

TEST(ZmtNicParse, AddressingOfOneNic) {
    std::vector<IpTableEntry> t = interfaces();
    // vmk1 also behind vmnic0: the IPv4 data of the first, the IPv6 texts of both.
    std::strcpy(t[1].uplinks[2], "vmnic0");
    t[1].ifcount = 3;
    IfDynInfo d;
    std::memset(&d, 0, sizeof d);
    vmw_get_ip("vmnic0", &d, 2, t.data());
    EXPECT_STREQ(d.address, "192.168.10.21");
    EXPECT_STREQ(d.netmask, "255.255.255.0");
    EXPECT_STREQ(d.ipv6,
                 "fe80::1 2001:db8:10::21 2001:0db8:0010:0000:0000:0000:0000:0021 not-an-address");
    EXPECT_STREQ(d.ipv6Copy, d.ipv6);
    EXPECT_EQ(d.addressType, 2);

    // A NIC that is no uplink: empty IPv4 texts, "N/A", origin 2 in its logical interface.
    std::memset(&d, 0, sizeof d);
    vmw_get_ip("vmnic2", &d, 2, t.data());
    EXPECT_STREQ(d.address, "");
    EXPECT_STREQ(d.ipv6Copy, "N/A");
    std::memset(&d, 0, sizeof d);
    vmw_get_ip("vmnic2", &d, 0, nullptr);  // no VMkernel interface at all
    EXPECT_STREQ(d.ipv6Copy, "N/A");
}

TEST(ZmtNicParse, LongLinesArriveInPieces) {
    std::string longLine(1500, 'x');
    NicLines l = nicSplitLines(longLine + "\nshort\n");
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0].size(), 1023u);
    EXPECT_EQ(l[1].size(), 1500u - 1023u + 1u);
    EXPECT_EQ(l[2], "short\n");
}
