// zmtHoFileSysTable: the host's file systems, from the "filesys" data-access module.
#include "zmtHost/zmtHost.h"

#include <iterator>

#include "agent/mib_table.h"
#include "zmtHost/libzmthost/filesys.h"

namespace {

const oid kTableOid[] = {1, 3, 6, 1, 4, 1, 61428, 11, 2, 4, 1};

const hostFsEntry& fs(const void* e) {
    return mib_row<hostFsEntry>(e);
}

void description(const void* e, MibValue& v) {
    v.format(255, "%s on %s", fs(e).fsName, fs(e).mountPoint);
}

const MibColumn kColumns[] = {
    {1, ASN_INTEGER, [](const void* e, MibValue& v) { v.integer(fs(e).index[0]); }},
    {2, ASN_OCTET_STR, description},
    {3, ASN_INTEGER, [](const void* e, MibValue& v) { v.integer(fs(e).sizeMB); }},
    {4, ASN_INTEGER, [](const void* e, MibValue& v) { v.integer(fs(e).usedMB); }},
    {5, ASN_INTEGER,
     [](const void* e, MibValue& v) { v.integer(fs(e).sizeMB == 0 ? 0 : fs(e).percentUsed); }},
    {6, ASN_INTEGER, [](const void* e, MibValue& v) { v.integer(fs(e).spare[0]); }},
    {7, ASN_INTEGER,
     [](const void* e, MibValue& v) {
         long first = fs(e).spare[0];
         v.integer(first == -1 ? -1 : first - fs(e).spare[1]);
     }},
    {8, ASN_INTEGER, [](const void*, MibValue& v) { v.integer(2); }},
    {9, ASN_OCTET_STR, description},
};

const MibTableDef kTable = {
    "zmtHoFileSysTable",
    kTableOid,
    OID_LENGTH(kTableOid),
    1,    // index: row
    9,    // last column
    120,  // cache timeout
    NETSNMP_CACHE_DONT_INVALIDATE_ON_SET,
    HANDLER_CAN_NOT_CREATE,
    nullptr,
    netsnmp_hostFs_table_container,
    netsnmp_hostFs_table_container_load,
    netsnmp_hostFs_table_container_free_items,
    kColumns,
    std::size(kColumns),
};

}  // namespace

void initialize_table_zmtHoFileSysTable() {
    mib_table_register(kTable);
}

void shutdown_table_zmtHoFileSysTable() {
    mib_table_unregister(kTable);
}

const MibTableDef& zmtHoFileSysTable_definition() {
    return kTable;
}
