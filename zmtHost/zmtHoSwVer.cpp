// zmtHoSwVer: the installed components with their kind, status and release date, from the
// "swver" data-access module.
#include "agent/mib_table.h"
#include "common/utils.h"
#include "zmtHost/zmtHostSoftware.h"

namespace {

const oid kTableOid[] = {1, 3, 6, 1, 4, 1, 61428, 11, 2, 7, 2};

using E = swverEntry;

// Columns 8 and 9 both read the version field, so they agree for each row. Column 6 is bound with
// octets, unlike the text columns around it. The cache holds rows for 120 seconds and survives a
// SET.
const MibTableOf<E> kTable = {
    .name = "zmtHoSwVer",
    .tableOid = kTableOid,
    .lastColumn = 9,
    .cacheTimeout = 120,
    .cacheFlags = NETSNMP_CACHE_DONT_INVALIDATE_ON_SET,
    .modes = HANDLER_CAN_NOT_CREATE,
    .sharedContainer = netsnmp_swver_table_container,
    .load = netsnmp_swver_table_container_load,
    .unload = netsnmp_swver_table_container_free_items,
    .columns =
        {
            mib::index<E>(1),
            mib::integer<&E::status>(2),
            mib::integer<&E::kind>(3),
            mib::text<&E::name>(4),
            mib::text<&E::summary>(5),
            mib::octets<&E::releaseDate>(6),
            mib::text<&E::location>(7),
            mib::text<&E::version>(8),
            mib::text<&E::version>(9),
        },
};

}  // namespace

void initialize_table_zmtHoSwVer() {
    debugMsg("initialize_table_zmtHostSwVer()");
    mib_table_register(kTable);
}

// Returns the very object that the initialiser registers, not a copy, so the reference stays valid
// for the life of the program.
const MibTableOf<swverEntry>& zmtHoSwVer_definition() {
    return kTable;
}
