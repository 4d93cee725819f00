// zmtiScsiPortalAttributesTable: one row per target portal; rows are never removed.
#include "toolkit/support.h"
#include "zmtiScsi/iscsi_tables.h"

namespace {

using E = zmtiScsiPortalEntry;

// Copies the current portal list into the portal table, one row per pair of adapter and portal
// index. The load runs between iscsi_load_begin and unlock_iscsi_mutex, and it only adds or
// overwrites rows, so it needs no merge.
const oid kTableOid[] = {1, 3, 6, 1, 4, 1, 61428, 169, 2, 3, 1};
netsnmp_container* g_container = nullptr;

netsnmp_container* container() {
    return iscsi_container(&g_container, "zmtiScsiPortalAttributesTable",
                           "iScsiPortalAttributesTable container");
}

int load(netsnmp_container* c) {
    if (!iscsi_load_begin("iscsiPortal")) return -1;
    for (const IscsiPortal& p : g_iscsi.portals) {
        // Rows are found by index alone: a portal listed under a pair already in use overwrites
        // that row, and a row whose pair is not listed stays as it was.
        E* row = mib_row_find_or_add<E>(c, {p.hbaIndex, p.index});
        // A row that could not be made costs only that portal; the loop goes on, so the unlock
        // below is still reached.
        if (row == nullptr) continue;
        row->hbaIndex = p.hbaIndex;
        row->portalIndex = p.index;
        row->addressType = p.addressType;
        oru_copy(row->address, sizeof row->address, oru_view(p.address));
    }
    unlock_iscsi_mutex();
    return 0;
}

}  // namespace

// Only columns 1, 2, 5 and 6 come from the row; the rest are constants.
const MibTableOf<E> zmtiScsiPortalAttributesTable = {
    .name = "zmtiScsiPortalAttributesTable",
    .tableOid = kTableOid,
    .lastColumn = 13,
    .cacheTimeout = kIscsiCacheTimeout,
    .cacheFlags = kIscsiCacheFlags,
    .sharedContainer = container,
    .load = load,
    .rows = MibRows::kept,
    .columns =
        {
            mib::integer<&E::hbaIndex>(1, ASN_GAUGE),
            mib::integer<&E::portalIndex>(2, ASN_GAUGE),
            mib::constant(3, 1),
            mib::constantText(4, ""),
            mib::integer<&E::addressType>(5),
            mib::text<&E::address>(6),
            mib::constant(7, 6),
            mib::constant(8, 0),
            mib::constant(9, 0),
            mib::constant(10, 0),
            mib::constant(11, 3),
            mib::constant(12, 3),
            mib::constant(13, 2),
        },
    .busy = iscsi_lock_taken,
};
