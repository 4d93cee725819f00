// zmtiScsiConnectionAttributesTable: one row per connection of the current list; a connection
// that goes sends trap 169002, one that comes 169001.
#include <cstring>

#include "agent/mib_status.h"
#include "agent/mib_trap.h"
#include "toolkit/support.h"
#include "common/utils.h"
#include "zmtiScsi/iscsi_tables.h"

namespace {

using E = zmtiScsiConnectionEntry;

// Keeps the connection table in step with g_iscsi.connections and sends a trap for each connection
// that comes or goes. A load takes the lock through iscsi_load_begin, merges the records into the
// kept rows while collecting events, sets the health byte, unlocks, and only then sends the traps.
// The merge itself sends nothing, so it can be run on a container and a record list alone. The
// first load after start-up fills the table without events.
const oid kTableOid[] = {1, 3, 6, 1, 4, 1, 61428, 169, 2, 12, 1};
// The instance table's OID followed by 1 and 2, its description column. It has to follow any
// change to kTableOid in the instance table's file.
const oid kDescriptionOid[] = {1, 3, 6, 1, 4, 1, 61428, 169, 2, 2, 1, 1, 2};
netsnmp_container* g_container = nullptr;

netsnmp_container* container() {
    return iscsi_container(&g_container, "zmtiScsiConnectionAttributesTable",
                           "iScsiConnectionAttributesTable container");
}

// These four fields together identify a connection. The index is left out on purpose: a connection
// that moved within the listing still finds its row and keeps the index it was first given.
bool matches(const E& row, const IscsiConnection& c) {
    return std::strcmp(row.hbaName, c.hbaName) == 0 && std::strcmp(row.target, c.target) == 0 &&
           std::strcmp(row.sessionId, c.sessionId) == 0 && row.line4 == c.line4;
}

// Runs for matched and new rows alike, so it leaves the four index fields alone. They belong to
// the row's key and are set once, when the row is placed.
void fill(E& row, const IscsiConnection& c) {
    oru_copy(row.hbaName, oru_view(c.hbaName));
    oru_copy(row.target, oru_view(c.target));
    oru_copy(row.sessionId, oru_view(c.sessionId));
    row.line4 = c.line4;
    row.state = c.state;
    row.type15 = c.type15;
    oru_copy(row.address15, oru_view(c.address15));
    row.type14 = c.type14;
    oru_copy(row.address14, oru_view(c.address14));
    row.line9 = c.line9;
    row.line10 = c.line10;
    row.line6 = c.line6;
    row.line5 = c.line5;
    row.line7 = c.line7;
    row.line11 = c.line11;
}

// The name is copied into the event because a lost connection's row is freed right after this
// call, long before the trap is sent.
void event(std::vector<IscsiConnectionEvent>& events, long specific, const char* hbaName) {
    IscsiConnectionEvent e{};
    e.specific = specific;
    oru_copy(e.hbaName, oru_view(hbaName));
    events.push_back(e);
}

void sendTrap(const IscsiConnectionEvent& e) {
    const char* description = "";
    // The event carries only the adapter's name, so the description is looked up when the trap is
    // sent.
    for (int i = 0; i < g_iscsi.hbaCount; ++i) {
        if (std::strcmp(g_iscsi.hbas[i].name, e.hbaName) == 0) {
            description = g_iscsi.hbas[i].description;
            break;
        }
    }
    long flags = e.specific == ISCSI_TRAP_NEW_CONNECTION ? 4 : 16;
    netsnmp_variable_list* vars = mib_trap_vars(flags);
    snmp_varlist_add_variable(&vars, kDescriptionOid, OID_LENGTH(kDescriptionOid), ASN_OCTET_STR,
                              description, std::strlen(description));
    mib_trap_send(e.specific, vars);
}

int load(netsnmp_container* c) {
    // On failure the mutex is not held, so returning without an unlock is right.
    if (!iscsi_load_begin("iscsiConnection")) return -1;
    std::vector<IscsiConnectionEvent> events;
    // On the first load every record is new to the empty table; without this flag each existing
    // connection would be announced as a new one.
    iscsi_connections_merge(c, g_iscsi.connections, !g_iscsi.connectionsLoaded, events);
    g_iscsi.connectionsLoaded = true;
    // The merge removes rows before it adds any, so lost events come first in the list. With one
    // lost and one new connection the byte goes to 4 and then to 2.
    for (const IscsiConnectionEvent& e : events) {
        zmtHostMibHealthStatusArray[ISCSI_HEALTH_BYTE] =
            e.specific == ISCSI_TRAP_NEW_CONNECTION ? 2 : 4;
    }
    debugMsg("iscsiConnection:container:load: total of [%d] iscsi Session Connection entries\n",
             static_cast<int>(CONTAINER_SIZE(c)));
    unlock_iscsi_mutex();
    // Sent once the container is settled and the lock released: the trap's event-loop pass may
    // answer requests on these tables.
    for (const IscsiConnectionEvent& e : events) sendTrap(e);
    return 0;
}

}  // namespace

