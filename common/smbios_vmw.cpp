#include "common/smbios_vmw.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/host_root.h"
#include "toolkit/support.h"

#if defined(__SANITIZE_ADDRESS__)
#define ORU_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The feature test sits in its own nested condition because a preprocessor without __has_feature
// could not parse the call in a combined one.
#define ORU_ASAN 1
#endif
#endif
#ifdef ORU_ASAN
#include <sanitizer/asan_interface.h>
#endif

// Start of the allocated buffer and the pointer that is freed; psmbiosTable points inside the same
// buffer and must not be freed itself.
unsigned char* psmbiosTableEP = nullptr;
unsigned char* psmbiosTable = nullptr;
int smbiosTableLength = 0;
// Set by adoptImage once an entry point is found, even if the table then has length 0; further
// load calls return 0 at once while it is set.
int smbiosInitialized = 0;

namespace {

std::mutex smbiosMutex;

constexpr char kAnchor[4] = {'_', 'S', 'M', '_'};
constexpr const char* kUndefined = "Undefined";
// Shared result for "no such string", so callers of SmbGetStringByNumber get a valid pointer; they
// must neither free it nor write to it.
char g_emptyString[1] = {'\0'};

unsigned char* tableEnd() {
    return psmbiosTable + smbiosTableLength;
}

// The null test comes first, so before loading, and after SmBiosDeinit, each pointer counts as
// outside the table.
bool inTable(const unsigned char* p) {
    return psmbiosTable != nullptr && p >= psmbiosTable && p < tableEnd();
}

// Start of the structure after the one at p: past its formatted area and its string set with
// the double zero. Null when the structure at p is not complete inside the table (short
// header, length below 4, formatted area or string set running past the end).
unsigned char* structureEnd(unsigned char* p) {
    if (!inTable(p)) return nullptr;
    unsigned char* end = tableEnd();
    // Type, length and handle take four bytes, so this must hold before the length byte p[1] is
    // read.
    if (end - p < 4) return nullptr;
    int len = p[1];
    if (len < 4 || end - p < len) return nullptr;
    // The scan starts right at the end of the formatted area, so a structure without strings needs
    // its two zero bytes there: with length 4, zeros at p + 4 and p + 5 give p + 6 as the next
    // structure.
    for (unsigned char* s = p + len; s + 1 < end; ++s) {
        if (s[0] == 0 && s[1] == 0) return s + 2;
    }
    return nullptr;
}

bool complete(unsigned char* p) {
    return structureEnd(p) != nullptr;
}

// Formatted length of the structure at data, kept inside the table when data lies in it.
int formattedLength(const unsigned char* data) {
    int len = data[1];
    if (inTable(data)) len = std::min<long>(len, tableEnd() - data);
    return len;
}

// An offset beyond the formatted area reads as 0. Shorter structures thus yield zero fields, and a
// missing string number becomes 0, which _toString turns into "Undefined".
uint8_t u8At(const unsigned char* data, int len, int off) {
    return off < len ? data[off] : 0;
}

// Both bytes must lie inside the formatted area: with len 8, offset 6 is read and offset 7 gives
// 0.
uint16_t u16At(const unsigned char* data, int len, int off) {
    if (off + 2 > len) return 0;
    return le16_get(data + off);
}

// String number n of the string set that starts at data + length; null when the set ends
// before it or runs past the table. Outside the table the set is trusted to be terminated.
char* findString(unsigned char* data, int length, int n) {
    if (data == nullptr || n <= 0) return nullptr;
    const unsigned char* limit = inTable(data) ? tableEnd() : nullptr;
    unsigned char* s = data + length;
    for (int k = 1;; ++k) {
        // A zero byte where a string should start ends the set. For "AB", "CD" and the closing
        // zero, n = 2 returns "CD" and n = 3 stops here with null.
        if ((limit != nullptr && s >= limit) || *s == 0) return nullptr;
        unsigned char* start = s;
        while ((limit == nullptr || s < limit) && *s != 0) ++s;
        // The limit was reached before a terminator, so the text is not handed out; callers may
        // rely on a zero byte inside the table.
        if (limit != nullptr && s >= limit) return nullptr;
        if (k == n) return reinterpret_cast<char*>(start);
        ++s;
    }
}

// Decoded text of string number `idx` of the structure at data, cut to the field.
void decodeText(char* dst, size_t size, unsigned char* data, int len, uint8_t idx) {
    oru_copy(dst, size, oru_view(_toString(reinterpret_cast<char*>(data), len, idx)));
}

template <typename Rec>
Rec* recordAt(unsigned char* pRecord, int index) {
    return reinterpret_cast<Rec*>(pRecord) + index;
}

void copyHeader(SMBIOS_HEADER* h, const unsigned char* data, int len) {
    h->byType = data[0];
    h->byLength = data[1];
    h->wHandle = u16At(data, std::max(len, 4), 2);
}

// Size of one decoded record; 0 marks a type that has no decoder here, which makes
// allocMemForRecords refuse it.
size_t decodedSize(int recType) {
    switch (recType) {
        case 0:
            return sizeof(_SMBIOS_BIOS_INFORMATION);
        case 1:
            return sizeof(_SMBIOS_SYSTEM_INFORMATION);
        case 9:
            return sizeof(_SMBIOS_SystemSlot);
        case 195:
            return sizeof(_ZMSMBIOS_SERV_SYS_ID);
        case 204:
            return sizeof(_ZMSMBIOS_ZMT_RACK_INFO);
        case 222:
            return sizeof(SMBIOS_NIC_PORT_MAP_INFO);
        default:
            return 0;
    }
}

int decodeOne(int recType, unsigned char* pRecord, unsigned char* data, int index) {
    switch (recType) {
        case 0:
            return DmiBios_Decode(pRecord, data, index);
        case 1:
            return DmiSystemInfo_decode(pRecord, data, index);
        case 9:
            return DmiSystemSlot_Decode(pRecord, data, index);
        case 204:
            return DmiVantrelRackLocation_decode(pRecord, data, index);
        case 222:
            return DmiVantrelBladePortMap_decode(pRecord, data, index);
        default:
            // In getSmbiosRecordsByType this branch is reached for type 195 alone, since other
            // types without a case have decodedSize 0 and fail at the allocation. A new type needs
            // an entry in both switches.
            return DmiVantrelServerSystemId_decode(pRecord, data, index);
    }
}

size_t g_imageBytes = 0;  // size of the buffer psmbiosTableEP points to

// Under the address sanitizer the buffer past the table is poisoned, so a walk that left the
// table would be reported even though it stayed inside the buffer.
void guardTableEnd() {
#ifdef ORU_ASAN
    unsigned char* end = psmbiosTable + smbiosTableLength;
    ASAN_POISON_MEMORY_REGION(end, psmbiosTableEP + g_imageBytes - end);
#endif
}

void clearTable() {
#ifdef ORU_ASAN
    if (psmbiosTableEP != nullptr) ASAN_UNPOISON_MEMORY_REGION(psmbiosTableEP, g_imageBytes);
#endif
    std::free(psmbiosTableEP);
    psmbiosTableEP = nullptr;
    psmbiosTable = nullptr;
    smbiosTableLength = 0;
    g_imageBytes = 0;
}

// Keeps the n bytes of an image in a buffer of their own size (an image is a few kilobytes; the
// read buffer of SMBIOS_BUFFER_SIZE is not kept) and finds the entry point.
int adoptImage(const unsigned char* image, int n) {
    auto* buf = static_cast<unsigned char*>(std::malloc(std::max(n, 1)));
    if (buf == nullptr) return -1;
    if (n > 0) std::memcpy(buf, image, n);
    g_imageBytes = static_cast<size_t>(std::max(n, 1));
    psmbiosTableEP = buf;
    for (int off = 0; off + 24 <= n; off += 4) {
        if (std::memcmp(buf + off, kAnchor, sizeof kAnchor) != 0) continue;
        const unsigned char* ep = buf + off;
        int start = off + ep[5];
        int length = le16_get(ep + 22);
        psmbiosTable = buf + std::min(start, n);
        smbiosTableLength = std::max(0, std::min(length, n - start));
        smbiosInitialized = 1;
        guardTableEnd();
        return 0;
    }
    clearTable();
    return -1;
}

// Calls fn on every type-`type` structure in table order until it returns true.
template <typename Fn>
unsigned char* eachOfType(u_char type, Fn fn) {
    for (unsigned char* p = nullptr; SmbGetRecord(&p);) {
        if (p[0] == type && fn(p)) return p;
    }
    return nullptr;
}

// Handle of the slot or embedded-device structure for the PCI location; 0 when none.
uint16_t locationHandle(int bus, int device, int function) {
    // A slot is matched by bus alone and wins over an embedded device, which is matched by bus,
    // device and function. A matching structure whose handle is 0 looks the same to callers as no
    // match.
    unsigned char* p = SmbGetPCIslot_rec(bus);
    if (p == nullptr) p = SmbGetPCIemb_rec(bus, device, function);
    if (p == nullptr) return 0;
    return u16At(p, formattedLength(p), 2);
}

// The string at byte `field` of the first device-correlation structure describing the
// location, or null.
char* correlationString(int bus, int device, int function, int field, bool needsPartNumber) {
    uint16_t handle = locationHandle(bus, device, function);
    if (handle == 0) return nullptr;
    bool stopped = false;
    unsigned char* cor = eachOfType(203, [&](unsigned char* p) {
        int len = formattedLength(p);
        if (needsPartNumber && len <= 35) {
            // Returning true ends the walk; the flag tells this stop at a too short structure from
            // a real match.
            stopped = true;
            return true;
        }
        return u16At(p, len, 4) == handle;
    });
    if (cor == nullptr || stopped) return nullptr;
    int len = formattedLength(cor);
    // From here on the result is not null: a string number of 0 or without a string gives the
    // empty string.
    return SmbGetStringByNumber(cor, u8At(cor, len, field));
}

}  // namespace

