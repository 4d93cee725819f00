// The system-equipment MIB group (1.3.6.1.4.1.61428.1.2): PCI slots and functions.
#pragma once

#include "agent/mib_table.h"

struct zmtSePciSlotEntry;
struct zmtSePciFunctEntry;

// PCI group initialiser (the "INIT_ZMTSTDPCITABLE" slot): the PCI snapshot, then its tables.
void init_zmtStdPciTable();
// PCI group teardown: frees the snapshot.
void shutdown_zmtStdPciTable();

void initialize_table_zmtSePciSlotTable();
void initialize_table_zmtSePciFunctTable();
const MibTableOf<zmtSePciSlotEntry>& zmtSePciSlotTable_definition();
const MibTableOf<zmtSePciFunctEntry>& zmtSePciFunctTable_definition();
