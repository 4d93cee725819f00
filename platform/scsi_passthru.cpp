#include "platform/scsi_passthru.h"

#include <fcntl.h>
#include <limits.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "platform/host_root.h"
#include "platform/host_state.h"

namespace {

constexpr size_t kMaxDescription = 64 * 1024;

// The description of a simulated device: the node file's key=value lines, each of which the
// run-time state item drive/<description name> may replace.
class Device {
  public:
    explicit Device(std::string_view text, std::string item = "")
        : text_(text), item_(std::move(item)) {}
    std::string text(const char* key, const char* fallback = "") const {
        std::string v;
        return value(key, &v) ? v : std::string(fallback);
    }
    bool has(const char* key) const {
        std::string v;
        return value(key, &v);
    }
    long long number(const char* key, long long fallback) const {
        std::string v;
        if (!value(key, &v)) return fallback;
        long long n = 0;
        auto r = std::from_chars(v.data(), v.data() + v.size(), n, 10);
        return r.ec == std::errc() ? n : fallback;
    }
    bool sata() const { return text("interface") == "sata"; }
    bool ssd() const { return text("media") == "ssd"; }
    bool enclosure() const { return text("type") == "enclosure"; }

  private:
    bool value(const char* key, std::string* v) const {
        if (!item_.empty()) {
            char buf[256];
            if (host_state_get(kDriveStateGroup, item_.c_str(), key, buf, sizeof buf) == 0) {
                *v = buf;
                return true;
            }
        }
        return hostStateValue(text_, key, v);
    }

    std::string_view text_;
    std::string item_;
};

// The description name of the node a descriptor or path leads to (the link's final target).
std::string description_name(const char* resolved) {
    std::string_view p(resolved);
    size_t slash = p.rfind('/');
    std::string name(slash == std::string_view::npos ? p : p.substr(slash + 1));
    return hostStateName(name) ? name : std::string();
}

std::string fd_description_name(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) return std::string();
    target[n] = '\0';
    return description_name(target);
}

void put_be16(uint8_t* p, unsigned v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

size_t get_be16(const uint8_t* p) {
    return static_cast<size_t>(p[0] << 8 | p[1]);
}

void put_be32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * (3 - i)));
}

// A text field padded with blanks to its width.
void put_text(uint8_t* p, size_t width, const std::string& s) {
    std::memset(p, ' ', width);
    std::memcpy(p, s.data(), std::min(width, s.size()));
}

// An ATA string: two characters per 16-bit word, the first in the high byte.
void put_ata_text(uint8_t* p, size_t width, const std::string& s) {
    // The width must be even and at most 64, the size of this buffer. The swap turns ABCD into
    // BADC.
    uint8_t tmp[64];
    put_text(tmp, width, s);
    for (size_t i = 0; i + 1 < width; i += 2) {
        p[i] = tmp[i + 1];
        p[i + 1] = tmp[i];
    }
}

uint8_t byte_of(long long v) {
    return static_cast<uint8_t>(std::clamp<long long>(v, 0, 255));
}

// Holds the largest answer built here, 512 bytes; len tells how many of them count.
struct Answer {
    uint8_t data[512];
    size_t len = 0;
};

// ----- sense data (SPC-4 fixed format) -----

constexpr uint8_t kKeyRecovered = 0x01;
constexpr uint8_t kKeyIllegalRequest = 0x05;
constexpr uint8_t kKeyAbortedCommand = 0x0B;
constexpr uint8_t kAscInvalidOpcode = 0x20;
constexpr uint8_t kAscInvalidField = 0x24;

void put_sense(ScsiRequest& r, const uint8_t* s, size_t len) {
    r.status = kScsiCheckCondition;
    size_t n = std::min<size_t>(r.senseLen, len);
    if (r.sense != nullptr && n > 0) std::memcpy(r.sense, s, n);
    r.senseWritten = static_cast<uint8_t>(n);
}

void check_condition(ScsiRequest& r, uint8_t key, uint8_t asc, uint8_t ascq) {
    uint8_t s[18] = {0x70, 0, key, 0, 0, 0, 0, 10, 0, 0, 0, 0, asc, ascq, 0, 0, 0, 0};
    put_sense(r, s, sizeof s);
}

