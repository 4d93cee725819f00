// zmtiScsiSessionAttributesTable: one row per session of the current list.
#include <cstring>

#include "toolkit/support.h"
#include "common/utils.h"
#include "zmtiScsi/iscsi_tables.h"

namespace {

using E = zmtiScsiSessionEntry;

// Keeps the session table in step with g_iscsi.sessions. Each load takes the lock, hands the
// records to the shared merge with this file's match and fill functions, and unlocks. Sessions
// that vanish lose their rows without any event, unlike connections.
const oid kTableOid[] = {1, 3, 6, 1, 4, 1, 61428, 169, 2, 11, 1};
netsnmp_container* g_container = nullptr;

netsnmp_container* container() {
    return iscsi_container(&g_container, "zmtiScsiSessionAttributesTable",
                           "iScsiSessionAttributesTable container");
}

// Adapter name, target and session id identify a session. Its index is not compared, so a session
// listed in another position keeps its row and index.
bool matches(const E& row, const IscsiSession& s) {
    return std::strcmp(row.hbaName, s.hbaName) == 0 && std::strcmp(row.target, s.target) == 0 &&
           std::strcmp(row.sessionId, s.sessionId) == 0;
}

// Leaves the three index fields alone, because a matched row must keep the key it is stored under.
void fill(E& row, const IscsiSession& s) {
    oru_copy(row.hbaName, oru_view(s.hbaName));
    oru_copy(row.target, oru_view(s.target));
    oru_copy(row.sessionId, oru_view(s.sessionId));
    row.line6 = s.line6;
    row.line7 = s.line7;
    row.line10 = s.line10;
    row.line12 = s.line12;
    row.line13 = s.line13;
    row.line14 = s.line14;
    row.line16 = s.line16;
    row.line17 = s.line17;
}

int load(netsnmp_container* c) {
    if (!iscsi_load_begin("iscsiSession")) return -1;
    iscsi_sessions_merge(c, g_iscsi.sessions);
    unlock_iscsi_mutex();
    return 0;
}

}  // namespace

void iscsi_sessions_merge(netsnmp_container* c, std::vector<IscsiSession>& records) {
    iscsi_rows_merge<E>(
        c, records,
        [](const IscsiSession& s) {
            // The session index is searched for under these two parts. If an old row holds 1.1.1
            // and a new session also comes with index 1, it is placed at 1.1.2, provided that one
            // is free.
            return std::array<oid, 2>{s.hbaIndex, s.instance};
        },
        matches, fill, [](E&) {},
        [](E& row, const IscsiSession& s, oid index) {
            row.hbaIndex = s.hbaIndex;
            row.instance = s.instance;
            // The index the merge settled on, not s.index, so that column 3 agrees with the row's
            // key.
            row.sessionIndex = static_cast<uint32_t>(index);
        });
}

// Columns 4, 9, 10, 13, 15, 17 and 18 do not depend on the row. The others read its fields, whose
// numbers differ from the column numbers, so check each pair when changing one.
const MibTableOf<E> zmtiScsiSessionAttributesTable = {
    .name = "zmtiScsiSessionAttributesTable",
    .tableOid = kTableOid,
    .lastColumn = 21,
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
            mib::constant(4, 0),
            mib::text<&E::hbaName>(5),
            mib::text<&E::target>(6),
            mib::integer<&E::line17>(7),
            mib::text<&E::sessionId>(8),
            mib::constantText(9, ""),
            mib::constantText(10, ""),
            mib::integer<&E::line13>(11),
            mib::integer<&E::line12>(12),
            mib::constant(13, 0),
            mib::integer<&E::line16>(14),
            mib::constant(15, 0),
            mib::integer<&E::line14>(16),
            mib::constant(17, 0, ASN_GAUGE),
            {18, ASN_OBJECT_ID, iscsi_null_oid},
            mib::integer<&E::line7>(19),
            mib::integer<&E::line6>(20),
            mib::integer<&E::line10>(21),
        },
    .busy = iscsi_lock_taken,
};