int SmBiosLoad(const unsigned char* image, int length) {
    if (smbiosInitialized) return 0;
    int n = image == nullptr ? 0 : std::clamp(length, 0, SMBIOS_BUFFER_SIZE);
    return adoptImage(image, n);
}

int SmBiosInit(int /*smbiosOnly*/) {
    if (smbiosInitialized) return 0;
    int fd = open(hostPath(SMBIOS_DEVICE_PATH).c_str(), O_RDONLY | O_SYNC | O_CLOEXEC);
    if (fd < 0) return -1;
    std::vector<unsigned char> buf(SMBIOS_BUFFER_SIZE);
    ssize_t n = read(fd, buf.data(), buf.size());
    close(fd);
    return adoptImage(buf.data(), n < 0 ? 0 : static_cast<int>(n));
}

// Ends the life of the strings and structure pointers that point into the table. Decoded records
// and the copy from SmbGetPciLocation have their own memory and stay valid.
void SmBiosDeinit() {
    if (!smbiosInitialized) return;
    clearTable();
    smbiosInitialized = 0;
}

// The memory is zeroed, and the decoders depend on it: fields that a short structure does not
// supply are left untouched and so read as 0 or empty. The caller frees the block.
int allocMemForRecords(int recType, unsigned char** pRecord, int recordCount) {
    if (pRecord == nullptr) return -1;
    *pRecord = nullptr;
    size_t size = decodedSize(recType);
    if (recordCount <= 0 || size == 0) return -1;
    *pRecord = static_cast<unsigned char*>(std::calloc(recordCount, size));
    return *pRecord == nullptr ? -1 : 0;
}

