// The IDE MIB group (1.3.6.1.4.1.61428.14): its scalars, the SATA controller table and the ATA
// disk table with the disk status check and the status-change traps 14004 and 14008.
#pragma once

// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>
// clang-format on

#include "agent/mib_scalars.h"
#include "agent/mib_table.h"

// The IDE entry of zmtHostMibStatusArray and the IDE byte of zmtHostMibHealthStatusArray.
constexpr int kIdeMib = 14;
constexpr int kIdeHealth = 12;

void init_zmtIde();
void zmtIde_deinit();
extern const MibScalarGroup zmtIde;

struct zmtIdeControllerEntry {
    netsnmp_index oid_index;
    oid index[1];
    char product[80];
    long slot;
    char location[32];
    char pciAddress[16];
};

struct zmtIdeAtaDiskEntry {
    netsnmp_index oid_index;
    oid index[2];  // controller index, disk number
    char model[41];
    char fwRev[16];
    char serial[41];
    long status;
    long condition;
    long sizeMB;
    long smartHealth;  // 2 when the health query answered, else 1
    long bay;          // drive bay number (column 12)
    char osName[256];
    long mediaType;
    long wearStatus;
    unsigned long powerOnHours;
    unsigned long enduranceUsed;
    unsigned long remainingHours;
    unsigned long temperature;
    unsigned long reserved24, reserved25, reserved26;
    char location[256];
    long oldStatus;  // the status of the previous load
};

extern const MibTableOf<zmtIdeControllerEntry> zmtIdeControllerTable;
extern const MibTableOf<zmtIdeAtaDiskEntry> zmtIdeAtaDiskTable;
netsnmp_container* zmtIdeAtaDiskTable_container();

void initialize_table_zmtIdeControllerTable();
void initialize_table_zmtIdeAtaDiskTable();
int idecntlr_container_load(netsnmp_container* container);
int netsnmp_arch_idedisk_container_load(netsnmp_container* container);
// Fills the controller row from the SATA host's inventory record.
void ideFillController(zmtIdeControllerEntry* row, const struct pci_device_t& host);
// The wear columns of a solid-state row from power-on hours H (-1 unknown) and endurance W.
void ideApplyWear(zmtIdeAtaDiskEntry* row, int hours, int wear);
// The remaining-hours estimate of a row from its columns 20 and 21.
void get_remaining_hours(zmtIdeAtaDiskEntry* row);
// The status of a row whose node did not open or whose health query failed, and of one whose
// health query answered (1 no threshold exceeded, 0 exceeded).
long ideStatusFromHealth(int health, const char* pathState);
int check_ide_drv_status();
void send_idedisk_trap(const zmtIdeAtaDiskEntry* row);
