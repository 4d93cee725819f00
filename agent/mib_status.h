// The two system-wide status arrays of the agent: every MIB group writes its own entry (by its
// vendor MIB number) and its condition byte; the host group serves both.
#pragma once

#include <cstdint>

struct MibStatusEntry {
    uint8_t stat;
    uint8_t cond;
    uint8_t major;
    uint8_t minor;
};

extern MibStatusEntry zmtHostMibStatusArray[20];
extern uint8_t zmtHostMibHealthStatusArray[256];

// Zero-fills both arrays (start-up, before any group is initialised).
void mib_status_reset();
