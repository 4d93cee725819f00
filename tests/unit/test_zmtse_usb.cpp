// The USB boot device: the device listing and USB device file parsers, the event log walk,
// the start-up state, the event handling with its traps, and the whole cycle of discovery,
// log reads and the time-stamp file under a host root.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/unit/sim_root.h"
#include "zmtSe/data_access/usb_vmware.h"
#include "zmtSe/zmtSeUsb.h"

namespace {

// The profile lives in the source tree and is shared by many runs, so tests read it directly or
// work on a copy under their host root, and write only to the copy.
const std::string kProfile = ORU_SOURCE_DIR "/sim/hosts/default";

// A file that cannot be opened gives an empty string and no error, so a missing profile file shows
// up as a failed parse in the test that used it.
std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The order of the two files matters: the parser takes the first block that qualifies as the boot
// unit and a later one as the log unit. The file names have underscores where the device names
// inside have colons.
std::string profileListing() {
    const std::string d = kProfile + "/simdata/localcli/storage_core_device_list.d/";
    return slurp(d + "mpx.vmhba32_C0_T0_L0.txt") + slurp(d + "mpx.vmhba32_C0_T0_L1.txt");
}

// A device block as the host lists it (fields up to the boot flag).
std::string block(const std::string& name, const std::string& display, long size,
                  const std::string& vendor, const std::string& model, const std::string& boot,
                  const std::string& bootKey = "Is Boot Device") {
    // "Is USB: true" is written into every block, even the one that stands for a non-USB disk.
    // What sets that block apart in the listing is its display name, "Local ATA Disk". The empty
    // line at the end closes the block, so blocks can simply be joined.
    return name + "\n   Display Name: " + display + " (" + name +
           ")\n   Has Settable Display Name: false\n   Size: " + std::to_string(size) +
           "\n   Device Type: Direct-Access\n   Multipath Plugin: HPP\n   Devfs Path: "
           "/vmfs/devices/disks/" +
           name + "\n   Vendor: " + vendor + "\n   Model: " + model +
           "\n   Revision: 1.00\n   Is USB: true\n   " + bootKey + ": " + boot + "\n\n";
}

// This disk has a size above 0 and valid fields but no USB display name. Placed before the
// profile's blocks, it checks that a disk listed earlier does not take the part of the boot unit.
const std::string kSata =
    "t10.ATA_____INTEL_SSDSC2KB480G8\n"
    "   Display Name: Local ATA Disk (t10.ATA_____INTEL_SSDSC2KB480G8)\n"
    "   Has Settable Display Name: true\n   Size: 457862\n   Device Type: Direct-Access\n"
    "   Multipath Plugin: HPP\n   Devfs Path: /vmfs/devices/disks/t10.ATA_____INTEL\n"
    "   Vendor: ATA     \n   Model: INTEL SSDSC2KB48\n   Is Boot Device: false\n\n";

// Events as the device's log unit holds them: 128-byte records padded with zero bytes.
std::vector<unsigned char> logOf(const std::vector<std::string>& events, size_t size = 65536) {
    std::vector<unsigned char> log(size, 0);
    size_t at = 0;
    for (const std::string& e : events) {
        // At most 127 characters are copied, so a zero byte is left at the end of each 128-byte
        // record. A full 128 characters would run into the next record and the two events would be
        // read as one.
        size_t n = std::min<size_t>(e.size(), 127);
        // Events that no longer fit are dropped without notice. The default size holds 65536 / 128
        // = 512 records, so a test with more events has to pass a larger size.
        if (at + 128 > size) break;
        std::memcpy(log.data() + at, e.data(), n);
        at += 128;
    }
    return log;
}

// Puts the time and the four-digit cycle before the text, which makes the seven numbers the parser
// looks for: ev("2026:12:20:06:02:11", 7, "Wren") gives "2026:12:20:06:02:11:0007:Wren". The time
// takes 19 characters and the cycle with its colon 5, so the first 24 characters of an event are
// its time stamp.
std::string ev(const std::string& when, int cycle, const std::string& text) {
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "%s:%04d:", when.c_str(), cycle);
    return prefix + text;
}

// Oldest event first, as in the log. The four numbers of an error status are write limit, read
// limit, write errors and read errors, so this start-up leaves one read error on card 0 and one
// write error on card 1. The event tests count upwards from these values.
const std::vector<std::string> kStartup = {
    ev("2026:12:20:06:02:11", 7, "Wren part number 8X91-2212-A"),
    ev("2026:12:20:06:02:11", 7, "Active Fw Version 1.08.2"),
    ev("2026:12:20:06:02:11", 7, "System State: Redundant Active"),
    ev("2026:12:20:06:02:12", 7, "SD0 State: Active"),
    ev("2026:12:20:06:02:12", 7, "SD1 State: Active"),
    ev("2026:12:20:06:02:12", 7, "Error Status SD0 = (12, 11, 0, 1)"),
    ev("2026:12:20:06:02:12", 7, "Error Status SD1 = (12, 11, 1, 0)"),
};

