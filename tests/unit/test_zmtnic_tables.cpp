// The NIC group's physical adapter table and the standard interface, IPv4 address, route and
// IPv6 address tables: rows from NIC records and state arrays, and the whole group served
// in-process from a refresh on the default host profile (row numbering, rows kept or rebuilt).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "common/pci_lib.h"
#include "tests/unit/agent_query.h"
#include "tests/unit/sim_root.h"
#include "tests/unit/table_cells.h"
#include "zmtNic/data_access/ip_access.h"
#include "zmtNic/data_access/listing.h"
#include "zmtNic/nic_state.h"
#include "zmtNic/nic_tables.h"
#include "zmtNic/zmtNic.h"

using agent_query::Oid;

namespace {

// A container of the tables' kind, emptied and freed at the end of a test.
class Rows {
  public:
    // The init call registers the container types and has to come before the find. The name is a
    // list tried from left to right; the first part names no registered type, so table_container
    // is used.
    Rows() {
        netsnmp_container_init_list();
        c_ = netsnmp_container_find("zmtNicTablesTest:table_container");
    }
    // The rows go first: freeing the container does not free what it holds.
    ~Rows() {
        mib_table_clear(c_);
        CONTAINER_FREE(c_);
    }
    // A copy would share the pointer, and two destructors would free the same container.
    Rows(const Rows&) = delete;
    Rows& operator=(const Rows&) = delete;
    netsnmp_container* get() const { return c_; }
    // E must be the row type of the table that filled the container, as nothing here checks it.
    // The pointer belongs to the container and is null if there is no such row.
    template <class E>
    const E* row(oid index) const {
        return mib_row_find<E>(c_, {index});
    }
    size_t size() const { return CONTAINER_SIZE(c_); }

  private:
    netsnmp_container* c_;
};

// A NIC as a refresh leaves it: answered its properties query, link state not yet evaluated.
IfPhys nic(int index, int speed, bool full = true) {
    IfPhys p;
    std::memset(&p, 0, sizeof p);
    // The index counts from 1 and the name from 0: index 1 is vmnic0.
    std::snprintf(p.InterfaceName, sizeof p.InterfaceName, "vmnic%d", index - 1);
    p.index = index;
    // Sets just the lowest of the index bytes, which is enough for the small indexes used here.
    p.indexBytes[0] = static_cast<uint8_t>(index);
    p.constant255 = 255;
    p.slot = 3;
    std::strcpy(p.location, "Slot 3");
    p.port = 1;
    p.minusOne1 = p.minusOne3 = -1;
    p.speed = speed;
    // 3 stands for full and 2 for half duplex. The table shows 1 instead while the link is not up.
    p.duplex = full ? 3 : 2;
    p.speedDuplex = nicSpeedDuplexCode(speed, full);
    std::strcpy(p.partNumber, "PN-1");
    std::strcpy(p.modelName, "Adapter");
    std::strcpy(p.bdfStr, "0000:18:00.0");
    p.statsValid = 1;
    // Not evaluated yet: the first call of the state machine sets the baseline and gives no trap.
    p.everUp = -1;
    return p;
}

// Loads a fresh container for every value, so nothing can be left over from an earlier load.
// -99999 stands for a cell that is not set, since 0 and -1 are values the table really holds.
long physInt(const NicMibVars& v, oid index, unsigned column) {
    Rows rows;
    zmtNicIfPhys_copy(rows.get(), v);
    MibValue value =
        tableCell(zmtNicIfPhysAdapterTable, rows.row<zmtNicIfPhysAdapterEntry>(index), column);
    return value.isSet ? value.number : -99999;
}

// Only borrows the array: phys stays with the caller and has to outlive the returned struct.
NicMibVars varsWith(IfPhys* phys, int count) {
    NicMibVars v;
    std::memset(&v, 0, sizeof v);
    v.phys = phys;
    v.physCount = count;
    return v;
}

uint32_t ip(const char* text) {
    uint32_t a = 0;
    nicParseIpv4(text, &a);
    return a;
}

// The four bytes as they lie in memory, which is the form the address cells are compared in.
std::string bytesOf(uint32_t a) {
    return std::string(reinterpret_cast<const char*>(&a), 4);
}

}  // namespace

