#include "zmtNic/data_access/nic_access.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/utils.h"
#include "platform/host_root.h"

namespace {

// findPci returns pointers into this vector, so they hold only until it is next assigned or
// cleared; the lookups copy what they need before returning.
std::vector<NicPciRecord> g_pciIndex;
// Set only for a non-empty index, so a build that found nothing or failed is tried again on the
// next call.
bool g_pciIndexBuilt = false;

bool containsNoCase(const char* text, const char* word) {
    return text != nullptr && strcasestr(text, word) != nullptr;
}

// Parses "%x:%x:%x.%x" (segment ignored); false when it does not match.
bool parseBdf(const char* text, int* bus, int* device, int* function) {
    unsigned seg, b, d, f;
    if (text == nullptr || text[0] == '\0') return false;
    if (std::sscanf(text, "%x:%x:%x.%x", &seg, &b, &d, &f) != 4) return false;
    *bus = static_cast<int>(b);
    *device = static_cast<int>(d);
    *function = static_cast<int>(f);
    return true;
}

// Linear search; the first match wins, and the PCI segment takes no part in the comparison.
const NicPciRecord* findPci(int bus, int device, int function) {
    for (const NicPciRecord& r : g_pciIndex) {
        if (r.pci.bus == bus && r.pci.device == device && r.pci.function == function) return &r;
    }
    return nullptr;
}

// The properties record with its three array buffers, released on every path.
struct Props {
    NicMgmtProperties p;
    explicit Props(const char* name) {
        // The zeroing must come first, because initCommonMgmtProps frees whatever array pointers
        // it finds in the record.
        std::memset(&p, 0, sizeof p);
        initCommonMgmtProps(&p, name);
    }
    ~Props() { deinitCommonMgmtProps(&p); }
    Props(const Props&) = delete;
    Props& operator=(const Props&) = delete;
};

}  // namespace

int nic_count_from_lines(const NicLines& wc) {
    long n = nicFirstNumber(wc);
    // The header lines are part of the count, so a count of 6 means 4 NICs, while 2 or less gives
    // 0. The cap of 65536 bounds the array getNicDevices allocates from this number.
    return n > 2 ? static_cast<int>(std::min<long>(n - 2, 1 << 16)) : 0;
}

int nic_parse_devices(const NicLines& listing, int count, NicDevice* out) {
    int row = 0;
    int devNum = 0;
    for (size_t i = 2; i < listing.size() && row < count; ++i) {
        std::string_view line = listing[i];
        std::string_view name = nicNextWord(line);
        std::string_view bdf = nicNextWord(line);
        std::string_view driver = nicNextWord(line);
        NicDevice& d = out[row++];
        nicCopy(d.devName, sizeof d.devName, name);
        nicCopy(d.bdfStr, sizeof d.bdfStr, bdf);
        nicCopy(d.driver, sizeof d.driver, driver);
        int n;
        // A name without a vmnic number keeps the last one read, starting from 0: vmnic3 followed
        // by vusb0 gives both rows 3.
        if (std::sscanf(d.devName, "vmnic%d", &n) == 1) devNum = n;
        d.devNum = devNum;
        unsigned seg, b, dv, f;
        // The fields are hexadecimal: 0000:3b:00.1 gives bus 59, device 0, function 1. When the
        // text does not match, the numbers stay as the caller left them, which is zero for the
        // array from getNicDevices.
        if (std::sscanf(d.bdfStr, "%x:%x:%x.%x", &seg, &b, &dv, &f) == 4) {
            d.domain = static_cast<int>(seg);
            d.bus = static_cast<int>(b);
            d.device = static_cast<int>(dv);
            d.function = static_cast<int>(f);
        }
    }
    return row;
}

