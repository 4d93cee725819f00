// Fuzz target: the SAS controller answers and host lines. The input is read as an enclosure
// list, connector names, controller and drive information, and line by line as adapter-list
// and path-list lines; every record found lies inside the input and every text stays within
// its field.
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "tests/fuzz/fuzz_seeds.h"
#include "zmtScsi/data2_access/sas_vmware.h"

// There is no selector byte: every input passes through all the parsers. The enclosure and
// connector parsers get it at its true length, the controller and drive parsers get a copy of
// fixed size, and the line parsers get it split at newlines. Any broken bound or missing
// terminator aborts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SasEnclRecord recs[16];
    size_t n = sasParseEnclosureList(data, size, recs, 16);
    for (size_t i = 0; i < n; ++i) {
        // A slot map entry takes two bytes, so a map of 3 entries must have 6 bytes left in the
        // input.
        const uint8_t* end = recs[i].slotMap + 2 * recs[i].slotMapEntries;
        if (recs[i].slotMap < data || end > data + size) std::abort();
    }
    char names[8][16];
    size_t c = sasParseConnectorNames(data, size, names, 8);
    for (size_t i = 0; i < c; ++i)
        if (strnlen(names[i], 16) == 16) std::abort();

    std::vector<uint8_t> info(data, data + size);
    // Short input is padded with zeros and long input is cut, so both drive blocks taken below, at
    // offsets 0 and 512, exist for any input.
    info.resize(2384, 0);
    SasHba h{};
    sasParseControllerInfo(info.data(), info.size(), &h);
    sasParsePciInfo(info.data(), info.size(), &h);
    if (h.serial[31] || h.firmware[95] || h.bios[31]) std::abort();
    SasPhyDrv d{};
    sasFillDrive(&d, info.data(), 512, info.data() + 512, "Port 1I", 0, 1);
    if (d.model[16] || d.serial[32] || d.location[79] || d.sasAddress[31]) std::abort();
    (void)sasPlacement(d.location);

    std::string_view text(reinterpret_cast<const char*>(data), size);
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // The npos case is separate because npos + 1 wraps to 0, which would repeat the same text
        // forever.
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        unsigned bus, dev, fn;
        // The buffers start uninitialized, so the parsers must terminate them even when a line
        // does not match.
        char uid[64], addr[128], name[256];
        sasParseAdapterLine(line, &bus, &dev, &fn, uid, sizeof uid);
        if (strnlen(uid, sizeof uid) == sizeof uid) std::abort();
        sasParsePathLine(line, addr, sizeof addr, name, sizeof name);
        if (strnlen(addr, sizeof addr) == sizeof addr || strnlen(name, sizeof name) == sizeof name)
            std::abort();
    }
    return 0;
}

std::vector<std::vector<uint8_t>> fuzzSeeds() {
    auto text = [](const char* s) { return std::vector<uint8_t>(s, s + std::strlen(s)); };
    std::vector<uint8_t> list(8 + 48, 0);
    // Byte 0 equals the vector's size of 56, and byte 8 the 48 bytes that follow the first eight.
    list[0] = 56, list[4] = 1, list[8] = 48, list[14] = 252, list[16] = 8, list[25] = 2;
    list[36] = 3;
    return {
        list,
        text("vmhba1    lsi_mr3    link-n/a    sas.51402ec0117c2d80   (0000:3b:00.0) Broadcom\n"
             "sas.51402ec0117c2d80-sas.58ce38ee2012a5b2-naa.58ce38ee2012a5b1\n"
             "   UID: sas.51402ec0117c2d80-sas.58ce38ee2012a5b2-naa.58ce38ee2012a5b1\n"
             "sas.5140-sas.5000-mpx.vmhba1:C0:T0:L0\n   Maximum IO Size: 1048576\n"),
    };
}
