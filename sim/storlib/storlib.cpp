// Simulated SAS RAID controller library: the single entry point ProcessLibCommand answering the
// agent's command blocks from the host profile.
//
// Under the host root (ORU_HOST_ROOT):
//   simdata/storlib/config       controllers, enclosures and drives, in [controller],
//                                [enclosure] and [drive] sections of key=value lines
//   simdata/devices/<device>     each drive's and enclosure's description (inquiry strings,
//                                capacity, media, interface, temperature, SAS address), the same
//                                file the pass-through answers from
//   simdata/state/sas/<device>   run-time state of a drive: state=online|failed|removed,
//                                temperature=N (./oru-sim host set sas <device> state=failed);
//                                of an enclosure: first_slot=N numbers its slots from N, its
//                                drives' slots moving with them
// Everything is read again on every command, so changes show at once. A failed drive answers
// its drive information with a capacity of 0; a removed drive leaves its slot and the drive
// list.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/support.h"
#include "platform/host_root.h"
#include "platform/host_state.h"

namespace {

// Status codes returned to the caller of ProcessLibCommand. The handlers that look up a drive
// check the buffer length first, so a short buffer for an absent drive gives kInvalidLength, not
// kNoDevice. An unknown controller is reported before either.
constexpr uint32_t kOk = 0;
constexpr uint32_t kInvalidCommand = 0x01;
constexpr uint32_t kInvalidLength = 0x02;
constexpr uint32_t kNoController = 0x03;
constexpr uint32_t kNoDevice = 0x0C;

// A file that can't be opened gives an empty string, the same as an empty file, so callers treat
// missing configuration as having no entries.
std::string readFile(const std::string& path) {
    std::string text;
    FILE* f = std::fopen(path.c_str(), "re");
    if (f == nullptr) return text;
    char buf[4096];
    size_t n;
    // The size is tested after the read and before the append: once 1 MiB is held, the next chunk
    // is dropped and the rest of the file is ignored.
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && text.size() < (1u << 20)) {
        text.append(buf, n);
    }
    std::fclose(f);
    return text;
}

// One block of key=value lines, parsed afresh on each lookup. Device reuses it for a description,
// where kind stays empty.
struct Section {
    std::string kind;
    std::string text;
    std::string get(const char* key, const char* fallback = "") const {
        std::string v;
        return hostStateValue(text, key, &v) ? v : fallback;
    }
    // Reads a decimal number, or hex after 0x: "0x1F" gives 31. Parsing stops at the first
    // character that isn't a digit, so "12abc" gives 12. A missing key, text with no leading digit
    // or a value too big for 64 bits gives the fallback.
    unsigned long long num(const char* key, unsigned long long fallback = 0) const {
        std::string v = get(key);
        unsigned long long n = 0;
        int base = 10;
        std::string_view s = v;
        if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
            s.remove_prefix(2);
            base = 16;
        }
        auto r = std::from_chars(s.data(), s.data() + s.size(), n, base);
        return (s.empty() || r.ec != std::errc()) ? fallback : n;
    }
};

// Sections come back in file order, and that order carries through to the controller, drive and
// enclosure lists in the answers. Repeated headers each start a new section.
std::vector<Section> readConfig() {
    std::vector<Section> out;
    std::string text = readFile(hostPath("/simdata/storlib/config"));
    std::string_view rest = text;
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // The comment is cut before trimming, so "[drive]  # bay 3" is still seen as a header. It
        // also means a value can't contain '#'.
        size_t hash = line.find('#');
        if (hash != std::string_view::npos) line = line.substr(0, hash);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\t'))
            line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        if (line.empty()) continue;
        if (line.front() == '[' && line.back() == ']') {
            // A line that starts with '[' and ends with ']' has at least two characters, so size()
            // - 2 can't wrap. Key lines before the first header belong to no section and are
            // dropped.
            out.push_back({std::string(line.substr(1, line.size() - 2)), {}});
        } else if (!out.empty()) {
            out.back().text.append(line).append("\n");
        }
    }
    return out;
}

struct Device {
    std::string name;
    Section d;  // description
    std::string state;
};

