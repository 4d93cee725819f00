// zmtIdeAtaDiskTable: one row per local ATA disk ever seen, the disk status check of the
// main-loop rotation and the status-change traps 14004 and 14008.
#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "agent/mib_status.h"
#include "agent/mib_trap.h"
#include "common/smbios_vmw.h"
#include "toolkit/support.h"
#include "common/utils.h"
#include "platform/clock.h"
#include "platform/host_info.h"
#include "platform/scsi_passthru.h"
#include "zmtIde/data_access/ide_vmware.h"
#include "zmtIde/zmtIde.h"
#include "zmtScsi/data2_access/sas_vmware.h"
#include "zmtScsi/data2_access/sg_query.h"

namespace {

const oid kTableOid[] = {1, 3, 6, 1, 4, 1, 61428, 14, 2, 4, 1};
const oid kEnterprise[] = {1, 3, 6, 1, 4, 1, 61428};
const oid kSysName[] = {1, 3, 6, 1, 2, 1, 1, 5, 0};
const oid kTrapFlags[] = {1, 3, 6, 1, 4, 1, 61428, 11, 2, 11, 1, 0};
constexpr long kTrapAtaDisk = 14004;
constexpr long kTrapAtaDiskLocation = 14008;
constexpr time_t kScanPeriod = 60;

// While this is set, netsnmp_arch_idedisk_container_load returns 0 at once and leaves the rows
// alone. A return path taken after it is set has to clear it again, or no later load would run.
bool g_loading = false;  // a load in progress (a trap's processing pass may request the table)

// Builds the instance OID from the table, the entry number 1, the column and both row indexes.
// Column 6 of disk 3 on controller 1 becomes 1.3.6.1.4.1.61428.14.2.4.1.1.6.1.3.
void addVar(netsnmp_variable_list** vars, unsigned column, const zmtIdeAtaDiskEntry* r, u_char type,
            const void* value, size_t len) {
    oid name[MAX_OID_LEN];
    size_t n = 0;
    for (oid o : kTableOid) name[n++] = o;
    name[n++] = 1;
    name[n++] = column;
    name[n++] = r->index[0];
    name[n++] = r->index[1];
    snmp_varlist_add_variable(vars, name, n, type, value, len);
}

void addInt(netsnmp_variable_list** vars, unsigned column, const zmtIdeAtaDiskEntry* r, long v) {
    // The address of the parameter may be passed because net-snmp copies the value into the
    // variable.
    addVar(vars, column, r, ASN_INTEGER, &v, sizeof v);
}

void addText(netsnmp_variable_list** vars, unsigned column, const zmtIdeAtaDiskEntry* r,
             const char* text) {
    addVar(vars, column, r, ASN_OCTET_STR, text, std::strlen(text));
}

// Health, wear and temperature of a disk whose node opened.
void readOpenNode(zmtIdeAtaDiskEntry* row, const SataDisk& d, int fd) {
    char* fw = sgAtaFirmwareRev(fd);
    // Each sgAta call that returns a buffer hands it over to be freed here. Without an answer
    // fwRev keeps its text, which for a new row is the revision from the disk inventory.
    if (fw != nullptr) {
        oru_copy(row->fwRev, oru_trim(fw));  // IDENTIFY pads the field with blanks
        DEBUGMSGTL(("ide_vmware", "idedisk: FWrev is [%s].\n", fw));
        std::free(fw);
    }
    row->reserved24 = row->reserved25 = row->reserved26 = 0;
    row->temperature = 0;
    uint8_t* sct = sgAtaReadSctStatus(fd);
    if (sct != nullptr) {
        // Byte 200 holds the temperature, so 35 is stored as 35. The value 0x80 is stored as 0,
        // which is also the result when no SCT status came back.
        row->temperature = sct[200] == 0x80 ? 0 : sct[200];
        std::free(sct);
    }
    // Only solid-state disks are asked for wear. A rotating disk gets wear status 1 and unknown in
    // all three figures.
    if (d.solidState) {
        ideApplyWear(row, sgAtaPowerOnHours(fd), sgAtaEnduranceUsed(fd));
    } else {
        row->wearStatus = 1;
        row->powerOnHours = row->enduranceUsed = row->remainingHours = kIdeUnknown;
    }
    // A negative result means no answer, and smartHealth records just that. A disk that answers 0
    // gets smartHealth 2 and status 3, so column 9 alone does not tell whether the disk is good.
    int health = sgAtaHealthStatus(fd);
    if (health < 0) {
        debugMsg("ide_vmware: idedisk: get_sata_health() FAILED!!!!\n");
        debugMsg(
            "ide_vmware: idedisk: Using disk path state from localcli command.  dstate is "
            "[%s].\n",
            d.pathState);
        row->smartHealth = 1;
    } else {
        debugMsg("ide_vmware: idedisk: get_sata_health() Successful!\n");
        row->smartHealth = 2;
    }
    row->status = ideStatusFromHealth(health, d.pathState);
}

// The drive location from SMBIOS and the bay number (column 12).
void locate(zmtIdeAtaDiskEntry* row) {
    // The unknown value doubles as the marker for "no bay found yet", which the last line of the
    // function tests.
    row->bay = static_cast<long>(kIdeUnknown);
    if (row->serial[0] != '\0') {
        char serial[sizeof row->serial];
        std::string_view text(row->serial);
        // Only the first word of the serial is looked up, so blanks around it do not matter. The
        // row keeps its full text.
        oru_copy(serial, oru_next_word(text));
        if (const char* loc = SmbGetHdLoc(serial)) {
            oru_copy(row->location, oru_view(loc));
            DEBUGMSGTL(("idedisk:container:load", "location is [%s]\n", row->location));
            int bay = ideLocationBay(row->location);
            // Bay numbers are shifted by 20, so bay 3 in the location text is stored as 23. A
            // negative result leaves the marker in place.
            if (bay >= 0) row->bay = bay + 20;
        }
    }
    // Without a bay from SMBIOS the disk number stands in with the same shift: disk 2 gives 22.
    if (row->bay == static_cast<long>(kIdeUnknown)) row->bay = row->index[1] + 20;
}

}  // namespace