TEST(ZmtNicTables, PhysicalAdapterLinkCases) {
    // Duplex and both speeds are shown only for a link that is up: in the last three cases they
    // are 1, 0 and 0 although the NIC holds 1000. The speed-duplex code does not follow the link
    // and stays 8.
    struct Case {
        const char* what;
        int speed;
        std::vector<int> links;  // link states the state machine sees, in order
        // speedBits is speed * 1,000,000 as long as that fits 32 bits: 4294 gives 4294000000,
        // below the limit of 4294967295. 10000 would need ten thousand million, so the column
        // shows 0 and speedMbits carries the speed.
        long duplex, speedBits, speedMbits, speedDuplex, condition;
    } cases[] = {
        {"25 Gbit/s up", 25000, {1}, 3, 0, 25000, 9, 2},
        {"10 Gbit/s up", 10000, {1}, 3, 0, 10000, 9, 2},
        {"4294 Mbit/s up", 4294, {1}, 3, 4294000000L, 4294, 8, 2},
        {"1 Gbit/s up", 1000, {1}, 3, 1000000000L, 1000, 8, 2},
        {"went down", 1000, {1, 2}, 1, 0, 0, 8, 4},
        {"down from the start", 1000, {2}, 1, 0, 0, 8, 1},
        {"not yet evaluated", 1000, {}, 1, 0, 0, 8, 0},
    };
    for (const Case& c : cases) {
        IfPhys p = nic(1, c.speed);
        long t = 100;
        // Replays the link states one second apart. With an empty list the state machine does not
        // run and the condition stays 0.
        for (int w : c.links) nicLinkStateMachine(p, w, t++);
        NicMibVars v = varsWith(&p, 1);
        EXPECT_EQ(physInt(v, 1, 11), c.duplex) << c.what;
        EXPECT_EQ(physInt(v, 1, 33), c.speedBits) << c.what;
        EXPECT_EQ(physInt(v, 1, 36), c.speedMbits) << c.what;
        EXPECT_EQ(physInt(v, 1, 34), c.speedDuplex) << c.what;
        // The three columns repeat the same condition.
        for (unsigned col : {12u, 13u, 14u}) {
            EXPECT_EQ(physInt(v, 1, col), c.condition) << c.what << " column " << col;
        }
    }
}

