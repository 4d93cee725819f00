// Logical entity data: the hypervisor's own SNMP agent (community, management address,
// engine ID), collected from "localcli --formatter=xml system snmp get" and the product's
// interface-listing script, at most every 120 seconds.
#pragma once

#include "agent/mib_table.h"
#include "entityMIB/data_access/entlogical_parse.h"

// Transport domains: snmpUDPDomain and snmpUDPIPv6Domain (TRANSPORT-ADDRESS-MIB).
#define ENTLOGICAL_TDOMAIN_LEN 9

struct EntLogicalData {
    EntLogicalConfig config;
    EntLogicalAddress address;
    oid tDomain[ENTLOGICAL_TDOMAIN_LEN];
    char description[256];  // "<versionFullLong> SNMP Agent over <IPv4|IPv6>"
};

struct entLogicalEntry {
    netsnmp_index oid_index;
    oid index[1];
    char descr[256];
    char community[128];
    char tAddress[64];
    oid tDomain[ENTLOGICAL_TDOMAIN_LEN];
    char contextEngineId[128];
    char contextName[128];
};

// Clears the logical data and the poll state (start-up).
void netsnmp_arch_entityLogical_init();

// Collects the data when the 120-second poll period has passed; otherwise, and when a command
// fails, the data stay as last collected.
void get_entlogdata();

// The data as last collected.
const EntLogicalData& entLogical_data();

// Cache load: one row, index 1, while the host's SNMP agent is enabled; none otherwise.
// 0, or -1 when the row cannot be allocated.
int entityLogical_container_load(netsnmp_container* container);