// Joins a device's description file with its run-time state. A name that hostStateName rejects is
// never put into a path; it yields an empty description and an empty state, which present() counts
// as present.
Device device(const std::string& name) {
    Device dev;
    dev.name = name;
    if (!hostStateName(name)) return dev;
    dev.d.text = readFile(hostPath("/simdata/devices/" + name));
    char buf[64];
    // With no recorded state the device is taken as online.
    dev.state = host_state_get("sas", name.c_str(), "state", buf, sizeof buf) == 0 ? buf : "online";
    if (host_state_get("sas", name.c_str(), "temperature", buf, sizeof buf) == 0) {
        // Added as one more key=value line, so driveInfo reads it through the same num() call as
        // the description's own values.
        dev.d.text.append("temperature=").append(buf).append("\n");
    }
    return dev;
}

struct Model {
    std::vector<Section> controllers, enclosures, drives;
};

// Sorts the sections by kind and drops unknown kinds. The lookup functions return pointers into
// these vectors, so the Model must outlive them and must not be changed while they are in use.
Model model() {
    Model m;
    for (Section& s : readConfig()) {
        if (s.kind == "controller") m.controllers.push_back(std::move(s));
        if (s.kind == "enclosure") m.enclosures.push_back(std::move(s));
        if (s.kind == "drive") m.drives.push_back(std::move(s));
    }
    return m;
}

bool present(const Section& drive) {
    return device(drive.get("device")).state != "removed";
}

// The enclosure's first slot number: the configuration's, or its host state's first_slot.
unsigned long long firstSlot(const Section& encl) {
    std::string name = encl.get("device");
    char buf[32];
    if (hostStateName(name) &&
        host_state_get("sas", name.c_str(), "first_slot", buf, sizeof buf) == 0) {
        unsigned long long n = 0;
        auto r = std::from_chars(buf, buf + std::strlen(buf), n);
        // A state value that doesn't parse or is 256 or more is ignored, and the configured number
        // is used instead.
        if (r.ec == std::errc() && n < 256) return n;
    }
    return encl.num("first_slot");
}

// A drive's slot number, moved with its enclosure's first slot.
unsigned long long driveSlot(const Section& drive, const Section* encl) {
    unsigned long long k = drive.num("slot");
    if (encl == nullptr) return k;
    // Keeps the drive's distance from the configured first slot. With first_slot 1, slot 3 and a
    // state value of 5, the result is 3 - 1 + 5 = 7. The arithmetic is unsigned and may wrap
    // midway; enclosureList drops results outside the enclosure's range.
    return k - encl->num("first_slot") + firstSlot(*encl);
}

// The field is always zero-terminated: at most width - 1 bytes are copied, so width must be at
// least 1.
void putText(uint8_t* p, size_t width, const std::string& s) {
    std::memset(p, 0, width);
    std::memcpy(p, s.data(), std::min(width - 1, s.size()));
}

// Inquiry text padded with blanks, as drives give it.
void putInquiry(uint8_t* p, size_t width, const std::string& s) {
    std::memset(p, ' ', width);
    std::memcpy(p, s.data(), std::min(width, s.size()));
}

// The caller's command block, decoded. data points to the caller's own buffer and len is the size
// the caller claims for it; handlers check len before writing.
struct Command {
    uint8_t type, cmd;
    uint32_t ctrlId;
    uint16_t devId;
    uint32_t len;
    uint8_t* data;
};

const Section* controllerOf(const Model& m, uint32_t id) {
    for (const Section& c : m.controllers)
        if (c.num("id") == id) return &c;
    return nullptr;
}

// A section without a controller key reads as 0 and so belongs to controller 0.
bool onController(const Section& s, uint32_t id) {
    return s.num("controller") == id;
}

// The minimum of 260 bytes is a 4-byte header plus 64 ids of 4 bytes, which is why the count is
// capped at 64.
uint32_t controllerList(const Model& m, const Command& c) {
    if (c.len < 260) return kInvalidLength;
    std::memset(c.data, 0, c.len);
    size_t n = std::min<size_t>(m.controllers.size(), 64);
    le16_put(c.data, static_cast<uint16_t>(n));
    for (size_t i = 0; i < n; ++i)
        le32_put(c.data + 4 + 4 * i, static_cast<uint32_t>(m.controllers[i].num("id")));
    return kOk;
}

