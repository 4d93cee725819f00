// Fuzz target: the simulator's packet handling and control commands.
// Input: byte 0 selects the channel (bits 0-3), a packet longer than 4096 bytes (bit 4) and
// whether the rest is a control request instead of a packet (bit 5); the rest is the packet or
// the request payload (zero-separated arguments).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sim/zarnsim/ctl.h"
#include "sim/zarnsim/processor.h"
#include "tests/fuzz/fuzz_seeds.h"

namespace {

// Takes the processor's answers and checks their framing.
class CheckingIo : public ChannelIo {
  public:
    bool sendPacket(int chan, const uint8_t* data, size_t len) override {
        if (chan < 0 || chan >= wire::kZarnioChannels || len > wire::kZarnioMaxPacket) std::abort();
        volatile uint8_t sum = 0;
        for (size_t i = 0; i < len; ++i) sum = sum + data[i];  // every byte must be readable
        return true;
    }
    bool channelHeld(int chan) const override { return chan == 3; }
    void closeAllChannels() override {}
};

std::vector<uint8_t> bytes(std::initializer_list<int> list) {
    std::vector<uint8_t> v;
    for (int b : list) v.push_back(static_cast<uint8_t>(b));
    return v;
}

std::vector<uint8_t> ctlSeed(const std::vector<std::string>& args) {
    std::string req = encodeCtlRequest(args).substr(4);
    std::vector<uint8_t> v(req.size() + 1);
    v[0] = 0x20;
    std::copy(req.begin(), req.end(), v.begin() + 1);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    SimConfig cfg;
    std::string error;
    parseConfig(
        "ipv4.address = 10.0.0.2\nipv6.enabled = 1\nipv6.address = 2001:db8::2/64\n"
        "var.ZMHVM9 = u32:60\n",
        &cfg, &error);
    Processor proc(cfg, "", nullptr, nullptr);
    if (!proc.start(&error)) std::abort();
    CheckingIo io;
    proc.setIo(&io);

    const int chan = data[0] & 0x0F;
    const bool truncated = (data[0] & 0x10) != 0;
    const uint8_t* body = data + 1;
    const size_t len = std::min(size - 1, wire::kZarnioMaxPacket);
    if (data[0] & 0x20) {
        CtlArgs args;
        if (decodeCtlArgs(std::string(reinterpret_cast<const char*>(body), size - 1), &args)) {
            proc.control(args);
        }
        // A packet after the command sees what it changed (faults, variables, settings).
        static const uint8_t read[] = {17, 0, 1, 0, 0,   0,   1,   0, 0x36 << 2,
                                       2,  4, 4, 0, 'Z', 'M', 'H', 0};
        proc.packet(chan, read, sizeof read);
        return 0;
    }
    // Copied so that a read past the packet is caught.
    std::vector<uint8_t> pkt(body, body + len);
    proc.packet(chan, pkt.data(), pkt.size(), truncated);
    return 0;
}

std::vector<std::vector<uint8_t>> fuzzSeeds() {
    return {
        bytes({0, 8, 0, 0xAD, 0xDE, 0x32, 0, 0, 0}),
        bytes({1, 8, 0, 0xAD, 0xDE, 0x20, 1, 0, 0}),
        bytes({2, 19, 0, 1, 0, 0, 0, 1, 0, 0xD8, 2, 4, 4, 0, 'Z', 'M', 'H', 'V', 'M', '9', 0}),
        bytes({2, 24,  0,   2,   0,   0,   0,   1, 0, 0xD8, 2, 5, 4,
               0, 'Z', 'M', 'H', 'V', 'M', '8', 0, 1, 2,    3, 4}),
        bytes({3, 10, 0, 3, 0, 0, 0, 1, 0, 0x18, 1}),
        bytes({4, 8, 0, 1, 0, 0x94, 0, 13, 0}),
        bytes({0x15, 8, 0, 1, 0, 0, 0, 0, 0}),
        bytes({5, 1, 2, 3}),
        ctlSeed({"set-net", "ipv6.address", "2001:db8::1/64 state=1", "fe80::2/10 source=2"}),
        ctlSeed({"set-var", "ZMHVM8", "hex:01020304"}),
        ctlSeed({"fault", "truncate", "5"}),
        ctlSeed({"fault", "ipmi-netfn"}),
        ctlSeed({"send", "3", "0800010000000000"}),
        ctlSeed({"get-var", "ZMHVM9", "u32"}),
    };
}
