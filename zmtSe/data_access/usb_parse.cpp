// Pure parsers of the USB boot device: the device listing, the USB device file, the event log
// and the events.
#include <cstdio>
#include <cstring>

#include "common/cli_blocks.h"
#include "toolkit/support.h"
#include "zmtSe/data_access/usb_vmware.h"

namespace {

constexpr std::string_view kVendor = "Vantrel";
// Matched with case, and the two spell "FlashSD" differently, so each has to stay exactly as it
// is.
constexpr std::string_view kModels[] = {"Twin 8GB FlashSD", "32GB flashSD MIR"};

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// One USB block of the listing, its fields as the host prints them.
struct UsbBlock {
    bool usb = false;
    long size = 0;
    // Views into the listing's text, not copies: whatever must outlive the listing has to be
    // copied out.
    std::string_view devPath, vendor, model, boot;
};

UsbBlock readBlock(const CliBlock& b) {
    UsbBlock u;
    const CliField* display = nullptr;
    for (const CliField& f : b.fields()) {
        if (contains(f.key, "Display")) {
            display = &f;
            break;
        }
    }
    // Only the first field whose key names "Display" decides. For a block that isn't USB the other
    // members keep their defaults.
    if (display == nullptr || !contains(display->value, "USB")) return u;
    u.usb = true;
    std::string_view v = b.value("Size");
    u.size = oru_leading<long>(v);
    v = b.value("Devfs Path");
    u.devPath = oru_next_word(v);
    v = b.value("Vendor");
    u.vendor = oru_next_word(v);
    u.model = b.value("Model");
    // The boot flag: the first field after the model that names "Boot", read as
    // "Boot Device: <text>".
    bool afterModel = false;
    for (const CliField& f : b.fields()) {
        if (!afterModel) {
            afterModel = f.key == "Model";
            continue;
        }
        // A key such as "Is Boot Device" qualifies because the part from "Boot" on is exactly
        // "Boot Device". With "Is Boot USB Device" first, the search ends and the flag stays
        // empty.
        size_t at = f.key.find("Boot");
        if (at == std::string_view::npos) continue;
        if (f.key.substr(at) == "Boot Device") {
            std::string_view value = f.value;
            u.boot = oru_next_word(value);
        }
        break;
    }
    return u;
}

bool isWren(const UsbBlock& u) {
    if (!contains(u.vendor, kVendor)) return false;
    for (std::string_view m : kModels) {
        if (contains(u.model, m)) return true;
    }
    return false;
}

bool printable(unsigned char c) {
    return c >= 0x20 && c < 0x7f;
}

// The whitespace-separated tokens of an event, counted from 1.
std::string_view token(std::string_view text, int n) {
    std::string_view w;
    for (int i = 0; i < n; ++i) {
        w = oru_next_word(text);
        // Fewer than n tokens give an empty view, which no later substring test matches.
        if (w.empty()) return {};
    }
    return w;
}

// Limits instead of wrapping: 300 becomes 255, where a plain cast would give 44 and make a growing
// error count seem to fall.
unsigned char countByte(long n) {
    return static_cast<unsigned char>(n < 0 ? 0 : n > 255 ? 255 : n);
}

}  // namespace

bool usb_parse_device_list(std::string_view listing, WrenUnits* out) {
    *out = WrenUnits{};
    bool usbSeen = false;
    cli_blocks(listing, {}, [&](const CliBlock& b) {
        UsbBlock u = readBlock(b);
        if (!u.usb) return;
        if (!out->found) {
            // The first USB block needs a true boot flag or a size of at least 1; later ones
            // qualify merely by not being first. The flag is therefore read here before the next
            // line sets it.
            bool qualifies = contains(u.boot, "true") || u.size >= 1 || usbSeen;
            usbSeen = true;
            if (!qualifies || !isWren(u)) return;
            out->found = true;
            oru_copy(out->bootPath, u.devPath);
            out->bootSize = u.size;
            oru_copy(out->bootVendor, u.vendor);
        } else if (out->logPath[0] == '\0' && isWren(u)) {
            // The boot unit is the first match, and a later match supplies the log path, whatever
            // its size or boot flag. Once the path is filled, further units are ignored.
            oru_copy(out->logPath, u.devPath);
        }
    });
    return out->found;
}

