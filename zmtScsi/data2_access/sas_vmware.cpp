#include "zmtScsi/data2_access/sas_vmware.h"

#include <dlfcn.h>
#include <pthread.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/pci_lib.h"
#include "common/utils.h"
#include "platform/clock.h"
#include "platform/command.h"
#include "platform/host_root.h"
#include "toolkit/support.h"
#include "zmtScsi/data2_access/sg_query.h"

namespace {

using ProcessLibCommandFn = uint32_t (*)(void*);

// Seconds. Used for the refresh gate in getSasData and for the next scan time that getSasHosts
// sets.
constexpr time_t kRefreshPeriod = 120;
constexpr const char* kConfFile = "/opt/vize64/storlib.conf";
constexpr const char* kAdapterCmd = "localcli storage core adapter list | grep lsi_mr3";
constexpr const char* kPathCmd = "localcli storage core path list";

SasHba* g_hbas = nullptr;
// Length of g_hbas. sasHba checks its index against this, so the count and the array must change
// together.
int g_count = 0;
// Stays 0 until the library has delivered its controller list, so each further getSasHosts call
// tries the set-up again.
int sasInitialized = 0;
// One-shot: the next getSasData call ignores the time gate and clears it.
bool g_force = false;
time_t g_nextRefresh = 0;
// Stored for callers through sasNextScan and sasSetNextScan; nothing in getSasData looks at it.
time_t g_nextScan = 0;
bool g_firstLoad = false;
void* g_lib = nullptr;
bool g_loaded = false;
// While null, both command helpers return kStorelibLoadFailed without calling into the library.
ProcessLibCommandFn g_entry = nullptr;
// Holds a 16-bit controller count at offset 0 and the 32-bit controller ids from offset 4 on.
uint8_t g_ctrlList[kSasCtrlListLen];
pthread_mutex_t g_lock;
bool g_lockMade = false;

// Error checking makes a second lock by the same thread return an error, which lock_sas_mutex
// reports as -1, instead of hanging the agent. The flag keeps repeated getSasHosts calls from
// initialising a mutex that may be in use.
void makeLock() {
    if (g_lockMade) return;
    pthread_mutexattr_t a;
    pthread_mutexattr_init(&a);
    pthread_mutexattr_settype(&a, PTHREAD_MUTEX_ERRORCHECK);
    pthread_mutex_init(&g_lock, &a);
    pthread_mutexattr_destroy(&a);
    g_lockMade = true;
}

// One library command; a failed one leaves its buffer zeroed.
uint32_t libCommand(uint8_t type, uint8_t cmd, uint32_t ctrlId, uint16_t devId, void* data,
                    uint32_t len) {
    // Clearing first matters because libraryPass and drivePass parse their buffers without looking
    // at the result: after a failure they then read zeros, not leftover stack bytes.
    if (data != nullptr && len > 0) std::memset(data, 0, len);
    if (g_entry == nullptr) return kStorelibLoadFailed;
    StorelibCommand c;
    storelibCommandSet(c, type, cmd, ctrlId, devId, data, len);
    uint32_t rc = g_entry(&c);
    // A failing call may have written part of its answer, so the buffer is cleared once more.
    if (rc != 0 && data != nullptr && len > 0) std::memset(data, 0, len);
    return rc;
}

// A firmware command through (6, 3): the 36-byte frame points at the data.
uint32_t firmwareCommand(uint32_t ctrlId, uint32_t opcode, void* data, uint32_t len) {
    uint8_t frame[36] = {};
    // Frame layout: data length at 0, opcode at 4, and the data's 64-bit address at 28, which ends
    // exactly at byte 36. The frame itself is what the library command carries as its buffer.
    le32_put(frame, len);
    le32_put(frame + 4, opcode);
    frame[12] = 2;
    frame[16] = opcode == 0x09010000u ? 1 : 0;
    le64_put(frame + 28, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(data)));
    // data must not be null here, unlike in libCommand. It is cleared before the call and again
    // after a failure, so a caller sees either a complete answer or zeros.
    std::memset(data, 0, len);
    StorelibCommand c;
    storelibCommandSet(c, 6, 3, ctrlId, 0, frame, sizeof frame);
    if (g_entry == nullptr) return kStorelibLoadFailed;
    uint32_t rc = g_entry(&c);
    if (rc != 0) std::memset(data, 0, len);
    return rc;
}

