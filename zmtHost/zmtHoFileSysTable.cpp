// zmtHoFileSysTable: the host's file systems, from the "filesys" data-access module.
#include "zmtHost/libzmthost/filesys.h"
#include "zmtHost/zmtHost.h"

namespace {

const oid kTableOid[] = {1, 3, 6, 1, 4, 1, 61428, 11, 2, 4, 1};

// Columns 2 and 9 both use this, so they return the same text, such as "vol1 on
// /vmfs/volumes/vol1".
void description(const hostFsEntry& e, MibValue& v) {
    v.format(255, "%s on %s", e.fsName, e.mountPoint);
}

// A file system of size 0 reports 0 percent, whatever its percentUsed field holds.
void percentUsed(const hostFsEntry& e, MibValue& v) {
    v.integer(e.sizeMB == 0 ? 0 : e.percentUsed);
}

// A servedCounter of -1 is passed on as -1 rather than used in the subtraction; otherwise 100
// served and 30 subtracted give 70.
void counterDifference(const hostFsEntry& e, MibValue& v) {
    v.integer(e.servedCounter == -1 ? -1 : e.servedCounter - e.subtractedCounter);
}

}  // namespace

// Column numbers run from the index, 1, up to lastColumn, so a new column needs both changed. Rows
// are cached for 120 seconds, and a SET does not drop them early.
const MibTableOf<hostFsEntry> zmtHoFileSysTable = {
    .name = "zmtHoFileSysTable",
    .tableOid = kTableOid,
    .lastColumn = 9,
    .cacheTimeout = 120,
    .cacheFlags = NETSNMP_CACHE_DONT_INVALIDATE_ON_SET,
    .modes = HANDLER_CAN_NOT_CREATE,
    .sharedContainer = netsnmp_hostFs_table_container,
    .load = netsnmp_hostFs_table_container_load,
    .unload = netsnmp_hostFs_table_container_free_items,
    .columns =
        {
            mib::index<hostFsEntry>(1),
            mib::computed<description>(2, ASN_OCTET_STR),
            mib::integer<&hostFsEntry::sizeMB>(3),
            mib::integer<&hostFsEntry::usedMB>(4),
            mib::computed<percentUsed>(5, ASN_INTEGER),
            mib::integer<&hostFsEntry::servedCounter>(6),
            mib::computed<counterDifference>(7, ASN_INTEGER),
            mib::constant(8, 2),
            mib::computed<description>(9, ASN_OCTET_STR),
        },
};

void initialize_table_zmtHoFileSysTable() {
    mib_table_register(zmtHoFileSysTable);
}

void shutdown_table_zmtHoFileSysTable() {
    mib_table_unregister(zmtHoFileSysTable);
}
