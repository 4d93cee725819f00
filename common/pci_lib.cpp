#include "common/pci_lib.h"

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/smbios_vmw.h"
#include "toolkit/support.h"
#include "common/utils.h"
#include "platform/command.h"
#include "platform/host_root.h"

namespace {

// devFunc packs the device number in bits 3-7 and the function in bits 0-2, so 0x1A is device 3,
// function 2.
struct SlotMapEntry {
    int bus;
    int devFunc;
    int slotId;
};
static_assert(sizeof(SlotMapEntry) == 12, "slot map record");

std::vector<pci_device_t> g_devices;
// Array handed over by getSmbiosRecordsByType and owned here until pci_lib_deinit frees it. It is
// kept beside g_slotMap because smbiosSlotType needs the slot type, which the map leaves out.
_SMBIOS_SystemSlot* g_slotRecords = nullptr;
int g_slotRecordCount = 0;
std::vector<SlotMapEntry> g_slotMap;
int g_maxSlotId = 0;
char g_pciIdsPath[256];
int g_initialized = 0;
// Held while g_devices is swapped, read or cleared. The listing is run and parsed before the lock
// is taken, so queries don't wait for the command.
std::mutex g_mutex;

// Searched in this order by getPciNames; the first file that knows both the vendor and the device
// wins, so an earlier directory overrides a later one.
constexpr const char* kNameDirs[] = {
    "/usr/share/hwdata/oem.pciids.d",
    "/usr/share/hwdata/default.pciids.d",
    "/usr/share/hwdata/driver.pciids.d",
};
constexpr const char* kFallbackIds = "/etc/vmware/pci.ids";
// Tied to the %1023s widths in the scan formats: scanWord's buffer has this size, so a smaller
// value here needs narrower widths there.
constexpr int kLineMax = 1024;

bool isMakerVendor(int id) {
    return id == PCI_VENDOR_VANTREL || id == PCI_VENDOR_VANTREL_ENT;
}

// The result is a view into the caller's buffer and is valid only until the next line is read into
// it.
std::string_view chomp(std::string_view s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Reads one whole line of the command's output, cut to kLineMax - 1 characters.
bool readLine(HostCmd& cmd, char* buf) {
    return cmd.readLine(buf, kLineMax);
}

// The same over a listing held as text: each line without its end, cut and the rest dropped.
struct TextLines {
    std::string_view rest;
};

// "a\nb" gives "a", then "b", then false: a last line without a newline still counts. An empty
// line in the middle returns true with empty text.
bool readLine(TextLines& t, char* buf) {
    if (t.rest.empty()) return false;
    size_t nl = t.rest.find('\n');
    std::string_view line = t.rest.substr(0, nl);
    t.rest.remove_prefix(nl == std::string_view::npos ? t.rest.size() : nl + 1);
    oru_copy(buf, kLineMax, line);
    return true;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
// Returns 0 both for a real zero and for a line that doesn't match, so callers can't tell them
// apart. The blanks that open a format match any amount of white space, so only the label has to
// agree: "   Bus: 0x3b" gives 59.
int scanHex(const char* line, const char* fmt) {
    unsigned v = 0;
    return std::sscanf(line, fmt, &v) == 1 ? static_cast<int>(v) : 0;
}

// Takes one word, up to the next white space. Without a match out is left alone, so the default
// the caller put there stays.
void scanWord(const char* line, const char* fmt, char* out, size_t size) {
    char word[kLineMax];
    if (std::sscanf(line, fmt, word) == 1) oru_copy(out, size, word);
}
#pragma GCC diagnostic pop

// The text after the first ": " of a line, without the line end.
std::string_view valueText(const char* line) {
    // Only the first ": " splits the line, so a value that itself contains a colon is kept whole.
    const char* p = std::strstr(line, ": ");
    if (p == nullptr) return {};
    return chomp(p + 2);
}

// A device block starts at the line "   Address: <address>" (not at the other lines that
// merely contain the word, such as "Device Layer Bus Address").
bool isAddressLine(const char* line) {
    while (*line == ' ' || *line == '\t') ++line;
    return std::strncmp(line, "Address:", 8) == 0;
}

// ----- name files -----

struct NameResult {
    std::string vendor;
    std::string device;
    std::string subsystem;
    // The flags are separate from the texts so that getPciNames can still use the vendor name of a
    // file that doesn't list the device.
    bool vendorFound = false;
    bool deviceFound = false;
    bool subsystemFound = false;
};

bool startsWithBlank(std::string_view s) {
    return !s.empty() && (s[0] == ' ' || s[0] == '\t');
}

// Looks the IDs up in one pci.ids-style file; subsystem IDs below 0 mean device only.
NameResult lookupNameFile(const std::string& hostFile, int vendorId, int deviceId, int subVen,
                          int subDev) {
    // Walks the file as a small state machine: vendor lines start in the first column, device
    // lines with one tab, subsystem lines with two. Lines are skipped until the vendor matches,
    // then its device lines are compared, and subsystem lines count only once the device has
    // matched. A file that can't be opened gives a result with nothing found.
    NameResult r;
    FILE* f = std::fopen(hostPath(hostFile).c_str(), "re");
    if (f == nullptr) return r;
    bool withSub = subVen >= 0 && subDev >= 0;
    char devPat[16], subPat[24];
    // The two blanks belong to the pattern, so the name starts right after it. Device 0x15b
    // becomes "015b  ": the comparison is textual and needs four lower-case digits.
    std::snprintf(devPat, sizeof devPat, "%04x  ", deviceId & 0xffff);
    std::snprintf(subPat, sizeof subPat, "%04x %04x  ", subVen & 0xffff, subDev & 0xffff);
    char buf[kLineMax];
    bool inVendor = false;
    while (oru_read_line(f, buf, sizeof buf)) {
        std::string_view line = chomp(buf);
        if (!inVendor) {
            unsigned id = 0;
            char word[kLineMax];
            if (startsWithBlank(line) || line.empty() || line[0] == '#') continue;
            // word is as large as buf, so the %s without a width can't overrun it.
            if (std::sscanf(buf, "%4x  %s", &id, word) != 2 || static_cast<int>(id) != vendorId) {
                continue;
            }
            // Six characters are the four-digit ID and two blanks: "1234  Name" gives "Name".
            r.vendor = line.size() > 6 ? std::string(line.substr(6)) : std::string();
            r.vendorFound = true;
            inVendor = true;
            continue;
        }
        if (!line.empty() && line[0] == '#') continue;
        // An empty line ends the search as well, since it has no leading blank.
        if (!startsWithBlank(line)) break;  // the next vendor
        if (line.size() > 2 && line[0] == '\t' && line[1] == '\t') {
            std::string_view rest = line.substr(2);
            if (withSub && r.deviceFound && rest.substr(0, std::strlen(subPat)) == subPat) {
                r.subsystem = std::string(rest.substr(std::strlen(subPat)));
                r.subsystemFound = true;
                break;
            }
            continue;
        }
        if (line[0] == '\t') {
            std::string_view rest = line.substr(1);
            if (r.deviceFound) break;  // the next device: no subsystem line for ours
            if (rest.substr(0, std::strlen(devPat)) == devPat) {
                r.device = std::string(rest.substr(std::strlen(devPat)));
                r.deviceFound = true;
                if (!withSub) break;
            }
        }
    }
    std::fclose(f);
    return r;
}

// alphasort sorts upwards and the loop runs backwards, so the highest name comes first. The paths
// are returned without the host root because lookupNameFile applies hostPath itself. A directory
// that can't be read gives an empty list.
std::vector<std::string> filesNewestNameFirst(const char* dir) {
    std::vector<std::string> out;
    struct dirent** list = nullptr;
    int n = scandir(hostPath(dir).c_str(), &list, nullptr, alphasort);
    if (n < 0) return out;
    for (int i = n - 1; i >= 0; --i) {
        const char* name = list[i]->d_name;
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) {
            out.push_back(std::string(dir) + "/" + name);
        }
        std::free(list[i]);
    }
    std::free(list);
    return out;
}

// ----- device list -----

struct ListingBlock {
    char address[kLineMax] = "";
    char deviceName[PCI_NAME_LEN] = "";
    pci_device_t rec{};
    int physicalSlot = 0;
};

// Reads the fixed block after an address line. False when the output ends inside it or
// the device is a bridge or of class 0 (not listed).
template <class Lines>
bool readBlock(Lines& cmd, ListingBlock* b) {
    // Fields are found by position: every next() and skip() stands for a fixed number of lines, so
    // a line added to or removed from the listing shifts all fields after it. A line whose label
    // doesn't match isn't an error; its number just becomes 0.
    char line[kLineMax];
    pci_device_t& r = b->rec;
    auto next = [&]() { return readLine(cmd, line); };
    auto skip = [&](int n) {
        for (int i = 0; i < n; ++i) {
            if (!next()) return false;
        }
        return true;
    };
    if (!next()) return false;
    r.segment = scanHex(line, "   Segment: 0x%x");
    if (!next()) return false;
    r.bus = scanHex(line, "   Bus: 0x%x");
    if (!next()) return false;
    r.device = scanHex(line, "   Slot: 0x%x");
    if (!next()) return false;
    r.function = scanHex(line, "   Function: 0x%x");
    if (!next()) return false;
    scanWord(line, "   VMkernel Name: %1023s", r.vmkernelName, sizeof r.vmkernelName);
    if (!skip(1) || !next()) return false;
    std::string_view name = valueText(line);
    // Drops a leading "<...>" tag and the one character after it, so "<tag> Name" becomes "Name".
    // A tag that is never closed leaves the name empty.
    if (!name.empty() && name[0] == '<') {
        size_t gt = name.find('>');
        name = gt == std::string_view::npos ? std::string_view() : name.substr(gt + 1);
        if (!name.empty()) name.remove_prefix(1);
    }
    oru_copy(b->deviceName, sizeof b->deviceName, name);
    if (!skip(2) || !next()) return false;
    r.vendorId = scanHex(line, "   Vendor ID: 0x%x");
    if (!next()) return false;
    r.deviceId = scanHex(line, "   Device ID: 0x%x");
    if (!next()) return false;
    r.subsystemVendorId = scanHex(line, "   SubVendor ID: 0x%x");
    if (!next()) return false;
    r.subsystemId = scanHex(line, "   SubDevice ID: 0x%x");
    if (!next()) return false;
    int cls = scanHex(line, "   Device Class: 0x%x");
    // The class is the high byte and the subclass the low byte: 0x0604 splits into class 6 and
    // subclass 4.
    r.pciClass = (cls >> 8) & 0xff;
    r.subClass = cls & 0xff;
    if (r.pciClass == 6) {
        // 19 is the number of lines the normal path below reads after the class line, so this
        // lands at the end of the block. Change both together.
        skip(19);
        return false;
    }
    // No skip is needed here: readDevices passes over the remaining lines, as none of them starts
    // with "Address:".
    if (r.pciClass == 0) return false;
    if (!skip(1) || !next()) return false;
    r.progIf = scanHex(line, "   Programming Interface: 0x%x");
    if (!next()) return false;
    r.revision = scanHex(line, "   Revision ID: 0x%x");
    if (!skip(1) || !next()) return false;
    int irq = 0;
    if (std::sscanf(line, "   IRQ: %d", &irq) == 1) r.irq = irq;
    if (!skip(5) || !next()) return false;
    scanWord(line, "   Module Name: %1023s", r.moduleName, sizeof r.moduleName);
    if (!skip(1) || !next()) return false;
    const char* ps = std::strstr(line, "Physical Slot: ");
    if (ps != nullptr) {
        // Only the low byte counts and 255 stands for no slot, so both 255 and 4294967295 end up
        // as 0.
        int slot = static_cast<int>(oru_leading<long long>(ps + 15) & 0xff);
        b->physicalSlot = slot == 255 ? 0 : slot;
    }
    if (!next()) return false;
    oru_copy(r.slotDescription, sizeof r.slotDescription, valueText(line));
    // The result is ignored because the record is complete by now; output that ends within these
    // last five lines still yields the device.
    skip(5);
    return true;
}

// The number is expected right after the word and its blank: "PCI Slot 3" gives 3. Text without
// the word gives 0, which means no slot.
int slotFromDescription(const char* text) {
    const char* p = std::strstr(text, "Slot ");
    if (p == nullptr) p = std::strstr(text, "slot ");
    return p == nullptr ? 0 : oru_leading<int>(p + 5);
}

// Matches on bus, device and slot but not on the function, so all functions of a card get the same
// type. 0 means that no record matched.
int smbiosSlotType(int bus, int device, int slot) {
    for (int i = 0; i < g_slotRecordCount; ++i) {
        const _SMBIOS_SystemSlot& s = g_slotRecords[i];
        if (s.busNum == bus && (s.devFuncNum >> 3) == device && s.slotID == slot) {
            return s.slotType;
        }
    }
    return 0;
}

// Names are settled in layers: the name files first, then the model tables, which override them
// for the maker's subsystems, and the listing's own name if the product is still empty.
void nameRecord(pci_device_t* r, const char* listingName) {
    if (r->vendorId == PCI_VENDOR_VANTREL && r->deviceId == 0x2A61) {
        oru_copy(r->productName, sizeof r->productName, listingName);
        return;
    }
    int subVen = r->subsystemVendorId, subDev = r->subsystemId;
    bool always = isMakerVendor(r->vendorId) || r->subsystemId == PCI_SUBSYS_VANTREL_STD;
    bool storage = r->pciClass == 1 && r->subClass != 1 && r->subClass != 6;
    // IDs of -1 make lookupNameFile stop at the device line, so these devices get the plain device
    // name. Subsystem names are sought for the maker's devices, the standard subsystem ID, class
    // 2, and class 1 other than subclasses 1 and 6.
    if (!always && r->pciClass != 2 && !storage) subVen = subDev = -1;
    getPciNames(r->vendorId, r->deviceId, subVen, subDev, r->vendorName, r->productName);

    if (isMakerVendor(r->subsystemVendorId)) {
        if (r->pciClass == 2) {
            const adapter_model_t* m =
                getAdapterModel(r->vendorId, r->deviceId, r->subsystemVendorId, r->subsystemId);
            if (m != nullptr) oru_copy(r->productName, sizeof r->productName, m->modelName);
        }
        if (r->subClass == 4) {
            // The vendor sits in the low 16 bits and the subsystem ID above it: vendor 0x1234 with
            // subsystem 0x5678 gives 0x56781234.
            uint64_t key = static_cast<uint64_t>(r->subsystemVendorId & 0xffff) |
                           (static_cast<uint64_t>(r->subsystemId & 0xffff) << 16);
            for (int i = 0; i < FcHbaModelCount; ++i) {
                if (FcHbaModel[i].key == key) {
                    oru_copy(r->productName, sizeof r->productName, FcHbaModel[i].modelName);
                    break;
                }
            }
        }
    }
    if (r->productName[0] == '\0') oru_copy(r->productName, sizeof r->productName, listingName);
}

void fillRecord(ListingBlock* b) {
    pci_device_t& r = b->rec;
    r.status = 0x10;
    nameRecord(&r, b->deviceName);
    std::snprintf(r.driverName, sizeof r.driverName, "%02x", r.revision & 0xff);
    int slot = 0;
    getPciSlotFromSmbios(r.bus, r.device, r.function, &slot);
    r.slot = slot;
    // Decided from the SMBIOS slot alone, before the fallback below. A device whose slot number
    // comes only from the listing therefore keeps type 1.
    r.slotType = slot == 0 ? 1 : smbiosSlotType(r.bus, r.device, slot);
    if (r.slot == 0) {
        // The listing's physical slot goes before a number found in the description text; if
        // neither has one, the slot stays 0.
        r.slot = b->physicalSlot > 0 ? b->physicalSlot : slotFromDescription(r.slotDescription);
    }
    std::string address = std::string("0") + b->address;
    oru_copy(r.address, sizeof r.address, address);
}

int buildSlotMap() {
    unsigned char* records = nullptr;
    int count = 0;
    // SMBIOS type 9 is the system slot structure. If the call fails the globals stay as they were,
    // so after a fresh start every slot lookup gives 0.
    if (getSmbiosRecordsByType(9, &records, &count) != 0) return -1;
    g_slotRecords = reinterpret_cast<_SMBIOS_SystemSlot*>(records);
    g_slotRecordCount = count;
    for (int i = 0; i < count; ++i) {
        const _SMBIOS_SystemSlot& s = g_slotRecords[i];
        // 0xFF marks a slot with no bus address, which could never be matched to a device.
        if (s.busNum == 0xFF || s.devFuncNum == 0xFF) continue;
        g_slotMap.push_back({s.busNum, s.devFuncNum, s.slotID});
        if (s.slotID > g_maxSlotId) g_maxSlotId = s.slotID;
    }
    return g_slotMap.empty() ? -1 : 0;
}

}  // namespace

int getPciSlotFromSmbios(int bus, int device, int /*function*/, int* slot) {
    // Returns 0 in every case; a device without a record shows only as *slot being 0. The first
    // entry for the bus and device wins, whatever its function.
    if (slot == nullptr) return 0;
    *slot = 0;
    for (const SlotMapEntry& e : g_slotMap) {
        if (e.bus == bus && (e.devFunc >> 3) == device) {
            *slot = e.slotId;
            break;
        }
    }
    return 0;
}

int getPciNames(int vendorId, int deviceId, int subVendorId, int subDeviceId, char* vendorName,
                char* productName) {
    // Both buffers must hold PCI_NAME_LEN bytes. Returns 0 only when some file knows the device;
    // otherwise -1 with an empty product name, though the vendor name may still be filled.
    if (vendorName == nullptr || productName == nullptr) return -1;
    std::string vendor;
    auto finish = [&](const std::string& v, const std::string& product) {
        oru_copy(vendorName, PCI_NAME_LEN, v);
        oru_copy(productName, PCI_NAME_LEN, product);
        return 0;
    };
    // Here a subsystem name replaces the device name, whereas the lookup in g_pciIdsPath appends
    // it in brackets.
    auto productOf = [](const NameResult& r) { return r.subsystemFound ? r.subsystem : r.device; };

    if (isMakerVendor(subVendorId) && subDeviceId == PCI_SUBSYS_VANTREL_STD) {
        NameResult r = lookupNameFile(g_pciIdsPath, vendorId, deviceId, subVendorId, subDeviceId);
        // Remembers the first vendor name seen, for the case that no file lists the device.
        if (r.vendorFound) vendor = r.vendor;
        if (r.deviceFound) {
            std::string product = r.device;
            if (r.subsystemFound) product += " (" + r.subsystem + ")";
            return finish(r.vendor, product);
        }
    }
    for (const char* dir : kNameDirs) {
        for (const std::string& file : filesNewestNameFirst(dir)) {
            NameResult r = lookupNameFile(file, vendorId, deviceId, subVendorId, subDeviceId);
            if (r.vendorFound && vendor.empty()) vendor = r.vendor;
            // A file that knows only the vendor doesn't end the search; a later one may list the
            // device.
            if (!r.vendorFound || !r.deviceFound) continue;
            std::string product = productOf(r);
            if (isMakerVendor(vendorId) && product.find(VANTREL_SHORT_NAME) == std::string::npos) {
                product = std::string(VANTREL_SHORT_NAME) + " " + product;
            }
            return finish(r.vendor, product);
        }
    }
    NameResult r = lookupNameFile(kFallbackIds, vendorId, deviceId, subVendorId, subDeviceId);
    if (r.vendorFound && r.deviceFound) return finish(r.vendor, productOf(r));
    if (r.vendorFound && vendor.empty()) vendor = r.vendor;
    oru_copy(vendorName, PCI_NAME_LEN, vendor);
    productName[0] = '\0';
    return -1;
}

const adapter_model_t* getAdapterModel(int vendorId, int deviceId, int subVendorId,
                                       int subDeviceId) {
    // Only the low 16 bits are compared, so an ID that was sign-extended into an int still matches
    // its table entry.
    auto same = [](uint32_t a, int b) {
        return (a & 0xffff) == (static_cast<uint32_t>(b) & 0xffff);
    };
    for (int i = 0; i < AdapterModelCount; ++i) {
        const adapter_model_t& m = AdapterModel[i];
        if (same(m.vendorId, vendorId) && same(m.deviceId, deviceId) &&
            same(m.subVendorId, subVendorId) && same(m.subDeviceId, subDeviceId)) {
            // Points into the model table, so the caller must not free it.
            return &m;
        }
    }
    return nullptr;
}

// The key has the layout nameRecord builds, with the vendor in the low 16 bits. Either output may
// be null. For an unknown key the generic name and code are returned and *converged keeps the
// caller's value.
int getFcHbaModel(uint64_t key, char* name, int* converged) {
    for (int i = 0; i < FcHbaModelCount; ++i) {
        const fc_hba_model_t& m = FcHbaModel[i];
        if (m.key != key) continue;
        if (name != nullptr) oru_copy(name, PCI_NAME_LEN, m.modelName);
        if (converged != nullptr) {
            *converged = (std::strstr(m.modelName, "Converged") != nullptr ||
                          std::strstr(m.modelName, "Flex") != nullptr)
                             ? 1
                             : 0;
        }
        return m.modelCode;
    }
    if (name != nullptr) oru_copy(name, PCI_NAME_LEN, FC_HBA_GENERIC_NAME);
    return FC_HBA_GENERIC_CODE;
}

// First pass: the devices the listing holds that are listed (no bridges, no class 0).
template <class Lines>
int countDevices(Lines& lines) {
    char line[kLineMax];
    int count = 0;
    while (readLine(lines, line)) {
        // Must leave out the same classes as readBlock, since this count is the limit at which
        // readDevices stops. A class that can't be parsed reads as 0 and isn't counted.
        if (std::strstr(line, "Device Class:") == nullptr) continue;
        int cls = (scanHex(line, "   Device Class: 0x%x") >> 8) & 0xff;
        if (cls != 6 && cls != 0) ++count;
    }
    return count;
}

// Second pass: up to count device records, in listing order.
template <class Lines>
std::vector<pci_device_t> readDevices(Lines& lines, int count) {
    char line[kLineMax];
    std::vector<pci_device_t> devices;
    devices.reserve(count);
    while (static_cast<int>(devices.size()) < count && readLine(lines, line)) {
        if (!isAddressLine(line)) continue;
        // Allocated on the heap because the block is large and line already takes a kilobyte of
        // stack.
        auto block = std::make_unique<ListingBlock>();
        scanWord(std::strstr(line, "Address:") + 8, " %1023s", block->address,
                 sizeof block->address);
        // False means an unlisted device or the end of the output. Both just continue: at the end
        // the loop's own readLine fails and the records collected so far are returned, which may
        // be fewer than count.
        if (!readBlock(lines, block.get())) continue;
        fillRecord(block.get());
        devices.push_back(block->rec);
    }
    return devices;
}

// Each pass gets its own cursor over the same text. When no device is listed *out is untouched,
// otherwise it is replaced. Slots still come from the SMBIOS map, so they depend on pci_lib_init
// having run.
int pci_parse_listing(std::string_view text, std::vector<pci_device_t>* out) {
    TextLines first{text};
    int count = countDevices(first);
    if (count == 0) return -1;
    TextLines second{text};
    *out = readDevices(second, count);
    return 0;
}

int getPCIDevicesFrom_HDWARE_PCI_LIST() {
    HostCmd listing = HostCmd::shell(PCI_LIST_CMD);
    if (!listing.ok()) {
        oru_syslog(
            "getPCIDevicesFrom_HDWARE_PCI_LIST(): Unable to popen localcli hardware pci list\n");
        return -1;
    }
    debugMsg("getPCIDevicesFrom_HDWARE_PCI_LIST()\n");
    int count = countDevices(listing);
    debugMsg("getPCIDevicesFrom_HDWARE_PCI_LIST() dev count is %d\n", count);
    // Leaves the previous g_devices in place, as does a command that doesn't start.
    if (count == 0) return -1;

    // The records come from a second pass over the same output: one run of the listing.
    listing.rewind();
    std::vector<pci_device_t> devices = readDevices(listing, count);
    listing.close();
    std::lock_guard<std::mutex> lock(g_mutex);
    g_devices = std::move(devices);
    return 0;
}

// The result reflects the slot map only: -1 can mean that no usable slot records exist while the
// device list is filled and the library is ready. A second call without pci_lib_deinit in between
// also returns -1 and changes nothing.
int pci_lib_init() {
    if (g_initialized) return -1;
    std::snprintf(g_pciIdsPath, sizeof g_pciIdsPath, "%s/%s", PCI_DATA_DIR, PCI_IDS_FILE);
    // Has to come before the listing, because fillRecord looks up slots and slot types while the
    // devices are parsed.
    int rc = buildSlotMap();
    getPCIDevicesFrom_HDWARE_PCI_LIST();
    g_initialized = 1;
    return rc;
}

// Returns the library to its state before pci_lib_init, which may then run again. Without an
// earlier init there is nothing to release, and free accepts the null pointer.
int pci_lib_deinit() {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::free(g_slotRecords);
    g_slotRecords = nullptr;
    g_slotRecordCount = 0;
    g_slotMap.clear();
    g_maxSlotId = 0;
    g_devices.clear();
    g_devices.shrink_to_fit();
    g_initialized = 0;
    return 0;
}

int getPciDeviceCount(int pciClass) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // 0 can stand for all classes because devices of class 0 are never put in the list.
    if (pciClass == 0) return static_cast<int>(g_devices.size());
    int n = 0;
    for (const pci_device_t& d : g_devices) {
        if (d.pciClass == pciClass) ++n;
    }
    return n;
}

// Copies at most count records and returns 0 even when fewer matched, leaving the remaining
// entries as they were. The caller learns the number from getPciDeviceCount, which takes the lock
// separately, so the list may change between the two calls.
int getPciDeviceInfo(pci_device_t* out, int count, int pciClass) {
    if (count <= 0 || out == nullptr) return -1;
    if (!g_initialized) {
        debugMsg("getPciDeviceInfo: ERROR!!! pci library is NOT initialized!\n");
        return -1;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    int n = 0;
    for (const pci_device_t& d : g_devices) {
        if (n >= count) break;
        if (pciClass > 0 && d.pciClass != pciClass) continue;
        out[n++] = d;
    }
    return 0;
}

const std::vector<pci_device_t>& pci_lib_devices() {
    return g_devices;
}

// Gives the slot fillRecord settled on, which may be 0 for a device without a known slot. On -1
// *slot is not written.
int getPciSlotNumber(int bus, int device, int function, int* slot) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_initialized || slot == nullptr) return -1;
    for (const pci_device_t& d : g_devices) {
        if (d.bus == bus && d.device == device && d.function == function) {
            *slot = d.slot;
            return 0;
        }
    }
    return -1;
}
