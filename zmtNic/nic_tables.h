// The NIC group's tables served from the NIC state besides the logical-interface map: the
// physical adapter table, and the standard interface count, interface, IPv4 address, IPv4
// route and IPv6 address tables. Each cache load takes the NIC lock, asks for a fresh state and
// copies it into the rows with the table's fill function (free of host access, for the tests).
#pragma once

// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>
// clang-format on

#include <cstdint>

#include "agent/mib_scalars.h"
#include "agent/mib_table.h"
#include "zmtNic/data_access/nic_types.h"

// Text columns of the adapter table: up to 256 bytes, as the NIC record keeps them.
#define NIC_TABLE_TEXT IF_TEXT

// ---- zmtNicIfPhysAdapterTable (1.3.6.1.4.1.61428.18.2.3.1) ----

struct zmtNicIfPhysAdapterEntry {
    netsnmp_index oid_index;
    oid index[1];
    uint8_t indexBytes[4];
    int32_t constant255;
    uint8_t mac[6];
    int32_t slot;
    int32_t zero1;
    int32_t irq;
    int32_t minusOne1;
    int32_t zero2;
    int32_t port;
    int32_t duplex;  // 2 half, 3 full while the link is up; 1 otherwise
    int32_t condition;
    int32_t status;
    int32_t state;
    int32_t statsValid;
    uint32_t counters[15];  // columns 16 to 30
    char location[NIC_TABLE_TEXT];
    char partNumber[NIC_TABLE_TEXT];
    uint32_t speedBits;  // bit/s while up and below 4295 Mbit/s, else 0
    int32_t speedDuplex;
    int32_t minusOne35;   // set when the row is created
    uint32_t speedMbits;  // Mbit/s while up, else 0
    uint32_t rxOctets;
    uint32_t txOctets;
    char modelName[NIC_TABLE_TEXT];
    int32_t minusOne40;
    char firmwareVersion[NIC_TABLE_TEXT];
    int32_t minusOne42;
    char bdfStr[16];
};

extern const MibTableOf<zmtNicIfPhysAdapterEntry> zmtNicIfPhysAdapterTable;

void initialize_table_zmtNicIfPhysAdapterTable();
void shutdown_table_zmtNicIfPhysAdapterTable();
int netsnmp_arch_ifphys_container_load(netsnmp_container* container);
// Copies one NIC into its row (column 35 is the row's own, set at creation).
void zmtNicIfPhys_fill(zmtNicIfPhysAdapterEntry* row, const IfPhys& nic);
// Rows for every NIC of a state: found by index or created. Returns the container size.
int zmtNicIfPhys_copy(netsnmp_container* container, const NicMibVars& vars);

// ---- ifNumber (1.3.6.1.2.1.2.1) and interfaceTable (1.3.6.1.2.1.2.2) ----

struct interfaceEntry {
    netsnmp_index oid_index;
    oid index[1];
    char descr[256];  // adapter model name, a DisplayString of at most 255 characters
    int32_t mtu;
    uint32_t speed;  // bit/s, 4294967295 from 4295 Mbit/s up
    uint8_t mac[6];
    int32_t adminStatus;  // 1 once the link has been up, else 2
    int32_t operStatus;   // saved link status: 1 up, 2 down, 0 before the first evaluation
    uint32_t lastChange;  // hundredths of a second
    uint32_t inOctets;
    uint32_t inUcastPkts;
    uint32_t inNUcastPkts;
    uint32_t inDiscards;
    uint32_t inErrors;
    uint32_t outOctets;
    uint32_t outUcastPkts;
    uint32_t outNUcastPkts;
    uint32_t outDiscards;
    uint32_t outErrors;
};

extern const MibTableOf<interfaceEntry> interfaceTable;
extern const MibScalarGroup interfaceIfNumber;

void initialize_table_interfaceTable();
void shutdown_table_interfaceTable();
void initialize_interfaceIfNumber();
void shutdown_interfaceIfNumber();
int netsnmp_arch_interface_container_load(netsnmp_container* container);
void interface_fill(interfaceEntry* row, const IfPhys& nic);
int interface_copy(netsnmp_container* container, const NicMibVars& vars);

// ---- ipAddrTable (1.3.6.1.2.1.4.20) ----

struct ipAddressEntry {
    netsnmp_index oid_index;
    oid index[1];
    uint32_t address;  // network byte order
    int32_t ifIndex;
    uint32_t netmask;  // network byte order
    int32_t broadcastBit;
    int32_t reasmMaxSize;  // MTU of the interface's switch
};

extern const MibTableOf<ipAddressEntry> ipAddressTable;

void initialize_table_ipAddressTable();
void shutdown_table_ipAddressTable();
int netsnmp_arch_ipAddress_container_load(netsnmp_container* container);
// One row per VMkernel interface and uplink, numbered from 1. Returns the container size.
int ipAddress_copy(netsnmp_container* container, const NicMibVars& vars);

// ---- ipRouteTable (1.3.6.1.2.1.4.21) ----

struct ipRouteEntry {
    netsnmp_index oid_index;
    oid index[1];
    uint32_t destination;  // network byte order
    int32_t ifIndex;
    int32_t metric[5];  // columns 3 to 6 and 12
    uint32_t nextHop;
    int32_t type;
    int32_t protocol;
    int32_t age;
    uint32_t mask;
};

extern const MibTableOf<ipRouteEntry> ipRouteTable;

void initialize_table_ipRouteTable();
void shutdown_table_ipRouteTable();
int netsnmp_arch_ipRoute_container_load(netsnmp_container* container);
// Rows 1 to the route count overwritten; rows beyond stay. Returns the container size.
int ipRoute_copy(netsnmp_container* container, const NicMibVars& vars);

// ---- ipv6AddrTable (1.3.6.1.2.1.55.1.8) ----

struct ipv6AddrEntry {
    netsnmp_index oid_index;
    oid index[1];
    uint8_t address[16];
    uint32_t addressLength;  // 16, or 0 for a text that did not parse
    int32_t prefixLength;
    int32_t type;
    int32_t anycast;
    int32_t status;
};

extern const MibTableOf<ipv6AddrEntry> ipv6AddrTable;

void initialize_table_ipv6AddrTable();
void shutdown_table_ipv6AddrTable();
int netsnmp_arch_ipv6Addr_container_load(netsnmp_container* container);
// One row per IPv6 address, numbered from 1. Returns the container size.
int ipv6Addr_copy(netsnmp_container* container, const NicMibVars& vars);

// The common frame of the loads: the NIC lock, a fresh state, copy, log the container size
// under the table's short name, unlock. 0 with nothing changed when the lock is taken, -1 when
// there is no state, else 0.
int zmtNic_table_load(netsnmp_container* container, const char* name,
                      int (*copy)(netsnmp_container*, const NicMibVars&));
