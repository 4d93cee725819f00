// IP configuration data access: VMkernel interfaces with their IPv4 and IPv6 addresses, the
// standard and distributed switches joining them to uplink NICs, and the IPv4 routes, from
// the host's localcli listings. Callers hold the NIC lock; nothing here locks or caches.
#pragma once

#include "zmtNic/data_access/listing.h"
#include "zmtNic/data_access/nic_types.h"

#define IP_V4_COUNT_CMD "localcli network ip interface ipv4 get | wc -l"
#define IP_V4_CMD "localcli network ip interface ipv4 get"
#define IP_V6_COUNT_CMD "localcli network ip interface ipv6 address list | wc -l"
#define IP_V6_CMD "localcli network ip interface ipv6 address list"
#define IP_INTERFACE_CMD "localcli network ip interface list"
#define IP_VSWITCH_STD_CMD "localcli network vswitch standard list"
#define IP_VSWITCH_DVS_CMD "localcli network vswitch dvs vmware list"
#define IP_ROUTE_COUNT_CMD "localcli network ip route ipv4 list | wc -l"
#define IP_ROUTE_CMD "localcli network ip route ipv4 list"

// ---- parsers (text in, records out) ----

// Rows of a listing with two header lines, from its "| wc -l" output: n - 2, unbounded below.
int ip_count_from_lines(const NicLines& wc);

// "Name IPv4-Address Netmask Broadcast Address-Type ..." rows into up to count entries.
void ip_parse_ipv4(const NicLines& listing, int count, IpTableEntry* entries);

// IPv6 addresses of each interface appended to its IPv6 text.
void ip_parse_ipv6_addrs(const NicLines& listing, int count, IpTableEntry* entries);

// The switch each interface sits on: its portset, or its VDS name on a distributed switch.
void ip_parse_interface_list(const NicLines& listing, int count, IpTableEntry* entries);

// Standard switches, then distributed ones, into table (at most max in all). Returns the count.
int ip_parse_vswitches(const NicLines& standard, const NicLines& dvs, VSwitchEntry* table, int max);

// Uplinks and MTU of each interface's switch.
void ip_assign_switches(int count, IpTableEntry* entries, const VSwitchEntry* table, int n);

// IPv6 address rows into up to count entries.
void ip_parse_ipv6_table(const NicLines& listing, int count, Ipv6AddrEntry* entries);

// The 16 bytes of an IPv6 address text; false when it does not parse.
bool ip_parse_ipv6_bytes(std::string_view text, uint8_t out[16]);

// Route rows into up to count records; returns the number read.
int ip_parse_routes(const NicLines& listing, int count, RouteInfo* out);

// Rebuilds the route array of vars from a route list and the interface array of vars.
int ip_build_routes(const RouteInfo* routes, int count, NicMibVars& vars);

// Addressing of one NIC from the interfaces it is an uplink of.
int vmw_get_ip(const char* name, IfDynInfo* info, int count, const IpTableEntry* entries);

// ---- host access ----

int get_numIPs();
int get_numIPV6s();
void update_ipAddressTable(int count, IpTableEntry* entries);
void update_ipv6_addrs(int count, IpTableEntry* entries);
void update_vswitch_names(int count, IpTableEntry* entries);
void update_vmnic_names(int count, IpTableEntry* entries);
void update_ipv6AddressTable(int count, Ipv6AddrEntry* entries);
// New RouteInfo array in *out (caller frees with free()), count in *count.
void vmw_get_route_info(RouteInfo** out, int* count);
int get_dynamic_interface_info_native_common(const IfPhys* nic, IfDynInfo* info, int count,
                                             const IpTableEntry* entries);

void refreshIpTable(int flag, NicMibVars& vars);
void refreshIpv6Table(int flag, NicMibVars& vars);
void refreshRouteTable(int flag, NicMibVars& vars);
