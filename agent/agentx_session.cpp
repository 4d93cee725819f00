#include "agent/agentx_session.h"

// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>
#include <net-snmp/agent/agent_callbacks.h>
#include <net-snmp/agent/agent_registry.h>
#include <net-snmp/agent/var_struct.h>
// clang-format on

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "agent/agentx_link.h"

// Of the library's AgentX subagent (exported by the agent library, declared in headers it does
// not install).
extern "C" {
extern netsnmp_session* main_session;
int subagent_open_master_session(void);
}

namespace {

// Pauses between attempts to open a session after the first, at once; then the ping interval.
constexpr double kRetrySeconds[] = {0.25, 0.5, 1, 2, 4, 8};
constexpr int kCloseTimeouts = 4;  // Close-PDU reason

int g_pingSeconds = 15;
unsigned g_alarm = 0;
int g_attempt = 0;  // attempts to open a session since the link ended
bool g_running = false;
std::string g_ended;  // why the link ended, until the keeper takes it up

void keeperAlarm(unsigned, void*);

void schedule(double seconds) {
    if (!g_running) return;
    if (g_alarm != 0) snmp_alarm_unregister(g_alarm);
    timeval t{static_cast<time_t>(seconds),
              static_cast<suseconds_t>(
                  (seconds - static_cast<double>(static_cast<time_t>(seconds))) * 1e6)};
    g_alarm = snmp_alarm_register_hr(t, 0, keeperAlarm, nullptr);
}

// The library's registrations go to the new session once each. Its own re-registration sends
// one Register-PDU for every piece of its registry, and a registration split by a narrower one
// inside it (a scalar group around a table) lies there in several pieces of the same name:
// the master refuses all but the first as duplicates ("registering pdu failed: 263!").
void reattach() {
    using Key = std::tuple<std::string, std::vector<oid>, int, int, oid, int>;
    std::set<Key> sent;
    for (subtree_context_cache* c = get_top_context_cache(); c != nullptr; c = c->next) {
        for (netsnmp_subtree* s = c->first_subtree; s != nullptr; s = s->next) {
            if (s->namelen <= 1 || (s->flags & SUBTREE_ATTACHED) != 0) continue;
            const char* context = s->reginfo != nullptr ? s->reginfo->contextName : nullptr;
            Key key{context != nullptr ? context : "",
                    std::vector<oid>(s->name_a, s->name_a + s->namelen),
                    s->priority,
                    s->range_subid,
                    s->range_ubound,
                    s->flags & FULLY_QUALIFIED_INSTANCE};
            if (sent.insert(key).second) {
                register_parameters rp{};
                rp.name = s->name_a;
                rp.namelen = s->namelen;
                rp.priority = s->priority;
                rp.range_subid = s->range_subid;
                rp.range_ubound = s->range_ubound;
                rp.timeout = s->timeout;
                rp.flags = s->flags;
                rp.contextName = context;
                rp.session = s->session;
                rp.reginfo = s->reginfo;
                snmp_call_callbacks(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_REGISTER_OID, &rp);
            }
            s->flags |= SUBTREE_ATTACHED;
        }
    }
}

void openSession() {
    if (subagent_open_master_session() == 0) {
        reattach();
        g_attempt = 0;
        schedule(g_pingSeconds);
        return;
    }
    schedule(agentx_session_retry_delay(++g_attempt, g_pingSeconds));
}

// The ping goes out without waiting: the main loop goes on serving alarms (the test trap, the
// status checks) while the answer is due, also when the proxy holds the link without relaying
// (a processor reset). The answer, or its time-out, comes back through pingAnswered.
constexpr int kAgentxPingPdu = 13;
unsigned g_pingGeneration = 0;  // a ping of an earlier session is not this session's

int pingAnswered(int op, netsnmp_session*, int, netsnmp_pdu*, void* magic) {
    auto generation = static_cast<unsigned>(reinterpret_cast<uintptr_t>(magic));
    if (!g_running || generation != g_pingGeneration || main_session == nullptr) return 1;
    if (op == NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE) {
        schedule(g_pingSeconds);
        return 1;
    }
    snmp_log(LOG_WARNING, "AgentX master agent failed to respond to ping.\n");
    agentx_link_restart("the master did not answer a ping", kCloseTimeouts);
    return 1;
}

void ping() {
    netsnmp_pdu* pdu = snmp_pdu_create(kAgentxPingPdu);
    if (pdu == nullptr) {
        schedule(g_pingSeconds);
        return;
    }
    pdu->sessid = main_session->sessid;
    void* magic = reinterpret_cast<void*>(static_cast<uintptr_t>(++g_pingGeneration));
    if (snmp_async_send(main_session, pdu, pingAnswered, magic) == 0) {
        snmp_free_pdu(pdu);
        snmp_log(LOG_WARNING, "AgentX ping could not be sent.\n");
        agentx_link_restart("a ping could not be sent", kCloseTimeouts);
    }
}

void keeperAlarm(unsigned, void*) {
    g_alarm = 0;
    if (!g_ended.empty() && main_session == nullptr) {
        // After the library's own line on the session it closed ("not reconnecting": this
        // keeper does).
        snmp_log(LOG_INFO, "AgentX link to the master ended (%s); opening a new session\n",
                 g_ended.c_str());
    }
    g_ended.clear();
    if (main_session != nullptr) {
        ping();
    } else {
        openSession();
    }
}

void linkEnded(const char* why) {
    if (!g_running) return;
    ++g_pingGeneration;  // an outstanding ping belongs to the session that ended
    g_ended = why != nullptr && *why != '\0' ? why : "unknown";
    g_attempt = 0;
    schedule(0);
}

}  // namespace

double agentx_session_retry_delay(int attempt, double pingSeconds) {
    if (attempt <= 0) return 0;
    constexpr int n = sizeof kRetrySeconds / sizeof kRetrySeconds[0];
    double d = attempt <= n ? kRetrySeconds[attempt - 1] : pingSeconds;
    return std::min(d, pingSeconds);
}

void agentx_session_configure(int pingSeconds) {
    g_pingSeconds = std::max(1, pingSeconds);
    netsnmp_ds_set_int(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_AGENTX_PING_INTERVAL, 0);
}

void agentx_session_start() {
    g_running = true;
    g_attempt = 0;
    agentx_link_set_end_observer(linkEnded);
    schedule(main_session != nullptr ? g_pingSeconds : 0);
}

void agentx_session_stop() {
    if (g_alarm != 0) snmp_alarm_unregister(g_alarm);
    g_alarm = 0;
    g_running = false;
    agentx_link_set_end_observer(nullptr);
}