void iscsi_connections_merge(netsnmp_container* c, std::vector<IscsiConnection>& records,
                             bool first, std::vector<IscsiConnectionEvent>& events) {
    // A connection index an old row of the same session still holds: the next free one.
    iscsi_rows_merge<E>(
        c, records,
        [](const IscsiConnection& r) {
            // These parts stand before the connection index, so the search for a free index stays
            // within one session. With prefix 1.1.2 and old rows at 1 and 2, a new record with
            // index 1 is placed at 1.1.2.3.
            return std::array<oid, 3>{r.hbaIndex, r.instance, r.sessionIndex};
        },
        matches, fill,
        [&](E& row) {
            // The row is still whole at this point; it is removed and freed after the callback
            // returns.
            if (!first) event(events, ISCSI_TRAP_LOST_CONNECTION, row.hbaName);
        },
        [&](E& row, const IscsiConnection& r, oid index) {
            row.hbaIndex = r.hbaIndex;
            row.instance = r.instance;
            row.sessionIndex = r.sessionIndex;
            // Taken from the index actually used, which can be higher than the record's own, so
            // that the column agrees with the row's key.
            row.connectionIndex = static_cast<uint32_t>(index);
            // fill has already run, so the row's adapter name is set.
            if (!first) event(events, ISCSI_TRAP_NEW_CONNECTION, row.hbaName);
        });
}

// Columns 9, 10, 13 and 20 are constants; the others read the row. lastColumn has to match the
// highest column number in the list.
const MibTableOf<E> zmtiScsiConnectionAttributesTable = {
    .name = "zmtiScsiConnectionAttributesTable",
    .tableOid = kTableOid,
    .lastColumn = 20,
    .cacheTimeout = kIscsiCacheTimeout,
    .cacheFlags = kIscsiCacheFlags,
    .sharedContainer = container,
    .load = load,
    .rows = MibRows::kept,
    .columns =
        {
            mib::integer<&E::hbaIndex>(1, ASN_GAUGE),
            mib::integer<&E::instance>(2, ASN_GAUGE),
            mib::integer<&E::sessionIndex>(3, ASN_GAUGE),
            mib::integer<&E::connectionIndex>(4, ASN_GAUGE),
            mib::integer<&E::line4>(5),
            mib::integer<&E::state>(6),
            mib::integer<&E::type15>(7),
            mib::text<&E::address15>(8),
            mib::constant(9, 6),
            mib::constant(10, 0, ASN_GAUGE),
            mib::integer<&E::type14>(11),
            mib::text<&E::address14>(12),
            mib::constant(13, 0, ASN_GAUGE),
            mib::integer<&E::line9>(14),
            mib::integer<&E::line10>(15),
            mib::integer<&E::line6>(16),
            mib::integer<&E::line5>(17),
            mib::integer<&E::line7>(18),
            mib::integer<&E::line11>(19),
            mib::constant(20, 0),
        },
    .busy = iscsi_lock_taken,
};