// Walks the table twice, first to count the matches for one array, then to decode each into its
// slot. On failure the count stays 0 and the array null; finding no structure of the type is also
// -1.
int getSmbiosRecordsByType(int recType, unsigned char** pRecord, int* pRecCount) {
    if (pRecord == nullptr || pRecCount == nullptr) return -1;
    *pRecord = nullptr;
    *pRecCount = 0;
    if (!smbiosInitialized) return -1;
    // Decoding changes table bytes through _toString, so two of these calls must not run at the
    // same time.
    std::lock_guard<std::mutex> lock(smbiosMutex);
    int count = 0;
    for (unsigned char* p = nullptr; SmbGetRecord(&p);) {
        if (p[0] == recType) ++count;
    }
    if (count == 0 || allocMemForRecords(recType, pRecord, count) != 0) return -1;
    int index = 0;
    for (unsigned char* p = nullptr; SmbGetRecord(&p) && index < count;) {
        if (p[0] == recType) decodeOne(recType, *pRecord, p, index++);
    }
    *pRecCount = count;
    return 0;
}

// Iterator over the table: start with *ppRecord null and pass the same variable again for the next
// structure. At the end it returns 0 and leaves *ppRecord at the last structure.
int SmbGetRecord(unsigned char** ppRecord) {
    if (ppRecord == nullptr || psmbiosTable == nullptr) return 0;
    unsigned char* next = *ppRecord == nullptr ? psmbiosTable : structureEnd(*ppRecord);
    // Checking the whole next structure here lets callers read its header and formatted area
    // without bounds tests of their own.
    if (next == nullptr || !complete(next)) return 0;
    *ppRecord = next;
    return 1;
}

