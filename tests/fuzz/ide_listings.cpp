// Fuzz target of the IDE group's listing parsers: the device list (disk count and disk
// records), the path list (a disk's path state) and the drive location text. Input byte 0
// selects the parser and byte 1 the disk count; the rest is the listing text.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fuzz/fuzz_root.h"
#include "tests/fuzz/fuzz_seeds.h"
#include "zmtIde/data_access/ide_vmware.h"

namespace {

std::vector<uint8_t> seed(uint8_t which, uint8_t count, std::string_view text) {
    std::vector<uint8_t> s{which, count};
    for (char c : text) s.push_back(static_cast<uint8_t>(c));
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzHostRoot();
    if (size < 2) return 0;
    std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
    switch (data[0] % 3) {
        case 0: {
            int n = ideCountAtaDisks(text);
            std::vector<std::string> ids;
            std::vector<SataDisk> disks = ideParseDeviceList(text, n + data[1] % 4, &ids);
            if (disks.size() != ids.size() || disks.size() > static_cast<size_t>(n + 3))
                __builtin_trap();
            break;
        }
        case 1: {
            // Byte 1 cuts the device identifier from the front of the text.
            size_t cut = data[1] % 64;
            std::string_view id = text.substr(0, cut);
            char state[16];
            ideParsePathState(text.substr(id.size()), id, state, sizeof state);
            break;
        }
        default: {
            std::string s(text);
            ideLocationBay(s.c_str());
            break;
        }
    }
    return 0;
}

std::vector<std::vector<uint8_t>> fuzzSeeds() {
    return {
        seed(
            0, 0,
            "t10.ATA_____ST1000NX0423\n   Display Name: Local ATA Disk (t10.ATA_____ST1000NX0423)\n"
            "   Size: 953869\n   Devfs Path: /vmfs/devices/disks/t10.ATA_____ST1000NX0423\n"
            "   Vendor: ATA\n   Model: ST1000NX0423\n   Revision: SN04\n   Is SSD: false\n\n"
            "t10.ATA_____SSD\n   Display Name: Local ATA Disk (t10.ATA_____SSD)\n   Size: 457862\n"
            "   Devfs Path: /vmfs/devices/disks/t10.ATA_____SSD\n   Model: SAMSUNG MZ7L3480\n"
            "   Revision: 104Q\n   Is SSD: true\n"),
        seed(0, 3, "x\n   Display Name: Local ATA Disk (\n   Size: 99999999999999\n"),
        seed(1, 15,
             "t10.ATA_____HDDsata.vmhba0-sata.0:0-t10.ATA_____HDD\n   UID: "
             "sata.vmhba0-sata.0:0-t10.ATA_____HDD\n   Device: t10.ATA_____HDD\n"
             "   Adapter: vmhba0\n   State: active\n   Transport: sata\n"),
        seed(2, 0, "SATA Drive Box 1 Bay 3"),
        seed(2, 0, "SATA Drive Box 99999999999 Bay -4"),
    };
}
