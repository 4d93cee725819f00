/*
 * Defines the zero-initialised status arrays that host code fills and clears both over their full
 * size.
 */
#include "zmtHost/status.h"

#include <cstring>

MibStatusEntry zmtHostMibStatusArray[20];
uint8_t zmtHostMibHealthStatusArray[256];

void zmtHostResetStatusArrays() {
    std::memset(zmtHostMibStatusArray, 0, sizeof zmtHostMibStatusArray);
    std::memset(zmtHostMibHealthStatusArray, 0, sizeof zmtHostMibHealthStatusArray);
}