// A command block the device does not accept: a field it does not support or a reserved bit set.
int invalid_field(ScsiRequest& r) {
    check_condition(r, kKeyIllegalRequest, kAscInvalidField, 0x00);
    return 0;
}

int invalid_opcode(ScsiRequest& r) {
    check_condition(r, kKeyIllegalRequest, kAscInvalidOpcode, 0x00);
    return 0;
}

// The ATA device aborted the command (ABRT): the translation layer's sense (SAT).
int ata_aborted(ScsiRequest& r) {
    check_condition(r, kKeyAbortedCommand, 0x00, 0x00);
    return 0;
}

// Sends the answer's bytes, at most the allocation length and the buffer.
int transfer(ScsiRequest& r, const Answer& a, size_t allocation) {
    size_t n = std::min({a.len, allocation, static_cast<size_t>(r.dataLen)});
    if (n > 0) std::memcpy(r.data, a.data, n);
    r.resid = static_cast<int>(r.dataLen - n);
    return 0;
}

// The pages (LOG SENSE page codes, or Device Statistics page numbers for an ATA drive) the
// description's "rejected_pages" lists, in hexadecimal: pages this drive does not have.
bool rejected(const Device& d, unsigned page) {
    std::string list = d.text("rejected_pages");
    std::string_view v(list);
    while (!v.empty()) {
        size_t comma = std::min(v.find(','), v.size());
        std::string_view item = v.substr(0, comma);
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
        unsigned n = 0;
        auto res = std::from_chars(item.data(), item.data() + item.size(), n, 16);
        if (res.ec == std::errc() && res.ptr == item.data() + item.size() && n == page) return true;
        v.remove_prefix(std::min(comma + 1, v.size()));
    }
    return false;
}

// ----- SCSI commands (SPC-4, SBC) -----

// INQUIRY: standard data, or with EVPD the supported pages page (00h) or the unit serial
// number page (80h).
int inquiry(const Device& d, const uint8_t* c, ScsiRequest& r) {
    if ((c[1] & 0xFE) != 0 || c[5] != 0) return invalid_field(r);  // CMDDT, reserved, control
    size_t allocation = get_be16(c + 3);
    if (allocation > 0 && r.direction != kScsiDirFromDevice) return invalid_field(r);
    Answer a;
    std::memset(a.data, 0, sizeof a.data);
    a.data[0] = d.enclosure() ? 0x0D : 0x00;
    if (c[1] & 0x01) {
        a.data[1] = c[2];
        if (c[2] == 0x00) {
            a.data[3] = 2;
            a.data[4] = 0x00;
            a.data[5] = 0x80;
            a.len = 6;
        } else if (c[2] == 0x80) {
            std::string serial = d.text("unit_serial", d.text("serial").c_str());
            size_t n = std::min<size_t>(serial.size(), 200);
            put_be16(a.data + 2, static_cast<unsigned>(n));
            std::memcpy(a.data + 4, serial.data(), n);
            a.len = 4 + n;
        } else {
            return invalid_field(r);
        }
    } else {
        if (c[2] != 0) return invalid_field(r);  // a page code without EVPD
        a.data[2] = 0x06;                        // SPC-4
        a.data[3] = 0x02;
        a.data[4] = 91;  // 96 bytes in all
        put_text(a.data + 8, 8, d.text("vendor"));
        put_text(a.data + 16, 16, d.text("product"));
        put_text(a.data + 32, 4, d.text("revision"));
        a.len = 96;
    }
    return transfer(r, a, allocation);
}

// The log pages a drive has: supported pages (00h), temperature (0Dh, with a temperature),
// solid state media (11h, solid-state drives), background scan results (15h) and
// informational exceptions (2Fh), less the pages its description rejects. SATA drives and
// enclosures answer only the supported pages page, listing itself.
bool has_log_page(const Device& d, uint8_t page) {
    if (page == 0x00) return true;
    if (d.sata() || d.enclosure() || rejected(d, page)) return false;
    switch (page) {
        case 0x0D:
            return d.number("temperature", -1) >= 0;
        case 0x11:
            return d.ssd();
        case 0x15:
        case 0x2F:
            return true;
        default:
            return false;
    }
}