// Looks the container up once and returns the same one from then on. The agent's table and
// check_ide_drv_status must share it, since a status change is found by comparing with the row of
// the load before. A failed lookup leaves null and is tried again on the next call.
netsnmp_container* zmtIdeAtaDiskTable_container() {
    static netsnmp_container* container = nullptr;
    if (container == nullptr) {
        container = netsnmp_container_find("zmtIdeAtaDiskTable:table_container");
        if (container != nullptr) container->container_name = strdup("IdeAtaDiskTable container");
    }
    return container;
}

// Column numbers must agree with those in send_idedisk_trap, which builds its OIDs by hand. Column
// 11, for instance, is the constant 4 here and is sent as 4 there.
const MibTableOf<zmtIdeAtaDiskEntry> zmtIdeAtaDiskTable = {
    .name = "zmtIdeAtaDiskTable",
    .tableOid = kTableOid,
    .lastColumn = 27,
    .cacheTimeout = 60,
    .cacheFlags = 31,
    .sharedContainer = zmtIdeAtaDiskTable_container,
    .load = netsnmp_arch_idedisk_container_load,
    .loadAtStart = true,
    .columns =
        {
            mib::index<zmtIdeAtaDiskEntry, 0>(1),
            mib::index<zmtIdeAtaDiskEntry, 1>(2),
            mib::text<&zmtIdeAtaDiskEntry::model>(3),
            mib::text<&zmtIdeAtaDiskEntry::fwRev>(4),
            mib::text<&zmtIdeAtaDiskEntry::serial>(5),
            mib::integer<&zmtIdeAtaDiskEntry::status>(6),
            mib::integer<&zmtIdeAtaDiskEntry::condition>(7),
            mib::integer<&zmtIdeAtaDiskEntry::sizeMB>(8),
            mib::integer<&zmtIdeAtaDiskEntry::smartHealth>(9),
            mib::constant(10, 1),
            mib::constant(11, 4),
            mib::integer<&zmtIdeAtaDiskEntry::bay>(12),
            mib::constant(13, 1),
            mib::constant(14, 1),
            mib::text<&zmtIdeAtaDiskEntry::osName>(15),
            mib::constant(16, 3),
            mib::constant(17, 3),
            mib::integer<&zmtIdeAtaDiskEntry::mediaType>(18),
            mib::integer<&zmtIdeAtaDiskEntry::wearStatus>(19),
            mib::integer<&zmtIdeAtaDiskEntry::powerOnHours>(20, ASN_COUNTER),
            mib::integer<&zmtIdeAtaDiskEntry::enduranceUsed>(21, ASN_GAUGE),
            mib::integer<&zmtIdeAtaDiskEntry::remainingHours>(22, ASN_COUNTER),
            mib::integer<&zmtIdeAtaDiskEntry::temperature>(23, ASN_GAUGE),
            mib::integer<&zmtIdeAtaDiskEntry::reserved24>(24, ASN_GAUGE),
            mib::integer<&zmtIdeAtaDiskEntry::reserved25>(25, ASN_GAUGE),
            mib::integer<&zmtIdeAtaDiskEntry::reserved26>(26, ASN_GAUGE),
            mib::text<&zmtIdeAtaDiskEntry::location>(27),
        },
};