// Expects four consecutive lines: vendor, manufacturer, product and serial number. After the IDs
// match, each following line is consumed whether or not it holds its field, so a missing line
// shifts the rest.
bool usb_parse_usbdevices(std::string_view text, char* product, size_t productSize, char* serial,
                          size_t serialSize) {
    auto nextLine = [&text]() {
        // The limits handle a last line without a newline. Once the text is used up, further calls
        // give empty lines, so a file cut short leaves fields blank instead of reading past the
        // end.
        size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        return line;
    };
    while (!text.empty()) {
        std::string_view line = nextLine();
        size_t at = line.find("Vendor");
        if (at == std::string_view::npos) continue;
        // "Vendor=%s ProdID=%s Rev= %s"
        std::string_view rest = line.substr(at);
        std::string_view vendorWord = oru_next_word(rest);
        std::string_view prodWord = oru_next_word(rest);
        if (vendorWord.substr(0, 7) != "Vendor=" || prodWord.substr(0, 7) != "ProdID=") continue;
        // A substring test, so a prefix such as "0x" before the ID does no harm.
        if (!contains(vendorWord.substr(7), "3d8b") || !contains(prodWord.substr(7), "4e1a")) {
            continue;
        }
        char manufacturer[256] = "";
        std::string_view m = nextLine();
        if (size_t p = m.find("Manufacturer="); p != std::string_view::npos) {
            m.remove_prefix(p + 13);
            oru_copy(manufacturer, oru_next_word(m));
        }
        std::string_view name;
        std::string_view p = nextLine();
        if (size_t q = p.find("Product"); q != std::string_view::npos) {
            // Skips "Product" and one separator character. The limit matters when the line ends
            // right after the word, as substr throws for a start beyond the end.
            name = p.substr(std::min(q + 8, p.size()));
            if (!name.empty() && name.back() == '\r') name.remove_suffix(1);
        }
        char both[512];
        // The name is a view without a terminator, so its length is passed along.
        oru_format(both, sizeof both, "%s %.*s", manufacturer, static_cast<int>(name.size()),
                   name.empty() ? "" : name.data());
        oru_copy(product, productSize, both);
        std::string_view s = nextLine();
        if (size_t q = s.find("SerialNumber="); q != std::string_view::npos) {
            s.remove_prefix(q + 13);
            oru_copy(serial, serialSize, oru_next_word(s));
        }
        // A match counts even without a serial number; the caller's serial buffer then keeps what
        // it held.
        return true;
    }
    return false;
}

// The cycle is the seventh of seven numbers that each end in a colon: "1:2:3:4:5:6:42:" gives 42.
// On failure *cycle is left alone.
bool usb_event_cycle(std::string_view event, long* cycle) {
    long n = 0;
    for (int i = 0; i < 7; ++i) {
        size_t digits = 0;
        n = 0;
        while (digits < event.size() && event[digits] >= '0' && event[digits] <= '9') {
            // Digits beyond the ninth significant one are skipped but still counted, so the field
            // parses and n can't overflow: 123456789012 gives 123456789.
            if (n < 100000000) n = n * 10 + (event[digits] - '0');
            ++digits;
        }
        if (digits == 0 || digits >= event.size() || event[digits] != ':') return false;
        event.remove_prefix(digits + 1);
    }
    *cycle = n;
    return true;
}