int nic_parse_mtu(const NicLines& listing, const char* name) {
    for (const std::string& l : listing) {
        // Drops the header lines, which carry no NIC name of this form.
        if (l.find("vmnic") == std::string::npos) continue;
        std::string_view line = l;
        std::string_view words[9];
        bool complete = true;
        for (auto& w : words) {
            w = nicNextWord(line);
            if (w.empty()) complete = false;
        }
        // With fewer than nine words the MTU column cannot be located, so the line is passed over.
        if (!complete) continue;
        std::string mtu(words[8]);
        char* end = nullptr;
        long v = std::strtol(mtu.c_str(), &end, 10);
        // strtol leaves end at the start when it reads no digits; this tells a word that is no
        // number from a real 0.
        if (end == mtu.c_str()) continue;
        // The whole word must match, so vmnic1 does not pick up the line of vmnic10.
        if (words[0] == name) return static_cast<int>(v);
    }
    return 0;
}

int getBusDevFunc(const char* text, int* bus, int* device, int* function) {
    *bus = *device = *function = -1;
    if (text == nullptr) return -1;
    // The number of colons selects the format: 3b:00.1 has one and 0000:3b:00.1 has two, and both
    // give 59, 0, 1. The outputs are written only after every field has been read, so a partial
    // match leaves all three at -1.
    int colons = static_cast<int>(std::count(text, text + std::strlen(text), ':'));
    unsigned seg, b, d, f;
    if (colons == 1) {
        if (std::sscanf(text, "%x:%x.%x", &b, &d, &f) != 3) return -1;
    } else if (colons == 2) {
        if (std::sscanf(text, "%x:%x:%x.%x", &seg, &b, &d, &f) != 4) return -1;
    } else {
        if (colons >= 3) debugMsg("WARNING: getBusDevFunc(): unable to parse \"%s\"\n", text);
        return -1;
    }
    *bus = static_cast<int>(b);
    *device = static_cast<int>(d);
    *function = static_cast<int>(f);
    return 0;
}

// Compares each record only with the one before it, so functions of one device must be adjacent in
// the array. Functions 0, 1 and 2 of one device get ports 0, 1 and 2, and the next device starts
// at 0 again.
void nicPciAssignPorts(NicPciRecord* records, int count) {
    const NicPciRecord* head = nullptr;
    for (int i = 0; i < count; ++i) {
        NicPciRecord& r = records[i];
        r.spare[0] = r.spare[1] = r.spare[2] = -1;
        bool sameGroup = i > 0 && records[i - 1].pci.bus == r.pci.bus &&
                         records[i - 1].pci.device == r.pci.device;
        if (sameGroup) {
            r.port = records[i - 1].port + 1;
        } else {
            r.port = 0;
            // A group that does not begin with function 0 has no head, so its members keep their
            // own subsystem IDs.
            head = r.pci.function == 0 ? &r : nullptr;
            continue;
        }
        // 0x8086 is Intel's PCI vendor ID. Both records must carry it, and a subsystem ID that is
        // already set is never replaced.
        if (head != nullptr && head->pci.vendorId == 0x8086 && r.pci.vendorId == 0x8086 &&
            r.pci.subsystemId == 0) {
            r.pci.subsystemId = head->pci.subsystemId;
        }
    }
}

// The array comes from calloc, so the caller releases it with free(). Its size is taken from the
// count command, not from the rows parsed: if the listing turns out shorter, the remaining entries
// stay zeroed but are still included in the returned count.
int getNicDevices(NicDevice** out) {
    *out = nullptr;
    NicLines wc;
    if (nicRunListing(NIC_LIST_COUNT_CMD, wc) != 0) {
        oru_syslog("getNicDevices(): Unable to popen \n");
        return 0;
    }
    int count = nic_count_from_lines(wc);
    NicLines listing;
    if (count > 0 && nicRunListing(NIC_LIST_CMD, listing) != 0) {
        oru_syslog("getNicDevices(): Unable to popen \n");
        count = 0;
    }
    NicDevice* devs = nullptr;
    if (count > 0) {
        devs = static_cast<NicDevice*>(std::calloc(static_cast<size_t>(count), sizeof(NicDevice)));
        if (devs == nullptr) count = 0;
    }
    if (count == 0) {
        std::free(devs);
        debugMsg("getNicDevices: Total NIC count reduced to 0.  Freeing pDev table.\n");
        return 0;
    }
    nic_parse_devices(listing, count, devs);
    for (int i = 0; i < count; ++i) {
        NicDevice& d = devs[i];
        struct stat st;
        std::string node = hostPath(std::string(NIC_VMKDRIVER_DIR) + d.devName);
        // An empty name would test the directory itself, and a name with a slash would test some
        // other path, so both are marked native before stat is reached.
        d.native = (d.devName[0] == '\0' || std::strchr(d.devName, '/') != nullptr ||
                    stat(node.c_str(), &st) != 0)
                       ? 1
                       : 0;
        debugMsg(
            "zmtNic: getNicDevices:  pDev->devName is [%s], devNum is [%d], native [%d], "
            "bdfStr is [%s], bdf[%d:%d:%d]\n",
            d.devName, d.devNum, d.native, d.bdfStr, d.bus, d.device, d.function);
    }
    *out = devs;
    return count;
}

