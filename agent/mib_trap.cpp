#include "agent/mib_trap.h"

// clang-format off
#include <net-snmp/agent/net-snmp-agent-includes.h>
// clang-format on

#include <sys/utsname.h>

#include <cstring>

#include "platform/host_info.h"

namespace {

const oid kEnterprise[] = {1, 3, 6, 1, 4, 1, 61428};
const oid kSysName[] = {1, 3, 6, 1, 2, 1, 1, 5, 0};
const oid kTrapFlags[] = {1, 3, 6, 1, 4, 1, 61428, 11, 2, 11, 1, 0};

}  // namespace

netsnmp_variable_list* mib_trap_vars(long flags) {
    struct utsname u;
    // A failed call leaves an empty name, so the strlen below still finds a terminated string.
    if (oruUname(&u) != 0) u.nodename[0] = '\0';
    netsnmp_variable_list* vars = nullptr;
    snmp_varlist_add_variable(&vars, kSysName, OID_LENGTH(kSysName), ASN_OCTET_STR, u.nodename,
                              std::strlen(u.nodename));
    snmp_varlist_add_variable(&vars, kTrapFlags, OID_LENGTH(kTrapFlags), ASN_INTEGER, &flags,
                              sizeof flags);
    return vars;
}

long mib_trap_flags(int condition) {
    // Bits above the low three are dropped: 5 gives 20, while 9 gives 4, just as 1 does.
    return static_cast<long>((condition & 7) << 2);
}

void mib_trap_send(long specific, netsnmp_variable_list* vars) {
    netsnmp_send_traps(SNMP_TRAP_ENTERPRISESPECIFIC, static_cast<int>(specific), kEnterprise,
                       OID_LENGTH(kEnterprise), vars, nullptr, 0);
    snmp_free_varbind(vars);
    mib_trap_pass();
}

void mib_trap_pass() {
    static bool inPass = false;
    if (inPass) return;
    inPass = true;
    agent_check_and_process(0);
    inPass = false;
}
