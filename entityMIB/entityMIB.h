// The Entity MIB: entPhysicalTable (1.3.6.1.2.1.47.1.1.1), one row for the server, and
// entLogicalTable (1.3.6.1.2.1.47.1.2.1), one row for the hypervisor's SNMP agent while it is
// enabled.
#pragma once

#include "agent/mib_table.h"

struct entPhysicalEntry;
struct entLogicalEntry;

// Group initialiser (the "INITIALIZING ENTITY MIB" slot): data set-up and both tables.
void init_entityMIB();

void initialize_table_entityPhysical();
void initialize_table_entityLogical();
const MibTableOf<entPhysicalEntry>& entityPhysical_definition();
const MibTableOf<entLogicalEntry>& entityLogical_definition();
