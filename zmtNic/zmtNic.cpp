// NIC group start-up and shutdown, the scalar group "zmtNic" and the overall condition of the
// logical interfaces.
#include "zmtNic/zmtNic.h"

#include "common/utils.h"
#include "zmtHost/status.h"
#include "zmtNic/nic_state.h"

namespace {

const oid kScalarOid[] = {1, 3, 6, 1, 4, 1, 61428, 18, 1};
const oid kOverallOid[] = {1, 3, 6, 1, 4, 1, 61428, 18, 2, 2};

netsnmp_handler_registration* g_scalars = nullptr;
netsnmp_handler_registration* g_overall = nullptr;

// The sub-identifier of a scalar group's object (the one below the group's base OID).
oid scalarSubId(size_t baseLen, netsnmp_request_info* r) {
    const netsnmp_variable_list* vb = r->requestvb;
    // A name no longer than the base gives 0, a sub-identifier that both handlers answer with
    // noSuchObject. With kScalarOid, nine numbers long, the object number is read at name[9]; with
    // the ten of kOverallOid, at name[10].
    return vb->name_length > baseLen ? vb->name[baseLen] : 0;
}

netsnmp_handler_registration* registerScalars(const char* name, Netsnmp_Node_Handler* handler,
                                              const oid* base, size_t len, oid first, oid last) {
    netsnmp_handler_registration* reg =
        netsnmp_create_handler_registration(name, handler, base, len, HANDLER_CAN_RONLY);
    if (reg == nullptr) return nullptr;
    // A null result from either step is stored as it is by init_zmtNic, and shutdown_zmtNic then
    // skips the unregistering for that group.
    if (netsnmp_register_scalar_group(reg, first, last) != SNMPERR_SUCCESS) return nullptr;
    return reg;
}

}  // namespace

int zmtNic_handler(netsnmp_mib_handler*, netsnmp_handler_registration*,
                   netsnmp_agent_request_info* reqinfo, netsnmp_request_info* requests) {
    // GET is the one mode expected: the scalar group helper turns a GETNEXT into a GET before
    // calling the handler, and the read-only registration keeps SET out.
    if (reqinfo->mode != MODE_GET) {
        snmp_log(LOG_ERR, "unknown mode (%d) in zmtNic_handler\n", reqinfo->mode);
        return SNMP_ERR_GENERR;
    }
    for (netsnmp_request_info* r = requests; r != nullptr; r = r->next) {
        oid sub = scalarSubId(OID_LENGTH(kScalarOid), r);
        long value;
        switch (sub) {
            case 1:
                value = ZMTNIC_MAJOR;
                break;
            case 2:
                value = ZMTNIC_MINOR;
                break;
            case 3:
                value = zmtHostMibHealthStatusArray[ZMTNIC_HEALTH_BYTE];
                break;
            default:
                snmp_log(LOG_ERR, "unknown object (%lu) in zmtNic_handler\n",
                         static_cast<unsigned long>(sub));
                netsnmp_set_request_error(reqinfo, r, SNMP_NOSUCHOBJECT);
                // value has not been set on this path, so the request must leave the loop body
                // before the typed write below; the remaining requests of the list are still
                // served.
                continue;
        }
        snmp_set_var_typed_integer(r->requestvb, ASN_INTEGER, value);
    }
    return SNMP_ERR_NOERROR;
}

int zmtNicIfLogMapOverallCondition_handler(netsnmp_mib_handler*, netsnmp_handler_registration*,
                                           netsnmp_agent_request_info* reqinfo,
                                           netsnmp_request_info* requests) {
    if (reqinfo->mode != MODE_GET) {
        snmp_log(LOG_ERR, "unknown mode (%d) in zmtNicIfLogMapOverallCondition_handler\n",
                 reqinfo->mode);
        return SNMP_ERR_GENERR;
    }
    for (netsnmp_request_info* r = requests; r != nullptr; r = r->next) {
        oid sub = scalarSubId(OID_LENGTH(kOverallOid), r);
        if (sub != 2) {
            snmp_log(LOG_ERR, "unknown object (%lu) in zmtNicIfLogMapOverallCondition_handler\n",
                     static_cast<unsigned long>(sub));
            netsnmp_set_request_error(reqinfo, r, SNMP_NOSUCHOBJECT);
            continue;
        }
        snmp_set_var_typed_integer(r->requestvb, ASN_INTEGER, zmtNicMapOverallCondition());
    }
    return SNMP_ERR_NOERROR;
}

// Order matters: InitLibZmtNic creates the lock that the table's load takes, and registering the
// table already runs a load. stat becomes 1 after the table and both scalar groups have gone
// through registration.
void init_zmtNic() {
    debugMsg("zmtNic: Initializing\n");
    MibStatusEntry& entry = zmtHostMibStatusArray[ZMTNIC_MIB];
    entry.cond = 2;
    entry.major = ZMTNIC_MAJOR;
    entry.minor = ZMTNIC_MINOR;
    zmtHostMibHealthStatusArray[ZMTNIC_HEALTH_BYTE] = 2;
    InitLibZmtNic();

    initialize_table_zmtNicIfLogMapTable();
    g_overall =
        registerScalars("zmtNicIfLogMapOverallCondition", zmtNicIfLogMapOverallCondition_handler,
                        kOverallOid, OID_LENGTH(kOverallOid), 2, 2);
    g_scalars = registerScalars("zmtNic", zmtNic_handler, kScalarOid, OID_LENGTH(kScalarOid), 1, 3);
    entry.stat = 1;
}

// Takes the table and the scalars out of the agent before shutdown_zmtNicState destroys the lock,
// because a load or a request arriving later would reach for a lock that is gone. Clearing the two
// pointers keeps a second call from unregistering them again.
void shutdown_zmtNic() {
    shutdown_table_zmtNicIfLogMapTable();
    if (g_scalars != nullptr) netsnmp_unregister_handler(g_scalars);
    if (g_overall != nullptr) netsnmp_unregister_handler(g_overall);
    g_scalars = g_overall = nullptr;
    shutdown_zmtNicState();
}

void zmtNic_rotation() {
    check_nic_link_status();
}
