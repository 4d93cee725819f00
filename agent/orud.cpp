#include "agent/orud.h"

// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>
// clang-format on

#include <dirent.h>
#include <fnmatch.h>
#include <getopt.h>
#include <malloc.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "agent/agentx_link.h"
#include "agent/agentx_session.h"
#include "agent/agentx_shutdown.h"
#include "agent/main_loop.h"
#include "agent/mib_status.h"
#include "agent/mib_table.h"
#include "agent/notify_queue.h"
#include "common/utils.h"
#include "platform/clock.h"
#include "platform/host_log.h"
#include "platform/host_root.h"

#ifndef ORU_VERSION_STRING
#define ORU_VERSION_STRING "0.0.0-0"
#endif

const char* const orudVersion = ORU_VERSION_STRING;

namespace {

constexpr const char* kDriverNode = "/vmfs/devices/zarnio-d0ccb0";
constexpr const char* kAgentxSocket = "/opt/orud/sockets/agentx/bmc";
constexpr const char* kAppName = "orud";
constexpr const char* kSubagentDescription = "ORU VMware AgentX sub-agent";

// Build-time value of the subagent identifier; start-up sets the last sub-identifier to 25.
uint32_t g_subagentOid[13] = {1, 3, 6, 1, 4, 1, 61428, 11, 2, 2, 4, 0, 0};

// Written by the signal handler, hence volatile sig_atomic_t: g_running ends the main loop,
// g_signal keeps the last signal for the closing log line.
volatile sig_atomic_t g_running = 0;
volatile sig_atomic_t g_signal = 0;
int g_stderrLog = 0;

const char kUsage[] =
    "usage: orud [-D<tokens>] [-f] [-L]\n\t-f      Do not fork() from the calling shell.\n"
    "\t-DTOKEN[,TOKEN,...]\n\t\tTurn on debugging output for the given TOKEN(s).\n"
    "\t\tWithout any tokens specified, it defaults to printing\n"
    "\t\tall the tokens (which is equivalent to the keyword 'ALL').\n"
    "\t\tYou might want to try ALL for extremely verbose output.\n"
    "\t\tNote: You can't put a space between the -D and the TOKENs.\n"
    "\t-I<interval>\n\t\tThe <interval> parameter indicates how often performance data\n"
    "\t\twill be logged to KELN:\n"
    "\t\t\t0 = do not log any performance counters (default)\n"
    "\t\t\t1 = log performance counters every minute\n"
    "\t\t\t2 = log performance counters every 10 minutes\n"
    "\t\t\t3 = log performance counters every hour\n"
    "\t-L\tDo not open a log file; print all messages to stderr.";

void signalHandler(int sig) {
    g_signal = sig;
    g_running = 0;
}

// Drops descriptors inherited from the parent but keeps 0 to 2; with a table size of 1024 the
// range is 3 to 1023. Where close_range fails, as on a kernel without it, the loop closes them one
// by one.
void closeInheritedDescriptors() {
    int top = getdtablesize() - 1;
    if (top < 3) return;
    if (close_range(3, static_cast<unsigned>(top), 0) == 0) return;
    for (int fd = top; fd >= 3; --fd) close(fd);
}

// The library's log under a host root goes to the simulated host's system log.
int simLogCallback(int, int, void* serverarg, void*) {
    auto* m = static_cast<struct snmp_log_message*>(serverarg);
    if (m != nullptr && m->msg != nullptr) {
        hostLogWrite(kAppName, LOG_PID, LOG_DAEMON, m->priority, m->msg);
    }
    return 0;
}

// Picks the library's log target: the system log on a real host, otherwise a callback handler that
// takes messages up to LOG_DEBUG. Callback logging is turned on only if that handler could be
// registered.
void routeLibraryLog() {
    if (!hostSimulated()) {
        snmp_enable_syslog_ident(kAppName, LOG_DAEMON);
        return;
    }
    netsnmp_log_handler* h = netsnmp_register_loghandler(NETSNMP_LOGHANDLER_CALLBACK, LOG_DEBUG);
    if (h != nullptr) {
        snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, simLogCallback,
                               nullptr);
        snmp_enable_calllog();
    }
}

}  // namespace

int orud_parse_options(int argc, char** argv, int* stderrLog) {
    int c;
    while ((c = getopt(argc, argv, "D:fLOIAS")) != -1) {
        switch (c) {
            case 'D':
                debug_register_tokens(optarg);
                snmp_set_do_debugging(1);
                break;
            case 'f':
                *stderrLog = 1;
                break;
            case 'L':
                break;
            case 'S':
                // Ends parsing at once, so options after -S are not looked at.
                return orud_supported_check();
            default:
                std::fprintf(stderr, "unknown option %c\n", c);
                std::printf("%s\n", kUsage);
                return 0;
        }
    }
    return -1;
}