// Holds what the device record said at the moment of one trap. Keeping only a pointer to the
// record would show the state after the last event instead.
struct Trap {
    int number;
    long flags;
    long failedCard;
    long lastErrorCard;
};

// The trap callback; arg must point to a vector of Trap. The flags value is the status times 4, so
// status 2 is kept as 8 and status 3 as 12.
void record(int trap, const zmtSeUSBPortEntry& dev, void* arg) {
    static_cast<std::vector<Trap>*>(arg)->push_back(
        {trap, dev.status * 4, dev.failedCard, dev.lastErrorCard});
}

// Keeps the order in which the traps were raised, so a comparison checks the order as well as the
// numbers.
std::vector<int> numbers(const std::vector<Trap>& traps) {
    std::vector<int> n;
    for (const Trap& t : traps) n.push_back(t.number);
    return n;
}

// The result is one static object that the next call overwrites, so a caller must finish with it
// before extracting again. A cycle of -1 takes the cycle of the newest event, and a null stamp
// sets no lower limit in time.
UsbEvents* extract(const std::vector<std::string>& events, long cycle = -1,
                   const char* stamp = nullptr) {
    static UsbEvents out;
    std::vector<unsigned char> log = logOf(events);
    usb_extract_events(log.data(), log.size(), cycle, stamp, &out);
    return &out;
}

}  // namespace

TEST(UsbDeviceList, TheProfilesListingGivesTheBootAndTheLogUnit) {
    WrenUnits u;
    // The other disk comes first here, so the test also covers passing over a block before the
    // boot unit is found.
    ASSERT_TRUE(usb_parse_device_list(kSata + profileListing(), &u));
    EXPECT_STREQ(u.bootPath, "/vmfs/devices/disks/mpx.vmhba32:C0:T0:L0");
    EXPECT_EQ(u.bootSize, 7632);
    EXPECT_STREQ(u.bootVendor, "Vantrel");
    EXPECT_STREQ(u.logPath, "/vmfs/devices/disks/mpx.vmhba32:C0:T0:L1");
}

TEST(UsbDeviceList, WhichUsbBlocksQualify) {
    // Size and boot flag decide only about the first USB block. Of two blocks a and b with size 0
    // and no boot flag, a is refused and b becomes the boot unit; with a stick of another maker in
    // front, a is accepted and l becomes the log unit.
    const std::string wren = "Twin 8GB FlashSD";
    struct Case {
        const char* what;
        std::string listing;
        bool found;
        const char* boot;
        const char* log;
    } cases[] = {
        {"no USB device", kSata, false, "", ""},
        {"a USB stick of another maker",
         block("mpx.vmhba32:C0:T0:L0", "Local USB Direct-Access", 7600, "SanDisk", "Cruzer Fit",
               "true"),
         false, "", ""},
        {"the 32 GB model",
         block("mpx.vmhba33:C0:T0:L0", "Local USB", 30000, "Vantrel", "32GB flashSD MIR", "true"),
         true, "mpx.vmhba33:C0:T0:L0", ""},
        {"a first USB block of size 0 that is no boot device does not qualify",
         block("a", "Local USB", 0, "Vantrel", wren, "false") +
             block("b", "Local USB", 0, "Vantrel", wren, "false"),
         true, "b", ""},
        {"the older boot flag is no boot device: size 0 does not qualify",
         block("a", "Local USB", 0, "Vantrel", wren, "true", "Is Boot USB Device"), false, "", ""},
        {"a USB block that is not Wren before it",
         block("s", "Local USB", 7600, "SanDisk", "Cruzer", "false") +
             block("a", "Local USB", 0, "Vantrel", wren, "false") +
             block("l", "Local USB", 0, "Vantrel", wren, "false"),
         true, "a", "l"},
        {"a non-USB block with the model is passed over",
         block("a", "Local USB", 7600, "Vantrel", wren, "true") +
             block("x", "Local ATA Disk", 1, "Vantrel", wren, "false") +
             block("l", "Local USB", 0, "Vantrel", wren, "false"),
         true, "a", "l"},
    };
    for (const Case& c : cases) {
        // A fresh object for each case, because the checks below expect empty paths where nothing
        // was found.
        WrenUnits u;
        EXPECT_EQ(usb_parse_device_list(c.listing, &u), c.found) << c.what;
        // A listing without a boot unit must leave both paths empty. A missing log unit alone is
        // no failure: the parse returns true and only the log path stays empty.
        std::string boot = c.found ? std::string("/vmfs/devices/disks/") + c.boot : "";
        std::string log = c.log[0] ? std::string("/vmfs/devices/disks/") + c.log : "";
        EXPECT_EQ(u.bootPath, boot) << c.what;
        EXPECT_EQ(u.logPath, log) << c.what;
    }
}

