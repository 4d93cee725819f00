// The agent's AgentX session with its master: kept open by the daemon rather than by the
// library's 15-second reconnect. When the link ends the session is opened again at once, then
// at growing intervals up to the ping interval, and the registrations go to the master once
// each; while it is open the master is pinged at the ping interval.
#pragma once

// Replaces the library's ping and reconnect (its ping interval setting is made 0) by this
// keeper, with a ping every pingSeconds of real time. Before init_snmp.
void agentx_session_configure(int pingSeconds);
// After init_snmp: keeps the session the library opened, or opens one.
void agentx_session_start();
// Before snmp_shutdown.
void agentx_session_stop();

// Delay before the given attempt (0 the first) to open a session after the link ended.
double agentx_session_retry_delay(int attempt, double pingSeconds);
