// The two system-wide status arrays of the host group: every MIB group writes its own entry.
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

// Zero-fills both arrays (before any group is initialised).
void zmtHostResetStatusArrays();
