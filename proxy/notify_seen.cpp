#include "proxy/notify_seen.h"

#include <algorithm>

#include "toolkit/support.h"

namespace {

constexpr size_t kHeaderLen = 20;
constexpr uint8_t kNetworkByteOrder = 0x10;

}  // namespace

bool NotifySeen::first(const uint8_t* pdu, size_t len) {
    if (pdu == nullptr || len < kHeaderLen) return true;
    bool net = (pdu[2] & kNetworkByteOrder) != 0;
    uint32_t session = net ? be32_get(pdu + 4) : le32_get(pdu + 4);
    uint32_t packet = net ? be32_get(pdu + 12) : le32_get(pdu + 12);
    auto key = std::make_pair(session, packet);
    if (std::find(keys_.begin(), keys_.end(), key) != keys_.end()) return false;
    keys_.push_back(key);
    if (keys_.size() > kKept) keys_.pop_front();
    return true;
}