// A negative health falls back to the path state. Of the answers only 1 gives status 2; 0 gives 3.
long ideStatusFromHealth(int health, const char* pathState) {
    if (health < 0) return ideStatusFromPath(pathState);
    return health == 1 ? 2 : 3;
}

// Works on columns 20 and 21 in place, so both must be filled first, as ideApplyWear does.
void get_remaining_hours(zmtIdeAtaDiskEntry* row) {
    auto h = static_cast<uint32_t>(row->powerOnHours);
    auto w = static_cast<uint32_t>(row->enduranceUsed);
    DEBUGMSGTL(("ide_ssd", "Remaining Hours initialized to [%d]. \n", -1));
    // One unusable figure discards both, because the estimate needs the pair. With 1200 hours and
    // an endurance of 40000, both columns become unknown before the estimate is made.
    if (h == 65535 || w > 32767) {
        row->powerOnHours = kIdeUnknown;
        row->enduranceUsed = kIdeUnknown;
    }
    row->remainingHours = sasRemainingHours(static_cast<uint32_t>(row->powerOnHours),
                                            static_cast<uint32_t>(row->enduranceUsed));
    DEBUGMSGTL(
        ("ide_ssd", "Remaining Hours calculated [%d]. \n", static_cast<int>(row->remainingHours)));
}

void ideApplyWear(zmtIdeAtaDiskEntry* row, int hours, int wear) {
    row->powerOnHours = hours < 0 ? kIdeUnknown : static_cast<unsigned long>(hours);
    if (wear < 0) {
        // No reading (the device rejects the page): wear unknown, no estimate.
        row->enduranceUsed = kIdeUnknown;
        row->wearStatus = 1;
        row->remainingHours = kIdeUnknown;
        if (hours == 65535) row->powerOnHours = kIdeUnknown;
        return;
    }
    row->enduranceUsed = static_cast<unsigned long>(wear);
    row->wearStatus = sasWearStatus(static_cast<uint32_t>(row->enduranceUsed));
    get_remaining_hours(row);
}

void send_idedisk_trap(const zmtIdeAtaDiskEntry* r) {
    struct utsname u;
    if (oruUname(&u) != 0) u.nodename[0] = '\0';
    netsnmp_variable_list* vars = nullptr;
    snmp_varlist_add_variable(&vars, kSysName, OID_LENGTH(kSysName), ASN_OCTET_STR, u.nodename,
                              std::strlen(u.nodename));
    long flags = (r->status & r->condition) << 2;
    snmp_varlist_add_variable(&vars, kTrapFlags, OID_LENGTH(kTrapFlags), ASN_INTEGER, &flags,
                              sizeof flags);
    addInt(&vars, 1, r, static_cast<long>(r->index[0]));
    addInt(&vars, 2, r, static_cast<long>(r->index[1]));
    addText(&vars, 3, r, r->model);
    addText(&vars, 4, r, r->fwRev);
    addText(&vars, 5, r, r->serial);
    addInt(&vars, 6, r, r->status);
    addInt(&vars, 11, r, 4);
    addInt(&vars, 12, r, r->bay);
    bool located = r->location[0] != '\0';
    if (located) {
        addText(&vars, 27, r, r->location);
    } else {
        addInt(&vars, 12, r, r->bay);
    }
    debugMsg("ide_vmware: Calling netsnmp_send_traps()....\n");
    netsnmp_send_traps(6, located ? kTrapAtaDiskLocation : kTrapAtaDisk, kEnterprise,
                       OID_LENGTH(kEnterprise), vars, nullptr, 0);
    debugMsg("ide_vmware: Returned from netsnmp_send_traps() call....\n");
    snmp_free_varbind(vars);
    // Let the notification leave without waiting for a request.
    mib_trap_pass();
}

