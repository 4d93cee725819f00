// SMBIOS reader: loads the host's SMBIOS structure table once from the hypervisor's SMBIOS
// device, walks it, decodes a few standard and OEM record types and ties PCI locations to the
// BIOS's description of the device.
#pragma once

#include <sys/types.h>

#include <cstdint>

#define SMBIOS_DEVICE_PATH "/vmfs/devices/char/mem/smbios"
#define SMBIOS_BUFFER_SIZE 65536

// Raw structures as they stand in the table (packed, little-endian multi-byte fields).
#pragma pack(push, 1)

struct _SMBIOSEntryPoint {
    // Four characters with no terminating zero, so the anchor has to be compared by length and not
    // as a C string.
    char sAnchorString[4];  // "_SM_"
    uint8_t byChecksum;
    uint8_t byEPSLength;
    uint8_t byMajorVer;
    uint8_t byMinorVer;
    uint16_t wMaxStructSize;
    uint8_t byRevision;
    uint8_t byReserved[5];
    uint8_t sIntermediateAS[5];
    uint8_t byIntermediateCS;
    // Byte length of the whole structure table, all string sets included. It says where the walk
    // must stop, while wNumStructures only counts the structures.
    uint16_t wSTLength;
    uint32_t dwSTAddr;
    uint16_t wNumStructures;
    uint8_t byBCDRevision;
};

// Common start of every structure. byLength covers the header and the fixed fields but not the
// strings behind them, so the next structure begins only after the double zero that closes the
// string set.
struct SMBIOS_HEADER {
    uint8_t byType;
    uint8_t byLength;
    uint16_t wHandle;
};

// Raw slot record. Older firmware may deliver a shorter one, so byLength has to reach a field
// before it is read: wSegment needs at least 15 bytes, byDevFunc all 17.
struct _SMBIOS_SYSTEM_SLOTS {
    SMBIOS_HEADER header;
    // Number of a string in the set behind the record, counted from 1, with 0 for no string. The
    // decoded form, _SMBIOS_SystemSlot, carries the text itself.
    uint8_t bySlotDesignation;
    uint8_t bySlotType;
    uint8_t bySlotDataBusWidth;
    uint8_t byCurrentUsage;
    uint8_t bySlotLength;
    uint16_t wSlotID;
    uint8_t bySlotCharacteristics1;
    uint8_t bySlotCharacteristics2;
    uint16_t wSegment;
    uint8_t byBusNumber;
    // Example: 0x1A is device 3 (0x1A >> 3), function 2 (0x1A & 7).
    uint8_t byDevFunc;  // function in bits 0-2, device in bits 3-7
};

struct _SMBIOS_ONBOARD_DEVICES_EX_INFORMATION {
    SMBIOS_HEADER header;
    uint8_t byReference;
    // Example: 0x85 is an enabled device of type 5; mask with 0x7F before comparing types.
    uint8_t byDeviceType;  // type in bits 0-6, enabled in bit 7
    uint8_t byDevTypeInstance;
    uint16_t wSegment;
    uint8_t byBusNumber;
    uint8_t byDevFunc;  // function in bits 0-2, device in bits 3-7
};

// Short form of the type 203 record: 34 fixed bytes, then the strings. The Idx members are
// one-byte string numbers and hold no text.
struct _ZMSMBIOS_DEVICE_COR {
    SMBIOS_HEADER header;
    uint16_t devHandle;
    uint16_t smbusHandle;
    uint16_t pciVendor;
    uint16_t pciDevice;
    uint16_t pciSubVen;
    uint16_t pciSubDev;
    uint8_t pciClass;
    uint8_t pciSubClass;
    uint16_t parentHandle;
    uint16_t flags;
    uint8_t devType;
    uint8_t devLoc;
    uint8_t devInst;
    uint8_t devSubInst;
    uint8_t bay;
    uint8_t env;
    uint8_t uefiPathIdx;
    uint8_t uefiNameIdx;
    uint8_t NameIdx;
    uint8_t uefiLocIdx;
    uint16_t map2dev;
    // Marks where the string set starts; the real text runs on past this one byte. sizeof
    // therefore counts one byte more than the fixed part, 35 against 34.
    char strings[1];
};

