/*
 * Builds the byte layouts of the health-record protocol in memory and sends nothing itself. The
 * kKelnCodes table ties each record code to its category and fields, and the descriptor functions
 * turn its rows into fixed-size descriptors. kelnPackBlob joins a record's data part and texts
 * into one blob, which kelnLogDataRequest places in a request. All request builders start from
 * kelnRequest, which zeroes the packet and fills the common header, and then add their own
 * parameters. Numbers go through the kelnPut functions, so the layout does not depend on the
 * host's byte order.
 */
#include "health/keln_proto.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr uint8_t T = kKelnTypeText;
constexpr uint8_t N = kKelnTypeNumber;
constexpr uint8_t F = kKelnTypeFlags;

// The order and sizes must match the bytes of the data part: two 1-byte and six 2-byte numbers
// make the 14 bytes of kelnOsInfoData. Texts of size 0 take no room there; they follow as
// zero-ended strings in the blob, in table order.
constexpr KelnFieldDef kOsInfo[] = {
    {"Type", N, 1},          {"Vendor", N, 1},        {"Bits", N, 2},
    {"Major Version", N, 2}, {"Minor Version", N, 2}, {"Build Number", N, 2},
    {"Patch Number", N, 2},  {"Service Pack", N, 2},  {"OS Name", T, 0},
    {"OS Version", T, 0},
};
// 2 + 8 = 10 bytes of data, as kelnVolumeData fills them, then three texts.
constexpr KelnFieldDef kVolume[] = {
    {"Index", N, 2},       {"Maximum Capacity", N, 8}, {"Volume Identifier", T, 0},
    {"Volume Name", T, 0}, {"Capacity Unit", T, 0},
};
// Shared by the driver, driver change and service codes, so a change here alters all three
// records.
constexpr KelnFieldDef kDriver[] = {
    {"Flags", F, 2},   {"Name", T, 0},      {"File", T, 0},
    {"Version", T, 0}, {"Timestamp", T, 0}, {"Vendor", T, 0},
};
// The vendor comes first here but last in kDriver, so text lists for the two cannot be swapped.
constexpr KelnFieldDef kSoftware[] = {
    {"Flags", F, 2}, {"Vendor", T, 0}, {"Name", T, 0}, {"Version", T, 0}, {"Timestamp", T, 0},
};
constexpr KelnFieldDef kOsUpdate[] = {
    {"Flags", F, 2},
    {"Description", T, 0},
    {"Identifier", T, 0},
    {"Timestamp", T, 0},
};
constexpr KelnFieldDef kOsCrash[] = {
    {"Bug Check Code", N, 8},    {"Bug Check Data #1", N, 8}, {"Bug Check Data #2", N, 8},
    {"Bug Check Data #3", N, 8}, {"Bug Check Data #4", N, 8}, {"Message", T, 0},
};
constexpr KelnFieldDef kOsEvent[] = {
    {"Severity", N, 1}, {"Log Type", N, 1}, {"Repeat Count", N, 2},
    {"ID", N, 4},       {"Source", T, 0},   {"Message", T, 0},
};
constexpr KelnFieldDef kDeviceEvent[] = {
    {"Event Type", N, 1},
    {"Location", T, 0},
    {"ID", T, 0},
    {"Name", T, 0},
};
// Five 4-byte numbers, the 20 bytes of kelnOsUsageData.
constexpr KelnFieldDef kOsUsage[] = {
    {"Cartel Count", N, 4},         {"World Count", N, 4},           {"CPU Load Avg (1 min)", N, 4},
    {"CPU Load Avg (5 min)", N, 4}, {"CPU Load Avg (15 min)", N, 4},
};
// Four 8-byte numbers, the 32 bytes of kelnMemoryUsageData.
constexpr KelnFieldDef kMemoryUsage[] = {
    {"Physical Memory MBytes Used", N, 8},
    {"Physical Memory MBytes Free", N, 8},
    {"Kernel Memory MBytes Used", N, 8},
    {"NonKernel Memory MBytes Used", N, 8},
};
// The identifier travels in the data part as a zero-filled 64-byte text.
constexpr KelnFieldDef kVolumeUsage[] = {
    {"Volume Utilization", N, 1},
    {"Volume Identifier", T, 64},
};
constexpr KelnFieldDef kNicLink[] = {
    {"Interface", N, 4},
    {"Flags", F, 2},
};

// Expands to two initialisers, the array and its element count, for example kOsInfo and 10. It
// needs a real array; with a pointer the division would give a wrong count.
#define FIELDS(a) a, static_cast<int>(sizeof a / sizeof a[0])

}  // namespace

