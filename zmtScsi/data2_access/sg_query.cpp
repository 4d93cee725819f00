#include "zmtScsi/data2_access/sg_query.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host_root.h"
#include "platform/scsi_passthru.h"
#include "toolkit/support.h"

namespace {

constexpr uint32_t kTimeoutMs = 60000;
constexpr uint32_t kShortTimeoutMs = 20000;  // S.M.A.R.T. status and SCT status
// sgParseAtaHealth reads up to sense byte 29 and rejects fewer than 30 bytes, so a smaller buffer
// here would turn each health check into -1.
constexpr size_t kSenseLen = 32;
constexpr size_t kInquirySenseLen = 18;

struct Result {
    int rc = -1;  // the pass-through's
    uint8_t status = 0;
    uint8_t sense[kSenseLen] = {};
    uint8_t senseKey() const { return sgSenseKey(sense, sizeof sense); }
    // The device carried the command out: sent, and good or with a recovered error only (a
    // device that rejects the command or the page answers CHECK CONDITION with its reason).
    bool done() const { return rc == 0 && (status == 0 || senseKey() <= 1); }
};

Result send(int fd, const uint8_t* cdb, uint8_t cdbLen, int direction, uint8_t* data,
            uint32_t dataLen, uint8_t senseLen, uint32_t timeoutMs) {
    Result r;
    ScsiRequest q;
    q.direction = direction;
    q.cdb = cdb;
    q.cdbLen = cdbLen;
    q.data = data;
    q.dataLen = dataLen;
    q.sense = r.sense;
    q.senseLen = senseLen;
    q.timeoutMs = timeoutMs;
    r.rc = scsi_pass_through(fd, q);
    r.status = q.status;
    return r;
}

// ATA PASS-THROUGH (16) with the given protocol/extend, flags, features, count, LBA and command.
Result ata(int fd, uint8_t b1, uint8_t b2, uint8_t features, uint8_t count, uint8_t lba0,
           uint8_t lba1, uint8_t lba2, uint8_t command, uint8_t* data, uint32_t timeoutMs) {
    // Only the low-order byte of each register pair is filled. The high-order bytes, the device
    // byte and the control byte stay zero.
    uint8_t cdb[16] = {};
    cdb[0] = 0x85;
    cdb[1] = b1;
    cdb[2] = b2;
    cdb[4] = features;
    cdb[6] = count;
    cdb[8] = lba0;
    cdb[10] = lba1;
    cdb[12] = lba2;
    cdb[14] = command;
    // A null buffer selects a command without data. Any other buffer must hold kSgAtaPageLen
    // bytes, because the transfer length is fixed.
    int dir = data != nullptr ? kScsiDirFromDevice : kScsiDirNone;
    uint32_t len = data != nullptr ? static_cast<uint32_t>(kSgAtaPageLen) : 0;
    return send(fd, cdb, 16, dir, data, len, kSenseLen, timeoutMs);
}

uint8_t* copy(const uint8_t* data, size_t len) {
    auto* p = static_cast<uint8_t*>(std::malloc(len));
    if (p != nullptr) std::memcpy(p, data, len);
    return p;
}

// LOG SENSE of a page, cumulative values: 0 when the device answered it (data filled), -1 when
// it failed or was rejected.
int log_sense(int fd, uint8_t page, uint8_t* data, uint16_t len) {
    uint8_t cdb[10] = {0x4D,
                       0,
                       static_cast<uint8_t>(0x40 | page),
                       0,
                       0,
                       0,
                       0,
                       static_cast<uint8_t>(len >> 8),
                       static_cast<uint8_t>(len),
                       0};
    return send(fd, cdb, 10, kScsiDirFromDevice, data, len, kSenseLen, kTimeoutMs).done() ? 0 : -1;
}

// INQUIRY on a node opened here: 0 when sent.
int inquiry_at(const char* path, bool serialPage, uint8_t* data) {
    if (path == nullptr) return -1;
    int fd = scsi_node_open(path, O_RDWR | O_NONBLOCK);
    if (fd < 0) return -1;
    uint8_t cdb[6] = {0x12,
                      static_cast<uint8_t>(serialPage ? 1 : 0),
                      static_cast<uint8_t>(serialPage ? 0x80 : 0),
                      0,
                      kSgInquiryLen,
                      0};
    Result r =
        send(fd, cdb, 6, kScsiDirFromDevice, data, kSgInquiryLen, kInquirySenseLen, kTimeoutMs);
    close(fd);
    return r.done() ? 0 : -1;
}

// Works backwards from the end of the field and never writes past n. Without nuls, a trailing NUL
// stops it at once, so blanks before that NUL remain.
void trim(char* s, size_t n, bool nuls) {
    while (n > 0 && (s[n - 1] == ' ' || (nuls && s[n - 1] == '\0'))) s[--n] = '\0';
}

}  // namespace

