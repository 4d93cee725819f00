// Trap forwarding to the host's SNMP targets: the Notify-PDU as the reverse proxy reads it, the
// host's SNMP configuration and management address, and the SNMPv1 trap sent to each target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr const char kHostSnmpConfig[] = "/etc/vmware/snmp.xml";
constexpr int kTrapTargetsMax = 3;
constexpr int kTrapAddrLen = 32;  // address texts: at most 31 characters
constexpr int kVbTextLen = 256;   // name, trap OID and OID value texts
constexpr int kTargetsTextMax = 2047;

// AgentX value types of the bindings (RFC 2741).
constexpr uint16_t kVbInteger = 2;
constexpr uint16_t kVbOctetString = 4;
constexpr uint16_t kVbNull = 5;
constexpr uint16_t kVbOid = 6;
constexpr uint16_t kVbIpAddress = 64;
constexpr uint16_t kVbCounter32 = 65;
constexpr uint16_t kVbGauge32 = 66;
constexpr uint16_t kVbTimeTicks = 67;
constexpr uint16_t kVbOpaque = 68;
constexpr uint16_t kVbCounter64 = 70;
constexpr uint16_t kVbNoSuchObject = 128;
constexpr uint16_t kVbNoSuchInstance = 129;
constexpr uint16_t kVbEndOfMibView = 130;

// What a binding is sent as.
enum class TrapVbKind { Integer, TimeTicks, OctetString, IpAddress, Oid };

struct trap_vb {
    char name[kVbTextLen];          // "1.3.6.1.2.1.1.5.0"
    std::vector<uint32_t> nameOid;  // the same as sub-identifiers
    TrapVbKind kind;
    uint32_t value;                  // Integer, TimeTicks
    std::string bytes;               // OctetString (up to its first zero byte), IpAddress (4)
    std::vector<uint32_t> oidValue;  // Oid
};

// One decoded notification.
struct trap_msg {
    uint32_t timeStamp = 0;         // from sysUpTime
    char trapOid[kVbTextLen] = "";  // from snmpTrapOID, empty when there is none
    std::vector<uint32_t> trapOidSubids;
    std::vector<trap_vb> vbs;  // the bindings to send, in the order decoded
};

// Decodes a Notify-PDU of size bytes: the 20-byte AgentX header, then bindings until
// payload_length bytes are consumed, never beyond size. Fills msg (also on a short message) and
// returns the number of bindings decoded, or -1 when even the header is incomplete.
int decode_notify(const uint8_t* message, size_t size, trap_msg* msg);

// The host's SNMP configuration.
struct host_snmp_conf {
    int enabled = 0;
    int targetCount = 0;
    char targets[kTrapTargetsMax][kTrapAddrLen] = {};
};
// Reads the configuration text: enabled when a line contains "<enable>true", the addresses of
// the "<targets>" lines (at most three in the file; longer than 31 characters are skipped).
void parse_host_snmp_conf(std::string_view text, host_snmp_conf* conf);
// Reads "/etc/vmware/snmp.xml" into the process's configuration. 1 when host SNMP is enabled.
int snmpEnabled();
const host_snmp_conf& host_snmp();

// The address of vmk0 in "localcli network ip interface ipv4 get" output. 0 found, -1 not.
int parse_vmk0_address(std::string_view text, char* addr, size_t len);
// Fills the host address (empty when vmk0 has none).
void get_host_ipaddress();
const char* host_ipaddress();

// The SNMPv1 trap fields of a notification (the standard SNMPv2-to-SNMPv1 mapping).
struct v1_trap_fields {
    std::vector<uint32_t> enterprise;
    long generic = 0;
    long specific = 0;
};
// 0, or -1 when the trap OID is missing or too short to give an enterprise.
int map_v2_to_v1(const trap_msg& msg, v1_trap_fields* v1);

// Sends one SNMPv1 trap to one target address on UDP port `port`. The default sends through
// net-snmp; tests put a recorder in its place (nullptr restores the default).
using TrapSender = void (*)(const char* target, int port, const trap_msg& msg,
                            const v1_trap_fields& v1, const char* agentAddr);
void trap_set_sender(TrapSender sender);
// Community of every trap sent (default "gazebo").
void trap_set_community(const char* community);

// Decodes a notification and sends it as SNMPv1 trap to every target. 1 when its trap OID
// announces a reset of the management processor ("6061"), 0 otherwise.
int send_trap_to_host(const uint8_t* message, int size);

// For tests: sets the configuration and host address without reading the host.
void trap_host_set(const host_snmp_conf& conf, const char* hostAddr);