// While a NicListingSession is open, the listing is the one the session holds, not a new run.
int get_mtu(const char* name) {
    NicLines listing;
    if (nicRunListing(NIC_LIST_CMD, listing) != 0) {
        oru_syslog("get_mtu(): Unable to popen \n");
        return 0;
    }
    return nic_parse_mtu(listing, name);
}

// Makes a sizing call with room for one element in each array. If the call fails and has raised a
// numFilled, that array is replaced by a zeroed one of the requested size, ready for the caller's
// next NICMGMT_GET_PROPERTIES. The record must be zeroed or previously initialised, since existing
// arrays are freed first.
void initCommonMgmtProps(NicMgmtProperties* props, const char* name) {
    NicMgmtArray* arrays[3] = {&props->supportedPortsInfo, &props->advLinkModesInfo,
                               &props->wakeOnOptionsInfo};
    for (NicMgmtArray* a : arrays) {
        std::free(a->info);
        a->info = std::calloc(1, NICMGMT_ARRAY_ELEMENT);
        a->numFilled = 1;
    }
    int rc = NicMgmtCall(NICMGMT_GET_PROPERTIES, name, props);
    if (rc == 0) {
        debugMsg("Properties Description: %s\n", props->description);
        return;
    }
    for (NicMgmtArray* a : arrays) {
        if (a->numFilled <= 1) continue;
        // A count the call asks for beyond any real adapter is refused.
        if (a->numFilled > 4096) {
            // The one-element buffer stays in place here, so the count must return to 1; otherwise
            // the next call would be told of more room than there is.
            a->numFilled = 1;
            continue;
        }
        void* grown = std::calloc(a->numFilled, NICMGMT_ARRAY_ELEMENT);
        if (grown == nullptr) {
            a->numFilled = 1;
            continue;
        }
        std::free(a->info);
        a->info = grown;
    }
}

void deinitCommonMgmtProps(NicMgmtProperties* props) {
    NicMgmtArray* arrays[3] = {&props->supportedPortsInfo, &props->advLinkModesInfo,
                               &props->wakeOnOptionsInfo};
    for (NicMgmtArray* a : arrays) {
        std::free(a->info);
        // Clearing the pointer lets the record be released again or initialised anew without
        // freeing the same memory twice.
        a->info = nullptr;
    }
}

