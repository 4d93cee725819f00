// The SAS collection's pure parts: the controller library's command block, the decoders of its
// records and the rules that turn drive states into the table's status, condition and wear.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "toolkit/support.h"
#include "zmtScsi/data2_access/sas_vmware.h"

namespace {

// Copies at most width characters of src, stopping at the first that is not a letter or digit.
void cutAlnum(char* dst, size_t dstSize, const uint8_t* src, size_t width) {
    size_t n = 0;
    while (n < width && std::isalnum(src[n])) ++n;
    oru_copy(dst, dstSize, std::string_view(reinterpret_cast<const char*>(src), n));
}

void copyField(char* dst, size_t dstSize, const uint8_t* src, size_t width) {
    std::string_view s(reinterpret_cast<const char*>(src), width);
    oru_copy(dst, dstSize, s.substr(0, strnlen(s.data(), s.size())));
}

void setLocation(SasPhyDrv* d) {
    oru_format(d->location, sizeof d->location, "%s Box %d Bay %d", d->connectorName, d->box,
               d->bay);
}

}  // namespace

// ----- command block -----

void storelibCommandSet(StorelibCommand& c, uint8_t type, uint8_t cmd, uint32_t ctrlId,
                        uint16_t devId, void* data, uint32_t len) {
    std::memset(c.bytes, 0, sizeof c.bytes);
    c.bytes[0] = type;
    c.bytes[1] = cmd;
    le32_put(c.bytes + 4, ctrlId);
    le16_put(c.bytes + 8, devId);
    le32_put(c.bytes + 28, len);
    le64_put(c.bytes + 32, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(data)));
}

// ----- pure parsers and rules -----

void sasParseControllerInfo(const uint8_t* info, size_t len, SasHba* h) {
    if (info == nullptr || len < 1696) return;
    copyField(h->serial, sizeof h->serial, info + 1424, 32);
    copyField(h->firmware, sizeof h->firmware, info + 1600, 96);
    copyField(h->bios, sizeof h->bios, info + 192, 32);
    h->model = le32_get(info + 4) == 0x022C1F6Au ? 14 : 2;
    h->drivesPresent = le16_get(info + 1480);
}

void sasParsePciInfo(const uint8_t* info, size_t len, SasHba* h) {
    if (info == nullptr || len < 6) return;
    h->bus = le32_get(info);
    h->device = info[4];
    h->function = info[5];
}

uint32_t sasDriveSizeMB(uint64_t s, uint16_t b) {
    if (b == 0) return 0;  // no block size: no capacity to give
    long double bytes = static_cast<long double>(s) * b;
    if (bytes > 8001563222016.0L)
        return static_cast<uint32_t>(
            std::min<long double>(std::trunc(bytes / 1000000.0L), 4294967295.0L));
    double sd = static_cast<double>(s);
    double size = std::trunc(((sd - 50020540416.0 / b) / (1000194048.0 / b) + 50) * 1000);
    if (!(size > 0)) return 0;
    return static_cast<uint32_t>(std::min(size, 4294967295.0));
}

uint8_t sasConditionOf(uint8_t s) {
    switch (s) {
        case 2:
            return 2;
        case 3:
        case 10:
        case 12:
            return 3;
        case 4:
        case 5:
        case 6:
        case 7:
        case 8:
        case 9:
        case 11:
        case 13:
            return 4;
        default:
            return 1;
    }
}

bool sasIsMissingStatus(uint8_t s) {
    return (s >= 6 && s <= 9) || s == 11 || s == 13;
}

uint8_t sasMissingStatus(uint8_t s, bool* changed) {
    uint8_t out = s;
    switch (s) {
        case 2:
            out = 6;
            break;
        case 3:
            out = 7;
            break;
        case 4:
            out = 8;
            break;
        case 5:
            out = 9;
            break;
        case 10:
            out = 11;
            break;
        case 12:
            out = 13;
            break;
        default:
            break;
    }
    if (changed != nullptr) *changed = out != s;
    return out;
}

uint8_t sasFoldOverall(uint8_t overall, uint8_t m, uint8_t c) {
    if (m == 4 || c == 3) return std::max(overall, c);
    if (m == 3) return c == 4 ? 3 : std::max(overall, c);
    return overall;
}

