// Fuzz target: the pass-through results. The input's first 16 bytes are a command block sent
// to a simulated device whose description is the rest of the input; every parser then reads
// what came back and the raw input itself. The device writes only within the data and sense
// lengths it is given, and no parser reads past the bytes it is handed (the sanitizers watch).
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/scsi_passthru.h"
#include "tests/fuzz/fuzz_seeds.h"
#include "zmtScsi/data2_access/sg_query.h"

namespace {

// The raw input goes through every parser first, at whatever length it has, even zero. An input of
// 18 bytes or more is then split: bytes 0 to 15 are the command, byte 16 selects its length, byte
// 17 the data length, and the rest describes the device. If the simulated command succeeds, its
// data and sense bytes go through the same parsers.
void parseAll(const uint8_t* p, size_t n) {
    // Only fw is left uninitialized, so the firmware parser must write its terminator for any
    // input.
    char vendor[9] = {}, product[17] = {}, revision[5] = {}, serial[41] = {}, fw[9];
    (void)sgParseAtaPowerOnHours(p, n);
    (void)sgParseAtaEnduranceUsed(p, n);
    int t = sgParseAtaMaxOperatingTemp(p, n);
    // The result must fit a byte and may not be 0x80.
    if (t < 0 || t > 255 || t == 0x80) std::abort();
    (void)sgParseAtaHealth(p, n);
    sgParseAtaFirmwareRev(p, n, fw);
    if (fw[8] != '\0') std::abort();
    sgParseInquiry(p, n, vendor, product, revision);
    if (vendor[8] || product[16] || revision[4]) std::abort();
    if (sgParseSerialNumber(p, n, serial, sizeof serial) == 0 && serial[40] != '\0') std::abort();
    (void)sgParseIeTemperature(p, n);
    int w = sgParseScsiEndurance(p, n);
    if (w < 0 || w > 255) std::abort();
    (void)sgParseScsiPowerOnHours(p, n);
    // These two take no length, so the caller has to make sure that 16 bytes exist.
    if (n >= 16) {
        (void)sgScsiCurrentTemp(p);
        (void)sgScsiReferenceTemp(p);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    parseAll(data, size);
    if (size < 18) return 0;
    uint8_t cdb[16];
    std::memcpy(cdb, data, 16);
    // The remainder keeps the length within 6 to 16: selector 0 gives 6, 4 gives 10 and 10 gives
    // 16.
    uint8_t cdbLen = static_cast<uint8_t>(6 + data[16] % 11);
    // Even selectors give 0 to 508 bytes and odd ones 514 to 1022: 126 gives 252, and 1 gives 2 +
    // 512 = 514.
    uint32_t dataLen = static_cast<uint32_t>(data[17]) * 2 + (data[17] & 1 ? 512 : 0);
    std::string description(reinterpret_cast<const char*>(data + 18), size - 18);
    // Eight bytes beyond the stated length hold a known pattern, so a write past the end shows up
    // below even inside the allocation.
    std::vector<uint8_t> out(dataLen + 8, 0xA5);
    std::vector<uint8_t> sense(40, 0xA5);
    ScsiRequest r;
    r.direction = (cdb[15] & 1) ? kScsiDirNone : kScsiDirFromDevice;
    r.cdb = cdb;
    r.cdbLen = cdbLen;
    r.data = out.data();
    r.dataLen = dataLen;
    r.sense = sense.data();
    // The buffer has 40 bytes but only 32 are offered; the last eight are the guard.
    r.senseLen = 32;
    r.timeoutMs = 60000;
    if (scsi_sim_command(description.data(), description.size(), r) == 0) {
        for (size_t i = dataLen; i < out.size(); ++i)
            if (out[i] != 0xA5) std::abort();
        for (size_t i = 32; i < sense.size(); ++i)
            if (sense[i] != 0xA5) std::abort();
        if (r.senseWritten > 32 || r.resid < 0 || static_cast<uint32_t>(r.resid) > dataLen)
            std::abort();
        // The whole data length is parsed, so bytes the device left unwritten are read as 0xA5.
        parseAll(out.data(), dataLen);
        parseAll(sense.data(), r.senseWritten);
    }
    return 0;
}

std::vector<std::vector<uint8_t>> fuzzSeeds() {
    auto seed = [](std::vector<uint8_t> cdb, uint8_t lenSel, uint8_t dataSel, const char* desc) {
        // Padding to 16 bytes puts the two selectors at offsets 16 and 17, where the target reads
        // them.
        cdb.resize(16, 0);
        cdb.push_back(lenSel);
        cdb.push_back(dataSel);
        cdb.insert(cdb.end(), desc, desc + std::strlen(desc));
        return cdb;
    };
    const char* sas =
        "interface=sas\nmedia=ssd\nvendor=KIOXIA\nproduct=KPM6XRUG960G\nrevision=0103\n"
        "unit_serial=  X0R0\ntemperature=29\nreference_temperature=70\n"
        "power_on_minutes=1234567\nendurance_used=3\nendurance_page_length=8\n";
    const char* sata =
        "interface=sata\nmedia=ssd\nfirmware=HXT7904Q\nserial=S45N\nmodel=SAMSUNG MZ7LH960\n"
        "power_on_hours=15000\nendurance_used=5\nmax_operating_temp=none\nsmart=failed\n";
    // In the first seed, selector 0 gives a 6-byte command and 126 gives 252 data bytes, the same
    // number as in byte 4 of the command.
    return {
        seed({0x12, 0, 0, 0, 252, 0}, 0, 126, sas),
        seed({0x12, 1, 0x80, 0, 252, 0}, 0, 126, sas),
        seed({0x4D, 0, 0x4D, 0, 0, 0, 0, 0, 16, 0}, 4, 8, sas),
        seed({0x4D, 0, 0x51, 0, 0, 0, 0, 0, 16, 0}, 4, 8, sas),
        seed({0x4D, 0, 0x55, 0, 0, 0, 0, 0, 32, 0}, 4, 16, sas),
        seed({0x4D, 0, 0x6F, 0, 0, 0, 0, 0, 98, 0}, 4, 49, sas),
        seed({0x85, 0x09, 0x0E, 0, 0, 0, 1, 0, 0x04, 0, 0x07, 0, 0, 0, 0x2F, 0}, 10, 1, sata),
        seed({0x85, 0x08, 0x0E, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xEC, 0}, 10, 1, sata),
        seed({0x85, 0x06, 0x2C, 0, 0xDA, 0, 0, 0, 0, 0, 0x4F, 0, 0xC2, 0, 0xB0, 1}, 10, 0, sata),
        seed({0x85, 0x08, 0x0E, 0, 0xD5, 0, 1, 0, 0xE0, 0, 0x4F, 0, 0xC2, 0, 0xB0, 0}, 10, 1, sata),
    };
}
