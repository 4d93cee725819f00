// The host group's memory scalars and its running and installed software tables.
#pragma once

#include <cstdint>
#include <ctime>

// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>
// clang-format on

#include "agent/mib_table.h"
#include "zmtHost/libzmthost/swrun.h"
#include "zmtHost/libzmthost/swver.h"

// Initialises the software version, installed and running tables and the memory scalars, in
// that order (part of the host group initialiser).
void init_zmtHostSoftwareAndMemory();

// ----- memory scalars (1.3.6.1.4.1.61428.11.2.13) -----
struct zmtHostMemState {
    int32_t totalPhysMB;
    int32_t freePhysMB;
    int32_t totalPagingMB;
    int32_t freePagingMB;
    time_t nextRefresh;  // no refresh before this time (seconds of the suite's clock)
};
extern zmtHostMemState zmtHostMem;

void init_zmtHostOsMem();
// Refreshes the four values from the kernel statistics, at most every 300 seconds.
void update_mem_info();
int handle_zmtHostOsMem(netsnmp_mib_handler* handler, netsnmp_handler_registration* reginfo,
                        netsnmp_agent_request_info* reqinfo, netsnmp_request_info* requests);

// ----- tables -----
void initialize_table_zmtHoSwVer();
void initialize_table_hrSWInstalledTable();
void initialize_table_hrSWRunTable();
void initialize_table_zmtHoSwRunning();

const MibTableOf<swverEntry>& zmtHoSwVer_definition();
const MibTableOf<hrSWInstalledEntry>& hrSWInstalledTable_definition();
const MibTableOf<hrSWRunEntry>& hrSWRunTable_definition();
const MibTableOf<swrunEntry>& zmtHoSwRunning_definition();
