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
// Sends the trap, frees the list, then runs mib_trap_pass().
void mib_trap_send(long specific, netsnmp_variable_list* vars);
// After a trap: one pass of the agent's event loop without waiting, so the notification leaves
// and the master's answer is taken in. A request served in that pass may start a table load
// that finds its group's lock taken and returns. A pass asked for from inside such a pass (a
// trap sent by a nested load) does nothing.
void mib_trap_pass();
