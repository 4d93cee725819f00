// The MIB-II IPv4 address (1.3.6.1.2.1.4.20) and route (1.3.6.1.2.1.4.21) tables and the IPv6
// address table (1.3.6.1.2.1.55.1.8), from the VMkernel interfaces, routes and IPv6 addresses
// of the NIC state. Rows are numbered by position in the latest listing.
#include <cstring>

#include "common/utils.h"
#include "zmtNic/nic_state.h"
#include "zmtNic/nic_tables.h"

namespace {

const oid kIpAddrOid[] = {1, 3, 6, 1, 2, 1, 4, 20};
const oid kIpRouteOid[] = {1, 3, 6, 1, 2, 1, 4, 21};
const oid kIpv6AddrOid[] = {1, 3, 6, 1, 2, 1, 55, 1, 8};

// With these flags expiry or a new load does not empty the container, so ipRoute_copy finds its
// earlier rows and overwrites them by position.
constexpr unsigned kKeptRows =
    NETSNMP_CACHE_DONT_INVALIDATE_ON_SET | NETSNMP_CACHE_DONT_FREE_BEFORE_LOAD |
    NETSNMP_CACHE_DONT_FREE_EXPIRED | NETSNMP_CACHE_DONT_AUTO_RELEASE | NETSNMP_CACHE_PRELOAD;

// Route metrics 1 to 4 (columns 3 to 6) and 5 (column 12).
template <size_t I>
void metric(const ipRouteEntry& r, MibValue& v) {
    v.integer(r.metric[I]);
}

}  // namespace

// The address tables are freed before each load and on expiry: each load rebuilds them.
const MibTableOf<ipAddressEntry> ipAddressTable = {
    .name = "ipAddressTable",
    .tableOid = kIpAddrOid,
    .lastColumn = 5,
    .cacheTimeout = ZMTNIC_REFRESH_PERIOD,
    .cacheFlags = NETSNMP_CACHE_DONT_INVALIDATE_ON_SET,
    .containerName = "ipAddressTable container",
    .load = netsnmp_arch_ipAddress_container_load,
    .rows = MibRows::rebuilt,
    .loadAtStart = true,
    .columns =
        {
            mib::ipAddress<&ipAddressEntry::address>(1),
            mib::integer<&ipAddressEntry::ifIndex>(2),
            mib::ipAddress<&ipAddressEntry::netmask>(3),
            mib::integer<&ipAddressEntry::broadcastBit>(4),
            mib::integer<&ipAddressEntry::reasmMaxSize>(5),
        },
    .busy = nic_lock_taken,
};

// The route table keeps its rows: a shorter listing leaves the rows beyond it as they were.
const MibTableOf<ipRouteEntry> ipRouteTable = {
    .name = "ipRouteTable",
    .tableOid = kIpRouteOid,
    .lastColumn = 12,
    .cacheTimeout = ZMTNIC_REFRESH_PERIOD,
    .cacheFlags = kKeptRows,
    .containerName = "ipRouteTable container",
    .load = netsnmp_arch_ipRoute_container_load,
    .rows = MibRows::kept,
    .loadAtStart = true,
    .columns =
        {
            mib::ipAddress<&ipRouteEntry::destination>(1),
            mib::integer<&ipRouteEntry::ifIndex>(2),
            mib::computed<metric<0>>(3, ASN_INTEGER),
            mib::computed<metric<1>>(4, ASN_INTEGER),
            mib::computed<metric<2>>(5, ASN_INTEGER),
            mib::computed<metric<3>>(6, ASN_INTEGER),
            mib::ipAddress<&ipRouteEntry::nextHop>(7),
            mib::integer<&ipRouteEntry::type>(8),
            mib::integer<&ipRouteEntry::protocol>(9),
            mib::integer<&ipRouteEntry::age>(10),
            mib::ipAddress<&ipRouteEntry::mask>(11),
            mib::computed<metric<4>>(12, ASN_INTEGER),
        },
    .busy = nic_lock_taken,
};

// Column 1 takes its length from the row's addressLength, so that field has to be valid before a
// row is served. Rows are rebuilt, so a shorter listing leaves no old addresses behind.
const MibTableOf<ipv6AddrEntry> ipv6AddrTable = {
    .name = "ipv6AddrTable",
    .tableOid = kIpv6AddrOid,
    .lastColumn = 5,
    .cacheTimeout = ZMTNIC_REFRESH_PERIOD,
    .cacheFlags = NETSNMP_CACHE_DONT_INVALIDATE_ON_SET,
    .containerName = "ipv6AddrTable container",
    .load = netsnmp_arch_ipv6Addr_container_load,
    .rows = MibRows::rebuilt,
    .loadAtStart = true,
    .columns =
        {
            mib::octets<&ipv6AddrEntry::address, &ipv6AddrEntry::addressLength>(1),
            mib::integer<&ipv6AddrEntry::prefixLength>(2),
            mib::integer<&ipv6AddrEntry::type>(3),
            mib::integer<&ipv6AddrEntry::anycast>(4),
            mib::integer<&ipv6AddrEntry::status>(5),
        },
    .busy = nic_lock_taken,
};