SasBox* findBox(SasHba& h, uint16_t enclDevId) {
    for (SasBox* b = h.boxes; b != nullptr; b = b->next)
        if (b->enclDevId == enclDevId) return b;
    return nullptr;
}

// ----- library pass -----

void enclosurePass(SasHba& h, const uint8_t* pdList, size_t pdLen) {
    uint8_t head[40];
    // Asks twice: this short read brings the total length and the count, the second one fetches
    // the whole list into a buffer of that length. A failure in either leaves the boxes of the
    // previous refresh unchanged.
    if (firmwareCommand(h.ctrlId, 0x09010000u, head, sizeof head) != 0) return;
    uint32_t total = le32_get(head);
    uint32_t count = le32_get(head + 4);
    // The length comes from the reply, so it is held between the 8-byte header and 1 MiB before
    // memory is allocated for it.
    if (count == 0 || total < 8 || total > (1u << 20)) return;
    std::vector<uint8_t> list(total);
    if (firmwareCommand(h.ctrlId, 0x09010000u, list.data(), total) != 0) return;
    // The list may change between the two commands, so the smaller count wins: 3 in the first
    // reply and 2 in the second give 2.
    count = std::min<uint32_t>(count, le32_get(list.data() + 4));
    // At most 256 records are parsed. Their slotMap pointers point into list, which must therefore
    // outlive the loop below.
    std::vector<SasEnclRecord> recs(std::min<uint32_t>(count, 256));
    size_t n = sasParseEnclosureList(list.data(), list.size(), recs.data(), recs.size());

    uint8_t names[168];
    char connectors[8][16] = {};
    size_t nameCount = 0;
    // If the names cannot be read, nameCount stays 0 and the boxes keep the connector names they
    // had.
    if (firmwareCommand(h.ctrlId, 0x07030000u, names, sizeof names) == 0) {
        nameCount = sasParseConnectorNames(names, sizeof names, connectors, 8);
    }
    // Boxes are created in list order when the controller has none yet. Later refreshes look them
    // up by enclosure device id and update held slots, connector and slot map, while id, slot
    // count, first slot and kind stay as first read.
    bool first = h.boxes == nullptr;
    SasBox** tail = &h.boxes;
    for (size_t i = 0; i < n; ++i) {
        const SasEnclRecord& r = recs[i];
        SasBox* b = nullptr;
        if (first) {
            b = static_cast<SasBox*>(std::calloc(1, sizeof(SasBox)));
            if (b == nullptr) break;
            b->ordinal = static_cast<uint32_t>(i);
            b->enclDevId = r.enclDevId;
            b->slotCount = r.slotCount;
            b->firstSlot = r.firstSlot;
            b->kind = r.kind;
            *tail = b;
            tail = &b->next;
        } else {
            b = findBox(h, r.enclDevId);
            if (b == nullptr) break;
        }
        b->held = r.held;
        b->connector = r.connector;
        b->connectorIdx = r.connector;
        b->hbaOrdinal = h.ordinal;
        if (r.connector < nameCount) oru_copy(b->connectorName, connectors[r.connector]);
        // 0xFFFF marks a slot without a device, which drivePass skips. Filling the whole map first
        // removes drives of the previous refresh from slots that the new record no longer covers.
        std::fill(std::begin(b->slotMap), std::end(b->slotMap), 0xFFFF);
        for (size_t k = 0; k < std::min(r.slotMapEntries, kSasMaxSlots); ++k) {
            b->slotMap[k] = le16_get(r.slotMap + 2 * k);
        }
        // An enclosure of kind 2 has its own entry in the drive list, found by its device id. The
        // address is written as 16 lowercase hex digits, high half first, because enclosureNodes
        // compares it as text with the path listing.
        if (b->kind == 2) {
            uint32_t pdCount = le32_get(pdList + 4);
            for (uint32_t e = 0; e < pdCount && 8 + 24 * (e + 1) <= pdLen; ++e) {
                const uint8_t* ent = pdList + 8 + 24 * e;
                if (le16_get(ent) != b->enclDevId) continue;
                uint64_t a = le64_get(ent + 8);
                oru_format(b->sasAddress, sizeof b->sasAddress, "%08x%08x",
                           static_cast<unsigned>(a >> 32), static_cast<unsigned>(a));
                break;
            }
        }
    }
    if (first) h.boxCount = static_cast<uint32_t>(n);
}