// Long form of type 203, identical to the short one up to map2dev. Its two extra string numbers
// sit at offsets 34 and 35, where a short record already has string text, so the form must be
// known from byLength before they are read.
struct _ZMSMBIOS_DEVICE_COR2 {
    SMBIOS_HEADER header;
    uint16_t devHandle;
    uint16_t smbusHandle;
    uint16_t pciVendor;
    uint16_t pciDevice;
    uint16_t pciSubVen;
    uint16_t pciSubDev;
    uint8_t pciClass;
    uint8_t pciSubClass;
    uint16_t parentHandle;
    uint16_t flags;
    uint8_t devType;
    uint8_t devLoc;
    uint8_t devInst;
    uint8_t devSubInst;
    uint8_t bay;
    uint8_t env;
    uint8_t uefiPathIdx;
    uint8_t uefiNameIdx;
    uint8_t NameIdx;
    uint8_t uefiLocIdx;
    uint16_t map2dev;
    uint8_t partNumIdx;
    uint8_t serialNumIdx;
    char strings[1];
};

struct _ZMSMBIOS_FW_INV {
    SMBIOS_HEADER header;
    uint16_t devHandle;
    uint32_t fwPackageVer;
    uint8_t fwVerIdx;
    // Lies at offset 11, unaligned because of the packing. Read it through the packed struct or
    // le64_get, not through a plain uint64_t pointer.
    uint64_t Image_sz;
    uint64_t Image_flags;
    char strings[1];
};

struct _ZMSMBIOS_HD2_INV {
    SMBIOS_HEADER header;
    uint16_t devHandle;
    uint8_t hdd_type;
    uint64_t hdd_uuid;
    uint32_t hdd_capacity;
    uint8_t hdd_pon[16];
    uint8_t resrvd;
    uint8_t hdd_pow;
    uint8_t hdd_ff;
    uint8_t hdd_health;
    // This member and the next four are single bytes that refer to the string set; the text has to
    // be looked up there.
    uint8_t hdd_serial_str;
    uint8_t hdd_model_str;
    uint8_t hdd_FW_str;
    uint8_t hdd_location_str;
    uint8_t hdd_encrypt_str;
    char strings[1];
};

// Decoded records produced by getSmbiosRecordsByType. Text fields are zero-terminated.

struct _SMBIOS_BIOS_INFORMATION {
    SMBIOS_HEADER header;
    char vendor[128];
    char version[64];
    char releaseDate[64];
    uint32_t address;
    uint16_t romSize;
    uint8_t characteristics[8];
    uint8_t extCharacteristics1;
    uint8_t extCharacteristics2;
};

// Unlike the raw record, this form holds its texts inline at fixed sizes, so it stays readable
// without the table and its string set.
struct _SMBIOS_SYSTEM_INFORMATION {
    SMBIOS_HEADER header;
    char manufacturer[64];
    char productName[128];
    char version[128];
    char serialNumber[128];
    char systemUUID[255];
    uint8_t wakeupType;
    char skuNumber[128];
    char family[64];
};

struct _SMBIOS_SystemSlot {
    SMBIOS_HEADER header;
    char slotDesignation[128];
    uint8_t slotType;
    uint8_t dataBusWidth;
    uint8_t currentUsage;
    uint8_t slotLength;
    uint16_t slotID;
    uint8_t characteristics1;
    uint8_t characteristics2;
    uint16_t segmentGroupNum;
    uint8_t busNum;
    uint8_t devFuncNum;
};

struct _ZMSMBIOS_SERV_SYS_ID {
    SMBIOS_HEADER header;
    char serverSystemIdStr[32];
};

struct _ZMSMBIOS_ZMT_RACK_INFO {
    SMBIOS_HEADER header;
    char rackName[256];
    char enclosureName[128];
    char enclosureModel[128];
    uint8_t enclosureBayNumber;
    uint8_t totalEnclosureBays;
    uint8_t usedEnclosureBays;
    char enclosureSerialNumber[128];
};

// Two bytes per port. Bit-fields fill from the low bit on this little-endian platform: a first
// byte of 0x31 gives mezzPortNumber 1 and connection 3, a second byte of 0x83 gives
// portOffsetFromSVBBay 3 and bayWidth 1.
struct PortMapEntry {
    uint8_t mezzPortNumber : 2;
    uint8_t reserved1 : 2;
    uint8_t connection : 4;
    uint8_t portOffsetFromSVBBay : 5;
    uint8_t reserved2 : 2;
    uint8_t bayWidth : 1;
};