// LOG SENSE of the cumulative values (page control 01b) of a whole page: no saving of
// parameters, no subpages, no parameter pointer; anything else is an invalid field.
int log_sense(const Device& d, const uint8_t* c, ScsiRequest& r) {
    if (c[1] != 0) return invalid_field(r);            // SP (saving) and reserved bits
    if ((c[2] >> 6) != 0x01) return invalid_field(r);  // only cumulative values are kept
    if (c[3] != 0 || c[4] != 0 || c[5] != 0 || c[6] != 0 || c[9] != 0) return invalid_field(r);
    size_t allocation = get_be16(c + 7);
    if (allocation > 0 && r.direction != kScsiDirFromDevice) return invalid_field(r);
    uint8_t page = c[2] & 0x3F;
    if (!has_log_page(d, page)) return invalid_field(r);
    Answer a;
    std::memset(a.data, 0, sizeof a.data);
    uint8_t* p = a.data;
    p[0] = page;
    long long temp = d.number("temperature", -1);
    switch (page) {
        case 0x00: {  // supported pages
            size_t n = 0;
            for (uint8_t code : {0x00, 0x0D, 0x11, 0x15, 0x2F})
                if (has_log_page(d, code)) p[4 + n++] = code;
            put_be16(p + 2, static_cast<unsigned>(n));
            a.len = 4 + n;
            break;
        }
        case 0x0D:  // temperature: current (0000h) and reference (0001h)
            put_be16(p + 2, 12);
            p[6] = 0x03, p[7] = 2, p[9] = byte_of(temp);
            put_be16(p + 10, 0x0001);
            p[12] = 0x03, p[13] = 2, p[15] = byte_of(d.number("reference_temperature", 0));
            a.len = 16;
            break;
        case 0x2F:  // informational exceptions: ASC, ASCQ, most recent temperature
            put_be16(p + 2, 8);
            p[6] = 0x03, p[7] = 4;
            p[10] = byte_of(d.number("ie_temperature", temp < 0 ? 0 : temp));
            p[11] = 0xFF;
            a.len = 12;
            break;
        case 0x11: {  // solid state media: percentage used endurance indicator
            long long len = std::clamp<long long>(d.number("endurance_page_length", 8), 0, 508);
            put_be16(p + 2, static_cast<unsigned>(len));
            put_be16(p + 4, 0x0001);
            p[6] = 0x03, p[7] = 4;
            p[11] = byte_of(d.number("endurance_used", 0));
            a.len = 4 + static_cast<size_t>(len);
            break;
        }
        case 0x15: {  // background scan results: accumulated power-on minutes
            put_be16(p + 2, 16);
            p[6] = 0x03, p[7] = 12;
            long long minutes = d.number("power_on_minutes", -1);
            if (minutes < 0) minutes = d.number("power_on_hours", 0) * 60;
            put_be32(p + 8, static_cast<uint32_t>(minutes));
            a.len = 20;
            break;
        }
    }
    return transfer(r, a, allocation);
}

// ----- ATA commands (ACS) behind ATA PASS-THROUGH (16) (SAT) -----

// The Device Statistics pages an ATA drive has: the list (00h), general (01h), temperature
// (05h) and, on solid-state drives, solid state device statistics (07h), less the pages its
// description rejects.
bool has_statistics_page(const Device& d, unsigned page) {
    if (page == 0x00) return true;
    if (rejected(d, page)) return false;
    return page == 0x01 || page == 0x05 || (page == 0x07 && d.ssd());
}

