// The host MIB group (1.3.6.1.4.1.61428.11): operating-system identity, the status arrays,
// the periodic test trap and the group's tables.
#pragma once

#include <cstddef>

// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>
// clang-format on

#include "agent/mib_status.h"
#include "agent/mib_scalars.h"
#include "agent/mib_table.h"
#include "common/distro.h"

// Set by the operating-system identification: 1 when the uname release names ESX.
extern int zmtHostIsEsx;

// Operating-system identification (start-up identification slot).
void zmtHostIdentifyOs();

// Host group initialiser; versionString is the build's version ("<agent version>-<release>").
void init_zmtHost(const char* versionString);

// The scalar group "zmtHostOs": 20 scalars below the base 1.3.6.1.4.1.61428.11.
extern const MibScalarGroup zmtHostOs;

// Periodic test trap 11003 (alarm callback; arguments ignored).
void SendzmtHostGenericTrap(unsigned int clientreg, void* clientarg);

// The group's identity record, filled by the initialiser.
extern distro_id_t zmtHostDistro;

struct hostFsEntry;
extern const MibTableOf<hostFsEntry> zmtHoFileSysTable;

void initialize_table_zmtHoFileSysTable();
void shutdown_table_zmtHoFileSysTable();