TEST(ZmtNicTables, PhysicalAdapterColumns) {
    IfPhys p[2] = {nic(1, 1000), nic(2, 1000)};
    nicLinkStateMachine(p[0], 1, 10);
    // The second: no slot found, no model name, no firmware version.
    p[1].slot = -1;
    p[1].location[0] = '\0';
    std::strcpy(p[1].modelName, "EMPTY");
    std::strcpy(p[1].partNumber, "UNKNOWN");
    p[1].index = 2;
    p[1].indexBytes[0] = 2;
    std::memcpy(p[0].mac, "\x3c\xec\xef\x41\x0a\x10", 6);
    // A different value per counter, so a column that reads the wrong one is noticed: column 16
    // shows counters[0] = 100 and column 30 counters[14] = 114.
    for (int k = 0; k < 15; ++k) p[0].counters[k] = 100 + static_cast<uint32_t>(k);
    p[0].rxOctets = 7;
    p[0].txOctets = 8;
    std::strcpy(p[0].firmwareVersion, "9.20");
    NicMibVars v = varsWith(p, 2);
    Rows rows;
    EXPECT_EQ(zmtNicIfPhys_copy(rows.get(), v), 2);
    const auto* r1 = rows.row<zmtNicIfPhysAdapterEntry>(1);
    const auto* r2 = rows.row<zmtNicIfPhysAdapterEntry>(2);
    ASSERT_NE(r1, nullptr);
    ASSERT_NE(r2, nullptr);
    const auto& t = zmtNicIfPhysAdapterTable;
    EXPECT_EQ(tableCell(t, r1, 1).number, 1);
    EXPECT_EQ(cellText(t, r1, 2), std::string("\x01\x00\x00\x00", 4));
    EXPECT_EQ(tableCell(t, r1, 3).number, 255);
    // None of the six bytes is zero, so a plain C string can serve as the expected value here,
    // unlike for the index bytes above.
    EXPECT_EQ(cellText(t, r1, 4), "\x3c\xec\xef\x41\x0a\x10");
    EXPECT_EQ(tableCell(t, r1, 5).number, 3);
    EXPECT_EQ(cellText(t, r1, 31), "Slot 3");
    for (unsigned col : {6u, 9u}) EXPECT_EQ(tableCell(t, r1, col).number, 0) << col;
    for (unsigned col : {8u, 35u, 40u, 42u}) EXPECT_EQ(tableCell(t, r1, col).number, -1) << col;
    EXPECT_EQ(tableCell(t, r1, 15).number, 1);
    for (unsigned col = 16; col <= 30; ++col) {
        MibValue c = tableCell(t, r1, col);
        EXPECT_EQ(c.number, static_cast<long>(100 + col - 16)) << col;
    }
    EXPECT_EQ(tableCell(t, r1, 37).number, 7);
    EXPECT_EQ(tableCell(t, r1, 38).number, 8);
    EXPECT_EQ(cellText(t, r1, 41), "9.20");
    EXPECT_EQ(cellText(t, r1, 43), "0000:18:00.0");

    // The second NIC has no slot: the number is served as -1 and the location as an empty text,
    // and both cells are present. The texts EMPTY and UNKNOWN pass through unchanged.
    EXPECT_EQ(tableCell(t, r2, 5).number, -1);
    MibValue loc = tableCell(t, r2, 31);
    EXPECT_TRUE(loc.isSet);
    EXPECT_EQ(loc.length, 0u);
    EXPECT_EQ(cellText(t, r2, 39), "EMPTY");
    EXPECT_EQ(cellText(t, r2, 32), "UNKNOWN");
    EXPECT_TRUE(tableCell(t, r2, 41).isSet);
    EXPECT_EQ(tableCell(t, r2, 41).length, 0u);
    // Columns 0 and 44 lie just outside the table's range of 1 to 43.
    EXPECT_FALSE(tableCell(t, r1, 0).isSet);
    EXPECT_FALSE(tableCell(t, r1, 44).isSet);

    // A second load finds the rows again and keeps column 35.
    p[0].speed = 100;
    EXPECT_EQ(zmtNicIfPhys_copy(rows.get(), v), 2);
    // The same address as before: the load updates the existing row in place, which is why r1 can
    // still be read below.
    EXPECT_EQ(rows.row<zmtNicIfPhysAdapterEntry>(1), r1);
    EXPECT_EQ(tableCell(t, r1, 36).number, 100);
    EXPECT_EQ(tableCell(t, r1, 35).number, -1);
}

TEST(ZmtNicTables, InterfaceRows) {
    // This table caps the speed where the adapter table shows 0: 4294 gives 4294000000, while 4295
    // would give 4295000000 and is cut to 4294967295, the largest 32-bit value.
    struct Case {
        int speed;
        long ifSpeed;
    } speeds[] = {{0, 0},
                  {100, 100000000L},
                  {1000, 1000000000L},
                  {4294, 4294000000L},
                  {4295, 4294967295L},
                  {10000, 4294967295L},
                  {25000, 4294967295L}};
    for (const Case& c : speeds) {
        IfPhys p = nic(1, c.speed);
        nicLinkStateMachine(p, 1, 5);
        interfaceEntry r;
        std::memset(&r, 0, sizeof r);
        interface_fill(&r, p);
        EXPECT_EQ(tableCell(interfaceTable, &r, 5).number, c.ifSpeed) << c.speed;
    }

    IfPhys p[3] = {nic(1, 1000), nic(2, 10000), nic(3, 1000)};
    nicLinkStateMachine(p[0], 1, 5);
    nicLinkStateMachine(p[0], 2, 42);  // down after having been up: a trap at uptime 42
    nicLinkStateMachine(p[1], 1, 5);
    nicLinkStateMachine(p[2], 2, 5);  // down at start, never up
    p[0].mtu = 9000;
    for (int k = 0; k < 15; ++k) p[0].counters[k] = 100 + static_cast<uint32_t>(k);
    // These six hold the numbers 15 to 20, the same numbers the expected column order below calls
    // them by.
    for (int k = 0; k < 6; ++k) p[0].ifCounters[k] = 15 + static_cast<uint32_t>(k);
    p[0].rxOctets = 1;
    p[0].txOctets = 2;
    NicMibVars v = varsWith(p, 3);
    Rows rows;
    EXPECT_EQ(interface_copy(rows.get(), v), 3);
    const auto* r1 = rows.row<interfaceEntry>(1);
    const auto* r3 = rows.row<interfaceEntry>(3);
    ASSERT_NE(r1, nullptr);
    ASSERT_NE(r3, nullptr);
    const auto& t = interfaceTable;
    EXPECT_EQ(tableCell(t, r1, 1).number, 1);
    EXPECT_EQ(cellText(t, r1, 2), "Adapter");
    EXPECT_EQ(tableCell(t, r1, 3).number, 6);
    EXPECT_EQ(tableCell(t, r1, 4).number, 9000);
    EXPECT_EQ(tableCell(t, r1, 6).length, 6u);
    // Column 7 tells a lost link from one that was never there: a NIC that has been up keeps 1
    // after the drop, one that was down from the start has 2. Column 8 is 2 for both.
    EXPECT_EQ(tableCell(t, r1, 7).number, 1);
    EXPECT_EQ(tableCell(t, r1, 8).number, 2);
    MibValue ticks = tableCell(t, r1, 9);
    // Uptime 42 s in hundredths of a second.
    EXPECT_EQ(ticks.number, 4200);
    // This NIC came up at the start, which is no change, so it has no time to show.
    EXPECT_EQ(tableCell(t, rows.row<interfaceEntry>(2), 9).number, 0);
    // Counters by column: received octets, counters 15, 16, 19, the receive error sum, 0,
    // transmitted octets, counters 17, 18, 20, the transmit error sum, 0.
    long want[] = {1, 15, 16, 19, 103, 0, 2, 17, 18, 20, 102, 0};
    // Column 10 belongs to want[0]. The error sums 103 and 102 equal the values given to
    // counters[3] and counters[2].
    for (unsigned col = 10; col <= 21; ++col) {
        EXPECT_EQ(tableCell(t, r1, col).number, want[col - 10]) << col;
    }
    // The closing 0 of the list has to be a real value, whereas column 22 has none.
    EXPECT_EQ(tableCell(t, r1, 21).isSet, true);
    EXPECT_FALSE(tableCell(t, r1, 22).isSet);
    EXPECT_EQ(tableCell(t, r3, 7).number, 2);  // never up
    EXPECT_EQ(tableCell(t, r3, 8).number, 2);
}

