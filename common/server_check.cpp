// Supported-server check: the management processor's PCI function of the expected generation.
#include <cstdio>
#include <cstring>

#include "common/server_check.h"
#include "common/utils.h"
#include "platform/command.h"

namespace {

constexpr unsigned kZarnVendor = 0x1F2B;
constexpr unsigned kZarnDevice = 0x2C4A;

// The generation selects just the subsystem pair; the vendor and device IDs are the same constants
// for both rows.
struct ZarnSubsystem {
    int generation;
    unsigned subVendor;
    unsigned subDevice;
};

constexpr ZarnSubsystem kGenerations[] = {
    {4, 0x1F2B, 0x2D93},
    {5, 0x1F6A, 0x00C5},
};

// True when the line holds `mark` and parses with `fmt` to `want`.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
bool lineIs(const char* line, const char* mark, const char* fmt, unsigned want) {
    // A "SubVendor ID:" line also contains "Vendor ID:", but the format then fails at "Sub" and
    // sscanf does not return 1. The blanks that open fmt match leading whitespace of whatever
    // length.
    unsigned v = 0;
    return std::strstr(line, mark) != nullptr && std::sscanf(line, fmt, &v) == 1 && v == want;
}
#pragma GCC diagnostic pop

}  // namespace

int system_is_supported(int ZarnGen) {
    const ZarnSubsystem* gen = nullptr;
    for (const ZarnSubsystem& g : kGenerations) {
        if (g.generation == ZarnGen) gen = &g;
    }
    // An unlisted generation, such as 6, gives 0 before the command is started.
    if (gen == nullptr) return 0;
    HostCmd cmd = HostCmd::shell("/sbin/localcli hardware pci list");
    if (!cmd.ok()) {
        oru_syslog("system_is_supported(): Error popen\n");
        return 0;
    }
    char line[1024];
    // The four IDs must stand on consecutive lines in this order. A mismatch drops the candidate
    // and the search resumes with the line after it; output that ends in mid-candidate gives 0.
    while (cmd.getline(line, sizeof line)) {
        if (!lineIs(line, "Vendor ID:", "   Vendor ID: 0x%x", kZarnVendor)) continue;
        if (!cmd.getline(line, sizeof line)) break;
        if (!lineIs(line, "Device ID:", "   Device ID: 0x%x", kZarnDevice)) continue;
        if (!cmd.getline(line, sizeof line)) break;
        if (!lineIs(line, "SubVendor ID:", "   SubVendor ID: 0x%x", gen->subVendor)) continue;
        if (!cmd.getline(line, sizeof line)) break;
        if (!lineIs(line, "SubDevice ID:", "   SubDevice ID: 0x%x", gen->subDevice)) continue;
        cmd.close();
        return 1;
    }
    cmd.close();
    return 0;
}
