#include "common/mpch.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "toolkit/support.h"
#include "platform/clock.h"

// Names of the NVRAM variables: six characters and the terminator, which evAccess sends along.
const unsigned char trapIntervalEV[7] = "ZMHVM8";
const unsigned char kelnLogIntervalEV[7] = "ZMHVM9";
const unsigned char kelnVolUsgEV[7] = "ZMHVMA";
const unsigned char teviEV[7] = "ZMHVM6";

int msg_seqno = 0;

namespace {

constexpr int kEvAttempts = 3;
// Offsets of the data member serve as header sizes, since sizeof would count the data area too.
constexpr size_t kIpmiRequestHeader = offsetof(IPMI_REQUEST_PACKET, Data);        // 10
constexpr size_t kIpmiResponseHeader = offsetof(IPMI_RESPONSE_PACKET, Data);      // 11
constexpr size_t kNvramResponseHeader = offsetof(NVRAM_ACCESS_RESPONSE, ucData);  // 4
// A reply without the status byte says nothing about the access: taken as a failed exchange.
constexpr uint16_t kNvramStatusBytes = offsetof(NVRAM_ACCESS_RESPONSE, usSize);  // 2

// The variable behind an interval evnum, or null.
const unsigned char* intervalName(int evnum) {
    switch (evnum) {
        case 8:
            return trapIntervalEV;
        case 9:
            return kelnLogIntervalEV;
        case 10:
            return kelnVolUsgEV;
        default:
            return nullptr;
    }
}

size_t nameLength(const unsigned char* name) {
    return std::strlen(reinterpret_cast<const char*>(name));
}

// The OEM NVRAM exchange behind OsExecuteOEMNVRAMAccessCommand; also reports how many
// response bytes arrived. 0 only when a matching reply with completion code 0 arrived, else 1.
int nvramExchange(int fd, PNVRAM_ACCESS_REQUEST request, u_short requestLen,
                  PNVRAM_ACCESS_RESPONSE response, u_short responseLen, uint16_t* arrived) {
    if (request == nullptr || response == nullptr) return 1;
    uint16_t replyLen = 0;
    // Starts as an error code, so the check below passes only if a reply has set it to 0.
    uint8_t ccode = 0xFF;
    KCS_REQPKT req{};
    req.ucNetFN = kIpmiNetFnOem;
    req.ucCommand = kIpmiCmdNvramAccess;
    req.pucReqData = reinterpret_cast<const uint8_t*>(request);
    // Both lengths are capped at the packet structures, so a caller's larger length cannot run
    // past them.
    req.usReqDataLen = std::min<u_short>(requestLen, sizeof(NVRAM_ACCESS_REQUEST));
    req.pucRespData = reinterpret_cast<uint8_t*>(response);
    req.usRespDataLen = std::min<u_short>(responseLen, sizeof(NVRAM_ACCESS_RESPONSE));
    req.pusReplyLen = &replyLen;
    req.pucCCode = &ccode;
    if (OsKcsExecCmd_MPCH(fd, &req) != 0 || ccode != 0) return 1;
    // replyLen counts the data that came in, which may be more than was asked for; the caller is
    // told no more than was copied to response.
    if (arrived != nullptr) *arrived = std::min(replyLen, req.usRespDataLen);
    return 0;
}

// Reads a variable with up to three exchanges, one second apart after a failed one.
// True when an exchange succeeded (*status set).
bool readEvWithRetry(int fd, const unsigned char* name, unsigned char* value, uint16_t size,
                     unsigned char* status) {
    for (int attempt = 0; attempt < kEvAttempts; ++attempt) {
        unsigned long got = 0;
        // Only a failed exchange is repeated. An answer with an error status ends the loop, and
        // the caller must look at *status. Three failures cost three seconds, as the pause also
        // follows the last one.
        if (OsGetEV(fd, name, value, size, status, &got) == 0) return true;
        oruSleep(1);
    }
    return false;
}

}  // namespace

