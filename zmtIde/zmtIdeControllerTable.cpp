// zmtIdeControllerTable: the one SATA controller, rebuilt from its inventory record each load.
#include "toolkit/support.h"
#include "zmtIde/data_access/ide_vmware.h"
#include "zmtIde/zmtIde.h"

namespace {

const oid kTableOid[] = {1, 3, 6, 1, 4, 1, 61428, 14, 2, 3, 1};

}  // namespace

// No shared container is named here, unlike the disk table: a load creates a fresh row and
// compares nothing with an earlier one.
const MibTableOf<zmtIdeControllerEntry> zmtIdeControllerTable = {
    .name = "zmtIdeControllerTable",
    .tableOid = kTableOid,
    .lastColumn = 10,
    .cacheTimeout = 300,
    .cacheFlags = 29,
    .load = idecntlr_container_load,
    .columns =
        {
            mib::index<zmtIdeControllerEntry>(1),
            mib::constant(2, 2),
            mib::text<&zmtIdeControllerEntry::product>(3),
            mib::constantText(4, ""),
            mib::integer<&zmtIdeControllerEntry::slot>(5),
            mib::constant(6, 2),
            mib::constant(7, 2),
            mib::constantText(8, ""),
            mib::text<&zmtIdeControllerEntry::location>(9),
            mib::text<&zmtIdeControllerEntry::pciAddress>(10),
        },
};

// The slot is given both as a number and as text, so slot 2 also reads "Slot 2".
void ideFillController(zmtIdeControllerEntry* row, const pci_device_t& h) {
    oru_copy(row->product, oru_view(h.productName));
    row->slot = h.slot;
    oru_format(row->location, sizeof row->location, "Slot %d", h.slot);
    // The masks keep the text at twelve characters, which fits the 16-byte field. Bus 0, device
    // 17, function 5 gives 0000:00:11.5, in hexadecimal.
    oru_format(row->pciAddress, sizeof row->pciAddress, "0000:%02x:%02x.%1x", h.bus & 0xff,
               h.device & 0xff, h.function & 0xf);
}

// Returns -1 when there is no SATA host or no memory for the row. The index is 1, the same
// controller number that the disk rows carry.
int idecntlr_container_load(netsnmp_container* container) {
    DEBUGMSGTL(("idecntlr:container:load", "idecntlr_container_load: loading\n"));
    const pci_device_t* host = sataHost();
    if (host == nullptr) return -1;
    auto* row = mib_entry_new<zmtIdeControllerEntry>({1});
    if (row == nullptr) return -1;
    ideFillController(row, *host);
    int rc = CONTAINER_INSERT(container, row);
    // The container did not take the row, so it is freed here.
    if (rc != 0) std::free(row);
    return rc;
}

void initialize_table_zmtIdeControllerTable() {
    mib_table_register(zmtIdeControllerTable);
}
