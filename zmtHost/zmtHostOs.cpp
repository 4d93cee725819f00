// Host scalars, operating-system identification and the periodic test trap.
#include "zmtHost/zmtHost.h"

#include <sys/utsname.h>

#include <cstring>

#include "common/mpch.h"
#include "toolkit/support.h"
#include "common/utils.h"
#include "platform/clock.h"
#include "platform/host_info.h"
#include "zmtHost/zmtHostSoftware.h"

int zmtHostIsEsx = 0;
distro_id_t zmtHostDistro;

namespace {

constexpr int kHostMib = 11;
constexpr u_char kMajor = 1;
constexpr u_char kMinor = 35;

// "Generic Trap Data" with its terminating zero is the object; the trap's binding has 17 octets.
const char kTrapData[] = "Generic Trap Data";

// Written by init_zmtHost before the scalars are registered, and served as scalar {2, 7, 3}.
char g_agentVersion[64];

const oid kEnterprise[] = {1, 3, 6, 1, 4, 1, 61428};
const oid kSysName[] = {1, 3, 6, 1, 2, 1, 1, 5, 0};
const oid kTrapFlags[] = {1, 3, 6, 1, 4, 1, 61428, 11, 2, 11, 1, 0};
const oid kTrapDataOid[] = {1, 3, 6, 1, 4, 1, 61428, 11, 2, 8, 1, 0};
constexpr long kTestTrap = 11003;

// Twenty entries of 4 bytes make 80. The array is served as raw memory, so a change to the entry's
// size stops the build instead of altering the reply.
static_assert(sizeof zmtHostMibStatusArray == 80, "status array is served as 80 octets");

// The buffer is static, so it outlives the call, but the next call overwrites it. A failed lookup
// yields an empty name.
void hostName(MibValue& v) {
    static char name[2560];
    std::memset(name, 0, sizeof name);
    if (oruGethostname(name, sizeof name) != 0) name[0] = '\0';
    v.text(name);
}

// Depends on zmtHostIdentifyOs having run; until then the flag is 0 and this answers 25.
void osKind(MibValue& v) {
    v.integer(zmtHostIsEsx ? 24 : 25);
}

const oid kBase[] = {1, 3, 6, 1, 4, 1, 61428, 11};

// An interval below 1 turns the test trap off entirely; otherwise one trap is sent at once and the
// repeating alarm follows.
void registerTestTrap() {
    unsigned long interval = getIntervalEV(8);
    if (interval < 1) return;
    SendzmtHostGenericTrap(0, nullptr);
    // The library's alarms run on real time: the period follows the suite's clock.
    double real = oruRealSeconds(static_cast<double>(interval));
    // Conversion to real time can shrink the interval below a second, so the period is held at 1
    // second or more.
    if (real < 1) real = 1;
    struct timeval period;
    period.tv_sec = static_cast<time_t>(real);
    // The fraction becomes microseconds: 2.5 seconds gives tv_sec 2 and tv_usec 500000.
    period.tv_usec = static_cast<suseconds_t>((real - static_cast<double>(period.tv_sec)) * 1e6);
    if (snmp_alarm_register_hr(period, SA_REPEAT, SendzmtHostGenericTrap, nullptr) == 0) {
        DEBUGMSGTL(("zmtHost", "Alarm register failed\n"));
    }
}

}  // namespace

