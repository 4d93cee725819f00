// Simulated vendor Fibre Channel HBA library (loaded by the agent through hba.conf): the
// version 1 entry points, HBA_RegisterLibrary and the extension ZMTFC_GetAdapterAttributes2.
// Its adapters and ports are run-time host state, read again on every call:
//
//   state/fc/<adapter item>  kind=adapter, name, manufacturer, serial, model, description,
//                            hardware, driver_version, option_rom, firmware, driver,
//                            node_wwn (16 hex digits), subsystem (hex: device << 16 | vendor),
//                            pci (SSSS:BB:DD.F), extension=false (no vendor extension)
//   state/fc/<port item>     adapter=<adapter item>, port (0, 1, ...), wwpn, state
//                            (unknown, online, offline, bypassed, diagnostics, linkdown, error,
//                            loopback, or a number), speed (Gb)
//
// Adapters are the items with kind=adapter in name order; their ports the items naming them,
// by port number. A port item is usually named after its host adapter (vmhba2): the simulated
// adapter list takes its "link" key.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host_state.h"
#include "zmtFca/data_access/hbaapi.h"

// C linkage keeps the names unmangled for lookup in the loaded library. The sim functions have
// internal linkage and are reached through the table that HBA_RegisterLibrary fills.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

const char kGroup[] = "fc";

// A key that cannot be read comes back as an empty string, so callers treat missing and empty
// alike. The buffer limits a value to 255 characters.
std::string get(const std::string& item, const char* key) {
    char buf[256];
    if (host_state_get(kGroup, item.c_str(), key, buf, sizeof buf) != 0) return {};
    return buf;
}

std::vector<std::string> items() {
    std::vector<std::string> all;
    host_state_items(kGroup, all);
    return all;
}

// The position in this list is the adapter's identity: the index of simGetAdapterName, and plus
// one the handle.
std::vector<std::string> adapters() {
    std::vector<std::string> out;
    for (const std::string& i : items()) {
        if (get(i, "kind") == "adapter") out.push_back(i);
    }
    return out;
}

