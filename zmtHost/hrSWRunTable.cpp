// hrSWRunTable: the host's user worlds, from the "swrun" data-access module.
#include "agent/mib_table.h"
#include "zmtHost/zmtHostSoftware.h"

namespace {

const oid kTableOid[] = {1, 3, 6, 1, 2, 1, 25, 4, 2};

using E = hrSWRunEntry;

// The index is the world ID, not a running number, so a world keeps its row across reloads. Name,
// path and parameters each carry the length the loader stored. Columns 6 and 7 are constants set
// in hrSWRun_entry_new(), not values read from "ps".
const MibTableOf<E> kTable = {
    .name = "hrSWRunTable",
    .tableOid = kTableOid,
    .lastColumn = 7,
    .cacheTimeout = 120,
    .cacheFlags = NETSNMP_CACHE_DONT_INVALIDATE_ON_SET,
    .containerName = "SWRunTable container",
    .load = netsnmp_arch_hrSWRun_container_load,
    .columns =
        {
            mib::index<E>(1),
            mib::octets<&E::name, &E::nameLen>(2),
            mib::objectId<&E::runId, &E::runIdLen>(3),
            mib::octets<&E::path, &E::pathLen>(4),
            mib::octets<&E::params, &E::paramsLen>(5),
            mib::integer<&E::runType>(6),
            mib::integer<&E::runStatus>(7),
        },
};

}  // namespace

void initialize_table_hrSWRunTable() {
    mib_table_register(kTable);
}

const MibTableOf<hrSWRunEntry>& hrSWRunTable_definition() {
    return kTable;
}
