// The agent's notifications on their way to the master.
//
// Every notification the agent raises waits here until the master has confirmed it: it is sent
// at once while the agent is registered with its master, and otherwise (the master restarting,
// the management processor resetting, the agent reconnecting) as soon as the agent is
// registered again, in the order raised. A notification sent on a session that ended before the
// master answered goes again on the next session; the library's retransmissions of a Notify on
// the same session are not written (the stream to the master loses nothing while the session
// lives, and the master would forward each copy). When the queue is full the oldest
// notification is dropped, with one log line.
#pragma once

#include <cstddef>

#include "agent/agentx_link.h"

#ifndef ORU_NOTIFY_QUEUE_SIZE
#define ORU_NOTIFY_QUEUE_SIZE 64
#endif

// Default number of notifications that wait for the master.
constexpr size_t kNotifyQueueSize = ORU_NOTIFY_QUEUE_SIZE;

// Takes every notification from now on (call after init_agent, before init_snmp).
void orud_notify_queue_start(size_t capacity = kNotifyQueueSize);

// Sends what waits when the agent is registered with its master (every main-loop pass).
void orud_notify_queue_flush();

// Stops taking notifications and frees what still waits (before snmp_shutdown).
void orud_notify_queue_stop();

// Number of notifications waiting or not yet confirmed.
size_t orud_notify_queue_size();

// Filter of the AgentX transport for a Notify PDU (header and payload): skip for one whose
// session and packet identifiers were written before (a retransmission); the observer (the copy
// to the reverse proxy) sees each notification of the queue once, on its first sending.
AgentxNotifyRoute orud_notify_route(const unsigned char* pdu, size_t len);
