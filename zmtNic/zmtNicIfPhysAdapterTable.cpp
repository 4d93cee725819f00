// zmtNicIfPhysAdapterTable: one row per physical NIC, copied from the NIC state.
#include <cstring>

#include "common/utils.h"
#include "zmtNic/data_access/listing.h"
#include "zmtNic/nic_state.h"
#include "zmtNic/nic_tables.h"

namespace {

// Serves the physical adapter table and supplies zmtNic_table_load, a load frame that takes the
// table's copy function as an argument. A cache load enters through
// netsnmp_arch_ifphys_container_load, which hands zmtNicIfPhys_copy to that frame; the copy walks
// the NICs, finds or creates each row by index and lets zmtNicIfPhys_fill overwrite it. Values
// that depend on the link are settled during the fill, so the columns just read the row. The NIC
// state is read only while the lock is held.
const oid kTableOid[] = {1, 3, 6, 1, 4, 1, 61428, 18, 2, 3, 1};

using Row = zmtNicIfPhysAdapterEntry;

// Columns 16 to 30: the 15 counters in the order the NIC record keeps them.
template <size_t I>
void counter(const Row& r, MibValue& v) {
    // The column number is I + 16, so counter<4> serves column 20. The index is a template
    // argument because the function itself receives only the row and the value.
    v.integer(static_cast<long>(r.counters[I]));
}

}  // namespace

// Rows are never freed before a load or on expiry; the cache is loaded at registration.
const MibTableOf<zmtNicIfPhysAdapterEntry> zmtNicIfPhysAdapterTable = {
    .name = "zmtNicIfPhysAdapterTable",
    .tableOid = kTableOid,
    .lastColumn = 43,
    .cacheTimeout = ZMTNIC_REFRESH_PERIOD,
    .cacheFlags = NETSNMP_CACHE_DONT_INVALIDATE_ON_SET | NETSNMP_CACHE_DONT_FREE_BEFORE_LOAD |
                  NETSNMP_CACHE_DONT_FREE_EXPIRED | NETSNMP_CACHE_DONT_AUTO_RELEASE |
                  NETSNMP_CACHE_PRELOAD,
    .containerName = "IfPhysAdapterTable container",
    .load = netsnmp_arch_ifphys_container_load,
    .rows = MibRows::kept,
    .loadAtStart = true,
    .columns =
        {
            mib::index<Row>(1),
            mib::octets<&Row::indexBytes>(2),
            mib::integer<&Row::constant255>(3),
            mib::octets<&Row::mac>(4),
            mib::integer<&Row::slot>(5),
            mib::integer<&Row::zero1>(6),
            mib::integer<&Row::irq>(7),
            mib::integer<&Row::minusOne1>(8),
            mib::integer<&Row::zero2>(9),
            mib::integer<&Row::port>(10),
            mib::integer<&Row::duplex>(11),
            mib::integer<&Row::condition>(12),
            mib::integer<&Row::status>(13),
            mib::integer<&Row::state>(14),
            mib::integer<&Row::statsValid>(15),
            mib::computed<counter<0>>(16, ASN_COUNTER),
            mib::computed<counter<1>>(17, ASN_COUNTER),
            mib::computed<counter<2>>(18, ASN_COUNTER),
            mib::computed<counter<3>>(19, ASN_COUNTER),
            mib::computed<counter<4>>(20, ASN_COUNTER),
            mib::computed<counter<5>>(21, ASN_COUNTER),
            mib::computed<counter<6>>(22, ASN_COUNTER),
            mib::computed<counter<7>>(23, ASN_COUNTER),
            mib::computed<counter<8>>(24, ASN_COUNTER),
            mib::computed<counter<9>>(25, ASN_COUNTER),
            mib::computed<counter<10>>(26, ASN_COUNTER),
            mib::computed<counter<11>>(27, ASN_COUNTER),
            mib::computed<counter<12>>(28, ASN_COUNTER),
            mib::computed<counter<13>>(29, ASN_COUNTER),
            mib::computed<counter<14>>(30, ASN_COUNTER),
            mib::text<&Row::location>(31),
            mib::text<&Row::partNumber>(32),
            mib::integer<&Row::speedBits>(33, ASN_GAUGE),
            mib::integer<&Row::speedDuplex>(34),
            mib::integer<&Row::minusOne35>(35),
            mib::integer<&Row::speedMbits>(36, ASN_GAUGE),
            mib::integer<&Row::rxOctets>(37, ASN_COUNTER),
            mib::integer<&Row::txOctets>(38, ASN_COUNTER),
            mib::text<&Row::modelName>(39),
            mib::integer<&Row::minusOne40>(40),
            mib::text<&Row::firmwareVersion>(41),
            mib::integer<&Row::minusOne42>(42),
            mib::text<&Row::bdfStr>(43),
        },
    .busy = nic_lock_taken,
};