const MibScalarGroup zmtHostOs = {
    "zmtHostOs",
    kBase,
    {
        mib::scalarConstant({1, 1}, kMajor),
        mib::scalarConstant({1, 2}, kMinor),
        mib::scalarConstant({1, 3}, 2),  // condition
        mib::scalarText({2, 2, 1}, zmtHostDistro.product),
        mib::scalarText({2, 2, 2}, zmtHostDistro.versionBuild),
        mib::scalarText({2, 2, 3}, zmtHostDistro.versionFull),
        mib::scalar({2, 2, 4}, ASN_INTEGER, osKind),
        mib::scalarConstant({2, 2, 5}, 3),  // family
        mib::scalarText({2, 2, 6}, zmtHostDistro.osType),
        mib::scalarText({2, 2, 7}, zmtHostDistro.osType),
        mib::scalar({2, 2, 12}, ASN_OCTET_STR, hostName),
        mib::scalarText({2, 2, 13}, zmtHostDistro.sysDescr),
        mib::scalarConstant({2, 4, 2}, 2),  // file-system condition
        mib::scalarAbsent({2, 6, 2}, ASN_OCTET_STR),
        mib::scalarAbsent({2, 7, 1}, ASN_INTEGER),
        mib::scalarText({2, 7, 3}, g_agentVersion),
        mib::scalarBytes({2, 8, 1}, kTrapData),  // with its terminating zero
        mib::scalarBytes({2, 10, 1}, zmtHostMibStatusArray),
        mib::scalarBytes({2, 10, 7}, zmtHostMibHealthStatusArray),
        mib::scalarAbsent({2, 11, 1}, ASN_INTEGER),  // trap flags: only in traps
    },
};

// If the uname call fails, the flag keeps its earlier value, which is 0 at start-up.
void zmtHostIdentifyOs() {
    struct utsname u;
    if (oruUname(&u) != 0) return;
    zmtHostIsEsx = std::strstr(u.release, "ESX") != nullptr ? 1 : 0;
}

void SendzmtHostGenericTrap(unsigned int, void*) {
    DEBUGMSGTL(("zmtHost", "Sending periodic test trap\n"));
    struct utsname u;
    // The structure is uninitialised after a failure, so the name is emptied and the strlen below
    // gives 0.
    if (oruUname(&u) != 0) u.nodename[0] = '\0';
    long flags = 0;

    // The library copies each value into the list, so locals can be passed. Bindings are sent in
    // the order they are added here.
    netsnmp_variable_list* vars = nullptr;
    snmp_varlist_add_variable(&vars, kSysName, OID_LENGTH(kSysName), ASN_OCTET_STR, u.nodename,
                              std::strlen(u.nodename));
    snmp_varlist_add_variable(&vars, kTrapFlags, OID_LENGTH(kTrapFlags), ASN_INTEGER, &flags,
                              sizeof flags);
    snmp_varlist_add_variable(&vars, kTrapDataOid, OID_LENGTH(kTrapDataOid), ASN_OCTET_STR,
                              kTrapData, sizeof kTrapData - 1);
    // Generic type 6 means enterprise-specific, which makes 11003 the specific trap number.
    // Sending does not take over the list, so it is freed below.
    send_enterprise_trap_vars(6, kTestTrap, const_cast<oid*>(kEnterprise), OID_LENGTH(kEnterprise),
                              vars);
    DEBUGMSGTL(("zmthost:", "Free varbind list...\n"));
    snmp_free_varbind(vars);
    DEBUGMSGTL(("zmthost:", "Done freeing varbind list...\n"));
}

// Order matters: identity and version are filled before the scalars that serve them are
// registered, and the test trap comes last because it is sent immediately.
void init_zmtHost(const char* versionString) {
    getDistro(&zmtHostDistro);
    DEBUGMSGTL(("zmtHostOs", "Initializing\n"));
    MibStatusEntry& entry = zmtHostMibStatusArray[kHostMib];
    entry.major = kMajor;
    entry.minor = kMinor;

    std::string_view version = oru_view(versionString);
    // Keeps the text before the first dash, so "10.5.0-12" becomes "10.5.0". Without a dash, find
    // returns npos and substr keeps the whole string.
    oru_copy(g_agentVersion, version.substr(0, version.find('-')));

    // The group's tables and the memory scalars.
    initialize_table_zmtHoFileSysTable();
    init_zmtHostSoftwareAndMemory();

    mib_scalars_register(zmtHostOs);
    entry.stat = 1;
    entry.cond = 2;

    registerTestTrap();
}
