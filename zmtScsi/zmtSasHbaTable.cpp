// zmtSasHbaTable: one row per SAS RAID controller, from the controller records.
#include "toolkit/support.h"
#include "zmtScsi/data2_access/sas_vmware.h"
#include "zmtScsi/zmtScsi.h"

namespace {

// zmtSasPhyDrvTable.cpp repeats this OID as kHbaOid to find this table's cache and to name its
// location column in traps, so the two must change together.
const oid kTableOid[] = {1, 3, 6, 1, 4, 1, 61428, 5, 5, 1, 1};

}  // namespace

// The container is found once and then shared: the drive table's load walks these same rows. A
// failed lookup is not remembered, so the next call tries again.
netsnmp_container* zmtSasHbaTable_container() {
    static netsnmp_container* container = nullptr;
    if (container == nullptr) {
        container = netsnmp_container_find("zmtSasHbaTable:table_container");
        if (container != nullptr) container->container_name = strdup("SasHbaTable container");
    }
    return container;
}

const MibTableOf<zmtSasHbaEntry> zmtSasHbaTable = {
    .name = "zmtSasHbaTable",
    .tableOid = kTableOid,
    .lastColumn = 10,
    .cacheTimeout = 120,
    .cacheFlags = 29,
    .sharedContainer = zmtSasHbaTable_container,
    .load = netsnmp_arch_sashba_container_load,
    // The controller set is fixed at start-up and each load refreshes every row in place, so
    // the rows stay across loads: a load that finds the SAS lock taken keeps the last ones.
    .rows = MibRows::kept,
    .loadAtStart = true,
    .columns =
        {
            mib::index<zmtSasHbaEntry>(1),
            mib::text<&zmtSasHbaEntry::location>(2),
            mib::integer<&zmtSasHbaEntry::model>(3),
            mib::integer<&zmtSasHbaEntry::status>(4),
            mib::integer<&zmtSasHbaEntry::condition>(5),
            mib::integer<&zmtSasHbaEntry::overall>(6),
            mib::text<&zmtSasHbaEntry::serial>(7),
            mib::text<&zmtSasHbaEntry::firmware>(8),
            mib::text<&zmtSasHbaEntry::bios>(9),
            mib::text<&zmtSasHbaEntry::pciAddress>(10),
        },
    .busy = sas_lock_taken,
};

int netsnmp_arch_sashba_container_load(netsnmp_container* container) {
    // The lock is held while the controller records are read, and each return below has to release
    // it.
    if (lock_sas_mutex() != 0) return -1;
    getSasData();
    int count = sasHbaCount();
    // No controllers counts as a failed load, and rows already present are left alone.
    if (count == 0) {
        unlock_sas_mutex();
        return -1;
    }
    DEBUGMSGTL(("sashba:container:load", "getSasHosts NumSasHosts =%d\n", count));
    DEBUGMSGTL(("sashba:container:load", "got all HBA and phyDrv data \n"));
    for (int i = 0; i < count; ++i) {
        const SasHba* h = sasHba(i);
        // Row indexes start at 1, so controller 0 is row 1. The drive load pairs controllers with
        // rows by position and relies on this numbering.
        auto* e = mib_row_find_or_add<zmtSasHbaEntry>(container, {static_cast<oid>(i + 1)});
        if (e == nullptr) continue;
        e->model = h->model;
        e->status = h->status;
        e->condition = h->condition;
        e->overall = h->overall;
        oru_copy(e->serial, oru_view(h->serial));
        oru_copy(e->location, oru_view(h->hwLocation));
        // The PCI domain is always written as 0000: bus 0x3b, device 0, function 0 gives
        // "0000:3b:00.0".
        oru_format(e->pciAddress, sizeof e->pciAddress, "0000:%02x:%02x.%1x", h->bus, h->device,
                   h->function);
        oru_copy(e->firmware, oru_view(h->firmware));
        oru_copy(e->bios, oru_view(h->bios));
        DEBUGMSGTL(("sashba:container:print", "hba %d: %s %s model %ld overall %ld\n", i + 1,
                    e->pciAddress, e->serial, e->model, e->overall));
    }
    unlock_sas_mutex();
    DEBUGMSGTL(("sashba", "loaded %d hba entries\n", static_cast<int>(CONTAINER_SIZE(container))));
    // Counts controllers, including any whose row could not be created and was skipped above.
    return count;
}

void initialize_table_zmtSasHbaTable() {
    mib_table_register(zmtSasHbaTable);
}
