// The host MIB group (1.3.6.1.4.1.61428.11): operating-system identity, the status arrays,
// the periodic test trap and the group's tables.
#pragma once

#include <cstddef>

// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>
// clang-format on

#include "common/distro.h"
#include "zmtHost/status.h"

// Set by the operating-system identification: 1 when the uname release names ESX.
extern int zmtHostIsEsx;

// Operating-system identification (start-up identification slot).
void zmtHostIdentifyOs();

// Host group initialiser; versionString is the build's version ("<agent version>-<release>").
void init_zmtHost(const char* versionString);

// Variable handler of the scalar group "zmtHostOs".
u_char* var_zmtHostOs(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                      WriteMethod** write_method);

// The scalar group: 20 variables below the base 1.3.6.1.4.1.61428.11.
extern const struct variable4 zmtHostOs_variables[20];
extern const oid zmtHostOs_variables_oid[8];

// Periodic test trap 11003 (alarm callback; arguments ignored).
void SendzmtHostGenericTrap(unsigned int clientreg, void* clientarg);

// The group's identity record, filled by the initialiser.
extern distro_id_t zmtHostDistro;

struct MibTableDef;

void initialize_table_zmtHoFileSysTable();
void shutdown_table_zmtHoFileSysTable();
const MibTableDef& zmtHoFileSysTable_definition();