// Reads the log backwards, so text[0] is the newest event. It stops at the event with the given
// stamp, at one of another cycle, or when the table is full. A negative cycle means to adopt that
// of the newest event.
void usb_extract_events(const unsigned char* log, size_t len, long cycle, const char* stamp,
                        UsbEvents* out) {
    out->count = 0;
    out->cycle = cycle;
    size_t pos = log != nullptr ? len : 0;
    while (pos > 0 && out->count < kUsbMaxEvents) {
        while (pos > 0 && !printable(log[pos - 1])) --pos;
        // One past the event's last character; the loop after it moves pos back to the first.
        size_t end = pos;
        while (pos > 0 && printable(log[pos - 1])) --pos;
        if (end == pos) break;
        std::string_view event(reinterpret_cast<const char*>(log) + pos, end - pos);
        long c;
        // Text without the seven numbers is passed over, and pos already lies before it, so the
        // loop still advances.
        if (!usb_event_cycle(event, &c)) continue;
        if (out->cycle < 0) out->cycle = c;
        if (c != out->cycle) break;
        char* slot = out->text[out->count];
        // Copied before the test because strncmp needs a terminated string. The handled event thus
        // lands in the table but isn't counted.
        oru_copy(slot, kUsbEventMax, event);
        if (stamp != nullptr && std::strncmp(slot, stamp, kUsbStampCompare) == 0) break;
        ++out->count;
    }
}

void usb_device_reset(zmtSeUSBPortEntry* dev) {
    std::memset(dev, 0, sizeof *dev);
    dev->index[0] = 1;
    dev->oid_index.len = 1;
    // Points into the record itself, so a plain copy of the struct would refer to the original's
    // index.
    dev->oid_index.oids = dev->index;
    dev->cardsPresent = 2;
    dev->status = 2;
    // -1 stands for no card; real values count from 1, while the arrays count from 0.
    dev->failedCard = -1;
    dev->lastErrorCard = -1;
    dev->redundancy = 3;
}

// Needs at least one event, since with none both cards would count as absent. It runs from oldest
// to newest, so later lines overwrite earlier ones until the part number, firmware version and
// both cards' error status and state have been seen; newer events are then not read.
void usb_startup_info(const UsbEvents& ev, zmtSeUSBPortEntry* dev) {
    bool part = false, fw = false, systemState = false;
    bool errorStatus[2] = {false, false}, state[2] = {false, false};
    bool active[2] = {false, false}, present[2] = {false, false};
    for (int i = ev.count - 1; i >= 0; --i) {
        std::string_view e = ev.text[i];
        if (contains(e, "Wren part number")) {
            oru_copy(dev->partNumber, token(e, 4));
            part = true;
        } else if (contains(e, "Active Fw Version")) {
            oru_copy(dev->fwVersion, token(e, 4));
            fw = true;
        } else if (contains(e, "System State")) {
            dev->redundancy = contains(token(e, 3), "Non-redundant") ? 2 : 3;
            dev->status = contains(token(e, 4), "Active") ? 2 : 3;
            systemState = true;
        } else if (size_t at = e.find("Error Status"); at != std::string_view::npos) {
            size_t sd = e.find("SD", at);
            if (sd == std::string_view::npos) continue;
            // The default of -1 makes a missing number fail the next test, which keeps card a
            // valid index into the two-element arrays.
            long card = oru_leading<long>(e.substr(sd + 2), -1);
            if (card != 0 && card != 1) continue;
            // Set before the numbers are read, so a line with unreadable counts still proves the
            // card is there.
            present[card] = errorStatus[card] = true;
            size_t eq = e.find('=', sd);
            int wl, rl, wc, rc;
            // All four numbers must parse or none is stored. "= (10, 20, 3, 4" means write limit
            // 10, read limit 20, 3 write errors and 4 read errors.
            if (eq != std::string_view::npos &&
                std::sscanf(ev.text[i] + eq + 1, " (%d, %d, %d, %d", &wl, &rl, &wc, &rc) == 4) {
                dev->writeLimit[card] = countByte(wl);
                dev->readLimit[card] = countByte(rl);
                dev->writeErrors[card] = countByte(wc);
                dev->readErrors[card] = countByte(rc);
            }
        } else {
            for (int card = 0; card < 2; ++card) {
                if (!contains(e, card == 0 ? "SD0 State" : "SD1 State")) continue;
                state[card] = true;
                active[card] = contains(token(e, 3), "Active");
                break;
            }
        }
        if (part && fw && errorStatus[0] && errorStatus[1] && state[0] && state[1]) {
            present[0] = present[1] = true;
            break;
        }
    }
    // A System State line has already set the status; without one it is good only if both cards
    // reported Active.
    if (!systemState) dev->status = active[0] && active[1] ? 2 : 3;
    dev->cardsPresent = (present[0] ? 1 : 0) + (present[1] ? 1 : 0);
    dev->cardPresent[0] = present[0] ? 1 : 0;
    dev->cardPresent[1] = present[1] ? 1 : 0;
    if (!present[0]) dev->failedCard = 1;
    // With both cards absent this overwrites the 1 from the line before, leaving 2.
    if (!present[1]) dev->failedCard = 2;
}

