// NIC state: speed-duplex codes, aggregation, the link-state machine, the logical-interface
// rows, the trap's bindings, the simulated NIC management call and a whole refresh on the
// default host profile.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "agent/mib_table.h"
#include "common/pci_lib.h"
#include "platform/nic_mgmt.h"
#include "tests/unit/sim_root.h"
#include "zmtHost/status.h"
#include "zmtNic/data_access/nic_access.h"
#include "zmtNic/nic_state.h"
#include "zmtNic/zmtNic.h"

namespace {

// The tests fall into two groups. The first calls the NIC helpers with literal inputs, building a
// table row by running an IfPhys through nicFillIfLog and zmtNicIfLogMap_fill and then reading its
// cells by column number. The second uses the ZmtNicHost fixture, which lays out a simulated host,
// speeds up the clock and redirects traps into a vector; its tests change the host by appending
// lines to per-NIC state files. Both groups touch the global g_NicMibVars, so a test that replaces
// it must put it back, and refreshes through iGetLogicalInfo run with the mibvar mutex held.
MibValue cell(const zmtNicIfLogMapEntry* entry, unsigned column) {
    MibValue v;
    mib_table_cell(zmtNicIfLogMapTable, *entry, column, v);
    return v;
}

// Takes the length from the cell instead of stopping at a zero byte, since the index column
// legitimately holds values such as 00 01 00 00.
std::string bytes(const MibValue& v) {
    return std::string(static_cast<const char*>(v.data), v.length);
}

// Everything not set here is zero, so a test that leaves out a field such as speed or slot gets 0
// for it.
IfPhys nic(const char* name, int index) {
    IfPhys p;
    std::memset(&p, 0, sizeof p);
    std::strcpy(p.InterfaceName, name);
    std::strcpy(p.bdfStr, "0000:18:00.0");
    p.index = index;
    // -1 means that no link state has been seen yet. The first nicLinkStateMachine call turns it
    // into 1 (link up) or 2 (down from the start), and later calls depend on that difference.
    p.everUp = -1;
    return p;
}

// The row is a snapshot: changing p afterwards has no effect on its status and speed cells, so the
// tests call this again after each change. The index is set by hand because the row is built
// outside the table's container.
zmtNicIfLogMapEntry rowFor(IfPhys& p, const IfDynInfo& dyn) {
    IfLog l;
    nicFillIfLog(l, p, dyn);
    zmtNicIfLogMapEntry r;
    std::memset(&r, 0, sizeof r);
    zmtNicIfLogMap_fill(&r, l, p);
    r.index[0] = static_cast<oid>(p.index);
    return r;
}

// Dynamic data for an interface without addresses: both address types are 0, and only the IPv6
// list has a text, "N/A", which column 20 then shows.
IfDynInfo noUplink() {
    IfDynInfo d;
    std::memset(&d, 0, sizeof d);
    std::strcpy(d.ipv6Copy, "N/A");
    return d;
}

}  // namespace

