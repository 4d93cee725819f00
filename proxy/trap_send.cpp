// A decoded notification re-sent as SNMPv1 trap to each of the host's trap targets, through
// net-snmp's library: one session per target and notification, UDP port 162 (hostTrapPort),
// agent-addr the host's vmk0 address.
// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
// clang-format on

#include <arpa/inet.h>
#include <syslog.h>

#include <cstring>
#include <string>

#include "platform/trap_port.h"
#include "proxy/proxy_chan.h"
#include "proxy/trap_host.h"

#ifndef ORU_TRAP_COMMUNITY
#define ORU_TRAP_COMMUNITY "gazebo"
#endif

namespace {

constexpr const char kResetMark[] = "6061";
// Prefix of the six standard trap OIDs; map_v2_to_v1 expects one more sub-identifier, 1 to 6,
// after these nine.
const std::vector<uint32_t> kSnmpTraps = {1, 3, 6, 1, 6, 3, 1, 1, 5};
// Compared as text with a binding's name, so the instance suffix .0 is part of the match.
constexpr const char kSnmpTrapEnterprise[] = "1.3.6.1.6.3.1.1.4.3.0";

std::string g_community = ORU_TRAP_COMMUNITY;
// Null selects the net-snmp path in sendToTarget; otherwise this function gets the trap and no
// session is opened.
TrapSender g_sender = nullptr;

// The library's oid type may be wider than uint32_t, so the sub-identifiers are converted one by
// one rather than the array being cast.
std::vector<oid> toOid(const std::vector<uint32_t>& subids) {
    return std::vector<oid>(subids.begin(), subids.end());
}

// Each value is handed over in the C type the library expects for its ASN.1 type, with the length
// in bytes. The library copies name and value, so the locals may go out of scope on return.
bool addBinding(netsnmp_pdu* pdu, const trap_vb& vb) {
    std::vector<oid> name = toOid(vb.nameOid);
    switch (vb.kind) {
        case TrapVbKind::Integer: {
            // The cast through int32_t restores the sign: 0xFFFFFFFF goes out as -1, not as
            // 4294967295 where long has 64 bits.
            long v = static_cast<int32_t>(vb.value);
            return snmp_pdu_add_variable(pdu, name.data(), name.size(), ASN_INTEGER, &v,
                                         sizeof v) != nullptr;
        }
        case TrapVbKind::TimeTicks: {
            unsigned long v = vb.value;
            return snmp_pdu_add_variable(pdu, name.data(), name.size(), ASN_TIMETICKS, &v,
                                         sizeof v) != nullptr;
        }
        case TrapVbKind::OctetString:
            return snmp_pdu_add_variable(pdu, name.data(), name.size(), ASN_OCTET_STR,
                                         vb.bytes.data(), vb.bytes.size()) != nullptr;
        case TrapVbKind::IpAddress:
            return snmp_pdu_add_variable(pdu, name.data(), name.size(), ASN_IPADDRESS,
                                         vb.bytes.data(), vb.bytes.size()) != nullptr;
        case TrapVbKind::Oid: {
            std::vector<oid> value = toOid(vb.oidValue);
            // The length counts bytes, not sub-identifiers: ten of them with an 8-byte oid give
            // 80.
            return snmp_pdu_add_variable(pdu, name.data(), name.size(), ASN_OBJECT_ID, value.data(),
                                         value.size() * sizeof(oid)) != nullptr;
        }
    }
    return false;
}

// The trap PDU: enterprise, agent-addr, generic and specific trap, time stamp, bindings.
netsnmp_pdu* buildPdu(const trap_msg& msg, const v1_trap_fields& v1, const char* agentAddr) {
    netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_TRAP);
    if (pdu == nullptr) return nullptr;
    std::vector<oid> ent = toOid(v1.enterprise);
    // The PDU owns its enterprise and snmp_free_pdu frees it, so it needs a heap copy; ent itself
    // ends with this function.
    pdu->enterprise = snmp_duplicate_objid(ent.data(), ent.size());
    pdu->enterprise_length = ent.size();
    pdu->trap_type = v1.generic;
    pdu->specific_type = v1.specific;
    pdu->time = msg.timeStamp;
    struct in_addr a {};
    // inet_pton writes network byte order, which is the order agent_addr holds, so the four bytes
    // are copied unchanged. Text that is not an IPv4 address skips the copy.
    if (agentAddr != nullptr && inet_pton(AF_INET, agentAddr, &a) == 1) {
        std::memcpy(pdu->agent_addr, &a, sizeof pdu->agent_addr);
    }
    for (const trap_vb& vb : msg.vbs) {
        // A binding the library refuses is traced and left out; the trap still goes out with the
        // others.
        if (!addBinding(pdu, vb)) proxy_trace("tevirev: binding [%s] not added\n", vb.name);
    }
    return pdu;
}