// Every address gives one row per uplink, numbered on through the whole list: 2 + 0 + 1 uplinks
// make rows 1 and 2 from the first entry and row 3 from the last.
TEST(ZmtNicTables, AddressRowsPerUplink) {
    IpTableEntry e[3];
    std::memset(e, 0, sizeof e);
    const char* addr[3] = {"192.168.40.20", "10.10.20.11", "10.30.0.21"};
    for (int k = 0; k < 3; ++k) {
        e[k].address = ip(addr[k]);
        e[k].netmask = ip("255.255.255.0");
        e[k].broadcastBit = 1;
        // A different MTU per entry shows where a row comes from: row 3 is expected to have 1500 +
        // 2 * 100 = 1700.
        e[k].mtu = 1500 + 100 * static_cast<uint32_t>(k);
    }
    e[0].ifcount = 2;  // a switch with two uplinks: two rows of the same address
    e[0].uplinkIfIndex[0] = 1;
    e[0].uplinkIfIndex[1] = 2;
    e[1].ifcount = 0;  // no uplinks: no row
    e[2].ifcount = 1;  // an uplink no NIC has the name of: ifIndex 0
    NicMibVars v;
    std::memset(&v, 0, sizeof v);
    v.ipTable = e;
    v.ipCount = 3;
    Rows rows;
    EXPECT_EQ(ipAddress_copy(rows.get(), v), 3);
    const auto& t = ipAddressTable;
    const auto* r1 = rows.row<ipAddressEntry>(1);
    const auto* r2 = rows.row<ipAddressEntry>(2);
    const auto* r3 = rows.row<ipAddressEntry>(3);
    ASSERT_TRUE(r1 && r2 && r3);
    EXPECT_EQ(tableCell(t, r1, 1).length, 4u);
    EXPECT_EQ(cellText(t, r1, 1), bytesOf(ip("192.168.40.20")));
    EXPECT_EQ(cellText(t, r2, 1), bytesOf(ip("192.168.40.20")));
    EXPECT_EQ(tableCell(t, r1, 2).number, 1);
    EXPECT_EQ(tableCell(t, r2, 2).number, 2);
    EXPECT_EQ(cellText(t, r3, 1), bytesOf(ip("10.30.0.21")));
    EXPECT_EQ(tableCell(t, r3, 2).number, 0);
    EXPECT_EQ(cellText(t, r3, 3), bytesOf(ip("255.255.255.0")));
    EXPECT_EQ(tableCell(t, r3, 4).number, 1);
    EXPECT_EQ(tableCell(t, r3, 5).number, 1700);
    EXPECT_FALSE(tableCell(t, r1, 6).isSet);
    // An interface without an address: 0.0.0.0.
    e[0].address = 0;
    // The address table is of the rebuilt kind, whose old rows are dropped before a load. The test
    // calls the copy function directly and so has to clear them itself.
    mib_table_clear(rows.get());
    ipAddress_copy(rows.get(), v);
    // Four zero bytes, not an empty text: the address is present even when it is 0.0.0.0.
    EXPECT_EQ(cellText(t, rows.row<ipAddressEntry>(1), 1), std::string(4, '\0'));
}

