// SAS data collection: MegaRAID-family controllers (host driver lsi_mr3) through the controller
// library named in "/opt/vize64/storlib.conf", tied to the host's adapters and device nodes by
// "localcli storage core adapter list" and "localcli storage core path list", with the drives'
// temperatures, hours and endurance read through the pass-through queries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string_view>

constexpr uint32_t kStorelibLoadFailed = 32770;
constexpr size_t kSasCtrlListLen = 260;
constexpr uint32_t kSasUnknown = 4294967295u;
constexpr size_t kSasMaxSlots = 256;  // slot map entries kept per enclosure

// The controller library's command block (40 bytes, little-endian fields).
struct StorelibCommand {
    uint8_t bytes[40];
};
void storelibCommandSet(StorelibCommand& c, uint8_t type, uint8_t cmd, uint32_t ctrlId,
                        uint16_t devId, void* data, uint32_t len);

struct SasBox {
    uint32_t ordinal;
    uint16_t enclDevId;
    uint32_t slotCount;
    uint32_t firstSlot;
    uint8_t kind;
    uint16_t held;  // record byte 28: zero when the enclosure holds no drives to list
    uint8_t connector;
    uint32_t connectorIdx;
    uint32_t hbaOrdinal;
    char connectorName[16];
    char sasAddress[17];
    char osName[256];
    char product[17];
    char revision[8];
    char vendor[9];
    char serial[41];
    uint16_t slotMap[kSasMaxSlots];  // device id per slot number; FFFFh empty
    SasBox* next;
};

struct SasPhyDrv {
    uint32_t index;
    uint32_t hbaOrdinal;
    uint8_t connector;
    uint32_t slot;
    uint8_t seen;
    uint16_t enclDevId;
    uint16_t devId;
    uint32_t sizeMB;
    uint32_t temperature;
    uint8_t driveType;
    uint8_t mediaType;
    uint8_t box;
    uint8_t bay;
    uint8_t status;
    uint8_t condition;
    uint8_t oldStatus;
    uint32_t usedRealloc;
    uint8_t membership;
    uint8_t rotSpeed;
    uint8_t hotPlug;
    uint8_t wearStatus;
    uint32_t powerOnHours;
    uint32_t enduranceUsed;
    uint32_t remainingHours;
    uint8_t const23, const24, const25;
    char osName[256];
    char connectorName[16];
    char location[80];
    char sasAddress[32];
    char model[41];
    char fwRev[5];
    char serial[41];
    char enclProduct[17];
    char enclRevision[8];
    char enclVendor[9];
    char enclSerial[41];
    SasPhyDrv* next;
};

struct SasHba {
    uint32_t ordinal;
    uint32_t ctrlId;
    uint32_t driveCounter;
    uint32_t bus;
    uint8_t device;
    uint8_t function;
    uint8_t status;
    uint8_t condition;
    uint8_t overall;
    uint8_t slot;
    uint8_t model;
    char serial[32];
    char firmware[96];
    char bios[32];
    char hwLocation[128];
    char adapterId[64];
    uint32_t drivesPresent;
    uint32_t boxCount;
    SasBox* boxes;
    SasPhyDrv* drives;
};

// ----- module -----

int getSasHosts();
int storelibApi(uint8_t* ctrlList);
void getSasData();
// The SAS lock (error-checking): 0 taken, -1 not (also when this thread holds it already).
int lock_sas_mutex();
// True while the SAS lock is taken (a table load then leaves its table as it is).
bool sas_lock_taken();
void unlock_sas_mutex();
int sasHbaCount();
SasHba* sasHba(int i);
// Forces the next getSasData; the first-load flag; the next status scan (suite clock).
void sasSetForceRefresh();
bool sasFirstLoad();
void sasSetFirstLoad(bool on);
time_t sasNextScan();
void sasSetNextScan(time_t t);
void sas_shutdown();

// ----- parsers and rules (pure) -----

// Controller information (1, 0) into the record: serial, firmware, BIOS, model, drives present.
void sasParseControllerInfo(const uint8_t* info, size_t len, SasHba* hba);
// PCI location (1, 11).
void sasParsePciInfo(const uint8_t* info, size_t len, SasHba* hba);
// Size in megabytes from the block count and block size.
uint32_t sasDriveSizeMB(uint64_t blocks, uint16_t blockSize);
// Fills a drive record from the drive information (512 bytes), its list entry (24 bytes), the
// connector name and the membership answer (memberRc 0 when the query succeeded).
void sasFillDrive(SasPhyDrv* d, const uint8_t* info, size_t infoLen, const uint8_t* entry,
                  const char* connectorName, int memberRc, int memberCount);
uint8_t sasConditionOf(uint8_t status);
// True for the statuses of a drive no longer found (6 to 9, 11, 13).
bool sasIsMissingStatus(uint8_t status);
// The status of a drive no longer found (0 and 1 stay; others stay as they are).
uint8_t sasMissingStatus(uint8_t status, bool* changed);
// Folds one drive into the controller's overall condition.
uint8_t sasFoldOverall(uint8_t overall, uint8_t membership, uint8_t condition);
// An adapter-list line: bus, device, function and the "sas." word; false when it names none.
bool sasParseAdapterLine(std::string_view line, unsigned* bus, unsigned* dev, unsigned* fn,
                         char* uid, size_t uidSize);
// A path-list line: the SAS address (without "sas.") and the device name; false when the line
// gives no device name.
bool sasParsePathLine(std::string_view line, char* addr, size_t addrSize, char* dev,
                      size_t devSize);
// Remaining-hours estimate from power-on hours and endurance used.
uint32_t sasRemainingHours(uint32_t hours, uint32_t wear);
// Wear status for an endurance-used percentage.
uint8_t sasWearStatus(uint32_t wear);
// Placement from the location: 2 internal, 3 external, 1 otherwise.
long sasPlacement(const char* location);

// One record of the enclosure list (09010000h), checked against the bytes that arrived.
struct SasEnclRecord {
    uint32_t length;
    uint16_t enclDevId;
    uint16_t slotCount;
    uint8_t kind;
    uint8_t connector;
    uint16_t firstSlot;
    uint16_t held;
    const uint8_t* slotMap;  // slotMapEntries u16 entries
    size_t slotMapEntries;
};
// The records of a list buffer in order, up to count; returns how many were whole.
size_t sasParseEnclosureList(const uint8_t* buf, size_t len, SasEnclRecord* out, size_t max);
// Connector names (07030000h): the count of names copied into names[max][16].
size_t sasParseConnectorNames(const uint8_t* buf, size_t len, char (*names)[16], size_t max);
