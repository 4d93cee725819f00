// Fuzz target of the host listing parsers that had none: the PCI device listing ("localcli
// hardware pci list", its blocks with values missing, cut or overlong), the "df" lines, the
// host's SNMP configuration and the vmk0 address listing. Input byte 0 selects the parser; the
// rest is the text. Every text field must stay terminated inside its buffer.
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/pci_lib.h"
#include "proxy/trap_host.h"
#include "tests/fuzz/fuzz_root.h"
#include "tests/fuzz/fuzz_seeds.h"
#include "zmtHost/libzmthost/filesys.h"

namespace {

// N is deduced from the array itself, so a call cannot pass a wrong size, and a plain pointer does
// not compile. strnlen returns N when it meets no zero byte.
template <size_t N>
void terminated(const char (&field)[N]) {
    if (strnlen(field, N) == N) std::abort();
}

void pciListing(std::string_view text) {
    std::vector<pci_device_t> devices;
    if (pci_parse_listing(text, &devices) != 0) return;
    size_t addresses = 0;
    // Counts an upper limit for the devices, not their exact number: "Device Layer Bus Address:"
    // matches too. The seed's block has two matches, so its two copies allow up to four devices.
    for (size_t at = text.find("Address:"); at != std::string_view::npos;
         at = text.find("Address:", at + 1)) {
        ++addresses;
    }
    if (devices.size() > addresses) std::abort();
    for (const pci_device_t& d : devices) {
        terminated(d.vendorName);
        terminated(d.productName);
        terminated(d.driverName);
        terminated(d.vmkernelName);
        terminated(d.address);
        terminated(d.moduleName);
        terminated(d.slotDescription);
        // Both halves of a PCI class code are one byte wide: 0x0106 is class 0x01, subclass 0x06.
        if (d.pciClass < 0 || d.pciClass > 0xff || d.subClass < 0 || d.subClass > 0xff)
            std::abort();
    }
}

void dfLines(std::string_view text) {
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // The last line may lack a newline. npos + 1 would wrap to 0, remove nothing and repeat
        // that line for ever, so the rest is dropped as a whole. The line taken above stays valid,
        // since only the view moves.
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        // A new zeroed entry for each line keeps the texts of one line from hiding a fault in the
        // next.
        hostFsEntry e{};
        if (!hostFs_parse_line(line, &e)) continue;
        terminated(e.fsName);
        terminated(e.mountPoint);
    }
}

void snmpConf(std::string_view text) {
    host_snmp_conf conf;
    parse_host_snmp_conf(text, &conf);
    // The count is checked first because the loop below uses it as its limit for indexing targets.
    // It must be in range for any text, also one that names no target.
    if (conf.targetCount < 0 || conf.targetCount > kTrapTargetsMax) std::abort();
    for (int i = 0; i < conf.targetCount; ++i) terminated(conf.targets[i]);
}

void vmk0(std::string_view text) {
    char addr[64];
    // Filled with a nonzero byte, so the check can pass only if the parser wrote the terminator
    // itself. The buffer is looked at only after a return of 0.
    std::memset(addr, 'x', sizeof addr);
    if (parse_vmk0_address(text, addr, sizeof addr) == 0) terminated(addr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Comes before any parser can log, so that log writes go to the removed directory. Calls after
    // the first return at once.
    fuzzHostRoot();
    if (size == 0) return 0;
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    // The remainder gives every byte value a parser, so no mutation of the selector is wasted: 7
    // selects the same one as 3, the address listing.
    switch (data[0] % 4) {
        case 0:
            pciListing(text);
            break;
        case 1:
            dfLines(text);
            break;
        case 2:
            snmpConf(text);
            break;
        default:
            vmk0(text);
    }
    return 0;
}

std::vector<std::vector<uint8_t>> fuzzSeeds() {
    auto seed = [](char selector, const std::string& text) {
        std::vector<uint8_t> s{static_cast<uint8_t>(selector)};
        s.insert(s.end(), text.begin(), text.end());
        return s;
    };
    // Holds edge cases among ordinary values: "Device Name:" ends right after the colon, "Slot
    // Description:" has just a blank, and the physical slot 4294967295 is too large for a signed
    // 32-bit number.
    std::string block =
        "0000:00:17.0\n   Address: 0000:00:17.0\n   Segment: 0x0000\n   Bus: 0x00\n"
        "   Slot: 0x17\n   Function: 0x0\n   VMkernel Name: vmhba0\n"
        "   Vendor Name: Intel Corporation\n   Device Name:\n   Configured Owner: VMkernel\n"
        "   Current Owner: VMkernel\n   Vendor ID: 0x8086\n   Device ID: 0xa182\n"
        "   SubVendor ID: 0x1f6a\n   SubDevice ID: 0x2d93\n   Device Class: 0x0106\n"
        "   Device Class Name: SATA controller\n   Programming Interface: 0x01\n"
        "   Revision ID: 0x09\n   Interrupt Line: 0x13\n   IRQ: 19\n   Interrupt Vector: 0x33\n"
        "   PCI Pin: 0x01\n   Spawned Bus: 0x00\n   Flags: 0x3219\n   Module ID: 32\n"
        "   Module Name: vmw_ahci\n   Chassis: 0\n   Physical Slot: 4294967295\n"
        "   Slot Description: \n   Device Layer Bus Address: s000000b8.00\n";
    return {
        seed(0, block + "\n" + block),
        seed(1,
             "Filesystem         Bytes         Used    Available Use% Mounted on\n"
             "VMFS-6     1998251364352 435730333696 1562521030656  22% /vmfs/volumes/ds1\n"),
        seed(2,
             "<config>\n<snmpSettings><enable>true</enable>\n"
             "<targets>127.0.0.1@162/public;127.0.0.2@162/public</targets>\n"),
        seed(3,
             "Name  IPv4 Address    IPv4 Netmask   IPv4 Broadcast  Address Type  Gateway\n"
             "----  --------------  -------------  --------------  ------------  -------\n"
             "vmk0  192.168.40.20   255.255.255.0  192.168.40.255  STATIC        0.0.0.0\n"),
    };
}