TEST(UsbDevices, ProductAndSerialOfTheDevicesEntry) {
    char product[256] = "unset", serial[256] = "unset";
    ASSERT_TRUE(usb_parse_usbdevices(slurp(kProfile + "/vmfs/devices/usbdevices"), product,
                                     sizeof product, serial, sizeof serial));
    EXPECT_STREQ(product, "Vantrel Dual microSD Boot Module");
    EXPECT_STREQ(serial, "WRN2049A0137");

    // The marker text shows whether the next call writes to the buffer. In that listing the vendor
    // number is the right one but the product number differs, so there is no match and the buffer
    // must keep "unset".
    std::strcpy(product, "unset");
    EXPECT_FALSE(
        usb_parse_usbdevices("P:  Vendor=3d8b ProdID=0001 Rev= 1.00\n"
                             "S:  Manufacturer=Vantrel\n",
                             product, sizeof product, serial, sizeof serial));
    EXPECT_STREQ(product, "unset");
    // A file that ends after the vendor line.
    EXPECT_TRUE(usb_parse_usbdevices("P:  Vendor=3d8b ProdID=4e1a Rev= 1.08", product,
                                     sizeof product, serial, sizeof serial));
    // With no product line after the matching entry, the product becomes a single space and not an
    // empty string, and the call still succeeds.
    EXPECT_STREQ(product, " ");
}

TEST(UsbEventLog, CycleNumberIsTheSeventhNumber) {
    // The start value is one that no event holds, so the check for 7 proves that the number was
    // written.
    long c = -5;
    EXPECT_TRUE(usb_event_cycle("2026:12:20:06:02:11:0007:Wren", &c));
    EXPECT_EQ(c, 7);
    // Six numbers followed by text are not enough, and in the next line the seventh number lacks
    // the colon that must end it. The last case has a letter inside the third number.
    EXPECT_FALSE(usb_event_cycle("2026:12:20:06:02:11:Wren", &c));
    EXPECT_FALSE(usb_event_cycle("2026:12:20:06:02:11:0007", &c));
    EXPECT_FALSE(usb_event_cycle("", &c));
    EXPECT_FALSE(usb_event_cycle("2026:12:x0:06:02:11:0007:", &c));
}

TEST(UsbEventLog, WalksBackwardsWithinTheCycle) {
    std::vector<std::string> log = {ev("2026:11:02:09:14:07", 6, "Wren part number OLD")};
    // The log is built from oldest to newest: one event of cycle 6, seven start-up events and one
    // later event of cycle 7.
    log.insert(log.end(), kStartup.begin(), kStartup.end());
    log.push_back(ev("2026:12:20:07:00:00", 7, "Card Sync Failed"));
    UsbEvents* e = extract(log);
    // The newest event sets the cycle to 7, so the walk stops at the event of cycle 6 and returns
    // 7 + 1 = 8 events. Index 0 is the newest and index 7 the oldest.
    ASSERT_EQ(e->count, 8);
    EXPECT_EQ(e->cycle, 7);
    EXPECT_STREQ(e->text[0], log.back().c_str());
    EXPECT_STREQ(e->text[7], kStartup.front().c_str());

    // A remembered time stamp ends the walk: only newer events.
    std::string stamp = kStartup.back().substr(0, 24);
    // Several start-up events carry this same stamp, "2026:12:20:06:02:12:0007". The walk ends at
    // the first of them it meets from the end, so just the event of 07:00:00 remains.
    e = extract(log, 7, stamp.c_str());
    ASSERT_EQ(e->count, 1);
    EXPECT_STREQ(e->text[0], log.back().c_str());

    // A newest event of another cycle: nothing new.
    log.push_back(ev("2026:12:21:07:00:00", 8, "Wren part number NEW"));
    // The walk starts with the newest event, which belongs to cycle 8 and not to the wanted 7. It
    // ends there, and the events of cycle 7 behind it are not returned.
    EXPECT_EQ(extract(log, 7, stamp.c_str())->count, 0);
    EXPECT_EQ(extract(log)->cycle, 8);
}

