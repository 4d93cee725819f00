// Command numbers and packet bodies of the proxy channels (forward and reverse proxy).
// All multi-byte fields are little-endian; offsets count from the start of the packet.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/agentx_frame.h"
#include "common/mpch.h"

// Command numbers. Bit 15 marks a packet that answers one of the other side's packets.
constexpr uint16_t CMD_SNMP_HELLO = 0x0093;       // forward hello and farewell
constexpr uint16_t CMD_TEVI_HELLO = 0x0193;       // reverse hello, farewell, connect
constexpr uint16_t CMD_HELLO_RESPONSE = 0x8093;   // processor's answer to a forward hello
constexpr uint16_t CMD_TEVI_HELLO_RESP = 0x8193;  // processor's answer to a reverse hello
constexpr uint16_t CMD_AGENTX = 0x0094;           // AgentX PDU from the agent, not a Response
constexpr uint16_t CMD_AGENTX_RESPONSE = 0x8094;  // AgentX Response-PDU from the agent
constexpr uint16_t CMD_AGENTX_ERR_REV = 0x8194;   // processor's AgentX PDU with an error code
constexpr uint16_t MPCH_EVT_LOG = 0x0095;
constexpr uint16_t MPCH_EVT_LOG_ACK = 0x8095;
constexpr uint16_t MPCH_SHUTDOWN = 0x0195;
constexpr uint16_t MPCH_SHUTDOWN_ACK = 0x8195;
constexpr uint16_t EH_ACTION_SEND = 0x0096;
constexpr uint16_t EH_ACTION_RESPONSE = 0x8096;

// Request words of the hellos.
constexpr uint16_t SNMP_HELLO = 1;
constexpr uint16_t SNMP_HELLO_BYE = 2;
constexpr uint16_t SNMP_HELLO_WORD = 4;  // fixed word at offset 10 of the forward hello
constexpr uint16_t TEVI_HELLO = 1;
constexpr uint16_t TEVI_HELLO_BYE = 2;
constexpr uint16_t TEVI_HELLO_CONNECT = 3;

// Service ids of the proxies: 13, or 0 after a hello on 13 went unanswered.
constexpr uint16_t kProxySvc = 13;
constexpr uint16_t kProxySvcFallback = 0;

// Shutdown request actions.
constexpr uint32_t kShutdownReboot = 0x1;
constexpr uint32_t kShutdownAbort = 0x2;

// Sizes.
constexpr int kProxyPacketMax = 4096;  // one channel read
constexpr int kAgentxMax = 4080;       // AgentX bytes in one carrier packet
constexpr int kAgentxHeaderLen = static_cast<int>(kAgentxHeaderBytes);
constexpr int kCarrierHeaderLen = 16;  // MPCH header, errcode, AgentX length
constexpr int kEhTextMax = 256;
constexpr uint8_t kAgentxTypeClose = kAgentxClose;
constexpr uint8_t kAgentxTypeResponse = kAgentxResponse;

#pragma pack(push, 1)

// AgentX carrier packet (both directions).
struct pkt_agentx {
    pkt_hdr hdr;
    uint32_t errcode;     // 0 when sent by the host
    uint32_t agentx_len;  // AgentX bytes that follow
    uint8_t agentx[kAgentxMax];
};

// Log text from the processor.
struct pkt_evt_log {
    pkt_hdr hdr;
    uint16_t len;  // text length
    uint8_t rsvd[6];
    char text[kProxyPacketMax - 16];
};

// Acknowledgement of a log text (16 bytes).
struct pkt_evt_log_ack {
    pkt_hdr hdr;
    uint8_t zero[8];
};

// Shutdown, reboot or abort request from the processor.
struct pkt_shutdown {
    pkt_hdr hdr;
    uint32_t action;  // bit 0 reboot; else bit 1 abort; neither: shut down
    uint32_t delay;   // seconds
    char reason[kProxyPacketMax - 16];
};

// Acknowledgement of a shutdown request (12 bytes).
struct pkt_shutdown_ack {
    pkt_hdr hdr;
    uint32_t zero;
};

// Forward hello and farewell (12 bytes).
struct pkt_hello_fwd {
    pkt_hdr hdr;
    uint16_t request;  // SNMP_HELLO or SNMP_HELLO_BYE
    uint16_t word;     // SNMP_HELLO_WORD
};

// Reverse hello, farewell and connect (16 bytes).
struct pkt_hello_rev {
    pkt_hdr hdr;
    uint16_t request;  // TEVI_HELLO, TEVI_HELLO_BYE or TEVI_HELLO_CONNECT
    uint16_t zero;
    uint32_t zero2;
};

// The processor's answer to a hello. Answers to the reverse hello also carry idx and more.
struct pkt_hello_resp {
    pkt_hdr hdr;
    uint32_t errcode;
    uint16_t idx;
    uint16_t more;  // non-zero while further answer packets follow
};

// Host configuration change notification, built whole by the socket client (264 bytes).
struct pkt_eh_action {
    pkt_hdr hdr;
    char text[kEhTextMax];  // zero-terminated
};

#pragma pack(pop)

static_assert(sizeof(pkt_agentx) == kProxyPacketMax && offsetof(pkt_agentx, agentx) == 16, "");
static_assert(offsetof(pkt_evt_log, text) == 16 && sizeof(pkt_evt_log_ack) == 16, "");
static_assert(offsetof(pkt_shutdown, reason) == 16 && sizeof(pkt_shutdown_ack) == 12, "");
static_assert(sizeof(pkt_hello_fwd) == 12 && sizeof(pkt_hello_rev) == 16, "");
static_assert(sizeof(pkt_hello_resp) == 16 && sizeof(pkt_eh_action) == 264, "");

// pktsize of a carrier packet with len AgentX bytes: len + 16 rounded up to a multiple of 16.
constexpr int carrierSize(int len) {
    return (len + kCarrierHeaderLen + 15) / 16 * 16;
}

inline pkt_hdr makeHdr(size_t pktsize, unsigned seqno, uint16_t cmdno, uint16_t svc) {
    return pkt_hdr{static_cast<uint16_t>(pktsize), static_cast<uint16_t>(seqno), cmdno, svc};
}
