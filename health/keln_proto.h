// The health-log feeder protocol (MPCH service 17): request and answer layout, the record codes
// with their descriptors, and the packing of a record's blob. Pure functions over bytes; the
// channel and the daemon's state live in kelnd.h.
#pragma once

#include <cstddef>
#include <cstdint>

// Every request and answer of the service is a 1008-byte buffer, little-endian.
constexpr size_t kKelnPacketSize = 1008;
constexpr uint16_t kKelnSvc = 17;
// The class allocation alone is written with 52 bytes.
constexpr size_t kKelnClassAllocSize = 52;

// Largest record blob (data part and texts).
constexpr int KELN_MAX_BLOB_SIZE = 962;
// Largest blob a LogKelnData packet carries (1008 - 32).
constexpr size_t kKelnMaxPacketBlob = 976;

// Request classes and codes.
constexpr uint32_t kKelnClassFeeder = 2;
constexpr uint32_t kKelnClassStatus = 3;
constexpr uint32_t kKelnReqFeeder = 1;  // register (name given) or release (handle only)
constexpr uint32_t kKelnReqSetCode = 3;
constexpr uint32_t kKelnReqDescriptor = 4;
constexpr uint32_t kKelnReqLogData = 6;
constexpr uint32_t kKelnReqLogArray = 7;
constexpr uint32_t kKelnReqAllocClass = 13;
constexpr uint32_t kKelnQuerySupported = 13;
constexpr uint32_t BB_GET_KELN_DISABLED = 7;
constexpr uint32_t BB_GET_KELN_STATUS = 11;
constexpr uint32_t kKelnSubCode = 2;   // descriptor of a code; also the SetKelnFeederCode sub-code
constexpr uint32_t kKelnSubField = 3;  // descriptor of a field

// Answers.
constexpr uint32_t kKelnAnswerOk = 0;
constexpr uint32_t kKelnAnswerInvalidHandle = 5;
constexpr uint32_t kKelnStatusCleared = 0x8000;
constexpr int kKelnDisabled = 9;  // what the disabled query reports for a disabled log

// Field offsets of requests and answers.
constexpr size_t kKelnOffClass = 8;
constexpr size_t kKelnOffCode = 12;
constexpr size_t kKelnOffParam = 16;
constexpr size_t kKelnOffClassName = 20;
constexpr size_t kKelnOffFeederClass = 48;
constexpr size_t kKelnOffFeederFlags = 52;
constexpr size_t kKelnOffFeederSize = 56;
constexpr size_t kKelnOffFeederCount = 60;
constexpr size_t kKelnOffSub = 20;
constexpr size_t kKelnOffDescLen = 24;
constexpr size_t kKelnOffDesc = 28;
constexpr size_t kKelnOffRecordCode = 28;
constexpr size_t kKelnOffDataLen = 20;
constexpr size_t kKelnOffBlob = 32;
constexpr size_t kKelnOffAnswerCode = 8;
constexpr size_t kKelnOffAnswerValue = 12;
constexpr size_t kKelnOffDisabledA = 28;
constexpr size_t kKelnOffDisabledB = 32;
constexpr size_t kKelnNameMax = 31;

// Feeders: both named "ORU" in the class "ORU".
constexpr const char kKelnClassName[] = "ORU";
constexpr const char kKelnFeederName[] = "ORU";
constexpr uint32_t kKelnArrayFeederFlags = 0x04000000;
constexpr uint32_t kKelnArrayBit = 0x08000000;
constexpr uint32_t kKelnArrayElementSize = 8;
constexpr int kKelnDefaultCpuCount = 1024;

// Descriptors: 96 bytes.
constexpr size_t kKelnDescSize = 96;
constexpr uint8_t kKelnDescCode = 0x84;
constexpr uint8_t kKelnDescField = 0x8C;
constexpr size_t kKelnDescNameMax = 87;

// Field types.
constexpr uint8_t kKelnTypeText = 1;
constexpr uint8_t kKelnTypeNumber = 2;
constexpr uint8_t kKelnTypeFlags = 6;

// Flags of a series of records.
constexpr uint16_t kKelnFlagFirst = 0x0001;
constexpr uint16_t kKelnFlagLast = 0x0002;

