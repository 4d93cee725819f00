// Start of the host group's software tables and memory scalars.
#include "zmtHost/zmtHostSoftware.h"

void init_zmtHostSoftwareAndMemory() {
    initialize_table_zmtHoSwVer();
    initialize_table_hrSWInstalledTable();
    initialize_table_hrSWRunTable();
    initialize_table_zmtHoSwRunning();
    init_zmtHostOsMem();
}
