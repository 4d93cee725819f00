// The NIC MIB group (1.3.6.1.4.1.61428.18): group start-up and shutdown, the scalars, the
// logical interfaces' overall condition and the logical-interface map table.
#pragma once

// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>
// clang-format on

#include "agent/mib_table.h"
#include "zmtNic/data_access/nic_types.h"

#define ZMTNIC_MAJOR 1
#define ZMTNIC_MINOR 45

void init_zmtNic();
void shutdown_zmtNic();

// The main loop's NIC turn.
void zmtNic_rotation();

// One row of zmtNicIfLogMapTable: a logical interface and what the row serves of its NIC.
struct zmtNicIfLogMapEntry {
    netsnmp_index oid_index;
    oid index[1];
    uint8_t adapterIndexBytes[4];
    char description[279];
    int32_t groupType;
    int32_t adapterCount;
    int32_t conditionOk;
    uint8_t MapPhysicalAdapters[17];
    uint8_t mac[6];
    int32_t two;
    int32_t condition;
    int32_t status;
    int32_t everUp;
    int64_t lastChange;  // host uptime in seconds
    int32_t speed;       // Mbit/s
    char ipv6Addresses[257];
    char name[17];
    int32_t ipv6Origin;
    char bdfStr[16];
};

extern const MibTableOf<zmtNicIfLogMapEntry> zmtNicIfLogMapTable;

void initialize_table_zmtNicIfLogMapTable();
void shutdown_table_zmtNicIfLogMapTable();
// Cache load: copies the logical interfaces of a fresh NIC state into the rows.
int netsnmp_arch_iflog_container_load(netsnmp_container* container);
// Copies one logical interface and its NIC into a row.
void zmtNicIfLogMap_fill(zmtNicIfLogMapEntry* row, const IfLog& log, const IfPhys& nic);

// Scalar handlers.
int zmtNic_handler(netsnmp_mib_handler* handler, netsnmp_handler_registration* reginfo,
                   netsnmp_agent_request_info* reqinfo, netsnmp_request_info* requests);
int zmtNicIfLogMapOverallCondition_handler(netsnmp_mib_handler* handler,
                                           netsnmp_handler_registration* reginfo,
                                           netsnmp_agent_request_info* reqinfo,
                                           netsnmp_request_info* requests);