uint32_t controllerInfo(const Model& m, const Section& ctl, const Command& c) {
    if (c.len < 2384) return kInvalidLength;
    std::memset(c.data, 0, c.len);
    // Vendor goes in the low half and device in the high half: 0x1111 and 0x2222 make 0x22221111.
    uint32_t sub = static_cast<uint32_t>(ctl.num("subsystem_vendor")) |
                   (static_cast<uint32_t>(ctl.num("subsystem_device")) << 16);
    le32_put(c.data + 4, sub);
    putText(c.data + 192, 32, ctl.get("bios"));
    putText(c.data + 1424, 32, ctl.get("serial"));
    // Failed drives still count; removed ones don't.
    unsigned count = 0;
    for (const Section& d : m.drives)
        if (onController(d, c.ctrlId) && present(d)) ++count;
    le16_put(c.data + 1480, static_cast<uint16_t>(count));
    putText(c.data + 1600, 96, ctl.get("firmware"));
    return kOk;
}

uint32_t pciInfo(const Section& ctl, const Command& c) {
    if (c.len < 112) return kInvalidLength;
    std::memset(c.data, 0, c.len);
    unsigned seg = 0, bus = 0, dev = 0, fn = 0;
    std::string pci = ctl.get("pci");
    // The address is hex in the form segment:bus:device.function, so "0000:3b:00.0" gives bus 59.
    // All four parts must parse, though the segment isn't returned. On failure the buffer has
    // already been zeroed.
    if (std::sscanf(pci.c_str(), "%x:%x:%x.%x", &seg, &bus, &dev, &fn) != 4) return kNoDevice;
    le32_put(c.data, bus);
    c.data[4] = static_cast<uint8_t>(dev);
    c.data[5] = static_cast<uint8_t>(fn);
    return kOk;
}

uint64_t sasAddress(const std::string& deviceName) {
    return device(deviceName).d.num("sas_address");
}

const Section* enclosureById(const Model& m, uint32_t ctrl, uint16_t id);

// The minimum of 6152 bytes holds an 8-byte header and 256 entries of 24 bytes. Enclosures are
// listed first, then the drives that are present.
uint32_t driveList(const Model& m, const Command& c) {
    if (c.len < 6152) return kInvalidLength;
    std::memset(c.data, 0, c.len);
    uint32_t n = 0;
    auto entry = [&](uint16_t dev, uint16_t encl, uint8_t slot, uint64_t addr) {
        // Entries that no longer fit are dropped without an error, and n doesn't grow, so the
        // count written at the end matches the entries in the buffer.
        if (8 + 24 * (n + 1) > c.len) return;
        uint8_t* e = c.data + 8 + 24 * n++;
        le16_put(e, dev);
        le16_put(e + 2, encl);
        e[5] = slot;
        le64_put(e + 8, addr);
    };
    for (const Section& e : m.enclosures) {
        if (!onController(e, c.ctrlId)) continue;
        auto id = static_cast<uint16_t>(e.num("id"));
        // An enclosure gives its own id as both device and enclosure.
        entry(id, id, 0, sasAddress(e.get("device")));
    }
    for (const Section& d : m.drives) {
        if (!onController(d, c.ctrlId) || !present(d)) continue;
        // May be null when the drive names no known enclosure; driveSlot then returns the
        // configured slot unchanged.
        const Section* e = enclosureById(m, c.ctrlId, static_cast<uint16_t>(d.num("enclosure")));
        entry(static_cast<uint16_t>(d.num("id")), static_cast<uint16_t>(d.num("enclosure")),
              static_cast<uint8_t>(driveSlot(d, e)), sasAddress(d.get("device")));
    }
    le32_put(c.data + 4, n);
    return kOk;
}

// The first match wins if ids repeat. The configured id is compared at full width, so one above
// 65535 never matches.
const Section* driveById(const Model& m, uint32_t ctrl, uint16_t id) {
    for (const Section& d : m.drives)
        if (onController(d, ctrl) && d.num("id") == id) return &d;
    return nullptr;
}

const Section* enclosureById(const Model& m, uint32_t ctrl, uint16_t id) {
    for (const Section& e : m.enclosures)
        if (onController(e, ctrl) && e.num("id") == id) return &e;
    return nullptr;
}

