// zmtNicIfLogMapTable: one row per logical interface (one per physical NIC), from the NIC state.
#include <cstring>

#include "common/utils.h"
#include "zmtNic/nic_state.h"
#include "zmtNic/zmtNic.h"

namespace {

// Serves the logical-interface map by copying the shared NIC state into cached rows. A load takes
// the NIC lock, asks for a fresh state, pairs each logical interface with the physical NIC at the
// same position and overwrites that interface's row through zmtNicIfLogMap_fill. The columns then
// work on the row alone, reading a field directly or deriving a value such as the speed or the
// adapter bytes. Rows persist between loads.
const oid kTableOid[] = {1, 3, 6, 1, 4, 1, 61428, 18, 2, 2, 1};

using Row = zmtNicIfLogMapEntry;

// The link speed is served only for a NIC that has had link and is up now.
bool speedShown(const Row& r) {
    // Status 2 means up here, whereas the interface table's operStatus uses 1 for up. A NIC named
    // lo gets speed 0 whatever its link does.
    return std::strcmp(r.name, "lo") != 0 && r.everUp == 1 && r.status == 2;
}

void speedBits(const Row& r, MibValue& v) {
    // A 32-bit gauge ends at 4294967295: 4294 Mbit/s gives 4294000000, but 4295 would not fit. A
    // 10000 Mbit/s link therefore reads 0 here and 10000 in column 19.
    bool fits = r.speed >= 0 && r.speed < 4295;
    v.integer(speedShown(r) && fits ? static_cast<long>(r.speed) * 1000000L : 0);
}

void speedMbits(const Row& r, MibValue& v) {
    v.integer(speedShown(r) ? r.speed : 0);
}

// One byte per adapter of the group, up to the first zero byte.
void physicalAdapters(const Row& r, MibValue& v) {
    size_t n =
        strnlen(reinterpret_cast<const char*>(r.MapPhysicalAdapters), sizeof r.MapPhysicalAdapters);
    // A negative count becomes 0, since the cast to size_t would turn it into a huge length. The
    // shorter length wins: bytes 1, 2, 0 with a count of 1 give one byte.
    size_t count = r.adapterCount > 0 ? static_cast<size_t>(r.adapterCount) : 0;
    v.bytes(r.MapPhysicalAdapters, n < count ? n : count);
}

// Columns the group keeps empty.
void emptyText(const Row&, MibValue& v) {
    v.bytes("", 0);
}

void lastChangeTicks(const Row& r, MibValue& v) {
    // TimeTicks are hundredths of a second, so 90 seconds give 9000.
    v.integer(static_cast<long>(r.lastChange * 100));
}

}  // namespace

// Rows are never freed before a load or on expiry; the cache is loaded at registration.
const MibTableOf<zmtNicIfLogMapEntry> zmtNicIfLogMapTable = {
    .name = "zmtNicIfLogMapTable",
    .tableOid = kTableOid,
    .lastColumn = 23,
    .cacheTimeout = ZMTNIC_REFRESH_PERIOD,
    .cacheFlags = NETSNMP_CACHE_DONT_INVALIDATE_ON_SET | NETSNMP_CACHE_DONT_FREE_BEFORE_LOAD |
                  NETSNMP_CACHE_DONT_FREE_EXPIRED | NETSNMP_CACHE_DONT_AUTO_RELEASE |
                  NETSNMP_CACHE_PRELOAD,
    .containerName = "IfLogMapTable container",
    .load = netsnmp_arch_iflog_container_load,
    .rows = MibRows::kept,
    .loadAtStart = true,
    .columns =
        {
            mib::index<Row>(1),
            mib::octets<&Row::adapterIndexBytes>(2),
            mib::text<&Row::description>(3),
            mib::integer<&Row::groupType>(4),
            mib::integer<&Row::adapterCount>(5),
            mib::integer<&Row::conditionOk>(6),
            mib::computed<physicalAdapters>(7, ASN_OCTET_STR),
            mib::octets<&Row::mac>(8),
            mib::integer<&Row::two>(9),
            mib::integer<&Row::condition>(10),
            mib::integer<&Row::status>(11),
            mib::constant(12, 0, ASN_COUNTER),
            mib::computed<emptyText>(13, ASN_OCTET_STR),
            mib::computed<speedBits>(14, ASN_GAUGE),
            mib::constant(15, 0),
            mib::computed<emptyText>(16, ASN_OCTET_STR),
            mib::computed<lastChangeTicks>(17, ASN_TIMETICKS),
            mib::constant(18, 0),
            mib::computed<speedMbits>(19, ASN_GAUGE),
            mib::text<&Row::ipv6Addresses>(20),
            mib::text<&Row::name>(21),
            mib::integer<&Row::ipv6Origin>(22),
            mib::text<&Row::bdfStr>(23),
        },
    .busy = nic_lock_taken,
};

