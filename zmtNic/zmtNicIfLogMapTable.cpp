// zmtNicIfLogMapTable: one row per logical interface (one per physical NIC), from the NIC state.
#include <cstring>
#include <iterator>

#include "agent/mib_table.h"
#include "common/utils.h"
#include "zmtNic/nic_state.h"
#include "zmtNic/zmtNic.h"

namespace {

const oid kTableOid[] = {1, 3, 6, 1, 4, 1, 61428, 18, 2, 2, 1};

const zmtNicIfLogMapEntry& row(const void* e) {
    return mib_row<zmtNicIfLogMapEntry>(e);
}

// The link speed is served only for a NIC that has had link and is up now.
bool speedShown(const zmtNicIfLogMapEntry& r) {
    return std::strcmp(r.name, "lo") != 0 && r.everUp == 1 && r.log.status == 2;
}

void text(const char* s, size_t size, MibValue& v) {
    v.bytes(s, strnlen(s, size));
}

void integer(long n, MibValue& v) {
    v.integer(n);
}

const MibColumn kColumns[] = {
    {1, ASN_INTEGER, [](const void* e, MibValue& v) { integer(row(e).log.index, v); }},
    {2, ASN_OCTET_STR, [](const void* e, MibValue& v) { v.bytes(row(e).log.adapterIndexBytes, 4); }},
    {3, ASN_OCTET_STR,
     [](const void* e, MibValue& v) { text(row(e).log.description, sizeof row(e).log.description, v); }},
    {4, ASN_INTEGER, [](const void* e, MibValue& v) { integer(row(e).log.groupType, v); }},
    {5, ASN_INTEGER, [](const void* e, MibValue& v) { integer(row(e).log.adapterCount, v); }},
    {6, ASN_INTEGER, [](const void* e, MibValue& v) { integer(row(e).log.conditionOk, v); }},
    {7, ASN_OCTET_STR,
     [](const void* e, MibValue& v) {
         // One byte per adapter of the group, up to the first zero byte.
         const IfLog& l = row(e).log;
         size_t n = strnlen(reinterpret_cast<const char*>(l.MapPhysicalAdapters),
                            sizeof l.MapPhysicalAdapters);
         v.bytes(l.MapPhysicalAdapters, n < static_cast<size_t>(l.adapterCount) ? n : l.adapterCount);
     }},
    {8, ASN_OCTET_STR, [](const void* e, MibValue& v) { v.bytes(row(e).mac, 6); }},
    {9, ASN_INTEGER, [](const void* e, MibValue& v) { integer(row(e).log.two, v); }},
    {10, ASN_INTEGER, [](const void* e, MibValue& v) { integer(row(e).log.condition, v); }},
    {11, ASN_INTEGER, [](const void* e, MibValue& v) { integer(row(e).log.status, v); }},
    {12, ASN_COUNTER, [](const void*, MibValue& v) { integer(0, v); }},
    {13, ASN_OCTET_STR, [](const void*, MibValue& v) { v.text(""); }},
    {14, ASN_GAUGE,
     [](const void* e, MibValue& v) {
         const auto& r = row(e);
         bool fits = r.speed >= 0 && r.speed < 4295;
         integer(speedShown(r) && fits ? static_cast<long>(r.speed) * 1000000L : 0, v);
     }},
    {15, ASN_INTEGER, [](const void*, MibValue& v) { integer(0, v); }},
    {16, ASN_OCTET_STR, [](const void*, MibValue& v) { v.text(""); }},
    {17, ASN_TIMETICKS,
     [](const void* e, MibValue& v) { integer(static_cast<long>(row(e).lastChange * 100), v); }},
    {18, ASN_INTEGER, [](const void*, MibValue& v) { integer(0, v); }},
    {19, ASN_GAUGE,
     [](const void* e, MibValue& v) { integer(speedShown(row(e)) ? row(e).speed : 0, v); }},
    {20, ASN_OCTET_STR,
     [](const void* e, MibValue& v) {
         text(row(e).log.ipv6Addresses, sizeof row(e).log.ipv6Addresses, v);
     }},
    {21, ASN_OCTET_STR, [](const void* e, MibValue& v) { text(row(e).name, sizeof row(e).name, v); }},
    {22, ASN_INTEGER, [](const void* e, MibValue& v) { integer(row(e).log.ipv6Origin, v); }},
    {23, ASN_OCTET_STR,
     [](const void* e, MibValue& v) { text(row(e).bdfStr, sizeof row(e).bdfStr, v); }},
};

// Rows are never freed before a load or on expiry; the cache is loaded at registration.
constexpr unsigned kCacheFlags = NETSNMP_CACHE_DONT_INVALIDATE_ON_SET |
                                 NETSNMP_CACHE_DONT_FREE_BEFORE_LOAD |
                                 NETSNMP_CACHE_DONT_FREE_EXPIRED |
                                 NETSNMP_CACHE_DONT_AUTO_RELEASE | NETSNMP_CACHE_PRELOAD;

const MibTableDef kTable = {
    "zmtNicIfLogMapTable",
    kTableOid,
    OID_LENGTH(kTableOid),
    1,   // index: logical interface
    23,  // last column
    ZMTNIC_REFRESH_PERIOD,
    kCacheFlags,
    0,
    nullptr,
    zmtNicIfLogMapTable_container,
    netsnmp_arch_iflog_container_load,
    mib_table_clear,
    kColumns,
    std::size(kColumns),
};

}  // namespace

