/*
 * Defines the two status arrays the MIB groups share and the reset that zeroes both.
 */
#include "agent/mib_status.h"

#include <cstring>

MibStatusEntry zmtHostMibStatusArray[20];
uint8_t zmtHostMibHealthStatusArray[256];

void mib_status_reset() {
    std::memset(zmtHostMibStatusArray, 0, sizeof zmtHostMibStatusArray);
    std::memset(zmtHostMibHealthStatusArray, 0, sizeof zmtHostMibHealthStatusArray);
}
