// Management-processor channel: MPCH packets, IPMI over MPCH, the processor's non-volatile
// variables (EVs) and the processor's own network addresses.
//
// Every operation here that needs a channel opens one with openMP and closes it again before
// returning; daemons that keep a channel for their own flows still get it from openMP (or open
// the nodes of platform/channel.h themselves), write packets with zarnioWrite and read them
// with zarnio_read.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "platform/channel.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "MPCH structures are little-endian");

#pragma pack(push, 1)

// MPCH packet header: 8 bytes, little-endian.
struct pkt_hdr {
    uint16_t pktsize;  // length of the whole packet, header included
    uint16_t seqno;    // 0xDEAD in getResponse requests, 1..64 in IPMI requests
    uint16_t cmdno;    // command number; 0 for IPMI
    uint16_t svc;      // service: 0 management commands, 1 IPMI, others the daemons'
};

// The same header as the IPMI code names it.
struct MPCHHDR {
    uint16_t PktLen;
    uint16_t PktSeq;
    uint16_t PktCmd;
    uint16_t PktSrvID;
};

struct IPMIHDR {
    uint8_t NetFN_LUN;  // LUN in bits 0-1, NetFN in bits 2-7
    uint8_t Command;
};

struct _IPMI_REQUEST_PACKET {
    MPCHHDR MPCHHeader;
    IPMIHDR IPMIHeader;
    uint8_t Data[502];
};

struct IPMI_RESPONSE_PACKET {
    MPCHHDR MPCHHeader;
    IPMIHDR IPMIHeader;
    uint8_t CompletionCode;
    uint8_t Data[501];
};

// Processor IPv4 settings: reply to command 0x0032 of service 0.
struct pkt_8032 {
    pkt_hdr hdr;
    uint32_t errcode;
    uint32_t rsvd;
    uint32_t option_bits;
    char resv[3];
    char nic_condition;
    uint16_t mtu;
    uint8_t mac_addr[6];
    uint8_t ip_addr[4];  // last octet first
    uint8_t subnet_mask[4];
    uint8_t gateway_ip[4];
    uint8_t dns_ip[4];
    char host_name_rib[50];
    char prod_name_nic[50];
    char domain_name_rib[128];
};

struct v6addr {
    uint8_t addr[16];  // network order
    uint8_t prefix;
    uint8_t source;
    uint8_t state;
    uint8_t reserved;
};

// Processor IPv6 settings: reply to command 0x0120 of service 0.
struct pkt_8120 {
    pkt_hdr hdr;
    uint32_t errcode;
    uint32_t ipv6_options;  // bit 0: IPv6 enabled, bit 1: IPv4 enabled
    uint32_t dhcp_options;
    v6addr address[12];
    uint32_t reserved1[5];
    v6addr dns[3];
    v6addr gateway;
    v6addr route1_dest;
    v6addr route1_gate;
    v6addr route2_dest;
    v6addr route2_gate;
    v6addr route3_dest;
    v6addr route3_gate;
    uint32_t reserved2[8];
};

// OEM NVRAM access: the IPMI data of NetFN 0x36, command 0x02.
struct _NVRAM_ACCESS_REQUEST {
    uint8_t ucSubType;    // 4 read a variable, 5 write a variable
    uint16_t usSize;      // bytes written, or the most bytes wanted
    uint8_t ucData[499];  // name, zero byte, then for a write the data
};

struct _NVRAM_ACCESS_RESPONSE {
    uint8_t ucSubType;
    uint8_t ucStatus;  // 0 success, 0x88 no such variable, others failure
    uint16_t usSize;
    uint8_t ucData[497];
};

#pragma pack(pop)

typedef _IPMI_REQUEST_PACKET IPMI_REQUEST_PACKET;
typedef _NVRAM_ACCESS_REQUEST NVRAM_ACCESS_REQUEST;
typedef _NVRAM_ACCESS_REQUEST* PNVRAM_ACCESS_REQUEST;
typedef _NVRAM_ACCESS_RESPONSE NVRAM_ACCESS_RESPONSE;
typedef _NVRAM_ACCESS_RESPONSE* PNVRAM_ACCESS_RESPONSE;

static_assert(sizeof(pkt_hdr) == 8 && sizeof(MPCHHDR) == 8, "MPCH header");
static_assert(sizeof(IPMI_REQUEST_PACKET) == 512 && sizeof(IPMI_RESPONSE_PACKET) == 512, "IPMI");
static_assert(sizeof(pkt_8032) == 276 && offsetof(pkt_8032, ip_addr) == 32, "pkt_8032");
static_assert(sizeof(v6addr) == 20, "v6addr");
static_assert(sizeof(pkt_8120) == 512 && offsetof(pkt_8120, dns) == 280, "pkt_8120");
static_assert(offsetof(pkt_8120, reserved2) == 480, "pkt_8120");
static_assert(offsetof(_NVRAM_ACCESS_REQUEST, ucData) == 3, "NVRAM request");
static_assert(offsetof(_NVRAM_ACCESS_RESPONSE, ucData) == 4, "NVRAM response");

// The caller's description of one IPMI request.
struct KCS_REQPKT {
    uint8_t ucNetFN;
    uint8_t ucCommand;
    const uint8_t* pucReqData;
    uint16_t usReqDataLen;
    uint8_t* pucRespData;    // the caller's reply buffer
    uint16_t usRespDataLen;  // its size
    uint16_t* pusReplyLen;   // receives the reply data length
    uint8_t* pucCCode;       // receives the completion code
};
typedef KCS_REQPKT* PKCS_REQPKT;

