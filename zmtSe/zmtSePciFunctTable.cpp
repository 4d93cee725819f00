// zmtSePciFunctTable: every PCI function with its class, IDs, revision and IRQ.
#include "agent/mib_table.h"
#include "zmtSe/data_access/pci_vmware.h"
#include "zmtSe/zmtSe.h"

namespace {

const oid kTableOid[] = {1, 3, 6, 1, 4, 1, 61428, 1, 2, 13, 2};

using E = zmtSePciFunctEntry;
// The first three columns are the row's key, so each is served from its position in the index and
// not from a field. Columns 4 and 5 carry their own length field, so they do not depend on a
// terminating zero. The cache flag keeps a SET from discarding the loaded rows.
const MibTableOf<E> kTable = {
    .name = "zmtSePciFunctTable",
    .tableOid = kTableOid,
    .lastColumn = 10,
    .cacheTimeout = 1200,
    .cacheFlags = NETSNMP_CACHE_DONT_INVALIDATE_ON_SET,
    .containerName = "PciFuncTable container",
    .load = pcifunc_container_load,
    .columns =
        {
            mib::index<E, 0>(1),
            mib::index<E, 1>(2),
            mib::index<E, 2>(3),
            mib::octets<&E::classCode, &E::classCodeLen>(4),
            mib::octets<&E::classDescr, &E::classDescrLen>(5),
            mib::integer<&E::deviceId>(6),
            mib::integer<&E::vendorId>(7),
            mib::integer<&E::revision>(8),
            mib::integer<&E::irq>(9),
            mib::integer<&E::status>(10),
        },
};

}  // namespace

void initialize_table_zmtSePciFunctTable() {
    mib_table_register(kTable);
}

// The table has internal linkage, so this reference is the way to it from outside; it stays valid
// for the whole run.
const MibTableOf<zmtSePciFunctEntry>& zmtSePciFunctTable_definition() {
    return kTable;
}
