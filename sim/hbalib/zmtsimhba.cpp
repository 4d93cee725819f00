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
#include "sim/hbalib/vendor_hba.h"

// C linkage keeps the names unmangled for lookup in the loaded library. The sim functions have
// internal linkage and are reached through the table that HBA_RegisterLibrary fills.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace vendor_hba;  // also for the exported entries below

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
bool adapterOf(Handle handle, std::string* item) {
    std::vector<std::string> all = adapters();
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

void wwn(Wwn* out, const std::string& hex) {
    for (size_t i = 0; i < 8; ++i) {
        unsigned v = 0;
        if (hex.size() >= 2 * i + 2) std::sscanf(hex.c_str() + 2 * i, "%2x", &v);
        out->bytes[i] = static_cast<uint8_t>(v);
    }
}

uint32_t portState(const std::string& s) {
    static const char* const kNames[] = {"unknown",     "online",   "offline", "bypassed",
                                         "diagnostics", "linkdown", "error",   "loopback"};
    for (int i = 0; i < 8; ++i) {
        if (s == kNames[i]) return static_cast<uint32_t>(i + 1);
    }
    return static_cast<uint32_t>(std::strtoul(s.c_str(), nullptr, 10));
}

uint32_t simGetVersion() {
    return 1;
}

Status simLoadLibrary() {
    return kOk;
}

Status simFreeLibrary() {
    return kOk;
}

uint32_t simGetNumberOfAdapters() {
    return static_cast<uint32_t>(adapters().size());
}

Status simGetAdapterName(uint32_t index, char* name) {
    std::vector<std::string> all = adapters();
    if (index >= all.size()) return kIllegalIndex;
    std::string n = get(all[index], "name");
    if (n.empty()) n = all[index];
    std::snprintf(name, 256, "%s", n.c_str());
    return kOk;
}

Handle simOpenAdapter(char* name) {
    std::vector<std::string> all = adapters();
    for (size_t i = 0; i < all.size(); ++i) {
        std::string n = get(all[i], "name");
        if (n.empty()) n = all[i];
        if (n == name) return static_cast<Handle>(i + 1);
    }
    return 0;
}

void simCloseAdapter(Handle) {}

Status simGetAdapterAttributes(Handle handle, AdapterAttributes* a) {
    std::string item;
    if (!adapterOf(handle, &item)) return kInvalidHandle;
    std::memset(a, 0, sizeof *a);
    put(a->manufacturer, get(item, "manufacturer"));
    put(a->serialNumber, get(item, "serial"));
    put(a->model, get(item, "model"));
    put(a->modelDescription, get(item, "description"));
    wwn(&a->nodeWwn, get(item, "node_wwn"));
    put(a->nodeSymbolicName, get(item, "name"));
    put(a->hardwareVersion, get(item, "hardware"));
    put(a->driverVersion, get(item, "driver_version"));
    put(a->optionRomVersion, get(item, "option_rom"));
    put(a->firmwareVersion, get(item, "firmware"));
    put(a->driverName, get(item, "driver"));
    a->numberOfPorts = static_cast<uint32_t>(ports(item).size());
    return kOk;
}

Status simGetAdapterPortAttributes(Handle handle, uint32_t port, PortAttributes* p) {
    std::string item;
    if (!adapterOf(handle, &item)) return kInvalidHandle;
    std::vector<std::string> all = ports(item);
    if (port >= all.size()) return kIllegalIndex;
    std::memset(p, 0, sizeof *p);
    wwn(&p->nodeWwn, get(item, "node_wwn"));
    wwn(&p->portWwn, get(all[port], "wwpn"));
    p->portState = portState(get(all[port], "state"));
    p->speed = static_cast<uint32_t>(std::strtoul(get(all[port], "speed").c_str(), nullptr, 10));
    put(p->osDeviceName, all[port]);
    return kOk;
}

Status simGetPortStatistics(Handle handle, uint32_t port, PortStatistics* s) {
    std::string item;
    if (!adapterOf(handle, &item)) return kInvalidHandle;
    if (port >= ports(item).size()) return kIllegalIndex;
    std::memset(s, 0, sizeof *s);
    return kOk;
}

}  // namespace

EXPORT Status HBA_RegisterLibrary(EntryPoints* e) {
    if (e == nullptr) return kBadArgument;
    std::memset(e, 0, sizeof *e);
    e->getVersion = simGetVersion;
    e->loadLibrary = simLoadLibrary;
    e->freeLibrary = simFreeLibrary;
    e->getNumberOfAdapters = simGetNumberOfAdapters;
    e->getAdapterName = simGetAdapterName;
    e->openAdapter = simOpenAdapter;
    e->closeAdapter = simCloseAdapter;
    e->getAdapterAttributes = simGetAdapterAttributes;
    e->getAdapterPortAttributes = simGetAdapterPortAttributes;
    e->getPortStatistics = simGetPortStatistics;
    return kOk;
}

EXPORT Status ZMTFC_GetAdapterAttributes2(Handle handle, void* buffer) {
    std::string item;
    if (buffer == nullptr || !adapterOf(handle, &item)) return kInvalidHandle;
    if (get(item, "extension") == "false") return kNotSupported;
    auto* b = static_cast<unsigned char*>(buffer);
    std::memset(b, 0, kAttributes2Size);
    Status s = simGetAdapterAttributes(handle, reinterpret_cast<AdapterAttributes*>(b));
    if (s != kOk) return s;
    uint32_t sub = static_cast<uint32_t>(std::strtoul(get(item, "subsystem").c_str(), nullptr, 16));
    for (int i = 0; i < 4; ++i) b[kAttributes2Subsystem + i] = static_cast<uint8_t>(sub >> (8 * i));
    unsigned seg = 0, bus = 0, dev = 0, fn = 0;
    if (std::sscanf(get(item, "pci").c_str(), "%x:%x:%x.%x", &seg, &bus, &dev, &fn) != 4) {
        return kError;
    }
    b[kAttributes2Bus] = static_cast<uint8_t>(bus);
    b[kAttributes2DevFn] = static_cast<uint8_t>((dev << 3) | (fn & 7));
    b[kAttributes2Segment] = seg == 0 ? 0xFF : static_cast<uint8_t>(seg);
    return kOk;
}