int netsnmp_arch_idedisk_container_load(netsnmp_container* container) {
    debugMsg("ide_vmware: idedisk_container_load: loading\n");
    if (g_loading || container == nullptr) return 0;
    if (!ideTakeRefresh(oruTime())) return 0;
    debugMsg("ide_vmware: idedisk_container_load():  TimeToRefreshIDE!\n");
    g_loading = true;
    get_ide_data();
    if (ideDiskCount() == 0) {
        debugMsg("ide_vmware: idedisk_container_load(): No SATA disks.\n");
        g_loading = false;
        return -1;
    }
    long worst = 2;
    const oid c = 1;
    for (int i = 0; i < ideDiskCount(); ++i) {
        const SataDisk* disk = ideDisk(i);
        if (disk == nullptr) break;
        const SataDisk d = *disk;  // the array may be refreshed under a nested request
        debugMsg("ide_vmware: Working on disk %s\n", d.osName);
        debugMsg("ide_vmware: idedisk: looking for cntlrindex=%d, Disk = %d\n", static_cast<int>(c),
                 static_cast<int>(d.diskNumber));
        auto* row = mib_row_find<zmtIdeAtaDiskEntry>(container, {c, d.diskNumber});
        bool created = row == nullptr;
        if (!created) {
            debugMsg("ide_vmware: idedisk: Re-Use old entry\n");
            row->oldStatus = row->status;
        } else {
            row = mib_entry_new<zmtIdeAtaDiskEntry>({c, d.diskNumber});
            if (row == nullptr) continue;
            debugMsg("ide_vmware: idedisk: Entry created\n");
            oru_copy(row->osName, oru_view(d.osName));
            row->sizeMB = d.size;
            oru_copy(row->model, oru_view(d.model));
            oru_copy(row->serial, oru_view(d.serial));
            oru_copy(row->fwRev, oru_view(d.revision));
            row->smartHealth = 1;
            row->condition = 2;
            row->status = 2;
            row->oldStatus = 2;
            row->mediaType = d.solidState ? 3 : 2;
            // Until the node opens: no wear figures.
            row->wearStatus = d.solidState ? 2 : 1;
            row->powerOnHours = row->enduranceUsed = row->remainingHours = kIdeUnknown;
        }
        int fd = scsi_node_open(row->osName, O_RDONLY | O_NONBLOCK);
        if (fd < 0) {
            debugMsg("ide_vmware: idedisk: open diskOSName FAILED!!!!\n");
            debugMsg(
                "ide_vmware: idedisk: Using disk path state from localcli command.  dstate "
                "is [%s].\n",
                d.pathState);
            row->smartHealth = 1;
            row->status = ideStatusFromPath(d.pathState);
        } else {
            readOpenNode(row, d, fd);
            close(fd);
        }
        row->condition = row->status;
        locate(row);
        row->condition = std::max(row->condition, row->status);
        if (created) {
            int rc = CONTAINER_INSERT(container, row);
            debugMsg("ide_vmware: idedisk: entry inserted, rc=%d\n", rc);
            if (rc != 0) {
                std::free(row);
                continue;
            }
            row->oldStatus = row->status;
        }
        debugMsg("ide_vmware: idedisk:  old=%p, diskStatus %ld, diskOldStatus %d \n",
                 static_cast<void*>(row), row->status, static_cast<int>(row->oldStatus));
        if (row->oldStatus != row->status) {
            debugMsg(
                "ide_vmware: idedisk: Disk statusChgDetected!  --- ****SENDING ATA DISK "
                "STATUS CHG TRAP!!!*****\n");
            row->oldStatus = row->status;
            send_idedisk_trap(row);
        }
        worst = std::max(worst, row->condition);
    }
    zmtHostMibHealthStatusArray[kIdeHealth] = static_cast<uint8_t>(worst);
    zmtHostMibStatusArray[kIdeMib].cond = static_cast<uint8_t>(worst);
    debugMsg("ide_vmware: idedisk:  IDE health status array value as %ld \n", worst);
    debugMsg("ide_vmware: idedisk: loaded [%d] disk entries\n",
             static_cast<int>(CONTAINER_SIZE(container)));
    g_loading = false;
    return 0;
}

void initialize_table_zmtIdeAtaDiskTable() {
    mib_table_register(zmtIdeAtaDiskTable);
}

int check_ide_drv_status() {
    time_t now = oruTime();
    // The check can be called on every main-loop pass. After a scan at time 1000, calls return at
    // once until 1060.
    if (now < ideNextScan()) return 0;
    DEBUGMSGTL(("ide_vmware", "check_idedrv_status() inside timeToScan...\n"));
    // The next time is set before the load, so a nested call during a trap finds the check not
    // due.
    ideSetNextScan(now + kScanPeriod);
    // Must come before the load, which begins by asking ideTakeRefresh whether to go on.
    ideSetForceRefresh();
    // The load runs only when the agent holds a cache for this table, which means that the table
    // has been registered.
    if (netsnmp_cache_find_by_oid(kTableOid, OID_LENGTH(kTableOid)) != nullptr) {
        netsnmp_arch_idedisk_container_load(zmtIdeAtaDiskTable_container());
    }
    return 0;
}
