// The Notify PDUs already passed on, by session and packet identifier: the agent's library
// resends a Notify its master has not answered with the same identifiers, and each
// notification goes on once (the agent's writes to its master, the reverse proxy's traps).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>

class NotifySeen {
  public:
    // True for the first copy of a notification (and for anything too short to carry the
    // identifiers); false for a copy with the session and packet identifiers of one seen before.
    bool first(const uint8_t* pdu, size_t len);
    void clear() { keys_.clear(); }

  private:
    static constexpr size_t kKept = 256;
    std::deque<std::pair<uint32_t, uint32_t>> keys_;
};