// The pair of enclosure and device id identifies a drive; while both stay the same, its record and
// index survive from refresh to refresh.
SasPhyDrv* findDrive(SasHba& h, uint16_t encl, uint16_t dev) {
    for (SasPhyDrv* d = h.drives; d != nullptr; d = d->next)
        if (d->enclDevId == encl && d->devId == dev) return d;
    return nullptr;
}

SasPhyDrv* newDrive(SasHba& h, const SasBox& b, uint32_t slot) {
    auto* d = static_cast<SasPhyDrv*>(std::calloc(1, sizeof(SasPhyDrv)));
    if (d == nullptr) return nullptr;
    // The counter just grows, so a removed drive's index is not given out again: with drives 1 to
    // 3 and drive 2 removed, the next one becomes 4.
    d->index = ++h.driveCounter;
    d->connector = b.connector;
    d->slot = slot;
    d->status = 2;
    d->condition = 2;
    // Walks by pointer to link, so putting the drive at the head needs no special case, and keeps
    // the list in rising index order.
    SasPhyDrv** at = &h.drives;
    while (*at != nullptr && (*at)->index < d->index) at = &(*at)->next;
    d->next = *at;
    *at = d;
    return d;
}

void drivePass(SasHba& h, const uint8_t* pdList, size_t pdLen) {
    // The reported count is cut to what the buffer can hold; the 6152 bytes passed by libraryPass
    // leave room for (6152 - 8) / 24 = 256 entries.
    uint32_t pdCount =
        std::min<uint32_t>(le32_get(pdList + 4), static_cast<uint32_t>((pdLen - 8) / 24));
    if (pdCount == 0) return;
    uint32_t walked = 0;
    for (SasBox* b = h.boxes; b != nullptr && walked < h.boxCount; b = b->next, ++walked) {
        if (b->held == 0) continue;
        // Slot numbers index the map directly. With firstSlot 1 and slotCount 8 the loop reads
        // slotMap[1] to slotMap[8], which is why the parser accepts one map entry more than there
        // are slots.
        for (uint32_t k = b->firstSlot; k < b->firstSlot + b->slotCount; ++k) {
            if (k >= kSasMaxSlots) break;  // never past the slot map
            uint16_t dev = b->slotMap[k];
            if (dev == 0xFFFF) continue;
            // The list entry of the slot's drive; a slot whose device the list does not
            // hold is passed over (another drive's entry would describe the wrong drive).
            const uint8_t* entry = nullptr;
            for (uint32_t e = 0; e < pdCount; ++e) {
                const uint8_t* ent = pdList + 8 + 24 * e;
                // An entry whose device id equals its enclosure id is the enclosure itself, not a
                // drive in it, and must not match a slot.
                if (le16_get(ent) == dev && le16_get(ent + 2) == b->enclDevId &&
                    le16_get(ent) != le16_get(ent + 2)) {
                    entry = ent;
                    break;
                }
            }
            if (entry == nullptr) continue;
            uint16_t encl = le16_get(entry + 2);
            uint16_t id = le16_get(entry);
            SasPhyDrv* d = findDrive(h, encl, id);
            // A known drive is refreshed in place and keeps its index and device name until
            // driveNodes renews the name; an unknown one gets a new record.
            if (d == nullptr) d = newDrive(h, *b, k);
            if (d == nullptr) continue;
            uint8_t info[512];
            // The result is not checked: a failure leaves zeros, from which sasFillDrive gets an
            // empty model and so sets status 4.
            libCommand(2, 0, h.ctrlId, id, info, sizeof info);
            uint8_t member[260];
            int memberRc = static_cast<int>(libCommand(2, 16, h.ctrlId, id, member, sizeof member));
            d->hbaOrdinal = h.ordinal;
            SasBox* owner = findBox(h, encl);
            sasFillDrive(d, info, sizeof info, entry, owner != nullptr ? owner->connectorName : "",
                         memberRc, static_cast<int>(le32_get(member)));
            // Keeps missingDrives from treating the drive as gone.
            d->seen = 1;
        }
    }
}