void zmtNicIfPhys_fill(zmtNicIfPhysAdapterEntry* r, const IfPhys& p) {
    // Needs both a link seen at some time and state 2 now. Duplex and the two speed columns depend
    // on it, while speedDuplex is copied whatever the link does.
    bool up = p.everUp == 1 && p.state == 2;
    std::memcpy(r->indexBytes, p.indexBytes, sizeof r->indexBytes);
    r->constant255 = p.constant255;
    std::memcpy(r->mac, p.mac, sizeof r->mac);
    r->slot = p.slot;
    r->zero1 = p.zero1;
    r->irq = p.irq;
    r->minusOne1 = p.minusOne1;
    r->zero2 = p.zero2;
    r->port = p.port;
    r->duplex = up ? p.duplex : 1;
    r->condition = p.condition;
    r->status = p.status;
    r->state = p.state;
    r->statsValid = p.statsValid;
    std::memcpy(r->counters, p.counters, sizeof r->counters);
    nicCopy(r->location, sizeof r->location, p.location);
    nicCopy(r->partNumber, sizeof r->partNumber, p.partNumber);
    bool fits = p.speed >= 0 && p.speed < 4295;
    // The product is 32-bit unsigned: 4294 Mbit/s gives 4294000000, but 4295 would wrap past
    // 4294967295. A 25000 Mbit/s link thus leaves 0 here and 25000 in speedMbits.
    r->speedBits = up && fits ? static_cast<uint32_t>(p.speed) * 1000000u : 0;
    r->speedDuplex = p.speedDuplex;
    // Testing for more than 0 keeps a negative speed from becoming a huge unsigned number.
    r->speedMbits = up && p.speed > 0 ? static_cast<uint32_t>(p.speed) : 0;
    r->rxOctets = p.rxOctets;
    r->txOctets = p.txOctets;
    nicCopy(r->modelName, sizeof r->modelName, p.modelName);
    r->minusOne40 = p.minusOne3;
    nicCopy(r->firmwareVersion, sizeof r->firmwareVersion, p.firmwareVersion);
    r->minusOne42 = -1;
    nicCopy(r->bdfStr, sizeof r->bdfStr, p.bdfStr);
}

int zmtNicIfPhys_copy(netsnmp_container* container, const NicMibVars& v) {
    // A null array adds no rows even with a positive count; rows from earlier loads stay.
    for (int i = 0; i < v.physCount && v.phys != nullptr; ++i) {
        const IfPhys& p = v.phys[i];
        oid key = static_cast<oid>(p.index < 0 ? 0 : p.index);
        // Looking up first tells an existing row from a new one, which the first-time setting of
        // column 35 depends on.
        Row* r = mib_row_find<Row>(container, {key});
        if (r == nullptr) {
            r = mib_row_find_or_add<Row>(container, {key});
            // Stops at the first row that cannot be created; the rows already filled stay in
            // place.
            if (r == nullptr) break;
            // zmtNicIfPhys_fill does not touch this field, so a new row would lack its -1 without
            // this line.
            r->minusOne35 = -1;
        }
        zmtNicIfPhys_fill(r, p);
    }
    return static_cast<int>(CONTAINER_SIZE(container));
}

int netsnmp_arch_ifphys_container_load(netsnmp_container* container) {
    debugMsg("zmtnic: netsnmp_arch_ifphys_container_load entry\n");
    return zmtNic_table_load(container, "ifphys", zmtNicIfPhys_copy);
}

int zmtNic_table_load(netsnmp_container* container, const char* name,
                      int (*copy)(netsnmp_container*, const NicMibVars&)) {
    // The null test comes first so that no lock is taken for a missing container. A lock that
    // cannot be taken is not reported as a failure: the old rows simply stay.
    if (container == nullptr || lock_mibvar_mutex() != 0) return 0;
    NicMibVars* v = iGetLogicalInfo();
    if (v == nullptr) {
        // The lock is held by now, so this exit must release it too, or later loads would find it
        // taken and leave their tables unchanged.
        unlock_mibvar_mutex();
        return -1;
    }
    // The copy has to finish before the unlock, because v points at the shared state that a
    // refresh may change.
    int n = copy(container, *v);
    debugMsg("zmtnic: %s: loaded %d entries\n", name, n);
    unlock_mibvar_mutex();
    return 0;
}

void initialize_table_zmtNicIfPhysAdapterTable() {
    debugMsg("zmtNic: initializing table zmtNicIfPhysAdapterTable\n");
    // Registration already runs a load, which takes the NIC lock, so InitLibZmtNic belongs before
    // this call.
    mib_table_register(zmtNicIfPhysAdapterTable);
}

void shutdown_table_zmtNicIfPhysAdapterTable() {
    mib_table_unregister(zmtNicIfPhysAdapterTable);
}