// The speeds sit on both sides of each limit. With full duplex, 10000 and above gives 9, 1000 to
// 9999 gives 8, 100 to 999 gives 6, 10 to 99 gives 4, and anything lower gives 1. Half duplex has
// codes of its own at 10 and 100 only; at 1000 it falls back to 1.
TEST(ZmtNicState, SpeedDuplexCodes) {
    struct Case {
        int speed;
        bool full;
        int code;
    } cases[] = {{0, true, 1},     {25000, true, 9}, {10000, true, 9}, {9999, true, 8},
                 {1000, true, 8},  {999, true, 6},   {100, true, 6},   {99, true, 4},
                 {10, true, 4},    {9, true, 1},     {10, false, 3},   {100, false, 5},
                 {1000, false, 1}, {0, false, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(nicSpeedDuplexCode(c.speed, c.full), c.code) << c.speed << " " << c.full;
    }
}

// The arguments are the condition so far, the next NIC's condition and that NIC's everUp. A worse
// value wins, so 4 stays 4 after a 3. Condition 1 pulls a 2 down to 1 only if the NIC has had link
// (everUp 1), and it never hides a 3.
TEST(ZmtNicState, AggregationIgnoresNicsThatNeverHadLink) {
    EXPECT_EQ(nicAggregate(2, 2, 1), 2u);
    EXPECT_EQ(nicAggregate(2, 4, 1), 4u);
    EXPECT_EQ(nicAggregate(4, 3, 1), 4u);
    EXPECT_EQ(nicAggregate(2, 3, 1), 3u);
    EXPECT_EQ(nicAggregate(2, 1, 2), 2u);  // down from the start
    EXPECT_EQ(nicAggregate(2, 1, 1), 1u);
    EXPECT_EQ(nicAggregate(1, 1, 2), 1u);  // does not raise another NIC's condition again
    EXPECT_EQ(nicAggregate(3, 1, 1), 3u);
}

// The second argument is the link status read (1 up, 2 down) and the third the time in seconds.
// The result is the trap to send, or 0 when there is nothing to report.
TEST(ZmtNicState, LinkStateMachine) {
    // Up at start: no trap, condition 2, saved status 1.
    IfPhys a = nic("vmnic0", 1);
    EXPECT_EQ(nicLinkStateMachine(a, 1, 500), 0);
    EXPECT_EQ(a.condition, 2);
    EXPECT_EQ(a.savedLinkStatus, 1);
    EXPECT_EQ(a.everUp, 1);
    EXPECT_EQ(nicLinkStateMachine(a, 1, 510), 0);
    // Cable pulled: 18012, condition 4, time of the drop.
    EXPECT_EQ(nicLinkStateMachine(a, 2, 600), ZMTNIC_TRAP_LOST);
    EXPECT_EQ(a.condition, 4);
    EXPECT_EQ(a.status, 4);
    EXPECT_EQ(a.state, 4);
    EXPECT_EQ(a.lastChange, 600);
    // A repeated reading is not a transition: no second trap, and lastChange keeps 600, the moment
    // of the drop, instead of moving to 630.
    EXPECT_EQ(nicLinkStateMachine(a, 2, 630), 0);
    EXPECT_EQ(a.lastChange, 600);
    // Plugged back: 18011, condition 2.
    EXPECT_EQ(nicLinkStateMachine(a, 1, 700), ZMTNIC_TRAP_RESTORED);
    EXPECT_EQ(a.condition, 2);
    EXPECT_EQ(a.lastChange, 700);

    // Down at start: condition 1 and no trap, until the link comes up for the first time.
    IfPhys b = nic("vmnic3", 4);
    EXPECT_EQ(nicLinkStateMachine(b, 2, 500), 0);
    EXPECT_EQ(b.condition, 1);
    EXPECT_EQ(b.status, 1);
    EXPECT_EQ(b.savedLinkStatus, 2);
    EXPECT_EQ(b.everUp, 2);
    EXPECT_EQ(nicLinkStateMachine(b, 2, 530), 0);
    // Staying down from the start never counts as a change, so there is no time to report yet.
    EXPECT_EQ(b.lastChange, 0);
    // The first link-up sends the restored trap even though no lost trap came before it. From here
    // on everUp is 1, so a later drop would be treated as a real loss.
    EXPECT_EQ(nicLinkStateMachine(b, 1, 560), ZMTNIC_TRAP_RESTORED);
    EXPECT_EQ(b.condition, 2);
    EXPECT_EQ(b.everUp, 1);
}

TEST(ZmtNicState, LogicalInterfaceColumns) {
    // A 10 Gbit/s link that is up.
    IfPhys p = nic("vmnic4", 5);
    // The state machine has to run before the row is filled, because the status columns come from
    // the condition and status it leaves in p.
    nicLinkStateMachine(p, 1, 100);
    p.speed = 10000;
    p.mac[5] = 0x40;
    IfDynInfo dyn = noUplink();
    std::strcpy(dyn.address, "10.20.0.21");
    std::strcpy(dyn.ipv6, "2001:db8:20::21");
    std::strcpy(dyn.ipv6Copy, "2001:db8:20::21");
    dyn.addressType = 1;
    dyn.ipv6Type = 1;
    zmtNicIfLogMapEntry r = rowFor(p, dyn);
    EXPECT_EQ(cell(&r, 1).number, 5);
    EXPECT_EQ(bytes(cell(&r, 3)), "Logical Interface for vmnic4");
    EXPECT_EQ(cell(&r, 6).number, 1);
    // The map byte is the adapter index itself, 5. The explicit length keeps the comparison to
    // exactly one byte.
    EXPECT_EQ(bytes(cell(&r, 7)), std::string("\x05", 1));
    EXPECT_EQ(cell(&r, 8).length, 6u);
    EXPECT_EQ(cell(&r, 10).number, 2);
    EXPECT_EQ(cell(&r, 11).number, 2);
    EXPECT_EQ(cell(&r, 14).number, 0);  // 10 Gbit/s does not fit in bit/s
    EXPECT_EQ(cell(&r, 19).number, 10000);
    EXPECT_EQ(bytes(cell(&r, 20)), "2001:db8:20::21");
    EXPECT_EQ(bytes(cell(&r, 21)), "vmnic4");
    EXPECT_EQ(cell(&r, 22).number, 1);
    EXPECT_EQ(bytes(cell(&r, 23)), "0000:18:00.0");
    // An empty value and a missing one are different results: column 13 is set with length 0,
    // while column 24 is not set at all.
    EXPECT_TRUE(cell(&r, 13).isSet);
    EXPECT_EQ(cell(&r, 13).length, 0u);
    EXPECT_TRUE(cell(&r, 16).isSet);
    EXPECT_FALSE(cell(&r, 24).isSet);
    p.speed = 1000;
    r = rowFor(p, dyn);
    // 1000 Mbit/s times 1,000,000 is 1,000,000,000, which fits in 32 bits; the 10,000,000,000 of
    // the faster link does not, hence the 0 above.
    EXPECT_EQ(cell(&r, 14).number, 1000000000L);

    // The link drops after having been up.
    nicLinkStateMachine(p, 2, 4321);
    r = rowFor(p, dyn);
    EXPECT_EQ(cell(&r, 10).number, 4);
    EXPECT_EQ(cell(&r, 11).number, 5);
    // p.speed is still 1000 here. Both speed columns go to 0 because the link is down, not because
    // the speed was cleared.
    EXPECT_EQ(cell(&r, 14).number, 0);
    EXPECT_EQ(cell(&r, 19).number, 0);
    // The time of the change is kept in seconds and shown in hundredths: 4321 * 100 = 432100.
    EXPECT_EQ(cell(&r, 17).number, 432100);
    EXPECT_EQ(cell(&r, 6).number, 0);

    // Down from the start and never up; no uplink of any interface.
    IfPhys q = nic("vmnic3", 4);
    // A nonzero speed is set on purpose, so that the zeros expected in columns 14 and 19 can only
    // come from the link state.
    q.speed = 1000;
    nicLinkStateMachine(q, 2, 100);
    r = rowFor(q, noUplink());
    // Down from the start reads 1 and 1 in columns 10 and 11, where a link lost after having been
    // up reads 4 and 5.
    EXPECT_EQ(cell(&r, 10).number, 1);
    EXPECT_EQ(cell(&r, 11).number, 1);
    EXPECT_EQ(cell(&r, 14).number, 0);
    EXPECT_EQ(cell(&r, 19).number, 0);
    EXPECT_EQ(cell(&r, 17).number, 0);
    EXPECT_EQ(bytes(cell(&r, 20)), "N/A");
    EXPECT_EQ(cell(&r, 22).number, 2);

    // Adapter index 256: four index bytes 00 01 00 00, and no map byte.
    IfPhys big = nic("vmnic255", 256);
    // Lowest byte first: 256 >> 0 leaves 0 in the low byte, 256 >> 8 gives 1, and the two higher
    // shifts give 0.
    for (int b = 0; b < 4; ++b) big.indexBytes[b] = static_cast<uint8_t>(256 >> (8 * b));
    r = rowFor(big, noUplink());
    EXPECT_EQ(bytes(cell(&r, 2)), std::string("\x00\x01\x00\x00", 4));
    // 256 is more than one byte can hold, so the map column is present but empty.
    EXPECT_TRUE(cell(&r, 7).isSet);
    EXPECT_EQ(cell(&r, 7).length, 0u);
}

TEST(ZmtNicState, TrapBindings) {
    IfPhys p[2] = {nic("vmnic0", 1), nic("vmnic1", 2)};
    p[1].slot = 3;
    p[1].port = 2;
    p[1].bus = 0x31;
    p[1].devfn = 1;
    std::strcpy(p[1].modelName, "BCM5719 Quad Port 1GbE");
    std::strcpy(p[1].partNumber, "PN-5719");
    IfLog l[2];
    nicFillIfLog(l[0], p[0], noUplink());
    IfDynInfo dyn = noUplink();
    std::strcpy(dyn.address, "192.168.10.21");
    std::strcpy(dyn.ipv6Copy, "fe80::1 2001:db8:10::21");
    nicFillIfLog(l[1], p[1], dyn);
    // The globals are pointed at arrays on this test's stack, so the saved copy must be back in
    // place before the function returns.
    NicMibVars saved = g_NicMibVars;
    g_NicMibVars.phys = p;
    g_NicMibVars.physCount = 2;
    g_NicMibVars.log = l;
    g_NicMibVars.logCount = 2;

    // An unsupported trap number and a position outside the table both give no bindings, and
    // sending with such a position reports failure with 1.
    EXPECT_EQ(zmtnic_trap_vars(11003, 0), nullptr);
    EXPECT_EQ(zmtnic_trap_vars(ZMTNIC_TRAP_LOST, -1), nullptr);
    EXPECT_EQ(send_zmtnic_trap(ZMTNIC_TRAP_LOST, -1), 1);

    // Position 1 is the second array element, whose index is 2; that is why the table bindings
    // below end in .2.
    netsnmp_variable_list* vars = zmtnic_trap_vars(ZMTNIC_TRAP_LOST, 1);
    std::vector<std::pair<std::string, std::string>> got;
    for (netsnmp_variable_list* v = vars; v != nullptr; v = v->next_variable) {
        // Names and values are turned into strings of our own here, because the list is freed
        // before anything is compared.
        char name[256], value[512];
        snprint_objid(name, sizeof name, v->name, v->name_length);
        snprint_value(value, sizeof value, v->name, v->name_length, v);
        got.emplace_back(name, value);
    }
    snmp_free_varbind(vars);
    g_NicMibVars = saved;
    // Comes after the free and the restore, since a failing ASSERT leaves the function at once. It
    // also guards the got[i] accesses below.
    ASSERT_EQ(got.size(), 10u);
    // Looks for parts of the texts, so the check does not depend on how the library prints the
    // start of an OID or the type before a value.
    auto has = [&](size_t i, const std::string& oidSuffix, const std::string& value) {
        EXPECT_NE(got[i].first.find(oidSuffix), std::string::npos) << got[i].first;
        EXPECT_NE(got[i].second.find(value), std::string::npos) << got[i].second;
    };
    has(1, ".11.2.11.1.0", "16");
    has(2, ".18.2.3.1.1.5.2", "3");
    has(3, ".18.2.3.1.1.10.2", "2");
    has(4, ".2.2.4.17.0", "Not Available");
    has(5, ".18.2.3.1.1.14.2", "4");
    // The adapter binding that follows is indexed by bus and devfn: 0x31 is 49 and devfn is 1,
    // giving .49.1.
    has(6, ".1.2.13.1.1.5.49.1", "BCM5719 Quad Port 1GbE");
    has(7, ".18.2.3.1.1.32.2", "PN-5719");
    has(8, ".4.20.1.1.192.168.10.21", "192.168.10.21");
    has(9, ".18.2.2.1.1.20.2", "fe80::1 2001:db8:10::21");
}

// Runs the NIC code against a copy of the default host profile. The clock, trap sender, NIC state
// and PCI library are process-wide, so TearDown undoes each of them before the base class cleans
// up.
class ZmtNicHost : public SimRootTest {
  protected:
    void SetUp() override {
        SimRootTest::SetUp();
        // The source directory is handed to bash as $0 and the test root as $1, so the script text
        // itself refers to both only through quoted variables.
        std::string cmd = std::string("bash -c 'source \"$0/scripts/lib/hostroot.sh\" && ") +
                          "oru_layout_root \"$0\" \"$0/sim/hosts/default\" \"$1\"' '" ORU_SOURCE_DIR
                          "' '" +
                          root_ + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        // 40 s of the suite's clock are 4 real seconds, a minute 6.
        setenv("ORU_SIM_SPEED", "10", 1);
        oruClockReload();
        zmtnic_set_trap_sender(record);
        // The vector is static and outlives a test, so traps left by an earlier one have to be
        // dropped.
        traps().clear();
    }
    void TearDown() override {
        zmtnic_set_trap_sender(nullptr);
        shutdown_zmtNicState();
        pci_lib_deinit();
        unsetenv("ORU_SIM_SPEED");
        SimRootTest::TearDown();
    }
    static std::vector<std::pair<int, int>>& traps() {
        static std::vector<std::pair<int, int>> t;
        return t;
    }
    // Stands in for the real sender and reports success with 0. It is static because the hook
    // takes a plain function, which is also why the recorded traps cannot be an ordinary member.
    static int record(int trap, int pos) {
        traps().emplace_back(trap, pos);
        return 0;
    }
    // Appends instead of rewriting, so the profile's other keys survive. A later line overrides an
    // earlier one with the same key: "fail=" cancels "fail=1".
    void setState(const std::string& nicName, const std::string& line) {
        std::ofstream(path("/simdata/state/nic/" + nicName), std::ios::app) << line << "\n";
    }
    // Counts how often each line occurs in the log of simulated localcli runs; a log that does not
    // exist yet gives an empty map.
    std::map<std::string, int> runs() {
        std::map<std::string, int> m;
        std::ifstream f(path("/simdata/localcli.runs"));
        for (std::string l; std::getline(f, l);) ++m[l];
        return m;
    }
    // Leaves only commands whose count changed: 5 now against 3 before stays as 2, and 3 against 3
    // is erased. An empty result therefore means that nothing ran.
    static std::map<std::string, int> diff(std::map<std::string, int> a,
                                           const std::map<std::string, int>& b) {
        for (auto& [k, n] : b) a[k] -= n;
        for (auto it = a.begin(); it != a.end();) it = it->second == 0 ? a.erase(it) : ++it;
        return a;
    }
};

TEST_F(ZmtNicHost, ManagementCallFromHostState) {
    NicMgmtProperties props;
    std::memset(&props, 0, sizeof props);
    initCommonMgmtProps(&props, "vmnic4");  // needs four link-mode elements
    EXPECT_EQ(props.advLinkModesInfo.numFilled, 4u);
    EXPECT_EQ(NicMgmtCall(NICMGMT_GET_PROPERTIES, "vmnic4", &props), 0);
    EXPECT_STREQ(props.linkState, "Up");
    EXPECT_EQ(props.linkSpeed, 10000);
    deinitCommonMgmtProps(&props);
    EXPECT_EQ(props.advLinkModesInfo.info, nullptr);
    // A name containing a path must be refused even though it would lead to an existing NIC's
    // file.
    EXPECT_NE(NicMgmtCall(NICMGMT_GET_PROPERTIES, "../vmnic4", &props), 0);
    EXPECT_NE(NicMgmtCall(NICMGMT_GET_PROPERTIES, "vmnic9", &props), 0);

    IfPhys p = nic("vmnic4", 5);
    EthtoolInfo e;
    ASSERT_EQ(get_ethtool_info_native_common(&p, &e), 0);
    EXPECT_STREQ(e.driver, "i40en");
    EXPECT_STREQ(e.firmwareVersion, "9.20 0x8000d8c5 1.3146.0");
    EXPECT_EQ(e.link_speed, 10000);
    EXPECT_EQ(e.link_status, 1);
    EXPECT_EQ(e.duplex, DUPLEX_FULL);
    EXPECT_EQ(e.mac[5], 0x40);
    NicStats s;
    std::memset(&s, 0, sizeof s);
    std::strcpy(s.name, "vmnic4");
    ASSERT_EQ(vmw_get_stat_values_native_common(&p, &s), 0);
    // 5368709120123 is 1250 * 2^32 + 123, so the 32-bit counter holds 123.
    EXPECT_EQ(s.counter[0], static_cast<uint32_t>(5368709120123ULL));  // low 32 bits
    EXPECT_EQ(s.counter[15], s.counter[16]);
    EXPECT_EQ(s.counter[19], 51u);  // the profile's rx_dropped
    EXPECT_STREQ(s.name, "vmnic4");
    EXPECT_EQ(vmw_get_stat_values_native_common(&p, nullptr), -1);

    // Properties failing: driver texts still there, link fields 0, the saved status kept.
    setState("vmnic4", "fail=1");
    ASSERT_NE(get_ethtool_info_native_common(&p, &e), 0);
    EXPECT_STREQ(e.driver, "i40en");
    EXPECT_EQ(e.link_speed, 0);
    EXPECT_EQ(e.link_status, 0);
    p.savedLinkStatus = 1;
    // Written while the properties still fail, so the new state cannot be read yet: the call falls
    // back to the saved 1 and reports 2 only once the failure is lifted.
    setState("vmnic4", "link=down");
    EXPECT_EQ(get_phys_link_status_native_common(&p), 1);
    setState("vmnic4", "fail=");
    EXPECT_EQ(get_phys_link_status_native_common(&p), 2);
    setState("vmnic4", "link=up");
    setState("vmnic4", "duplex=full");
    EXPECT_EQ(get_mtu("vmnic4"), 9000);
    EXPECT_EQ(get_mtu("vmnic9"), 0);
}

TEST_F(ZmtNicHost, RefreshLinkCheckAndTraps) {
    pci_lib_init();
    ASSERT_EQ(InitLibZmtNic(), 0);
    EXPECT_GT(nicPciIndexCount(), 0);
    // Taken after InitLibZmtNic, so that only commands run by the refresh itself are counted.
    auto before = runs();
    ASSERT_EQ(lock_mibvar_mutex(), 0);
    EXPECT_NE(lock_mibvar_mutex(), 0);  // a nested attempt fails instead of blocking
    NicMibVars* v = iGetLogicalInfo();
    ASSERT_NE(v, nullptr);
    unlock_mibvar_mutex();
    auto first = diff(runs(), before);
    // Each listing once (the counted ones twice: "| wc -l" and the listing itself).
    std::map<std::string, int> want = {{"network_nic_list", 2},
                                       {"network_ip_interface_ipv4_get", 2},
                                       {"network_ip_interface_ipv6_address_list", 2},
                                       {"network_ip_interface_list", 1},
                                       {"network_vswitch_standard_list", 1},
                                       {"network_vswitch_dvs_vmware_list", 1},
                                       {"network_ip_route_ipv4_list", 2}};
    EXPECT_EQ(first, want);

    // An ASSERT, because the checks below index phys and log up to position 4.
    ASSERT_EQ(v->physCount, 6);
    EXPECT_EQ(v->ipCount, 3);
    EXPECT_EQ(v->ipv6Count, 5);
    EXPECT_EQ(v->routeCount, 4);
    EXPECT_EQ(v->MibCondition, 2u);  // vmnic3 down from the start does not lower it
    EXPECT_EQ(v->MapOverallCondition, 2u);
    EXPECT_EQ(zmtHostMibHealthStatusArray[ZMTNIC_HEALTH_BYTE], 2);
    const IfPhys& n0 = v->phys[0];
    EXPECT_STREQ(n0.InterfaceName, "vmnic0");
    EXPECT_EQ(n0.condition, 2);
    EXPECT_EQ(n0.mtu, 1500);
    EXPECT_EQ(n0.speedDuplex, 8);
    EXPECT_EQ(n0.port, 1);
    EXPECT_EQ(v->phys[1].port, 2);
    EXPECT_EQ(v->phys[3].condition, 1);
    EXPECT_EQ(v->phys[4].speedDuplex, 9);
    EXPECT_EQ(v->phys[4].mtu, 9000);
    EXPECT_STREQ(v->log[0].ipv4Address, "192.168.40.20");
    EXPECT_STREQ(v->log[2].ipv6Addresses, "N/A");  // vmnic2 is no uplink
    EXPECT_EQ(v->log[2].ipv6Origin, 2);
    EXPECT_STREQ(v->log[4].ipv6Addresses,
                 "fe80::250:56ff:fe61:2c3d 2001:db8:20::21 "
                 "2001:0db8:0030:0000:0000:0000:0000:0021");
    EXPECT_EQ(v->ipTable[0].uplinkIfIndex[1], 2u);
    EXPECT_EQ(v->routes[0].ifIndex, 1u);
    EXPECT_TRUE(traps().empty());

    // Within 60 seconds no host command runs again.
    auto second = runs();
    ASSERT_EQ(lock_mibvar_mutex(), 0);
    iGetLogicalInfo();
    unlock_mibvar_mutex();
    EXPECT_EQ(diff(runs(), second), (std::map<std::string, int>{}));

    // The link check sees vmnic0 go down: one 18012, conditions 4.
    check_nic_link_status();  // first check: no change
    EXPECT_TRUE(traps().empty());
    setState("vmnic0", "link=down");
    check_nic_link_status();  // within 30 s: nothing
    EXPECT_TRUE(traps().empty());
    // 4 real seconds at speed 10 are 40 simulated ones, enough to pass the 30-second limit between
    // link checks.
    usleep(4000 * 1000);  // 40 s of the suite's clock
    check_nic_link_status();
    ASSERT_EQ(traps().size(), 1u);
    // The second number is the position in the phys array, counted from 0, not the adapter index.
    EXPECT_EQ(traps()[0], std::make_pair(ZMTNIC_TRAP_LOST, 0));
    EXPECT_EQ(g_NicMibVars.phys[0].condition, 4);
    EXPECT_GT(g_NicMibVars.phys[0].lastChange, 0);
    EXPECT_EQ(g_NicMibVars.MibCondition, 4u);
    EXPECT_EQ(g_NicMibVars.MapOverallCondition, 4u);
    EXPECT_EQ(zmtHostMibHealthStatusArray[ZMTNIC_HEALTH_BYTE], 4);

    // vmnic3 comes up for the first time, vmnic0 back up: two 18011.
    setState("vmnic0", "link=up");
    setState("vmnic3", "link=up");
    // Two rounds, each past the 30-second limit. Which round sends which trap is left open; only
    // their order and the total of three, with the earlier loss, are fixed.
    for (int i = 0; i < 2; ++i) {
        usleep(4000 * 1000);
        check_nic_link_status();
    }
    ASSERT_EQ(traps().size(), 3u);
    EXPECT_EQ(traps()[1], std::make_pair(ZMTNIC_TRAP_RESTORED, 0));
    EXPECT_EQ(traps()[2], std::make_pair(ZMTNIC_TRAP_RESTORED, 3));
    EXPECT_EQ(g_NicMibVars.phys[3].condition, 2);
    EXPECT_EQ(g_NicMibVars.MibCondition, 2u);
}

TEST_F(ZmtNicHost, HostWithoutNics) {
    // Has to come before InitLibZmtNic, so that the library never sees the profile's NICs. The *
    // stands outside the quotes so that the shell expands it.
    ASSERT_EQ(std::system(("rm -f '" + path("/simdata/state/nic") + "'/*").c_str()), 0);
    ASSERT_EQ(InitLibZmtNic(), 0);
    ASSERT_EQ(lock_mibvar_mutex(), 0);
    NicMibVars* v = iGetLogicalInfo();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->physCount, 0);
    // With no NICs there is no array at all, so callers must go by physCount. The conditions still
    // read 2, the value that aggregation starts from when nothing lowers or raises it.
    EXPECT_EQ(v->phys, nullptr);
    EXPECT_EQ(v->MibCondition, 2u);
    EXPECT_EQ(v->MapOverallCondition, 2u);
    unlock_mibvar_mutex();
    EXPECT_EQ(zmtNicPhysCount(), 0);
    EXPECT_EQ(zmtNicMapOverallCondition(), 2);
    check_nic_link_status();
    EXPECT_TRUE(traps().empty());
}
