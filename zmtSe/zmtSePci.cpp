#include "zmtSe/data_access/pci_vmware.h"
#include "zmtSe/zmtSe.h"

void init_zmtStdPciTable() {
    pci_vmware_init();
    initialize_table_zmtSePciSlotTable();
    initialize_table_zmtSePciFunctTable();
}

void shutdown_zmtStdPciTable() {
    pci_vmware_free();
}