TEST(UsbEventLog, SeparatorsLengthsAndLimits) {
    // Any non-printable bytes separate events; runs without the seven numbers are passed over.
    std::string raw = "\x01garbage\xff" + ev("2026:12:20:06:00:00", 3, "A") + "\n\t" +
                      ev("2026:12:20:06:00:01", 3, "B") + std::string(5, '\0') + "junk";
    // The same object is used for the calls below, so they also check that each call replaces the
    // earlier results.
    UsbEvents out;
    usb_extract_events(reinterpret_cast<const unsigned char*>(raw.data()), raw.size(), -1, nullptr,
                       &out);
    // Walking back from the end, "junk" is passed over, then B and A are taken, and "garbage" is
    // passed over again. The newest readable event, B, is at index 0.
    ASSERT_EQ(out.count, 2);
    EXPECT_STREQ(out.text[0], ev("2026:12:20:06:00:01", 3, "B").c_str());

    // An event longer than 127 characters is cut.
    std::string longEvent = ev("2026:12:20:06:00:00", 3, std::string(300, 'x'));
    usb_extract_events(reinterpret_cast<const unsigned char*>(longEvent.data()), longEvent.size(),
                       -1, nullptr, &out);
    // No separator follows the long event, so the end of the buffer must end it as well. Its
    // prefix takes 25 characters, which leaves room for 102 of the 300 letters.
    ASSERT_EQ(out.count, 1);
    EXPECT_EQ(std::strlen(out.text[0]), 127u);

    // At most 512 events: the newest.
    std::vector<std::string> many;
    for (int i = 0; i < 600; ++i) many.push_back(ev("2026:12:20:06:00:00", 3, std::to_string(i)));
    // The buffer has to hold all 600 records. With the default size logOf would stop after event
    // 511, and the newest event would not be the one the test expects.
    std::vector<unsigned char> log = logOf(many, 600 * 128);
    usb_extract_events(log.data(), log.size(), -1, nullptr, &out);
    // Events 599 down to 88 are kept; the 88 oldest do not fit.
    ASSERT_EQ(out.count, 512);
    EXPECT_STREQ(out.text[0], many.back().c_str());

    // A null log of length 0 must clear what the previous call left: no events, and cycle -1 for
    // none found.
    usb_extract_events(nullptr, 0, -1, nullptr, &out);
    EXPECT_EQ(out.count, 0);
    EXPECT_EQ(out.cycle, -1);
}

TEST(UsbStartup, StateFromTheStartUpEvents) {
    zmtSeUSBPortEntry dev;
    // The reset sets the start values for fields that no event mentions, so it has to come before
    // the events are read.
    usb_device_reset(&dev);
    usb_startup_info(*extract(kStartup), &dev);
    EXPECT_STREQ(dev.partNumber, "8X91-2212-A");
    EXPECT_STREQ(dev.fwVersion, "1.08.2");
    // "Redundant Active" gives two values at once, redundancy 3 and status 2.
    EXPECT_EQ(dev.redundancy, 3);
    EXPECT_EQ(dev.status, 2);
    // The limits come from the first two numbers of an error status and the error counts from the
    // last two: SD0 = (12, 11, 0, 1) is write limit 12, read limit 11, no write error and one read
    // error.
    EXPECT_EQ(dev.writeLimit[0], 12);
    EXPECT_EQ(dev.readLimit[1], 11);
    EXPECT_EQ(dev.readErrors[0], 1);
    EXPECT_EQ(dev.writeErrors[1], 1);
    EXPECT_EQ(dev.cardsPresent, 2);
    EXPECT_EQ(dev.cardPresent[0], 1);
    EXPECT_EQ(dev.cardPresent[1], 1);
    // With both cards present no card has failed, which is shown as -1, since a failed card is
    // counted from 1.
    EXPECT_EQ(dev.failedCard, -1);
}

TEST(UsbStartup, MissingCardsAndStatusWithoutSystemState) {
    // A card counts as present through its error status, not its state event: in the first case
    // SD1 is active but gives no error status, so one card is present and card 1 is reported as 2.
    // Without a system state the status is 2 when both cards are active and otherwise 3. With both
    // cards missing, the failed card is 2.
    struct Case {
        const char* what;
        std::vector<std::string> events;
        long status, redundancy, present, failed;
    } cases[] = {
        {"card 1 gives no error status",
         {ev("2026:12:20:06:02:11", 7, "SD0 State: Active"),
          ev("2026:12:20:06:02:11", 7, "SD1 State: Active"),
          ev("2026:12:20:06:02:12", 7, "Error Status SD0 = (12, 12, 0, 0)")},
         2,
         3,
         1,
         2},
        {"card 0 missing, card 1 inactive",
         {ev("2026:12:20:06:02:11", 7, "SD1 State: Standby"),
          ev("2026:12:20:06:02:12", 7, "Error Status SD1 = (12, 12, 0, 0)")},
         3,
         3,
         1,
         1},
        {"no card: failed card 2",
         {ev("2026:12:20:06:02:11", 7, "System State: Non-redundant Degraded")},
         3,
         2,
         0,
         2},
        {"an error status of card 7 is ignored",
         {ev("2026:12:20:06:02:12", 7, "Error Status SD7 = (1, 1, 1, 1)"),
          ev("2026:12:20:06:02:12", 7, "Error Status SD0 = (1, 1, 1, 1)")},
         3,
         3,
         1,
         2},
    };
    for (const Case& c : cases) {
        zmtSeUSBPortEntry dev;
        usb_device_reset(&dev);
        // The extracted events are used within the same statement, before the next case overwrites
        // the shared result.
        usb_startup_info(*extract(c.events), &dev);
        EXPECT_EQ(dev.status, c.status) << c.what;
        EXPECT_EQ(dev.redundancy, c.redundancy) << c.what;
        EXPECT_EQ(dev.cardsPresent, c.present) << c.what;
        EXPECT_EQ(dev.failedCard, c.failed) << c.what;
    }
}