// The rows with category 0x24 are also the only ones with a nonzero size, which is the width of
// each of their values: 4, 8 and 4 bytes. Processor usage has a field count of 2 but no field
// table, because its names come from kelnProcessorFields; code walking the fields must allow for
// the null pointer.
const KelnCodeDef kKelnCodes[] = {
    {BB_CODE_ORU_OS_BOOT, "BB_CODE_ORU_OS_BOOT", "OS Boot", 3, 0, nullptr, 0},
    {BB_CODE_ORU_OS_SHUTDOWN, "BB_CODE_ORU_OS_SHUTDOWN", "OS Shutdown", 3, 0, nullptr, 0},
    {BB_CODE_ORU_OS_INFORMATION, "BB_CODE_ORU_OS_INFORMATION", "OS Info", 5, 0, FIELDS(kOsInfo)},
    {BB_CODE_ORU_OSVolume, "BB_CODE_ORU_OSVolume", "OS Logical Disk", 5, 0, FIELDS(kVolume)},
    {BB_CODE_ORU_DRIVER, "BB_CODE_ORU_DRIVER", "Driver", 5, 0, FIELDS(kDriver)},
    {BB_CODE_ORU_DRIVER_CHANGE, "BB_CODE_ORU_DRIVER_CHANGE", "Driver Change", 5, 0,
     FIELDS(kDriver)},
    {BB_CODE_ORU_SERVICE, "BB_CODE_ORU_SERVICE", "Service", 5, 0, FIELDS(kDriver)},
    {BB_CODE_ORU_SOFTWARE, "BB_CODE_ORU_SOFTWARE", "Software", 5, 0, FIELDS(kSoftware)},
    {BB_CODE_ORU_SOFTWARE_CHANGE, "BB_CODE_ORU_SOFTWARE_CHANGE", "Software Change", 5, 0,
     FIELDS(kSoftware)},
    {BB_CODE_ORU_OS_UPDATE, "BB_CODE_ORU_OS_UPDATE", "OS Update", 5, 0, FIELDS(kOsUpdate)},
    {BB_CODE_ORU_OS_UPDATE_CHANGE, "BB_CODE_ORU_OS_UPDATE_CHANGE", "OS Update Change", 5, 0,
     FIELDS(kOsUpdate)},
    {BB_CODE_ORU_OS_CRASH, "BB_CODE_ORU_OS_CRASH", "OS Crash", 1, 0, FIELDS(kOsCrash)},
    {BB_CODE_ORU_OS_EVENT, "BB_CODE_ORU_OS_EVENT", "OS Event", 1, 0, FIELDS(kOsEvent)},
    {BB_CODE_ORU_DEVICE_EVENT, "BB_CODE_ORU_DEVICE_EVENT", "Device Event", 3, 0,
     FIELDS(kDeviceEvent)},
    {BB_CODE_ORU_OS_USAGE, "BB_CODE_ORU_OS_USAGE", "OS Usage", 0x24, 4, FIELDS(kOsUsage)},
    {BB_CODE_ORU_MEMORY_USAGE, "BB_CODE_ORU_MEMORY_USAGE", "Memory Usage", 0x24, 8,
     FIELDS(kMemoryUsage)},
    {BB_CODE_ORU_OSVolume_USAGE, "BB_CODE_ORU_OSVolume_USAGE", "OS Logical Disk Usage", 4, 0,
     FIELDS(kVolumeUsage)},
    {BB_CODE_ORU_PROCESSOR_USAGE, "BB_CODE_ORU_PROCESSOR_USAGE", "Processor Usage", 0x24, 4,
     nullptr, 2},
    {BB_CODE_ORU_NIC_LINK, "BB_CODE_ORU_NIC_LINK", "NIC Link", 2, 0, FIELDS(kNicLink)},
};
const int kKelnCodeCount = static_cast<int>(sizeof kKelnCodes / sizeof kKelnCodes[0]);

// Returns a pointer into the static table, valid for the whole run, or null for a code the table
// does not hold, so callers must check it.
const KelnCodeDef* kelnCodeDef(int code) {
    for (const KelnCodeDef& d : kKelnCodes) {
        if (d.code == code) return &d;
    }
    return nullptr;
}