// Applies events from oldest to newest and returns the number of traps raised, counted even
// without a sink. With a stamp, events up to it still update the record but raise nothing. Each
// branch changes the record before raising, so the sink sees the new values.
int usb_process_events(const UsbEvents& ev, int count, const char* stamp, zmtSeUSBPortEntry* dev,
                       UsbTrapSink sink, void* arg) {
    int traps = 0;
    bool quiet = stamp != nullptr;
    auto raise = [&](int trap) {
        if (quiet) return;
        ++traps;
        if (sink != nullptr) sink(trap, *dev, arg);
    };
    for (int i = std::min(count, ev.count) - 1; i >= 0; --i) {
        const char* text = ev.text[i];
        std::string_view e = text;
        // Tested before the event is handled, so the first one that sorts after the stamp can
        // itself raise a trap. The comparison is by characters, not by numeric value.
        if (quiet && std::strncmp(text, stamp, kUsbStampCompare) > 0) quiet = false;
        if (contains(e, "Card Sync Failed")) {
            raise(kUsbTrapCardSyncFailed);
        } else if (contains(e, "Transfer Error")) {
            // The %127s fields write up to 128 bytes with the terminator, so kUsbEventMax and
            // these widths must be changed together.
            char t[6][kUsbEventMax];
            int writes, reads;
            if (std::sscanf(text, "%127s %127s %127s %127s %127s = %d %127s = %d", t[0], t[1], t[2],
                            t[3], t[4], &writes, t[5], &reads) != 8) {
                continue;
            }
            if (t[3][0] == '\0' || t[3][1] < '0' || t[3][1] > '9') continue;
            int card = t[3][1] - '0';
            // Recorded even for digits above 1, which have no counters: digit 3 stores 4 and the
            // event ends there.
            dev->lastErrorCard = card + 1;
            if (card > 1) continue;
            // Only growth raises a trap: with 3 stored, a count of 5 raises one and a repeated 5
            // none. Reads and writes are judged separately, so one event can raise both.
            if (countByte(reads) > dev->readErrors[card]) {
                dev->readErrors[card] = countByte(reads);
                raise(kUsbTrapReadErrors);
            }
            if (countByte(writes) > dev->writeErrors[card]) {
                dev->writeErrors[card] = countByte(writes);
                raise(kUsbTrapWriteErrors);
            }
        } else if (contains(e, "Redundancy lost")) {
            std::string_view t5 = token(e, 5);
            char activeCard = t5.size() >= 3 ? t5[2] : '\0';
            dev->status = 3;
            // The event names the card still active, so the other one failed: "SD0" gives 2. A
            // token too short to hold a digit gives 1.
            dev->failedCard = activeCard == '0' ? 2 : 1;
            raise(kUsbTrapRedundancyLost);
        } else if (contains(e, "Redundancy regained")) {
            // The error counters are kept, so old errors don't raise traps again after recovery.
            dev->status = 2;
            dev->failedCard = -1;
            dev->cardsPresent = 2;
            raise(kUsbTrapRedundancyRegained);
        }
    }
    return traps;
}
