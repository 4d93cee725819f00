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

struct Answer {
    uint8_t data[512];
    size_t len = 0;
};

// Fixed-format sense data of a failed command.
void check_condition(ScsiRequest& r, uint8_t key, uint8_t asc, uint8_t ascq) {
    r.status = kScsiCheckCondition;
    uint8_t s[18] = {0x70, 0, key, 0, 0, 0, 0, 10, 0, 0, 0, 0, asc, ascq, 0, 0, 0, 0};
    size_t n = std::min<size_t>(r.senseLen, sizeof s);
    if (r.sense != nullptr && n > 0) std::memcpy(r.sense, s, n);
    r.senseWritten = static_cast<uint8_t>(n);
}

void illegal_request(ScsiRequest& r) {
    check_condition(r, 0x05, 0x24, 0x00);  // invalid field in CDB
}

bool inquiry(const Device& d, const uint8_t* cdb, Answer& a) {
    std::memset(a.data, 0, sizeof a.data);
    if (cdb[1] & 0x01) {
        if (cdb[2] != 0x80) return false;
        std::string serial = d.text("unit_serial", d.text("serial").c_str());
        size_t n = std::min<size_t>(serial.size(), 200);
        a.data[0] = d.enclosure() ? 0x0D : 0x00;
        a.data[1] = 0x80;
        put_be16(a.data + 2, static_cast<unsigned>(n));
        std::memcpy(a.data + 4, serial.data(), n);
        a.len = 4 + n;
    } else {
        if (cdb[2] != 0) return false;
        a.data[0] = d.enclosure() ? 0x0D : 0x00;
        a.data[2] = 0x06;  // SPC-4
        a.data[3] = 0x02;
        a.data[4] = 91;  // 96 bytes in all
        put_text(a.data + 8, 8, d.text("vendor"));
        put_text(a.data + 16, 16, d.text("product"));
        put_text(a.data + 32, 4, d.text("revision"));
        a.len = 96;
    }
    a.len = std::min<size_t>(a.len, (cdb[3] << 8) | cdb[4]);
    return true;
}

bool log_sense(const Device& d, const uint8_t* cdb, Answer& a) {
    std::memset(a.data, 0, sizeof a.data);
    if (d.sata() || d.enclosure()) return false;
    uint8_t page = cdb[2] & 0x3F;
    long long temp = d.number("temperature", -1);
    uint8_t* p = a.data;
    p[0] = page;
    switch (page) {
        case 0x0D:  // temperature: current (0000h) and reference (0001h)
            if (temp < 0) return false;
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
            if (!d.ssd()) return false;
            long long len = d.number("endurance_page_length", 8);
            put_be16(p + 2, static_cast<unsigned>(std::clamp<long long>(len, 0, 508)));
            put_be16(p + 4, 0x0001);
            p[6] = 0x03, p[7] = 4;
            p[11] = byte_of(d.number("endurance_used", 0));
            a.len = 4 + static_cast<size_t>(std::clamp<long long>(len, 0, 508));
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
        default:
            return false;
    }
    a.len = std::min<size_t>(a.len, (cdb[7] << 8) | cdb[8]);
    return true;
}

// One Device Statistics log page (ACS): header qword, then statistics qwords whose top byte
// has bit 7 (supported) and bit 6 (valid) set.
bool device_statistics(const Device& d, uint8_t page, Answer& a) {
    std::memset(a.data, 0, 512);
    a.data[0] = 0x01;
    a.data[2] = page;
    auto stat = [&](size_t offset, uint64_t v) {
        for (int i = 0; i < 6; ++i) a.data[offset + i] = static_cast<uint8_t>(v >> (8 * i));
        a.data[offset + 7] = 0xC0;
    };
    switch (page) {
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
            if (!d.ssd()) return false;
            stat(8, static_cast<uint64_t>(d.number("endurance_used", 0)));
            break;
        default:
            return false;
    }
    a.len = 512;
    return true;
}

void identify(const Device& d, Answer& a) {
    std::memset(a.data, 0, 512);
    a.data[0] = 0x40;  // fixed device, ATA
    put_ata_text(a.data + 20, 20, d.text("serial"));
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

// The S.M.A.R.T. RETURN STATUS answer: sense data carrying the ATA status return descriptor
// (after a sense-key-specific and an empty vendor descriptor, as the host's ATA layer returns
// it), whose LBA mid and high bytes land at sense bytes 27 and 29: 4Fh C2h when no threshold is
// exceeded, F4h 2Ch otherwise.
void smart_status(const Device& d, ScsiRequest& r) {
    uint8_t s[32] = {};
    s[0] = 0x72;
    s[1] = 0x01;  // recovered error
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
    r.status = kScsiCheckCondition;
    size_t n = std::min<size_t>(r.senseLen, sizeof s);
    if (r.sense != nullptr && n > 0) std::memcpy(r.sense, s, n);
    r.senseWritten = static_cast<uint8_t>(n);
}

int ata_pass_through(const Device& d, ScsiRequest& r) {
    const uint8_t* c = r.cdb;
    if (!d.sata()) {
        check_condition(r, 0x05, 0x20, 0x00);  // invalid command operation code
        return 0;
    }
    uint8_t protocol = (c[1] >> 1) & 0x0F;
    Answer a;
    switch (c[14]) {
        case 0x2F:  // READ LOG EXT
            if (protocol != 4 || c[8] != 0x04 || c[6] != 1 || !device_statistics(d, c[10], a)) {
                check_condition(r, 0x0B, 0x00, 0x00);  // aborted command
                return 0;
            }
            break;
        case 0xEC:  // IDENTIFY DEVICE
            if (protocol != 4) return illegal_request(r), 0;
            identify(d, a);
            break;
        case 0xB0:  // S.M.A.R.T.
            if (c[10] != 0x4F || c[12] != 0xC2) {
                check_condition(r, 0x0B, 0x00, 0x00);
                return 0;
            }
            if (c[4] == 0xDA && protocol == 3 && r.direction == kScsiDirNone) {
                smart_status(d, r);
                return 0;
            }
            if (c[4] == 0xD5 && protocol == 4 && c[8] == 0xE0) {
                sct_status(d, a);
                break;
            }
            check_condition(r, 0x0B, 0x00, 0x00);
            return 0;
        default:
            check_condition(r, 0x0B, 0x00, 0x00);
            return 0;
    }
    if (r.direction != kScsiDirFromDevice) return illegal_request(r), 0;
    size_t n = std::min<size_t>(a.len, r.dataLen);
    std::memcpy(r.data, a.data, n);
    r.resid = static_cast<int>(r.dataLen - n);
    return 0;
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
    Answer a;
    bool known;
    switch (c[0]) {
        case 0x12:
            if (r.cdbLen != 6) return illegal_request(r), 0;
            known = inquiry(d, c, a);
            break;
        case 0x4D:
            if (r.cdbLen != 10) return illegal_request(r), 0;
            known = log_sense(d, c, a);
            break;
        case 0x85:
            if (r.cdbLen != 16) return illegal_request(r), 0;
            return ata_pass_through(d, r);
        default:
            check_condition(r, 0x05, 0x20, 0x00);
            return 0;
    }
    if (!known || r.direction != kScsiDirFromDevice) return illegal_request(r), 0;
    size_t n = std::min<size_t>(a.len, r.dataLen);
    if (n > 0) std::memcpy(r.data, a.data, n);
    r.resid = static_cast<int>(r.dataLen - n);
    return 0;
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