// The transport address of a target: an IPv4 or IPv6 address or a host name, nothing else (a
// transport prefix or port in the text would change where the trap goes).
bool peerName(const char* target, int port, std::string* peer) {
    size_t n = std::strlen(target);
    if (n == 0) return false;
    bool v6 = std::strchr(target, ':') != nullptr;
    for (size_t i = 0; i < n; ++i) {
        char c = target[i];
        bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                  c == '.' || c == '-' || (v6 && c == ':');
        if (!ok) return false;
    }
    *peer = (v6 ? "udp6:[" + std::string(target) + "]" : "udp:" + std::string(target)) + ":" +
            std::to_string(port);
    return true;
}

// Returns nothing: a target that is refused or cannot be opened ends this call, and
// send_trap_to_host goes on with the next one.
void sendToTarget(const char* target, const trap_msg& msg, const v1_trap_fields& v1) {
    int port = hostTrapPort();
    // Checked ahead of both ways of sending, so a replacement sender does not see a refused target
    // either.
    if (!hostTrapTargetAllowed(target)) {
        proxy_log(LOG_ERR,
                  "tevirev: trap destination [%s] is not a loopback address of the "
                  "simulated host: not sent\n",
                  target);
        return;
    }
    if (g_sender != nullptr) {
        proxy_log(LOG_INFO, "tevirev: Sending trap [%s] to dest [%s] ...\n", msg.trapOid, target);
        g_sender(target, port, msg, v1, host_ipaddress());
        return;
    }
    // Declared outside the session setup because s.peername points into it; it has to live until
    // snmp_sess_open has made its own copy.
    std::string peer;
    if (!peerName(target, port, &peer)) {
        proxy_trace("tevirev: trap destination [%s] is no address\n", target);
        return;
    }
    netsnmp_session s;
    // Fills the session with defaults, so it must precede the assignments below or it would
    // overwrite them.
    snmp_sess_init(&s);
    s.version = SNMP_VERSION_1;
    s.peername = peer.data();
    s.community = reinterpret_cast<u_char*>(g_community.data());
    s.community_len = g_community.size();
    void* session = snmp_sess_open(&s);
    if (session == nullptr) {
        proxy_trace("Unable to construct SNMP++ session, failed to send traps\n");
        return;
    }
    proxy_log(LOG_INFO, "tevirev: Sending trap [%s] to dest [%s] ...\n", msg.trapOid, target);
    // Ownership of the PDU passes to the library when snmp_sess_send succeeds. A return of 0 means
    // it was not taken, and it must then be freed here; freeing it after a success would be a
    // double free.
    netsnmp_pdu* pdu = buildPdu(msg, v1, host_ipaddress());
    // The outcome is not examined; an unreachable target loses the trap.
    if (pdu != nullptr && snmp_sess_send(session, pdu) == 0) snmp_free_pdu(pdu);
    snmp_sess_close(session);
}

}  // namespace

void trap_set_sender(TrapSender sender) {
    g_sender = sender;
}

void trap_set_community(const char* community) {
    // The text is copied into the string, so the caller's buffer need not outlive the call. Null
    // brings back the compile-time default.
    g_community = community != nullptr ? community : ORU_TRAP_COMMUNITY;
}

