// Plain records of the NIC group: the host's NICs, their VMkernel interfaces, switches, IPv6
// addresses and routes, and the NIC state the group's tables are served from.
#pragma once

#include <cstdint>

#include "common/pci_lib.h"

// ---- NICs as the host lists them, and what the NIC management call reports ----

struct NicDevice {
    int native;  // 1 when the NIC has no node under /vmfs/devices/char/vmkdriver/
    int devNum;  // number after "vmnic"
    int reserved;
    char devName[128];
    char bdfStr[16];  // segment:bus:device.function as printed
    char driver[128];
    int domain, bus, device, function;
};

#define DUPLEX_HALF 0
#define DUPLEX_FULL 1

struct EthtoolInfo {
    char driver[32];
    char driverVersion[32];
    char firmwareVersion[32];
    char busInfo[32];
    uint8_t duplex;
    uint32_t link_speed;  // Mbit/s; 32 bits, as 100 Gbit/s and faster links need
    uint8_t link_status;  // 1 up, 2 down, 0 unknown
    uint8_t mac[6];
};

#define NIC_STATS_COUNTERS 21

struct NicStats {
    char name[20];
    uint32_t zero;
    uint32_t counter[NIC_STATS_COUNTERS];
};

struct NicPciRecord {
    pci_device_t pci;
    int port;  // 0-based position among the functions of the same bus and device
    int spare[3];
};

// ---- IP configuration ----

#define NIC_MAX_UPLINKS 32
#define NIC_MAX_VSWITCHES 256

struct VSwitchEntry {
    char name[64];
    uint32_t uplinkCount;
    char uplinks[NIC_MAX_UPLINKS][128];
    uint32_t mtu;
};

struct IpTableEntry {
    uint32_t address;  // network byte order
    uint32_t netmask;  // network byte order
    char name[128];
    char vswname[128];
    uint32_t ifcount;
    char uplinks[NIC_MAX_UPLINKS][128];
    uint32_t uplinkIfIndex[NIC_MAX_UPLINKS];
    uint32_t broadcastBit;
    uint32_t mtu;
    uint32_t addressType;  // 1 DHCP, 2 other
    uint32_t ipv6Type;     // 1 DHCP, 2 other
    uint32_t ipv6PrefixLength;
    char addressText[257];
    char ipv6Text[257];
    char netmaskText[257];
    char broadcastText[257];
};

struct Ipv6AddrEntry {
    uint8_t address[16];
    uint32_t addressLength;
    uint32_t prefixLength;
    uint32_t type;     // 2 STATIC, else 3
    uint32_t anycast;  // 1
    uint32_t status;   // 1 PREFERRED, else 5
};

struct RouteInfo {
    char destination[257];
    char netmask[257];
    char interface[257];
};

struct IpRouteEntry {
    uint32_t destination;  // network byte order
    uint32_t mask;
    uint32_t nextHop;
    uint32_t ifIndex;
    uint32_t type;
    uint32_t protocol;
    uint32_t age;
    int32_t metric[5];
};

struct IfDynInfo {
    char address[32];
    char netmask[32];
    char broadcast[32];
    char mac[32];
    char ipv6[257];
    char ipv6Copy[257];  // "N/A" when the NIC is no uplink of any VMkernel interface
    int ipv6PrefixLength;
    int if_status;  // 1 up, 2 down
    int addressType;
    int ipv6Type;
};

// ---- NIC state ----

#define IF_TEXT 257

struct IfPhys {
    uint16_t vendorId, deviceId, subVendorId, subDeviceId;
    char InterfaceName[17];
    int32_t index;  // 1-based; 0 while the NIC never answered
    uint8_t indexBytes[8];
    int32_t constant255;
    uint8_t mac[6];
    int32_t slot;
    int32_t devfn;
    int32_t zero1;
    int32_t irq;
    int32_t minusOne1;
    int32_t zero2;
    int32_t port;
    int32_t minusOne2;
    int32_t bus;
    int32_t duplex;  // 3 full, 2 half
    int32_t condition;
    int32_t status;
    int32_t state;
    int32_t statsValid;
    int32_t flag;
    int32_t speedDuplex;
    uint32_t counters[15];
    char location[IF_TEXT];
    char busInfo[IF_TEXT];
    int32_t speed;  // Mbit/s
    char partNumber[IF_TEXT];
    uint32_t rxOctets;
    uint32_t txOctets;
    char modelName[IF_TEXT];
    int32_t minusOne3;
    char firmwareVersion[IF_TEXT];
    int32_t mtu;
    int32_t savedLinkStatus;  // 0 until first evaluated, then 1 up, 2 down
    uint32_t ifCounters[6];   // NicStats counters 15 to 20
    int32_t everUp;           // -1 until evaluated; 1 once the link was up
    int32_t zero3;
    int64_t lastChange;  // host uptime in seconds at the last link change that raised a trap
    char driver[256];
    char driverVersion[128];
    int32_t iInterfaceNumber;
    int32_t native;
    char bdfStr[16];
    int32_t domain, listBus, listDevice, listFunction;
};

struct IfLog {
    char name[17];
    int32_t index;
    uint8_t adapterIndexBytes[8];
    char description[279];
    int32_t groupType;
    int32_t adapterCount;
    int32_t conditionOk;
    uint8_t MapPhysicalAdapters[17];
    uint8_t zero6[6];
    int32_t two;
    int32_t condition;
    int32_t status;
    int32_t zero1;
    char empty1[IF_TEXT];
    char busInfo[IF_TEXT];
    uint32_t speed;
    int32_t zero2;
    char empty2[IF_TEXT];
    char ipv4Address[IF_TEXT];
    char ipv6Addresses[IF_TEXT];
    char netmask[IF_TEXT];
    char broadcast[IF_TEXT];
    int32_t ipv4Origin;
    int32_t ipv6Origin;
};

struct NicMibVars {
    uint32_t MibCondition;
    uint32_t MapOverallCondition;
    int logCount;
    IfLog* log;
    int physCount;
    IfPhys* phys;
    int ipCount;
    IpTableEntry* ipTable;
    int ipv6Count;
    Ipv6AddrEntry* ipv6;
    int routeCount;
    IpRouteEntry* routes;
};
