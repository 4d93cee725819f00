// hrSWRunTable: the host's user worlds, from the "swrun" data-access module.
#include <iterator>

#include "agent/mib_table.h"
#include "zmtHost/libzmthost/swrun.h"
#include "zmtHost/zmtHostSoftware.h"

namespace {

const oid kTableOid[] = {1, 3, 6, 1, 2, 1, 25, 4, 2};

const hrSWRunEntry& run(const void* e) {
    return mib_row<hrSWRunEntry>(e);
}

const MibColumn kColumns[] = {
    {1, ASN_INTEGER, [](const void* e, MibValue& v) { v.integer(run(e).index[0]); }},
    {2, ASN_OCTET_STR, [](const void* e, MibValue& v) { v.bytes(run(e).name, run(e).nameLen); }},
    {3, ASN_OBJECT_ID,
     [](const void* e, MibValue& v) { v.bytes(run(e).runId, sizeof run(e).runId); }},
    {4, ASN_OCTET_STR, [](const void* e, MibValue& v) { v.bytes(run(e).path, run(e).pathLen); }},
    {5, ASN_OCTET_STR,
     [](const void* e, MibValue& v) { v.bytes(run(e).params, run(e).paramsLen); }},
    {6, ASN_INTEGER, [](const void* e, MibValue& v) { v.integer(run(e).runType); }},
    {7, ASN_INTEGER, [](const void* e, MibValue& v) { v.integer(run(e).runStatus); }},
};

const MibTableDef kTable = {
    "hrSWRunTable",
    kTableOid,
    OID_LENGTH(kTableOid),
    1,    // index: world ID
    7,    // last column
    120,  // cache timeout
    NETSNMP_CACHE_DONT_INVALIDATE_ON_SET,
    0,
    "SWRunTable container",
    nullptr,
    netsnmp_arch_hrSWRun_container_load,
    nullptr,
    kColumns,
    std::size(kColumns),
};

}  // namespace

void initialize_table_hrSWRunTable() {
    mib_table_register(kTable);
}

const MibTableDef& hrSWRunTable_definition() {
    return kTable;
}