// ----- parsers -----

uint8_t sgSenseKey(const uint8_t* sense, size_t len) {
    if (sense == nullptr || len < 3) return 0;
    uint8_t code = sense[0] & 0x7F;
    if (code == 0x72 || code == 0x73) return sense[1] & 0x0F;  // descriptor format
    return sense[2] & 0x0F;                                    // fixed format
}

int sgParseAtaPowerOnHours(const uint8_t* page, size_t len) {
    // The counter occupies bytes 16 to 19, low byte first: 10 27 00 00 is 0x2710, or 10000 hours.
    if (page == nullptr || len < 20) return -1;
    return static_cast<int>(le32_get(page + 16));
}

int sgParseAtaEnduranceUsed(const uint8_t* page, size_t len) {
    if (page == nullptr || len < 9) return 255;
    return page[8];
}

int sgParseAtaMaxOperatingTemp(const uint8_t* page, size_t len) {
    // 0 means no limit is known, whether the page is short or the byte holds 0x80.
    if (page == nullptr || len < 89) return 0;
    return page[88] == 0x80 ? 0 : page[88];
}

int sgParseAtaHealth(const uint8_t* sense, size_t len) {
    if (sense == nullptr || len < 30) return -1;
    if (sgSenseKey(sense, len) > 1) return -1;
    return sense[27] == 0x4F && sense[29] == 0xC2 ? 1 : 0;
}

void sgParseAtaFirmwareRev(const uint8_t* id, size_t len, char* dst) {
    // Cleared before the length check, so short input yields an empty string and the ninth byte
    // always terminates.
    std::memset(dst, 0, 9);
    if (id == nullptr || len < 54) return;
    // ATA strings hold two characters per 16-bit word in swapped order: the bytes ".1" at offset
    // 46 become "1.".
    for (int i = 0; i < 8; i += 2) {
        dst[i] = static_cast<char>(id[46 + i + 1]);
        dst[i + 1] = static_cast<char>(id[46 + i]);
    }
}

void sgParseInquiry(const uint8_t* d, size_t len, char* vendor, char* product, char* revision) {
    // Short data leaves the outputs as the caller set them. The last field ends at byte 35, hence
    // 36.
    if (d == nullptr || len < 36) return;
    if (vendor != nullptr) {
        std::memcpy(vendor, d + 8, 8);
        trim(vendor, 8, false);
    }
    if (product != nullptr) {
        std::memcpy(product, d + 16, 16);
        trim(product, 16, true);
    }
    if (revision != nullptr) {
        std::memcpy(revision, d + 32, 4);
        trim(revision, 4, false);
    }
}

int sgParseSerialNumber(const uint8_t* d, size_t len, char* dst, size_t dstSize) {
    // The page code check rejects a reply that is not the serial number page.
    if (d == nullptr || len < 4 || d[1] != 0x80 || dst == nullptr || dstSize == 0) return 1;
    // The device's own length is capped by what was received: with 252 bytes, at most 248 are read
    // whatever the header claims.
    size_t n = std::min<size_t>(be16_get(d + 2), len - 4);
    std::string_view serial(reinterpret_cast<const char*>(d + 4), n);
    size_t start = serial.find_first_not_of(' ');
    // An all-blank serial becomes an empty string and still returns 0.
    serial = start == std::string_view::npos ? std::string_view() : serial.substr(start);
    serial = serial.substr(0, serial.find('\0'));
    oru_copy(dst, dstSize, serial);
    return 0;
}

int sgScsiCurrentTemp(const uint8_t* page) {
    if (page == nullptr) return 0;
    return be16_get(page + 4) == 0x0000 ? page[9] : 0;
}

int sgScsiReferenceTemp(const uint8_t* page) {
    // This function and sgScsiCurrentTemp take no length. The page must hold 16 bytes: a 4-byte
    // header and two 6-byte parameters, whose values end at bytes 9 and 15.
    if (page == nullptr) return 0;
    return be16_get(page + 10) == 0x0001 ? page[15] : 0;
}

int sgParseIeTemperature(const uint8_t* p, size_t len) {
    if (p == nullptr || len < 11) return -1;
    return p[0] == 0x2F && p[6] != 0xFF ? p[10] : -1;
}

int sgParseScsiEndurance(const uint8_t* p, size_t len) {
    if (p == nullptr || len < 12) return 255;
    // Accepted only when the page length is exactly 8, one parameter, whose last byte is number
    // 11.
    return p[0] == 0x11 && p[3] == 8 ? p[11] : 255;
}