int SmbGetRecordByType(u_char byType, u_short wCopy, void** ppRecord) {
    if (ppRecord == nullptr) return 0;
    int seen = 0;
    for (unsigned char* p = nullptr; SmbGetRecord(&p);) {
        if (p[0] != byType) continue;
        // wCopy counts from 0 among structures of this type, so 0 asks for the first and 2 for the
        // third.
        if (seen++ == wCopy) {
            *ppRecord = p;
            return 1;
        }
    }
    *ppRecord = nullptr;
    return 0;
}

char* SmbGetStringByNumber(void* pRecord, u_short wString) {
    if (pRecord == nullptr || wString == 0) return g_emptyString;
    auto* data = static_cast<unsigned char*>(pRecord);
    char* s = findString(data, formattedLength(data), wString);
    return s != nullptr ? s : g_emptyString;
}

// Unlike SmbGetStringByNumber it gives "Undefined" for number 0 and for a missing or empty string.
// The length must be that of the formatted area, because the string set is searched from data +
// length.
const char* _toString(char* data, int length, uint8_t str) {
    if (data == nullptr || str == 0 || length < 0) return kUndefined;
    char* s = findString(reinterpret_cast<unsigned char*>(data), length, str);
    if (s == nullptr || *s == '\0') return kUndefined;
    for (char* c = s; *c != '\0'; ++c) {
        auto u = static_cast<unsigned char>(*c);
        // Replaces bytes outside printable ASCII in the table itself, so a tab turns into a dot
        // and later readers of this string see the dot too.
        if (u < 32 || u > 126) *c = '.';
    }
    return s;
}

unsigned char* SmbGetPCIslot_rec(int bus) {
    // The length test comes first because the bus number is byte 15, which exists from length 16
    // on.
    return eachOfType(9, [&](unsigned char* p) { return p[1] >= 16 && p[15] == bus; });
}

unsigned char* SmbGetPCIemb_rec(int bus, int dev, int func) {
    return eachOfType(41, [&](unsigned char* p) {
        // Byte 10 packs the device in its upper five bits and the function in the lower three:
        // 0xFA is device 31, function 2.
        return p[1] >= 11 && p[9] == bus && (p[10] >> 3) == dev && (p[10] & 7) == func;
    });
}

// Returns a copy that the caller must free, whereas SmbGetPartNumber and SmbGetPciName return
// pointers into the table or to the shared empty string, which must not be freed.
char* SmbGetPciLocation(int bus, int device, int function) {
    char* s = correlationString(bus, device, function, 31, false);
    return s == nullptr ? nullptr : strdup(s);
}

char* SmbGetPartNumber(int bus, int device, int function) {
    return correlationString(bus, device, function, 34, true);
}

char* SmbGetPciName(int bus, int device, int function) {
    return correlationString(bus, device, function, 30, false);
}

// Joins in two steps: the location's handle selects a type 203 structure by its word at offset 4,
// and that structure's own handle selects a type 240 structure in the same way. Null means that
// one of the links is absent.
char* SmbGetFwVer(uint8_t bus, uint8_t device, uint8_t function) {
    uint16_t handle = locationHandle(bus, device, function);
    if (handle == 0) return nullptr;
    char* version = nullptr;
    eachOfType(203, [&](unsigned char* cor) {
        int len = formattedLength(cor);
        if (u16At(cor, len, 4) != handle) return false;
        uint16_t corHandle = u16At(cor, len, 2);
        unsigned char* fw = eachOfType(
            240, [&](unsigned char* p) { return u16At(p, formattedLength(p), 4) == corHandle; });
        // No type 240 structure refers to this one, so the walk goes on to a later type 203
        // structure for the same location.
        if (fw == nullptr) return false;
        version = SmbGetStringByNumber(fw, u8At(fw, formattedLength(fw), 10));
        return true;
    });
    return version;
}