TEST(UsbEvents, EachEventChangesTheRecordAndRaisesItsTrap) {
    // Card numbers in the text count from 0, those in the record from 1: "active card SD1" means
    // that card 0 failed, so failed is 1, and an error on card #1 gives a last error card of 2.
    // For card #5 the number 6 is recorded, though there are no counts to change and no trap
    // follows.
    struct Case {
        const char* what;
        std::string text;
        std::vector<int> traps;
        long status, failed, lastError, flags;
        int readErrors0, writeErrors1;
    } cases[] = {
        {"redundancy lost with active card 1",
         "Redundancy lost, active card SD1",
         {1012},
         3,
         1,
         -1,
         12,
         1,
         1},
        {"redundancy lost with active card 0",
         "Redundancy lost, active card SD0",
         {1012},
         3,
         2,
         -1,
         12,
         1,
         1},
        {"redundancy regained", "Redundancy regained", {1013}, 2, -1, -1, 8, 1, 1},
        {"card sync failed", "Card Sync Failed on SD1, retrying", {1014}, 2, -1, -1, 8, 1, 1},
        {"write count rises, read count does not",
         "Transfer Error card #1: WriteErrCnt = 3 ReadErrCnt = 0",
         {1011},
         2,
         -1,
         2,
         8,
         1,
         3},
        {"read count rises",
         "Transfer Error card #0: WriteErrCnt = 0 ReadErrCnt = 4",
         {1010},
         2,
         -1,
         1,
         8,
         4,
         1},
        {"neither rises",
         "Transfer Error card #0: WriteErrCnt = 0 ReadErrCnt = 1",
         {},
         2,
         -1,
         1,
         8,
         1,
         1},
        {"a card without counts",
         "Transfer Error card #5: WriteErrCnt = 9 ReadErrCnt = 9",
         {},
         2,
         -1,
         6,
         8,
         1,
         1},
        {"a count above 255 is held at 255",
         "Transfer Error card #1: WriteErrCnt = 1000 ReadErrCnt = 0",
         {1011},
         2,
         -1,
         2,
         8,
         1,
         255},
        {"a transfer error without its numbers", "Transfer Error card #1", {}, 2, -1, -1, 8, 1, 1},
    };
    for (const Case& c : cases) {
        zmtSeUSBPortEntry dev;
        usb_device_reset(&dev);
        UsbEvents* e = extract(kStartup);
        // The start-up state has to be taken from e now, because the next extract() call fills the
        // same static object with other events.
        usb_startup_info(*e, &dev);
        std::vector<std::string> log = kStartup;
        log.push_back(ev("2026:12:20:07:00:00", 7, c.text));
        // The stamp of the last start-up event limits the result to the one event added by this
        // case. The counts of the start-up stay in the record, so "ReadErrCnt = 1" on card 0 is no
        // rise from 1 and raises no trap.
        e = extract(log, 7, kStartup.back().substr(0, 24).c_str());
        std::vector<Trap> traps;
        // No stamp is passed here, since the older events were already left out by the extraction.
        usb_process_events(*e, e->count, nullptr, &dev, record, &traps);
        EXPECT_EQ(numbers(traps), c.traps) << c.what;
        // The flags are four times the status after the event: 12 for lost redundancy with status
        // 3, 8 where the status is 2. Cases without a trap have nothing to compare here.
        for (const Trap& t : traps) EXPECT_EQ(t.flags, c.flags) << c.what;
        EXPECT_EQ(dev.status, c.status) << c.what;
        EXPECT_EQ(dev.failedCard, c.failed) << c.what;
        EXPECT_EQ(dev.lastErrorCard, c.lastError) << c.what;
        EXPECT_EQ(dev.readErrors[0], c.readErrors0) << c.what;
        EXPECT_EQ(dev.writeErrors[1], c.writeErrors1) << c.what;
    }
}