int openMP() {
    for (int n = 0; n < kZarnioChannels; ++n) {
        int fd = zarnioOpen(zarnioNodePath(n).c_str());
        if (fd >= 0) return fd;
    }
    return -1;
}

void closeMP(int _fd) {
    if (_fd != -1) zarnioClose(_fd);
}

int zarnio_read(int fd, void* buffer, int len) {
    // The packet is read into a buffer of the maximum size and then cut to len, so a short
    // caller's buffer is not overrun. The copy is made even when the read failed, and bytes that
    // did not arrive are zero. The result is that of the read, so it can be larger than len.
    unsigned char packet[kZarnioMaxPacket] = {};
    int rc = zarnioReadPacket(fd, packet);
    if (buffer != nullptr && len > 0) {
        std::memcpy(buffer, packet, std::min(static_cast<size_t>(len), sizeof packet));
    }
    return rc;
}

int getResponse(int _fd, uint16_t cmd, void* inBuf, size_t inSz, void* outBuf, size_t outSz,
                int* resp_len) {
    if (inBuf == nullptr || outBuf == nullptr) return -1;
    if (cmd != kMpchNoHeader) {
        // The header is written over the first bytes of inBuf, so the caller must leave room for
        // it, and its length field has 16 bits, hence the upper limit. With kMpchNoHeader the
        // buffer goes out as it stands.
        if (inSz < sizeof(pkt_hdr) || inSz > 0xFFFF) return -1;
        pkt_hdr hdr{static_cast<uint16_t>(inSz), kMpchSeqGetResponse, cmd, kMpchSvcMgmt};
        std::memcpy(inBuf, &hdr, sizeof hdr);
    }
    ssize_t written = zarnioWrite(_fd, inBuf, inSz);
    if (written < 0 || static_cast<size_t>(written) != inSz) return -1;
    // oruSleep takes seconds: this is a pause of 100 microseconds between the write and the read.
    oruSleep(100e-6);
    int len = zarnio_read(_fd, outBuf, static_cast<int>(std::min(outSz, kZarnioMaxPacket)));
    if (len < 0) return -1;
    if (resp_len != nullptr) *resp_len = len;
    return 0;
}

