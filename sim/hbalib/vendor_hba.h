// The vendor side of the Common HBA API (version 1) as a Fibre Channel HBA library exports it:
// the records it fills and the entry-point table its HBA_RegisterLibrary writes, declared here
// from the API's own layouts so that the agent's loader is checked against them, not against
// its own copy.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vendor_hba {

using Status = uint32_t;
using Handle = uint32_t;

enum : Status {
    kOk = 0,
    kError = 1,
    kNotSupported = 2,
    kInvalidHandle = 3,
    kBadArgument = 4,
    kIllegalIndex = 6,
};

struct Wwn {
    uint8_t bytes[8];
};

struct AdapterAttributes {
    char manufacturer[64];
    char serialNumber[64];
    char model[256];
    char modelDescription[256];
    Wwn nodeWwn;
    char nodeSymbolicName[256];
    char hardwareVersion[256];
    char driverVersion[256];
    char optionRomVersion[256];
    char firmwareVersion[256];
    uint32_t vendorSpecificId;
    uint32_t numberOfPorts;
    char driverName[256];
};
static_assert(sizeof(AdapterAttributes) == 2192, "adapter attributes");
static_assert(offsetof(AdapterAttributes, nodeWwn) == 640, "node WWN");
static_assert(offsetof(AdapterAttributes, numberOfPorts) == 1932, "port count");

struct PortAttributes {
    Wwn nodeWwn;
    Wwn portWwn;
    uint32_t portFcId;
    uint32_t portType;
    uint32_t portState;  // 1 unknown ... 8 loopback
    uint32_t supportedClassOfService;
    uint8_t supportedFc4Types[32];
    uint8_t activeFc4Types[32];
    char portSymbolicName[256];
    char osDeviceName[256];
    uint32_t supportedSpeed;
    uint32_t speed;
    uint32_t maxFrameSize;
    Wwn fabricName;
    uint32_t discoveredPorts;
};
static_assert(sizeof(PortAttributes) == 632, "port attributes");
static_assert(offsetof(PortAttributes, portState) == 24, "port state");
static_assert(offsetof(PortAttributes, speed) == 612, "port speed");

struct PortStatistics {
    int64_t counters[15];  // seconds since reset, frames and words, then the error counts
};

using Fn = void (*)();

// The table in version 1 order; the library fills the entries it has, the rest stay null.
struct EntryPoints {
    uint32_t (*getVersion)();
    Status (*loadLibrary)();
    Status (*freeLibrary)();
    uint32_t (*getNumberOfAdapters)();
    Status (*getAdapterName)(uint32_t index, char* name);
    Handle (*openAdapter)(char* name);
    void (*closeAdapter)(Handle handle);
    Status (*getAdapterAttributes)(Handle handle, AdapterAttributes* out);
    Status (*getAdapterPortAttributes)(Handle handle, uint32_t port, PortAttributes* out);
    Status (*getPortStatistics)(Handle handle, uint32_t port, PortStatistics* out);
    Fn further[14];  // discovered ports ... read capacity
};
static_assert(sizeof(EntryPoints) == 24 * sizeof(Fn), "version 1 has 24 entries");

// The extension's buffer: the adapter attributes, then the PCI identity.
constexpr size_t kAttributes2Size = 2200;
constexpr size_t kAttributes2Subsystem = 2192;  // u32 little-endian: device << 16 | vendor
constexpr size_t kAttributes2Bus = 2196;
constexpr size_t kAttributes2DevFn = 2197;
constexpr size_t kAttributes2Segment = 2198;  // 0xFF stands for segment 0

}  // namespace vendor_hba
