// zmtSasPhyDrvTable: one row per SAS physical drive ever seen, the drive status check of the
// main-loop rotation and the status-change trap 5022.
#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "agent/mib_status.h"
#include "agent/mib_trap.h"
#include "toolkit/support.h"
#include "common/utils.h"
#include "platform/clock.h"
#include "platform/host_info.h"
#include "platform/host_root.h"
#include "platform/scsi_passthru.h"
#include "zmtScsi/data2_access/sas_vmware.h"
#include "zmtScsi/data2_access/sg_query.h"
#include "zmtScsi/zmtScsi.h"

namespace {

const oid kTableOid[] = {1, 3, 6, 1, 4, 1, 61428, 5, 5, 2, 1};
// Has to match the table OID in zmtSasHbaTable.cpp. If it differs, the cache lookup in the load
// fails and no drive is ever loaded.
const oid kHbaOid[] = {1, 3, 6, 1, 4, 1, 61428, 5, 5, 1, 1};
const oid kEnterprise[] = {1, 3, 6, 1, 4, 1, 61428};
const oid kSysName[] = {1, 3, 6, 1, 2, 1, 1, 5, 0};
const oid kTrapFlags[] = {1, 3, 6, 1, 4, 1, 61428, 11, 2, 11, 1, 0};
constexpr long kTrapSasDrive = 5022;
constexpr time_t kScanPeriod = 120;

// An OID of the drive table's column (or the HBA table's column 2) with the row's index.
size_t cellOid(oid* out, const oid* table, size_t tableLen, unsigned column, const oid* idx,
               size_t idxLen) {
    // The parts are table, entry number 1, column, index. For kHbaOid, column 2 and index 1 the
    // result ends in 5.5.1.1.1.2.1. The caller's buffer needs tableLen + 2 + idxLen elements, at
    // most 15 here.
    size_t n = 0;
    for (size_t i = 0; i < tableLen; ++i) out[n++] = table[i];
    out[n++] = 1;
    out[n++] = column;
    for (size_t i = 0; i < idxLen; ++i) out[n++] = idx[i];
    return n;
}

void addText(netsnmp_variable_list** vars, unsigned column, const zmtSasPhyDrvEntry* r,
             const char* text) {
    oid name[MAX_OID_LEN];
    size_t n = cellOid(name, kTableOid, OID_LENGTH(kTableOid), column, r->index, 2);
    snmp_varlist_add_variable(vars, name, n, ASN_OCTET_STR, text, std::strlen(text));
}

// Net-SNMP copies the name and the value into the list, so passing the address of the local v is
// enough.
void addInt(netsnmp_variable_list** vars, unsigned column, const zmtSasPhyDrvEntry* r, long v) {
    oid name[MAX_OID_LEN];
    size_t n = cellOid(name, kTableOid, OID_LENGTH(kTableOid), column, r->index, 2);
    snmp_varlist_add_variable(vars, name, n, ASN_INTEGER, &v, sizeof v);
}

}  // namespace

// Both the table's cache and check_sasdrv_status load into this one container, so a periodic scan
// updates the rows that requests read.
netsnmp_container* zmtSasPhyDrvTable_container() {
    static netsnmp_container* container = nullptr;
    if (container == nullptr) {
        container = netsnmp_container_find("zmtSasPhyDrvTable:table_container");
        if (container != nullptr) container->container_name = strdup("SasPhyDrvTable container");
    }
    return container;
}

// The cache's free empties the container and makes the next load a first load.
void zmtSasPhyDrvTable_free(netsnmp_container* container) {
    mib_table_clear(container);
    // With the rows gone, every drive looks new to the next load. The flag makes their old status
    // start at 2 instead of 1, so drives with status 2 do not each send a trap again.
    sasSetFirstLoad(true);
}