// Gives "PCPU 0 USED %" and "PCPU 0 UTIL %", the names for the two values of the processor usage
// record. The number is fixed at 0, so each call gives the same pair.
void kelnProcessorFields(char used[32], char util[32]) {
    char base[16];
    std::snprintf(base, sizeof base, "PCPU %d", 0);
    std::snprintf(used, 32, "%s USED %%", base);
    std::snprintf(util, 32, "%s UTIL %%", base);
}

namespace {

// Common layout of both descriptor kinds: eight header bytes, then the name. Class, code and field
// numbers get one byte each, so only values from 0 to 255 survive the casts.
bb_descriptor descriptor(uint8_t kind, int classNo, int code, int fieldNo, uint8_t b4, uint8_t b5,
                         const char* name) {
    bb_descriptor d{};
    d.bytes[0] = kind;
    d.bytes[1] = static_cast<uint8_t>(classNo);
    d.bytes[2] = static_cast<uint8_t>(code);
    d.bytes[3] = static_cast<uint8_t>(fieldNo);
    d.bytes[4] = b4;
    d.bytes[5] = b5;
    d.bytes[6] = 1;
    d.bytes[7] = 0;
    // A longer name is cut at the limit. The descriptor starts zeroed, so the bytes after a
    // shorter name are zero.
    size_t n = strnlen(name, kKelnDescNameMax);
    std::memcpy(d.bytes + 8, name, n);
    return d;
}

}  // namespace

// Field number 0 goes with the code itself, and the category byte is stored whole, unlike in a
// field descriptor.
bb_descriptor kelnCodeDescriptor(const KelnCodeDef& def, int classNo) {
    return descriptor(kKelnDescCode, classNo, def.code, 0, def.category, def.size, def.name);
}

bb_descriptor kelnFieldDescriptor(const KelnCodeDef& def, int classNo, int fieldNo,
                                  const char* name, uint8_t type, uint8_t size) {
    // The low half keeps the category's low four bits and the high half takes the type: category
    // 0x24 with a type value of 3 would give 0x34. A type must therefore be below 16.
    auto b4 = static_cast<uint8_t>((def.category & 0x0F) | (type << 4));
    return descriptor(kKelnDescField, classNo, def.code, fieldNo, b4, size, name);
}

// Returns the blob's length, -1 for a bad data part or -2 when the texts do not fit. out needs
// room for KELN_MAX_BLOB_SIZE bytes, and texts must end with a null pointer. After -2 out may
// already hold the data and some texts, so its contents must not be used.
int kelnPackBlob(const void* data, int size, const char* const* texts, uint8_t* out) {
    if ((data == nullptr && size != 0) || size < 0) return -1;
    if (size > KELN_MAX_BLOB_SIZE) return -1;
    if (size > 0) std::memcpy(out, data, static_cast<size_t>(size));
    int total = size;
    // Without texts there is no final zero byte either, so the length is exactly size.
    if (texts == nullptr || texts[0] == nullptr) return total;
    for (int i = 0; texts[i] != nullptr; ++i) {
        size_t n = std::strlen(texts[i]);
        // The text, its zero byte and the final zero byte must fit.
        if (n + 2 > static_cast<size_t>(KELN_MAX_BLOB_SIZE - total)) return -2;
        std::memcpy(out + total, texts[i], n + 1);
        // Counts the text and its zero byte. The check above leaves one byte spare each time, so
        // total stays below the maximum and the final zero fits.
        total += static_cast<int>(n + 1);
    }
    // Ends the list of texts: 2 data bytes with "ab" and "c" give 2 + 3 + 2 + 1 = 8.
    out[total++] = 0;
    return total;
}