netsnmp_container* zmtNicIfLogMapTable_container() {
    static netsnmp_container* container = nullptr;
    if (container == nullptr) {
        container = netsnmp_container_find("zmtNicIfLogMapTable:table_container");
        if (container != nullptr) container->container_name = strdup("IfLogMapTable container");
    }
    return container;
}

void zmtNicIfLogMap_fill(zmtNicIfLogMapEntry* r, const IfLog& log, const IfPhys& nic) {
    r->log = log;
    std::memcpy(r->mac, nic.mac, sizeof r->mac);
    r->everUp = nic.everUp;
    r->lastChange = nic.lastChange;
    r->speed = nic.speed;
    std::memcpy(r->bdfStr, nic.bdfStr, sizeof r->bdfStr);
    std::memcpy(r->name, nic.InterfaceName, sizeof r->name);
}

int netsnmp_arch_iflog_container_load(netsnmp_container* container) {
    if (container == nullptr || lock_mibvar_mutex() != 0) return 0;
    NicMibVars* v = iGetLogicalInfo();
    for (int i = 0; v != nullptr && i < v->logCount; ++i) {
        const IfLog& l = v->log[i];
        oid key[1] = {static_cast<oid>(l.index < 0 ? 0 : l.index)};
        netsnmp_index idx;
        idx.len = 1;
        idx.oids = key;
        auto* r = static_cast<zmtNicIfLogMapEntry*>(CONTAINER_FIND(container, &idx));
        if (r != nullptr) {
            DEBUGMSGTL(("zmtNicIfLogMapTable", "Re-Use old entry\n"));
            zmtNicIfLogMap_fill(r, l, v->phys[i]);
            continue;
        }
        r = mib_entry_new<zmtNicIfLogMapEntry>({key[0]});
        if (r == nullptr) break;
        zmtNicIfLogMap_fill(r, l, v->phys[i]);
        if (CONTAINER_INSERT(container, r) != 0) std::free(r);
    }
    debugMsg("zmtnic: iflog: loaded %d entries\n", static_cast<int>(CONTAINER_SIZE(container)));
    unlock_mibvar_mutex();
    return 0;
}

void initialize_table_zmtNicIfLogMapTable() {
    if (mib_table_register(kTable) != 0) return;
    netsnmp_arch_iflog_container_load(zmtNicIfLogMapTable_container());
}

void shutdown_table_zmtNicIfLogMapTable() {
    mib_table_unregister(kTable);
    mib_table_clear(zmtNicIfLogMapTable_container());
}

const MibTableDef& zmtNicIfLogMapTable_definition() {
    return kTable;
}
