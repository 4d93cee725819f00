// The iSCSI group: scalars, start-up, the collectors over the host's listings, shutdown.
#include "zmtiScsi/zmtiScsi.h"

#include <pthread.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "agent/mib_status.h"
#include "toolkit/support.h"
#include "common/utils.h"
#include "platform/clock.h"
#include "platform/command.h"

// Runs the host's iSCSI listing commands, keeps the parsed adapters, portals, sessions and
// connections in g_iscsi, and registers the scalars and the four tables built on them.
// init_zmtiScsi makes the mutex, sizes the adapter array and does the first collection; after that
// each table load comes back through get_all_iscsi_data, which skips the commands until its
// 120-second deadline is reached. Adapters are collected first because the other parsers take them
// as input, and sessions before connections for the same reason. Table loads hold the mutex while
// they use this state, and shutdown_zmtiScsi puts it back to its starting values.
IscsiModule g_iscsi = {false, 0, nullptr, {}, {}, {}, 0, false};

namespace {

const oid kScalarsOid[] = {1, 3, 6, 1, 4, 1, 61428, 169, 1};
constexpr int kRefreshPeriod = 120;

pthread_mutex_t g_mutex;
// Set while g_mutex exists. Locking and probing test it first, so neither touches the mutex before
// start-up or after shutdown.
bool g_mutexMade = false;

// The whole output of a fixed host command; false when it could not be started.
bool run(const char* command, std::string* out) {
    // A shell is needed because one caller's command has a pipe; the callers here pass only
    // literal strings.
    HostCmd cmd = HostCmd::shell(command);
    if (!cmd.ok()) return false;
    bool ok = cmd.readAll(out);
    cmd.close();
    return ok;
}

void makeMutex() {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // With this type a thread that locks the mutex twice gets an error back; a default mutex could
    // leave it waiting for itself.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
    pthread_mutex_init(&g_mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    g_mutexMade = true;
}

// Vendor and driver version of every adapter; a query that cannot be run ends them.
void queryAdapters() {
    for (int i = 0; i < g_iscsi.hbaCount; ++i) {
        IscsiHba& h = g_iscsi.hbas[i];
        // A slot no listing line has filled is still all zero from calloc, so there is no adapter
        // to ask about.
        if (h.name[0] == '\0') continue;
        // The name comes from the host's output: an argument of its own, no shell.
        HostCmd cmd = HostCmd::exec({"localcli", "iscsi", "adapter", "get", "-A", h.name});
        std::string text;
        if (!cmd.ok() || !cmd.readAll(&text)) {
            oru_syslog("iScsihba: Unable to popen file localcli iscsi adapter get -A %s\n", h.name);
            return;
        }
        cmd.close();
        iscsi_parse_adapter_get(text, h.name, h.vendor, sizeof h.vendor, h.driverVersion,
                                sizeof h.driverVersion);
    }
}

}  // namespace

// The first two scalars are fixed at 1 and 2. The third is tied to the health byte, which
// init_zmtiScsi sets to 2 and the connection load sets to 2 or 4.
const MibScalarGroup zmtiScsi = {
    "zmtiScsi",
    kScalarsOid,
    {
        mib::scalarConstant({1}, 1),
        mib::scalarConstant({2}, 2),
        mib::scalarByte({3}, zmtHostMibHealthStatusArray[ISCSI_HEALTH_BYTE]),
    },
};

// The caller owns the mutex, and must unlock it, only when this returns true. False covers both a
// mutex not yet made and a failed lock, such as a second lock by the same thread.
bool lock_iscsi_mutex() {
    if (!g_mutexMade) return false;
    int rc = pthread_mutex_lock(&g_mutex);
    if (rc != 0) {
        oru_syslog("iscsi: Error locking mutex [%s]\n", std::strerror(rc));
        return false;
    }
    return true;
}

bool iscsi_lock_taken() {
    if (!g_mutexMade) return false;
    // The probe never waits. Trylock also fails when the calling thread is the holder, so a load
    // nested inside another sees the lock as taken; when it succeeds, the mutex is given straight
    // back.
    if (pthread_mutex_trylock(&g_mutex) != 0) return true;
    pthread_mutex_unlock(&g_mutex);
    return false;
}

void unlock_iscsi_mutex() {
    int rc = pthread_mutex_unlock(&g_mutex);
    if (rc != 0) oru_syslog("iscsi: Error unlocking mutex [%s]\n", std::strerror(rc));
}

int getiScsiHbaCount() {
    debugMsg("iscsi: getiScsiHbaCount: start\n");
    std::string out;
    if (!run("localcli iscsi adapter list | wc -l", &out)) {
        oru_syslog("iscsihba:getiScsiHbaCount: Unable to popen localcli iscsi adapter list\n");
        return 0;
    }
    int lines = oru_leading<int>(out);
    oru_syslog("iscsihba:getiScsiHbaCount: localcli cmd output count is [%d]\n", lines);
    // The listing starts with a header and a rule under it, so 4 lines mean 2 adapters. Empty
    // output gives 0 - 2 = -2, which the test below turns into 0.
    int count = lines - 2;
    oru_syslog("iscsihba:getiScsiHbaCount: Calculated iScsi Hba count is [%d]\n", count);
    if (count <= 0) {
        oru_syslog("iscsihba:getiScsiHbaCount:  No iScsi adapters found. \n");
        return 0;
    }
    return count;
}

void getiScsiHbaData() {
    debugMsg("iscsi: getiScsiHbaData: start\n");
    std::string text;
    if (!run("localcli iscsi adapter list", &text)) {
        oru_syslog("iScsihba:getiScsiHbaData:  Unable to popen localcli iscsi adapter list\n");
        return;
    }
    std::string_view rest = text;
    // Hands out one line per call, cut to 1023 characters, but always steps past the whole line:
    // of a 1500-character line the last 477 are dropped, not returned as a line of their own. A
    // last line without a newline is still returned.
    auto nextLine = [&rest](std::string_view* line) {
        if (rest.empty()) return false;
        size_t nl = rest.find('\n');
        *line = rest.substr(0, std::min(nl, static_cast<size_t>(1023)));
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        return true;
    };
    std::string_view line;
    if (!nextLine(&line)) return;
    // The header shows where the description column starts, and every adapter line below is split
    // with that position.
    int column = iscsi_description_column(line);
    if (!nextLine(&line)) return;  // the rule under the header
    bool anyNew = false;
    // The line number picks the slot, and a line that does not parse still uses one up: if the
    // second of three lines fails, slot 1 keeps index 0 and the third line fills slot 2 with index
    // 3. The bound keeps writes inside the array sized at start-up.
    for (int i = 0; i < g_iscsi.hbaCount && nextLine(&line); ++i) {
        IscsiAdapterLine a;
        if (!iscsi_parse_adapter_line(line, column, &a)) continue;
        IscsiHba& h = g_iscsi.hbas[i];
        std::string name(a.name), driver(a.driver), link(a.link), uid(a.identifier);
        debugMsg(
            "iscsi: getiScsiHbaData: Scanned data - hbaName [%s] drvr [%s] link [%s] uid [%s].\n",
            name.c_str(), driver.c_str(), link.c_str(), uid.c_str());
        debugMsg("iscsi: getiScsiHbaData: descr [%s]\n", std::string(a.description).c_str());
        // Index 0 marks a slot never filled, which is why real indexes start at 1. A filled slot
        // keeps its index and texts, and later passes change only its link state.
        if (h.index == 0) {
            debugMsg("iscsi: getiScsiHbaData: new entry [hbaIndex 0] \n");
            h.index = static_cast<uint32_t>(i + 1);
            oru_copy(h.name, a.name);
            oru_copy(h.driver, a.driver);
            oru_copy(h.identifier, a.identifier);
            oru_copy(h.description, a.description);
            debugMsg("iscsi: getiScsiHbaData: updated pHba->Index [%d]\n", h.index);
            anyNew = true;
        } else {
            debugMsg("iscsi:getiScsiHbaData: old entry [hbaIndex %d], updating linkStatus \n",
                     h.index);
        }
        h.online = a.link.find("online") != std::string_view::npos ? 1 : 0;
    }
    // Each adapter query is a command of its own, so they run only after a pass that filled a
    // slot, not at every refresh.
    if (anyNew) queryAdapters();
}

void getiScsiPortals() {
    debugMsg("iscsi: getiScsiPortals: start\n");
    // The list is rebuilt from nothing each time, so it is empty when the command fails. The
    // portal table keeps the rows it already has in that case.
    g_iscsi.portals.clear();
    std::string text;
    if (!run("localcli iscsi adapter target portal list", &text)) {
        oru_syslog("iScsiPortal: Unable to popen localcli iscsi adapter target portal list\n");
        return;
    }
    iscsi_parse_portals(text, g_iscsi.hbas, g_iscsi.hbaCount, g_iscsi.portals);
    if (g_iscsi.portals.empty()) debugMsg("iscsiPortal:  No iScsi Portals found. \n");
    for (const IscsiPortal& p : g_iscsi.portals) {
        debugMsg(
            "iscsi: getiScsiPortal: portal [%d] Scanned data - hbaName [%s] target [%s] ip [%s] "
            "port [%d] tpgt [%d].\n",
            p.index, p.hbaName, p.target, p.address, p.port, p.tpgt);
        debugMsg("iscsiPortal: portal hbaIndex [%d] Index [%d]\n", p.hbaIndex, p.index);
    }
}

void getiScsiSessions() {
    debugMsg("iscsi: getiScsiSessions: start\n");
    g_iscsi.sessions.clear();
    std::string text;
    if (!run("localcli iscsi session list", &text)) {
        oru_syslog("iScsiSession: Unable to popen localcli iscsi session list\n");
        return;
    }
    iscsi_parse_sessions(text, g_iscsi.hbas, g_iscsi.hbaCount, g_iscsi.sessions);
    debugMsg("iscsiSession: Session count is [%d]\n", static_cast<int>(g_iscsi.sessions.size()));
    if (g_iscsi.sessions.empty()) debugMsg("iscsiSession: No iScsi Sessions found. \n");
    for (const IscsiSession& s : g_iscsi.sessions) {
        debugMsg("iscsi: getiScsiSession: session [%d] Scanned data - hbaName [%s].\n", s.index,
                 s.hbaName);
        debugMsg("iscsiSession: session hbaIndex [%d] Index [%d]\n", s.hbaIndex, s.index);
    }
}

void getiScsiConnections() {
    debugMsg("iscsi: getiScsiConnections: start\n");
    g_iscsi.connections.clear();
    std::string text;
    if (!run("localcli iscsi session connection list", &text)) {
        oru_syslog("iScsiConnection: Unable to popen localcli iscsi session connection list\n");
        return;
    }
    // The session list goes in as well, so getiScsiSessions must have run in the same pass.
    iscsi_parse_connections(text, g_iscsi.hbas, g_iscsi.hbaCount, g_iscsi.sessions,
                            g_iscsi.connections);
    debugMsg("iscsiConnection: Connection count is [%d]\n",
             static_cast<int>(g_iscsi.connections.size()));
    if (g_iscsi.connections.empty()) debugMsg("iscsiConnection:  No iScsi Connections found. \n");
    for (const IscsiConnection& c : g_iscsi.connections) {
        debugMsg("iscsi: getiScsiConnection: conxn [%d] Scanned data - hbaName [%s].\n", c.index,
                 c.hbaName);
        debugMsg("iscsiConnection: conxn hbaIndex [%d] Index [%d]\n", c.hbaIndex, c.index);
    }
}

void get_all_iscsi_data() {
    debugMsg("iscsi: get_all_iscsi_data: start\n");
    time_t now = oruTime();
    // The four tables share one collection. If one load collects at time 1000, the deadline
    // becomes 1120: a load at 1119 uses the lists as they are, and one at 1120 collects again.
    if (now < g_iscsi.nextRefresh) {
        debugMsg(
            "iscsi: get_all_iscsi_data:  curr time still less than timeToRefresh.  "
            "returning...\n");
        return;
    }
    // Set before the commands run, so a failing command is not retried by the next table's load
    // but waits for the next period.
    g_iscsi.nextRefresh = now + kRefreshPeriod;
    getiScsiHbaData();
    getiScsiPortals();
    getiScsiSessions();
    getiScsiConnections();
}

void init_zmtiScsi() {
    oru_syslog("iscsihba: iScsiInitialized = %d\n", g_iscsi.initialized ? 1 : 0);
    if (!g_iscsi.initialized) {
        oru_syslog("iscsihba:  Initializing iScsi...\n");
        if (!g_mutexMade) makeMutex();
        // The adapter count is taken only here; later refreshes reuse it as the size of the array.
        g_iscsi.hbaCount = getiScsiHbaCount();
        oru_syslog("iscsihba: NumiScsiHost [%d].\n", g_iscsi.hbaCount);
        if (g_iscsi.hbaCount > 0) {
            // Zeroed memory matters: index 0 and an empty name are what mark a slot as unfilled.
            g_iscsi.hbas = static_cast<IscsiHba*>(std::calloc(g_iscsi.hbaCount, sizeof(IscsiHba)));
            if (g_iscsi.hbas == nullptr) {
                oru_syslog("iscsihba: Failed allocating memory for iSCSiHba Table!\n");
                // Every loop over the adapters is bounded by this count, so 0 keeps them away from
                // the null array.
                g_iscsi.hbaCount = 0;
            } else {
                g_iscsi.initialized = true;
                get_all_iscsi_data();
            }
        }
        if (!g_iscsi.initialized) oru_syslog("iscsihba: iScsi Initialize Failed.\n");
    } else {
        get_all_iscsi_data();
    }
    // Reached even when initialising failed. The tables are then registered too, but
    // iscsi_load_begin turns their loads away.
    zmtHostMibHealthStatusArray[ISCSI_HEALTH_BYTE] = 2;
    mib_scalars_register(zmtiScsi);
    mib_table_register(zmtiScsiInstanceAttributesTable);
    mib_table_register(zmtiScsiPortalAttributesTable);
    mib_table_register(zmtiScsiSessionAttributesTable);
    mib_table_register(zmtiScsiConnectionAttributesTable);
}

void shutdown_zmtiScsi() {
    mib_table_unregister(zmtiScsiConnectionAttributesTable);
    mib_table_unregister(zmtiScsiSessionAttributesTable);
    mib_table_unregister(zmtiScsiPortalAttributesTable);
    mib_table_unregister(zmtiScsiInstanceAttributesTable);
    mib_scalars_unregister(zmtiScsi);
    // Rows are cleared only after the tables are unregistered. The containers themselves are not
    // freed here, so the pointer each table file keeps to its own stays usable.
    for (auto containerOf : {zmtiScsiInstanceAttributesTable.sharedContainer,
                             zmtiScsiPortalAttributesTable.sharedContainer,
                             zmtiScsiSessionAttributesTable.sharedContainer,
                             zmtiScsiConnectionAttributesTable.sharedContainer}) {
        if (netsnmp_container* c = containerOf()) mib_table_clear(c);
    }
    if (g_mutexMade) pthread_mutex_destroy(&g_mutex);
    g_mutexMade = false;
    std::free(g_iscsi.hbas);
    // Clearing initialized stops later loads, and clearing connectionsLoaded makes the next
    // connection load a first one again, which raises no traps.
    g_iscsi = IscsiModule{false, 0, nullptr, {}, {}, {}, 0, false};
}
