// Fuzz target of the host-state text parser: an arbitrary state file and a key taken from the
// input's first bytes (up to the first line end). A found value is always a whole line's rest.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_state.h"
#include "tests/fuzz/fuzz_seeds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    size_t cut = in.find('\n');
    std::string_view key = in.substr(0, cut);
    std::string_view text = cut == std::string_view::npos ? std::string_view() : in.substr(cut + 1);
    std::string value;
    if (hostStateValue(text, key, &value)) {
        if (value.find('\n') != std::string::npos || key.empty()) std::abort();
        if (text.find(std::string(key) + "=" + value) == std::string_view::npos) std::abort();
    }
    // A name that may be used never leaves its directory.
    if (hostStateName(key) && (key.find('/') != std::string_view::npos || key[0] == '.')) {
        std::abort();
    }
    return 0;
}

std::vector<std::vector<uint8_t>> fuzzSeeds() {
    auto seed = [](std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    return {seed("link\nlink=up\nspeed=10000\nduplex=full\n"),
            seed("speed\r\nlink=down\r\nspeed=0\r\n"), seed("note\nnote=a=b\nnote\nnote=\n"),
            seed("\n=x\n"), seed("k")};
}