// Returns 0 when a matching reply arrived, even if the command itself failed: the completion code
// goes to pucCCode, and the caller must check it. Without a match the result is 1, and after two
// failed exchanges it is -1.
int OsKcsExecCmd_MPCH(int _fd, PKCS_REQPKT pKcsReqPkt) {
    if (pKcsReqPkt == nullptr) return 1;
    const KCS_REQPKT& req = *pKcsReqPkt;
    if (req.usReqDataLen > sizeof(IPMI_REQUEST_PACKET::Data) ||
        (req.usReqDataLen > 0 && req.pucReqData == nullptr)) {
        return 1;
    }

    // Numbers run from 1 to kIpmiMaxSeqno and start again at 1, so 0 is not sent.
    msg_seqno = msg_seqno + 1 > kIpmiMaxSeqno ? 1 : msg_seqno + 1;

    IPMI_REQUEST_PACKET request{};
    const size_t reqLen = req.usReqDataLen + kIpmiRequestHeader;
    request.MPCHHeader = {static_cast<uint16_t>(reqLen), static_cast<uint16_t>(msg_seqno), 0,
                          kMpchSvcIpmi};
    // The upper six bits hold the NetFN and the lower two the LUN, here 0: NetFN 0x06 goes out as
    // 0x18.
    request.IPMIHeader = {static_cast<uint8_t>(req.ucNetFN << 2), req.ucCommand};
    if (req.usReqDataLen > 0) std::memcpy(request.Data, req.pucReqData, req.usReqDataLen);

    // The reply is read into the request's buffer; a retry sends the request again.
    unsigned char buf[sizeof(IPMI_REQUEST_PACKET)];
    int replyLen = 0;
    int rc = -1;
    for (int attempt = 0; attempt < 2 && rc != 0; ++attempt) {
        // The buffer is filled anew for each attempt because zarnio_read overwrites it even when
        // the read fails. The sequence number stays the same.
        std::memcpy(buf, &request, sizeof request);
        rc = getResponse(_fd, kMpchNoHeader, buf, reqLen, buf, sizeof buf, &replyLen);
    }
    if (rc != 0) return rc;

    IPMI_RESPONSE_PACKET resp;
    // Copies a whole response structure out of buf, so IPMI_RESPONSE_PACKET must not grow larger
    // than IPMI_REQUEST_PACKET.
    std::memcpy(&resp, buf, sizeof resp);
    // An IPMI reply carries the request's NetFN plus one, so 0x06 is answered by 0x07. A reply
    // that is too short or belongs to another request is refused without a retry.
    if (replyLen < static_cast<int>(kIpmiResponseHeader) || resp.MPCHHeader.PktSeq != msg_seqno ||
        (resp.IPMIHeader.NetFN_LUN >> 2) != ((req.ucNetFN + 1) & 0x3F) ||
        resp.IPMIHeader.Command != req.ucCommand) {
        return 1;
    }

    // Only the data that arrived, and never more than the caller's buffer.
    const size_t arrived =
        std::min(static_cast<size_t>(replyLen), sizeof resp) - kIpmiResponseHeader;
    if (req.pucCCode != nullptr) *req.pucCCode = resp.CompletionCode;
    // The count is of the data that arrived, while the copy below stops at usRespDataLen, so the
    // two can differ. A reply of 20 bytes has 9 bytes of data behind the 11-byte header.
    if (req.pusReplyLen != nullptr) *req.pusReplyLen = static_cast<uint16_t>(arrived);
    if (arrived != 0 && req.pucRespData != nullptr) {
        std::memcpy(req.pucRespData, resp.Data, std::min<size_t>(arrived, req.usRespDataLen));
    }
    return 0;
}

int OsExecuteOEMNVRAMAccessCommand(int _fd, PNVRAM_ACCESS_REQUEST pNVRAMAccessRequest,
                                   u_short usNVRAMAccessRequestLen,
                                   PNVRAM_ACCESS_RESPONSE pNVRAMAccessResponse,
                                   u_short usNVRAMAccessResponseLen) {
    return nvramExchange(_fd, pNVRAMAccessRequest, usNVRAMAccessRequestLen, pNVRAMAccessResponse,
                         usNVRAMAccessResponseLen, nullptr);
}

namespace {

// One variable access: the request (sub-type, size, zero-terminated name, then the value bytes
// of a write), the exchange, and an answer that carries at least its status byte. 0 on success
// with the answer in *response and its length in *replyLen; 1 when nothing usable came back.
int evAccess(int fd, unsigned char subType, const unsigned char* name, uint16_t size,
             const unsigned char* value, uint16_t valueLen, size_t respLen,
             NVRAM_ACCESS_RESPONSE* response, uint16_t* replyLen) {
    const size_t nameLen = nameLength(name);
    // Writing a 4-byte value to a 6-character name takes 6 + 4 + 4 = 14 bytes. A read sends no
    // value, so it takes 10, and size then tells how many bytes are wanted.
    const size_t reqLen = nameLen + valueLen + 4;
    // Must stay ahead of the copies below, which go into a structure of fixed size.
    if (reqLen > sizeof(NVRAM_ACCESS_REQUEST) || respLen > sizeof(NVRAM_ACCESS_RESPONSE)) return 1;
    NVRAM_ACCESS_REQUEST request{};
    request.ucSubType = subType;
    request.usSize = size;
    std::memcpy(request.ucData, name, nameLen + 1);
    if (valueLen > 0) std::memcpy(request.ucData + nameLen + 1, value, valueLen);
    if (nvramExchange(fd, &request, static_cast<u_short>(reqLen), response,
                      static_cast<u_short>(respLen), replyLen) != 0 ||
        *replyLen < kNvramStatusBytes) {
        return 1;
    }
    return 0;
}

}  // namespace