int get_ethtool_info_native_common(const IfPhys* nic, EthtoolInfo* out) {
    std::memset(out, 0, sizeof *out);
    nicCopy(out->busInfo, sizeof out->busInfo, nic->bdfStr);
    Props props(nic->InterfaceName);

    NicMgmtDriverInfo drv;
    std::memset(&drv, 0, sizeof drv);
    int rc = NicMgmtCall(NICMGMT_GET_DRIVER_INFO, nic->InterfaceName, &drv);
    if (rc == 0) {
        nicCopy(out->driver, sizeof out->driver, drv.driver);
        nicCopy(out->driverVersion, sizeof out->driverVersion, drv.driverVersion);
        nicCopy(out->firmwareVersion, sizeof out->firmwareVersion, drv.firmwareVersion);
    } else {
        debugMsg("Common Native Driver common interface command failed with rc = 0x%x\n", rc);
    }

    rc = NicMgmtCall(NICMGMT_GET_PROPERTIES, nic->InterfaceName, &props.p);
    if (rc != 0) {
        debugMsg("Common Native Drvier Interface failed with rc = 0x%x\n", rc);
        return rc;
    }
    const NicMgmtProperties& p = props.p;
    out->link_speed = p.linkSpeed > 0 ? static_cast<uint32_t>(p.linkSpeed) : 0;
    out->duplex = containsNoCase(p.duplex, "Full") ? DUPLEX_FULL : DUPLEX_HALF;
    unsigned m[6];
    if (std::sscanf(p.macAddress, "%02x:%02x:%02x:%02x:%02x:%02x", &m[0], &m[1], &m[2], &m[3],
                    &m[4], &m[5]) == 6) {
        for (int i = 0; i < 6; ++i) out->mac[i] = static_cast<uint8_t>(m[i]);
    }
    out->link_status = containsNoCase(p.linkState, "Up") ? 1 : 2;
    return 0;
}

int get_phys_link_status_native_common(const IfPhys* nic) {
    Props props(nic->InterfaceName);
    int rc = NicMgmtCall(NICMGMT_GET_PROPERTIES, nic->InterfaceName, &props.p);
    if (rc != 0) {
        debugMsg("Common Interface NicMgmtProperties failed with rc = 0x%x \n", rc);
        // The saved status may still be 0 if this NIC was never evaluated, so callers can see a
        // third value besides 1 and 2.
        return nic->savedLinkStatus;
    }
    return containsNoCase(props.p.linkState, "Up") ? 1 : 2;
}

int vmw_get_stat_values_native_common(const IfPhys* nic, NicStats* out) {
    NicMgmtStats st;
    std::memset(&st, 0, sizeof st);
    if (NicMgmtCall(NICMGMT_GET_STATS, nic->InterfaceName, &st) != 0) {
        debugMsg("vmw_get_stat_values_native_common(): Received non-0 from NicMgmtCall\n");
        return -1;
    }
    if (out == nullptr) {
        debugMsg("vmw_get_stat_values_native_common(): Received NULL pNicStats ptr!\n");
        return -1;
    }
    // The caller's name is set aside so that the memset can clear every counter without losing it.
    char name[sizeof out->name];
    nicCopy(name, sizeof name, out->name);
    std::memset(out, 0, sizeof *out);
    std::memcpy(out->name, name, sizeof name);
    // Keeps the low 32 bits, so a count of 4294967301 is reported as 5, like a 32-bit counter that
    // has wrapped.
    auto low = [](uint64_t v) { return static_cast<uint32_t>(v); };
    // Counter number: platform statistics offset.
    out->counter[0] = low(st.rxBytes);          // 16
    out->counter[1] = low(st.txBytes);          // 24
    out->counter[2] = low(st.txPackets);        // 8
    out->counter[7] = low(st.txAbortedErrors);  // 136
    out->counter[8] = low(st.rxLengthErrors);   // 112
    out->counter[10] = low(st.rxFrameErrors);   // 88
    out->counter[11] = low(st.rxCrcErrors);     // 80
    out->counter[15] = low(st.rxPackets);       // 56
    // Counters 15 and 16 share one source, and the indexes not assigned in this function stay 0.
    out->counter[16] = low(st.rxPackets);       // 56
    out->counter[19] = low(st.rxDropped);       // 40
    return 0;
}

