// The "pci_vmware" data access of the system-equipment group: a snapshot of the PCI inventory
// and of the SMBIOS slot records, taken once at start-up, from which the PCI slot and PCI
// function tables are built.
#pragma once

#include <cstddef>
#include <vector>

#include "agent/mib_table.h"
#include "common/pci_lib.h"
#include "common/smbios_vmw.h"

struct zmtSePciSlotEntry {
    netsnmp_index oid_index;
    oid index[4];  // bus, device, function, slot
    long bus;
    long device;
    long slot;
    char id[9];  // "%04X%04X" of vendor and device ID, or eight 0xFF octets
    size_t idLen;
    char product[256];
    size_t productLen;
    long busWidth;  // SMBIOS data-bus width minus 2
    long usage;     // 0 device row, 2 empty slot
    long slotKind;  // 2 below slot type 0xA5, else 6
    long occupied;  // 1 device row, 2 empty slot
};

struct zmtSePciFunctEntry {
    netsnmp_index oid_index;
    oid index[3];         // bus, device, function
    u_char classCode[3];  // programming interface, sub-class, class
    size_t classCodeLen;
    char classDescr[81];
    size_t classDescrLen;
    long deviceId;
    long vendorId;
    long revision;
    long irq;
    long status;  // 2 when bit 0x10 of the record's status is set, else 3
};

// The maker's embedded storage controller and its two model names.
#define PCI_DEVICE_VANTREL_EMB_STORAGE 0x2A61
#define PCI_SUBSYS_VANTREL_EMB_STORAGE_G5 0x00C5

// Takes the snapshot (a second call does nothing); 0.
int pci_vmware_init();
// Frees the snapshot.
void pci_vmware_free();
// Replaces the snapshot with the given records (tests).
void pci_vmware_set(const std::vector<_SMBIOS_SystemSlot>& slots,
                    const std::vector<pci_device_t>& devices);
// The snapshot's inventory records (the NVMe disk data locate their drives with them).
const std::vector<pci_device_t>& pci_vmware_devices();

// The class description of a class and sub-class.
const char* pci_class_description(int pciClass, int subClass);

// Cache loads of the two tables: 0.
int pcislot_container_load(netsnmp_container* container);
int pcifunc_container_load(netsnmp_container* container);