// One Device Statistics log page (ACS): header qword, then statistics qwords whose top byte
// has bit 7 (supported) and bit 6 (valid) set.
bool device_statistics(const Device& d, unsigned page, Answer& a) {
    if (!has_statistics_page(d, page)) return false;
    std::memset(a.data, 0, 512);
    a.data[0] = 0x01;
    a.data[2] = static_cast<uint8_t>(page);
    auto stat = [&](size_t offset, uint64_t v) {
        for (int i = 0; i < 6; ++i) a.data[offset + i] = static_cast<uint8_t>(v >> (8 * i));
        a.data[offset + 7] = 0xC0;
    };
    switch (page) {
        case 0x00: {
            size_t n = 0;
            for (unsigned code : {0x00u, 0x01u, 0x05u, 0x07u})
                if (has_statistics_page(d, code)) a.data[9 + n++] = static_cast<uint8_t>(code);
            a.data[8] = static_cast<uint8_t>(n);
            break;
        }
        case 0x01:
            stat(8, static_cast<uint64_t>(d.number("power_cycles", 40)));
            stat(16, static_cast<uint64_t>(d.number("power_on_hours", 0)));
            break;
        case 0x05: {
            stat(8, static_cast<uint64_t>(d.number("temperature", 0)));
            std::string max = d.text("max_operating_temp", "none");
            stat(88, 0);
            long long m = d.number("max_operating_temp", -1);
            a.data[88] = (max == "none" || m < 0) ? 0x80 : byte_of(m);
            break;
        }
        case 0x07:
            stat(8, static_cast<uint64_t>(d.number("endurance_used", 0)));
            break;
    }
    a.len = 512;
    return true;
}

void identify(const Device& d, Answer& a) {
    std::memset(a.data, 0, 512);
    a.data[0] = 0x40;  // fixed device, ATA
    put_ata_text(a.data + 20, 20, d.text("serial"));
    // The SCSI keys are used when the ATA ones are missing, so one description can serve both
    // INQUIRY and IDENTIFY DEVICE.
    put_ata_text(a.data + 46, 8, d.text("firmware", d.text("revision").c_str()));
    put_ata_text(a.data + 54, 40, d.text("model", d.text("product").c_str()));
    a.data[217 * 2] = d.ssd() ? 1 : 0;  // nominal media rotation rate: 1 = non-rotating
    a.len = 512;
}

void sct_status(const Device& d, Answer& a) {
    std::memset(a.data, 0, 512);
    a.data[0] = 0x03;  // format version 3
    a.data[2] = 0x01;  // SCT version
    a.data[200] = byte_of(d.number("temperature", 0));
    a.data[205] = byte_of(d.number("max_operating_temp", 0));
    a.len = 512;
}

// The ATA registers and transfer of one ATA PASS-THROUGH (16) command block.
struct AtaCommand {
    uint8_t protocol;  // 3 non-data, 4 PIO data-in
    bool extend;       // 48-bit registers
    bool checkCondition;
    uint16_t features;
    uint16_t count;
    uint64_t lba;
    uint8_t command;
    size_t transferBytes;  // the data length the flags give
};

// Decodes and checks the command block's own fields (SAT): 0 with the command, or -1 after an
// ILLEGAL REQUEST answer.
int ata_decode(const ScsiRequest& r, AtaCommand& a) {
    const uint8_t* c = r.cdb;
    uint8_t multiple = c[1] >> 5;
    a.protocol = (c[1] >> 1) & 0x0F;
    a.extend = (c[1] & 0x01) != 0;
    uint8_t offline = c[2] >> 6;
    a.checkCondition = (c[2] & 0x20) != 0;
    bool tDir = (c[2] & 0x08) != 0;  // from the device
    bool blocks = (c[2] & 0x04) != 0;
    uint8_t tLength = c[2] & 0x03;  // 0 none, 1 features, 2 count, 3 STPSIU
    a.features = static_cast<uint16_t>(c[4] | (a.extend ? c[3] << 8 : 0));
    a.count = static_cast<uint16_t>(c[6] | (a.extend ? c[5] << 8 : 0));
    a.lba = uint64_t{c[8]} | uint64_t{c[10]} << 8 | uint64_t{c[12]} << 16;
    if (a.extend) a.lba |= uint64_t{c[7]} << 24 | uint64_t{c[9]} << 32 | uint64_t{c[11]} << 40;
    a.command = c[14];
    if (multiple != 0 || offline != 0 || tLength == 3 || c[15] != 0) return -1;
    if ((c[2] & 0x10) != 0) return -1;  // T_TYPE: the drive has 512-byte sectors only
    size_t units = tLength == 1 ? a.features : tLength == 2 ? a.count : 0;
    a.transferBytes = units * (blocks ? 512 : 1);
    switch (a.protocol) {
        case 3:  // non-data
            if (tLength != 0 || r.direction != kScsiDirNone || r.dataLen != 0) return -1;
            return 0;
        case 4:  // PIO data-in
            if (!tDir || a.transferBytes == 0 || r.direction != kScsiDirFromDevice ||
                r.dataLen < a.transferBytes) {
                return -1;
            }
            return 0;
        default:  // no command of this drive uses another protocol
            return -1;
    }
}

