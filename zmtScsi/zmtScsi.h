// The SCSI MIB group (1.3.6.1.4.1.61428.5): its scalars, the SAS HBA table and the SAS
// physical drive table with the drive status check and trap 5022.
#pragma once

// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>
// clang-format on

#include "agent/mib_scalars.h"
#include "agent/mib_table.h"

struct SasPhyDrv;

// The SCSI entry of zmtHostMibStatusArray and byte of zmtHostMibHealthStatusArray.
constexpr int kScsiMib = 5;

void init_zmtScsi();
void zmtScsi_deinit();
extern const MibScalarGroup zmtScsi;

struct zmtSasHbaEntry {
    netsnmp_index oid_index;
    oid index[1];
    char location[128];
    long model;
    long status;
    long condition;
    long overall;
    char serial[81];
    char firmware[17];
    char bios[33];
    char pciAddress[32];
};

struct zmtSasPhyDrvEntry {
    netsnmp_index oid_index;
    oid index[2];  // HBA index, drive index
    char location[256];
    char model[41];
    long status;
    long condition;
    char fwRev[5];
    long sizeMB;
    unsigned long usedRealloc;
    char serial[41];
    long membership;
    long rotSpeed;
    char osName[256];
    long placement;
    long hotPlug;
    long driveType;
    char sasAddress[17];
    long mediaType;
    long wearStatus;
    unsigned long powerOnHours;
    unsigned long enduranceUsed;
    unsigned long remainingHours;
    long const23, const24, const25;
    unsigned long temperature;
    unsigned long tempThreshold;
    char enclProduct[128];
    char enclRevision[128];
    char enclVendor[128];
    char enclSerial[128];
    char hbaLocation[128];  // the HBA row's hardware location, for the trap
};

extern const MibTableOf<zmtSasHbaEntry> zmtSasHbaTable;
extern const MibTableOf<zmtSasPhyDrvEntry> zmtSasPhyDrvTable;
netsnmp_container* zmtSasHbaTable_container();
netsnmp_container* zmtSasPhyDrvTable_container();

void initialize_table_zmtSasHbaTable();
void initialize_table_zmtSasPhyDrvTable();
int netsnmp_arch_sashba_container_load(netsnmp_container* container);
int netsnmp_arch_sasphydrv_container_load(netsnmp_container* container);
// Fills one row from one drive record; the pass-through reads on the drive's node.
void load_Disk_Data(zmtSasPhyDrvEntry* row, SasPhyDrv* drive);
// Applies the endurance reading W (and the hours already in the row) to a solid-state row.
void sasApplyWear(zmtSasPhyDrvEntry* row, SasPhyDrv* drive, int wear);
int check_sasdrv_status();
void send_sasphydrv_trap(const zmtSasPhyDrvEntry* row);
