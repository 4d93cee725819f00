// smbiosc: compiles a readable SMBIOS description into the image the SMBIOS device delivers,
// a 31-byte "_SM_" entry point immediately followed by the structure table.
//
//   smbiosc DESCRIPTION.txt IMAGE
//
// Description format (one item per line, '#' starts a comment outside quotes):
//
//   entry 2.8                                  SMBIOS version of the entry point (default 2.8)
//   type 9 handle 0x0901 label slot1           starts a structure; handle, label and
//       designation = "PCIe Slot 1"            "length N" (formatted length) are optional
//       pci = 0000:3b:00.0                     fields of the type, in any order
//       slot_id = 1
//   type 203 handle 0xcb01
//       dev_handle = @slot1                    @label: the handle of a labelled structure
//       raw 36 = 01 02                         raw bytes at an offset of the formatted area
//
// Values: numbers (decimal or 0x hex), "text" (string-set fields; "" is string number 0;
// escapes \" \\ \xNN), @label, SSSS:BB:DD.F for pci, a UUID text for uuid (stored in the
// SMBIOS 2.6 byte order), hex byte lists for byte fields. Unset fields are zero; the
// formatted length defaults to the full length of the type.
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/support.h"

namespace {

// Numeric kinds share one code path in setField and differ only in width. The other kinds have
// their own encoders, and a new kind needs a case in the switch there.
enum class Kind { U8, U16, U32, U64, Str, Uuid, Bytes, Pci, Append };

// Offsets count from the start of the structure, and its header takes bytes 0 to 3, so fields
// start at 4.
struct Field {
    const char* name;
    int offset;
    Kind kind;
    // Zero for the other kinds, whose width follows from the kind itself.
    int size;  // Bytes / Append: byte count
};

// A type without a schema can still be compiled, but its contents can then only be given with raw
// lines.
struct Schema {
    int type;
    int length;  // default formatted length
    std::vector<Field> fields;
};

// The table that drives setField. Names must be unique within a type, while offsets may overlap:
// pci in type 9 covers the same four bytes, 13 to 16, as segment, bus and devfn, so whichever is
// set later wins. No field may be called "type" or "entry", because parse takes those as the first
// word of other lines. Type 127 has no fields, and build does not add one, so a description that
// wants it must list it.
const std::vector<Schema>& schemas() {
    static const std::vector<Schema> s = {
        {0,
         24,
         {{"vendor", 4, Kind::Str, 0},
          {"version", 5, Kind::Str, 0},
          {"address", 6, Kind::U16, 0},
          {"release_date", 8, Kind::Str, 0},
          {"rom_size", 9, Kind::U8, 0},
          {"characteristics", 10, Kind::U64, 0},
          {"ext_characteristics1", 18, Kind::U8, 0},
          {"ext_characteristics2", 19, Kind::U8, 0},
          {"bios_major", 20, Kind::U8, 0},
          {"bios_minor", 21, Kind::U8, 0},
          {"ec_major", 22, Kind::U8, 0},
          {"ec_minor", 23, Kind::U8, 0}}},
        {1,
         27,
         {{"manufacturer", 4, Kind::Str, 0},
          {"product_name", 5, Kind::Str, 0},
          {"version", 6, Kind::Str, 0},
          {"serial_number", 7, Kind::Str, 0},
          {"uuid", 8, Kind::Uuid, 0},
          {"wakeup_type", 24, Kind::U8, 0},
          {"sku_number", 25, Kind::Str, 0},
          {"family", 26, Kind::Str, 0}}},
        {9,
         17,
         {{"designation", 4, Kind::Str, 0},
          {"slot_type", 5, Kind::U8, 0},
          {"data_bus_width", 6, Kind::U8, 0},
          {"current_usage", 7, Kind::U8, 0},
          {"slot_length", 8, Kind::U8, 0},
          {"slot_id", 9, Kind::U16, 0},
          {"characteristics1", 11, Kind::U8, 0},
          {"characteristics2", 12, Kind::U8, 0},
          {"segment", 13, Kind::U16, 0},
          {"bus", 15, Kind::U8, 0},
          {"devfn", 16, Kind::U8, 0},
          {"pci", 13, Kind::Pci, 0}}},
        {41,
         11,
         {{"reference", 4, Kind::Str, 0},
          {"device_type", 5, Kind::U8, 0},
          {"instance", 6, Kind::U8, 0},
          {"segment", 7, Kind::U16, 0},
          {"bus", 9, Kind::U8, 0},
          {"devfn", 10, Kind::U8, 0},
          {"pci", 7, Kind::Pci, 0}}},
        {195, 5, {{"server_system_id", 4, Kind::Str, 0}}},
        {203,
         36,
         {{"dev_handle", 4, Kind::U16, 0},
          {"smbus_handle", 6, Kind::U16, 0},
          {"pci_vendor", 8, Kind::U16, 0},
          {"pci_device", 10, Kind::U16, 0},
          {"pci_subvendor", 12, Kind::U16, 0},
          {"pci_subdevice", 14, Kind::U16, 0},
          {"pci_class", 16, Kind::U8, 0},
          {"pci_subclass", 17, Kind::U8, 0},
          {"parent_handle", 18, Kind::U16, 0},
          {"flags", 20, Kind::U16, 0},
          {"dev_type", 22, Kind::U8, 0},
          {"dev_loc", 23, Kind::U8, 0},
          {"dev_inst", 24, Kind::U8, 0},
          {"dev_sub_inst", 25, Kind::U8, 0},
          {"bay", 26, Kind::U8, 0},
          {"env", 27, Kind::U8, 0},
          {"uefi_path", 28, Kind::Str, 0},
          {"uefi_name", 29, Kind::Str, 0},
          {"name", 30, Kind::Str, 0},
          {"location", 31, Kind::Str, 0},
          {"map2dev", 32, Kind::U16, 0},
          {"part_number", 34, Kind::Str, 0},
          {"serial_number", 35, Kind::Str, 0}}},
        {204,
         11,
         {{"rack_name", 4, Kind::Str, 0},
          {"enclosure_name", 5, Kind::Str, 0},
          {"enclosure_model", 6, Kind::Str, 0},
          {"bay_number", 7, Kind::Str, 0},
          {"total_bays", 8, Kind::U8, 0},
          {"used_bays", 9, Kind::U8, 0},
          {"enclosure_serial", 10, Kind::Str, 0}}},
        {222, 6, {{"version", 4, Kind::U8, 0}, {"connector", 6, Kind::Append, 16}}},
        {240,
         27,
         {{"dev_handle", 4, Kind::U16, 0},
          {"package_version", 6, Kind::U32, 0},
          {"version", 10, Kind::Str, 0},
          {"image_size", 11, Kind::U64, 0},
          {"image_flags", 19, Kind::U64, 0}}},
        {242,
         44,
         {{"dev_handle", 4, Kind::U16, 0},
          {"drive_type", 6, Kind::U8, 0},
          {"drive_uuid", 7, Kind::U64, 0},
          {"capacity", 15, Kind::U32, 0},
          {"power_on", 19, Kind::Bytes, 16},
          {"reserved", 35, Kind::U8, 0},
          {"power", 36, Kind::U8, 0},
          {"form_factor", 37, Kind::U8, 0},
          {"health", 38, Kind::U8, 0},
          {"serial", 39, Kind::Str, 0},
          {"model", 40, Kind::Str, 0},
          {"firmware", 41, Kind::Str, 0},
          {"location", 42, Kind::Str, 0},
          {"encryption", 43, Kind::Str, 0}}},
        {127, 4, {}},
    };
    return s;
}

// Returns null for an unlisted type, which parse and setField both handle. The pointer stays valid
// because the table is static.
const Schema* schemaFor(int type) {
    for (const Schema& s : schemas()) {
        if (s.type == type) return &s;
    }
    return nullptr;
}

struct Structure {
    // Where the structure starts. build uses it for its messages, since the lines of single fields
    // are no longer known by then.
    int line = 0;
    int type = 0;
    // Negative until set; build then assigns the next free-running number.
    long handle = -1;
    // Negative when not given. It is applied in build and not in parse, so fields can be written
    // past it first and are cut off there.
    int length = -1;  // explicit formatted length
    std::string label;
    // Grows on demand through put and putBytes. The four header bytes stay zero until build fills
    // them in.
    std::vector<uint8_t> area;  // formatted area
    // Order matters: a string's position plus one is the number stored in the formatted area.
    std::vector<std::string> strings;
    // Counts the Append entries so far, which gives the offset of the next one.
    int appended = 0;                               // connector entries of type 222
    // References wait here until build knows every handle, so a structure may refer to a label
    // defined further down.
    std::vector<std::pair<int, std::string>> refs;  // u16 offset -> label
};

struct Error {
    int line;
    std::string text;
};

[[noreturn]] void fail(int line, const std::string& text) {
    throw Error{line, text};
}

// The result is a view into the argument, so the text behind it must outlive the result.
std::string_view trim(std::string_view s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// Removes a comment outside quotes.
std::string stripComment(const std::string& line) {
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        // An escaped character is skipped whole, so the \" in "a\"#b" does not end the quotes and
        // the # after it is kept.
        if (quoted && c == '\\') {
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == '#' && !quoted) {
            return line.substr(0, i);
        }
    }
    return line;
}

// Leaves *out alone on failure. Trailing characters, an empty text and a value beyond 64 bits all
// count as failure.
bool parseNumber(std::string_view text, unsigned long long* out) {
    std::string s(trim(text));
    if (s.empty()) return false;
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it, so a stale value would reject a good
    // number.
    errno = 0;
    unsigned long long v = std::strtoull(s.c_str(), &end, 0);
    // strtoull accepts "-1" and wraps it to the largest value, so the sign has to be refused
    // separately.
    if (errno != 0 || end == nullptr || *end != '\0' || s[0] == '-') return false;
    *out = v;
    return true;
}

// max is inclusive: with 255, the text 0xff passes and 256 fails.
unsigned long long number(std::string_view text, int line, unsigned long long max) {
    unsigned long long v = 0;
    if (!parseNumber(text, &v)) fail(line, "not a number: " + std::string(text));
    if (v > max) fail(line, "value too large: " + std::string(text));
    return v;
}

// Needs both outer quotes, then decodes the escapes. An empty result is allowed and becomes string
// number 0 in stringNumber.
std::string quoted(std::string_view text, int line) {
    std::string_view t = trim(text);
    if (t.size() < 2 || t.front() != '"' || t.back() != '"') {
        fail(line, "expected a quoted text: " + std::string(text));
    }
    std::string_view body = t.substr(1, t.size() - 2);
    std::string out;
    for (size_t i = 0; i < body.size(); ++i) {
        if (body[i] != '\\') {
            out.push_back(body[i]);
            continue;
        }
        // Reached when the text ends in a lone backslash, as in "abc\", whose last quote was
        // already taken as the closing one.
        if (++i >= body.size()) fail(line, "bad escape");
        if (body[i] == 'x') {
            // substr shortens its result at the end of the text, so the size check below also
            // catches \x4 with a digit missing.
            std::string hex(body.substr(i + 1, 2));
            if (hex.size() != 2 || hex.find_first_not_of("0123456789abcdefABCDEF") != hex.npos) {
                fail(line, "bad escape");
            }
            out.push_back(static_cast<char>(std::strtoul(hex.c_str(), nullptr, 16)));
            i += 2;
        } else {
            // Any other escaped character stands for itself, which covers \" and \\.
            out.push_back(body[i]);
        }
    }
    // Strings are stored zero-terminated, so a zero from \x00 would split one string in two and
    // shift the numbers of those after it.
    if (out.find('\0') != std::string::npos) fail(line, "text holds a zero byte");
    return out;
}

// Each token separated by blanks is one byte, with or without 0x. "01 02" gives two bytes, while
// "0102" is refused as a value above 0xff. An empty text gives an empty list.
std::vector<uint8_t> byteList(std::string_view text, int line) {
    std::vector<uint8_t> out;
    std::istringstream in{std::string(text)};
    std::string tok;
    while (in >> tok) {
        unsigned long v = std::strtoul(tok.c_str(), nullptr, 16);
        if (tok.find_first_not_of("0123456789abcdefABCDEFx") != std::string::npos || v > 0xff) {
            fail(line, "not a hex byte: " + tok);
        }
        out.push_back(static_cast<uint8_t>(v));
    }
    return out;
}

// Writes a number of the given width, growing the area with zeros if it ends before the field
// does. Writing 2 bytes at offset 4 of a bare 4-byte area makes it 6 bytes long. Since the area
// only grows here, the order of fields in the description does not matter.
void put(Structure* s, int offset, unsigned long long v, int width) {
    if (s->area.size() < static_cast<size_t>(offset + width)) s->area.resize(offset + width, 0);
    le_put(&s->area[offset], v, static_cast<size_t>(width));
}

void putBytes(Structure* s, int offset, const std::vector<uint8_t>& bytes) {
    if (s->area.size() < offset + bytes.size()) s->area.resize(offset + bytes.size(), 0);
    for (size_t i = 0; i < bytes.size(); ++i) s->area[offset + i] = bytes[i];
}

// Returns the one-based number of a text in the structure's string set, adding it if it is new.
// Equal texts share one entry, so two fields set to "A" both hold the same number. Zero means no
// string, which is why an empty text is never stored: its lone terminator would also end the set
// early.
uint8_t stringNumber(Structure* s, const std::string& text, int line) {
    if (text.empty()) return 0;
    for (size_t i = 0; i < s->strings.size(); ++i) {
        if (s->strings[i] == text) return static_cast<uint8_t>(i + 1);
    }
    // The number has to fit in one byte and 0 is taken, so 255 is the last usable one.
    if (s->strings.size() >= 255) fail(line, "more than 255 strings in one structure");
    s->strings.push_back(text);
    return static_cast<uint8_t>(s->strings.size());
}

// Dashes are dropped wherever they stand; only the 32 hex digits count.
void putUuid(Structure* s, int offset, std::string_view text, int line) {
    std::string hex;
    for (char c : trim(text)) {
        if (c != '-') hex.push_back(c);
    }
    if (hex.size() != 32 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        fail(line, "not a UUID: " + std::string(text));
    }
    uint8_t b[16];
    for (int i = 0; i < 16; ++i) {
        b[i] = static_cast<uint8_t>(std::strtoul(hex.substr(2 * i, 2).c_str(), nullptr, 16));
    }
    // SMBIOS 2.6 order: time-low, time-mid and time-high little-endian.
    const uint8_t order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    std::vector<uint8_t> out(16);
    // The first three groups are reversed and the last eight bytes keep their order:
    // 00112233-4455-6677-8899-aabbccddeeff is stored as 33 22 11 00 55 44 77 66 88 99 aa bb cc dd
    // ee ff.
    for (int i = 0; i < 16; ++i) out[i] = b[order[i]];
    putBytes(s, offset, out);
}

// Writes four bytes: the segment in two, the bus, then device and function packed together.
// 0000:3b:03.1 becomes 00 00 3b 19, as 3 << 3 | 1 is 0x19.
void putPci(Structure* s, int offset, std::string_view text, int line) {
    unsigned seg = 0, bus = 0, dev = 0, fn = 0;
    std::string t(trim(text));
    char tail = 0;
    // The final %c converts only if text follows the address. That would make the count 5, so
    // exactly 4 means a complete match.
    if (std::sscanf(t.c_str(), "%x:%x:%x.%x%c", &seg, &bus, &dev, &fn, &tail) != 4) {
        // The short form BB:DD.F has already put its bus into seg during the first attempt, so seg
        // must go back to zero before the second.
        seg = 0;
        if (std::sscanf(t.c_str(), "%x:%x.%x%c", &bus, &dev, &fn, &tail) != 3) {
            fail(line, "not a PCI address (SSSS:BB:DD.F): " + t);
        }
    }
    if (seg > 0xffff || bus > 0xff || dev > 31 || fn > 7) fail(line, "PCI address out of range");
    put(s, offset, seg, 2);
    put(s, offset + 2, bus, 1);
    put(s, offset + 3, (dev << 3) | fn, 1);
}

// Encodes one "name = value" line into the structure. Raw lines are handled first because they
// need no schema; everything else is looked up by name in the type's field list.
void setField(Structure* s, const std::string& name, std::string_view value, int line) {
    if (name.rfind("raw ", 0) == 0) {
        int off = static_cast<int>(number(std::string_view(name).substr(4), line, 250));
        // Bytes 0 to 3 are written by build from the type, the final length and the handle.
        if (off < 4) fail(line, "raw bytes may not overwrite the header");
        putBytes(s, off, byteList(value, line));
        return;
    }
    const Schema* schema = schemaFor(s->type);
    const Field* field = nullptr;
    if (schema != nullptr) {
        for (const Field& f : schema->fields) {
            if (name == f.name) field = &f;
        }
    }
    if (field == nullptr) fail(line, "type " + std::to_string(s->type) + " has no field " + name);
    std::string_view v = trim(value);
    int width = 0;
    // Numeric kinds only choose a width here and carry on below the switch; the others encode
    // their value and return.
    switch (field->kind) {
        case Kind::U8:
            width = 1;
            break;
        case Kind::U16:
            width = 2;
            break;
        case Kind::U32:
            width = 4;
            break;
        case Kind::U64:
            width = 8;
            break;
        case Kind::Str:
            put(s, field->offset, stringNumber(s, quoted(v, line), line), 1);
            return;
        case Kind::Uuid:
            putUuid(s, field->offset, v, line);
            return;
        case Kind::Pci:
            putPci(s, field->offset, v, line);
            return;
        case Kind::Bytes: {
            std::vector<uint8_t> bytes = byteList(v, line);
            if (bytes.size() > static_cast<size_t>(field->size)) fail(line, "too many bytes");
            // A short list is filled up with zeros, so setting the field again leaves nothing of a
            // longer earlier value.
            bytes.resize(field->size, 0);
            putBytes(s, field->offset, bytes);
            return;
        }
        case Kind::Append: {
            std::vector<uint8_t> bytes = byteList(v, line);
            if (bytes.size() != static_cast<size_t>(field->size)) {
                fail(line, name + " takes " + std::to_string(field->size) + " bytes");
            }
            // Entries follow one another in the order of their lines. For type 222 the first goes
            // to offset 6 and the second to 6 + 16 = 22, and the area grows by 16 each time.
            putBytes(s, field->offset + field->size * s->appended++, bytes);
            return;
        }
    }
    if (!v.empty() && v.front() == '@') {
        if (width != 2) fail(line, "a handle reference needs a 16-bit field");
        s->refs.emplace_back(field->offset, std::string(v.substr(1)));
        // Holds the place with zero until build writes the real handle.
        put(s, field->offset, 0, 2);
        return;
    }
    // Eight bytes are a separate case because shifting a 64-bit value by 64 is undefined. For
    // width 2 the limit is (1 << 16) - 1 = 65535.
    unsigned long long max = width == 8 ? ~0ULL : (1ULL << (8 * width)) - 1;
    put(s, field->offset, number(v, line, max), width);
}

struct Description {
    int major = 2;
    int minor = 8;
    std::vector<Structure> structures;
};

// Reads the description line by line. Fields belong to the structure started last, so their place
// in the text matters. Handles and references are left open for build.
Description parse(std::istream& in) {
    Description d;
    std::string raw;
    int line = 0;
    while (std::getline(in, raw)) {
        ++line;
        std::string text(trim(stripComment(raw)));
        if (text.empty()) continue;
        std::istringstream words(text);
        std::string first;
        words >> first;
        if (first == "entry") {
            std::string ver;
            words >> ver;
            if (std::sscanf(ver.c_str(), "%d.%d", &d.major, &d.minor) != 2) {
                fail(line, "entry takes a version such as 2.8");
            }
            continue;
        }
        if (first == "type") {
            Structure s;
            s.line = line;
            std::string t;
            // If the number is missing, t stays empty and number reports it.
            words >> t;
            s.type = static_cast<int>(number(t, line, 255));
            std::string key, value;
            // Attributes come in pairs of word and value, in any order, and must stand on the type
            // line itself.
            while (words >> key) {
                if (!(words >> value)) fail(line, key + " needs a value");
                if (key == "handle") {
                    s.handle = static_cast<long>(number(value, line, 0xffff));
                } else if (key == "label") {
                    s.label = value;
                } else if (key == "length") {
                    s.length = static_cast<int>(number(value, line, 255));
                    // The length counts the four header bytes, and build writes to those without
                    // checking again.
                    if (s.length < 4) fail(line, "length below 4");
                } else {
                    fail(line, "unknown structure attribute " + key);
                }
            }
            const Schema* schema = schemaFor(s.type);
            // Starting at the full length makes unset fields zero. An unlisted type starts with
            // just its header and grows with its raw lines.
            s.area.assign(schema != nullptr ? schema->length : 4, 0);
            d.structures.push_back(std::move(s));
            continue;
        }
        if (d.structures.empty()) fail(line, "field outside a structure");
        // The first = separates name and value, so a quoted value may hold more of them, as in
        // designation = "a=b".
        size_t eq = text.find('=');
        if (eq == std::string::npos) fail(line, "expected field = value");
        std::string name(trim(std::string_view(text).substr(0, eq)));
        setField(&d.structures.back(), name, std::string_view(text).substr(eq + 1), line);
    }
    return d;
}

// Works in two passes: handles and labels first, then references and bytes. It changes the
// description on the way by filling in handles and headers and by resizing areas.
std::vector<uint8_t> build(Description& d) {
    std::map<std::string, uint16_t> labels;
    uint16_t next = 0;
    for (Structure& s : d.structures) {
        if (s.handle < 0) s.handle = next;
        // A structure without a handle follows the one before it: after 0x0901 comes 0x0902.
        // Without any explicit handle, numbering starts at 0.
        next = static_cast<uint16_t>(s.handle + 1);
        if (!s.label.empty() && !labels.emplace(s.label, s.handle).second) {
            fail(s.line, "label used twice: " + s.label);
        }
    }
    std::vector<uint8_t> table;
    size_t maxSize = 0;
    for (Structure& s : d.structures) {
        for (const auto& [off, label] : s.refs) {
            auto it = labels.find(label);
            if (it == labels.end()) fail(s.line, "unknown label @" + label);
            // Must come before the length is applied, since put could otherwise grow a shortened
            // area again.
            put(&s, off, it->second, 2);
        }
        if (s.length >= 0) {
            // An explicit length cuts off fields beyond it or pads with zeros. parse has already
            // kept it between 4 and 255, so only the automatic length needs the check below.
            s.area.resize(s.length, 0);
        } else if (s.area.size() > 255) {
            fail(s.line, "structure longer than 255 bytes");
        }
        s.area[0] = static_cast<uint8_t>(s.type);
        // Set once the area has its final size. It covers the formatted area only, not the
        // strings.
        s.area[1] = static_cast<uint8_t>(s.area.size());
        le16_put(&s.area[2], static_cast<uint16_t>(s.handle));
        size_t start = table.size();
        table.insert(table.end(), s.area.begin(), s.area.end());
        for (const std::string& str : s.strings) {
            table.insert(table.end(), str.begin(), str.end());
            table.push_back(0);
        }
        // The string set ends with an extra zero after the last string's own, so "A" and "B" give
        // 41 00 42 00 00. With no strings two zeros are still required, hence this additional one.
        if (s.strings.empty()) table.push_back(0);
        table.push_back(0);
        // The entry point reports the largest structure including its strings and terminators, so
        // the size is taken after both.
        maxSize = std::max(maxSize, table.size() - start);
    }
    // The entry point holds the table length in 16 bits.
    if (table.size() > 0xffff) fail(0, "table longer than 65535 bytes");

    std::vector<uint8_t> ep(31, 0);
    std::memcpy(ep.data(), "_SM_", 4);
    ep[5] = 31;
    ep[6] = static_cast<uint8_t>(d.major);
    ep[7] = static_cast<uint8_t>(d.minor);
    le16_put(&ep[8], static_cast<uint16_t>(maxSize));
    std::memcpy(ep.data() + 16, "_DMI_", 5);
    le16_put(&ep[22], static_cast<uint16_t>(table.size()));
    le32_put(&ep[24], 0x7AE9F000);  // where the table would sit in memory
    le16_put(&ep[28], static_cast<uint16_t>(d.structures.size()));
    // The version packed into two nibbles: 2.8 becomes 0x28.
    ep[30] = static_cast<uint8_t>((d.major << 4) | (d.minor & 0xf));
    uint8_t sum = 0;
    for (int i = 16; i < 31; ++i) sum = static_cast<uint8_t>(sum + ep[i]);
    // Makes bytes 16 to 30 add up to zero modulo 256. It must precede the outer checksum, which
    // covers this byte too, and all other fields must be set before either.
    ep[21] = static_cast<uint8_t>(-sum);
    sum = 0;
    for (int i = 0; i < 31; ++i) sum = static_cast<uint8_t>(sum + ep[i]);
    ep[4] = static_cast<uint8_t>(-sum);

    ep.insert(ep.end(), table.begin(), table.end());
    return ep;
}

// Creates each parent directory from the top down: for a/b/c.bin first a, then a/b. The search
// starts at 1 to skip the leading slash of an absolute path. Results are ignored because existing
// directories make mkdir fail; a real problem shows when main writes the file.
void makeParents(const std::string& path) {
    for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1)) {
        mkdir(path.substr(0, pos).c_str(), 0755);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: smbiosc DESCRIPTION.txt IMAGE\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "smbiosc: cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<uint8_t> image;
    try {
        Description d = parse(in);
        image = build(d);
    } catch (const Error& e) {
        std::fprintf(stderr, "smbiosc: %s:%d: %s\n", argv[1], e.line, e.text.c_str());
        return 1;
    }
    // The output is opened only after the whole description has compiled, so an error in it leaves
    // an existing image untouched.
    std::string out = argv[2];
    makeParents(out);
    std::ofstream f(out, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(image.data()),
            static_cast<std::streamsize>(image.size()));
    // Closing flushes the buffered data, so the check below also catches write errors that appear
    // only then.
    f.close();
    if (!f) {
        std::fprintf(stderr, "smbiosc: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