uint32_t driveInfo(const Model& m, const Command& c) {
    if (c.len < 512) return kInvalidLength;
    const Section* drv = driveById(m, c.ctrlId, c.devId);
    if (drv == nullptr || !present(*drv)) return kNoDevice;
    std::memset(c.data, 0, c.len);
    // The configuration section places the drive (id, enclosure, spare), while the device
    // description supplies what the drive says about itself.
    Device dev = device(drv->get("device"));
    const Section& d = dev.d;
    le16_put(c.data, c.devId);
    putInquiry(c.data + 0x0C, 8, d.get("vendor"));
    putInquiry(c.data + 0x14, 16, d.get("product"));
    putInquiry(c.data + 0x24, 4, d.get("revision"));
    putInquiry(c.data + 0x28, 32, d.get("serial"));
    // Anything other than "sata", including no value, is coded as 2. The code sits in the high
    // four bits: 0x30 or 0x20.
    uint8_t iface = d.get("interface") == "sata" ? 3 : 2;
    c.data[0xBD] = static_cast<uint8_t>(iface << 4);
    uint64_t blocks = dev.state == "failed" ? 0 : d.num("blocks");
    le64_put(c.data + 0xE8, blocks);
    c.data[0x172] = d.get("media") == "ssd" ? 1 : 0;
    // An unknown temperature is reported as 0xFF. Larger values are clamped to it, since a plain
    // cast would turn 300 into 44.
    unsigned long long t = d.num("temperature", 0xFF);
    c.data[0x192] = static_cast<uint8_t>(std::min<unsigned long long>(t, 0xFF));
    le16_put(c.data + 0x194, static_cast<uint16_t>(d.num("block_size", 512)));
    if (drv->num("spare")) c.data[0x198] |= 0x80;
    const Section* e = enclosureById(m, c.ctrlId, static_cast<uint16_t>(drv->num("enclosure")));
    // An enclosure with no box key gives 1; a drive without a known enclosure gives 0.
    c.data[0x1AC] = static_cast<uint8_t>(e != nullptr ? e->num("box", 1) : 0);
    return kOk;
}

uint32_t membership(const Model& m, const Command& c) {
    if (c.len < 260) return kInvalidLength;
    const Section* drv = driveById(m, c.ctrlId, c.devId);
    if (drv == nullptr || !present(*drv)) return kNoDevice;
    std::memset(c.data, 0, c.len);
    // Any non-zero member value is reported as 1.
    le32_put(c.data, drv->num("member") ? 1 : 0);
    return kOk;
}

// The enclosure list: total length, count, then one record per enclosure.
std::vector<uint8_t> enclosureList(const Model& m, uint32_t ctrl) {
    std::vector<uint8_t> out(8, 0);
    uint32_t count = 0;
    for (const Section& e : m.enclosures) {
        if (!onController(e, ctrl)) continue;
        auto slots = static_cast<uint16_t>(std::min<unsigned long long>(e.num("slots"), 255));
        auto first = static_cast<uint16_t>(firstSlot(e));
        // A record is 30 fixed bytes plus a 2-byte map entry for each number from 0 to first +
        // slots. With first 1 and 8 slots that is 30 + 2 * 10 = 50, rounded up to 52 so that each
        // record starts on a multiple of 4.
        size_t len = 30 + 2 * (static_cast<size_t>(first) + slots + 1);
        len = (len + 3) & ~size_t{3};
        std::vector<uint8_t> r(len, 0);
        le32_put(r.data(), static_cast<uint32_t>(len));
        auto id = static_cast<uint16_t>(e.num("id"));
        le16_put(r.data() + 6, id);
        le16_put(r.data() + 8, slots);
        r[17] = static_cast<uint8_t>(e.num("kind", 2));
        r[20] = static_cast<uint8_t>(e.num("connector"));
        le16_put(r.data() + 26, first);
        // The slot map is indexed by slot number.
        for (size_t k = 0; k < static_cast<size_t>(first) + slots + 1; ++k)
            le16_put(r.data() + 30 + 2 * k, 0xFFFF);
        uint16_t held = 0;
        for (const Section& d : m.drives) {
            if (!onController(d, ctrl) || d.num("enclosure") != id || !present(d)) continue;
            unsigned long long k = driveSlot(d, &e);
            // This check keeps the write below inside the map. Drives outside the enclosure's
            // slots are neither mapped nor counted.
            if (k < first || k >= static_cast<unsigned long long>(first) + slots) continue;
            le16_put(r.data() + 30 + 2 * k, static_cast<uint16_t>(d.num("id")));
            ++held;
        }
        le16_put(r.data() + 28, held);
        out.insert(out.end(), r.begin(), r.end());
        ++count;
    }
    // Written last, once all records are in. The total includes this 8-byte header, so a
    // controller without enclosures answers 8 and 0.
    le32_put(out.data(), static_cast<uint32_t>(out.size()));
    le32_put(out.data() + 4, count);
    return out;
}