int OsSetEV(int _fd, const unsigned char* szEVName, const unsigned char* pucEVData,
            uint16_t usDataLength, unsigned char* pucStatus) {
    if (szEVName == nullptr || (usDataLength > 0 && pucEVData == nullptr)) return 1;
    NVRAM_ACCESS_RESPONSE response{};
    uint16_t replyLen = 0;
    // The response length is capped here, so a long value does not make evAccess refuse the write
    // on that account.
    if (evAccess(_fd, kNvramSubTypeWrite, szEVName, usDataLength, pucEVData, usDataLength,
                 std::min<size_t>(usDataLength + 5u, sizeof response), &response, &replyLen) != 0) {
        return 1;
    }
    // The result 0 says that an answer came, not that the variable was written: callers must check
    // the status too.
    if (pucStatus != nullptr) *pucStatus = response.ucStatus;
    return 0;
}

int OsGetEV(int _fd, const unsigned char* szEVName, unsigned char* pucEVData, uint16_t usDataLength,
            unsigned char* pucStatus, unsigned long* pulEVDataLength) {
    if (pulEVDataLength != nullptr) *pulEVDataLength = 0;
    if (szEVName == nullptr) return 1;
    NVRAM_ACCESS_RESPONSE response{};
    uint16_t replyLen = 0;
    if (evAccess(_fd, kNvramSubTypeRead, szEVName, usDataLength, nullptr, 0,
                 kNvramResponseHeader + usDataLength, &response, &replyLen) != 0) {
        return 1;
    }
    if (pucStatus != nullptr) *pucStatus = response.ucStatus;
    // A variable larger than the caller's buffer is not cut to fit: the buffer stays untouched and
    // the length 0, though the function returns 0.
    if (response.ucStatus == 0 && response.usSize <= usDataLength) {
        const size_t arrived =
            replyLen > kNvramResponseHeader ? replyLen - kNvramResponseHeader : 0;
        // The size stated in the answer counts only as far as bytes really came: a stated size of
        // 4 in a reply of 6 bytes gives 2, as 4 of the 6 are header.
        const size_t n = std::min<size_t>(response.usSize, arrived);
        if (n > 0 && pucEVData != nullptr) std::memcpy(pucEVData, response.ucData, n);
        if (pulEVDataLength != nullptr) *pulEVDataLength = n;
    }
    return 0;
}

int setIntervalEV(int evnum, unsigned long interval) {
    MpChannel ch;
    if (!ch.ok()) return 1;
    const unsigned char* name = intervalName(evnum);
    // An unknown number writes nothing and still returns 0, but only after a channel could be
    // opened.
    if (name == nullptr) return 0;
    unsigned char value[4];
    // The stored value has four bytes, so only the low 32 bits of interval are kept.
    le32_put(value, static_cast<uint32_t>(interval));
    unsigned char status = 0;
    if (OsSetEV(ch.fd(), name, value, sizeof value, &status) != 0) return 1;
    if (status != 0) {
        std::printf("Set Periodic Trap Interval Failed with error [0x%x]!\n", status);
        return 1;
    }
    return 0;
}

// Returns 0 for a stored 0 as well as for no channel, an unknown number or a failed read, so a
// caller cannot tell these apart.
unsigned long getIntervalEV(int evnum) {
    MpChannel ch;
    if (!ch.ok()) return 0;
    const unsigned char* name = intervalName(evnum);
    if (name == nullptr) return 0;
    unsigned char value[4] = {};
    unsigned char status = 0;
    if (!readEvWithRetry(ch.fd(), name, value, sizeof value, &status)) return 0;
    // A variable that does not exist yet is created with 0, so that later reads find it. Whether
    // that write worked does not change the result.
    if (status == kNvramStatusNoVariable) {
        ch.close();  // one channel at a time: the write opens its own
        setIntervalEV(evnum, 0);
        return 0;
    }
    if (status != 0) {
        std::printf(" Get Periodic Trap Interval Failed! return status [0x%x]\n", status);
        return 0;
    }
    return le32_get(value);
}