// Handles drives that this refresh did not find, in two stages. A drive with status 2 first turns
// to 6 with condition 4 and stays listed. If it is still absent at the next refresh, status 6 no
// longer changes, and the drive is unlinked and freed if its membership is 4; with another
// membership it stays listed with the changed status.
void missingDrives(SasHba& h) {
    SasPhyDrv** at = &h.drives;
    while (*at != nullptr) {
        SasPhyDrv* d = *at;
        if (!d->seen) {
            bool changed = false;
            uint8_t s = sasMissingStatus(d->status, &changed);
            if (changed || d->status <= 1) {
                d->status = s;
                d->condition = sasConditionOf(s);
                d->seen = 1;
            } else if (d->membership == 4) {
                *at = d->next;
                std::free(d);
                // The link already points at the following drive, so moving on here would skip
                // that one.
                continue;
            }
        }
        at = &d->next;
    }
}

// The steps build on each other: PCI data before the slot lookup, controller data before the test
// of drivesPresent, slot maps from enclosurePass before drivePass, and the overall condition last,
// when each remaining drive has its final status.
void libraryPass(SasHba& h) {
    uint8_t info[2384];
    libCommand(1, 0, h.ctrlId, 0, info, sizeof info);
    uint8_t pci[112];
    libCommand(1, 11, h.ctrlId, 0, pci, sizeof pci);
    h.status = 2;
    h.condition = 2;
    h.overall = 2;
    sasParsePciInfo(pci, sizeof pci, &h);
    // The inventory keeps 0 for a device without a physical slot (an embedded controller).
    int slot = -1;
    // A failed lookup and values outside 1 to 254 become 255, the mark for no slot, which also
    // empties the location text. The range keeps the value within its 8-bit field.
    if (getPciSlotNumber(static_cast<int>(h.bus), h.device, h.function, &slot) != 0 || slot <= 0 ||
        slot > 254) {
        slot = 255;
    }
    h.slot = static_cast<uint8_t>(slot);
    if (h.slot == 255) {
        h.hwLocation[0] = '\0';
    } else {
        oru_format(h.hwLocation, sizeof h.hwLocation, "Slot %d", h.slot);
    }
    sasParseControllerInfo(info, sizeof info, &h);
    // Each drive has to be found again in this refresh; whatever still has seen at 0 afterwards
    // goes through missingDrives.
    for (SasPhyDrv* d = h.drives; d != nullptr; d = d->next) {
        d->seen = 0;
        d->bay = 0;
    }
    // The drive list also holds the enclosures' own entries (their SAS addresses).
    static uint8_t pdList[6152];
    // The buffer holds an 8-byte header and 256 entries of 24 bytes. It is static and thus shared
    // by all calls, so two refreshes must not run at once.
    libCommand(1, 4, h.ctrlId, 0, pdList, sizeof pdList);
    enclosurePass(h, pdList, sizeof pdList);
    // With no drive reported by the controller the pass is skipped, and the drives still on the
    // list are all handled as missing.
    if (h.drivesPresent > 0) drivePass(h, pdList, sizeof pdList);
    missingDrives(h);
    for (SasPhyDrv* d = h.drives; d != nullptr; d = d->next) {
        h.overall = sasFoldOverall(h.overall, d->membership, d->condition);
    }
}

