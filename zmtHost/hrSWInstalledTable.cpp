// hrSWInstalledTable: the installed components, from the "swver" data-access module.
#include "agent/mib_table.h"
#include "zmtHost/zmtHostSoftware.h"

namespace {

const oid kTableOid[] = {1, 3, 6, 1, 2, 1, 25, 6, 3};

using E = hrSWInstalledEntry;

// Rows come from the load function and may be up to 120 seconds old; the flag keeps a SET from
// discarding them early. Columns 2 and 3 name a length field because their used length is stored
// per row, while the date is a fixed array of 8 octets.
const MibTableOf<E> kTable = {
    .name = "hrSWInstalledTable",
    .tableOid = kTableOid,
    .lastColumn = 5,
    .cacheTimeout = 120,
    .cacheFlags = NETSNMP_CACHE_DONT_INVALIDATE_ON_SET,
    .containerName = "SWInstalledTable container",
    .load = netsnmp_arch_swinst_container_load,
    .columns =
        {
            mib::index<E>(1),
            mib::octets<&E::name, &E::nameLen>(2),
            mib::objectId<&E::installedId, &E::installedIdLen>(3),
            mib::integer<&E::type>(4),
            mib::octets<&E::date>(5),
        },
};

}  // namespace

void initialize_table_hrSWInstalledTable() {
    mib_table_register(kTable);
}

const MibTableOf<hrSWInstalledEntry>& hrSWInstalledTable_definition() {
    return kTable;
}
