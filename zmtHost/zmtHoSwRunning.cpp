// zmtHoSwRunning: the host's user worlds numbered in output order, from the "swrun" module.
#include "agent/mib_table.h"
#include "zmtHost/zmtHostSoftware.h"

namespace {

const oid kTableOid[] = {1, 3, 6, 1, 4, 1, 61428, 11, 2, 6, 1};

using E = swrunEntry;

// A field with a number in its name is bound to the column of that number (text3 to 3, int15 to
// 15), so keep each pair aligned. The load and free functions both belong to the shared container
// and must be changed together. Loaded rows are kept for 120 seconds.
const MibTableOf<E> kTable = {
    .name = "zmtHoSwRunning",
    .tableOid = kTableOid,
    .lastColumn = 15,
    .cacheTimeout = 120,
    .cacheFlags = NETSNMP_CACHE_DONT_INVALIDATE_ON_SET,
    .modes = HANDLER_CAN_NOT_CREATE,
    .sharedContainer = netsnmp_swrun_table_container,
    .load = netsnmp_arch_swrun_container_load,
    .unload = netsnmp_swrun_table_container_free_items,
    .columns =
        {
            mib::index<E>(1),
            mib::text<&E::name>(2),
            mib::text<&E::text3>(3),
            mib::text<&E::text4>(4),
            mib::text<&E::text5>(5),
            mib::integer<&E::int6>(6),
            mib::integer<&E::int7>(7),
            mib::integer<&E::int8>(8),
            mib::integer<&E::int9>(9),
            mib::integer<&E::int10>(10),
            mib::text<&E::text11>(11),
            mib::integer<&E::int12>(12),
            mib::integer<&E::int13>(13),
            mib::text<&E::worldId>(14),
            mib::integer<&E::int15>(15),
        },
};

}  // namespace

void initialize_table_zmtHoSwRunning() {
    mib_table_register(kTable);
}

// The table object is local to this source, so other code reaches it through this reference, which
// is the same object that gets registered.
const MibTableOf<swrunEntry>& zmtHoSwRunning_definition() {
    return kTable;
}