// Here the command's data is a request frame, not the answer buffer. The frame carries its own
// length and the address of a second buffer, which receives the answer; 36 bytes are needed
// because that address ends at offset 36.
uint32_t firmwareCommand(const Model& m, const Section& ctl, const Command& c) {
    if (c.len < 36) return kInvalidLength;
    const uint8_t* f = c.data;
    uint32_t len = le32_get(f);
    uint32_t opcode = le32_get(f + 4);
    uint64_t addr = le64_get(f + 28);
    auto* data = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(addr));
    if (f[12] != 2 || data == nullptr || len == 0) return kInvalidCommand;
    // Cleared before the opcode is examined, so the answer buffer is zeroed even when the command
    // is then refused.
    std::memset(data, 0, len);
    if (opcode == 0x09010000u) {
        if (f[16] != 1) return kInvalidCommand;
        std::vector<uint8_t> list = enclosureList(m, c.ctrlId);
        // A short buffer gets a truncated list with kOk. The total length at the front still gives
        // the full size, so the caller can tell that it needs more room.
        std::memcpy(data, list.data(), std::min<size_t>(len, list.size()));
        return kOk;
    }
    if (opcode == 0x07030000u) {
        if (len < 168) return kInvalidLength;
        std::vector<std::string> names;
        std::string all = ctl.get("connectors");
        size_t at = 0;
        // Splits at commas and keeps empty names: "A,,B" gives three and "A," gives two. An empty
        // setting gives none.
        while (at <= all.size() && !all.empty()) {
            size_t comma = all.find(',', at);
            names.push_back(
                all.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
            if (comma == std::string::npos) break;
            at = comma + 1;
        }
        // Each record takes 20 bytes after an 8-byte header, with the name at offset 4 of the
        // record. The length check above keeps len - 8 from wrapping and guarantees room for 8
        // records.
        size_t n = std::min<size_t>(names.size(), (len - 8) / 20);
        le32_put(data, static_cast<uint32_t>(n));
        for (size_t i = 0; i < n; ++i) putText(data + 8 + 20 * i + 4, 16, names[i]);
        return kOk;
    }
    return kInvalidCommand;
}

}  // namespace

// Decodes the block, loads a fresh model and passes both to one handler, whose status is returned.
// The block must be at least 40 bytes, as the data address occupies offsets 32 to 39; no size is
// passed to check this.
extern "C" __attribute__((visibility("default"))) uint32_t ProcessLibCommand(void* block) {
    if (block == nullptr) return kInvalidCommand;
    auto* b = static_cast<uint8_t*>(block);
    Command c{b[0],
              b[1],
              le32_get(b + 4),
              le16_get(b + 8),
              le32_get(b + 28),
              reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(le64_get(b + 32)))};
    // A null buffer is let through only with length 0. Handlers that write to the buffer all
    // reject that length before touching it.
    if (c.len > 0 && c.data == nullptr) return kInvalidLength;
    Model m = model();
    // Type 0 commands aren't tied to a controller, so they are answered before the controller
    // lookup and work even when none is configured.
    if (c.type == 0) {
        if (c.cmd == 0) return controllerList(m, c);
        if (c.cmd == 9) return kOk;
        return kInvalidCommand;
    }
    const Section* ctl = controllerOf(m, c.ctrlId);
    if (ctl == nullptr) return kNoController;
    // Type and command form one number, with the type in the high byte: type 2, command 0x10 is
    // 0x210.
    switch (c.type << 8 | c.cmd) {
        case 0x100:
            return controllerInfo(m, *ctl, c);
        case 0x104:
            return driveList(m, c);
        case 0x10B:
            return pciInfo(*ctl, c);
        case 0x200:
            return driveInfo(m, c);
        case 0x210:
            return membership(m, c);
        case 0x603:
            return firmwareCommand(m, *ctl, c);
        default:
            return kInvalidCommand;
    }
}