char* SmbGetHdLoc(char* SerialNo) {
    if (SerialNo == nullptr) return nullptr;
    char* location = nullptr;
    eachOfType(242, [&](unsigned char* p) {
        // Offsets 39 and 42 are read directly below, so a type 242 structure of another length
        // ends the search with null.
        if (p[1] != 44) return true;
        const char* serial = SmbGetStringByNumber(p, p[39]);
        // Compares over the length of the stored serial, so a stored "ABC1" also matches a
        // SerialNo of "ABC1" followed by padding.
        if (std::strncmp(serial, SerialNo, std::strlen(serial)) != 0) return false;
        location = SmbGetStringByNumber(p, p[42]);
        return true;
    });
    return location;
}

int DmiBios_Decode(unsigned char* pRecord, unsigned char* data, int index) {
    if (pRecord == nullptr || data == nullptr) return -1;
    auto* r = recordAt<_SMBIOS_BIOS_INFORMATION>(pRecord, index);
    int len = formattedLength(data);
    copyHeader(&r->header, data, len);
    decodeText(r->vendor, sizeof r->vendor, data, len, u8At(data, len, 4));
    decodeText(r->version, sizeof r->version, data, len, u8At(data, len, 5));
    decodeText(r->releaseDate, sizeof r->releaseDate, data, len, u8At(data, len, 8));
    uint16_t address = u16At(data, len, 6);
    if (address != 0) r->address = address;
    // The byte counts 64 KB units less one: 15 gives 1024 and the maximum 255 gives 16384, which
    // still fits 16 bits.
    r->romSize = static_cast<uint16_t>((u8At(data, len, 9) + 1) * 64);
    for (int i = 0; i < 8; ++i) r->characteristics[i] = u8At(data, len, 10 + i);
    if (data[1] > 20) {
        r->extCharacteristics1 = u8At(data, len, 18);
        r->extCharacteristics2 = u8At(data, len, 19);
    }
    return 0;
}

int DmiSystemInfo_decode(unsigned char* pRecord, unsigned char* data, int index) {
    if (pRecord == nullptr || data == nullptr) return -1;
    auto* r = recordAt<_SMBIOS_SYSTEM_INFORMATION>(pRecord, index);
    int len = formattedLength(data);
    copyHeader(&r->header, data, len);
    // Tests on data[1] use the length the structure claims, while the reads use len, which is cut
    // to the table; the strings below need bytes 4 to 7.
    if (data[1] <= 7) return 0;
    decodeText(r->manufacturer, sizeof r->manufacturer, data, len, u8At(data, len, 4));
    decodeText(r->productName, sizeof r->productName, data, len, u8At(data, len, 5));
    decodeText(r->version, sizeof r->version, data, len, u8At(data, len, 6));
    decodeText(r->serialNumber, sizeof r->serialNumber, data, len, u8At(data, len, 7));
    if (data[1] <= 24) return 0;
    uint8_t u[16];
    for (int i = 0; i < 16; ++i) u[i] = u8At(data, len, 8 + i);
    uint16_t t = le16_get(u + 6);
    // Picks the byte order of the first three UUID fields from bytes 6 and 7. Stored as 11 D0, t
    // is 0xD011 and the fields are read big-endian; stored as D0 11, t is 0x11D0 and they stay
    // little-endian. Both print "11d0" as the third group.
    bool bigEndian = t != 0 && (t & 0x11D0) != 0x11D0 && (t & 0xD011) == 0xD011;
    uint32_t timeLow = bigEndian ? be32_get(u) : le32_get(u);
    uint16_t timeMid = bigEndian ? be16_get(u + 4) : le16_get(u + 4);
    uint16_t timeHigh = bigEndian ? be16_get(u + 6) : t;
    std::snprintf(r->systemUUID, sizeof r->systemUUID,
                  "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", timeLow, timeMid, timeHigh,
                  u[8], u[9], u[10], u[11], u[12], u[13], u[14], u[15]);
    r->wakeupType = u8At(data, len, 24);
    // SKU and family are string numbers at bytes 25 and 26, so both need a length of at least 27.
    if (data[1] <= 26) {
        oru_copy(r->skuNumber, ".");
        return 0;
    }
    decodeText(r->skuNumber, sizeof r->skuNumber, data, len, u8At(data, len, 25));
    decodeText(r->family, sizeof r->family, data, len, u8At(data, len, 26));
    return 0;
}