// The S.M.A.R.T. RETURN STATUS answer: sense data carrying the ATA status return descriptor
// (after a sense-key-specific and an empty vendor descriptor, as the host's ATA layer returns
// it), whose LBA mid and high bytes land at sense bytes 27 and 29: 4Fh C2h when no threshold is
// exceeded, F4h 2Ch otherwise. Only with CK_COND set does the translation layer return it.
void smart_status(const Device& d, ScsiRequest& r) {
    uint8_t s[32] = {};
    s[0] = 0x72;
    s[1] = kKeyRecovered;
    s[3] = 0x1D;  // ATA pass-through information available
    s[7] = 24;
    s[8] = 0x02, s[9] = 0x06;  // sense key specific
    s[16] = 0x80, s[17] = 0x00;
    uint8_t* ata = s + 18;
    ata[0] = 0x09, ata[1] = 0x0C;
    bool ok = d.text("smart", "ok") != "failed";
    ata[9] = ok ? 0x4F : 0xF4;
    ata[11] = ok ? 0xC2 : 0x2C;
    ata[13] = 0x50;  // device ready
    put_sense(r, s, sizeof s);
}

constexpr uint64_t kSmartSignature = 0xC24F00;  // LBA 23:8 of every S.M.A.R.T. command

int ata_pass_through(const Device& d, ScsiRequest& r) {
    if (!d.sata()) return invalid_opcode(r);
    AtaCommand c{};
    if (ata_decode(r, c) != 0) return invalid_field(r);
    Answer a;
    switch (c.command) {
        case 0x2F: {  // READ LOG EXT (48-bit): log address 7:0, page 15:8 and 39:32
            if (!c.extend || c.protocol != 4 || c.features != 0 || c.count != 1 ||
                c.transferBytes != 512 || (c.lba & 0xFF00FFFF0000ull) != 0) {
                return ata_aborted(r);
            }
            unsigned page = static_cast<unsigned>((c.lba >> 8 & 0xFF) | (c.lba >> 24 & 0xFF00));
            if ((c.lba & 0xFF) != 0x04 || !device_statistics(d, page, a)) return ata_aborted(r);
            break;
        }
        case 0xEC:  // IDENTIFY DEVICE (28-bit)
            if (c.extend || c.protocol != 4 || c.features != 0 || c.lba != 0 ||
                c.transferBytes != 512) {
                return ata_aborted(r);
            }
            identify(d, a);
            break;
        case 0xB0:  // S.M.A.R.T. (28-bit)
            if (c.extend || (c.lba & 0xFFFF00) != kSmartSignature) return ata_aborted(r);
            if (c.features == 0xDA && c.protocol == 3 && c.count == 0 && (c.lba & 0xFF) == 0) {
                if (c.checkCondition) smart_status(d, r);  // else GOOD without the registers
                return 0;
            }
            if (c.features == 0xD5 && c.protocol == 4 && c.count == 1 && c.transferBytes == 512 &&
                (c.lba & 0xFF) == 0xE0) {  // READ LOG: SCT status
                sct_status(d, a);
                break;
            }
            return ata_aborted(r);
        default:
            return ata_aborted(r);
    }
    return transfer(r, a, c.transferBytes);
}

