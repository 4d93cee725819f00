// zmtHoSwVer: the installed components with their kind, status and release date, from the
// "swver" data-access module.
#include <iterator>

#include "agent/mib_table.h"
#include "common/utils.h"
#include "zmtHost/libzmthost/swver.h"
#include "zmtHost/zmtHostSoftware.h"

namespace {

const oid kTableOid[] = {1, 3, 6, 1, 4, 1, 61428, 11, 2, 7, 2};

const swverEntry& ver(const void* e) {
    return mib_row<swverEntry>(e);
}

const MibColumn kColumns[] = {
    {1, ASN_INTEGER, [](const void* e, MibValue& v) { v.integer(ver(e).index[0]); }},
    {2, ASN_INTEGER, [](const void* e, MibValue& v) { v.integer(ver(e).status); }},
    {3, ASN_INTEGER, [](const void* e, MibValue& v) { v.integer(ver(e).kind); }},
    {4, ASN_OCTET_STR, [](const void* e, MibValue& v) { v.text(ver(e).name); }},
    {5, ASN_OCTET_STR, [](const void* e, MibValue& v) { v.text(ver(e).summary); }},
    {6, ASN_OCTET_STR,
     [](const void* e, MibValue& v) { v.bytes(ver(e).releaseDate, sizeof ver(e).releaseDate); }},
    {7, ASN_OCTET_STR, [](const void* e, MibValue& v) { v.text(ver(e).location); }},
    {8, ASN_OCTET_STR, [](const void* e, MibValue& v) { v.text(ver(e).version); }},
    {9, ASN_OCTET_STR, [](const void* e, MibValue& v) { v.text(ver(e).version); }},
};

const MibTableDef kTable = {
    "zmtHoSwVer",
    kTableOid,
    OID_LENGTH(kTableOid),
    1,    // index: running number
    9,    // last column
    120,  // cache timeout
    NETSNMP_CACHE_DONT_INVALIDATE_ON_SET,
    HANDLER_CAN_NOT_CREATE,
    nullptr,
    netsnmp_swver_table_container,
    netsnmp_swver_table_container_load,
    netsnmp_swver_table_container_free_items,
    kColumns,
    std::size(kColumns),
};

}  // namespace

void initialize_table_zmtHoSwVer() {
    debugMsg("initialize_table_zmtHostSwVer()");
    mib_table_register(kTable);
}

const MibTableDef& zmtHoSwVer_definition() {
    return kTable;
}