TEST(ZmtNicTables, RouteRowsBeyondAShorterListStay) {
    IpRouteEntry e[4];
    std::memset(e, 0, sizeof e);
    for (int k = 0; k < 4; ++k) {
        e[k].destination = ip(k == 0 ? "0.0.0.0" : "10.0.0.0");
        // Adds k to one octet that is 0 in both start addresses, so the four destinations differ
        // and no carry occurs.
        e[k].destination += static_cast<uint32_t>(k) << 16;
        e[k].mask = ip("255.255.255.0");
        e[k].nextHop = ip("192.168.40.20");
        // The interface index is the entry's place plus 1, which later shows from which route a
        // row was filled.
        e[k].ifIndex = static_cast<uint32_t>(k + 1);
        e[k].type = e[k].protocol = 1;
        // The five metrics are served in columns 3 to 6 and 12, which do not follow one another.
        for (int32_t& m : e[k].metric) m = -1;
    }
    NicMibVars v;
    std::memset(&v, 0, sizeof v);
    v.routes = e;
    v.routeCount = 4;
    Rows rows;
    EXPECT_EQ(ipRoute_copy(rows.get(), v), 4);
    const auto& t = ipRouteTable;
    const auto* r1 = rows.row<ipRouteEntry>(1);
    ASSERT_NE(r1, nullptr);
    EXPECT_EQ(cellText(t, r1, 1), bytesOf(e[0].destination));
    EXPECT_EQ(tableCell(t, r1, 2).number, 1);
    for (unsigned col : {3u, 4u, 5u, 6u, 12u}) EXPECT_EQ(tableCell(t, r1, col).number, -1);
    EXPECT_EQ(cellText(t, r1, 7), bytesOf(ip("192.168.40.20")));
    EXPECT_EQ(tableCell(t, r1, 8).number, 1);
    EXPECT_EQ(tableCell(t, r1, 9).number, 1);
    EXPECT_EQ(tableCell(t, r1, 10).number, 0);
    EXPECT_EQ(cellText(t, r1, 11), bytesOf(ip("255.255.255.0")));
    EXPECT_FALSE(tableCell(t, r1, 13).isSet);

    // Two routes now: rows 1 and 2 renumbered from the new list, rows 3 and 4 unchanged.
    IpRouteEntry shorter[2] = {e[3], e[2]};
    v.routes = shorter;
    v.routeCount = 2;
    // The result is the number of rows in the container, not of routes loaded: 2 routes leave 4
    // rows.
    EXPECT_EQ(ipRoute_copy(rows.get(), v), 4);
    // The new list starts with the old fourth and third route, so rows 1 and 2 now hold the
    // interface indexes 4 and 3, while rows 3 and 4 keep the 3 and 4 of the first load.
    EXPECT_EQ(tableCell(t, rows.row<ipRouteEntry>(1), 2).number, 4);
    EXPECT_EQ(tableCell(t, rows.row<ipRouteEntry>(2), 2).number, 3);
    EXPECT_EQ(tableCell(t, rows.row<ipRouteEntry>(3), 2).number, 3);
    EXPECT_EQ(tableCell(t, rows.row<ipRouteEntry>(4), 2).number, 4);
    EXPECT_EQ(cellText(t, rows.row<ipRouteEntry>(4), 1), bytesOf(e[3].destination));
}

