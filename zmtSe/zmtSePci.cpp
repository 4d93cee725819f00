/*
 * Takes the PCI snapshot before registering the slot, function and NVMe drive tables, and forwards
 * the rotation's NVMe check and the teardown.
 */
#include "zmtSe/data_access/nvme_vmware.h"
#include "zmtSe/data_access/pci_vmware.h"
#include "zmtSe/zmtSe.h"

void init_zmtStdPciTable() {
    pci_vmware_init();
    initialize_table_zmtSePciSlotTable();
    initialize_table_zmtSePciFunctTable();
    init_zmtSePcieDisk();
}

void zmtSe_check_nvme() {
    check_nvme_status();
}

void shutdown_zmtStdPciTable() {
    pci_vmware_free();
}