// Constants of the library's commands.
constexpr uint16_t kMpchHeaderSize = 8;
constexpr uint16_t kMpchSeqGetResponse = 0xDEAD;
constexpr uint16_t kMpchNoHeader = 0xFF;  // getResponse command: send the header as built
constexpr uint16_t kMpchSvcMgmt = 0;
constexpr uint16_t kMpchSvcIpmi = 1;
constexpr uint16_t kMpchCmdIPv4 = 0x0032;
constexpr uint16_t kMpchCmdIPv6 = 0x0120;
constexpr int kIpmiMaxSeqno = 64;
constexpr uint8_t kIpmiNetFnOem = 0x36;
constexpr uint8_t kIpmiCmdNvramAccess = 0x02;
constexpr uint8_t kNvramSubTypeRead = 4;
constexpr uint8_t kNvramSubTypeWrite = 5;
constexpr uint8_t kNvramStatusNoVariable = 0x88;

// Variable names (6 characters, zero-terminated).
extern const unsigned char trapIntervalEV[7];     // "ZMHVM8", evnum 8: test-trap interval, s
extern const unsigned char kelnLogIntervalEV[7];  // "ZMHVM9", evnum 9: usage logging interval
extern const unsigned char kelnVolUsgEV[7];       // "ZMHVMA", evnum 10: disk usage interval
extern const unsigned char teviEV[7];             // "ZMHVM6": reverse mode, 1 byte

// IPMI sequence counter of the process (last number used, 1..64; 0 before the first request).
extern int msg_seqno;

// Opens the first free channel of 0..15 (read-write, exclusive). Descriptor or -1.
int openMP();
// Closes a channel unless _fd is -1.
void closeMP(int _fd);

// Owns a channel descriptor from openMP and closes it when it goes out of scope.
class MpChannel {
  public:
    MpChannel() : fd_(openMP()) {}
    ~MpChannel() { close(); }
    MpChannel(const MpChannel&) = delete;
    MpChannel& operator=(const MpChannel&) = delete;
    int fd() const { return fd_; }
    bool ok() const { return fd_ != -1; }
    void close() {
        closeMP(fd_);
        fd_ = -1;
    }

  private:
    int fd_;
};

// Reads one packet (read control request) and copies its first len bytes (at most 4096, the
// rest of a shorter packet as zeros) to buffer. Returns the packet length, negative on failure.
int zarnio_read(int fd, void* buffer, int len);

// One exchange: unless cmd is 0xFF fills inBuf's header (pktsize inSz, seqno 0xDEAD, cmdno cmd,
// svc 0), writes inSz bytes, waits 100 us and reads the reply into outBuf (outSz bytes).
// Stores the reply length in *resp_len when not null. 0, or -1 when the write or read fails.
int getResponse(int _fd, uint16_t cmd, void* inBuf, size_t inSz, void* outBuf, size_t outSz,
                int* resp_len);

// One IPMI request over the channel. 0 when a matching reply arrived (completion code and
// reply length stored); 1 when the reply does not match the request or the request does not fit;
// -1 when both exchange attempts failed.
int OsKcsExecCmd_MPCH(int _fd, PKCS_REQPKT pKcsReqPkt);

// OEM NVRAM access (NetFN 0x36, command 0x02). 0 only when the exchange succeeded and the
// completion code is 0, else 1. The response record is filled with what arrived.
int OsExecuteOEMNVRAMAccessCommand(int _fd, PNVRAM_ACCESS_REQUEST pNVRAMAccessRequest,
                                   u_short usNVRAMAccessRequestLen,
                                   PNVRAM_ACCESS_RESPONSE pNVRAMAccessResponse,
                                   u_short usNVRAMAccessResponseLen);

// Writes a variable. 1 when the request does not fit or the exchange fails, else 0 with
// *pucStatus set to the processor's status.
int OsSetEV(int _fd, const unsigned char* szEVName, const unsigned char* pucEVData,
            uint16_t usDataLength, unsigned char* pucStatus);

// Reads a variable of at most usDataLength bytes. 1 when the request does not fit or the
// exchange fails, else 0 with *pucStatus set; with status 0 the value is copied to pucEVData
// and its length stored in *pulEVDataLength (0 otherwise).
int OsGetEV(int _fd, const unsigned char* szEVName, unsigned char* pucEVData, uint16_t usDataLength,
            unsigned char* pucStatus, unsigned long* pulEVDataLength);

// Interval variables by evnum (8, 9, 10). setIntervalEV: 0 on success (and for other evnums),
// 1 on failure. getIntervalEV: the value, 0 on every failure; a missing variable is created
// with 0.
int setIntervalEV(int evnum, unsigned long interval);
unsigned long getIntervalEV(int evnum);

// Reverse-mode setting ("ZMHVM6"). set: 0 on success, 1 on failure. get: the stored byte,
// 0 when disabled or not readable; a missing variable is created with 0.
int setRevModeConfig(int enable);
int getRevModeConfig();

// The processor's IPv4 address as dotted text (pIPv4Addr holds 16 bytes). 0, 1 when no channel
// opens, -1 when the exchange fails.
int get_Zarn_IPv4(char* pIPv4Addr);

// The processor's first active IPv6 address as compressed text (pIPv6Addr holds 46 bytes, empty
// text when IPv6 is off or no address is active) and its IPv6/IPv4 enabled bits. 0 (outputs
// untouched when the processor reports an error), 1 when no channel opens, -1 when the exchange
// fails.
int get_Zarn_IPv6(char* pIPv6Addr, int* pipv6Enabled, int* pipv4Enabled);
