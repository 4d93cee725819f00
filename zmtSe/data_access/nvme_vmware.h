// The "nvme_vmware" data access of the system-equipment group: the host's NVMe drives from the
// NVMe driver's management interface (adapter list, Identify, the health log, the temperature
// threshold), located by the host's adapter listing, the PCI snapshot and SMBIOS; the table's
// rows kept across loads with the values the traps compare against; the status check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string_view>
#include <vector>

#include "agent/mib_table.h"

struct NvmeDisk {
    uint32_t bus;
    uint32_t device;
    uint32_t function;
    char adapterName[256];
    char model[41];
    char serialNumber[21];
    char firmwareRevision[9];
    char location[256];
    uint64_t sizeMB;
    int64_t temperature;  // degrees Celsius
    int64_t threshold;    // degrees Celsius
    int64_t condition;    // 2 ok, 3 degraded
    int64_t wearStatus;   // 2, 4, 5 or 6
    uint64_t powerOnHours;
    uint64_t percentageUsed;
};

struct zmtSePcieDiskEntry {
    netsnmp_index oid_index;
    oid index[3];  // bus, device, function
    long bus;
    long device;
    long function;
    char model[41];
    char firmwareRevision[9];
    char serialNumber[21];
    unsigned long sizeMB;
    long condition;
    long temperature;
    long threshold;
    char location[256];
    char adapterName[256];
    long wearStatus;
    unsigned long powerOnHours;
    unsigned long percentageUsed;
    // What the previous load saw (2, 2 and 0 for a new row): the traps compare against them.
    long oldCondition;
    long oldWearStatus;
    long oldTemperature;
};

// ----- parsers of what the driver and the host give -----

// An Identify text field: printable characters up to the padding (blanks and zeros at its end).
void nvme_identify_text(const uint8_t* field, size_t size, char* out, size_t outSize);
// Wear status of a percentage used: 2 up to 94, 4 for 95-97, 5 for 98-99, 6 from 100.
int64_t nvme_wear_status(uint64_t percentageUsed);
// Megabytes of a namespace of 512-byte blocks.
uint64_t nvme_size_mb(uint64_t blocks);
// Raw bay number of a PCI slot description ("... bdf 4:0.0", or the number after its first
// ':'); 0 when there is none.
int nvme_raw_bay(std::string_view slotDescription);
// The PCI address of an adapter from "localcli storage core adapter list": the line of the
// adapter, "(0000:BB:DD.F)". False when the adapter or its address is not there.
bool nvme_adapter_pci(std::string_view listing, std::string_view adapter, uint32_t* bus,
                      uint32_t* device, uint32_t* function);

// ----- data access -----

// Refreshes the disk records; their count.
int get_nvme_disks();
const std::vector<NvmeDisk>& nvme_disks();
// The worst condition of the last refresh (2 before any).
long nvme_worst_condition();
void nvme_reset_state();  // start-up: worst 2, nothing due yet (tests too)

// The table's container (created on first use).
netsnmp_container* zmtSePcieDisk_container();
// The table load: 0.
int netsnmp_arch_pcie_disk_container_load(netsnmp_container* container);
// Status check of the main-loop rotation: 0.
int check_nvme_status();
// When the status check is due next (seconds of the suite's clock).
time_t nvme_check_due();

// Where NVMe traps go: send (the variable list stays the caller's) and the agent pass after it.
struct NvmeTrapSink {
    void (*send)(long specific, netsnmp_variable_list* vars);
    void (*pass)();
};
void nvme_set_trap_sink(const NvmeTrapSink* sink);  // null: the library's