namespace {

void runSlots(void (*const* fns)(), int count) {
    for (int i = 0; i < count; ++i) {
        if (fns[i] != nullptr) fns[i]();
    }
}

void initGroups(const OrudSlots& slots) {
    for (int i = 0; i < slots.groupCount; ++i) {
        // Written for an empty slot too, and passed through %s so that a percent sign in the text
        // is not read as a format.
        debugMsg("%s", slots.groups[i].trace);
        if (slots.groups[i].init != nullptr) slots.groups[i].init();
    }
}

// Removes "/tmp/oru*.txt" of the host, as file operations rather than a shell glob.
void removeTempTexts() {
    std::string dir = hostPath("/tmp");
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return;
    while (struct dirent* e = readdir(d)) {
        // Matches oru.txt and oru12.txt but not oru12.log. The unlink is relative to the open
        // directory, and its flag 0 leaves subdirectories in place.
        if (fnmatch("oru*.txt", e->d_name, FNM_PERIOD) == 0) {
            unlinkat(dirfd(d), e->d_name, 0);
        }
    }
    closedir(d);
}

void applyAgentxSettings() {
    netsnmp_ds_set_int(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_AGENTX_TIMEOUT, 120000000);
    // The ping follows the suite's clock, so it keeps its place among the simulated periods.
    // The session keeper pings and reconnects in place of the library.
    int ping = std::max(1, static_cast<int>(std::lround(oruRealSeconds(15))));
    agentx_session_configure(ping);
    netsnmp_ds_set_int(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_TIMEOUT, 10);
    netsnmp_ds_set_int(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_RETRIES, 5);
}

// After start-up, a table load or a check (always), what the host commands' output and the
// replaced rows took goes back to the system before the next wait, rather than stay in the
// heap's free lists.
void trimAfterLoads(bool always) {
    static unsigned long trimmedAt = 0;
    unsigned long loads = mib_table_load_count();
    if (loads == trimmedAt && !always) return;
    trimmedAt = loads;
    malloc_trim(0);
}

}  // namespace

int orud_main(int argc, char** argv, const OrudSlots& slots) {
    struct stat st;
    if (stat(hostPath(kDriverNode).c_str(), &st) != 0) {
        oru_syslog("orud: ERROR: Missing zarn driver.\n");
        return 0;
    }
    closeInheritedDescriptors();
    check_oru_debug_mode();
    snmp_disable_log();

    int rc = orud_parse_options(argc, argv, &g_stderrLog);
    if (rc >= 0) return rc;

    g_running = 1;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = signalHandler;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    // A write to an AgentX peer that has gone (the proxy's connection child killed, say) fails
    // with EPIPE, which the library answers by reconnecting, instead of ending the agent.
    signal(SIGPIPE, SIG_IGN);

    if (g_stderrLog) snmp_enable_stderrlog();

    orud_startup_gate();
    if (slots.identify != nullptr) slots.identify();
    orud_shared_init();

    std::string socketPath = hostPath(kAgentxSocket);
    g_subagentOid[12] = 25;
    agentx_link_register(
        {std::vector<uint32_t>(g_subagentOid, g_subagentOid + 13), kSubagentDescription});
    netsnmp_ds_set_string(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_X_SOCKET,
                          agentx_link_address(socketPath).c_str());
    netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_ROLE, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_LOG_TIMESTAMP, 1);
    if (!g_stderrLog) routeLibraryLog();

    oru_syslog("orud ver %s is running...\n", orudVersion);
    mib_status_reset();

    // The agent serves and sends numeric OIDs only: no MIB module is searched for or read (the
    // parsed modules cost more memory than every table together).
    netsnmp_set_mib_directory("");
    const char* mibs = std::getenv("MIBS");
    std::string keptMibs = mibs != nullptr ? mibs : "";
    setenv("MIBS", "", 1);
    init_agent(kAppName);
    applyAgentxSettings();
    orud_notify_queue_start();
    init_snmp(kAppName);
    if (mibs != nullptr) {
        setenv("MIBS", keptMibs.c_str(), 1);
    } else {
        unsetenv("MIBS");
    }
    agentx_session_start();

    initGroups(slots);
    // The library searches its registrations from the first one on each request until a lookup
    // cache is sized; its default size, once the registrations are in (as snmpd does).
    netsnmp_set_lookup_cache_size(-1);
    // send_easy_trap(0, 0) with the subagent identifier standing for the library's system
    // object identifier (the library's own is read-only), so snmpTrapEnterprise carries it.
    {
        oid sysoid[13];
        for (int i = 0; i < 13; ++i) sysoid[i] = g_subagentOid[i];
        send_enterprise_trap_vars(0, 0, sysoid, 13, nullptr);
    }
    oru_syslog("---- orud done with initialize...\n");
    trimAfterLoads(true);  // what the start-up read and freed, its loads' included

    OrudRotation rotation;
    while (true) {
        if (!g_running) break;
        if (orud_event_wait(rotation.untilDue(slots)) < 0) break;
        orud_notify_queue_flush();
        orud_revproxy_upkeep();
        rotation.pass(slots);
        trimAfterLoads(rotation.scanned);
    }
    if (g_signal != 0) oru_syslog("orud: SignalHandler: Received signal %d.", int(g_signal));

    oru_syslog("performing shutdown...");
    // The master is left first: the groups' unregistrations below then need no exchange with it.
    agentx_session_stop();  // no new session after the one left here
    orud_notify_queue_stop();
    orud_agentx_leave();
    runSlots(slots.teardown, slots.teardownCount);
    orud_shared_release();
    oruSleep(2);
    snmp_shutdown(kAppName);
    orud_revproxy_close();
    removeTempTexts();
    oru_syslog("orud ver %s: orud has shutdown.", orudVersion);
    return 0;
}
