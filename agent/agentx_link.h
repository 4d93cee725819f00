// The agent's AgentX transport to its master.
//
// net-snmp builds the AgentX Open PDU itself, with its own system object identifier and the
// fixed description "Net-SNMP AgentX sub-agent", and offers no hook where an encoded PDU is
// sent. We therefore register a transport domain of our own ("oruagentx:<path>") that creates
// the library's ordinary Unix stream transport and wraps its send function. The wrapper sees
// every encoded PDU exactly as it goes to the master: it rewrites the Open PDU with the
// subagent's identity and hands every Notify PDU to an observer before it is sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/utils.h"

// Subagent identity carried in the Open PDU.
struct AgentxIdentity {
    std::vector<uint32_t> oid;
    std::string description;
};

// Called with each complete outgoing Notify PDU (header and payload), before the send.
using AgentxNotifyObserver = void (*)(const unsigned char* pdu, size_t len);
// Called when the link to the master ends (why: a short reason) and the library is about to
// close the session: the proxy closed the connection, a read failed, or the link was restarted.
using AgentxLinkEndObserver = void (*)(const char* why);

// The most a PDU of the link may be: the proxy carries each in one carrier packet. A longer
// Response is sent as a tooBig Response instead; nothing else longer is sent.
constexpr size_t kAgentxLinkPduMax = 4080;

// Registers the transport domain (once) and sets the identity for Open PDUs.
void agentx_link_register(const AgentxIdentity& identity);

// Transport string for the master socket at the given (already host-mapped) path.
std::string agentx_link_address(const std::string& path);

void agentx_link_set_notify_observer(AgentxNotifyObserver observer);
void agentx_link_set_end_observer(AgentxLinkEndObserver observer);

// Ends the current link (what the master sent put the session out of step, a write could not
// be completed, the master does not answer): with a closeReason (RFC 2741 Close-PDU reason) the
// master first gets the agent's Close-PDU, then the socket is shut down; the library closes the
// session at its next read and the end observer is told.
void agentx_link_restart(const char* why, int closeReason);

// The Response-PDU that answers the request of the given Response-PDU with tooBig: same header
// fields and byte order, its sysUpTime, error tooBig at index 1, no bindings. False when the input
// is no Response-PDU.
bool agentx_too_big_response(const unsigned char* pdu, size_t len, std::vector<unsigned char>* out);

// Asked with each outgoing Notify PDU: whether it is written to the master (skip: it counts as
// sent) and whether the observer sees it.
enum class AgentxNotifyRoute { skip, masterOnly, masterAndObserver };
using AgentxNotifyFilter = AgentxNotifyRoute (*)(const unsigned char* pdu, size_t len);
void agentx_link_set_notify_filter(AgentxNotifyFilter filter);

// Builds an Open PDU like the given one (header fields, byte order, timeout) with the identity's
// OID and description. Returns false when the input is not a well-formed Open PDU.
bool agentx_rewrite_open(const unsigned char* pdu, size_t len, const AgentxIdentity& identity,
                         std::vector<unsigned char>* out);
