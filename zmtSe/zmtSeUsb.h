// The USB port table of the system-equipment group (1.3.6.1.4.1.61428.1.2.15): the dual-card
// USB boot device, its event monitoring and traps 1010 to 1014.
#pragma once

#include "agent/mib_table.h"
#include "zmtSe/data_access/usb_vmware.h"

extern const MibTableOf<zmtSeUSBPortEntry> zmtSeUSBPortTable;

// Group initialisation slot: the table, then the device's discovery.
void init_zmtSeUsbPortTable();
void initialize_table_zmtSeUSBPortTable();
void shutdown_table_zmtSeUSBPortTable();

// Cache load: the one row, a copy of the device record (none without the device).
int netsnmp_arch_usbport_container_load(netsnmp_container* container);

// Sends trap 1010 to 1014 with the device record's bindings.
void SendUSBTrap(int trapNumber);