// ----- host commands -----

void adapterIdentifiers() {
    oru_syslog("sashba: getSasData(): get localcli storage core adapter list...\n");
    HostCmd cmd = HostCmd::shell(kAdapterCmd);
    if (!cmd.ok()) {
        oru_syslog("sashba: getSasData(): Unable to popen localcli storage core adapter list\n");
        return;
    }
    debugMsg("sashba: getSasData(): Reading popen buffer to get HBA UID....\n");
    char line[1024];
    while (cmd.readLine(line, sizeof line)) {
        debugMsg("sashba: getSasData(): buffer contents [%s].\n", line);
        unsigned bus, dev, fn;
        char uid[64];
        if (!sasParseAdapterLine(line, &bus, &dev, &fn, uid, sizeof uid)) continue;
        for (int i = 0; i < g_count; ++i) {
            SasHba& h = g_hbas[i];
            // The PCI address links the text line to a controller, so libraryPass must have run
            // before. A line without a "sas." word leaves an identifier read earlier in place.
            if (h.bus == bus && h.device == dev && h.function == fn && uid[0] != '\0') {
                oru_copy(h.adapterId, uid);
                debugMsg("sas: SAS HBA UID is [%s].\n", h.adapterId);
            }
        }
    }
    cmd.close();
}

bool agrees(const SasHba& h, const char* p) {
    // Compares "sas." and the 12 characters after it, so paths whose address differs from the
    // adapter's after that point still count as its own. A controller without an identifier
    // matches nothing.
    return h.adapterId[0] != '\0' && std::strncmp(h.adapterId, p, 16) == 0;
}

// Reads lines up to and including the next one containing "Maximum".
void skipToMaximum(HostCmd& cmd, char* line, size_t size) {
    // Overwrites the caller's line buffer and returns at the end of the output if no such line
    // follows. Skipping keeps the other lines of a matched path block, which can name the same
    // path, from being matched again.
    while (cmd.readLine(line, size)) {
        if (std::strstr(line, "Maximum") != nullptr) return;
    }
}

// The device name of a path line when the line is that of the given SAS address.
bool pathLineDevice(const char* line, const char* sasAddress, char* dev, size_t devSize) {
    char addr[128];
    if (!sasParsePathLine(line, addr, sizeof addr, dev, devSize)) return false;
    debugMsg(" getSasData(): szSASAddress [%s], sasaddr [%s], devname [%s]\n", sasAddress, addr,
             dev);
    // The whole address must be equal as text, so both sides need the same digits in the same
    // case.
    return std::strcmp(addr, sasAddress) == 0;
}

// One pass over the path listing (start: the pass's first log line): every line naming a "sas."
// path is offered to match(hba, line, path part) for one HBA after the other until one takes it;
// the rest of a taken line's block is skipped. started: the listing could be run.
template <class Match>
void sasPathLines(HostCmd& cmd, bool started, const char* start, Match match) {
    oru_syslog("%s", start);
    if (!started) {
        oru_syslog("sashba: getSasData() Unable to popen localcli storage core path list\n");
        return;
    }
    debugMsg("sashba: getSasData(): Reading popen buffer to get Storage Box OS names....\n");
    // Both passes read the same command output; without going back to its start the second pass
    // would find nothing left.
    cmd.rewind();
    char line[1024];
    while (cmd.readLine(line, sizeof line)) {
        const char* p = std::strstr(line, "sas.");
        if (p == nullptr) continue;
        bool matched = false;
        for (int i = 0; i < g_count && !matched; ++i) matched = match(g_hbas[i], line, p);
        if (matched) skipToMaximum(cmd, line, sizeof line);
    }
}

