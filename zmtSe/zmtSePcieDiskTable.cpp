// zmtSePcieDiskTable: the host's NVMe drives, rows kept across loads; the group's condition
// scalar zmtSePcieDisk.
#include "agent/mib_scalars.h"
#include "agent/mib_table.h"
#include "zmtSe/data_access/nvme_vmware.h"
#include "zmtSe/zmtSe.h"

namespace {

const oid kTableOid[] = {1, 3, 6, 1, 4, 1, 61428, 1, 2, 23, 1};
const oid kScalarBase[] = {1, 3, 6, 1, 4, 1, 61428, 1, 2, 23};

// The cache never frees the rows (they carry the values the traps compare against); the load
// decides itself when the drives are read again. No load at registration.
constexpr unsigned kCacheFlags = NETSNMP_CACHE_DONT_INVALIDATE_ON_SET |
                                 NETSNMP_CACHE_DONT_FREE_BEFORE_LOAD |
                                 NETSNMP_CACHE_DONT_FREE_EXPIRED | NETSNMP_CACHE_DONT_AUTO_RELEASE;

using E = zmtSePcieDiskEntry;
const MibTableOf<E> kTable = {
    .name = "zmtSePcieDiskTable",
    .tableOid = kTableOid,
    .lastColumn = 15,
    .cacheTimeout = 120,
    .cacheFlags = kCacheFlags,
    .sharedContainer = zmtSePcieDisk_container,
    .load = netsnmp_arch_pcie_disk_container_load,
    .rows = MibRows::kept,
    .columns =
        {
            mib::integer<&E::bus>(1),
            mib::integer<&E::device>(2),
            mib::integer<&E::function>(3),
            mib::text<&E::model>(4),
            mib::text<&E::firmwareRevision>(5),
            mib::text<&E::serialNumber>(6),
            mib::integer<&E::sizeMB>(7, ASN_GAUGE),
            mib::integer<&E::condition>(8),
            mib::integer<&E::temperature>(9),
            mib::integer<&E::threshold>(10),
            mib::text<&E::location>(11),
            mib::text<&E::adapterName>(12),
            mib::integer<&E::wearStatus>(13),
            mib::integer<&E::powerOnHours>(14, ASN_COUNTER),
            mib::integer<&E::percentageUsed>(15, ASN_GAUGE),
        },
};

const MibScalarGroup kScalars = {
    "zmtSePcieDisk",
    kScalarBase,
    {
        mib::scalar({2}, ASN_INTEGER, [](MibValue& v) { v.integer(nvme_worst_condition()); }),
    },
};

}  // namespace

void initialize_table_zmtSePcieDiskTable() {
    mib_table_register(kTable);
}

void init_zmtSePcieDisk() {
    initialize_table_zmtSePcieDiskTable();
    nvme_reset_state();
    mib_scalars_register(kScalars);
}

const MibTableOf<zmtSePcieDiskEntry>& zmtSePcieDiskTable_definition() {
    return kTable;
}

const MibScalarGroup& zmtSePcieDisk_scalars() {
    return kScalars;
}
