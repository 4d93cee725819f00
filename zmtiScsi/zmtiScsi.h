// The iSCSI MIB group (1.3.6.1.4.1.61428.169): the scalars and the instance, portal, session
// and connection tables from the host's iSCSI listings, with traps 169001 (a new connection)
// and 169002 (a lost one).
#pragma once

// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>
// clang-format on

#include <vector>

#include "agent/mib_scalars.h"
#include "agent/mib_table.h"
#include "zmtiScsi/iscsi_parse.h"

#define ISCSI_HEALTH_BYTE 18
#define ISCSI_TRAP_NEW_CONNECTION 169001
#define ISCSI_TRAP_LOST_CONNECTION 169002

struct zmtiScsiInstanceEntry {
    netsnmp_index oid_index;
    oid index[1];
    uint32_t hbaIndex;
    char description[128];
    char vendor[128];
};

struct zmtiScsiPortalEntry {
    netsnmp_index oid_index;
    oid index[2];
    uint32_t hbaIndex;
    uint32_t portalIndex;
    long addressType;
    char address[128];
};

struct zmtiScsiSessionEntry {
    netsnmp_index oid_index;
    oid index[3];
    uint32_t hbaIndex, instance, sessionIndex;
    char hbaName[64];
    char target[256];
    char sessionId[256];
    long line6, line7, line10, line12, line13, line14, line16, line17;
};

struct zmtiScsiConnectionEntry {
    netsnmp_index oid_index;
    oid index[4];
    uint32_t hbaIndex, instance, sessionIndex, connectionIndex;
    char hbaName[64];
    char target[256];
    char sessionId[256];
    long line4, state, type15, type14, line9, line10, line6, line5, line7, line11;
    char address15[256];
    char address14[256];
};

extern const MibScalarGroup zmtiScsi;
extern const MibTableOf<zmtiScsiInstanceEntry> zmtiScsiInstanceAttributesTable;
extern const MibTableOf<zmtiScsiPortalEntry> zmtiScsiPortalAttributesTable;
extern const MibTableOf<zmtiScsiSessionEntry> zmtiScsiSessionAttributesTable;
extern const MibTableOf<zmtiScsiConnectionEntry> zmtiScsiConnectionAttributesTable;

// Start-up and shutdown of the group.
void init_zmtiScsi();
void shutdown_zmtiScsi();

// The collectors.
int getiScsiHbaCount();
void getiScsiHbaData();
void getiScsiPortals();
void getiScsiSessions();
void getiScsiConnections();
void get_all_iscsi_data();

// A connection trap to send: its code and the adapter whose description it carries.
struct IscsiConnectionEvent {
    long specific;
    char hbaName[64];
};

// Brings the session rows to the records: a row matched by adapter name, target and session id
// is updated, a row without a record goes, a record without a row gets one.
void iscsi_sessions_merge(netsnmp_container* container, std::vector<IscsiSession>& records);
// The same for connections (matched also by connection id). Unless first, every row that goes
// and every row that comes is an event. A new row whose index an old row holds takes the next
// free connection index of its session.
void iscsi_connections_merge(netsnmp_container* container, std::vector<IscsiConnection>& records,
                             bool first, std::vector<IscsiConnectionEvent>& events);

// Module state, for the tables and tests.
struct IscsiModule {
    bool initialized;
    int hbaCount;
    IscsiHba* hbas;
    std::vector<IscsiPortal> portals;
    std::vector<IscsiSession> sessions;
    std::vector<IscsiConnection> connections;
    time_t nextRefresh;
    bool connectionsLoaded;  // the first connection load is done
};
extern IscsiModule g_iscsi;

// The mutex held by every table load (error-checking: a nested load finds it taken).
bool lock_iscsi_mutex();
void unlock_iscsi_mutex();
// True while the iSCSI lock is taken (a table load then leaves its table as it is).
bool iscsi_lock_taken();