int sg_io(int fd, ScsiRequest& r) {
    sg_io_hdr_t h;
    std::memset(&h, 0, sizeof h);
    h.interface_id = 'S';
    h.dxfer_direction = r.direction;
    h.cmd_len = r.cdbLen;
    h.mx_sb_len = r.senseLen;
    h.dxfer_len = r.dataLen;
    h.dxferp = r.data;
    h.cmdp = const_cast<uint8_t*>(r.cdb);
    h.sbp = r.sense;
    h.timeout = r.timeoutMs;
    if (ioctl(fd, SG_IO, &h) < 0) return -1;
    r.status = h.status;
    r.senseWritten = h.sb_len_wr;
    r.resid = h.resid;
    return 0;
}

}  // namespace

namespace {

int sim_command(const Device& d, ScsiRequest& r) {
    r.status = 0;
    r.senseWritten = 0;
    r.resid = static_cast<int>(r.dataLen);
    const uint8_t* c = r.cdb;
    // The opcode's group gives the block's length: 6 bytes (group 0), 10 (groups 1, 2), 16 (4).
    switch (c[0]) {
        case 0x12:  // INQUIRY
            return r.cdbLen == 6 ? inquiry(d, c, r) : invalid_field(r);
        case 0x4D:  // LOG SENSE
            return r.cdbLen == 10 ? log_sense(d, c, r) : invalid_field(r);
        case 0x85:  // ATA PASS-THROUGH (16)
            return r.cdbLen == 16 ? ata_pass_through(d, r) : invalid_field(r);
        default:
            return invalid_opcode(r);
    }
}

}  // namespace

int scsi_sim_command(const char* description, size_t len, ScsiRequest& r) {
    return scsi_sim_device_command(description, len, nullptr, r);
}

int scsi_sim_device_command(const char* description, size_t len, const char* item, ScsiRequest& r) {
    if (r.cdb == nullptr || r.cdbLen < 6 || r.cdbLen > 16 || r.timeoutMs == 0) return -1;
    if (r.dataLen > 0 && r.data == nullptr) return -1;
    return sim_command(Device(std::string_view(description, len), item ? item : ""), r);
}

bool scsi_node_path_ok(const char* path) {
    if (path == nullptr) return false;
    std::string_view p(path);
    constexpr std::string_view kDevices = "/vmfs/devices/";
    if (p.substr(0, kDevices.size()) != kDevices || p.size() == kDevices.size()) return false;
    while (!p.empty()) {
        size_t slash = p.find('/');
        if (p.substr(0, slash) == "..") return false;
        if (slash == std::string_view::npos) break;
        p.remove_prefix(slash + 1);
    }
    return true;
}

int scsi_node_open(const char* path, int flags) {
    if (path == nullptr || path[0] == '\0') {
        errno = ENOENT;
        return -1;
    }
    if (!scsi_node_path_ok(path)) {
        errno = EACCES;
        return -1;
    }
    std::string host = hostPath(path);
    int fd = open(host.c_str(), flags | O_CLOEXEC);
    if (fd < 0 || !hostSimulated()) return fd;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        std::string item = fd_description_name(fd);
        char node[16];
        if (!item.empty() &&
            host_state_get(kDriveStateGroup, item.c_str(), "node", node, sizeof node) == 0 &&
            std::strcmp(node, "absent") == 0) {
            close(fd);
            errno = ENOENT;
            return -1;
        }
    }
    return fd;
}

int scsi_pass_through(int fd, ScsiRequest& r) {
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) return -1;
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return sg_io(fd, r);
    if (!hostSimulated() || !S_ISREG(st.st_mode)) {
        errno = ENOTTY;
        return -1;
    }
    std::string text;
    char buf[4096];
    off_t at = 0;
    ssize_t n;
    while ((n = pread(fd, buf, sizeof buf, at)) > 0 && text.size() < kMaxDescription) {
        text.append(buf, static_cast<size_t>(n));
        at += n;
    }
    if (n < 0) return -1;
    std::string item = fd_description_name(fd);
    return scsi_sim_device_command(text.data(), text.size(), item.c_str(), r);
}
