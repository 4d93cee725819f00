// hrSWInstalledTable: the installed components, from the "swver" data-access module.
#include <iterator>

#include "agent/mib_table.h"
#include "zmtHost/libzmthost/swver.h"
#include "zmtHost/zmtHostSoftware.h"

namespace {

const oid kTableOid[] = {1, 3, 6, 1, 2, 1, 25, 6, 3};

const hrSWInstalledEntry& inst(const void* e) {
    return mib_row<hrSWInstalledEntry>(e);
}

const MibColumn kColumns[] = {
    {1, ASN_INTEGER, [](const void* e, MibValue& v) { v.integer(inst(e).index[0]); }},
    {2, ASN_OCTET_STR, [](const void* e, MibValue& v) { v.bytes(inst(e).name, inst(e).nameLen); }},
    {3, ASN_OBJECT_ID,
     [](const void* e, MibValue& v) { v.bytes(inst(e).installedId, sizeof inst(e).installedId); }},
    {4, ASN_INTEGER, [](const void* e, MibValue& v) { v.integer(inst(e).type); }},
    {5, ASN_OCTET_STR,
     [](const void* e, MibValue& v) { v.bytes(inst(e).date, sizeof inst(e).date); }},
};

const MibTableDef kTable = {
    "hrSWInstalledTable",
    kTableOid,
    OID_LENGTH(kTableOid),
    1,    // index: running number
    5,    // last column
    120,  // cache timeout
    NETSNMP_CACHE_DONT_INVALIDATE_ON_SET,
    0,
    "SWInstalledTable container",
    nullptr,
    netsnmp_arch_swinst_container_load,
    nullptr,
    kColumns,
    std::size(kColumns),
};

}  // namespace

void initialize_table_hrSWInstalledTable() {
    mib_table_register(kTable);
}

const MibTableDef& hrSWInstalledTable_definition() {
    return kTable;
}
