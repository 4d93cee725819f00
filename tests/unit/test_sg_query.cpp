// Drive pass-through queries: the result parsers on the bytes drives return, and the queries'
// command blocks answered by the simulated device from its description.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/scsi_passthru.h"
#include "tests/unit/sim_root.h"
#include "zmtScsi/data2_access/sg_query.h"

namespace {

// A zeroed reply: each test sets only the bytes its parser should look at.
std::vector<uint8_t> page(size_t n) {
    return std::vector<uint8_t>(n, 0);
}

TEST(SgParse, AtaMaxOperatingTemperature) {
    auto p = page(512);
    // The byte is signed, and 80h (-128) is reserved for "no value"; the parser reports that as 0.
    p[88] = 0x80;  // no value
    EXPECT_EQ(sgParseAtaMaxOperatingTemp(p.data(), p.size()), 0);
    p[88] = 70;
    EXPECT_EQ(sgParseAtaMaxOperatingTemp(p.data(), p.size()), 70);
    // Byte 88 still holds 70 here, so it is the length check alone that yields 0.
    EXPECT_EQ(sgParseAtaMaxOperatingTemp(p.data(), 60), 0);  // short: no value
}

TEST(SgParse, AtaPowerOnHoursAndEndurance) {
    auto p = page(512);
    // Little-endian: 3A98h is 15000. The top two bits of byte 23 say whether the number counts.
    p[16] = 0x98, p[17] = 0x3A, p[23] = 0xC0;  // 15000 h, supported and valid
    EXPECT_EQ(sgParseAtaPowerOnHours(p.data(), p.size()), 15000);
    p[8] = 7;
    EXPECT_EQ(sgParseAtaEnduranceUsed(p.data(), p.size()), 7);
    // Twelve bytes end before the counter at 16. The answer is -1 because 0 is a valid number of
    // hours.
    EXPECT_EQ(sgParseAtaPowerOnHours(p.data(), 12), -1);
}

TEST(SgParse, ScsiEnduranceNeedsItsPageAndLength8) {
    struct Case {
        uint8_t code, length, value;
        int want;
    } cases[] = {
        {0x11, 8, 42, 42},   {0x11, 8, 100, 100},
        {0x11, 12, 42, 255},                      // parameter length other than 8
        {0x11, 0, 42, 255},  {0x15, 8, 42, 255},  // another page
    };
    // 255 stands for "no figure" and must stay apart from real readings, of which 100 is one.
    for (const Case& c : cases) {
        auto p = page(16);
        p[0] = c.code, p[3] = c.length, p[11] = c.value;
        EXPECT_EQ(sgParseScsiEndurance(p.data(), p.size()), c.want) << int(c.length);
    }
}

TEST(SgParse, ScsiPowerOnMinutesToHours) {
    struct Case {
        uint32_t minutes;
        int hours;
    } cases[] = {{0, 0}, {59, 0}, {60, 1}, {119, 1}, {1234567, 20576}};
    for (const Case& c : cases) {
        auto p = page(32);
        p[0] = 0x15;
        // Big-endian, unlike the ATA page: 1234567 is 0012D687h, and 1234567 / 60 gives 20576 with
        // the remainder dropped. Each shift keeps just its low byte when stored.
        p[8] = c.minutes >> 24, p[9] = c.minutes >> 16, p[10] = c.minutes >> 8, p[11] = c.minutes;
        EXPECT_EQ(sgParseScsiPowerOnHours(p.data(), p.size()), c.hours) << c.minutes;
    }
    auto p = page(32);
    p[0] = 0x0D;
    EXPECT_EQ(sgParseScsiPowerOnHours(p.data(), p.size()), -1);
}

TEST(SgParse, InquiryProductIdentification) {
    struct Case {
        // Sixteen characters and the terminator a string literal adds; only the 16 are copied into
        // the reply.
        const char product[17];
        const char* want;
    } cases[] = {
        {"ST2000NM0055-1V4", "ST2000NM0055-1V4"},  // 16 characters: whole
        {"KPM6XRUG960G    ", "KPM6XRUG960G"},      // blanks go
        {"VirtualSES\0\0\0\0\0", "VirtualSES"},    // NULs go
        {"AB CD           ", "AB CD"},             // inner blanks stay
    };
    for (const Case& c : cases) {
        auto d = page(252);
        std::memcpy(d.data() + 8, "SEAGATE ", 8);
        std::memcpy(d.data() + 16, c.product, 16);
        std::memcpy(d.data() + 32, "N0  ", 4);
        // Each output is one byte longer than its field (8, 16 and 4), since a field without
        // padding leaves no room for the NUL.
        char vendor[9] = {}, product[17] = {}, revision[5] = {};
        sgParseInquiry(d.data(), d.size(), vendor, product, revision);
        EXPECT_STREQ(product, c.want);
        EXPECT_STREQ(vendor, "SEAGATE");
        EXPECT_STREQ(revision, "N0");
    }
}

TEST(SgParse, SerialNumberPage) {
    auto d = page(252);
    d[1] = 0x80;
    d[3] = 16;
    std::memcpy(d.data() + 4, "    X0R0A01TTN8E", 16);
    char s[41] = {};
    EXPECT_EQ(sgParseSerialNumber(d.data(), d.size(), s, sizeof s), 0);
    EXPECT_STREQ(s, "X0R0A01TTN8E");
    // Leading blanks go before the cut to size: five bytes hold "X0R0" and the NUL, not four
    // blanks.
    char small[5] = {};
    EXPECT_EQ(sgParseSerialNumber(d.data(), d.size(), small, sizeof small), 0);
    EXPECT_STREQ(small, "X0R0");
    // 4 + 250 = 254 would run past the 252 bytes that arrived.
    d[3] = 250;  // longer than what arrived: cut to the data
    EXPECT_EQ(sgParseSerialNumber(d.data(), d.size(), s, sizeof s), 0);
    // Another page code is refused with 1; success is 0.
    d[1] = 0x83;
    EXPECT_EQ(sgParseSerialNumber(d.data(), d.size(), s, sizeof s), 1);
}

TEST(SgParse, AtaHealthAndFirmware) {
    uint8_t sense[32] = {};
    // The drive answers through two register bytes in the sense data: 4F/C2 means healthy, and the
    // swapped pair F4/2C means a threshold was exceeded.
    sense[27] = 0x4F, sense[29] = 0xC2;
    EXPECT_EQ(sgParseAtaHealth(sense, sizeof sense), 1);
    sense[27] = 0xF4, sense[29] = 0x2C;
    EXPECT_EQ(sgParseAtaHealth(sense, sizeof sense), 0);
    // The register bytes still say "failed", so this shows that the sense key is checked first: a
    // refused command says nothing about health.
    sense[2] = 0x05;  // illegal request
    EXPECT_EQ(sgParseAtaHealth(sense, sizeof sense), -1);
    auto id = page(512);
    std::memcpy(id.data() + 46, "XH7T09Q4", 8);  // "HXT7904Q" with the bytes of each word swapped
    char fw[9];
    sgParseAtaFirmwareRev(id.data(), id.size(), fw);
    EXPECT_STREQ(fw, "HXT7904Q");
}

TEST(SgParse, TemperaturePageParameterCodes) {
    auto p = page(16);
    // Two 6-byte parameters follow the 4-byte header. Their codes end at bytes 5 and 11, their
    // temperatures sit at 9 and 15; code 0 is the current value and code 1 the reference.
    p[9] = 34, p[11] = 1, p[15] = 68;
    EXPECT_EQ(sgScsiCurrentTemp(p.data()), 34);
    EXPECT_EQ(sgScsiReferenceTemp(p.data()), 68);
    // The temperatures stay in place but the codes no longer match, so both come back as 0. These
    // two readers take no length and need the whole 16 bytes.
    p[5] = 2, p[11] = 3;
    EXPECT_EQ(sgScsiCurrentTemp(p.data()), 0);
    EXPECT_EQ(sgScsiReferenceTemp(p.data()), 0);
    auto ie = page(98);
    ie[0] = 0x2F, ie[10] = 36;
    EXPECT_EQ(sgParseIeTemperature(ie.data(), ie.size()), 36);
    // Byte 10 still holds 36, yet this value in byte 6 makes the parser report no reading.
    ie[6] = 0xFF;
    EXPECT_EQ(sgParseIeTemperature(ie.data(), ie.size()), -1);
}

// The queries against simulated devices: the command blocks reach the device and its answer
// is parsed back.
class SgQueryTest : public SimRootTest {
  protected:
    // Creates a device whose file content is its description and opens it. The caller owns the
    // descriptor and must check it, because a failed open comes back as a negative number. A
    // second call finds the directories already there; the ignored mkdir errors make that
    // harmless.
    int node(const std::string& name, const std::string& description) {
        mkdir(path("/vmfs").c_str(), 0755);
        mkdir(path("/vmfs/devices").c_str(), 0755);
        mkdir(path("/vmfs/devices/disks").c_str(), 0755);
        writeFile("/vmfs/devices/disks/" + name, description);
        return open(path("/vmfs/devices/disks/" + name).c_str(), O_RDWR | O_NONBLOCK);
    }
};

TEST_F(SgQueryTest, SasSsd) {
    int fd = node("naa.1",
                  "interface=sas\nmedia=ssd\nvendor=KIOXIA\nproduct=KPM6XRUG960G\n"
                  "revision=0103\nunit_serial=  X0R0\ntemperature=29\n"
                  "reference_temperature=70\npower_on_minutes=1234567\n"
                  "endurance_used=3\n");
    ASSERT_GE(fd, 0);
    uint8_t* t = sgScsiTemperaturePage(fd);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(sgScsiCurrentTemp(t), 29);
    EXPECT_EQ(sgScsiReferenceTemp(t), 70);
    // The page is heap memory handed to the caller, who frees it.
    std::free(t);
    EXPECT_EQ(sgScsiIeTemperature(fd), 29);
    EXPECT_EQ(sgScsiPowerOnHours(fd), 20576);
    EXPECT_EQ(sgScsiEnduranceUsed(fd), 3);
    EXPECT_EQ(sgAtaHealthStatus(fd), -1);  // not an ATA device: illegal request
    close(fd);
    char vendor[9] = {}, product[17] = {}, revision[5] = {}, serial[41] = {};
    // Mind the return values: the inquiry reports success as 1, the serial number query below as
    // 0. Both take a device path and not a descriptor, so the one above can be closed first.
    EXPECT_EQ(sgScsiInquiry("/vmfs/devices/disks/naa.1", vendor, product, revision), 1);
    EXPECT_STREQ(vendor, "KIOXIA");
    EXPECT_STREQ(product, "KPM6XRUG960G");
    EXPECT_STREQ(revision, "0103");
    EXPECT_EQ(sgScsiSerialNumber("/vmfs/devices/disks/naa.1", serial, sizeof serial), 0);
    EXPECT_STREQ(serial, "X0R0");
    EXPECT_EQ(sgScsiSerialNumber("/vmfs/devices/disks/none", serial, sizeof serial), 1);
}

TEST_F(SgQueryTest, SasEndurancePageOfOtherLength) {
    int fd = node("naa.2",
                  "interface=sas\nmedia=ssd\nendurance_used=42\n"
                  "endurance_page_length=12\n");
    ASSERT_GE(fd, 0);
    EXPECT_EQ(sgScsiEnduranceUsed(fd), 255);
    close(fd);
    fd = node("naa.3", "interface=sas\nmedia=hdd\n");  // no such page on a rotating drive
    EXPECT_EQ(sgScsiEnduranceUsed(fd), -1);
    close(fd);
}

TEST_F(SgQueryTest, SataDrive) {
    int fd = node("naa.4",
                  "interface=sata\nmedia=ssd\nfirmware=HXT7904Q\npower_on_hours=15000\n"
                  "endurance_used=5\nmax_operating_temp=none\nsmart=ok\n"
                  "temperature=27\n");
    ASSERT_GE(fd, 0);
    EXPECT_EQ(sgAtaPowerOnHours(fd), 15000);
    EXPECT_EQ(sgAtaEnduranceUsed(fd), 5);
    EXPECT_EQ(sgAtaMaxOperatingTemp(fd), 0);  // stored 80h
    EXPECT_EQ(sgAtaHealthStatus(fd), 1);
    char* fw = sgAtaFirmwareRev(fd);
    ASSERT_NE(fw, nullptr);
    EXPECT_STREQ(fw, "HXT7904Q");
    std::free(fw);
    uint8_t* sct = sgAtaReadSctStatus(fd);
    ASSERT_NE(sct, nullptr);
    EXPECT_EQ(sct[200], 27);
    std::free(sct);
    close(fd);
    fd = node("naa.5", "interface=sata\nmedia=hdd\nsmart=failed\nmax_operating_temp=60\n");
    EXPECT_EQ(sgAtaHealthStatus(fd), 0);
    EXPECT_EQ(sgAtaMaxOperatingTemp(fd), 60);
    EXPECT_EQ(sgAtaEnduranceUsed(fd), -1);  // page 7 absent: the read is aborted
    close(fd);
}

TEST_F(SgQueryTest, FailedPassThrough) {
    EXPECT_EQ(sgAtaReadDevStats(-1, 1), nullptr);
    EXPECT_EQ(sgAtaPowerOnHours(-1), -1);
    EXPECT_EQ(sgAtaEnduranceUsed(-1), -1);
    EXPECT_EQ(sgScsiEnduranceUsed(-1), -1);
    EXPECT_EQ(sgScsiPowerOnHours(-1), -1);
    EXPECT_EQ(sgScsiIeTemperature(-1), -1);
    EXPECT_EQ(sgScsiTemperaturePage(-1), nullptr);
    EXPECT_EQ(sgAtaFirmwareRev(-1), nullptr);
}

TEST(ScsiSim, RejectsMalformedCommandBlocks) {
    // The description is passed with its length, less the terminator.
    const char desc[] = "interface=sas\nvendor=X\n";
    uint8_t data[252] = {}, sense[32] = {};
    uint8_t inquiry10[10] = {0x12, 0, 0, 0, 252, 0};
    ScsiRequest r;
    r.direction = kScsiDirFromDevice;
    r.cdb = inquiry10;
    r.cdbLen = 10;  // INQUIRY is a 6-byte command
    r.data = data;
    r.dataLen = sizeof data;
    r.sense = sense;
    r.senseLen = sizeof sense;
    r.timeoutMs = 60000;
    // A return of 0 means the device answered, even if it refused: the refusal is in the status
    // and the sense key. A request that cannot be run at all returns -1, as below.
    ASSERT_EQ(scsi_sim_command(desc, sizeof desc - 1, r), 0);
    EXPECT_EQ(r.status, kScsiCheckCondition);
    EXPECT_EQ(sense[2] & 0x0F, 0x05);
    r.cdbLen = 6;
    r.timeoutMs = 0;  // no time-out given
    EXPECT_EQ(scsi_sim_command(desc, sizeof desc - 1, r), -1);
    r.timeoutMs = 60000;
    r.dataLen = 40;  // allocation beyond the buffer the caller names is never written
    ASSERT_EQ(scsi_sim_command(desc, sizeof desc - 1, r), 0);
    EXPECT_EQ(r.status, 0);
    // The residue is measured against the 40 bytes of the buffer, not the 252 the command asks
    // for, and all 40 were filled.
    EXPECT_EQ(r.resid, 0);
}

// The simulated device answers the command blocks the queries send, and rejects each block
// that differs from them in a field a device checks: sense key 5 (ILLEGAL REQUEST) for the
// block's own fields, 0Bh (ABORTED COMMAND) for ATA registers the drive refuses.
TEST(ScsiSim, ChecksEveryFieldItCaresAbout) {
    const char sas[] = "interface=sas\nmedia=ssd\ntemperature=30\nendurance_used=3\n";
    const char sata[] = "interface=sata\nmedia=ssd\nendurance_used=5\nsmart=ok\n";
    using Cdb = std::vector<uint8_t>;
    const Cdb logSense = {0x4D, 0, 0x51, 0, 0, 0, 0, 0, 16, 0};
    const Cdb devStats = {0x85, 0x09, 0x0E, 0, 0, 0, 1, 0, 0x04, 0, 0x07, 0, 0, 0, 0x2F, 0};
    const Cdb identify = {0x85, 0x08, 0x0E, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xEC, 0};
    const Cdb sct = {0x85, 0x08, 0x0E, 0, 0xD5, 0, 1, 0, 0xE0, 0, 0x4F, 0, 0xC2, 0, 0xB0, 0};
    const Cdb smart = {0x85, 0x06, 0x2C, 0, 0xDA, 0, 0, 0, 0, 0, 0x4F, 0, 0xC2, 0, 0xB0, 0};
    auto with = [](Cdb c, size_t at, uint8_t v) {
        c[at] = v;
        return c;
    };
    struct Case {
        const char* what;
        const char* desc;
        Cdb cdb;
        uint8_t key;  // 0: carried out
    } cases[] = {
        {"log sense", sas, logSense, 0},
        {"log sense, current threshold values", sas, with(logSense, 2, 0x11), 5},
        {"log sense, default cumulative values", sas, with(logSense, 2, 0xD1), 5},
        {"log sense, saving parameters", sas, with(logSense, 1, 0x01), 5},
        {"log sense, a subpage", sas, with(logSense, 3, 0x01), 5},
        {"log sense, a parameter pointer", sas, with(logSense, 6, 0x01), 5},
        {"log sense, a page the drive lacks", sas, with(logSense, 2, 0x5A), 5},
        {"log sense to an ATA drive", sata, logSense, 5},
        {"inquiry, a page without EVPD", sas, {0x12, 0, 0x80, 0, 252, 0}, 5},
        {"inquiry, an unknown page", sas, {0x12, 1, 0x83, 0, 252, 0}, 5},
        {"an unknown opcode", sas, {0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 5},
        {"device statistics", sata, devStats, 0},
        {"device statistics, 28-bit", sata, with(devStats, 1, 0x08), 0x0B},
        {"device statistics, non-data protocol", sata, with(devStats, 1, 0x07), 5},
        {"device statistics, length in features", sata, with(devStats, 2, 0x0D), 5},
        {"device statistics, to the device", sata, with(devStats, 2, 0x06), 5},
        {"device statistics, length in bytes", sata, with(devStats, 2, 0x0A), 0x0B},
        {"device statistics, two pages", sata, with(devStats, 6, 2), 5},  // beyond the buffer
        {"device statistics, features", sata, with(devStats, 4, 1), 0x0B},
        {"device statistics, another log", sata, with(devStats, 8, 0x03), 0x0B},
        {"device statistics, reserved LBA", sata, with(devStats, 12, 1), 0x0B},
        {"device statistics, a page the drive lacks", sata, with(devStats, 10, 0x03), 0x0B},
        {"device statistics, multiple count", sata, with(devStats, 1, 0x29), 5},
        {"ATA pass-through to a SCSI drive", sas, devStats, 5},
        {"identify", sata, identify, 0},
        {"identify, 48-bit", sata, with(identify, 1, 0x09), 0x0B},
        {"identify, an LBA", sata, with(identify, 8, 1), 0x0B},
        {"identify, features", sata, with(identify, 4, 1), 0x0B},
        {"sct status", sata, sct, 0},
        {"sct status, another log", sata, with(sct, 8, 0xE1), 0x0B},
        {"sct status, no signature", sata, with(sct, 12, 0), 0x0B},
        {"sct status, two pages", sata, with(sct, 6, 2), 5},
        {"smart status, with a transfer", sata, with(smart, 2, 0x2E), 5},
        {"smart status, another subcommand", sata, with(smart, 4, 0xD9), 0x0B},
        {"smart status, 48-bit", sata, with(smart, 1, 0x07), 0x0B},
    };
    for (const Case& c : cases) {
        uint8_t data[512] = {}, sense[32] = {};
        ScsiRequest r;
        bool dataIn = !(c.cdb[0] == 0x85 && ((c.cdb[1] >> 1) & 0x0F) == 3);
        r.direction = dataIn ? kScsiDirFromDevice : kScsiDirNone;
        r.cdb = c.cdb.data();
        r.cdbLen = static_cast<uint8_t>(c.cdb.size());
        r.data = dataIn ? data : nullptr;
        r.dataLen = dataIn ? (c.cdb[0] == 0x4D ? 16 : c.cdb[0] == 0x12 ? 252 : 512) : 0;
        r.sense = sense;
        r.senseLen = sizeof sense;
        r.timeoutMs = 60000;
        const char* desc = c.desc;
        ASSERT_EQ(scsi_sim_command(desc, std::strlen(desc), r), 0) << c.what;
        if (c.key == 0) {
            EXPECT_EQ(r.status, 0) << c.what;
        } else {
            EXPECT_EQ(r.status, kScsiCheckCondition) << c.what;
            EXPECT_EQ(sgSenseKey(sense, sizeof sense), c.key) << c.what;
        }
    }
}

// A page a drive's description rejects answers CHECK CONDITION: the queries read no value.
TEST_F(SgQueryTest, RejectedPagesReadAsNoValue) {
    int fd = node("naa.6",
                  "interface=sas\nmedia=ssd\nendurance_used=3\ntemperature=30\n"
                  "power_on_minutes=600\nrejected_pages=11, 0d\n");
    ASSERT_GE(fd, 0);
    EXPECT_EQ(sgScsiEnduranceUsed(fd), -1);
    EXPECT_EQ(sgScsiTemperaturePage(fd), nullptr);
    EXPECT_EQ(sgScsiPowerOnHours(fd), 10);
    close(fd);
    fd = node("naa.7",
              "interface=sata\nmedia=ssd\nendurance_used=5\npower_on_hours=9\n"
              "rejected_pages=7\n");
    ASSERT_GE(fd, 0);
    EXPECT_EQ(sgAtaEnduranceUsed(fd), -1);
    EXPECT_EQ(sgAtaPowerOnHours(fd), 9);
    close(fd);
}

}  // namespace