TEST(UsbEvents, BothCountsRiseAndTheTrapsSeeTheRecordOfTheirEvent) {
    zmtSeUSBPortEntry dev;
    usb_device_reset(&dev);
    std::vector<std::string> log = {
        ev("2026:12:20:07:00:00", 7, "Transfer Error card #1: WriteErrCnt = 2 ReadErrCnt = 3"),
        ev("2026:12:20:07:00:01", 7, "Redundancy lost, active card SD0"),
        ev("2026:12:20:07:00:02", 7, "Redundancy regained"),
    };
    UsbEvents* e = extract(log);
    std::vector<Trap> traps;
    // The return value is the number of traps, not of events: three events raise four traps,
    // because the first one raises both counts. Although the newest event is at index 0, events
    // are handled from the oldest on.
    EXPECT_EQ(usb_process_events(*e, e->count, nullptr, &dev, record, &traps), 4);
    // When both counts rise in one event, the read trap 1010 comes before the write trap 1011.
    ASSERT_EQ(numbers(traps), (std::vector<int>{1010, 1011, 1012, 1013}));
    EXPECT_EQ(traps[0].lastErrorCard, 2);
    // At this trap card 2 had failed. By the next trap the failed card is back at -1, so a record
    // looked at only after the loop could not show it.
    EXPECT_EQ(traps[2].failedCard, 2);
    EXPECT_EQ(traps[2].flags, 12);
    EXPECT_EQ(traps[3].failedCard, -1);
    EXPECT_EQ(dev.cardsPresent, 2);
}

TEST(UsbEvents, EventsAtOrBeforeTheStampRaiseNoTrapButCount) {
    std::vector<std::string> log = {
        ev("2026:12:20:07:00:00", 7, "Transfer Error card #1: WriteErrCnt = 2 ReadErrCnt = 0"),
        ev("2026:12:20:07:00:01", 7, "Card Sync Failed"),
        ev("2026:12:20:07:00:02", 7, "Transfer Error card #1: WriteErrCnt = 2 ReadErrCnt = 0"),
        ev("2026:12:20:07:00:03", 7, "Card Sync Failed"),
        ev("2026:12:20:07:00:02", 7, "Card Sync Failed"),  // after the first newer one
    };
    // Extracted once and replayed for each stamp, with a newly reset record each time.
    UsbEvents* e = extract(log);
    // The third event repeats write count 2, so it raises nothing even without a stamp. With the
    // stamp of 07:00:01 the first two events are held back, the event of 07:00:03 raises its trap,
    // and from then on the last event raises one too, although its time is 07:00:02. With the
    // stamp of 07:00:03 no newer event is met, and that same last event is held back.
    struct Case {
        const char* stamp;
        std::vector<int> traps;
    } cases[] = {
        {nullptr, {1011, 1014, 1014, 1014}},
        {"", {1011, 1014, 1014, 1014}},
        {"2026:12:20:07:00:01:0007", {1014, 1014}},
        {"2026:12:20:07:00:03:0007:Card", {}},
        {"2026:12:20:06:59:59:0007", {1011, 1014, 1014, 1014}},
    };
    for (const Case& c : cases) {
        zmtSeUSBPortEntry dev;
        usb_device_reset(&dev);
        std::vector<Trap> traps;
        usb_process_events(*e, e->count, c.stamp, &dev, record, &traps);
        EXPECT_EQ(numbers(traps), c.traps) << (c.stamp ? c.stamp : "(none)");
        // The write count reaches 2 with every stamp: an event that raises no trap still updates
        // the record, otherwise a later event with the same count would look like a rise.
        EXPECT_EQ(dev.writeErrors[1], 2) << (c.stamp ? c.stamp : "(none)");
    }
}

