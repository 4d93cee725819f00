// The channel's packets as the management processor sees them: the 8-byte header of every
// packet and the proxy service's commands and bodies. Declared here from the channel's own
// layouts (all multi-byte fields little-endian, offsets from the start of the packet), so the
// simulator checks the suite's packets instead of sharing the suite's declarations of them.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

// Header of every packet: the whole length, a sequence number, the command and the service.
struct ChanHeader {
    uint16_t pktsize;
    uint16_t seqno;
    uint16_t cmdno;
    uint16_t svc;
};

#pragma pack(pop)
static_assert(sizeof(ChanHeader) == 8, "channel header");

namespace wire {

// The sixteen channel nodes and the driver's marker, as the host opens them.
constexpr int kZarnioChannels = 16;
constexpr const char kZarnioNodeBase[] = "/vmfs/devices/char/vmkdriver/zarnio-d0ccb";
constexpr const char kZarnioDriverMarker[] = "/vmfs/devices/zarnio-d0ccb0";
constexpr size_t kZarnioMaxPacket = 4096;

// Services of the processor itself; the daemons' services are theirs.
constexpr uint16_t kMpchSvcMgmt = 0;
constexpr uint16_t kMpchSvcIpmi = 1;
// Management commands (service 0); the answer's cmdno has bit 15 set.
constexpr uint16_t kMpchCmdIPv4 = 0x0032;
constexpr uint16_t kMpchCmdIPv6 = 0x0120;

// IPMI over the channel (service 1): the request's header words, NetFN/LUN, command, data; the
// answer the same with a completion code before its data.
constexpr size_t kIpmiRequestHeader = 10;
constexpr uint8_t kIpmiNetFnOem = 0x36;
constexpr uint8_t kIpmiCmdNvramAccess = 0x02;
// OEM NVRAM access: sub-type, size, name and zero byte (and for a write the data); the answer
// sub-type, status, size, data.
constexpr uint8_t kNvramSubTypeRead = 4;
constexpr uint8_t kNvramSubTypeWrite = 5;
constexpr uint8_t kNvramStatusNoVariable = 0x88;
constexpr size_t kNvramRequestData = 3;  // offset of the name in the request

#pragma pack(push, 1)

struct IpmiAnswer {
    ChanHeader hdr;
    uint8_t netfnLun;  // LUN in bits 0-1, NetFN in bits 2-7
    uint8_t command;
    uint8_t completionCode;
    uint8_t data[501];
};

// Processor IPv4 settings (answer to 0x0032); IPv4 addresses with their last octet first.
struct Ipv4Settings {
    ChanHeader hdr;
    uint32_t errcode;
    uint32_t rsvd;
    uint32_t optionBits;
    char resv[3];
    char nicCondition;
    uint16_t mtu;
    uint8_t mac[6];
    uint8_t address[4];
    uint8_t netmask[4];
    uint8_t gateway[4];
    uint8_t dns[4];
    char hostName[50];
    char nicName[50];
    char domain[128];
};

struct V6Slot {
    uint8_t addr[16];  // network order
    uint8_t prefix;
    uint8_t source;
    uint8_t state;
    uint8_t reserved;
};

// Processor IPv6 settings (answer to 0x0120).
struct Ipv6Settings {
    ChanHeader hdr;
    uint32_t errcode;
    uint32_t options;  // bit 0 IPv6 enabled, bit 1 IPv4 enabled
    uint32_t dhcpOptions;
    V6Slot address[12];
    uint32_t reserved1[5];
    V6Slot dns[3];
    V6Slot gateway;
    V6Slot routes[6];  // destination and gateway of three routes
    uint32_t reserved2[8];
};

#pragma pack(pop)

static_assert(sizeof(IpmiAnswer) == 512 && offsetof(IpmiAnswer, data) == 11, "IPMI answer");
static_assert(sizeof(Ipv4Settings) == 276 && offsetof(Ipv4Settings, address) == 32 &&
                  offsetof(Ipv4Settings, hostName) == 48 && offsetof(Ipv4Settings, domain) == 148,
              "IPv4 settings");
static_assert(sizeof(V6Slot) == 20, "IPv6 slot");
static_assert(sizeof(Ipv6Settings) == 512 && offsetof(Ipv6Settings, address) == 20 &&
                  offsetof(Ipv6Settings, dns) == 280 && offsetof(Ipv6Settings, gateway) == 340 &&
                  offsetof(Ipv6Settings, routes) == 360 && offsetof(Ipv6Settings, reserved2) == 480,
              "IPv6 settings");

// Proxy commands. Bit 15 marks an answer to one of the other side's packets.
constexpr uint16_t kCmdHello = 0x0093;           // forward hello and farewell
constexpr uint16_t kCmdRevHello = 0x0193;        // reverse hello, farewell and connect
constexpr uint16_t kCmdHelloAnswer = 0x8093;     // to the forward hello
constexpr uint16_t kCmdRevHelloAnswer = 0x8193;  // to the reverse hello
constexpr uint16_t kCmdAgentx = 0x0094;          // AgentX PDU, both directions
constexpr uint16_t kCmdAgentxResponse = 0x8094;  // the agent's Response-PDU
constexpr uint16_t kCmdLogText = 0x0095;
constexpr uint16_t kCmdLogTextAck = 0x8095;
constexpr uint16_t kCmdShutdown = 0x0195;
constexpr uint16_t kCmdShutdownAck = 0x8195;
constexpr uint16_t kCmdEhAction = 0x0096;
constexpr uint16_t kCmdEhActionAnswer = 0x8096;

// Request words of the hellos (offset 8).
constexpr uint16_t kHello = 1;
constexpr uint16_t kHelloBye = 2;
constexpr uint16_t kHelloConnect = 3;  // reverse only
constexpr uint16_t kHelloWord = 4;     // offset 10 of the forward hello

// Shutdown actions (offset 8 of a shutdown request).
constexpr uint32_t kShutdownReboot = 0x1;
constexpr uint32_t kShutdownAbort = 0x2;

constexpr size_t kPacketMax = 4096;  // one channel packet
constexpr size_t kCarrierHeader = 16;
constexpr size_t kAgentxMax = kPacketMax - kCarrierHeader;  // AgentX bytes in one packet
constexpr size_t kAgentxHeader = 20;                        // RFC 2741 header
constexpr uint8_t kAgentxResponse = 18;                     // PDU type of a Response
constexpr size_t kEhTextMax = 256;  // text of a host configuration change, from offset 8

inline ChanHeader makeHdr(size_t pktsize, unsigned seqno, uint16_t cmdno, uint16_t svc) {
    return ChanHeader{static_cast<uint16_t>(pktsize), static_cast<uint16_t>(seqno), cmdno, svc};
}

// A carrier packet's size for len AgentX bytes: with its header, up to a multiple of 16.
constexpr size_t carrierSize(size_t len) {
    return (len + kCarrierHeader + 15) / 16 * 16;
}

#pragma pack(push, 1)

// AgentX carrier packet: error code, AgentX length, the PDU as it travels on the agent's socket.
struct AgentxPacket {
    ChanHeader hdr;
    uint32_t errcode;
    uint32_t agentxLen;
    uint8_t agentx[kAgentxMax];
};

// Log text to the host: text length, then the text from offset 16.
struct LogTextPacket {
    ChanHeader hdr;
    uint16_t len;
    uint8_t rsvd[6];
    char text[kPacketMax - 16];
};

// Shutdown, reboot or abort request to the host; the reason ends with a zero byte.
struct ShutdownPacket {
    ChanHeader hdr;
    uint32_t action;
    uint32_t delay;  // seconds
    char reason[kPacketMax - 16];
};

// The answer to a hello; the reverse hello's answers also carry an index and "more".
struct HelloAnswer {
    ChanHeader hdr;
    uint32_t errcode;
    uint16_t idx;
    uint16_t more;  // non-zero while further answers follow
};

#pragma pack(pop)

static_assert(offsetof(AgentxPacket, errcode) == 8 && offsetof(AgentxPacket, agentxLen) == 12 &&
                  offsetof(AgentxPacket, agentx) == 16 && sizeof(AgentxPacket) == kPacketMax,
              "carrier packet");
static_assert(offsetof(LogTextPacket, len) == 8 && offsetof(LogTextPacket, text) == 16, "log text");
static_assert(offsetof(ShutdownPacket, action) == 8 && offsetof(ShutdownPacket, delay) == 12 &&
                  offsetof(ShutdownPacket, reason) == 16,
              "shutdown request");
static_assert(offsetof(HelloAnswer, errcode) == 8 && offsetof(HelloAnswer, idx) == 12 &&
                  offsetof(HelloAnswer, more) == 14 && sizeof(HelloAnswer) == 16,
              "hello answer");

}  // namespace wire
