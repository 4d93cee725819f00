// Host scalars, operating-system identification and the periodic test trap.
#include "zmtHost/zmtHost.h"

// clang-format off
#include <net-snmp/agent/util_funcs/header_generic.h>
// clang-format on

#include <sys/utsname.h>

#include <cstring>

#include "common/mpch.h"
#include "common/utils.h"
#include "platform/clock.h"
#include "platform/host_info.h"
#include "zmtHost/zmtHostSoftware.h"

int zmtHostIsEsx = 0;
distro_id_t zmtHostDistro;

namespace {

enum ZmtHostMagic : u_char {
    MIB_REV_MAJOR = 1,
    MIB_REV_MINOR,
    MIB_CONDITION,
    OS_NAME,
    OS_VERSION_BUILD,
    OS_VERSION_FULL,
    OS_KIND,
    OS_FAMILY,
    OS_TYPE,
    OS_TYPE_COPY,
    HOST_NAME,
    SYS_DESCR,
    FS_CONDITION,
    NEVER_TEXT,
    NEVER_INTEGER,
    AGENT_VERSION,
    TRAP_DATA,
    STATUS_ARRAY,
    HEALTH_ARRAY,
    TRAP_FLAGS,
};

constexpr int kHostMib = 11;
constexpr u_char kMajor = 1;
constexpr u_char kMinor = 35;

// "Generic Trap Data" with its terminating zero is the object; the trap's binding has 17 octets.
const char kTrapData[] = "Generic Trap Data";

char g_agentVersion[64];

const oid kEnterprise[] = {1, 3, 6, 1, 4, 1, 61428};
const oid kSysName[] = {1, 3, 6, 1, 2, 1, 1, 5, 0};
const oid kTrapFlags[] = {1, 3, 6, 1, 4, 1, 61428, 11, 2, 11, 1, 0};
const oid kTrapDataOid[] = {1, 3, 6, 1, 4, 1, 61428, 11, 2, 8, 1, 0};
constexpr long kTestTrap = 11003;

static_assert(sizeof zmtHostMibStatusArray == 80, "status array is served as 80 octets");

u_char* textValue(const char* s, size_t* var_len) {
    *var_len = std::strlen(s);
    return reinterpret_cast<u_char*>(const_cast<char*>(s));
}

void registerTestTrap() {
    unsigned long interval = getIntervalEV(8);
    if (interval < 1) return;
    SendzmtHostGenericTrap(0, nullptr);
    // The library's alarms run on real time: the period follows the suite's clock.
    double real = oruRealSeconds(static_cast<double>(interval));
    if (real < 1) real = 1;
    struct timeval period;
    period.tv_sec = static_cast<time_t>(real);
    period.tv_usec = static_cast<suseconds_t>((real - static_cast<double>(period.tv_sec)) * 1e6);
    if (snmp_alarm_register_hr(period, SA_REPEAT, SendzmtHostGenericTrap, nullptr) == 0) {
        DEBUGMSGTL(("zmtHost", "Alarm register failed\n"));
    }
}

}  // namespace

const oid zmtHostOs_variables_oid[8] = {1, 3, 6, 1, 4, 1, 61428, 11};

// clang-format off
const struct variable4 zmtHostOs_variables[20] = {
    {MIB_REV_MAJOR,    ASN_INTEGER,   NETSNMP_OLDAPI_RONLY, var_zmtHostOs, 2, {1, 1}},
    {MIB_REV_MINOR,    ASN_INTEGER,   NETSNMP_OLDAPI_RONLY, var_zmtHostOs, 2, {1, 2}},
    {MIB_CONDITION,    ASN_INTEGER,   NETSNMP_OLDAPI_RONLY, var_zmtHostOs, 2, {1, 3}},
    {OS_NAME,          ASN_OCTET_STR, NETSNMP_OLDAPI_RONLY, var_zmtHostOs, 3, {2, 2, 1}},
    {OS_VERSION_BUILD, ASN_OCTET_STR, NETSNMP_OLDAPI_RONLY, var_zmtHostOs, 3, {2, 2, 2}},
    {OS_VERSION_FULL,  ASN_OCTET_STR, NETSNMP_OLDAPI_RONLY, var_zmtHostOs, 3, {2, 2, 3}},
    {OS_KIND,          ASN_INTEGER,   NETSNMP_OLDAPI_RONLY, var_zmtHostOs, 3, {2, 2, 4}},
    {OS_FAMILY,        ASN_INTEGER,   NETSNMP_OLDAPI_RONLY, var_zmtHostOs, 3, {2, 2, 5}},
    {OS_TYPE,          ASN_OCTET_STR, NETSNMP_OLDAPI_RONLY, var_zmtHostOs, 3, {2, 2, 6}},
    {OS_TYPE_COPY,     ASN_OCTET_STR, NETSNMP_OLDAPI_RONLY, var_zmtHostOs, 3, {2, 2, 7}},
    {HOST_NAME,        ASN_OCTET_STR, NETSNMP_OLDAPI_RONLY, var_zmtHostOs, 3, {2, 2, 12}},
    {SYS_DESCR,        ASN_OCTET_STR, NETSNMP_OLDAPI_RONLY, var_zmtHostOs, 3, {2, 2, 13}},
    {FS_CONDITION,     ASN_INTEGER,   NETSNMP_OLDAPI_RONLY, var_zmtHostOs, 3, {2, 4, 2}},
    {NEVER_TEXT,       ASN_OCTET_STR, NETSNMP_OLDAPI_RONLY, var_zmtHostOs, 3, {2, 6, 2}},
    {NEVER_INTEGER,    ASN_INTEGER,   NETSNMP_OLDAPI_RONLY, var_zmtHostOs, 3, {2, 7, 1}},
    {AGENT_VERSION,    ASN_OCTET_STR, NETSNMP_OLDAPI_RONLY, var_zmtHostOs, 3, {2, 7, 3}},
    {TRAP_DATA,        ASN_OCTET_STR, NETSNMP_OLDAPI_RONLY, var_zmtHostOs, 3, {2, 8, 1}},
    {STATUS_ARRAY,     ASN_OCTET_STR, NETSNMP_OLDAPI_RONLY, var_zmtHostOs, 3, {2, 10, 1}},
    {HEALTH_ARRAY,     ASN_OCTET_STR, NETSNMP_OLDAPI_RONLY, var_zmtHostOs, 3, {2, 10, 7}},
    {TRAP_FLAGS,       ASN_INTEGER,   NETSNMP_OLDAPI_RONLY, var_zmtHostOs, 3, {2, 11, 1}},
};
// clang-format on