const MibTableOf<zmtSasPhyDrvEntry> zmtSasPhyDrvTable = {
    .name = "zmtSasPhyDrvTable",
    .tableOid = kTableOid,
    .lastColumn = 31,
    .cacheTimeout = 120,
    .cacheFlags = 31,
    .sharedContainer = zmtSasPhyDrvTable_container,
    .load = netsnmp_arch_sasphydrv_container_load,
    .unload = zmtSasPhyDrvTable_free,
    .loadAtStart = true,
    .columns =
        {
            mib::index<zmtSasPhyDrvEntry, 0>(1),
            mib::index<zmtSasPhyDrvEntry, 1>(2),
            mib::text<&zmtSasPhyDrvEntry::location>(3),
            mib::text<&zmtSasPhyDrvEntry::model>(4),
            mib::integer<&zmtSasPhyDrvEntry::status>(5),
            mib::integer<&zmtSasPhyDrvEntry::condition>(6),
            mib::text<&zmtSasPhyDrvEntry::fwRev>(7),
            mib::integer<&zmtSasPhyDrvEntry::sizeMB>(8),
            mib::integer<&zmtSasPhyDrvEntry::usedRealloc>(9, ASN_COUNTER),
            mib::text<&zmtSasPhyDrvEntry::serial>(10),
            mib::integer<&zmtSasPhyDrvEntry::membership>(11),
            mib::integer<&zmtSasPhyDrvEntry::rotSpeed>(12),
            mib::text<&zmtSasPhyDrvEntry::osName>(13),
            mib::integer<&zmtSasPhyDrvEntry::placement>(14),
            mib::integer<&zmtSasPhyDrvEntry::hotPlug>(15),
            mib::integer<&zmtSasPhyDrvEntry::driveType>(16),
            mib::text<&zmtSasPhyDrvEntry::sasAddress>(17),
            mib::integer<&zmtSasPhyDrvEntry::mediaType>(18),
            mib::integer<&zmtSasPhyDrvEntry::wearStatus>(19),
            mib::integer<&zmtSasPhyDrvEntry::powerOnHours>(20, ASN_COUNTER),
            mib::integer<&zmtSasPhyDrvEntry::enduranceUsed>(21, ASN_GAUGE),
            mib::integer<&zmtSasPhyDrvEntry::remainingHours>(22, ASN_COUNTER),
            mib::integer<&zmtSasPhyDrvEntry::const23>(23),
            mib::integer<&zmtSasPhyDrvEntry::const24>(24),
            mib::integer<&zmtSasPhyDrvEntry::const25>(25),
            mib::integer<&zmtSasPhyDrvEntry::temperature>(26, ASN_GAUGE),
            mib::integer<&zmtSasPhyDrvEntry::tempThreshold>(27, ASN_GAUGE),
            mib::text<&zmtSasPhyDrvEntry::enclProduct>(28),
            mib::text<&zmtSasPhyDrvEntry::enclRevision>(29),
            mib::text<&zmtSasPhyDrvEntry::enclVendor>(30),
            mib::text<&zmtSasPhyDrvEntry::enclSerial>(31),
        },
    .busy = sas_lock_taken,
};

void sasApplyWear(zmtSasPhyDrvEntry* row, SasPhyDrv* d, int wear) {
    if (wear < 0) {
        // No reading (the device rejects the page): wear unknown, no estimate, status kept.
        row->enduranceUsed = kSasUnknown;
        row->wearStatus = 1;
        row->remainingHours = kSasUnknown;
        if (static_cast<uint32_t>(row->powerOnHours) == 65535) row->powerOnHours = kSasUnknown;
        d->wearStatus = 1;
        return;
    }
    row->enduranceUsed = static_cast<unsigned long>(wear);
    uint32_t w = static_cast<uint32_t>(row->enduranceUsed);
    row->wearStatus = sasWearStatus(w);
    if (row->wearStatus == 6) d->status = 10;
    d->wearStatus = static_cast<uint8_t>(row->wearStatus);
    auto h = static_cast<uint32_t>(row->powerOnHours);
    if (h == 65535 || w > 32767) {
        row->powerOnHours = kSasUnknown;
        row->enduranceUsed = kSasUnknown;
    }
    row->remainingHours = sasRemainingHours(h, w);
    DEBUGMSGTL(
        ("sas", "Remaining Hours calculated [%d]. \n", static_cast<int>(row->remainingHours)));
}