// Low byte first: 0x1234 is stored as 34 12. Writing single bytes also means p needs no alignment.
void kelnPut16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void kelnPut32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void kelnPut64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t kelnGet32(const uint8_t* p) {
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more shifted by
    // 24 would not fit.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

namespace {

// Writes no zero byte of its own and relies on the request being zeroed. Names beyond kKelnNameMax
// are cut.
void putName(uint8_t* p, const char* name) {
    std::memcpy(p, name, strnlen(name, kKelnNameMax));
}

}  // namespace

// The request starts zeroed, so parameters a builder leaves out are sent as 0. The first two bytes
// stay 0 except in a class allocation, which puts its size there.
KelnRequest kelnRequest(uint16_t seqno, uint32_t reqClass, uint32_t code) {
    KelnRequest r{};
    kelnPut16(r.bytes + 0, 0);
    kelnPut16(r.bytes + 2, seqno);
    kelnPut16(r.bytes + 4, 0);
    kelnPut16(r.bytes + 6, kKelnSvc);
    kelnPut32(r.bytes + kKelnOffClass, reqClass);
    kelnPut32(r.bytes + kKelnOffCode, code);
    return r;
}

KelnRequest kelnClassAllocRequest(uint16_t seqno, const char* className) {
    KelnRequest r = kelnRequest(seqno, kKelnClassFeeder, kKelnReqAllocClass);
    // Replaces the 0 that kelnRequest left in the first two bytes, so it must come after that
    // call.
    kelnPut16(r.bytes, static_cast<uint16_t>(kKelnClassAllocSize));
    putName(r.bytes + kKelnOffClassName, className);
    return r;
}

KelnRequest kelnRegisterRequest(uint16_t seqno, const char* name, int classNo, uint32_t flags,
                                uint32_t size, const uint32_t* count) {
    KelnRequest r = kelnRequest(seqno, kKelnClassFeeder, kKelnReqFeeder);
    // The name takes the place where the requests for an existing feeder carry its handle.
    putName(r.bytes + kKelnOffParam, name);
    kelnPut32(r.bytes + kKelnOffFeederClass, static_cast<uint32_t>(classNo));
    kelnPut32(r.bytes + kKelnOffFeederFlags, flags);
    kelnPut32(r.bytes + kKelnOffFeederSize, size);
    // A null count leaves the word at 0, so it gives the same bytes as a count of 0.
    if (count != nullptr) kelnPut32(r.bytes + kKelnOffFeederCount, *count);
    return r;
}

// Has the same class and code as kelnRegisterRequest; the parameter area differs, starting with
// the handle instead of a name.
KelnRequest kelnReleaseRequest(uint16_t seqno, int handle) {
    KelnRequest r = kelnRequest(seqno, kKelnClassFeeder, kKelnReqFeeder);
    kelnPut32(r.bytes + kKelnOffParam, static_cast<uint32_t>(handle));
    return r;
}

KelnRequest kelnDescriptorRequest(uint16_t seqno, int handle, uint32_t sub,
                                  const bb_descriptor& desc) {
    KelnRequest r = kelnRequest(seqno, kKelnClassFeeder, kKelnReqDescriptor);
    kelnPut32(r.bytes + kKelnOffParam, static_cast<uint32_t>(handle));
    kelnPut32(r.bytes + kKelnOffSub, sub);
    // The length word and the copy below use the same constant and must stay in step.
    kelnPut32(r.bytes + kKelnOffDescLen, kKelnDescSize);
    std::memcpy(r.bytes + kKelnOffDesc, desc.bytes, kKelnDescSize);
    return r;
}

KelnRequest kelnSetCodeRequest(uint16_t seqno, int handle, int code) {
    KelnRequest r = kelnRequest(seqno, kKelnClassFeeder, kKelnReqSetCode);
    kelnPut32(r.bytes + kKelnOffParam, static_cast<uint32_t>(handle));
    // The sub-code is fixed here, while kelnDescriptorRequest takes it from its caller.
    kelnPut32(r.bytes + kKelnOffSub, kKelnSubCode);
    kelnPut32(r.bytes + kKelnOffRecordCode, static_cast<uint32_t>(code));
    return r;
}

KelnRequest kelnLogDataRequest(uint16_t seqno, bool array, int handle, const uint8_t* blob,
                               size_t len) {
    KelnRequest r =
        kelnRequest(seqno, kKelnClassFeeder, array ? kKelnReqLogArray : kKelnReqLogData);
    // A longer blob is cut without notice, and the length word then holds the shortened length.
    // Callers that need every byte must check the length beforehand.
    if (len > kKelnMaxPacketBlob) len = kKelnMaxPacketBlob;
    kelnPut32(r.bytes + kKelnOffParam, static_cast<uint32_t>(handle));
    kelnPut32(r.bytes + kKelnOffDataLen, static_cast<uint32_t>(len));
    // With len 0 the blob is not touched, so it may be null then.
    if (len > 0) std::memcpy(r.bytes + kKelnOffBlob, blob, len);
    return r;
}

// Status requests use sequence number 0. The handle is sent for BB_GET_KELN_STATUS alone; with
// other codes it is ignored and the parameter stays 0.
KelnRequest kelnStatusRequest(uint32_t code, int handle) {
    KelnRequest r = kelnRequest(0, kKelnClassStatus, code);
    if (code == BB_GET_KELN_STATUS)
        kelnPut32(r.bytes + kKelnOffParam, static_cast<uint32_t>(handle));
    return r;
}