TEST(ZmtNicTables, Ipv6Rows) {
    const char listing[] =
        "Interface  Address                                  Netmask  Type    Status\n"
        "---------  ---------------------------------------  -------  ------  ----------\n"
        "vmk0       fe80::1                                       64  STATIC  PREFERRED\n"
        "vmk1       2001:db8:20::21                              128  DHCP    DEPRECATED\n"
        "vmk2       not-an-address                                64  STATIC  PREFERRED\n";
    Ipv6AddrEntry e[3];
    std::memset(e, 0, sizeof e);
    // The 3 matches the size of e. The two heading lines of the listing must not take up an entry,
    // or the third address would not fit.
    ip_parse_ipv6_table(nicSplitLines(listing), 3, e);
    NicMibVars v;
    std::memset(&v, 0, sizeof v);
    v.ipv6 = e;
    v.ipv6Count = 3;
    Rows rows;
    EXPECT_EQ(ipv6Addr_copy(rows.get(), v), 3);
    const auto& t = ipv6AddrTable;
    const auto* r1 = rows.row<ipv6AddrEntry>(1);
    const auto* r2 = rows.row<ipv6AddrEntry>(2);
    const auto* r3 = rows.row<ipv6AddrEntry>(3);
    ASSERT_TRUE(r1 && r2 && r3);
    // fe80::1 in binary is 16 bytes: fe 80, thirteen zeros and 01.
    std::string fe80(16, '\0');
    fe80[0] = '\xfe';
    fe80[1] = '\x80';
    fe80[15] = '\x01';
    EXPECT_EQ(cellText(t, r1, 1), fe80);
    EXPECT_EQ(tableCell(t, r1, 2).number, 64);
    // The words of the listing become numbers: STATIC is 2 and PREFERRED 1 in this row, DHCP 3 and
    // DEPRECATED 5 in the next.
    EXPECT_EQ(tableCell(t, r1, 3).number, 2);
    EXPECT_EQ(tableCell(t, r1, 4).number, 1);
    EXPECT_EQ(tableCell(t, r1, 5).number, 1);
    EXPECT_EQ(tableCell(t, r2, 2).number, 128);
    EXPECT_EQ(tableCell(t, r2, 3).number, 3);
    EXPECT_EQ(tableCell(t, r2, 5).number, 5);
    // An address that cannot be read still takes a row, so the numbering matches the listing; its
    // address cell is present and empty.
    MibValue bad = tableCell(t, r3, 1);
    EXPECT_TRUE(bad.isSet);
    EXPECT_EQ(bad.length, 0u);
    EXPECT_FALSE(tableCell(t, r1, 6).isSet);
}

TEST(ZmtNicTables, CacheFlagsKeepOrRebuildRows) {
    // Flags and row handling go together: the three tables with kept rows have this value, the two
    // rebuilt address tables have 1.
    const unsigned kept = 0x1F;
    EXPECT_EQ(zmtNicIfPhysAdapterTable.cacheFlags, kept);
    EXPECT_EQ(interfaceTable.cacheFlags, kept);
    EXPECT_EQ(ipRouteTable.cacheFlags, kept);
    EXPECT_EQ(ipAddressTable.cacheFlags, 1u);
    EXPECT_EQ(ipv6AddrTable.cacheFlags, 1u);
    EXPECT_EQ(ipAddressTable.rows, MibRows::rebuilt);
    EXPECT_EQ(ipv6AddrTable.rows, MibRows::rebuilt);
    EXPECT_EQ(ipRouteTable.rows, MibRows::kept);
    EXPECT_EQ(interfaceTable.rows, MibRows::kept);
    EXPECT_EQ(zmtNicIfPhysAdapterTable.rows, MibRows::kept);
}

// ---- the group served in-process from the default host profile ----