void load_Disk_Data(zmtSasPhyDrvEntry* row, SasPhyDrv* d) {
    DEBUGMSGTL(("sasphydrv:container:load", "load_Disk_Data...\n"));
    oru_copy(row->fwRev, oru_view(d->fwRev));
    oru_copy(row->model, oru_view(d->model));
    oru_copy(row->osName, oru_view(d->osName));
    oru_copy(row->serial, oru_view(d->serial));
    oru_copy(row->location, oru_view(d->location));
    oru_copy(row->sasAddress, oru_view(d->sasAddress));
    row->sizeMB = d->sizeMB;
    row->mediaType = d->mediaType;
    row->driveType = d->driveType;
    row->temperature = d->temperature;
    row->const23 = d->const23;
    row->const24 = d->const24;
    row->const25 = d->const25;
    row->usedRealloc = d->usedRealloc;
    row->rotSpeed = d->rotSpeed;
    row->membership = d->membership;
    row->hotPlug = d->hotPlug;
    row->powerOnHours = d->powerOnHours;
    row->enduranceUsed = d->enduranceUsed;
    row->wearStatus = d->wearStatus;
    row->remainingHours = d->remainingHours;
    row->tempThreshold = 0;
    row->placement = sasPlacement(row->location);

    int fd = row->osName[0] != '\0' ? scsi_node_open(row->osName, O_RDWR | O_NONBLOCK) : -1;
    if (fd >= 0) {
        bool ssd = d->mediaType == 3;
        int wear = -1;
        if (d->driveType == 3) {
            row->tempThreshold = static_cast<unsigned long>(sgAtaMaxOperatingTemp(fd));
            if (ssd) {
                int h = sgAtaPowerOnHours(fd);
                row->powerOnHours = h < 0 ? kSasUnknown : static_cast<unsigned long>(h);
                wear = sgAtaEnduranceUsed(fd);
                debugMsg("sasphydrv: SATA SSD -- pwrOn [%d] Wear [%d].\n", h, wear);
            }
        } else {
            uint8_t* page = sgScsiTemperaturePage(fd);
            if (page != nullptr) {
                row->tempThreshold = static_cast<unsigned long>(sgScsiReferenceTemp(page));
                std::free(page);
            } else {
                int t = sgScsiIeTemperature(fd);
                if (t >= 0) row->temperature = static_cast<unsigned long>(t);
            }
            if (ssd) {
                int h = sgScsiPowerOnHours(fd);
                row->powerOnHours = h < 0 ? kSasUnknown : static_cast<unsigned long>(h);
                wear = sgScsiEnduranceUsed(fd);
                debugMsg("sasphydrv: SAS SSD -- pwrOn [%d] Wear [%d].\n", h, wear);
            }
        }
        if (ssd) sasApplyWear(row, d, wear);
        close(fd);
    }
    oru_copy(row->enclProduct, oru_view(d->enclProduct));
    oru_copy(row->enclSerial, oru_view(d->enclSerial));
    oru_copy(row->enclRevision, oru_view(d->enclRevision));
    oru_copy(row->enclVendor, oru_view(d->enclVendor));
    d->condition = sasConditionOf(d->status);
    row->status = d->status;
    row->condition = d->condition;
}

void send_sasphydrv_trap(const zmtSasPhyDrvEntry* r) {
    struct utsname u;
    if (oruUname(&u) != 0) u.nodename[0] = '\0';
    netsnmp_variable_list* vars = nullptr;
    snmp_varlist_add_variable(&vars, kSysName, OID_LENGTH(kSysName), ASN_OCTET_STR, u.nodename,
                              std::strlen(u.nodename));
    long flags = (r->condition & 7) << 2;
    snmp_varlist_add_variable(&vars, kTrapFlags, OID_LENGTH(kTrapFlags), ASN_INTEGER, &flags,
                              sizeof flags);
    oid name[MAX_OID_LEN];
    size_t n = cellOid(name, kHbaOid, OID_LENGTH(kHbaOid), 2, r->index, 1);
    snmp_varlist_add_variable(&vars, name, n, ASN_OCTET_STR, r->hbaLocation,
                              std::strlen(r->hbaLocation));
    addText(&vars, 3, r, r->location);
    addInt(&vars, 1, r, static_cast<long>(r->index[0]));
    addInt(&vars, 2, r, static_cast<long>(r->index[1]));
    addInt(&vars, 5, r, r->status);
    addInt(&vars, 16, r, r->driveType);
    addText(&vars, 4, r, r->model);
    addText(&vars, 7, r, r->fwRev);
    addText(&vars, 10, r, r->serial);
    addText(&vars, 17, r, r->sasAddress);
    netsnmp_send_traps(6, kTrapSasDrive, kEnterprise, OID_LENGTH(kEnterprise), vars, nullptr, 0);
    snmp_free_varbind(vars);
    // Let the notification leave (a nested table load finds the SAS lock taken and returns).
    mib_trap_pass();
}

