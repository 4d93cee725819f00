// The ordered slot lists of the agent. Each MIB group puts its functions here.
#include "agent/orud.h"
#include "entityMIB/entityMIB.h"
#include "zmtHost/zmtHost.h"
#include "zmtNic/zmtNic.h"
#include "zmtScsi/zmtScsi.h"
#include "zmtSe/zmtSe.h"
#include "zmtHost/zmtHostSoftware.h"

namespace {

void initHostGroup() {
    init_zmtHost(orudVersion);
    update_mem_info();
}

const OrudInitSlot kGroups[] = {
    {"orud: ****CALLING INIT_ZMTNIC()...****\n", init_zmtNic},
    {"orud: ****CALLING INIT_ZMTSCSI()...****\n", init_zmtScsi},
    {"orud: ****CALLING INIT_ZMTIDE()...*****\n", nullptr},
    {"orud: ****CALLING INIT_ZMTFIBREARRAY()...*****\n", nullptr},
    {"orud: ****CALLING INIT_ZMTSTDPCITABLE()...*****\n", init_zmtStdPciTable},
    {"orud: ****CALLING INIT_ZMTHOST()...*****\n", initHostGroup},
    {"orud: *****CALLING INIT_ZMTISCSI()...****\n", nullptr},
    {"orud: ****CALLING INIT_ZMTSEUSBPORTTABLE()...****\n", nullptr},
    {"orud:  ****INITIALIZING ENTITY MIB...*****\n", init_entityMIB},
};

void sasDriveStatus() {
    check_sasdrv_status();
}

// Turn 6: host memory refresh, then the Entity-MIB file.
void memoryAndEntityFile() {
    update_mem_info();
    orud_entmib_update();
}

void (*const kRotation[7])() = {
    zmtNic_rotation,      // 0 NIC link status and health
    sasDriveStatus,       // 1 SAS drive status
    nullptr,              // 2 IDE / SATA drive status
    nullptr,              // 3 Fibre Channel host controller status
    zmtSe_check_nvme,     // 4 NVMe drive status
    nullptr,              // 5 USB device events
    memoryAndEntityFile,  // 6
};

// iSCSI, SCSI/SAS, IDE/SATA, PCI tables, NIC, Fibre Channel.
void (*const kTeardown[6])() = {nullptr, zmtScsi_deinit, nullptr, shutdown_zmtStdPciTable,
                                shutdown_zmtNic, nullptr};

const OrudSlots kSlots = {
    zmtHostIdentifyOs, kGroups,   static_cast<int>(sizeof kGroups / sizeof kGroups[0]),
    kRotation,         kTeardown, 6,
};

}  // namespace

const OrudSlots& orud_slots() {
    return kSlots;
}
