#include "agent/agentx_shutdown.h"

// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>
// clang-format on

// The library's AgentX subagent session and its handlers (not in its public headers).
extern "C" {
extern netsnmp_session* main_session;
int agentx_close_session(netsnmp_session* ss, int why);
int handle_agentx_packet(int operation, netsnmp_session* session, int reqid, netsnmp_pdu* pdu,
                         void* magic);
}

namespace {

constexpr int kCloseShutdown = 5;  // AGENTX_CLOSE_SHUTDOWN

}  // namespace

void orud_agentx_leave() {
    if (main_session == nullptr) return;
    // A hang-up after the Close is handled here, outside the library's callbacks.
    agentx_close_session(main_session, kCloseShutdown);
    if (main_session == nullptr) return;
    // Still connected: the session is detached as after a hang-up (without a reconnection);
    // snmp_shutdown then closes it with the other sessions.
    netsnmp_ds_set_int(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_AGENTX_PING_INTERVAL, 0);
    handle_agentx_packet(NETSNMP_CALLBACK_OP_DISCONNECT, main_session, 0, nullptr, nullptr);
}