namespace {

// Entry OIDs of the five tables. A column and a row number appended to one of them name a single
// value.
const Oid kPhys = {1, 3, 6, 1, 4, 1, 61428, 18, 2, 3, 1, 1};
const Oid kIf = {1, 3, 6, 1, 2, 1, 2, 2, 1};
const Oid kIpAddr = {1, 3, 6, 1, 2, 1, 4, 20, 1};
const Oid kRoute = {1, 3, 6, 1, 2, 1, 4, 21, 1};
const Oid kIpv6 = {1, 3, 6, 1, 2, 1, 55, 1, 8, 1};

// The column comes before the row: at(kPhys, 36, 5) asks for column 36 of row 5, which is vmnic4.
agent_query::Answer at(const Oid& entry, oid column, oid row) {
    return agent_query::get(agent_query::join(entry, {column, row}));
}

// Takes the place of the real sender and reports success, so link changes during the test send
// nothing.
int noTrap(int, int) {
    return 0;
}

// Puts the simulated host, the faster clock and an in-process agent in place, but leaves
// init_zmtNic to the test, which first edits the host files that the group will load.
class ZmtNicServed : public SimRootTest {
  protected:
    void SetUp() override {
        SimRootTest::SetUp();
        // The source directory arrives in the script as $0 and the test's root as $1.
        std::string cmd = std::string("bash -c 'source \"$0/scripts/lib/hostroot.sh\" && ") +
                          "oru_layout_root \"$0\" \"$0/sim/hosts/default\" \"$1\"' '" ORU_SOURCE_DIR
                          "' '" +
                          root_ + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        // A minute of the suite's clock is 6 real seconds.
        setenv("ORU_SIM_SPEED", "10", 1);
        oruClockReload();
        zmtnic_set_trap_sender(noTrap);
        agent_query::initAgent();
    }
    void TearDown() override {
        // Shut down while noTrap is still installed; the sender is reset only afterwards.
        shutdown_zmtNic();
        zmtnic_set_trap_sender(nullptr);
        pci_lib_deinit();
        unsetenv("ORU_SIM_SPEED");
        SimRootTest::TearDown();
    }
    // Unlike a helper that adds the line end itself, this one takes the text as it is, so the
    // caller must close each line. Append mode also creates a missing file, and that is how a new
    // NIC comes into being.
    void setState(const std::string& nicName, const std::string& lines) {
        std::ofstream(path("/simdata/state/nic/" + nicName), std::ios::app) << lines;
    }
    // Changes the first occurrence only. A text that is not found fails the test, so a changed
    // host profile cannot turn the edit into a silent no-op.
    void replace(const std::string& file, const std::string& from, const std::string& to) {
        std::string text = readFile(file);
        size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from << " in " << file;
        writeFile(file, text.replace(at, from.size(), to));
    }
};

}  // namespace

