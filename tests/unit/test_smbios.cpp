/*
 * Checks the SMBIOS reader against tables built byte by byte. SmbiosImage assembles the records,
 * load() hands the image to SmBiosLoad, and the lookups and decoders then work on the process-wide
 * table that this leaves behind. Because of that shared state the fixtures drop the table after
 * each test. The device tests instead put the image in a file under the simulated host root and go
 * through SmBiosInit, the last one with a description compiled by smbiosc.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/smbios_vmw.h"
#include "tests/unit/sim_root.h"
#include "tests/unit/smbios_image.h"

namespace {

// Drops the table of an earlier load first, so that a loop over several images tests each one on
// its own.
int load(const std::vector<uint8_t>& img) {
    SmBiosDeinit();
    return SmBiosLoad(img.data(), static_cast<int>(img.size()));
}

int load(const SmbiosImage& img) {
    return load(img.image());
}

// A null cursor starts the walk; SmbGetRecord moves it on and returns 0 once no record is left.
// The end-of-table record counts too, so endOnly() gives 1.
int walkCount() {
    int n = 0;
    for (unsigned char* p = nullptr; SmbGetRecord(&p);) ++n;
    return n;
}

// Returns the decoded structs by value, so the allocated array can be freed here. Rec has to be
// the struct that the decoder of this type fills, as the cast checks nothing. Failure and absence
// both give an empty vector.
template <typename Rec>
std::vector<Rec> records(int type) {
    unsigned char* raw = nullptr;
    int count = 0;
    std::vector<Rec> out;
    if (getSmbiosRecordsByType(type, &raw, &count) == 0) {
        auto* r = reinterpret_cast<Rec*>(raw);
        out.assign(r, r + count);
    }
    std::free(raw);
    return out;
}

class Smbios : public ::testing::Test {
  protected:
    void TearDown() override { SmBiosDeinit(); }
};

class SmbiosDevice : public SimRootTest {
  protected:
    void TearDown() override {
        SmBiosDeinit();
        SimRootTest::TearDown();
    }
    // mkdir makes one level at a time, so the parents come in order. Its result is ignored because
    // a second call in the same test finds them there already.
    void writeDevice(const std::vector<uint8_t>& img) {
        for (const char* d :
             {"/vmfs", "/vmfs/devices", "/vmfs/devices/char", "/vmfs/devices/char/mem"}) {
            mkdir(path(d).c_str(), 0755);
        }
        writeFile(SMBIOS_DEVICE_PATH, std::string(img.begin(), img.end()));
    }
};

SmbiosImage endOnly() {
    SmbiosImage img;
    img.add(127, 4, 0xffff, {});
    return img;
}

}  // namespace

// The pad is the number of bytes before the anchor. A failed load has to leave nothing behind: the
// flag reads 0 and the walk sees no record.
TEST_F(Smbios, AnchorIsFoundOnlyAtMultiplesOfFour) {
    struct Case {
        int pad;
        int rc;
    } cases[] = {{0, 0}, {4, 0}, {64, 0}, {2, -1}, {5, -1}, {7, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(load(endOnly().image(c.pad)), c.rc) << "anchor at " << c.pad;
        EXPECT_EQ(smbiosInitialized, c.rc == 0 ? 1 : 0);
        EXPECT_EQ(walkCount(), c.rc == 0 ? 1 : 0);
    }
    SmBiosDeinit();
    EXPECT_EQ(SmBiosLoad(nullptr, 0), -1);
    EXPECT_EQ(psmbiosTableEP, nullptr);
}

TEST_F(SmbiosDevice, InitReadsTheDeviceUnderTheHostRoot) {
    EXPECT_EQ(SmBiosInit(0), -1);  // no device
    writeDevice(endOnly().image(8));
    EXPECT_EQ(SmBiosInit(0), 0);
    EXPECT_EQ(SmBiosInit(0), 0);  // already initialised
    EXPECT_EQ(walkCount(), 1);
    SmBiosDeinit();
    SmBiosDeinit();  // harmless twice
    EXPECT_EQ(smbiosInitialized, 0);
    EXPECT_EQ(walkCount(), 0);
    writeDevice(std::vector<uint8_t>(100, 0));  // no anchor
    EXPECT_EQ(SmBiosInit(0), -1);
    EXPECT_EQ(psmbiosTable, nullptr);
}

// Each tail follows two good records, so 2 means that the tail was refused. In the "length below
// 4" case a well-formed end record comes after the bad one, yet the count stays 2: the walk stops
// there, since a bad length gives no way to find the next record.
TEST_F(Smbios, CorruptTablesYieldFewerRecordsAndStayInside) {
    SmbiosImage good;
    good.add(0, 24, 0, {{4, 1}}, {"Vendor"}).add(9, 17, 0x0901, {{4, 1}}, {"Slot 1"});
    struct Case {
        const char* what;
        std::vector<uint8_t> tail;
        int records;
    } cases[] = {
        {"complete end record", {127, 4, 0xff, 0xff, 0, 0}, 3},
        {"string set without terminator", {1, 4, 0, 1, 'a', 'b', 'c'}, 2},
        {"string set missing its second zero", {1, 4, 0, 1, 'a', 0}, 2},
        {"length below 4", {1, 2, 0, 1, 0, 0, 127, 4, 0, 0, 0, 0}, 2},
        {"formatted area past the end", {1, 40, 0, 1, 5, 6, 7, 0, 0}, 2},
        {"header cut short", {1, 27}, 2},
    };
    for (const Case& c : cases) {
        SmbiosImage img = good;
        for (uint8_t b : c.tail) img.raw({b});
        ASSERT_EQ(load(img), 0) << c.what;
        EXPECT_EQ(walkCount(), c.records) << c.what;
        // Lookups and decoders over the same table stay inside it too.
        auto bios = records<_SMBIOS_BIOS_INFORMATION>(0);
        ASSERT_EQ(bios.size(), 1u) << c.what;
        EXPECT_STREQ(bios[0].vendor, "Vendor");
        // The broken tails all claim type 1, so a decoder that took one of them would show up
        // here.
        EXPECT_EQ(records<_SMBIOS_SYSTEM_INFORMATION>(1).size(), 0u) << c.what;
        EXPECT_EQ(SmbGetPciName(0, 0, 0), nullptr);
    }
    // A table length beyond what was read is cut to the bytes read.
    std::vector<uint8_t> img = good.image(0, 60000);
    ASSERT_EQ(load(img), 0);
    EXPECT_EQ(smbiosTableLength, static_cast<int>(good.table().size()));
    EXPECT_EQ(walkCount(), 2);
}

// The same fields at growing record lengths show where each becomes readable. The manufacturer
// needs a length of 8. SKU and family, at offsets 25 and 26, are both taken only at 27: at 26 the
// SKU byte is already inside the record, but the result is still ".".
TEST_F(Smbios, ShortSystemInformation) {
    struct Case {
        uint8_t length;
        const char* manufacturer;
        const char* sku;
        const char* family;
    } cases[] = {
        {7, "", "", ""},        {8, "Maker", "", ""},          {25, "Maker", ".", ""},
        {26, "Maker", ".", ""}, {27, "Maker", "SKU-1", "Fam"},
    };
    for (const Case& c : cases) {
        SmbiosImage img;
        img.add(1, c.length, 0x100, {{4, 1}, {25, 2}, {26, 3}}, {"Maker", "SKU-1", "Fam"});
        ASSERT_EQ(load(img), 0);
        auto recs = records<_SMBIOS_SYSTEM_INFORMATION>(1);
        ASSERT_EQ(recs.size(), 1u) << int(c.length);
        const auto& r = recs[0];
        EXPECT_EQ(r.header.byLength, c.length);
        EXPECT_EQ(r.header.wHandle, 0x100);
        EXPECT_STREQ(r.manufacturer, c.manufacturer) << int(c.length);
        EXPECT_STREQ(r.skuNumber, c.sku) << int(c.length);
        EXPECT_STREQ(r.family, c.family) << int(c.length);
        if (c.length >= 8) {
            EXPECT_STREQ(r.productName, "Undefined");  // string number 0
        }
    }
}

// The UUID starts at record offset 8, so t6 and t7 land at 14 and 15. Stored bytes 1 to 6 print as
// 04030201-0605 when read as little-endian and as 01020304-0506 in stored order; the time-high
// field decides which. The last eight bytes keep their order either way. Where both patterns fit,
// little-endian wins.
TEST_F(Smbios, UuidByteOrder) {
    struct Case {
        uint8_t t6, t7;  // time-high as stored (little-endian u16 at UUID offset 6)
        const char* uuid;
    } cases[] = {
        {0xd1, 0x11, "04030201-0605-11d1-090a-0b0c0d0e0f10"},  // 0x11D1: little-endian
        {0x11, 0xd0, "01020304-0506-11d0-090a-0b0c0d0e0f10"},  // 0xD011: first fields swapped
        {0x00, 0x00, "04030201-0605-0000-090a-0b0c0d0e0f10"},  // 0: little-endian
        {0xd1, 0xd1, "04030201-0605-d1d1-090a-0b0c0d0e0f10"},  // both masks match
    };
    for (const Case& c : cases) {
        SmbiosImage img;
        img.add(1, 27, 0x100,
                {{8, 1},
                 {9, 2},
                 {10, 3},
                 {11, 4},
                 {12, 5},
                 {13, 6},
                 {14, c.t6},
                 {15, c.t7},
                 {16, 9},
                 {17, 10},
                 {18, 11},
                 {19, 12},
                 {20, 13},
                 {21, 14},
                 {22, 15},
                 {23, 16},
                 {24, 6}});
        ASSERT_EQ(load(img), 0);
        auto recs = records<_SMBIOS_SYSTEM_INFORMATION>(1);
        ASSERT_EQ(recs.size(), 1u);
        EXPECT_STREQ(recs[0].systemUUID, c.uuid);
        EXPECT_EQ(recs[0].wakeupType, 6);
    }
}

TEST_F(Smbios, StringsByNumber) {
    SmbiosImage img;
    // The vendor literal is split because the d of "dor" is a hex digit and would otherwise become
    // part of the \x01 escape. String number 9 at offset 8 lies past the two strings, which makes
    // releaseDate "Undefined" below.
    img.add(0, 24, 0,
            {{4, 1}, {5, 2}, {8, 9}, {9, 0x0f}, {6, 0x00}, {7, 0xf0}, {18, 0x03}, {19, 0x0f}},
            {"Ven\x01"
             "dor",
             "1.0"});
    ASSERT_EQ(load(img), 0);
    unsigned char* p = nullptr;
    ASSERT_EQ(SmbGetRecordByType(0, 0, reinterpret_cast<void**>(&p)), 1);
    EXPECT_EQ(SmbGetRecordByType(0, 1, reinterpret_cast<void**>(&p)), 0);
    // Fetched again so that the string checks do not depend on what the failed lookup leaves in p.
    ASSERT_EQ(SmbGetRecordByType(0, 0, reinterpret_cast<void**>(&p)), 1);
    char* zero = SmbGetStringByNumber(p, 0);
    ASSERT_NE(zero, nullptr);
    EXPECT_STREQ(zero, "");
    EXPECT_STREQ(SmbGetStringByNumber(p, 2), "1.0");
    EXPECT_STREQ(SmbGetStringByNumber(p, 3), "");  // beyond the set
    // For a missing string _toString gives "Undefined", where SmbGetStringByNumber gives an empty
    // one.
    EXPECT_STREQ(_toString(reinterpret_cast<char*>(p), p[1], 0), "Undefined");
    EXPECT_STREQ(_toString(reinterpret_cast<char*>(p), p[1], 3), "Undefined");
    EXPECT_STREQ(_toString(reinterpret_cast<char*>(p), p[1], 1), "Ven.dor");
    EXPECT_STREQ(SmbGetStringByNumber(p, 1), "Ven.dor");  // cleaned in the table itself

    auto bios = records<_SMBIOS_BIOS_INFORMATION>(0);
    ASSERT_EQ(bios.size(), 1u);
    EXPECT_STREQ(bios[0].vendor, "Ven.dor");
    EXPECT_STREQ(bios[0].version, "1.0");
    EXPECT_STREQ(bios[0].releaseDate, "Undefined");
    // Bytes 6 and 7 are 0x00 and 0xf0, low byte first, hence 0xf000. The size byte 0x0f gives (15
    // + 1) * 64.
    EXPECT_EQ(bios[0].address, 0xf000u);
    EXPECT_EQ(bios[0].romSize, 16 * 64);
    EXPECT_EQ(bios[0].extCharacteristics1, 0x03);
    EXPECT_EQ(bios[0].extCharacteristics2, 0x0f);

    SmbiosImage shortBios;
    shortBios.add(0, 20, 0, {{18, 0x03}, {19, 0x0f}});
    ASSERT_EQ(load(shortBios), 0);
    bios = records<_SMBIOS_BIOS_INFORMATION>(0);
    ASSERT_EQ(bios.size(), 1u);
    EXPECT_EQ(bios[0].extCharacteristics1, 0);  // only read with a length above 20
    EXPECT_EQ(bios[0].address, 0u);
}

TEST_F(Smbios, RecordsByTypeAndAllocation) {
    // Start values other than null and 0 make it visible that a failing call resets both outputs.
    unsigned char* rec = reinterpret_cast<unsigned char*>(1);
    int count = 5;
    EXPECT_EQ(getSmbiosRecordsByType(9, &rec, &count), -1);  // not initialised
    EXPECT_EQ(rec, nullptr);
    EXPECT_EQ(count, 0);
    // Types 41 and 203 cannot be allocated, and a count of 0 is refused even for type 9, which is
    // otherwise accepted.
    struct Alloc {
        int type, count, rc;
    } allocs[] = {{0, 1, 0},   {1, 2, 0},   {9, 3, 0},    {195, 1, 0}, {204, 1, 0},
                  {222, 1, 0}, {41, 1, -1}, {203, 1, -1}, {9, 0, -1}};
    for (const Alloc& a : allocs) {
        unsigned char* p = nullptr;
        EXPECT_EQ(allocMemForRecords(a.type, &p, a.count), a.rc) << a.type;
        EXPECT_EQ(p == nullptr, a.rc != 0);
        std::free(p);
    }
    for (auto decode : {DmiBios_Decode, DmiSystemInfo_decode, DmiSystemSlot_Decode,
                        DmiVantrelServerSystemId_decode, DmiVantrelRackLocation_decode,
                        DmiVantrelBladePortMap_decode}) {
        unsigned char buf[8] = {};
        EXPECT_EQ(decode(nullptr, buf, 0), -1);
        EXPECT_EQ(decode(buf, nullptr, 0), -1);
    }

    SmbiosImage img;
    // The enclosure bay number is text in the table: string 4, "12", becomes the number 12, while
    // the total of 16 is a plain byte at offset 8. In the type 222 record a 6-byte head leaves 38
    // - 6 = 32 bytes, two connectors of 16, so the second starts at offset 22.
    img.add(195, 5, 0xc300, {{4, 1}}, {"$1F6A0D10"})
        .add(195, 6, 0xc301, {{4, 1}}, {"ignored"})
        .add(204, 11, 0xcc00, {{4, 1}, {5, 2}, {6, 3}, {7, 4}, {8, 16}, {9, 9}, {10, 5}},
             {"Rack A", "Encl", "Model", "12", "SER1"})
        .add(222, 38, 0xde00, {{4, 1}, {6, 0x31}, {7, 0x82}, {22, 0x11}})
        .add(41, 11, 0x2901, {{4, 1}}, {"Embedded"});
    ASSERT_EQ(load(img), 0);
    auto ids = records<_ZMSMBIOS_SERV_SYS_ID>(195);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_STREQ(ids[0].serverSystemIdStr, "$1F6A0D10");
    EXPECT_STREQ(ids[1].serverSystemIdStr, "");  // only a length of exactly 5 is decoded
    auto rack = records<_ZMSMBIOS_ZMT_RACK_INFO>(204);
    ASSERT_EQ(rack.size(), 1u);
    EXPECT_STREQ(rack[0].rackName, "Rack A");
    EXPECT_EQ(rack[0].enclosureBayNumber, 12);
    EXPECT_EQ(rack[0].totalEnclosureBays, 16);
    EXPECT_STREQ(rack[0].enclosureSerialNumber, "SER1");
    auto map = records<SMBIOS_NIC_PORT_MAP_INFO>(222);
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map[0].byGbxTableVersion, 1);
    EXPECT_EQ(map[0].byIOBays, 2);
    // An entry packs its fields into two bytes. 0x31 splits into port 1 (low nibble) and
    // connection 3 (high nibble); 0x82 has bit 1 set for the offset of 2 and bit 7 for the width
    // of 1.
    EXPECT_EQ(map[0].GbxConnectorEntry[0].entry[0].mezzPortNumber, 1);
    EXPECT_EQ(map[0].GbxConnectorEntry[0].entry[0].connection, 3);
    EXPECT_EQ(map[0].GbxConnectorEntry[0].entry[0].portOffsetFromSVBBay, 2);
    EXPECT_EQ(map[0].GbxConnectorEntry[0].entry[0].bayWidth, 1);
    EXPECT_EQ(map[0].GbxConnectorEntry[1].entry[0].mezzPortNumber, 1);
    EXPECT_EQ(getSmbiosRecordsByType(41, &rec, &count), -1);  // present but not decodable
    EXPECT_EQ(getSmbiosRecordsByType(9, &rec, &count), -1);   // absent
}

// Slot 1 and slot 2 share bus 0x18; an embedded device at 0x3b:00.0; correlation records
// for both slots and the device, firmware records, drive records.
static SmbiosImage lookupTable() {
    SmbiosImage img;
    // Records refer to each other by handle, low byte first. Bytes 4 and 5 of a type 203 record
    // name its slot or device (0x01, 0x09 is 0x0901), those of type 240 name a type 203 record. In
    // type 203, offsets 30, 31 and 34 hold the string numbers of name, location and part number;
    // in type 242, offsets 39 and 42 hold those of serial and bay.
    img.add(9, 17, 0x0901, {{4, 1}, {5, 0xc2}, {9, 1}, {15, 0x18}, {16, 0x00}}, {"Slot 1"})
        .add(9, 17, 0x0902, {{4, 1}, {5, 0xc1}, {9, 2}, {15, 0x18}, {16, 0x08}}, {"Slot 2"})
        .add(41, 11, 0x2901, {{4, 1}, {5, 0x8a}, {9, 0x3b}, {10, 0x00}}, {"Embedded RAID"})
        .add(203, 36, 0xcb01, {{4, 0x01}, {5, 0x09}, {30, 1}, {31, 2}, {34, 3}},
             {"Card in slot 1", "PCI-E Slot 1", "PN-1"})
        .add(203, 36, 0xcb02, {{4, 0x02}, {5, 0x09}, {30, 1}, {31, 2}, {34, 3}},
             {"Card in slot 2", "PCI-E Slot 2", "PN-2"})
        .add(203, 36, 0xcb03, {{4, 0x01}, {5, 0x29}, {30, 1}, {31, 0}, {34, 9}}, {"RAID"})
        .add(240, 27, 0xf001, {{4, 0x03}, {5, 0xcb}, {10, 1}}, {"5.32"})
        .add(242, 44, 0xf201, {{39, 1}, {42, 2}}, {"SER-A", "Bay 1"})
        .add(242, 44, 0xf202, {{39, 0}, {42, 1}}, {"Bay 9"})
        .add(242, 44, 0xf203, {{39, 1}, {42, 2}}, {"SER-C", "Bay 3"});
    return img;
}

TEST_F(Smbios, LookupsByPciLocation) {
    ASSERT_EQ(load(lookupTable()), 0);
    // Two slots on one bus: every lookup by bus finds the first, whatever the device.
    unsigned char* slot = SmbGetPCIslot_rec(0x18);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot[2] | (slot[3] << 8), 0x0901);
    EXPECT_STREQ(SmbGetPciName(0x18, 1, 0), "Card in slot 1");
    EXPECT_STREQ(SmbGetPartNumber(0x18, 0, 0), "PN-1");
    // The location is an allocation that the caller has to free, even when it is empty, as for bus
    // 0x3b below.
    char* loc = SmbGetPciLocation(0x18, 0, 0);
    ASSERT_NE(loc, nullptr);
    EXPECT_STREQ(loc, "PCI-E Slot 1");
    EXPECT_NE(loc, SmbGetPciName(0x18, 0, 0));  // a copy
    std::free(loc);

    // Embedded records match on the function too, where slots match by bus alone.
    EXPECT_EQ(SmbGetPCIemb_rec(0x3b, 0, 1), nullptr);
    EXPECT_STREQ(SmbGetPciName(0x3b, 0, 0), "RAID");
    EXPECT_STREQ(SmbGetPartNumber(0x3b, 0, 0), "");  // string number beyond the set
    char* empty = SmbGetPciLocation(0x3b, 0, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty, "");
    std::free(empty);
    // Bus 0x3b leads to device 0x2901, that to correlation record 0xcb03, and that to the firmware
    // record naming it.
    EXPECT_STREQ(SmbGetFwVer(0x3b, 0, 0), "5.32");
    EXPECT_EQ(SmbGetFwVer(0x18, 0, 0), nullptr);  // no firmware record
    EXPECT_EQ(SmbGetPciName(0x3c, 0, 0), nullptr);
    EXPECT_EQ(SmbGetPciLocation(0x3c, 0, 0), nullptr);
}

TEST_F(Smbios, DriveLocationBySerial) {
    ASSERT_EQ(load(lookupTable()), 0);
    char a[] = "SER-A", c[] = "SER-C", longer[] = "SER-A-EXTENDED", other[] = "XYZ";
    EXPECT_STREQ(SmbGetHdLoc(a), "Bay 1");
    EXPECT_STREQ(SmbGetHdLoc(longer), "Bay 1");  // compared over the record's serial only
    // The serial-less record (string 0) matches every serial number after SER-A's.
    EXPECT_STREQ(SmbGetHdLoc(c), "Bay 9");
    EXPECT_STREQ(SmbGetHdLoc(other), "Bay 9");
    EXPECT_EQ(SmbGetHdLoc(nullptr), nullptr);

    // The walk stops at the first drive record of another length.
    SmbiosImage img;
    img.add(242, 45, 0xf201, {{39, 1}, {42, 2}}, {"SER-A", "Bay 1"})
        .add(242, 44, 0xf202, {{39, 1}, {42, 2}}, {"SER-B", "Bay 2"});
    ASSERT_EQ(load(img), 0);
    char b[] = "SER-B";
    EXPECT_EQ(SmbGetHdLoc(b), nullptr);
}

// The part number's string number is at offset 34, just outside a record of length 34, and the
// search gives up there although the record for slot 0x0901 follows. Offset 30 is inside, so the
// name search can use the short record and also pass it.
TEST_F(Smbios, PartNumberWalkStopsAtShortCorrelationRecord) {
    SmbiosImage img;
    img.add(9, 17, 0x0901, {{9, 1}, {15, 0x18}})
        .add(9, 17, 0x0902, {{9, 2}, {15, 0x19}})
        .add(203, 34, 0xcb00, {{4, 0x02}, {5, 0x09}, {30, 1}}, {"Short"})
        .add(203, 36, 0xcb01, {{4, 0x01}, {5, 0x09}, {30, 1}, {34, 2}}, {"Long", "PN-1"});
    ASSERT_EQ(load(img), 0);
    EXPECT_EQ(SmbGetPartNumber(0x18, 0, 0), nullptr);
    EXPECT_STREQ(SmbGetPciName(0x18, 0, 0), "Long");
    EXPECT_STREQ(SmbGetPciName(0x19, 0, 0), "Short");
}

// The correlation record leaves bytes 4 and 5 unset, so it would pair with the slot's handle 0.
// The slot is found by bus, but a handle of 0 counts as none.
TEST_F(Smbios, HandleZeroFindsNothing) {
    SmbiosImage img;
    img.add(9, 17, 0x0000, {{15, 0x18}}).add(203, 36, 0xcb01, {{30, 1}}, {"Zero"});
    ASSERT_EQ(load(img), 0);
    EXPECT_NE(SmbGetPCIslot_rec(0x18), nullptr);
    EXPECT_EQ(SmbGetPciName(0x18, 0, 0), nullptr);
}

// The default host's description, compiled by smbiosc and read back.
class DefaultProfileSmbios : public SmbiosDevice {};

// The expected values are those of the default host's smbios.txt, so a change there needs one
// here. The image is written straight to the device path under the test root, where SmBiosInit
// reads it.
TEST_F(DefaultProfileSmbios, CompiledDescriptionReadsBack) {
    std::string cmd = std::string(ORU_SMBIOSC) + " " + ORU_SOURCE_DIR +
                      "/sim/hosts/default/simdata/smbios.txt " + path(SMBIOS_DEVICE_PATH);
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    ASSERT_EQ(SmBiosInit(0), 0);
    auto sys = records<_SMBIOS_SYSTEM_INFORMATION>(1);
    ASSERT_EQ(sys.size(), 1u);
    EXPECT_STREQ(sys[0].manufacturer, "Vantrel");
    EXPECT_STREQ(sys[0].systemUUID, "33383137-3836-4d32-3234-333530343446");
    EXPECT_STREQ(sys[0].family, "Vantrel KX");
    auto slots = records<_SMBIOS_SystemSlot>(9);
    ASSERT_EQ(slots.size(), 4u);
    EXPECT_STREQ(slots[0].slotDesignation, "PCI-E Slot 1");
    EXPECT_EQ(slots[0].busNum, 0x18);
    EXPECT_EQ(slots[2].busNum, 0xff);  // empty slot
    EXPECT_STREQ(SmbGetPciName(0x18, 0, 0), "Vantrel Ethernet 10Gb 2-port 562SFP+ Adapter");
    EXPECT_STREQ(SmbGetPartNumber(0x31, 0, 0), "629135-B22");
    EXPECT_STREQ(SmbGetFwVer(0x3b, 0, 0), "52.26.3-5379");
    EXPECT_EQ(SmbGetPartNumber(0x01, 0, 1), nullptr);  // short record
    EXPECT_STREQ(SmbGetPciName(0x01, 0, 1), "Embedded Video Controller");
    char serial[] = "S45PNA0M801234";
    EXPECT_STREQ(SmbGetHdLoc(serial), "Port 2I Box 1 Bay 5");
    auto rack = records<_ZMSMBIOS_ZMT_RACK_INFO>(204);
    ASSERT_EQ(rack.size(), 1u);
    EXPECT_EQ(rack[0].enclosureBayNumber, 4);
    auto map = records<SMBIOS_NIC_PORT_MAP_INFO>(222);
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map[0].byIOBays, 2);
    SmBiosDeinit();
}
