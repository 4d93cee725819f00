// Fuzz target: the USB boot device's event log (device data) through the walk, the start-up
// state and the event handling, and the same bytes as the device listing and the USB device
// file. Every stored event is a terminated printable text of at most 127 characters, and the
// record stays within its values.
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "tests/fuzz/fuzz_seeds.h"
#include "zmtSe/data_access/usb_vmware.h"

namespace {

// Aborts on a broken rule, which is how the fuzzer learns of it. In failedCard and lastErrorCard,
// -1 is accepted beside the card numbers 1 to 2 and the codes 1 to 10.
void check(const zmtSeUSBPortEntry& d) {
    if (d.status != 2 && d.status != 3) std::abort();
    if (d.failedCard != -1 && d.failedCard != 1 && d.failedCard != 2) std::abort();
    if (d.lastErrorCard != -1 && (d.lastErrorCard < 1 || d.lastErrorCard > 10)) std::abort();
    if (d.cardsPresent < 0 || d.cardsPresent > 2) std::abort();
    // strnlen gives the full array size when it meets no zero byte, so equality means an
    // unterminated text.
    if (strnlen(d.partNumber, sizeof d.partNumber) == sizeof d.partNumber) std::abort();
    if (strnlen(d.fwVersion, sizeof d.fwVersion) == sizeof d.fwVersion) std::abort();
}

// Checks the record at the moment a trap is raised, in the middle of the event handling, and not
// just after it.
void sink(int trap, const zmtSeUSBPortEntry& d, void*) {
    if (trap < kUsbTrapReadErrors || trap > kUsbTrapCardSyncFailed) std::abort();
    check(d);
}

// Shared by all inputs of a run, so the texts of an earlier input may still be there when the next
// one is extracted.
UsbEvents g_events;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    UsbEvents& e = g_events;
    usb_extract_events(data, size, -1, nullptr, &e);
    if (e.count < 0 || e.count > kUsbMaxEvents) std::abort();
    for (int i = 0; i < e.count; ++i) {
        size_t n = strnlen(e.text[i], kUsbEventMax);
        if (n == 0 || n >= kUsbEventMax) std::abort();
        for (size_t j = 0; j < n; ++j) {
            // As unsigned values, bytes from 0x80 up fail the upper bound, as does 0x7f.
            auto c = static_cast<unsigned char>(e.text[i][j]);
            if (c < 0x20 || c >= 0x7f) std::abort();
        }
    }
    zmtSeUSBPortEntry dev;
    usb_device_reset(&dev);
    usb_startup_info(e, &dev);
    check(dev);
    // One byte longer than the copy and zero-filled, because strncpy writes no terminator when the
    // event text is longer than kUsbStampLen.
    char stamp[kUsbStampLen + 1] = "";
    // The middle event puts others on both sides of the stamp: of 9 events it is number 4, counted
    // from 0.
    if (e.count > 0) std::strncpy(stamp, e.text[e.count / 2], kUsbStampLen);
    usb_process_events(e, e.count, stamp, &dev, sink, nullptr);
    // The same record goes through again without a stamp, so this pass starts from the state the
    // first one left.
    usb_process_events(e, e.count, nullptr, &dev, sink, nullptr);
    check(dev);
    if (e.count > 0) {
        // The stamp is a local copy, so it keeps its text while this call refills the events it
        // was taken from.
        usb_extract_events(data, size, e.cycle, stamp, &e);
        usb_process_events(e, e.count, nullptr, &dev, sink, nullptr);
        check(dev);
    }

    std::string_view text(reinterpret_cast<const char*>(data), size);
    WrenUnits units;
    usb_parse_device_list(text, &units);
    if (!units.found && (units.bootPath[0] != '\0' || units.logPath[0] != '\0')) std::abort();
    char product[256] = "", serial[256] = "";
    usb_parse_usbdevices(text, product, sizeof product, serial, sizeof serial);
    if (strnlen(product, sizeof product) == sizeof product) std::abort();
    return 0;
}

std::vector<std::vector<uint8_t>> fuzzSeeds() {
    std::string log;
    for (const char* ev : {"2026:12:20:06:02:11:0007:Wren part number 8X91-2212-A",
                           "2026:12:20:06:02:11:0007:Active Fw Version 1.08.2",
                           "2026:12:20:06:02:11:0007:System State: Redundant Active",
                           "2026:12:20:06:02:12:0007:SD0 State: Active",
                           "2026:12:20:06:02:12:0007:Error Status SD1 = (12, 12, 1, 0)",
                           "2026:12:20:07:00:00:0007:Transfer Error card #1: WriteErrCnt = 3 "
                           "ReadErrCnt = 2",
                           "2026:12:20:07:00:01:0007:Redundancy lost, active card SD1",
                           "2026:12:20:07:00:02:0007:Redundancy regained",
                           "2026:12:20:07:00:03:0007:Card Sync Failed"}) {
        log += ev;
        // Fills each event up to a 128-byte slot: a text of 50 characters gets 78 zeros. A seed
        // text must stay below 128 characters, or it has no terminator, and above 128 the unsigned
        // subtraction wraps.
        log.append(128 - std::strlen(ev), '\0');
    }
    // Serves both text parsers: the device listing comes first, then the P: and S: lines of the
    // USB device file.
    std::string listing =
        "mpx.vmhba32:C0:T0:L0\n   Display Name: Local USB Direct-Access\n   Size: 7632\n"
        "   Devfs Path: /vmfs/devices/disks/mpx.vmhba32:C0:T0:L0\n   Vendor: Vantrel\n"
        "   Model: Twin 8GB FlashSD\n   Is Boot Device: true\n"
        "P:  Vendor=3d8b ProdID=4e1a Rev= 1.08\nS:  Manufacturer=Vantrel\nS:  Product=X\n";
    // The last seed is just seven colon-ended fields, the shape of an event's prefix with no text
    // behind it.
    return {std::vector<uint8_t>(log.begin(), log.end()),
            std::vector<uint8_t>(listing.begin(), listing.end()),
            {'1', ':', '1', ':', '1', ':', '1', ':', '1', ':', '1', ':', '1', ':'}};
}
