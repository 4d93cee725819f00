// Fuzz target of the SMBIOS reader: the table walk, the decoders and every lookup over an
// arbitrary table. Input byte 0 selects the form: odd, the input is the device image as it
// stands; even, the rest is a table behind a valid entry point.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/smbios_vmw.h"
#include "tests/fuzz/fuzz_seeds.h"
#include "tests/unit/smbios_image.h"

namespace {

std::vector<uint8_t> deviceImage(const uint8_t* data, size_t size) {
    if (size > 0 && (data[0] & 1)) return std::vector<uint8_t>(data, data + size);
    std::vector<uint8_t> table(size > 0 ? data + 1 : data, data + size);
    uint8_t ep[31] = {'_', 'S', 'M', '_', 0, 31, 2, 8};
    ep[22] = static_cast<uint8_t>(table.size());
    ep[23] = static_cast<uint8_t>(table.size() >> 8);
    std::vector<uint8_t> out(ep, ep + sizeof ep);
    out.insert(out.end(), table.begin(), table.end());
    return out;
}

void exercise(const uint8_t* data, size_t size) {
    for (int type : {0, 1, 9, 195, 204, 222, 41}) {
        unsigned char* rec = nullptr;
        int count = 0;
        getSmbiosRecordsByType(type, &rec, &count);
        std::free(rec);
    }
    for (unsigned char* p = nullptr; SmbGetRecord(&p);) {
        for (uint8_t n = 0; n < 4; ++n) {
            SmbGetStringByNumber(p, n);
            _toString(reinterpret_cast<char*>(p), p[1], n);
        }
    }
    void* any = nullptr;
    SmbGetRecordByType(203, 1, &any);
    int bus = size > 2 ? data[2] : 0;
    int dev = size > 3 ? data[3] >> 3 : 0;
    int fn = size > 3 ? data[3] & 7 : 0;
    for (int b : {bus, 0, 0x18}) {
        SmbGetPCIslot_rec(b);
        SmbGetPCIemb_rec(b, dev, fn);
        std::free(SmbGetPciLocation(b, dev, fn));
        SmbGetPartNumber(b, dev, fn);
        SmbGetPciName(b, dev, fn);
        SmbGetFwVer(static_cast<uint8_t>(b), static_cast<uint8_t>(dev), static_cast<uint8_t>(fn));
    }
    std::string serial(reinterpret_cast<const char*>(data), size < 16 ? size : 16);
    serial.push_back('\0');
    SmbGetHdLoc(serial.data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> img = deviceImage(data, size);
    if (SmBiosLoad(img.data(), static_cast<int>(img.size())) == 0) exercise(data, size);
    SmBiosDeinit();
    return 0;
}

std::vector<std::vector<uint8_t>> fuzzSeeds() {
    auto wrapped = [](const SmbiosImage& img) {
        std::vector<uint8_t> t = img.table();
        t.insert(t.begin(), 0);  // even first byte: a table behind the entry point
        return t;
    };
    SmbiosImage all;
    all.add(0, 24, 0, {{4, 1}, {5, 2}, {8, 3}}, {"V", "1.0", "01/01/2024"})
        .add(1, 27, 0x100, {{4, 1}, {25, 2}, {26, 3}, {14, 0x11}, {15, 0xd0}}, {"M", "S", "F"})
        .add(9, 17, 0x901, {{4, 1}, {9, 1}, {15, 0x18}}, {"Slot 1"})
        .add(41, 11, 0x2901, {{4, 1}, {9, 0x3b}}, {"Embedded"})
        .add(195, 5, 0xc300, {{4, 1}}, {"$ID"})
        .add(203, 36, 0xcb01, {{4, 0x01}, {5, 0x09}, {30, 1}, {31, 2}, {34, 3}}, {"N", "L", "P"})
        .add(203, 34, 0xcb02, {{4, 0x01}, {5, 0x29}, {30, 1}}, {"E"})
        .add(204, 11, 0xcc00, {{4, 1}, {7, 2}, {10, 3}}, {"R", "7", "S"})
        .add(222, 38, 0xde00, {{4, 1}, {6, 0x31}})
        .add(240, 27, 0xf001, {{4, 0x01}, {5, 0xcb}, {10, 1}}, {"FW"})
        .add(242, 44, 0xf201, {{39, 1}, {42, 2}}, {"SER", "Bay"})
        .add(127, 4, 0xffff, {});
    std::vector<uint8_t> raw = all.image(4);
    raw[0] = 1;  // odd first byte: the image as it stands, anchor at offset 4
    return {wrapped(all), raw, {0}, {1}, {0, 1, 2, 0, 0}, {0, 9, 17, 1, 9, 'a', 'b'}};
}
