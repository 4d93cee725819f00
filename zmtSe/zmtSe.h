// The system-equipment MIB group (1.3.6.1.4.1.61428.1.2): PCI slots and functions, NVMe drives.
#pragma once

#include "agent/mib_scalars.h"
#include "agent/mib_table.h"

struct zmtSePciSlotEntry;
struct zmtSePciFunctEntry;
struct zmtSePcieDiskEntry;

// PCI group initialiser (the "INIT_ZMTSTDPCITABLE" slot): the PCI snapshot, its tables, the
// NVMe drive table and scalar.
void init_zmtStdPciTable();
// PCI group teardown: frees the snapshot.
void shutdown_zmtStdPciTable();

void initialize_table_zmtSePciSlotTable();
void initialize_table_zmtSePciFunctTable();
const MibTableOf<zmtSePciSlotEntry>& zmtSePciSlotTable_definition();
const MibTableOf<zmtSePciFunctEntry>& zmtSePciFunctTable_definition();

// The NVMe drive table and the group's condition scalar.
void initialize_table_zmtSePcieDiskTable();
void init_zmtSePcieDisk();
const MibTableOf<zmtSePcieDiskEntry>& zmtSePcieDiskTable_definition();
const MibScalarGroup& zmtSePcieDisk_scalars();
// NVMe status check of the main-loop rotation.
void zmtSe_check_nvme();