// Ports of an adapter item, by port number.
std::vector<std::string> ports(const std::string& adapter) {
    // Pairs sort by number first and by item name second, which gives ports with equal numbers a
    // fixed order. A missing port key counts as 0.
    std::vector<std::pair<long, std::string>> found;
    for (const std::string& i : items()) {
        if (get(i, "adapter") != adapter) continue;
        found.emplace_back(std::strtol(get(i, "port").c_str(), nullptr, 10), i);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> out;
    // The numbers are dropped here: callers address a port by its position, so ports numbered 1
    // and 3 are reached as 0 and 1.
    for (auto& f : found) out.push_back(f.second);
    return out;
}

// The adapter item of a vendor handle (adapter number + 1).
bool adapterOf(HBA_HANDLE handle, std::string* item) {
    std::vector<std::string> all = adapters();
    // Zero is the handle of a failed open and must be refused before the subtraction below. With
    // two adapters, handles 1 and 2 are valid. Nothing is stored per handle, so it is resolved
    // against the current list on each call.
    if (handle == 0 || handle > all.size()) return false;
    *item = all[handle - 1];
    return true;
}

// N is deduced from the destination array, so a long value is cut to fit the field with its
// terminating zero. A plain pointer does not compile here, which rules out a wrong size.
template <size_t N>
void put(char (&dst)[N], const std::string& s) {
    std::snprintf(dst, N, "%s", s.c_str());
}

void wwn(HBA_WWN* out, const std::string& hex) {
    for (size_t i = 0; i < 8; ++i) {
        unsigned v = 0;
        // Byte i takes digits 2i and 2i+1, and the size test keeps the read inside the string.
        // "500143" gives 50 01 43 followed by five zero bytes; the last byte needs all 16 digits.
        if (hex.size() >= 2 * i + 2) std::sscanf(hex.c_str() + 2 * i, "%2x", &v);
        out->wwn[i] = static_cast<uint8_t>(v);
    }
}

HBA_UINT32 portState(const std::string& s) {
    // The order is the encoding: a name's place plus one is the HBA API port state, so "unknown"
    // is 1, "online" 2 and "loopback" 8. Reordering the list changes what is reported.
    static const char* const kNames[] = {"unknown",     "online",   "offline", "bypassed",
                                         "diagnostics", "linkdown", "error",   "loopback"};
    for (int i = 0; i < 8; ++i) {
        if (s == kNames[i]) return static_cast<HBA_UINT32>(i + 1);
    }
    // Other text is read as a decimal number, which allows states without a name; text that does
    // not start with a number gives 0.
    return static_cast<HBA_UINT32>(std::strtoul(s.c_str(), nullptr, 10));
}

HBA_UINT32 simGetVersion() {
    return 1;
}

HBA_STATUS simLoadLibrary() {
    return HBA_STATUS_OK;
}

HBA_STATUS simFreeLibrary() {
    return HBA_STATUS_OK;
}

HBA_UINT32 simGetNumberOfAdapters() {
    return static_cast<HBA_UINT32>(adapters().size());
}

// The caller's buffer must hold 256 bytes, as the signature carries no length.
HBA_STATUS simGetAdapterName(HBA_UINT32 index, char* name) {
    std::vector<std::string> all = adapters();
    if (index >= all.size()) return HBA_STATUS_ERROR_ILLEGAL_INDEX;
    std::string n = get(all[index], "name");
    // An adapter without a name goes by its item name. simOpenAdapter applies the same fallback,
    // so a name returned here can be opened there.
    if (n.empty()) n = all[index];
    std::snprintf(name, 256, "%s", n.c_str());
    return HBA_STATUS_OK;
}

HBA_HANDLE simOpenAdapter(char* name) {
    std::vector<std::string> all = adapters();
    for (size_t i = 0; i < all.size(); ++i) {
        std::string n = get(all[i], "name");
        if (n.empty()) n = all[i];
        // With duplicate names the first adapter wins. The handle is the index plus one, which
        // leaves 0 free to mean not found.
        if (n == name) return static_cast<HBA_HANDLE>(i + 1);
    }
    return 0;
}

// Opening allocates nothing, so there is nothing to release.
void simCloseAdapter(HBA_HANDLE) {}

HBA_STATUS simGetAdapterAttributes(HBA_HANDLE handle, HBA_ADAPTERATTRIBUTES* a) {
    std::string item;
    if (!adapterOf(handle, &item)) return HBA_STATUS_ERROR_INVALID_HANDLE;
    // Clears the whole struct first, so fields not set below read as zero instead of the caller's
    // old bytes.
    std::memset(a, 0, sizeof *a);
    put(a->Manufacturer, get(item, "manufacturer"));
    put(a->SerialNumber, get(item, "serial"));
    put(a->Model, get(item, "model"));
    put(a->ModelDescription, get(item, "description"));
    wwn(&a->NodeWWN, get(item, "node_wwn"));
    put(a->NodeSymbolicName, get(item, "name"));
    put(a->HardwareVersion, get(item, "hardware"));
    put(a->DriverVersion, get(item, "driver_version"));
    put(a->OptionROMVersion, get(item, "option_rom"));
    put(a->FirmwareVersion, get(item, "firmware"));
    put(a->DriverName, get(item, "driver"));
    // Counted with the same ports() that resolves port indexes, so valid indexes run from 0 to
    // this number less one.
    a->NumberOfPorts = static_cast<HBA_UINT32>(ports(item).size());
    return HBA_STATUS_OK;
}

HBA_STATUS simGetAdapterPortAttributes(HBA_HANDLE handle, HBA_UINT32 port, HBA_PORTATTRIBUTES* p) {
    std::string item;
    if (!adapterOf(handle, &item)) return HBA_STATUS_ERROR_INVALID_HANDLE;
    std::vector<std::string> all = ports(item);
    if (port >= all.size()) return HBA_STATUS_ERROR_ILLEGAL_INDEX;
    std::memset(p, 0, sizeof *p);
    // The node name belongs to the adapter and is the same for its ports; the port name comes from
    // the port's own item.
    wwn(&p->NodeWWN, get(item, "node_wwn"));
    wwn(&p->PortWWN, get(all[port], "wwpn"));
    p->PortState = portState(get(all[port], "state"));
    p->PortSpeed =
        static_cast<HBA_UINT32>(std::strtoul(get(all[port], "speed").c_str(), nullptr, 10));
    // The item name serves as device name, which ties the port to the host adapter it is named
    // after, such as vmhba2.
    put(p->OSDeviceName, all[port]);
    return HBA_STATUS_OK;
}

// Handle and index are checked as for the port attributes, but no counters are simulated: a valid
// port gets all zeros.
HBA_STATUS simGetPortStatistics(HBA_HANDLE handle, HBA_UINT32 port, HBA_PORTSTATISTICS* s) {
    std::string item;
    if (!adapterOf(handle, &item)) return HBA_STATUS_ERROR_INVALID_HANDLE;
    if (port >= ports(item).size()) return HBA_STATUS_ERROR_ILLEGAL_INDEX;
    std::memset(s, 0, sizeof *s);
    return HBA_STATUS_OK;
}

}  // namespace

