// The NIC state of the agent: the physical NICs with everything the NIC tables serve, one
// logical interface per NIC, the VMkernel interface, IPv6 address and route arrays, and the
// two NIC conditions. Refreshed at most once a minute on demand, checked for link changes
// every 30 seconds from the main loop; link changes raise traps 18011 and 18012.
#pragma once

// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
// clang-format on

#include "zmtNic/data_access/nic_types.h"

#define ZMTNIC_MIB 18
#define ZMTNIC_HEALTH_BYTE 14
#define ZMTNIC_TRAP_RESTORED 18011
#define ZMTNIC_TRAP_LOST 18012
#define ZMTNIC_REFRESH_PERIOD 60
#define ZMTNIC_CHECK_PERIOD 30

extern NicMibVars g_NicMibVars;

// One-time set-up: lock, state, NIC PCI index. 0, or -1 when the lock cannot be created.
int InitLibZmtNic();

// Takes the NIC lock: 0 when taken, else the lock's error (a nested attempt by the same
// thread fails instead of blocking).
int lock_mibvar_mutex();
int unlock_mibvar_mutex();
// True while the NIC lock is taken (a load then leaves its table as it is).
bool nic_lock_taken();

// Refreshes the state when due; the caller holds the lock. Null while no refresh got past the
// NIC scan.
NicMibVars* iGetLogicalInfo();

// The 30-second link check of the main loop's rotation. Returns 0.
int check_nic_link_status();
// When the link check is due next (seconds of the suite's clock).
time_t nic_check_due();

// Sends trap 18011 or 18012 for the NIC at position pos (0-based). 0, or 1 for a bad position.
int send_zmtnic_trap(int trap, int pos);

// The ten bindings of that trap (null for a bad trap number or position); caller frees.
netsnmp_variable_list* zmtnic_trap_vars(int trap, int pos);

int get_Mellanox_port(int pos, int bus, int device, int function);
void updateIpAddrIfIndex();

// Physical NIC count and the logical interfaces' condition, read under the lock after a
// refresh; 0 when the lock cannot be taken.
int zmtNicPhysCount();
int zmtNicMapOverallCondition();

// Group shutdown: frees the NIC PCI index, marks the state uninitialised, destroys the lock.
void shutdown_zmtNicState();

// ---- the decisions, free of host access ----

// Speed-duplex code of a link speed in Mbit/s.
int nicSpeedDuplexCode(int speed, bool fullDuplex);

// Folds one NIC's condition into an aggregate condition.
uint32_t nicAggregate(uint32_t result, int condition, int everUp);

// Runs the link-state machine on a NIC with current link status w (1 up, 2 down). Returns the
// trap to send (ZMTNIC_TRAP_RESTORED, ZMTNIC_TRAP_LOST) or 0; a trap sets lastChange to uptime.
int nicLinkStateMachine(IfPhys& nic, int w, long uptime);

// Fills a logical interface from its NIC and the NIC's addressing.
void nicFillIfLog(IfLog& log, const IfPhys& nic, const IfDynInfo& dyn);

// Replaces the trap sender (tests); null restores send_zmtnic_trap.
void zmtnic_set_trap_sender(int (*sender)(int trap, int pos));