// Record codes.
enum KelnCode : int {
    BB_CODE_ORU_OS_BOOT = 1,
    BB_CODE_ORU_OS_SHUTDOWN = 2,
    BB_CODE_ORU_OS_INFORMATION = 3,
    BB_CODE_ORU_DRIVER = 5,
    BB_CODE_ORU_SERVICE = 6,
    BB_CODE_ORU_SOFTWARE = 7,
    BB_CODE_ORU_OS_CRASH = 8,
    BB_CODE_ORU_OS_EVENT = 9,
    BB_CODE_ORU_DEVICE_EVENT = 10,
    BB_CODE_ORU_OS_USAGE = 11,
    BB_CODE_ORU_MEMORY_USAGE = 12,
    BB_CODE_ORU_PROCESSOR_USAGE = 13,
    BB_CODE_ORU_NIC_LINK = 15,
    BB_CODE_ORU_DRIVER_CHANGE = 16,
    BB_CODE_ORU_SOFTWARE_CHANGE = 18,
    BB_CODE_ORU_OS_UPDATE = 19,
    BB_CODE_ORU_OS_UPDATE_CHANGE = 20,
    BB_CODE_ORU_OSVolume = 21,
    BB_CODE_ORU_OSVolume_USAGE = 22,
};

struct KelnFieldDef {
    const char* name;
    uint8_t type;
    uint8_t size;  // bytes; 0 for a text of the text list
};

struct KelnCodeDef {
    int code;
    const char* constName;  // "BB_CODE_ORU_DRIVER", for the failure messages
    const char* name;       // descriptor name
    uint8_t category;       // byte 4
    uint8_t size;           // byte 5
    const KelnFieldDef* fields;
    int fieldCount;
};

// The codes in upload order (19). Code 13's fields are built at run time (kelnProcessorFields).
extern const KelnCodeDef kKelnCodes[];
extern const int kKelnCodeCount;
const KelnCodeDef* kelnCodeDef(int code);
// The two fields of code 13: "PCPU 0 USED %" and "PCPU 0 UTIL %".
void kelnProcessorFields(char used[32], char util[32]);

// The feeder a code is logged through.
inline bool kelnArrayCode(int code) {
    return code == BB_CODE_ORU_PROCESSOR_USAGE;
}

// A descriptor as it travels (96 bytes).
struct bb_descriptor {
    uint8_t bytes[kKelnDescSize];
};
// Code descriptor of def for the class.
bb_descriptor kelnCodeDescriptor(const KelnCodeDef& def, int classNo);
// Field descriptor: the field's number counts from 0 within its code.
bb_descriptor kelnFieldDescriptor(const KelnCodeDef& def, int classNo, int fieldNo,
                                  const char* name, uint8_t type, uint8_t size);

// Packs a record's blob: the data part, each text with its zero byte, and one more zero byte
// when there was at least one text. Returns the blob's length, -1 when the data part is
// invalid (absent with a size, negative size) or larger than KELN_MAX_BLOB_SIZE, -2 when the
// texts make it pass KELN_MAX_BLOB_SIZE. out holds KELN_MAX_BLOB_SIZE bytes.
int kelnPackBlob(const void* data, int size, const char* const* texts, uint8_t* out);

// Little-endian words of a byte buffer (bounded by the caller's offsets).
void kelnPut16(uint8_t* p, uint16_t v);
void kelnPut32(uint8_t* p, uint32_t v);
void kelnPut64(uint8_t* p, uint64_t v);
uint32_t kelnGet32(const uint8_t* p);

// Request builders: fill a zeroed 1008-byte buffer.
struct KelnRequest {
    uint8_t bytes[kKelnPacketSize];
};
KelnRequest kelnRequest(uint16_t seqno, uint32_t reqClass, uint32_t code);
KelnRequest kelnClassAllocRequest(uint16_t seqno, const char* className);
KelnRequest kelnRegisterRequest(uint16_t seqno, const char* name, int classNo, uint32_t flags,
                                uint32_t size, const uint32_t* count);
KelnRequest kelnReleaseRequest(uint16_t seqno, int handle);
KelnRequest kelnDescriptorRequest(uint16_t seqno, int handle, uint32_t sub,
                                  const bb_descriptor& desc);
KelnRequest kelnSetCodeRequest(uint16_t seqno, int handle, int code);
// blob of len bytes (at most kKelnMaxPacketBlob).
KelnRequest kelnLogDataRequest(uint16_t seqno, bool array, int handle, const uint8_t* blob,
                               size_t len);
KelnRequest kelnStatusRequest(uint32_t code, int handle);
