#include "common/notify_seen.h"

#include <algorithm>

#include "common/agentx_frame.h"

bool NotifySeen::first(const uint8_t* pdu, size_t len) {
    std::optional<AgentxHeader> h = pdu != nullptr ? agentx_header(pdu, len) : std::nullopt;
    if (!h) return true;
    auto key = std::make_pair(h->sessionId, h->packetId);
    if (std::find(keys_.begin(), keys_.end(), key) != keys_.end()) return false;
    keys_.push_back(key);
    if (keys_.size() > kKept) keys_.pop_front();
    return true;
}