// Writes one row per uplink, not per VMkernel interface, and numbers them straight through.
// Interfaces with 2 and 1 uplinks give rows 1, 2 and 3, the first two with the same address; an
// interface without uplinks gives no row.
int ipAddress_copy(netsnmp_container* container, const NicMibVars& v) {
    oid n = 0;
    for (int k = 0; k < v.ipCount && v.ipTable != nullptr; ++k) {
        const IpTableEntry& e = v.ipTable[k];
        // ifcount is a plain number beside fixed arrays, so the second test keeps u inside the 32
        // elements of uplinkIfIndex whatever the count says.
        for (uint32_t u = 0; u < e.ifcount && u < NIC_MAX_UPLINKS; ++u) {
            auto* r = mib_row_find_or_add<ipAddressEntry>(container, {++n});
            // A break would leave just the inner loop and go on with the next interface, so the
            // function returns here with the rows made so far.
            if (r == nullptr) return static_cast<int>(CONTAINER_SIZE(container));
            r->address = e.address;
            // Filled in by updateIpAddrIfIndex, which matches uplink names to NICs at the end of a
            // refresh; it ties this row to the NIC's row in the interface table.
            r->ifIndex = static_cast<int32_t>(e.uplinkIfIndex[u]);
            r->netmask = e.netmask;
            // Keeps the lowest bit alone, so the column can hold just 0 or 1; a stored 3 would
            // read as 1.
            r->broadcastBit = static_cast<int32_t>(e.broadcastBit & 1);
            r->reasmMaxSize = static_cast<int32_t>(e.mtu);
        }
    }
    return static_cast<int>(CONTAINER_SIZE(container));
}

// The row key is the position in the listing plus 1, so a row may describe another route after a
// load. With 5 routes and then 3, rows 1 to 3 are overwritten, rows 4 and 5 stay, and the result
// is 5.
int ipRoute_copy(netsnmp_container* container, const NicMibVars& v) {
    debugMsg("Total NumRoutes Found =%d\n", v.routeCount);
    for (int k = 0; k < v.routeCount && v.routes != nullptr; ++k) {
        const IpRouteEntry& e = v.routes[k];
        auto* r = mib_row_find_or_add<ipRouteEntry>(container, {static_cast<oid>(k + 1)});
        if (r == nullptr) break;
        // Copied without conversion, so the address stays in network byte order, as IpRouteEntry
        // holds it.
        r->destination = e.destination;
        r->ifIndex = static_cast<int32_t>(e.ifIndex);
        // The size comes from the row, so the row's array must not outgrow the five 32-bit metrics
        // of IpRouteEntry, and both need the same element type.
        std::memcpy(r->metric, e.metric, sizeof r->metric);
        r->nextHop = e.nextHop;
        r->type = static_cast<int32_t>(e.type);
        r->protocol = static_cast<int32_t>(e.protocol);
        r->age = static_cast<int32_t>(e.age);
        r->mask = e.mask;
    }
    return static_cast<int>(CONTAINER_SIZE(container));
}

// Keys rows by position plus 1. The container was emptied before the load, so the returned size is
// the number of addresses copied, or fewer if a row could not be had.
int ipv6Addr_copy(netsnmp_container* container, const NicMibVars& v) {
    for (int k = 0; k < v.ipv6Count && v.ipv6 != nullptr; ++k) {
        const Ipv6AddrEntry& e = v.ipv6[k];
        auto* r = mib_row_find_or_add<ipv6AddrEntry>(container, {static_cast<oid>(k + 1)});
        if (r == nullptr) break;
        std::memcpy(r->address, e.address, sizeof r->address);
        // This length decides how many bytes column 1 serves. A value above the size of the row's
        // address buffer becomes 0, giving an empty column instead of a read past the buffer.
        r->addressLength = e.addressLength <= sizeof r->address ? e.addressLength : 0;
        r->prefixLength = static_cast<int32_t>(e.prefixLength);
        r->type = static_cast<int32_t>(e.type);
        r->anycast = static_cast<int32_t>(e.anycast);
        r->status = static_cast<int32_t>(e.status);
    }
    return static_cast<int>(CONTAINER_SIZE(container));
}

int netsnmp_arch_ipAddress_container_load(netsnmp_container* container) {
    return zmtNic_table_load(container, "ipAddress", ipAddress_copy);
}

int netsnmp_arch_ipRoute_container_load(netsnmp_container* container) {
    return zmtNic_table_load(container, "ipRoute", ipRoute_copy);
}

int netsnmp_arch_ipv6Addr_container_load(netsnmp_container* container) {
    return zmtNic_table_load(container, "ipv6Addr", ipv6Addr_copy);
}

void initialize_table_ipAddressTable() {
    mib_table_register(ipAddressTable);
}

void shutdown_table_ipAddressTable() {
    mib_table_unregister(ipAddressTable);
}

void initialize_table_ipRouteTable() {
    mib_table_register(ipRouteTable);
}

void shutdown_table_ipRouteTable() {
    mib_table_unregister(ipRouteTable);
}

void initialize_table_ipv6AddrTable() {
    mib_table_register(ipv6AddrTable);
}

void shutdown_table_ipv6AddrTable() {
    mib_table_unregister(ipv6AddrTable);
}