void zmtNicIfLogMap_fill(zmtNicIfLogMapEntry* r, const IfLog& l, const IfPhys& nic) {
    std::memcpy(r->adapterIndexBytes, l.adapterIndexBytes, sizeof r->adapterIndexBytes);
    std::memcpy(r->description, l.description, sizeof r->description);
    r->groupType = l.groupType;
    r->adapterCount = l.adapterCount;
    r->conditionOk = l.conditionOk;
    std::memcpy(r->MapPhysicalAdapters, l.MapPhysicalAdapters, sizeof r->MapPhysicalAdapters);
    std::memcpy(r->mac, nic.mac, sizeof r->mac);
    r->two = l.two;
    r->condition = l.condition;
    r->status = l.status;
    // Taken from the NIC, while status above comes from the logical interface. speedShown combines
    // the two, so both arguments must describe the same adapter.
    r->everUp = nic.everUp;
    r->lastChange = nic.lastChange;
    r->speed = nic.speed;
    std::memcpy(r->ipv6Addresses, l.ipv6Addresses, sizeof r->ipv6Addresses);
    std::memcpy(r->name, nic.InterfaceName, sizeof r->name);
    r->ipv6Origin = l.ipv6Origin;
    std::memcpy(r->bdfStr, nic.bdfStr, sizeof r->bdfStr);
}

int netsnmp_arch_iflog_container_load(netsnmp_container* container) {
    // A null container returns before the lock is tried, so neither early exit owes an unlock.
    if (container == nullptr || lock_mibvar_mutex() != 0) return 0;
    NicMibVars* v = iGetLogicalInfo();
    // A null state skips the loop but still reaches the unlock and returns 0, where
    // zmtNic_table_load returns -1.
    for (int i = 0; v != nullptr && i < v->logCount; ++i) {
        const IfLog& l = v->log[i];
        // oid is unsigned, so a negative index is folded to 0; several such interfaces would share
        // row 0 and the last would win.
        oid key = static_cast<oid>(l.index < 0 ? 0 : l.index);
        Row* r = mib_row_find<Row>(container, {key});
        if (r != nullptr) {
            DEBUGMSGTL(("zmtNicIfLogMapTable", "Re-Use old entry\n"));
        } else {
            r = mib_row_find_or_add<Row>(container, {key});
        }
        if (r == nullptr) break;
        zmtNicIfLogMap_fill(r, l, v->phys[i]);
    }
    // The size includes rows kept from earlier loads, so it can exceed logCount.
    debugMsg("zmtnic: iflog: loaded %d entries\n", static_cast<int>(CONTAINER_SIZE(container)));
    unlock_mibvar_mutex();
    return 0;
}

void initialize_table_zmtNicIfLogMapTable() {
    mib_table_register(zmtNicIfLogMapTable);
}

void shutdown_table_zmtNicIfLogMapTable() {
    mib_table_unregister(zmtNicIfLogMapTable);
}
