// Fuzz target of what the NVMe data access reads from the host and the drive: the adapter
// listing, slot descriptions and Identify text fields.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fuzz/fuzz_seeds.h"
#include "zmtSe/data_access/nvme_vmware.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    uint32_t b = 0, d = 0, f = 0;
    nvme_adapter_pci(text, "vmhba4", &b, &d, &f);
    nvme_raw_bay(text);
    char out[41];
    nvme_identify_text(data, size, out, sizeof out);
    if (std::memchr(out, '\0', sizeof out) == nullptr) __builtin_trap();
    return 0;
}

std::vector<std::vector<uint8_t>> fuzzSeeds() {
    auto seed = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    return {
        seed("HBA Name  Driver\nvmhba4    nvme_pcie  link-n/a  pcie.8600  (0000:86:00.0) NVMe\n"),
        seed("vmhba4 (0000:"),
        seed("vmhba4 ((((((((((("),
        seed("NVMe Drive Port 1A Box 1 bdf 4:0.0"),
        seed("Box :99999999999999999999.0"),
        seed("SAMSUNG MZWLJ1T9HBJR-00007              "),
        {},
    };
}