int sgParseScsiPowerOnHours(const uint8_t* p, size_t len) {
    if (p == nullptr || len < 12 || p[0] != 0x15) return -1;
    auto minutes = static_cast<int32_t>(be32_get(p + 8));
    // Whole hours only: 90 minutes gives 1.
    return minutes / 60;
}

// ----- queries -----

uint8_t* sgAtaReadDevStats(int fd, uint8_t page) {
    uint8_t data[kSgAtaPageLen] = {};
    Result r = ata(fd, 0x09, 0x0E, 0, 1, 0x04, page, 0, 0x2F, data, kTimeoutMs);
    return r.done() ? copy(data, sizeof data) : nullptr;
}

int sgAtaPowerOnHours(int fd) {
    uint8_t* p = sgAtaReadDevStats(fd, 0x01);
    if (p == nullptr) return -1;
    int h = sgParseAtaPowerOnHours(p, kSgAtaPageLen);
    std::free(p);
    return h;
}

int sgAtaEnduranceUsed(int fd) {
    uint8_t* p = sgAtaReadDevStats(fd, 0x07);
    if (p == nullptr) return -1;
    int w = sgParseAtaEnduranceUsed(p, kSgAtaPageLen);
    std::free(p);
    return w;
}

int sgAtaMaxOperatingTemp(int fd) {
    uint8_t* p = sgAtaReadDevStats(fd, 0x05);
    if (p == nullptr) return 0;
    int t = sgParseAtaMaxOperatingTemp(p, kSgAtaPageLen);
    std::free(p);
    return t;
}

int sgAtaHealthStatus(int fd) {
    // Bit 0x20 of the flags asks for the ATA registers to be returned in the sense data, which is
    // all sgParseAtaHealth looks at; no data buffer is involved.
    Result r = ata(fd, 0x06, 0x2C, 0xDA, 0, 0, 0x4F, 0xC2, 0xB0, nullptr, kShortTimeoutMs);
    if (r.rc < 0) return -1;
    return sgParseAtaHealth(r.sense, sizeof r.sense);
}

char* sgAtaFirmwareRev(int fd) {
    uint8_t data[kSgAtaPageLen] = {};
    Result r = ata(fd, 0x08, 0x0E, 0, 1, 0, 0, 0, 0xEC, data, kTimeoutMs);
    if (!r.done()) return nullptr;
    auto* s = static_cast<char*>(std::malloc(9));
    if (s != nullptr) sgParseAtaFirmwareRev(data, sizeof data, s);
    return s;
}

uint8_t* sgAtaReadSctStatus(int fd) {
    uint8_t data[kSgAtaPageLen] = {};
    Result r = ata(fd, 0x08, 0x0E, 0xD5, 1, 0xE0, 0x4F, 0xC2, 0xB0, data, kShortTimeoutMs);
    if (!r.done()) return nullptr;
    return copy(data, sizeof data);
}

int sgScsiInquiry(const char* path, char* vendor, char* product, char* revision) {
    uint8_t data[kSgInquiryLen] = {};
    if (inquiry_at(path, false, data) == 0)
        sgParseInquiry(data, sizeof data, vendor, product, revision);
    // The result says nothing about success; a caller can tell only by whether its zeroed buffers
    // were filled.
    return 1;
}

int sgScsiSerialNumber(const char* path, char* dst, size_t dstSize) {
    uint8_t data[kSgInquiryLen] = {};
    if (inquiry_at(path, true, data) != 0) return 1;
    return sgParseSerialNumber(data, sizeof data, dst, dstSize);
}

uint8_t* sgScsiTemperaturePage(int fd) {
    uint8_t data[kSgTempPageLen] = {};
    if (log_sense(fd, 0x0D, data, sizeof data) < 0) return nullptr;
    return copy(data, sizeof data);
}

int sgScsiIeTemperature(int fd) {
    uint8_t data[kSgIePageLen] = {};
    if (log_sense(fd, 0x2F, data, sizeof data) < 0) return -1;
    return sgParseIeTemperature(data, sizeof data);
}

int sgScsiEnduranceUsed(int fd) {
    uint8_t data[kSgSsmPageLen] = {};
    // A failed send gives -1 but an unexpected page gives 255, and sasApplyWear maps only negative
    // values to kSasUnknown.
    if (log_sense(fd, 0x11, data, sizeof data) < 0) return -1;
    return sgParseScsiEndurance(data, sizeof data);
}

int sgScsiPowerOnHours(int fd) {
    uint8_t data[kSgBgScanPageLen] = {};
    if (log_sense(fd, 0x15, data, sizeof data) < 0) return -1;
    return sgParseScsiPowerOnHours(data, sizeof data);
}
