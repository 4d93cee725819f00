// zmtHoSwRunning: the host's user worlds numbered in output order, from the "swrun" module.
#include <iterator>

#include "agent/mib_table.h"
#include "zmtHost/libzmthost/swrun.h"
#include "zmtHost/zmtHostSoftware.h"

namespace {

const oid kTableOid[] = {1, 3, 6, 1, 4, 1, 61428, 11, 2, 6, 1};

const swrunEntry& run(const void* e) {
    return mib_row<swrunEntry>(e);
}

const MibColumn kColumns[] = {
    {1, ASN_INTEGER, [](const void* e, MibValue& v) { v.integer(run(e).index[0]); }},
    {2, ASN_OCTET_STR, [](const void* e, MibValue& v) { v.text(run(e).name); }},
    {3, ASN_OCTET_STR, [](const void* e, MibValue& v) { v.text(run(e).text3); }},
    {4, ASN_OCTET_STR, [](const void* e, MibValue& v) { v.text(run(e).text4); }},
    {5, ASN_OCTET_STR, [](const void* e, MibValue& v) { v.text(run(e).text5); }},
    {6, ASN_INTEGER, [](const void* e, MibValue& v) { v.integer(run(e).int6); }},
    {7, ASN_INTEGER, [](const void* e, MibValue& v) { v.integer(run(e).int7); }},
    {8, ASN_INTEGER, [](const void* e, MibValue& v) { v.integer(run(e).int8); }},
    {9, ASN_INTEGER, [](const void* e, MibValue& v) { v.integer(run(e).int9); }},
    {10, ASN_INTEGER, [](const void* e, MibValue& v) { v.integer(run(e).int10); }},
    {11, ASN_OCTET_STR, [](const void* e, MibValue& v) { v.text(run(e).text11); }},
    {12, ASN_INTEGER, [](const void* e, MibValue& v) { v.integer(run(e).int12); }},
    {13, ASN_INTEGER, [](const void* e, MibValue& v) { v.integer(run(e).int13); }},
    {14, ASN_OCTET_STR, [](const void* e, MibValue& v) { v.text(run(e).worldId); }},
    {15, ASN_INTEGER, [](const void* e, MibValue& v) { v.integer(run(e).int15); }},
};

const MibTableDef kTable = {
    "zmtHoSwRunning",
    kTableOid,
    OID_LENGTH(kTableOid),
    1,    // index: running number
    15,   // last column
    120,  // cache timeout
    NETSNMP_CACHE_DONT_INVALIDATE_ON_SET,
    HANDLER_CAN_NOT_CREATE,
    nullptr,
    netsnmp_swrun_table_container,
    netsnmp_arch_swrun_container_load,
    netsnmp_swrun_table_container_free_items,
    kColumns,
    std::size(kColumns),
};

}  // namespace

void initialize_table_zmtHoSwRunning() {
    mib_table_register(kTable);
}

const MibTableDef& zmtHoSwRunning_definition() {
    return kTable;
}