// The whole cycle under a host root laid out from the default profile's USB files.
class UsbDevice : public SimRootTest {
  protected:
    // The host root comes first, as the paths used later depend on it. The module keeps its state
    // in globals that outlive a test, so it is reset, and the trap sink is set before any test
    // starts discovery, which can already raise traps.
    void SetUp() override {
        SimRootTest::SetUp();
        // Registers the container types of the SNMP library; netsnmp_container_find() in the table
        // tests needs them.
        netsnmp_container_init_list();
        usb_vmware_reset();
        usb_set_trap_sink(record, &traps);
    }
    void TearDown() override {
        // The sink holds a pointer to this object's trap list, so it must be taken away before the
        // object is destroyed.
        usb_set_trap_sink(nullptr, nullptr);
        usb_vmware_reset();
        SimRootTest::TearDown();
    }
    // Copies the listing, the USB device file, the log and the two commands that read them into
    // the host root. Tests call it themselves and can then change or remove single files before
    // discovery starts.
    void withDevice() {
        std::string cmd = "mkdir -p '" + path("/simdata/localcli") + "' '" + path("/vmfs/devices") +
                          "' '" + path("/opt/orud/tmp") + "' '" + path("/simdata/state") +
                          "' && cp '" + kProfile + "/sbin/localcli' '" + path("/sbin/") +
                          "' && cp '" + kProfile + "/bin/dd' '" + path("/bin/") + "' && cp -r '" +
                          kProfile + "/simdata/localcli/storage_core_device_list.d' '" +
                          path("/simdata/localcli/") + "' && cp '" + kProfile +
                          "/vmfs/devices/usbdevices' '" + path("/vmfs/devices/") + "' && cp -r '" +
                          kProfile + "/simdata/state/usb' '" + path("/simdata/state/") + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    // Adds an event behind the existing ones, which makes it the newest. The line end serves as
    // the separator between events.
    void append(const std::string& line) {
        std::ofstream(path("/simdata/state/usb/wren.log"), std::ios::app) << line << "\n";
    }
    // Counts the log reads: each run of the copied dd leaves one line in this file, and without
    // any run the count is 0.
    int ddRuns() {
        std::string runs = readFile("/simdata/dd.runs");
        return static_cast<int>(std::count(runs.begin(), runs.end(), '\n'));
    }
    // Collects traps over the whole test. Tests that imitate a restart clear it first, so that
    // only traps of the new run are compared.
    std::vector<Trap> traps;
};

TEST_F(UsbDevice, DiscoveryFillsTheRecordAndTheFirstRunAfterABootReportsTheCycle) {
    withDevice();
    netsnmp_arch_usb_init();
    ASSERT_EQ(wren_found, 1);
    EXPECT_STREQ(wren_LogFileDev, "/vmfs/devices/disks/mpx.vmhba32:C0:T0:L1");
    // A reference to the module's global record, so it shows the values that discovery has just
    // written.
    const zmtSeUSBPortEntry& d = usb_device_record;
    EXPECT_STREQ(d.devPath, "/vmfs/devices/disks/mpx.vmhba32:C0:T0:L0");
    EXPECT_EQ(d.size, 7632);
    EXPECT_STREQ(d.vendor, "Vantrel");
    EXPECT_STREQ(d.product, "Vantrel Dual microSD Boot Module");
    EXPECT_STREQ(d.serial, "WRN2049A0137");
    EXPECT_STREQ(d.fwVersion, "1.08.2");
    EXPECT_STREQ(d.partNumber, "8X91-2212-A");
    EXPECT_EQ(d.readErrors[0], 1);   // kept from the log's error status
    EXPECT_EQ(d.cardPresent[1], 1);  // (not cleared after the log was read)
    // The profile's current cycle holds only the start-up events: no trap.
    EXPECT_TRUE(traps.empty());
    std::string stamp = readFile("/opt/orud/tmp/oruusb-tstamp.txt");
    // The stamp is the first 24 characters of the newest event, time and cycle, without its text.
    EXPECT_EQ(stamp, "2026:12:20:06:02:12:0007\n");

    // Later reads: only new events.
    append("2026:12:20:08:00:00:0007:Redundancy lost, active card SD1");
    check_usb_device_events();
    EXPECT_EQ(numbers(traps), (std::vector<int>{1012}));
    EXPECT_EQ(usb_device_record.failedCard, 1);
    EXPECT_EQ(usb_device_record.status, 3);
    check_usb_device_events();  // within 60 seconds: not read again
    // One read belongs to discovery and one to the first check; the second check added none.
    EXPECT_EQ(ddRuns(), 2);
    EXPECT_EQ(readFile("/opt/orud/tmp/oruusb-tstamp.txt"), "2026:12:20:08:00:00:0007\n");

    // An agent restart: the stamp file keeps what was reported.
    traps.clear();
    usb_vmware_reset();
    append("2026:12:20:08:00:05:0007:Redundancy regained");
    netsnmp_arch_usb_init();
    // The loss at 08:00:00 is still in the log but not newer than the stamp in the file, so only
    // the regained redundancy is reported. Both events are still applied to the record, which ends
    // with status 2 and no failed card.
    EXPECT_EQ(numbers(traps), (std::vector<int>{1013}));
    EXPECT_EQ(usb_device_record.status, 2);
    EXPECT_EQ(usb_device_record.failedCard, -1);

    // The first run after a host boot (no stamp file): every event of the cycle.
    traps.clear();
    usb_vmware_reset();
    unlink(path("/opt/orud/tmp/oruusb-tstamp.txt").c_str());
    netsnmp_arch_usb_init();
    // Without a stamp the whole cycle is reported again, oldest first. The start-up events are
    // part of it but raise no traps.
    EXPECT_EQ(numbers(traps), (std::vector<int>{1012, 1013}));
}

TEST_F(UsbDevice, TheTableRowIsACopyOfTheRecord) {
    withDevice();
    netsnmp_arch_usb_init();
    netsnmp_container* c = netsnmp_container_find("zmtSeUSBPortTable:table_container");
    ASSERT_NE(c, nullptr);
    netsnmp_arch_usbport_container_load(c);
    // The second load must refresh the row, not add another one with the same index.
    netsnmp_arch_usbport_container_load(c);
    ASSERT_EQ(CONTAINER_SIZE(c), 1u);
    auto* row = mib_row_find<zmtSeUSBPortEntry>(c, {1});
    ASSERT_NE(row, nullptr);
    MibValue v;
    // Column 13 is a string of two bytes, so its content is compared through the data pointer,
    // while column 19 below is read as a number.
    ASSERT_TRUE(mib_table_cell(zmtSeUSBPortTable, *row, 13, v));
    ASSERT_EQ(v.length, 2u);
    EXPECT_EQ(static_cast<const unsigned char*>(v.data)[0], 1);
    // An empty text is still a value: the call succeeds with length 0. Column 23 below is not
    // served, and there the call itself returns false.
    ASSERT_TRUE(mib_table_cell(zmtSeUSBPortTable, *row, 3, v));
    EXPECT_EQ(v.length, 0u);
    ASSERT_TRUE(mib_table_cell(zmtSeUSBPortTable, *row, 19, v));
    EXPECT_EQ(v.number, -1);
    EXPECT_FALSE(mib_table_cell(zmtSeUSBPortTable, *row, 23, v));
    // The rows are removed first, because freeing a container does not free the items in it.
    mib_table_clear(c);
    CONTAINER_FREE(c);
}

TEST_F(UsbDevice, TheStampFileIsNeverFollowedThroughALink) {
    withDevice();
    writeFile("/tmp/victim", "keep\n");
    // The link stands where the stamp file belongs and leads to a file with other content. Writing
    // through it would change that file.
    ASSERT_EQ(symlink(path("/tmp/victim").c_str(), path("/opt/orud/tmp/oruusb-tstamp.txt").c_str()),
              0);
    append("2026:12:20:06:05:40:0007:Card Sync Failed on SD1, retrying");
    netsnmp_arch_usb_init();
    // A link is no stamp of an earlier run: the cycle's event is reported, the link replaced.
    EXPECT_EQ(numbers(traps), (std::vector<int>{1014}));
    EXPECT_EQ(readFile("/tmp/victim"), "keep\n");
    struct stat st;
    // lstat() looks at the entry itself. stat() would follow a link that was still there and
    // report a regular file all the same.
    ASSERT_EQ(lstat(path("/opt/orud/tmp/oruusb-tstamp.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST_F(UsbDevice, WithoutTheDeviceNothingIsPolled) {
    withDevice();
    // Only the listing loses the device. The log and dd stay in place, so a read that should not
    // happen would succeed and be counted.
    unlink(path("/simdata/localcli/storage_core_device_list.d/mpx.vmhba32_C0_T0_L0.txt").c_str());
    unlink(path("/simdata/localcli/storage_core_device_list.d/mpx.vmhba32_C0_T0_L1.txt").c_str());
    netsnmp_arch_usb_init();
    EXPECT_EQ(wren_found, 0);
    check_usb_device_events();
    // Called directly, without the 60-second limit of the regular check, so the read itself must
    // notice that no device was found.
    read_Wren_error_log();
    EXPECT_EQ(ddRuns(), 0);
    netsnmp_container* c = netsnmp_container_find("zmtSeUSBPortTable:table_container");
    ASSERT_NE(c, nullptr);
    netsnmp_arch_usbport_container_load(c);
    EXPECT_EQ(CONTAINER_SIZE(c), 0u);
    CONTAINER_FREE(c);
    EXPECT_TRUE(traps.empty());
}

TEST_F(UsbDevice, AFailingLogReadLeavesTheValues) {
    withDevice();
    // Only the log read fails. The listing and the USB device file do not go through dd, so the
    // device is still found.
    writeScript("/bin/dd", "echo 'dd: can not read' >&2\nexit 1\n");
    netsnmp_arch_usb_init();
    EXPECT_EQ(wren_found, 1);
    // Status 2 and two cards are the values set before the log is read; the firmware version comes
    // only from the log and stays empty.
    EXPECT_EQ(usb_device_record.status, 2);
    EXPECT_EQ(usb_device_record.cardsPresent, 2);
    EXPECT_STREQ(usb_device_record.fwVersion, "");
    EXPECT_TRUE(traps.empty());
    // The failure has to reach the system log. The search stops after "if=", so the check does not
    // depend on the rest of the command.
    EXPECT_NE(readFile("/var/log/syslog.log").find("Unable to popen [dd if="), std::string::npos);
}
