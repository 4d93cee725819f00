// The vendor traps of the MIB groups: enterprise 1.3.6.1.4.1.61428, generic 6, the group's
// specific code; the first two bindings are sysName.0 and the trap-flags object.
#pragma once

// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
// clang-format on

// A binding list holding sysName.0 (the host's node name) and the trap flags
// 1.3.6.1.4.1.61428.11.2.11.1.0 = flags.
netsnmp_variable_list* mib_trap_vars(long flags);
// The flags value of a condition: (condition AND 7) shifted left by 2.
long mib_trap_flags(int condition);
// Sends the trap, frees the list, then runs one pass of the agent's event loop without waiting.
void mib_trap_send(long specific, netsnmp_variable_list* vars);