void enclosureNodes(HostCmd& paths, bool started) {
    sasPathLines(
        paths, started,
        "sashba: getSasData(): get storageBox OSnames:  get localcli storage core path list...\n",
        [](SasHba& h, const char* line, const char* p) {
            bool matched = false;
            uint32_t walked = 0;
            for (SasBox* b = h.boxes; b != nullptr && walked < h.boxCount && !matched;
                 b = b->next, ++walked) {
                debugMsg(" getSasData():  Box [%d] of [%d].  pBox [%p] \n", walked, h.boxCount,
                         static_cast<void*>(b));
                // Other kinds get no SAS address in enclosurePass, and the path must belong to
                // this controller.
                if (b->kind != 2 || !agrees(h, p)) continue;
                char dev[256];
                if (!pathLineDevice(line, b->sasAddress, dev, sizeof dev)) continue;
                oru_format(b->osName, sizeof b->osName, "/vmfs/devices/genscsi/%s", dev);
                // Emptied before the queries so that nothing from an earlier refresh remains in a
                // field the device does not fill.
                std::memset(b->product, 0, sizeof b->product);
                std::memset(b->revision, 0, sizeof b->revision);
                std::memset(b->vendor, 0, sizeof b->vendor);
                sgScsiInquiry(b->osName, b->vendor, b->product, b->revision);
                std::memset(b->serial, 0, sizeof b->serial);
                sgScsiSerialNumber(b->osName, b->serial, sizeof b->serial);
                matched = true;
            }
            // Reaching this with walked below boxCount and no match means the list ended early.
            // The count is lowered to the real number of boxes: a boxCount of 4 over a list of 3
            // becomes 3.
            if (walked < h.boxCount && !matched) {
                uint32_t n = 0;
                for (SasBox* b = h.boxes; b != nullptr; b = b->next) ++n;
                if (n < h.boxCount) h.boxCount = n;
            }
            return matched;
        });
}

void driveNodes(HostCmd& paths, bool started) {
    sasPathLines(
        paths, started,
        "sashba: getSasData(): get disk OSnames - get localcli storage core path list...\n",
        [](SasHba& h, const char* line, const char* p) {
            bool matched = false;
            uint32_t walked = 0;
            SasPhyDrv* d = h.drives;
            for (; walked < h.drivesPresent && !matched; d = d->next) {
                if (d == nullptr) {
                    debugMsg(
                        " getSasData():  Detected NULL pPhyDrv pointer!!! Adjust actual "
                        "drive count and terminating loop!\n");
                    h.drivesPresent = walked;
                    break;
                }
                // Records kept with a no-longer-found status are no drives present.
                if (sasIsMissingStatus(d->status)) continue;
                ++walked;
                debugMsg(" getSasData():  Drive [%d] of [%d].  pPhyDrv [%p] \n", walked,
                         h.drivesPresent, static_cast<void*>(d));
                SasBox* b = findBox(h, d->enclDevId);
                if (b != nullptr && b->kind == 2) {
                    oru_copy(d->enclProduct, oru_view(b->product));
                    oru_copy(d->enclRevision, oru_view(b->revision));
                    oru_copy(d->enclVendor, oru_view(b->vendor));
                    oru_copy(d->enclSerial, oru_view(b->serial));
                }
                if (!agrees(h, p)) continue;
                char dev[256];
                if (!pathLineDevice(line, d->sasAddress, dev, sizeof dev)) continue;
                oru_format(d->osName, sizeof d->osName, "/vmfs/devices/disks/%s", dev);
                debugMsg(" getSasData(): disk OsName is  [%s]\n", d->osName);
                matched = true;
            }
            return matched;
        });
}

}  // namespace

// ----- module -----

int lock_sas_mutex() {
    // The mutex exists from the first getSasHosts call until sas_shutdown; outside that time
    // locking fails with -1.
    if (!g_lockMade) return -1;
    return pthread_mutex_lock(&g_lock) == 0 ? 0 : -1;
}

bool sas_lock_taken() {
    if (!g_lockMade) return false;
    if (pthread_mutex_trylock(&g_lock) != 0) return true;
    pthread_mutex_unlock(&g_lock);
    return false;
}

void unlock_sas_mutex() {
    if (g_lockMade) pthread_mutex_unlock(&g_lock);
}