int DmiSystemSlot_Decode(unsigned char* pRecord, unsigned char* data, int index) {
    if (pRecord == nullptr || data == nullptr) return -1;
    auto* r = recordAt<_SMBIOS_SystemSlot>(pRecord, index);
    int len = formattedLength(data);
    copyHeader(&r->header, data, len);
    decodeText(r->slotDesignation, sizeof r->slotDesignation, data, len, u8At(data, len, 4));
    r->slotType = u8At(data, len, 5);
    r->dataBusWidth = u8At(data, len, 6);
    r->currentUsage = u8At(data, len, 7);
    r->slotLength = u8At(data, len, 8);
    r->slotID = u16At(data, len, 9);
    r->characteristics1 = u8At(data, len, 11);
    r->characteristics2 = u8At(data, len, 12);
    // Segment, bus and device/function occupy bytes 13 to 16; with a length of 14 to 16, those not
    // fully present read as 0.
    if (data[1] > 13) {
        r->segmentGroupNum = u16At(data, len, 13);
        r->busNum = u8At(data, len, 15);
        r->devFuncNum = u8At(data, len, 16);
    }
    return 0;
}

int DmiVantrelServerSystemId_decode(unsigned char* pRecord, unsigned char* data, int index) {
    if (pRecord == nullptr || data == nullptr) return -1;
    auto* r = recordAt<_ZMSMBIOS_SERV_SYS_ID>(pRecord, index);
    int len = formattedLength(data);
    copyHeader(&r->header, data, len);
    // Length 5 is the header plus one string number. With another length the text stays as
    // allocated, empty and not "Undefined".
    if (data[1] == 5) {
        decodeText(r->serverSystemIdStr, sizeof r->serverSystemIdStr, data, len,
                   u8At(data, len, 4));
    }
    return 0;
}

int DmiVantrelRackLocation_decode(unsigned char* pRecord, unsigned char* data, int index) {
    if (pRecord == nullptr || data == nullptr) return -1;
    auto* r = recordAt<_ZMSMBIOS_ZMT_RACK_INFO>(pRecord, index);
    int len = formattedLength(data);
    copyHeader(&r->header, data, len);
    if (data[1] <= 10) return 0;
    r->totalEnclosureBays = u8At(data, len, 8);
    r->usedEnclosureBays = u8At(data, len, 9);
    decodeText(r->rackName, sizeof r->rackName, data, len, u8At(data, len, 4));
    decodeText(r->enclosureName, sizeof r->enclosureName, data, len, u8At(data, len, 5));
    decodeText(r->enclosureModel, sizeof r->enclosureModel, data, len, u8At(data, len, 6));
    // The bay number is stored as a string, so its text is converted, unlike the two bay counts
    // above, which are plain bytes.
    const char* bay = _toString(reinterpret_cast<char*>(data), len, u8At(data, len, 7));
    r->enclosureBayNumber = static_cast<uint8_t>(oru_leading<unsigned long>(oru_view(bay)));
    decodeText(r->enclosureSerialNumber, sizeof r->enclosureSerialNumber, data, len,
               u8At(data, len, 10));
    return 0;
}

int DmiVantrelBladePortMap_decode(unsigned char* pRecord, unsigned char* data, int index) {
    if (pRecord == nullptr || data == nullptr) return -1;
    auto* r = recordAt<SMBIOS_NIC_PORT_MAP_INFO>(pRecord, index);
    int len = formattedLength(data);
    copyHeader(&r->header, data, len);
    if (data[1] < 6) return 0;
    r->byGbxTableVersion = u8At(data, len, 4);
    // Six bytes precede the 16-byte entries, so length 38 gives 2. The field keeps the full count
    // even when fewer entries are copied: length 102 gives 6, yet at most 4 are stored, and
    // readers must bound their loop by that.
    r->byIOBays = static_cast<uint8_t>((data[1] - 6) / 16);
    int entries = std::min<int>(r->byIOBays, 4);
    for (int i = 0; i < entries; ++i) {
        int off = 6 + 16 * i;
        // An entry that does not lie whole inside the clamped length is left zeroed.
        if (off + 16 > len) break;
        std::memcpy(&r->GbxConnectorEntry[i], data + off, 16);
    }
    return 0;
}
