// zmtiScsiInstanceAttributesTable: one row per iSCSI adapter; rows are never removed.
#include <cstring>
#include <string>

#include "toolkit/support.h"
#include "common/utils.h"
#include "zmtiScsi/iscsi_tables.h"

namespace {

using E = zmtiScsiInstanceEntry;

// Fills the instance table from the adapter array and holds the helpers the group's tables share.
// A table's load starts with iscsi_load_begin, which on success leaves the mutex held and the
// lists refreshed; the load then updates its rows and must unlock. The containers are looked up
// once by name and remembered by each table, and iscsi_rows lets the merge walk a container while
// it removes rows.
const oid kTableOid[] = {1, 3, 6, 1, 4, 1, 61428, 169, 2, 2, 1};
const oid kNullOid[] = {0, 0};
netsnmp_container* g_container = nullptr;

netsnmp_container* container() {
    return iscsi_container(&g_container, "zmtiScsiInstanceAttributesTable",
                           "iScsiInstanceAttributesTable container");
}

int load(netsnmp_container* c) {
    if (!iscsi_load_begin("iscsiInstance")) return -1;
    int loaded = 0;
    for (int i = 0; i < g_iscsi.hbaCount; ++i) {
        const IscsiHba& h = g_iscsi.hbas[i];
        debugMsg("iscsi:container:load: HBA - for loop;  i [%d]  pHba [%p]\n", i,
                 static_cast<const void*>(&h));
        // Index 0 means no listing line has filled this slot yet, so it gets no row.
        if (h.index == 0) continue;
        E* row = mib_row_find<E>(c, {h.index});
        debugMsg("iscsi:container:load: Old iscsihba=%p\n", static_cast<void*>(row));
        if (row != nullptr) {
            debugMsg("iscsi:container:load: Re-Use old entry\n");
        } else {
            row = mib_row_find_or_add<E>(c, {h.index});
            if (row == nullptr) continue;
            debugMsg("iscsi:container:load: Entry created =%p\n", static_cast<void*>(row));
        }
        // Old and new rows are both written in full, so a vendor text read after the row was made
        // still reaches it.
        row->hbaIndex = h.index;
        oru_copy(row->description, oru_view(h.description));
        oru_copy(row->vendor, oru_view(h.vendor));
        ++loaded;
    }
    debugMsg("iscsi:container:load: loaded [%d] iscsiInstance hba entries\n", loaded);
    unlock_iscsi_mutex();
    return 0;
}

}  // namespace

void iscsi_null_oid(const void*, MibValue& v) {
    // The length is in bytes, as Net-SNMP measures an OID value, not the number of
    // sub-identifiers.
    v.bytes(kNullOid, sizeof kNullOid);
}

const MibTableOf<E> zmtiScsiInstanceAttributesTable = {
    .name = "zmtiScsiInstanceAttributesTable",
    .tableOid = kTableOid,
    .lastColumn = 12,
    .cacheTimeout = kIscsiCacheTimeout,
    .cacheFlags = kIscsiCacheFlags,
    .sharedContainer = container,
    .load = load,
    .rows = MibRows::kept,
    .columns =
        {
            mib::integer<&E::hbaIndex>(1, ASN_GAUGE),
            mib::text<&E::description>(2),
            mib::constant(3, 0),
            mib::constant(4, 0),
            mib::text<&E::vendor>(5),
            mib::constantText(6, ""),
            mib::constant(7, 0, ASN_GAUGE),
            mib::constant(8, 0, ASN_GAUGE),
            mib::constant(9, 0, ASN_GAUGE),
            mib::constant(10, 0, ASN_COUNTER),
            {11, ASN_OBJECT_ID, iscsi_null_oid},
            mib::constantText(12, ""),
        },
    .busy = iscsi_lock_taken,
};

// True means the caller now holds the mutex and must call unlock_iscsi_mutex on every way out;
// false means it must not.
bool iscsi_load_begin(const char* what) {
    if (!g_iscsi.initialized) {
        debugMsg("iscsi: %s:container:load: iScsiInitialized Not Set.  Nothing to do.\n", what);
        return false;
    }
    // Also fails for a load started inside another on the same thread, which then leaves its table
    // unchanged.
    if (!lock_iscsi_mutex()) {
        oru_syslog("iscsi: %s:container:load: lock_iscsi_mutex() returned ERROR.\n", what);
        return false;
    }
    // Called under the lock because it clears and refills the lists that the loads read.
    get_all_iscsi_data();
    return true;
}

netsnmp_container* iscsi_container(netsnmp_container** slot, const char* table,
                                   const char* diagnosticName) {
    // A failed lookup leaves the slot null, so the next call tries again; callers have to expect a
    // null result.
    if (*slot == nullptr) {
        std::string name = std::string(table) + ":table_container";
        *slot = netsnmp_container_find(name.c_str());
        if (*slot != nullptr) (*slot)->container_name = strdup(diagnosticName);
    }
    return *slot;
}

// Copying the pointers first means iscsi_rows_merge can remove and free rows without disturbing a
// live iterator. A pointer in the list is good only until its row is freed. A null container, or
// one that gives no iterator, yields an empty list.
std::vector<void*> iscsi_rows(netsnmp_container* container) {
    std::vector<void*> rows;
    if (container == nullptr) return rows;
    netsnmp_iterator* it = CONTAINER_ITERATOR(container);
    if (it == nullptr) return rows;
    for (void* p = ITERATOR_FIRST(it); p != nullptr; p = ITERATOR_NEXT(it)) rows.push_back(p);
    ITERATOR_RELEASE(it);
    return rows;
}
