// The Fibre Channel MIB group (1.3.6.1.4.1.61428.16): the scalars, the host controller table
// with one row per port of every FC adapter, the status check and trap 16028.
#pragma once

// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>
// clang-format on

#include "agent/mib_scalars.h"
#include "agent/mib_table.h"

#define FCA_MIB 16          // entry of the MIB status array
#define FCA_HEALTH_BYTE 13  // byte of the health status array
#define FCA_TRAP_STATUS 16028

struct zmtFcaHostCntlrEntry {
    netsnmp_index oid_index;
    oid index[1];
    long slot;
    long modelCode;
    long status;
    long condition;
    long prevStatus;
    char nodeWwn[17];
    char serialNumber[128];
    char slotText[16];
    char portWwn[17];
    char firmwareVersion[256];
    char optionRomVersion[256];
    char pciAddress[16];
};

extern const MibScalarGroup zmtFca;
extern const MibTableOf<zmtFcaHostCntlrEntry> zmtFcaHostCntlrTable;

void init_zmtFibreArray();
int zmtFca_init();
void initialize_table_zmtFcaHostCntlrTable();
int netsnmp_arch_fcahc_container_load(netsnmp_container* container);
// The table's container.
netsnmp_container* zmtFcaHostCntlrTable_container();
int check_FcaHostCntlr_status();
// When the status check is due next (seconds of the suite's clock).
time_t zmtFca_next_scan();
// True while the Fibre Channel lock is taken (a table load then leaves the table as it is).
bool fca_lock_taken();
void zmtFca_deinit();