int map_v2_to_v1(const trap_msg& msg, v1_trap_fields* v1) {
    *v1 = v1_trap_fields{};
    const std::vector<uint32_t>& t = msg.trapOidSubids;
    if (msg.trapOid[0] == '\0' || t.empty()) return -1;
    // The size test has to come first: std::equal reads nine elements of t without checking its
    // end. 1.3.6.1.6.3.1.1.5.3 has ten sub-identifiers and ends in 3, so it is standard and
    // becomes generic 2.
    bool standard = t.size() == kSnmpTraps.size() + 1 &&
                    std::equal(kSnmpTraps.begin(), kSnmpTraps.end(), t.begin()) && t.back() >= 1 &&
                    t.back() <= 6;
    if (standard) {
        // coldStart .. egpNeighborLoss: generic 0..5; the enterprise of snmpTrapEnterprise.0
        // when the notification carries one, else snmpTraps.
        v1->generic = static_cast<long>(t.back()) - 1;
        v1->specific = 0;
        // The fallback, replaced in the loop when a matching binding with an OID value is present;
        // with several, the last one counts.
        v1->enterprise = kSnmpTraps;
        for (const trap_vb& vb : msg.vbs) {
            if (vb.kind == TrapVbKind::Oid && std::strcmp(vb.name, kSnmpTrapEnterprise) == 0) {
                v1->enterprise = vb.oidValue;
            }
        }
    } else {
        // Enterprise-specific: the trap OID less its last sub-identifier, and less the 0
        // before it.
        v1->generic = SNMP_TRAP_ENTERPRISESPECIFIC;
        v1->specific = static_cast<long>(t.back());
        // 1.3.6.1.4.1.5000.0.7 gives specific 7 and, with two sub-identifiers cut, enterprise
        // 1.3.6.1.4.1.5000. Without the 0, 1.3.6.1.4.1.5000.7 is cut by one and gives the same
        // pair.
        size_t cut = t.size() >= 2 && t[t.size() - 2] == 0 ? 2 : 1;
        v1->enterprise.assign(t.begin(), t.end() - static_cast<long>(std::min(cut, t.size())));
    }
    // BER packs the first two sub-identifiers of an OID together, so a shorter enterprise cannot
    // be encoded.
    return v1->enterprise.size() >= 2 ? 0 : -1;
}

// The configuration is checked before anything is decoded, so with host SNMP disabled the result
// is 0 whatever the message holds.
int send_trap_to_host(const uint8_t* message, int size) {
    if (!host_snmp().enabled) {
        proxy_trace("send_trap_to_host(): Host SNMP Disabled. Cannot send trap thru Host.\n");
        return 0;
    }
    proxy_trace("send_trap_to_host(): Host SNMP Enabled. Continuing to send trap thru Host.\n");
    trap_msg msg;
    // The count returned is not needed: msg is filled even from a short message, and a missing
    // trap OID is caught by map_v2_to_v1. A negative size is turned into 0 so that it cannot
    // become a huge size_t.
    decode_notify(message, size > 0 ? static_cast<size_t>(size) : 0, &msg);

    int ret = 0;
    proxy_trace("tevidrev: trapOid is [%s].\n", msg.trapOid);
    // Settled before any sending, so a reset is reported as 1 even when there are no targets or
    // the trap is dropped.
    if (std::strstr(msg.trapOid, kResetMark) != nullptr) {
        ret = 1;
        proxy_trace(
            "tevirev: Found 6061 string in trapOid indicating Zarn reset.  Set ret to [%d]\n", ret);
    } else {
        proxy_trace("tevirev: No Zarn reset string in trapOid.  Set ret to [%d]\n", ret);
    }

    const host_snmp_conf& conf = host_snmp();
    // Mapped once and shared by every target, since the fields depend on the message alone.
    v1_trap_fields v1;
    if (conf.targetCount == 0) {
        proxy_trace("tevirev: no trap destinations defined!\n");
    } else if (map_v2_to_v1(msg, &v1) != 0) {
        proxy_trace("tevirev: trapOid [%s] gives no SNMPv1 enterprise: trap dropped\n",
                    msg.trapOid);
    } else {
        for (int i = 0; i < conf.targetCount; ++i) sendToTarget(conf.targets[i], msg, v1);
    }
    proxy_trace("tevirev: Returning ret [%d]\n", ret);
    return ret;
}