// Ties the fields read above to the offsets noted beside them, so a changed layout of NicMgmtStats
// stops the build.
static_assert(offsetof(NicMgmtStats, txPackets) == 8 && offsetof(NicMgmtStats, rxBytes) == 16 &&
                  offsetof(NicMgmtStats, txBytes) == 24 &&
                  offsetof(NicMgmtStats, rxDropped) == 40 &&
                  offsetof(NicMgmtStats, rxPackets) == 56 &&
                  offsetof(NicMgmtStats, rxCrcErrors) == 80 &&
                  offsetof(NicMgmtStats, rxFrameErrors) == 88 &&
                  offsetof(NicMgmtStats, rxLengthErrors) == 112 &&
                  offsetof(NicMgmtStats, txAbortedErrors) == 136,
              "statistics counters are read at these offsets");

// Does nothing once an index exists; freeNicPciIndex has to run first for the inventory to be read
// again. On -1 the index is left as it was.
int buildNicPciIndex() {
    if (g_pciIndexBuilt) return 0;
    int count = getPciDeviceCount(2);
    if (count <= 0) return -1;
    std::vector<pci_device_t> devs(static_cast<size_t>(count));
    if (getPciDeviceInfo(devs.data(), count, 2) != 0) return -1;
    nicPciIndexSet(devs.data(), count);
    return 0;
}

void nicPciIndexSet(const pci_device_t* records, int count) {
    // A negative count must not reach the cast, where it would become a huge size; zero or less
    // simply empties the index.
    g_pciIndex.assign(static_cast<size_t>(count > 0 ? count : 0), NicPciRecord{});
    for (int i = 0; i < count; ++i) g_pciIndex[static_cast<size_t>(i)].pci = records[i];
    // Runs on the copies in the order given, so the caller's records are not modified but must
    // already be grouped by device.
    nicPciAssignPorts(g_pciIndex.data(), count);
    g_pciIndexBuilt = count > 0;
}

void freeNicPciIndex() {
    g_pciIndex.clear();
    // clear() alone keeps the capacity; this asks for the memory to be given back as well.
    g_pciIndex.shrink_to_fit();
    g_pciIndexBuilt = false;
}

int nicPciIndexCount() {
    return static_cast<int>(g_pciIndex.size());
}

int lookupNicPciIds(const char* bdfStr, uint16_t* vendorId, uint16_t* deviceId,
                    uint16_t* subVendorId, uint16_t* subDeviceId) {
    int b, d, f;
    // Unlike getBusDevFunc, this needs the segment: 3b:00.1 is refused with 1. On any return of 1
    // the four outputs are untouched.
    if (!parseBdf(bdfStr, &b, &d, &f)) return 1;
    const NicPciRecord* r = findPci(b, d, f);
    if (r == nullptr) return 1;
    *vendorId = static_cast<uint16_t>(r->pci.vendorId);
    *deviceId = static_cast<uint16_t>(r->pci.deviceId);
    *subVendorId = static_cast<uint16_t>(r->pci.subsystemVendorId);
    *subDeviceId = static_cast<uint16_t>(r->pci.subsystemId);
    return 0;
}

int lookupNicPciSlot(int bus, int devfn) {
    // devfn packs the device into the five bits above a three-bit function: 25 is device 3,
    // function 1.
    const NicPciRecord* r = findPci(bus, (devfn >> 3) & 0x1f, devfn & 7);
    return r != nullptr ? r->pci.slot : -1;
}

int lookupNicPciIrq(int bus, int device, int function) {
    const NicPciRecord* r = findPci(bus, device, function);
    // In PCI configuration space an interrupt line of 255 means unknown or not connected, so it is
    // reported as 0, the same as a missing record.
    if (r == nullptr || r->pci.irq == 255) return 0;
    return r->pci.irq;
}

int lookupNicPciName(int bus, int device, int function, char* out, size_t size) {
    const NicPciRecord* r = findPci(bus, device, function);
    if (r == nullptr) return 1;
    nicCopy(out, size, r->pci.productName);
    return 0;
}

// Returns 0 even when no record matches and then leaves the output alone, so the caller must
// preset it. The stored position is 0-based and the result 1-based: the second function of a
// device gives 2.
int lookupNicPciPort(int bus, int device, int function, int* out) {
    const NicPciRecord* r = findPci(bus, device, function);
    if (r != nullptr) *out = r->port + 1;
    return 0;
}