int setRevModeConfig(int enable) {
    MpChannel ch;
    if (!ch.ok()) return 1;
    // One byte is stored, so only the low eight bits count: 256 would be written as 0.
    const unsigned char value = static_cast<unsigned char>(enable);
    unsigned char status = 0;
    if (OsSetEV(ch.fd(), teviEV, &value, 1, &status) != 0 || status != 0) return 1;
    return 0;
}

int getRevModeConfig() {
    MpChannel ch;
    if (!ch.ok()) return 0;
    unsigned char value = 0;
    unsigned char status = 0;
    if (!readEvWithRetry(ch.fd(), teviEV, &value, 1, &status)) return 0;
    if (status == kNvramStatusNoVariable) {
        ch.close();
        setRevModeConfig(0);
        return 0;
    }
    // The stored byte is returned as it is, so the result can be any value from 0 to 255. Failures
    // read as 0, the same as a stored 0.
    return status == 0 ? value : 0;
}

int get_Zarn_IPv4(char* pIPv4Addr) {
    MpChannel ch;
    if (!ch.ok()) return 1;
    pkt_hdr request{};
    pkt_8032 reply{};
    int rc =
        getResponse(ch.fd(), kMpchCmdIPv4, &request, sizeof request, &reply, sizeof reply, nullptr);
    ch.close();
    // Nonzero either way, but a failed exchange gives -1 and a missing channel 1.
    if (rc != 0) return -1;
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", reply.ip_addr[3], reply.ip_addr[2],
                  reply.ip_addr[1], reply.ip_addr[0]);
    if (pIPv4Addr != nullptr) std::strcpy(pIPv4Addr, text);
    return 0;
}

int get_Zarn_IPv6(char* pIPv6Addr, int* pipv6Enabled, int* pipv4Enabled) {
    MpChannel ch;
    if (!ch.ok()) return 1;
    pkt_hdr request{};
    pkt_8120 reply{};
    int rc =
        getResponse(ch.fd(), kMpchCmdIPv6, &request, sizeof request, &reply, sizeof reply, nullptr);
    ch.close();
    if (rc != 0) return rc;
    // An error reported by the processor still returns 0 and leaves the outputs untouched, so
    // callers should set them beforehand, as processorAddress does.
    if (reply.errcode != 0) return 0;

    // Bit 0 stands for IPv6 and bit 1 for IPv4: options 3 means both are on, 2 means IPv4 alone.
    const bool v6 = (reply.ipv6_options & 1u) != 0;
    if (pipv6Enabled != nullptr) *pipv6Enabled = v6 ? 1 : 0;
    if (pipv4Enabled != nullptr) *pipv4Enabled = (reply.ipv6_options & 2u) != 0 ? 1 : 0;
    if (pIPv6Addr == nullptr) return 0;
    // From here on, a result of 0 with an empty string means that IPv6 is off or has no usable
    // address.
    pIPv6Addr[0] = '\0';
    if (!v6) return 0;
    for (const v6addr& a : reply.address) {
        // The first entry with state 0 is taken and ends the search. The caller's buffer must hold
        // INET6_ADDRSTRLEN bytes, as strcpy does not check its size.
        if (a.state != 0) continue;
        char text[INET6_ADDRSTRLEN];
        if (inet_ntop(AF_INET6, a.addr, text, sizeof text) != nullptr) std::strcpy(pIPv6Addr, text);
        break;
    }
    return 0;
}