int sasHbaCount() {
    return g_count;
}

SasHba* sasHba(int i) {
    // The pointer leads into the global array and becomes invalid when sas_shutdown frees it.
    return i >= 0 && i < g_count ? &g_hbas[i] : nullptr;
}

void sasSetForceRefresh() {
    g_force = true;
}

bool sasFirstLoad() {
    return g_firstLoad;
}

void sasSetFirstLoad(bool on) {
    g_firstLoad = on;
}

time_t sasNextScan() {
    return g_nextScan;
}

void sasSetNextScan(time_t t) {
    g_nextScan = t;
}

int storelibApi(uint8_t* ctrlList) {
    g_loaded = false;
    if (!oru_trusted_file(hostPath(kConfFile).c_str(), "storelibApi")) return kStorelibLoadFailed;
    FILE* f = std::fopen(hostPath(kConfFile).c_str(), "re");
    if (f == nullptr) return kStorelibLoadFailed;
    char line[1024];
    if (std::fgets(line, sizeof line, f) == nullptr) {
        std::fclose(f);
        return kStorelibLoadFailed;
    }
    std::fclose(f);
    std::string_view rest = line;
    std::string path(oru_next_word(rest));
    oru_syslog("storelibApi: Library path: [%s]\n", path.c_str());
    // Only an absolute path: a bare name would have the loader search its own directories.
    if (path.empty() || path[0] != '/') {
        oru_syslog(
            "storelibApi: Failed to load library for MegaRAID SAS Controller. dlerror = %s\n",
            "not an absolute path");
        return kStorelibLoadFailed;
    }
    if (!oru_trusted_file(hostPath(path).c_str(), "storelibApi")) return kStorelibLoadFailed;
    // The handle of an earlier attempt is reused. Opening again would raise the loader's reference
    // count, and the single dlclose in sas_shutdown would then not unload the library.
    if (g_lib == nullptr) g_lib = dlopen(hostPath(path).c_str(), RTLD_LAZY);
    if (g_lib == nullptr) {
        const char* e = dlerror();
        oru_syslog(
            "storelibApi: Failed to load library for MegaRAID SAS Controller. dlerror = %s\n",
            e != nullptr ? e : "");
        return kStorelibLoadFailed;
    }
    g_loaded = true;
    oru_syslog("storelibApi: Library loaded for MegaRAID SAS Controller.\n");
    g_entry = reinterpret_cast<ProcessLibCommandFn>(dlsym(g_lib, "ProcessLibCommand"));
    if (g_entry == nullptr) {
        oru_syslog("storelibApi: Unable to get Entry Point function address-%s.Exiting..\n",
                   "ProcessLibCommandMR");
        return kStorelibLoadFailed;
    }
    // Read into a local buffer and copied on success, so the caller's list stays untouched when
    // the command fails.
    uint8_t list[kSasCtrlListLen];
    uint32_t rc = libCommand(0, 0, 0, 0, list, sizeof list);
    if (rc != 0) return static_cast<int>(rc);
    std::memcpy(ctrlList, list, sizeof list);
    return 0;
}