struct PortMap {
    PortMapEntry entry[8];
};

// The map has a fixed size of 4 connectors with 8 two-byte entries each: 64 bytes after the 6
// leading ones.
struct SMBIOS_NIC_PORT_MAP_INFO {
    SMBIOS_HEADER header;
    uint8_t byGbxTableVersion;
    uint8_t byIOBays;
    PortMap GbxConnectorEntry[4];
};

#pragma pack(pop)

// The checks catch lost packing or a changed field at compile time. Without packing the entry
// point would grow from 31 to 32 bytes, and a table looked for right behind it would be read one
// byte late.
static_assert(sizeof(_SMBIOSEntryPoint) == 31, "entry point layout");
static_assert(sizeof(_SMBIOS_SYSTEM_SLOTS) == 17, "type 9 layout");
static_assert(sizeof(_SMBIOS_ONBOARD_DEVICES_EX_INFORMATION) == 11, "type 41 layout");
static_assert(sizeof(_ZMSMBIOS_DEVICE_COR) == 35, "type 203 layout");
static_assert(sizeof(_ZMSMBIOS_DEVICE_COR2) == 37, "type 203 (long) layout");
static_assert(sizeof(_ZMSMBIOS_FW_INV) == 28, "type 240 layout");
static_assert(sizeof(_ZMSMBIOS_HD2_INV) == 45, "type 242 layout");
static_assert(sizeof(_SMBIOS_BIOS_INFORMATION) == 276, "decoded type 0");
static_assert(sizeof(_SMBIOS_SYSTEM_INFORMATION) == 900, "decoded type 1");
static_assert(sizeof(_SMBIOS_SystemSlot) == 144, "decoded type 9");
static_assert(sizeof(_ZMSMBIOS_SERV_SYS_ID) == 36, "decoded type 195");
static_assert(sizeof(_ZMSMBIOS_ZMT_RACK_INFO) == 647, "decoded type 204");
static_assert(sizeof(SMBIOS_NIC_PORT_MAP_INFO) == 70, "decoded type 222");

// Process-wide state of the reader.
extern unsigned char* psmbiosTableEP;
extern unsigned char* psmbiosTable;
extern int smbiosTableLength;
extern int smbiosInitialized;

int SmBiosInit(int smbiosOnly);
void SmBiosDeinit();

// Loads a table image as the device delivers it (entry point followed by the table) from memory
// instead of the device; same result codes as SmBiosInit. SmBiosInit reads the device into
// this.
int SmBiosLoad(const unsigned char* image, int length);

int getSmbiosRecordsByType(int recType, unsigned char** pRecord, int* pRecCount);
int allocMemForRecords(int recType, unsigned char** pRecord, int recordCount);

int SmbGetRecord(unsigned char** ppRecord);
int SmbGetRecordByType(u_char byType, u_short wCopy, void** ppRecord);
char* SmbGetStringByNumber(void* pRecord, u_short wString);
const char* _toString(char* data, int length, uint8_t str);

unsigned char* SmbGetPCIslot_rec(int bus);
unsigned char* SmbGetPCIemb_rec(int bus, int dev, int func);
char* SmbGetPciLocation(int bus, int device, int function);
char* SmbGetPartNumber(int bus, int device, int function);
char* SmbGetPciName(int bus, int device, int function);
// Takes 8-bit numbers where the neighbouring lookups take int, so a wider value is cut silently by
// the call: bus 256 arrives as 0.
char* SmbGetFwVer(uint8_t bus, uint8_t device, uint8_t function);
char* SmbGetHdLoc(char* SerialNo);

// The decoders take both record and output as plain bytes, so the compiler can't check that data
// really points to the decoded struct belonging to the record type.
int DmiBios_Decode(unsigned char* pRecord, unsigned char* data, int index);
int DmiSystemInfo_decode(unsigned char* pRecord, unsigned char* data, int index);
int DmiSystemSlot_Decode(unsigned char* pRecord, unsigned char* data, int index);
int DmiVantrelServerSystemId_decode(unsigned char* pRecord, unsigned char* data, int index);
int DmiVantrelRackLocation_decode(unsigned char* pRecord, unsigned char* data, int index);
int DmiVantrelBladePortMap_decode(unsigned char* pRecord, unsigned char* data, int index);
