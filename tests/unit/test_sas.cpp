// SAS data collection: controller library answers, drive records, host command lines and the
// rules of status, condition, size, wear and remaining hours.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "toolkit/support.h"
#include "zmtScsi/data2_access/sas_vmware.h"
#include "zmtScsi/zmtScsi.h"

namespace {

// Builds a 512-byte drive record with the fields the parser reads at fixed offsets, numbers
// little-endian. Text fields are padded with blanks, not NULs, so the expected strings also prove
// the trimming. A product longer than 16 characters is cut, and an empty one leaves 16 blanks,
// which must come out as an empty model.
std::vector<uint8_t> driveInfo(const char* product, uint64_t blocks, uint16_t blockSize) {
    std::vector<uint8_t> d(512, 0);
    std::memcpy(d.data() + 0x0C, "SEAGATE ", 8);
    std::memset(d.data() + 0x14, ' ', 16);
    std::memcpy(d.data() + 0x14, product, std::min<size_t>(16, std::strlen(product)));
    std::memcpy(d.data() + 0x24, "N003", 4);
    std::memset(d.data() + 0x28, ' ', 32);
    std::memcpy(d.data() + 0x28, "WFK0A1B2", 8);
    d[0xBD] = 0x20;
    le64_put(d.data() + 0xE8, blocks);
    le16_put(d.data() + 0x194, blockSize);
    d[0x192] = 34;
    d[0x1AC] = 1;
    return d;
}

// Builds the 24-byte list entry that goes with a drive record: device id at 0, enclosure id at 2,
// slot at byte 5 and SAS address at 8. Bay number and address text are checked against this entry.
std::vector<uint8_t> listEntry(uint16_t dev, uint16_t encl, uint8_t slot, uint64_t addr) {
    std::vector<uint8_t> e(24, 0);
    le16_put(e.data(), dev);
    le16_put(e.data() + 2, encl);
    e[5] = slot;
    le64_put(e.data() + 8, addr);
    return e;
}

TEST(SasRules, SizeInMegabytes) {
    EXPECT_EQ(sasDriveSizeMB(1953525168, 512), 1000000u);       // 1000204886016 bytes
    EXPECT_EQ(sasDriveSizeMB(19532873728ull, 512), 10000831u);  // 10000831348736 bytes
    // These 1200243695616 bytes are 1200243 whole megabytes, yet 1200000 is expected. The first
    // case drops to a round figure in the same way, while the 10000831 case keeps its exact
    // megabytes.
    EXPECT_EQ(sasDriveSizeMB(2344225968, 512), 1200000u);
    EXPECT_EQ(sasDriveSizeMB(0, 512), 0u);  // no capacity: 0, never a negative size
    EXPECT_EQ(sasDriveSizeMB(1953525168, 0), 0u);
}

TEST(SasRules, DriveRecordFromLibrary) {
    struct Case {
        const char* product;
        uint64_t blocks;
        const char* model;
        uint8_t status, condition;
    } cases[] = {
        {"KPM6XRUG960GABCD", 1875385008, "KPM6XRUG960GABCD", 2, 2},  // 16 letters and digits
        {"SAMSUN MZ7LH960", 1875385008, "SAMSUN", 2, 2},             // blank after the sixth
        {"", 1875385008, "", 4, 4},                                  // empty product
        {"ST1200MM0009", 0, "ST1200MM0009", 5, 4},                   // size 0
    };
    // The last two rows show what overrides a good status: an empty model gives 4 and a zero size
    // gives 5, both with condition 4. The 16-character model fills its field with no terminator,
    // so the parser has to stop at the field's width.
    for (const Case& c : cases) {
        auto info = driveInfo(c.product, c.blocks, 512);
        auto entry = listEntry(8, 252, 3, 0x5000c500abcd1231ull);
        SasPhyDrv d{};
        sasFillDrive(&d, info.data(), info.size(), entry.data(), "Port 1I", 0, 1);
        EXPECT_STREQ(d.model, c.model) << c.product;
        EXPECT_EQ(d.status, c.status) << c.product;
        EXPECT_EQ(d.condition, c.condition) << c.product;
        EXPECT_STREQ(d.location, "Port 1I Box 1 Bay 3");
        EXPECT_STREQ(d.sasAddress, "5000c500abcd1231");
        EXPECT_STREQ(d.serial, "WFK0A1B2");
        EXPECT_STREQ(d.fwRev, "N003");
        EXPECT_EQ(d.membership, 2);
        EXPECT_EQ(d.driveType, 2);
        EXPECT_EQ(d.temperature, 34u);
        // The record started as zeros, so the fill itself must mark the hours unknown; a 0 left
        // here would read as a drive that never ran.
        EXPECT_EQ(d.powerOnHours, kSasUnknown);
    }
}

TEST(SasRules, MembershipMediaAndTemperature) {
    auto info = driveInfo("ST1200MM0009", 2344225968, 512);
    auto entry = listEntry(8, 252, 0, 1);
    // One record passes through all three fills below, so a value that a fill leaves alone is
    // still there for the next check.
    SasPhyDrv d{};
    d.temperature = 40;
    info[0x192] = 0xFF;  // no reading: the previous value stays
    info[0x172] = 1;
    sasFillDrive(&d, info.data(), info.size(), entry.data(), "", 0, 0);
    EXPECT_EQ(d.temperature, 40u);
    EXPECT_EQ(d.mediaType, 3);
    EXPECT_EQ(d.rotSpeed, 5);
    EXPECT_EQ(d.membership, 4);
    // The result code 12 outweighs the last argument: that 1 would otherwise turn membership 4
    // into 2.
    sasFillDrive(&d, info.data(), info.size(), entry.data(), "", 12, 1);  // failed query
    EXPECT_EQ(d.membership, 4);
    // The spare bit wins over the last argument, which alone would give membership 2.
    info[0x199] = 0x01;  // spare
    sasFillDrive(&d, info.data(), info.size(), entry.data(), "", 0, 1);
    EXPECT_EQ(d.membership, 3);
}

TEST(SasRules, ControllerInformation) {
    std::vector<uint8_t> info(2384, 0);
    // Both identifiers used here end in 1F6A, so it is the upper half that selects the model: 022C
    // gives 14 and 4042 gives 2.
    le32_put(info.data() + 4, 0x022C1F6A);
    std::memcpy(info.data() + 192, "7.22.00.0", 9);
    std::memcpy(info.data() + 1424, "SKC4012345", 10);
    le16_put(info.data() + 1480, 6);
    std::memcpy(info.data() + 1600, "5.220.02-3691", 13);
    SasHba h{};
    sasParseControllerInfo(info.data(), info.size(), &h);
    EXPECT_EQ(h.model, 14);
    EXPECT_STREQ(h.bios, "7.22.00.0");
    EXPECT_STREQ(h.serial, "SKC4012345");
    EXPECT_STREQ(h.firmware, "5.220.02-3691");
    EXPECT_EQ(h.drivesPresent, 6u);
    le32_put(info.data() + 4, 0x40421F6A);
    // All 32 bytes are filled, leaving no terminator inside the field. The record keeps 31
    // characters and its own NUL.
    std::memset(info.data() + 1424, 'S', 32);  // a full field is cut to the record's
    sasParseControllerInfo(info.data(), info.size(), &h);
    EXPECT_EQ(h.model, 2);
    EXPECT_EQ(std::strlen(h.serial), 31u);
    std::vector<uint8_t> pci(112, 0);
    le32_put(pci.data(), 0x5c);
    SasHba p{};
    sasParsePciInfo(pci.data(), pci.size(), &p);
    EXPECT_EQ(p.bus, 0x5cu);
    EXPECT_EQ(p.device, 0);
}

TEST(SasRules, EnclosureListAndConnectors) {
    // Two records: 8 slots from 0, then one that claims more bytes than arrived.
    std::vector<uint8_t> buf(8 + 48 + 40, 0);
    // An 8-byte header holds the total size and the record count. Each record then starts with its
    // own length, which is how the parser finds the next one.
    le32_put(buf.data(), static_cast<uint32_t>(buf.size()));
    le32_put(buf.data() + 4, 2);
    uint8_t* r = buf.data() + 8;
    le32_put(r, 48);
    le16_put(r + 6, 252);
    le16_put(r + 8, 8);
    r[17] = 2;
    r[20] = 1;
    le16_put(r + 26, 0);
    le16_put(r + 28, 3);
    // The slot map runs from byte 30 to the record's end, so a length of 48 leaves (48 - 30) / 2 =
    // 9 entries, one more than the 8 slots. The first three hold device ids 8, 9 and 10; FFFFh
    // fills the rest.
    for (int k = 0; k < 9; ++k) le16_put(r + 30 + 2 * k, k < 3 ? 8 + k : 0xFFFF);
    // Only 40 bytes remain for a record that claims 400, so it is dropped although the header
    // counts two.
    le32_put(r + 48, 400);
    SasEnclRecord out[4];
    ASSERT_EQ(sasParseEnclosureList(buf.data(), buf.size(), out, 4), 1u);
    EXPECT_EQ(out[0].enclDevId, 252);
    EXPECT_EQ(out[0].slotCount, 8);
    EXPECT_EQ(out[0].kind, 2);
    EXPECT_EQ(out[0].connector, 1);
    EXPECT_EQ(out[0].held, 3);
    EXPECT_EQ(out[0].slotMapEntries, 9u);
    EXPECT_EQ(le16_get(out[0].slotMap + 2), 9);
    // With 20 bytes, 12 follow the header, too few for the first record's 48.
    EXPECT_EQ(sasParseEnclosureList(buf.data(), 20, out, 4), 0u);

    // Room for the header and eight entries of 20 bytes: 8 + 8 * 20 = 168. Each name starts 4
    // bytes into its entry.
    std::vector<uint8_t> names(168, 0);
    le32_put(names.data(), 20);  // more than fit: cut to the entries that arrived
    std::memcpy(names.data() + 8 + 4, "Port 1I", 7);
    std::memcpy(names.data() + 28 + 4, "Port 2E", 7);
    char conn[16][16];
    EXPECT_EQ(sasParseConnectorNames(names.data(), names.size(), conn, 16), 8u);
    EXPECT_STREQ(conn[0], "Port 1I");
    EXPECT_STREQ(conn[1], "Port 2E");
}

TEST(SasRules, AdapterAndPathLines) {
    // Device and function start at 9 so that the zeros expected below prove they were written.
    unsigned bus = 0, dev = 9, fn = 9;
    char uid[64];
    ASSERT_TRUE(sasParseAdapterLine(
        "vmhba2    lsi_mr3     link-n/a    sas.51402ec012345678    (0000:03:00.0) Broadcom", &bus,
        &dev, &fn, uid, sizeof uid));
    EXPECT_EQ(bus, 3u);
    EXPECT_EQ(dev, 0u);
    EXPECT_EQ(fn, 0u);
    EXPECT_STREQ(uid, "sas.51402ec012345678");
    EXPECT_FALSE(sasParseAdapterLine("vmhba2 lsi_mr3 no location", &bus, &dev, &fn, uid, 64));

    char addr[128], name[256];
    // The line splits at its hyphens into adapter, target and device name. The target loses its
    // "sas." prefix, the device name keeps its own.
    ASSERT_TRUE(sasParsePathLine("sas.51402ec012345678-sas.5000c500abcd1234-naa.5000c500abcd1237",
                                 addr, sizeof addr, name, sizeof name));
    EXPECT_STREQ(addr, "5000c500abcd1234");
    EXPECT_STREQ(name, "naa.5000c500abcd1237");
    // A name with colons ends at the line's first one.
    ASSERT_TRUE(sasParsePathLine("sas.5140-sas.5000-mpx.vmhba1:C0:T0:L0", addr, sizeof addr, name,
                                 sizeof name));
    EXPECT_STREQ(name, "mpx.vmhba1");
    // Attribute lines (first ':' before the second '-') give no name and do no harm.
    EXPECT_FALSE(sasParsePathLine("   UID: sas.51402ec012345678-sas.5000c500abcd1234-naa.5", addr,
                                  sizeof addr, name, sizeof name));
    EXPECT_FALSE(sasParsePathLine("   Adapter Identifier: sas.51402ec012345678", addr, sizeof addr,
                                  name, sizeof name));
    // One hyphen leaves no third part, hence no name.
    EXPECT_FALSE(sasParsePathLine("x-sas", addr, sizeof addr, name, sizeof name));
}

TEST(SasRules, StatusConditionAndOverall) {
    struct Missing {
        uint8_t before, after;
    } missing[] = {{0, 0}, {1, 1}, {2, 6}, {3, 7}, {4, 8}, {5, 9}, {10, 11}, {12, 13}, {6, 6}};
    for (const Missing& m : missing) EXPECT_EQ(sasMissingStatus(m.before, nullptr), m.after);
    // Indexed by status. Statuses 10 and 12 are degraded (3), while their missing forms 11 and 13
    // count as failed (4).
    uint8_t cond[] = {1, 1, 2, 3, 4, 4, 4, 4, 4, 4, 3, 4, 3, 4, 1};
    for (uint8_t s = 0; s < sizeof cond; ++s) EXPECT_EQ(sasConditionOf(s), cond[s]) << int(s);
    EXPECT_EQ(sasFoldOverall(2, 4, 4), 4);  // a non-member's condition counts
    EXPECT_EQ(sasFoldOverall(2, 2, 4), 2);  // a member's failure does not
    EXPECT_EQ(sasFoldOverall(2, 2, 3), 3);  // a degraded member does
    // This lowers the overall value from 4 to 3, so the fold is not a plain maximum and the order
    // of drives can matter.
    EXPECT_EQ(sasFoldOverall(4, 3, 4), 3);  // a failed spare sets degraded outright
    EXPECT_EQ(sasFoldOverall(2, 3, 2), 2);
}

TEST(SasRules, WearAndRemainingHours) {
    EXPECT_EQ(sasRemainingHours(1000, 50), 199000u);
    EXPECT_EQ(sasRemainingHours(0, 50), kSasUnknown);
    EXPECT_EQ(sasRemainingHours(1000, 0), kSasUnknown);
    EXPECT_EQ(sasRemainingHours(kSasUnknown, 50), kSasUnknown);
    struct Case {
        int wear;
        long wearStatus;
        uint8_t status;
    } cases[] = {{94, 2, 2}, {95, 4, 2},   {97, 4, 2},   {98, 5, 2},
                 {99, 5, 2}, {100, 6, 10}, {255, 6, 10}, {-1, 1, 2}};
    for (const Case& c : cases) {
        zmtSasPhyDrvEntry row{};
        SasPhyDrv d{};
        d.status = 2;
        row.powerOnHours = 1000;
        sasApplyWear(&row, &d, c.wear);
        EXPECT_EQ(row.wearStatus, c.wearStatus) << c.wear;
        EXPECT_EQ(d.status, c.status) << c.wear;
        if (c.wear < 0) {  // the page rejected: wear and estimate unknown, the hours stay
            EXPECT_EQ(row.enduranceUsed, kSasUnknown);
            EXPECT_EQ(row.remainingHours, kSasUnknown);
            EXPECT_EQ(row.powerOnHours, 1000u);
        }
    }
    zmtSasPhyDrvEntry row{};
    SasPhyDrv d{};
    row.powerOnHours = 65535;  // no reading: hours and endurance unknown
    sasApplyWear(&row, &d, 10);
    EXPECT_EQ(row.powerOnHours, kSasUnknown);
    EXPECT_EQ(row.enduranceUsed, kSasUnknown);
    EXPECT_EQ(sasConditionOf(10), 3);
}

TEST(SasRules, Placement) {
    EXPECT_EQ(sasPlacement("Port 1I Box 1 Bay 3"), 2);
    EXPECT_EQ(sasPlacement("Port 2E Box 2 Bay 0"), 3);
    EXPECT_EQ(sasPlacement("C0.0 Box 1 Bay 3"), 1);
    EXPECT_EQ(sasPlacement("Port"), 1);
}

TEST(SasRules, CommandBlock) {
    StorelibCommand c;
    uint8_t buf[512];
    storelibCommandSet(c, 2, 16, 7, 0x0102, buf, 260);
    EXPECT_EQ(c.bytes[0], 2);
    EXPECT_EQ(c.bytes[1], 16);
    EXPECT_EQ(le32_get(c.bytes + 4), 7u);
    EXPECT_EQ(le16_get(c.bytes + 8), 0x0102);
    EXPECT_EQ(le32_get(c.bytes + 28), 260u);
    // The block stores the buffer's address, not its contents, so the buffer must outlive the
    // command. The length is the 260 passed in, not the array's 512.
    EXPECT_EQ(le64_get(c.bytes + 32), reinterpret_cast<uintptr_t>(buf));
}

}  // namespace