TEST_F(ZmtNicServed, RowsFromTheHostThenRowsKeptOrRebuilt) {
    // vmnic4 at 25 Gbit/s; a seventh NIC on a PCI function the host does not list: no slot,
    // no model name from any source.
    setState("vmnic4", "speed=25000\n");
    // There is no profile behind this name, so the lines have to give everything the queries read.
    // The firmware is left empty.
    setState("vmnic6",
             "pci=0000:af:00.0\nlink=up\nspeed=1000\nduplex=full\nmac=02:00:00:00:00:06\n"
             "mtu=1500\ndriver=ntg3\ndriver_version=1.0\nfirmware=\ndescription=Unknown\nports=1\n"
             "link_modes=2\nwol=0\nrx_bytes=0\ntx_bytes=0\nrx_packets=0\ntx_packets=0\n");
    // Replaced by an address whose 16 bytes are easy to write down for the check below.
    replace("/simdata/localcli/network_ip_interface_ipv6_address_list.txt",
            "fe80::3eec:efff:fe41:a10", "fe80::1");
    pci_lib_init();
    // Comes after the edits: once loaded, the data is served for a minute before the host is asked
    // again.
    init_zmtNic();

    // The interface count: six NICs of the profile and vmnic6.
    EXPECT_EQ(agent_query::get({1, 3, 6, 1, 2, 1, 2, 1, 0}).integer, 7);
    // 25 Gbit/s does not fit the bit/s column of the adapter table, hence 0; the interface table
    // answers for the same NIC with the capped 4294967295.
    EXPECT_EQ(at(kPhys, 33, 5).integer, 0);
    EXPECT_EQ(at(kPhys, 36, 5).integer, 25000);
    EXPECT_EQ(at(kPhys, 34, 5).integer, 9);
    EXPECT_EQ(at(kPhys, 5, 7).integer, -1);
    EXPECT_EQ(at(kPhys, 31, 7).type, ASN_OCTET_STR);
    EXPECT_EQ(at(kPhys, 31, 7).bytes, "");
    EXPECT_EQ(at(kPhys, 39, 7).bytes, "EMPTY");
    EXPECT_EQ(at(kPhys, 32, 7).bytes, "UNKNOWN");
    EXPECT_EQ(at(kPhys, 43, 7).bytes, "0000:af:00.0");
    // No such object means the column does not exist. A known column with a missing row answers no
    // such instance, as the removed rows do at the end.
    EXPECT_EQ(at(kPhys, 44, 1).type, SNMP_NOSUCHOBJECT);
    EXPECT_EQ(at(kIf, 5, 5).integer, 4294967295L);
    EXPECT_EQ(at(kIf, 5, 1).integer, 1000000000L);
    EXPECT_EQ(at(kIf, 7, 4).integer, 2);  // vmnic3 down at start
    EXPECT_EQ(at(kIf, 8, 4).integer, 2);
    EXPECT_EQ(at(kIf, 22, 1).type, SNMP_NOSUCHOBJECT);
    // vmk0 on vSwitch0 with the uplinks vmnic0 and vmnic1: two rows of 192.168.40.20.
    EXPECT_EQ(at(kIpAddr, 1, 1).bytes, bytesOf(ip("192.168.40.20")));
    EXPECT_EQ(at(kIpAddr, 1, 2).bytes, bytesOf(ip("192.168.40.20")));
    EXPECT_EQ(at(kIpAddr, 2, 1).integer, 1);
    EXPECT_EQ(at(kIpAddr, 2, 2).integer, 2);
    // The last address row of this load; it has to be gone once an uplink is taken away.
    EXPECT_EQ(at(kIpAddr, 1, 6).type, ASN_IPADDRESS);
    EXPECT_EQ(at(kRoute, 1, 4).bytes, bytesOf(ip("192.168.40.0")));
    EXPECT_EQ(at(kRoute, 7, 2).bytes, bytesOf(ip("10.10.20.11")));
    std::string fe80(16, '\0');
    fe80[0] = '\xfe';
    fe80[1] = '\x80';
    fe80[15] = '\x01';
    EXPECT_EQ(at(kIpv6, 1, 1).bytes, fe80);
    EXPECT_EQ(at(kIpv6, 1, 5).type, ASN_OCTET_STR);

    // Fewer routes, one uplink less and one IPv6 address less: after the minute the route rows
    // beyond the new count stay as they were, the address tables have the new rows only.
    writeFile("/simdata/localcli/network_ip_route_ipv4_list.txt",
              "Network       Netmask        Gateway       Interface  Source\n"
              "------------  -------------  ------------  ---------  ------\n"
              "10.30.0.0     255.255.255.0  0.0.0.0       vmk2       MANUAL\n");
    replace("/simdata/localcli/network_vswitch_standard_list.txt", "Uplinks: vmnic0, vmnic1",
            "Uplinks: vmnic1");
    // The pattern starts with the line end before the entry, so the whole line goes and no blank
    // one is left behind.
    replace("/simdata/localcli/network_ip_interface_ipv6_address_list.txt",
            "\nvmk2       2001:0db8:0030:0000:0000:0000:0000:0021       64  STATIC  DEPRECATED",
            "");
    // 6.5 real seconds are 65 s of the suite's clock, just past the minute during which loaded
    // data is reused.
    usleep(6500 * 1000);
    EXPECT_EQ(at(kRoute, 1, 1).bytes, bytesOf(ip("10.30.0.0")));
    EXPECT_EQ(at(kRoute, 7, 1).bytes, bytesOf(ip("10.30.0.21")));
    // The list now holds one route, so row 1 alone was overwritten and rows 2 and 4 still show the
    // first load.
    EXPECT_EQ(at(kRoute, 1, 2).bytes, bytesOf(ip("10.10.20.0")));
    EXPECT_EQ(at(kRoute, 1, 4).bytes, bytesOf(ip("192.168.40.0")));
    // With vmnic0 no longer an uplink, the first row of the address belongs to vmnic1, index 2.
    EXPECT_EQ(at(kIpAddr, 2, 1).integer, 2);
    EXPECT_EQ(at(kIpAddr, 1, 5).type, ASN_IPADDRESS);
    // One uplink less turns 6 rows into 5, and since this table is rebuilt, the old row 6 does not
    // linger.
    EXPECT_EQ(at(kIpAddr, 1, 6).type, SNMP_NOSUCHINSTANCE);
    EXPECT_EQ(at(kIpv6, 1, 4).type, ASN_OCTET_STR);
    // Likewise 5 IPv6 addresses less one leave rows 1 to 4.
    EXPECT_EQ(at(kIpv6, 1, 5).type, SNMP_NOSUCHINSTANCE);
}
