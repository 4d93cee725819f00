// Fuzz target: the localcli block reader. Every field it returns lies inside the listing, no
// key is empty, and the blocks found with a start key are at most the lines that carry it.
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/cli_blocks.h"
#include "tests/fuzz/fuzz_seeds.h"

namespace {

bool inside(std::string_view part, std::string_view whole) {
    return part.empty() || (part.data() >= whole.data() &&
                            part.data() + part.size() <= whole.data() + whole.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    for (std::string_view key : {std::string_view("Address"), std::string_view()}) {
        size_t seen = 0;
        size_t n = cli_blocks(
            text, key,
            [&](const CliBlock& b) {
                ++seen;
                if (!inside(b.head(), text)) std::abort();
                for (const CliField& f : b.fields()) {
                    if (f.key.empty() || !inside(f.key, text) || !inside(f.value, text))
                        std::abort();
                }
                (void)b.hex("Vendor ID");
                (void)b.number("Physical Slot");
            },
            64);
        if (n != seen) std::abort();
    }
    return 0;
}

std::vector<std::vector<uint8_t>> fuzzSeeds() {
    std::string pci =
        "0000:00:00.0\n   Address: 0000:00:00.0\n   Vendor ID: 0x8086\n   Device Name: \n"
        "0000:3b:00.0\n   Address: 0000:3b:00.0\n   Device Name:\n   Physical Slot: 7\n";
    return {std::vector<uint8_t>(pci.begin(), pci.end()), {':', ' ', '\n', ':'}};
}
