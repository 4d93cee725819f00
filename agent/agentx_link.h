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

// Registers the transport domain (once) and sets the identity for Open PDUs.
void agentx_link_register(const AgentxIdentity& identity);

// Transport string for the master socket at the given (already host-mapped) path.
std::string agentx_link_address(const std::string& path);

void agentx_link_set_notify_observer(AgentxNotifyObserver observer);

// Asked with each outgoing Notify PDU: whether it is written to the master (skip: it counts as
// sent) and whether the observer sees it.
enum class AgentxNotifyRoute { skip, masterOnly, masterAndObserver };
using AgentxNotifyFilter = AgentxNotifyRoute (*)(const unsigned char* pdu, size_t len);
void agentx_link_set_notify_filter(AgentxNotifyFilter filter);

// Builds an Open PDU like the given one (header fields, byte order, timeout) with the identity's
// OID and description. Returns false when the input is not a well-formed Open PDU.
bool agentx_rewrite_open(const unsigned char* pdu, size_t len, const AgentxIdentity& identity,
                         std::vector<unsigned char>* out);
