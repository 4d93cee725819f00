// The MIB-II interface count and interface table (1.3.6.1.2.1.2) for the physical NICs.
#include <cstring>

#include "common/utils.h"
#include "zmtNic/data_access/listing.h"
#include "zmtNic/nic_state.h"
#include "zmtNic/nic_tables.h"

namespace {

// The scalar's {1} and the columns' numbers are relative to these bases, so the count lives at
// 1.3.6.1.2.1.2.1 and the table right beside it at 1.3.6.1.2.1.2.2.
const oid kInterfacesOid[] = {1, 3, 6, 1, 2, 1, 2};
const oid kTableOid[] = {1, 3, 6, 1, 2, 1, 2, 2};

using Row = interfaceEntry;

// Takes the NIC lock through zmtNicPhysCount, which may run a refresh first. The count reads 0
// when the lock cannot be taken, for instance because this thread already holds it.
void ifNumber(MibValue& v) {
    v.integer(zmtNicPhysCount());
}

}  // namespace

const MibScalarGroup interfaceIfNumber = {
    .name = "interfaceIfNumber",
    .base = kInterfacesOid,
    .scalars = {mib::scalar({1}, ASN_INTEGER, ifNumber)},
};

// Rows are never freed before a load or on expiry: a load adds or overwrites rows.
const MibTableOf<interfaceEntry> interfaceTable = {
    .name = "interfaceTable",
    .tableOid = kTableOid,
    .lastColumn = 21,
    .cacheTimeout = ZMTNIC_REFRESH_PERIOD,
    .cacheFlags = NETSNMP_CACHE_DONT_INVALIDATE_ON_SET | NETSNMP_CACHE_DONT_FREE_BEFORE_LOAD |
                  NETSNMP_CACHE_DONT_FREE_EXPIRED | NETSNMP_CACHE_DONT_AUTO_RELEASE |
                  NETSNMP_CACHE_PRELOAD,
    .containerName = "interfaceTable container",
    .load = netsnmp_arch_interface_container_load,
    .rows = MibRows::kept,
    .loadAtStart = true,
    .columns =
        {
            mib::index<Row>(1),
            mib::text<&Row::descr>(2),
            mib::constant(3, 6),
            mib::integer<&Row::mtu>(4),
            mib::integer<&Row::speed>(5, ASN_GAUGE),
            mib::octets<&Row::mac>(6),
            mib::integer<&Row::adminStatus>(7),
            mib::integer<&Row::operStatus>(8),
            mib::integer<&Row::lastChange>(9, ASN_TIMETICKS),
            mib::integer<&Row::inOctets>(10, ASN_COUNTER),
            mib::integer<&Row::inUcastPkts>(11, ASN_COUNTER),
            mib::integer<&Row::inNUcastPkts>(12, ASN_COUNTER),
            mib::integer<&Row::inDiscards>(13, ASN_COUNTER),
            mib::integer<&Row::inErrors>(14, ASN_COUNTER),
            mib::constant(15, 0, ASN_COUNTER),
            mib::integer<&Row::outOctets>(16, ASN_COUNTER),
            mib::integer<&Row::outUcastPkts>(17, ASN_COUNTER),
            mib::integer<&Row::outNUcastPkts>(18, ASN_COUNTER),
            mib::integer<&Row::outDiscards>(19, ASN_COUNTER),
            mib::integer<&Row::outErrors>(20, ASN_COUNTER),
            mib::constant(21, 0, ASN_GAUGE),
        },
    .busy = nic_lock_taken,
};

// Copies one NIC's state into its row. It overwrites the fields in place because rows outlive a
// load, and it needs the state to stay unchanged meanwhile.
void interface_fill(interfaceEntry* r, const IfPhys& p) {
    nicCopy(r->descr, sizeof r->descr, p.modelName);
    r->mtu = p.mtu;
    // Mbit/s become bit/s in 64 bits, since the product can exceed 32. A speed of 1000 gives
    // 1000000000; 4294 is the last that fits, and from 4295 on, as with 10000, the column holds
    // the 32-bit maximum.
    uint64_t bits = p.speed > 0 ? static_cast<uint64_t>(p.speed) * 1000000u : 0;
    r->speed = p.speed >= 4295 ? 4294967295u : static_cast<uint32_t>(bits);
    std::memcpy(r->mac, p.mac, sizeof r->mac);
    // Both -1 (not evaluated yet) and 2 (no link so far) read as 2; one link-up turns this to 1,
    // and it stays 1 when the link drops later.
    r->adminStatus = p.everUp == 1 ? 1 : 2;
    r->operStatus = p.savedLinkStatus;
    // Uptime seconds become hundredths, the TimeTicks unit. The cast keeps the low 32 bits, so the
    // value wraps after about 497 days of uptime.
    r->lastChange = static_cast<uint32_t>(p.lastChange * 100);
    r->inOctets = p.rxOctets;
    r->inUcastPkts = p.ifCounters[0];   // counter 15
    r->inNUcastPkts = p.ifCounters[1];  // counter 16
    r->inDiscards = p.ifCounters[4];    // counter 19
    r->inErrors = p.counters[3];        // receive error sum
    r->outOctets = p.txOctets;
    r->outUcastPkts = p.ifCounters[2];   // counter 17
    r->outNUcastPkts = p.ifCounters[3];  // counter 18
    r->outDiscards = p.ifCounters[5];    // counter 20
    r->outErrors = p.counters[2];        // transmit error sum
}

// Rows are keyed by the NIC's index, not by the loop position, so a NIC keeps its row between
// loads. If a row cannot be had, copying stops and the rows filled so far remain.
int interface_copy(netsnmp_container* container, const NicMibVars& v) {
    for (int i = 0; i < v.physCount && v.phys != nullptr; ++i) {
        const IfPhys& p = v.phys[i];
        Row* r = mib_row_find_or_add<Row>(container, {static_cast<oid>(p.index < 0 ? 0 : p.index)});
        if (r == nullptr) break;
        interface_fill(r, p);
    }
    // Counts the rows kept from earlier loads too, not just those written by this one.
    return static_cast<int>(CONTAINER_SIZE(container));
}

int netsnmp_arch_interface_container_load(netsnmp_container* container) {
    return zmtNic_table_load(container, "interface", interface_copy);
}

void initialize_table_interfaceTable() {
    mib_table_register(interfaceTable);
}

void shutdown_table_interfaceTable() {
    mib_table_unregister(interfaceTable);
}

void initialize_interfaceIfNumber() {
    mib_scalars_register(interfaceIfNumber);
}

void shutdown_interfaceIfNumber() {
    mib_scalars_unregister(interfaceIfNumber);
}