void sasFillDrive(SasPhyDrv* d, const uint8_t* info, size_t infoLen, const uint8_t* entry,
                  const char* connectorName, int memberRc, int memberCount) {
    if (d == nullptr || info == nullptr || infoLen < 512 || entry == nullptr) return;
    d->devId = le16_get(entry);
    d->enclDevId = le16_get(entry + 2);
    oru_copy(d->connectorName, oru_view(connectorName));
    d->box = info[0x1AC];
    d->bay = entry[5];
    setLocation(d);
    uint64_t a = le64_get(entry + 8);
    oru_format(d->sasAddress, sizeof d->sasAddress, "%08x%08x", static_cast<unsigned>(a >> 32),
               static_cast<unsigned>(a));
    if (info[0x192] != 0xFF) d->temperature = info[0x192];
    cutAlnum(d->model, 17, info + 0x14, 16);
    copyField(d->fwRev, sizeof d->fwRev, info + 0x24, 4);
    cutAlnum(d->serial, 33, info + 0x28, 32);
    d->driveType = info[0xBD] >> 4;
    d->sizeMB = sasDriveSizeMB(le64_get(info + 0xE8), le16_get(info + 0x194));
    bool ssd = info[0x172] != 0;
    d->mediaType = ssd ? 3 : 2;
    d->rotSpeed = ssd ? 5 : 1;
    d->membership = (memberRc == 0 && memberCount > 0) ? 2 : 4;
    if ((info[0x198] & 0x80) || (info[0x199] & 0x01)) d->membership = 3;
    d->hotPlug = 2;
    d->usedRealloc = 0;
    d->wearStatus = 1;
    d->powerOnHours = d->enduranceUsed = d->remainingHours = kSasUnknown;
    d->const23 = 1;
    d->const24 = 0;
    d->const25 = 0;
    d->status = 2;
    if (d->model[0] == '\0') {
        d->status = 4;
    } else if (d->sizeMB == 0) {
        d->status = 5;
    }
    d->condition = sasConditionOf(d->status);
}

bool sasParseAdapterLine(std::string_view line, unsigned* bus, unsigned* dev, unsigned* fn,
                         char* uid, size_t uidSize) {
    if (uidSize > 0) uid[0] = '\0';
    if (line.find('(') == std::string_view::npos) return false;
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    std::string rest(line.substr(colon + 1));
    unsigned b, d, f;
    if (std::sscanf(rest.c_str(), "%02x:%02x.%01x", &b, &d, &f) != 3) return false;
    *bus = b;
    *dev = d;
    *fn = f;
    size_t at = line.find("sas.");
    if (at != std::string_view::npos) {
        std::string_view w = line.substr(at);
        oru_copy(uid, uidSize, oru_next_word(w));
    }
    return true;
}

bool sasParsePathLine(std::string_view line, char* addr, size_t addrSize, char* dev,
                      size_t devSize) {
    if (addrSize > 0) addr[0] = '\0';
    if (devSize > 0) dev[0] = '\0';
    size_t d1 = line.find('-');
    if (d1 == std::string_view::npos || d1 + 5 > line.size()) return false;
    std::string_view after = line.substr(d1 + 5);
    size_t d2 = after.find('-');
    oru_copy(addr, addrSize, after.substr(0, d2));
    if (d2 == std::string_view::npos) return false;
    size_t second = d1 + 5 + d2;  // position of the second '-'
    std::string_view name = line.substr(second + 1);
    size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
        if (colon <= second) return false;  // an attribute line: no device name
        name = line.substr(second + 1, colon - second - 1);
    } else {
        name = oru_next_word(name);
    }
    if (name.empty()) return false;
    oru_copy(dev, devSize, name);
    return true;
}

uint32_t sasRemainingHours(uint32_t h, uint32_t w) {
    if (h == 0 || w == 0 || h == kSasUnknown || w == kSasUnknown) return kSasUnknown;
    float hf = static_cast<float>(h);
    float est = hf / (static_cast<float>(w) / 10000.0f) - hf;
    if (!(est >= 0)) return kSasUnknown;
    if (est >= 4294967295.0f) return kSasUnknown;
    return static_cast<uint32_t>(std::trunc(est));
}

uint8_t sasWearStatus(uint32_t w) {
    if (w <= 94) return 2;
    if (w <= 97) return 4;
    if (w <= 99) return 5;
    return 6;
}

long sasPlacement(const char* location) {
    const char* p = location != nullptr ? std::strstr(location, "Port") : nullptr;
    if (p == nullptr || std::strlen(p) < 5) return 1;
    int n;
    char c;
    if (std::sscanf(p + 5, "%d%c", &n, &c) != 2) return 1;
    return c == 'I' ? 2 : c == 'E' ? 3 : 1;
}

size_t sasParseEnclosureList(const uint8_t* buf, size_t len, SasEnclRecord* out, size_t max) {
    if (buf == nullptr || len < 8) return 0;
    uint32_t count = le32_get(buf + 4);
    size_t at = 8, n = 0;
    while (n < count && n < max && at + 30 <= len) {
        const uint8_t* r = buf + at;
        uint32_t rl = le32_get(r);
        if (rl < 30 || rl > len - at) break;
        SasEnclRecord& e = out[n];
        e.length = rl;
        e.enclDevId = le16_get(r + 6);
        e.slotCount = le16_get(r + 8);
        e.kind = r[17];
        e.connector = r[20];
        e.firstSlot = le16_get(r + 26);
        e.held = le16_get(r + 28);
        // The map is indexed by slot number: it holds first slot + slot count + 1 entries
        // when the first slot is above 0, all of which the record carries.
        e.slotMap = r + 30;
        e.slotMapEntries = (rl - 30) / 2;
        ++n;
        at += rl;
    }
    return n;
}

size_t sasParseConnectorNames(const uint8_t* buf, size_t len, char (*names)[16], size_t max) {
    if (buf == nullptr || len < 8) return 0;
    size_t count = std::min<size_t>({le32_get(buf), max, (len - 8) / 20});
    for (size_t i = 0; i < count; ++i) copyField(names[i], 16, buf + 8 + 20 * i + 4, 16);
    return count;
}