int getSasHosts() {
    debugMsg("sashba: sasInitialized = %d\n", sasInitialized);
    if (!sasInitialized) {
        debugMsg("sashba: Initializing sas...\n");
        makeLock();
        int count = 0;
        int storage = getPciDeviceCount(1);
        // The count is negative on failure, so it is raised to 0 before sizing the vector; the
        // error itself is handled below.
        std::vector<pci_device_t> devs(storage > 0 ? static_cast<size_t>(storage) : 0);
        if (storage < 0 || (storage > 0 && getPciDeviceInfo(devs.data(), storage, 1) != 0)) {
            std::fprintf(stderr,
                         "ERROR! Unable to get PCI Devices Table and Count from PCI func!\n");
        } else {
            // The library is loaded only if at least one device has one of these subclasses; the
            // controllers themselves are then counted from its list.
            for (const pci_device_t& d : devs)
                if (d.subClass == 0 || d.subClass == 4 || d.subClass == 7) ++count;
        }
        debugMsg("sashba: getSasHosts() returns sashostcount [%d]\n", count);
        if (count > 0) {
            std::memset(g_ctrlList, 0, sizeof g_ctrlList);
            if (storelibApi(g_ctrlList) == 0) {
                // The reported count is limited to the ids the buffer can hold, four bytes each
                // after a four-byte head.
                g_count = std::min<int>(le16_get(g_ctrlList), (kSasCtrlListLen - 4) / 4);
                oru_syslog("sas_vmware: Found [%d] MegaRaid Controllers\n", g_count);
                if (g_hbas == nullptr && g_count > 0) {
                    g_hbas = static_cast<SasHba*>(
                        std::calloc(static_cast<size_t>(g_count), sizeof(SasHba)));
                    if (g_hbas == nullptr) g_count = 0;
                }
                for (int i = 0; i < g_count; ++i) {
                    g_hbas[i].ordinal = static_cast<uint32_t>(i);
                    g_hbas[i].ctrlId = le32_get(g_ctrlList + 4 + 4 * i);
                }
                // Set even for an empty list, because the library has answered; a failed load
                // leaves it 0 for another try.
                sasInitialized = 1;
                g_firstLoad = true;
            }
        }
    }
    oru_syslog("sashba: Found [%d] MegaRaid Controllers.  sasInitialized is [%d]\n", g_count,
               sasInitialized);
    // Runs the refresh at once, past the time gate, whether or not the set-up succeeded. Without
    // controllers there is nothing for its results to be stored in.
    g_force = true;
    getSasData();
    g_nextScan = oruTime() + kRefreshPeriod;
    return 0;
}

void getSasData() {
    time_t now = oruTime();
    if (!g_force && now < g_nextRefresh) return;
    debugMsg("sashba: getSasData():  TimeToRefreshSAS!\n");
    g_force = false;
    // Set before the work starts, so a refresh that fails also waits out the period. A refresh at
    // 1000 makes unforced calls return until 1120.
    g_nextRefresh = now + kRefreshPeriod;
    // The library pass comes first because it supplies the PCI addresses adapterIdentifiers
    // matches and the SAS addresses the path passes compare. Those passes in turn need the adapter
    // identifiers.
    for (int i = 0; i < g_count; ++i) libraryPass(g_hbas[i]);
    adapterIdentifiers();
    // One run of the path listing for both passes.
    HostCmd paths = HostCmd::shell(kPathCmd);
    bool started = paths.ok();
    // Boxes before drives, since driveNodes copies the vendor, product, revision and serial read
    // here into the drives.
    enclosureNodes(paths, started);
    driveNodes(paths, started);
    paths.close();
}

// Returns the module to its initial state, so getSasHosts can later start over. No other thread
// may hold the lock or a controller pointer at this time.
void sas_shutdown() {
    if (g_lockMade) {
        pthread_mutex_destroy(&g_lock);
        g_lockMade = false;
    }
    if (g_loaded && g_lib != nullptr) {
        // The library gets its closing command while the entry point is still valid; after dlclose
        // the pointer would lead into unloaded code, so it is cleared as well.
        if (g_entry != nullptr) libCommand(0, 9, 0, 0, nullptr, 0);
        dlclose(g_lib);
        g_lib = nullptr;
        g_entry = nullptr;
        g_loaded = false;
    }
    std::memset(g_ctrlList, 0, sizeof g_ctrlList);
    for (int i = 0; i < g_count; ++i) {
        for (SasBox* b = g_hbas[i].boxes; b != nullptr;) {
            // The next pointer has to be read before the node that holds it is freed.
            SasBox* n = b->next;
            std::free(b);
            b = n;
        }
        for (SasPhyDrv* d = g_hbas[i].drives; d != nullptr;) {
            SasPhyDrv* n = d->next;
            std::free(d);
            d = n;
        }
    }
    std::free(g_hbas);
    g_hbas = nullptr;
    g_count = 0;
    sasInitialized = 0;
}