void zmtHostIdentifyOs() {
    struct utsname u;
    if (oruUname(&u) != 0) return;
    zmtHostIsEsx = std::strstr(u.release, "ESX") != nullptr ? 1 : 0;
}

u_char* var_zmtHostOs(struct variable* vp, oid* name, size_t* length, int exact, size_t* var_len,
                      WriteMethod** write_method) {
    static long long_ret;
    static char hostName[2560];

    if (header_generic(vp, name, length, exact, var_len, write_method) == MATCH_FAILED) {
        return nullptr;
    }
    const distro_id_t& d = zmtHostDistro;
    switch (vp->magic) {
        case MIB_REV_MAJOR:
            long_ret = kMajor;
            break;
        case MIB_REV_MINOR:
            long_ret = kMinor;
            break;
        case MIB_CONDITION:
        case FS_CONDITION:
            long_ret = 2;
            break;
        case OS_NAME:
            return textValue(d.product, var_len);
        case OS_VERSION_BUILD:
            return textValue(d.versionBuild, var_len);
        case OS_VERSION_FULL:
            return textValue(d.versionFull, var_len);
        case OS_KIND:
            long_ret = zmtHostIsEsx ? 24 : 25;
            break;
        case OS_FAMILY:
            long_ret = 3;
            break;
        case OS_TYPE:
        case OS_TYPE_COPY:
            return textValue(d.osType, var_len);
        case HOST_NAME:
            std::memset(hostName, 0, sizeof hostName);
            if (oruGethostname(hostName, sizeof hostName) != 0) hostName[0] = '\0';
            return textValue(hostName, var_len);
        case SYS_DESCR:
            return textValue(d.sysDescr, var_len);
        case AGENT_VERSION:
            return textValue(g_agentVersion, var_len);
        case TRAP_DATA:
            *var_len = sizeof kTrapData;
            return reinterpret_cast<u_char*>(const_cast<char*>(kTrapData));
        case STATUS_ARRAY:
            *var_len = sizeof zmtHostMibStatusArray;
            return reinterpret_cast<u_char*>(zmtHostMibStatusArray);
        case HEALTH_ARRAY:
            *var_len = sizeof zmtHostMibHealthStatusArray;
            return zmtHostMibHealthStatusArray;
        default:  // registered, never answered
            return nullptr;
    }
    return reinterpret_cast<u_char*>(&long_ret);
}

void SendzmtHostGenericTrap(unsigned int, void*) {
    DEBUGMSGTL(("zmtHost", "Sending periodic test trap\n"));
    struct utsname u;
    if (oruUname(&u) != 0) u.nodename[0] = '\0';
    long flags = 0;

    netsnmp_variable_list* vars = nullptr;
    snmp_varlist_add_variable(&vars, kSysName, OID_LENGTH(kSysName), ASN_OCTET_STR, u.nodename,
                              std::strlen(u.nodename));
    snmp_varlist_add_variable(&vars, kTrapFlags, OID_LENGTH(kTrapFlags), ASN_INTEGER, &flags,
                              sizeof flags);
    snmp_varlist_add_variable(&vars, kTrapDataOid, OID_LENGTH(kTrapDataOid), ASN_OCTET_STR,
                              kTrapData, sizeof kTrapData - 1);
    send_enterprise_trap_vars(6, kTestTrap, const_cast<oid*>(kEnterprise), OID_LENGTH(kEnterprise),
                              vars);
    DEBUGMSGTL(("zmthost:", "Free varbind list...\n"));
    snmp_free_varbind(vars);
    DEBUGMSGTL(("zmthost:", "Done freeing varbind list...\n"));
}

void init_zmtHost(const char* versionString) {
    getDistro(&zmtHostDistro);
    DEBUGMSGTL(("zmtHostOs", "Initializing\n"));
    MibStatusEntry& entry = zmtHostMibStatusArray[kHostMib];
    entry.major = kMajor;
    entry.minor = kMinor;

    std::memset(g_agentVersion, 0, sizeof g_agentVersion);
    if (versionString != nullptr) {
        size_t n = std::strcspn(versionString, "-");
        if (n >= sizeof g_agentVersion) n = sizeof g_agentVersion - 1;
        std::memcpy(g_agentVersion, versionString, n);
    }

    // The group's tables and the memory scalars.
    initialize_table_zmtHoFileSysTable();
    init_zmtHostSoftwareAndMemory();

    if (register_mib("zmtHostOs", reinterpret_cast<const struct variable*>(zmtHostOs_variables),
                     sizeof(struct variable4), 20, zmtHostOs_variables_oid,
                     OID_LENGTH(zmtHostOs_variables_oid)) != MIB_REGISTERED_OK) {
        DEBUGMSGTL(("register_mib", "%s registration failed\n", "zmtHostOs"));
    }
    entry.stat = 1;
    entry.cond = 2;

    registerTestTrap();
}