// Merges the drives of each controller into the container and sends a trap for each status change,
// holding the SAS lock from start to finish. A drive that has disappeared keeps its row and last
// values, because nothing here removes rows.
int netsnmp_arch_sasphydrv_container_load(netsnmp_container* container) {
    DEBUGMSGTL(("sasphydrv:container:load", "loading\n"));
    if (lock_sas_mutex() != 0) {
        DEBUGMSGTL(("sasphydrv:container:load", "lock_sas_mutex() returned ERROR.\n"));
        return -1;
    }
    // The overall condition starts at 2 and can only rise, so a drive reporting 1 does not lower
    // it.
    long worst = 2;
    // The controller table must be registered first. This exit and the one for no controller rows
    // leave the health arrays and the first-load flag unchanged.
    if (netsnmp_cache_find_by_oid(kHbaOid, OID_LENGTH(kHbaOid)) == nullptr) {
        unlock_sas_mutex();
        return 0;
    }
    // Uses whatever rows the controller table holds now and does not load them. If that table was
    // never loaded, this load ends early with 0.
    netsnmp_container* hbas = zmtSasHbaTable_container();
    DEBUGMSGTL(("sasphydrv:container:load", "DrvContainer=%p\n", static_cast<void*>(container)));
    DEBUGMSGTL(("sasphydrv:container:load", "HbaContainer=%p\n", static_cast<void*>(hbas)));
    DEBUGMSGTL(("sasphydrv:container:load", "HbaContainerSize=%d\n",
                hbas != nullptr ? static_cast<int>(CONTAINER_SIZE(hbas)) : 0));
    // The HBA rows' indexes and locations, taken before anything can run a nested request
    // (the trap send does) that reloads the HBA table under this loop.
    struct HbaRow {
        oid index;
        char location[128];
    };
    std::vector<HbaRow> hbaRows;
    netsnmp_iterator* it = hbas != nullptr ? CONTAINER_ITERATOR(hbas) : nullptr;
    for (auto* r = it != nullptr ? static_cast<zmtSasHbaEntry*>(ITERATOR_FIRST(it)) : nullptr;
         r != nullptr; r = static_cast<zmtSasHbaEntry*>(ITERATOR_NEXT(it))) {
        HbaRow h{r->index[0], {}};
        oru_copy(h.location, oru_view(r->location));
        hbaRows.push_back(h);
    }
    if (it != nullptr) ITERATOR_RELEASE(it);
    if (hbaRows.empty()) {
        unlock_sas_mutex();
        return 0;
    }
    getSasData();
    // Controller i is matched to the i-th row by position, so the row order must follow controller
    // order. The second bound covers a controller count larger than the rows copied above.
    for (int i = 0; i < sasHbaCount() && static_cast<size_t>(i) < hbaRows.size(); ++i) {
        SasHba* h = sasHba(i);
        const HbaRow& hbaRow = hbaRows[static_cast<size_t>(i)];
        long hbaIndex = static_cast<long>(hbaRow.index);
        DEBUGMSGTL(("sasphydrv:container:load", "Starting Loop with hbaIndex %ld\n", hbaIndex));
        if (h->drives == nullptr) {
            DEBUGMSGTL(("sasphydrv:container:load", "This Hba has no drives.\n"));
        }
        for (SasPhyDrv* d = h->drives; d != nullptr; d = d->next) {
            DEBUGMSGTL(("sasphydrv:container:load", " looking for hba Index=%ld, disk Index = %d\n",
                        hbaIndex, d->index));
            auto* row = mib_row_find<zmtSasPhyDrvEntry>(
                container, {static_cast<oid>(hbaIndex), static_cast<oid>(d->index)});
            if (row != nullptr) {
                DEBUGMSGTL(("sasphydrv:container:load", "Re-Use old entry\n"));
                load_Disk_Data(row, d);
            } else {
                row = mib_entry_new<zmtSasPhyDrvEntry>(
                    {static_cast<oid>(hbaIndex), static_cast<oid>(d->index)});
                if (row == nullptr) continue;
                oru_copy(row->hbaLocation, oru_view(hbaRow.location));
                DEBUGMSGTL(("sasphydrv:container:load",
                            "New drive entry detected.  Initialize oldstatus to OK.\n"));
                // On a first load the old status is 2, so a drive with status 2 stays silent and
                // any other status sends a trap at once. Later the old status is 1, so a newly
                // added drive with status 2 is announced as well.
                d->oldStatus = sasFirstLoad() ? 2 : 1;
                DEBUGMSGTL(("sasphydrv:container:load", "Entry created\n"));
                load_Disk_Data(row, d);
                // A row that cannot be inserted still belongs to this function and is freed. The
                // drive sends no trap, does not count towards the worst condition, and is treated
                // as new again next time.
                if (CONTAINER_INSERT(container, row) != 0) {
                    std::free(row);
                    continue;
                }
            }
            if (d->oldStatus != row->status) {
                DEBUGMSGTL(("sasphydrv:container:load", "SAS PHYS DRV STATUS CHG Detected...\n"));
                DEBUGMSGTL(
                    ("sasphydrv:container:load", "SENDING SAS PHYS DRV STATUS CHG TRAP...\n"));
                uint8_t old = d->oldStatus;
                // The new status is recorded before sending, so the same change is not reported
                // again by the next load; old survives only for the debug line.
                d->oldStatus = static_cast<uint8_t>(row->status);
                send_sasphydrv_trap(row);
                DEBUGMSGTL(("sasphydrv:container:load",
                            "diskOldStatus is [%d] and diskSasPhyDrvStatus is [%d].\n", old,
                            static_cast<int>(row->status)));
            }
            worst = std::max(worst, row->condition);
            DEBUGMSGTL(("sasphydrv", "DiskCondition = %ld\n", row->condition));
        }
    }
    // Reached only after all drives were visited, so both health arrays get the worst condition of
    // the complete pass.
    zmtHostMibHealthStatusArray[kScsiMib] = static_cast<uint8_t>(worst);
    zmtHostMibStatusArray[kScsiMib].cond = static_cast<uint8_t>(worst);
    // Cleared only here. Loads that returned early leave the flag set, and the first pass that
    // finds controllers still counts as the first.
    sasSetFirstLoad(false);
    unlock_sas_mutex();
    DEBUGMSGTL(("sasphydrv", "zmtHostMibHealthStatusArray for SCSI = %ld\n", worst));
    DEBUGMSGTL(
        ("sasphydrv", "loaded %d disk entries\n", static_cast<int>(CONTAINER_SIZE(container))));
    return 1;
}

void initialize_table_zmtSasPhyDrvTable() {
    mib_table_register(zmtSasPhyDrvTable);
}

// Polls the drives from the main loop, so status traps go out even when nobody queries the table.
// The return value is always 0, whatever the load reported.
int check_sasdrv_status() {
    time_t now = oruTime();
    if (now < sasNextScan()) return 0;
    debugMsg("sasphydrv: check_sasdrv_status() inside timeToScan...\n");
    // The next time is set before loading, so a failed load also waits the full period: a scan at
    // 1000 allows the next at 1120.
    sasSetNextScan(now + kScanPeriod);
    // Must precede the load, since that is where getSasData() is called.
    sasSetForceRefresh();
    // Calls the load function directly instead of going through the cache, but only once the drive
    // table has been registered.
    if (netsnmp_cache_find_by_oid(kTableOid, OID_LENGTH(kTableOid)) != nullptr) {
        netsnmp_arch_sasphydrv_container_load(zmtSasPhyDrvTable_container());
    }
    return 0;
}
