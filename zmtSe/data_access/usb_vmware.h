// The dual-card USB boot device (Wren): its discovery in the host's device listing and USB
// device file, its event log and the events that change the device record and raise traps
// 1010 to 1014.
//
// Pure parsers first (text or bytes in, records out), then the process-wide state and the
// loaders that run the host's commands.
#pragma once

#include <cstddef>
#include <ctime>
#include <string_view>

// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
// clang-format on

// The device record: the start-up fills it, the event reader updates it, the table row of
// zmtSeUSBPortTable is a copy of it (columns in the comments).
struct zmtSeUSBPortEntry {
    netsnmp_index oid_index;
    oid index[1];                  // 1: always 1
    char devPath[256];             // 5: "Devfs Path" of the boot unit
    long size;                     // 6: "Size" of the boot unit
    char vendor[256];              // 7: "Vendor" of the boot unit
    char product[256];             // 8: manufacturer, a space and product (USB device file)
    char fwVersion[256];           // 9: "Active Fw Version" of the log
    char serial[256];              // 10: serial number (USB device file)
    char partNumber[256];          // 11: "Wren part number" of the log
    long cardsPresent;             // 12
    unsigned char readErrors[2];   // 13: per card (card 0, card 1)
    unsigned char writeErrors[2];  // 14
    unsigned char readLimit[2];    // 15
    unsigned char writeLimit[2];   // 16
    long status;                   // 17: 2 OK, 3 degraded
    long failedCard;               // 19: card + 1, -1 none
    long lastErrorCard;            // 20: card of the last transfer error + 1, -1 none
    long redundancy;               // 21: 2 non-redundant, 3 redundant
    unsigned char cardPresent[2];  // 22: 1 present
};

// Trap numbers.
enum : int {
    kUsbTrapReadErrors = 1010,
    kUsbTrapWriteErrors = 1011,
    kUsbTrapRedundancyLost = 1012,
    kUsbTrapRedundancyRegained = 1013,
    kUsbTrapCardSyncFailed = 1014,
};

constexpr size_t kUsbLogSize = 65536;    // what "dd ... bs=512 count=128" reads
constexpr int kUsbMaxEvents = 512;       // event table
constexpr size_t kUsbEventMax = 128;     // an event text with its terminating zero
constexpr size_t kUsbStampLen = 24;      // time-stamp text remembered and written to the file
constexpr size_t kUsbStampCompare = 19;  // characters of an event that form its time stamp

// ----- the device listing ("localcli storage core device list") -----

struct WrenUnits {
    bool found = false;  // the boot unit
    char bootPath[256] = "";
    long bootSize = 0;
    char bootVendor[256] = "";
    char logPath[256] = "";  // the log unit ("" when the listing has none)
};

// Finds the boot unit and, after it, the log unit of the device among the listing's USB
// device blocks. True when the boot unit was found.
bool usb_parse_device_list(std::string_view listing, WrenUnits* out);

// ----- the USB device file ("/vmfs/devices/usbdevices") -----

// Fills product ("<Manufacturer> <Product>") and serial from the device's entry (vendor ID
// 3d8b, product ID 4e1a). False when the file has no such entry (both left unchanged).
bool usb_parse_usbdevices(std::string_view text, char* product, size_t productSize, char* serial,
                          size_t serialSize);

// ----- the event log -----

// An event's cycle number: the seventh of the seven colon-terminated numbers it begins with.
// False when it does not begin with them.
bool usb_event_cycle(std::string_view event, long* cycle);

// The events of one read of the log, newest first.
struct UsbEvents {
    char text[kUsbMaxEvents][kUsbEventMax];
    int count = 0;
    long cycle = -1;  // cycle of the events (-1: the log held none)
};

// Walks the log backwards from its end: each run of printable bytes is one event (cut to 127
// characters), newest first. Runs that do not begin with the seven numbers are passed over.
// The cycle is `cycle`, or that of the newest event when cycle is -1; an event of another
// cycle, or one whose time stamp equals `stamp` (when not null), ends the walk. At most 512
// events are kept.
void usb_extract_events(const unsigned char* log, size_t len, long cycle, const char* stamp,
                        UsbEvents* out);

// Start-up state of the device from the stored events (newest first in `ev`): part number,
// firmware version, redundancy and status, per-card error limits and counts, cards present,
// failed card.
void usb_startup_info(const UsbEvents& ev, zmtSeUSBPortEntry* dev);

// Receives every trap an event raises, with the record as it is after the event.
using UsbTrapSink = void (*)(int trap, const zmtSeUSBPortEntry& dev, void* arg);

// Handles the first `count` events of ev (newest first) from the oldest to the newest. With a
// stamp, events whose time stamp compares at or below it are handled without traps until the
// first newer one. Returns the number of traps raised.
int usb_process_events(const UsbEvents& ev, int count, const char* stamp, zmtSeUSBPortEntry* dev,
                       UsbTrapSink sink, void* arg);

// The device record at its start values (index 1, counts 0 with both cards absent, status 2,
// no failed card, redundant).
void usb_device_reset(zmtSeUSBPortEntry* dev);

// ----- process-wide state and loaders -----

extern int wren_found;
extern char wren_LogFileDev[256];
extern zmtSeUSBPortEntry usb_device_record;

// "/opt/orud/tmp/oruusb-tstamp.txt".
extern const char* const usb_tstamp_file;

// Start-up discovery; runs once.
void netsnmp_arch_usb_init();
// Reads the log unit through the host's dd and handles its new events.
void read_Wren_error_log();
// The main loop's check: every 60 seconds once the device was found.
void check_usb_device_events();
// When the check is due next (seconds of the suite's clock); never without the device.
time_t usb_check_due();

// Where the traps go (the table's initialiser sets SendUSBTrap; none: not sent).
void usb_set_trap_sink(UsbTrapSink sink, void* arg);

// Forgets everything (tests).
void usb_vmware_reset();
