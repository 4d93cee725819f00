// Requests driven in-process through the agent library's handler chain, as the library does
// for a PDU that arrived: GET and GETNEXT of one variable, answered by whatever is registered.
#pragma once

// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>
// clang-format on

#include <string>
#include <vector>

extern "C" int handle_pdu(netsnmp_agent_session* asp);

namespace agent_query {

using Oid = std::vector<oid>;

struct Answer {
    int status = -1;  // handle_pdu's status
    Oid name;
    u_char type = 0;  // ASN_*, or SNMP_NOSUCHOBJECT, SNMP_NOSUCHINSTANCE, SNMP_ENDOFMIBVIEW
    long integer = 0;
    std::string bytes;
};

// The agent library set up once per test binary, as a subagent that is not connected.
inline void initAgent() {
    static bool done = false;
    if (done) return;
    done = true;
    netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_ROLE, 1);
    init_agent("oru_unit_tests");
}

inline Answer ask(int command, const Oid& name) {
    initAgent();
    static netsnmp_session session;
    snmp_sess_init(&session);
    session.version = SNMP_VERSION_2c;
    netsnmp_pdu* pdu = snmp_pdu_create(command);
    pdu->version = SNMP_VERSION_2c;
    snmp_add_null_var(pdu, name.data(), name.size());
    netsnmp_agent_session* asp = init_agent_snmp_session(&session, pdu);
    Answer a;
    a.status = handle_pdu(asp);
    netsnmp_variable_list* v = asp->pdu->variables;
    if (v != nullptr) {
        a.name.assign(v->name, v->name + v->name_length);
        a.type = v->type;
        switch (v->type) {
            case ASN_INTEGER:
            case ASN_COUNTER:
            case ASN_GAUGE:
            case ASN_TIMETICKS:
                a.integer = *v->val.integer;
                break;
            case ASN_COUNTER64:
                a.bytes =
                    std::to_string((static_cast<unsigned long long>(v->val.counter64->high) << 32) |
                                   v->val.counter64->low);
                break;
            default:
                if (v->val.string != nullptr) {
                    a.bytes.assign(reinterpret_cast<const char*>(v->val.string), v->val_len);
                }
                break;
        }
    }
    free_agent_snmp_session(asp);  // frees its copy of the request, not the request
    snmp_free_pdu(pdu);
    return a;
}

inline Answer get(const Oid& name) {
    return ask(SNMP_MSG_GET, name);
}

inline Answer getNext(const Oid& name) {
    return ask(SNMP_MSG_GETNEXT, name);
}

inline Oid join(Oid base, std::initializer_list<oid> tail) {
    base.insert(base.end(), tail.begin(), tail.end());
    return base;
}

}  // namespace agent_query