EXPORT HBA_STATUS HBA_RegisterLibrary(HBA_ENTRYPOINTS* e) {
    if (e == nullptr) return HBA_STATUS_ERROR_ARG;
    // Entry points that are not set below stay null, which tells the caller that they are not
    // implemented.
    std::memset(e, 0, sizeof *e);
    e->GetVersionHandler = simGetVersion;
    e->LoadLibraryHandler = simLoadLibrary;
    e->FreeLibraryHandler = simFreeLibrary;
    e->GetNumberOfAdaptersHandler = simGetNumberOfAdapters;
    e->GetAdapterNameHandler = simGetAdapterName;
    e->OpenAdapterHandler = simOpenAdapter;
    e->CloseAdapterHandler = simCloseAdapter;
    e->GetAdapterAttributesHandler = simGetAdapterAttributes;
    e->GetAdapterPortAttributesHandler = simGetAdapterPortAttributes;
    e->GetPortStatisticsHandler = simGetPortStatistics;
    return HBA_STATUS_OK;
}

// Takes the same handles as the version 1 calls. The buffer must have room for
// ZMTFC_ATTRIBUTES2_SIZE bytes: the standard attributes lie at its start, and the subsystem and
// PCI location are written at their own offsets.
EXPORT HBA_STATUS ZMTFC_GetAdapterAttributes2(HBA_HANDLE handle, void* buffer) {
    std::string item;
    if (buffer == nullptr || !adapterOf(handle, &item)) return HBA_STATUS_ERROR_INVALID_HANDLE;
    // Just the exact text "false" turns the extension off; an adapter without the key supports it.
    if (get(item, "extension") == "false") return HBA_STATUS_ERROR_NOT_SUPPORTED;
    auto* b = static_cast<unsigned char*>(buffer);
    std::memset(b, 0, ZMTFC_ATTRIBUTES2_SIZE);
    // Runs before the vendor bytes are written because it clears the struct it fills.
    HBA_STATUS s = simGetAdapterAttributes(handle, reinterpret_cast<HBA_ADAPTERATTRIBUTES*>(b));
    if (s != HBA_STATUS_OK) return s;
    uint32_t sub = static_cast<uint32_t>(std::strtoul(get(item, "subsystem").c_str(), nullptr, 16));
    // Stored least significant byte first whatever the host's byte order, which puts the vendor
    // ahead of the device: 0x00021234 becomes 34 12 02 00.
    for (int i = 0; i < 4; ++i) b[ZMTFC_OFF_SUBSYSTEM + i] = static_cast<uint8_t>(sub >> (8 * i));
    unsigned seg = 0, bus = 0, dev = 0, fn = 0;
    // The four parts are hexadecimal and all are required: "0000:3b:05.1" gives segment 0, bus
    // 0x3b, device 5 and function 1. On failure the attributes and subsystem are already in the
    // buffer.
    if (std::sscanf(get(item, "pci").c_str(), "%x:%x:%x.%x", &seg, &bus, &dev, &fn) != 4) {
        return HBA_STATUS_ERROR;
    }
    b[ZMTFC_OFF_BUS] = static_cast<uint8_t>(bus);
    // The usual PCI devfn packing, device in the upper five bits and function in the lower three:
    // device 5, function 1 gives 0x29.
    b[ZMTFC_OFF_DEVFN] = static_cast<uint8_t>((dev << 3) | (fn & 7));
    // Segment 0 is reported as 0xFF; other segments keep their low byte.
    b[ZMTFC_OFF_SEGMENT] = seg == 0 ? 0xFF : static_cast<uint8_t>(seg);
    return HBA_STATUS_OK;
}
