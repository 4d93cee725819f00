// The simulated processor's configuration: its network settings and initial variables.
//
// Text format, one "key = value" per line, '#' starts a comment:
//   ipv4.address = 10.20.30.40        (also netmask, gateway, dns; dotted text)
//   ipv4.mac = 94:40:c9:3a:10:7e      ipv4.mtu = 1500     ipv4.errcode = 0
//   ipv4.option_bits = 0x5            ipv4.nic_condition = 2
//   ipv4.hostname / ipv4.nic_name / ipv4.domain = text
//   ipv6.errcode = 0   ipv6.enabled = 1   ipv6.ipv4_enabled = 1   ipv6.dhcp_options = 0
//   ipv6.address = ADDR/PREFIX [source=N] [state=N]   (repeatable, at most 12; state 0 active)
//   ipv6.dns = ADDR (repeatable, at most 3)   ipv6.gateway = ADDR
//   ipv6.route1_dest = ADDR/PREFIX ... ipv6.route3_gate
//   var.NAME = u8:N | u16:N | u32:N | hex:0a0b... | text:STRING   (initial variables)
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct Ipv6Entry {
    uint8_t addr[16] = {};
    uint8_t prefix = 0;
    uint8_t source = 0;
    uint8_t state = 0;
};

struct NetSettings {
    // IPv4 settings (command 0x0032). Addresses in dotted order.
    uint32_t v4Errcode = 0;
    uint32_t optionBits = 0;
    uint8_t nicCondition = 0;
    uint16_t mtu = 0;
    uint8_t mac[6] = {};
    uint8_t address[4] = {};
    uint8_t netmask[4] = {};
    uint8_t gateway[4] = {};
    uint8_t dns[4] = {};
    std::string hostname;
    std::string nicName;
    std::string domain;
    // IPv6 settings (command 0x0120).
    uint32_t v6Errcode = 0;
    bool ipv6Enabled = false;
    bool ipv4Enabled = false;
    uint32_t dhcpOptions = 0;
    std::vector<Ipv6Entry> v6Addresses;
    std::vector<Ipv6Entry> v6Dns;
    Ipv6Entry v6Gateway;
    Ipv6Entry v6Routes[6];  // route1_dest, route1_gate, ... route3_gate
};

using VarValue = std::vector<uint8_t>;

struct SimConfig {
    NetSettings net;
    std::vector<std::pair<std::string, VarValue>> vars;
    // Command-line settings for the services ("snmp-port", "trap-port", "community": the
    // loopback ports and community of the AgentX master the proxy service relays to).
    std::map<std::string, std::string> options;
};

// Parses configuration text into cfg (keys not given keep their values). On failure returns
// false with "line N: reason" in *error.
bool parseConfig(std::string_view text, SimConfig* cfg, std::string* error);
bool loadConfigFile(const std::string& path, SimConfig* cfg, std::string* error);

// Sets one network key from its values (several for the list keys; none clears a list).
bool setNetKey(NetSettings* net, std::string_view key, const std::vector<std::string>& values,
               std::string* error);
// The network settings as configuration text.
std::string formatNetSettings(const NetSettings& net);

// Variable names: 1 to 32 printable characters without blanks or '='.
bool validVarName(std::string_view name);
// Parses a variable value ("u32:5", "hex:0a0b", ...).
bool parseVarValue(std::string_view text, VarValue* out, std::string* error);
std::string hexText(const VarValue& v);
// Parses hex digits, two per byte.
bool parseHex(std::string_view hex, std::vector<uint8_t>* out);
