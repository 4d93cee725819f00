// zmtSePciSlotTable: one row per PCI function that stands for a card, and one per empty PCI
// or mezzanine slot.
#include "agent/mib_table.h"
#include "zmtSe/data_access/pci_vmware.h"
#include "zmtSe/zmtSe.h"

namespace {

const oid kTableOid[] = {1, 3, 6, 1, 4, 1, 61428, 1, 2, 13, 1};

using E = zmtSePciSlotEntry;
const MibTableOf<E> kTable = {
    .name = "zmtSePciSlotTable",
    .tableOid = kTableOid,
    .lastColumn = 13,
    .cacheTimeout = 1200,
    .cacheFlags = NETSNMP_CACHE_DONT_INVALIDATE_ON_SET,
    .containerName = "PciSlotTable container",
    .load = pcislot_container_load,
    .columns =
        {
            mib::integer<&E::bus>(1),
            mib::integer<&E::device>(2),
            mib::integer<&E::slot>(3),
            mib::octets<&E::id, &E::idLen>(4),
            mib::octets<&E::product, &E::productLen>(5),
            mib::integer<&E::busWidth>(6),
            // column 7 has no value
            mib::integer<&E::usage>(8),
            mib::integer<&E::slotKind>(9),
            mib::integer<&E::occupied>(10),
            mib::constant(11, 0),
            mib::constant(12, -1),
            mib::constant(13, 0),
        },
};

}  // namespace

void initialize_table_zmtSePciSlotTable() {
    mib_table_register(kTable);
}

const MibTableOf<zmtSePciSlotEntry>& zmtSePciSlotTable_definition() {
    return kTable;
}
