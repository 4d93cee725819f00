// Parsers of the host's SNMP agent description: the XML form of "localcli system snmp get" and
// the management-interface listing of "intf-mgmt.py". Text in, values out; no I/O.
#pragma once

#include <cstddef>
#include <string_view>

// The hypervisor SNMP agent's configuration as the XML listing gives it.
struct EntLogicalConfig {
    char community[128];
    char engineId[128];
    char contextEngineId[128];  // the engine ID when SNMPv3 users exist, else empty
    char contextName[128];
    int snmpEnabled;
};

// The management address from the interface listing.
struct EntLogicalAddress {
    char tAddress[64];
    char protocol[8];  // "IPv4" or "IPv6"
    bool ipv6;         // transport domain 1.3.6.1.2.1.100.1.2 instead of .1
};

// True when the listing may be parsed: its first line contains "xml", or it is empty.
bool entLogical_snmp_output_ok(std::string_view output);

// Parses the XML listing into cfg, which starts cleared: the first community, the enabled
// flag and, while enabled, the engine ID and whether SNMPv3 users exist.
void entLogical_parse_snmp_xml(std::string_view output, EntLogicalConfig* cfg);

// Finds the management address: the IPv4 address of the first "IPv4" line, or else, from the
// line after it when that is an "IPv6" line, the first address that is not link-local.
// Returns true with addr filled; false (addr untouched) when there is no such address.
bool entLogical_parse_intf(std::string_view output, EntLogicalAddress* addr);
