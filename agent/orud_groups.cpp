// The agent program's composition: the MIB groups it serves and the core's slots they fill
// (start-up order, status rotation, teardown). The one place that names every group.
#include "agent/orud_groups.h"

#include <algorithm>

#include "agent/orud.h"
#include "common/ent_mib_file.h"
#include "entityMIB/entityMIB.h"
#include "platform/command.h"
#include "zmtFca/zmtFca.h"
#include "zmtHost/zmtHost.h"
#include "zmtHost/zmtHostSoftware.h"
#include "zmtIde/data_access/ide_vmware.h"
#include "zmtIde/zmtIde.h"
#include "zmtNic/nic_state.h"
#include "zmtNic/zmtNic.h"
#include "zmtScsi/data2_access/sas_vmware.h"
#include "zmtScsi/zmtScsi.h"
#include "zmtSe/data_access/nvme_vmware.h"
#include "zmtSe/data_access/usb_vmware.h"
#include "zmtSe/zmtSe.h"
#include "zmtSe/zmtSeUsb.h"
#include "zmtiScsi/zmtiScsi.h"

namespace {

void initHostGroup() {
    init_zmtHost(orudVersion);  // reads the memory statistics before registering their scalars
}

const OrudInitSlot kGroups[] = {
    {"orud: ****CALLING INIT_ZMTNIC()...****\n", init_zmtNic},
    {"orud: ****CALLING INIT_ZMTSCSI()...****\n", init_zmtScsi},
    {"orud: ****CALLING INIT_ZMTIDE()...*****\n", init_zmtIde},
    {"orud: ****CALLING INIT_ZMTFIBREARRAY()...*****\n", init_zmtFibreArray},
    {"orud: ****CALLING INIT_ZMTSTDPCITABLE()...*****\n", init_zmtStdPciTable},
    {"orud: ****CALLING INIT_ZMTHOST()...*****\n", initHostGroup},
    {"orud: *****CALLING INIT_ZMTISCSI()...****\n", init_zmtiScsi},
    {"orud: ****CALLING INIT_ZMTSEUSBPORTTABLE()...****\n", init_zmtSeUsbPortTable},
    {"orud:  ****INITIALIZING ENTITY MIB...*****\n", init_entityMIB},
};

// Each turn names itself as the origin of the host commands it starts (traced under the debug
// token "orud:hostcmd"); its period is its own gate's.
void nicStatus() {
    HostCmdOrigin origin("check_nic_link_status", 0);
    zmtNic_rotation();
}

void sasDriveStatus() {
    HostCmdOrigin origin("check_sasdrv_status", 0);
    check_sasdrv_status();
}

void fcaStatus() {
    HostCmdOrigin origin("check_FcaHostCntlr_status", 0);
    check_FcaHostCntlr_status();
}

void ideDriveStatus() {
    HostCmdOrigin origin("check_ide_drv_status", 0);
    check_ide_drv_status();
}

void nvmeStatus() {
    HostCmdOrigin origin("check_nvme_status", 0);
    zmtSe_check_nvme();
}

// Turn 5: USB device events.
void usbEvents() {
    HostCmdOrigin origin("check_usb_device_events", 0);
    check_usb_device_events();
}

// Turn 6: host memory refresh, then the Entity-MIB file.
void memoryAndEntityFile() {
    {
        HostCmdOrigin origin("update_mem_info", 0);
        update_mem_info();
    }
    HostCmdOrigin origin("orud_entmib_update", 0);
    orud_entmib_update();
}

void (*const kRotation[7])() = {
    nicStatus,            // 0 NIC link status and health
    sasDriveStatus,       // 1 SAS drive status
    ideDriveStatus,       // 2 IDE / SATA drive status
    fcaStatus,            // 3 Fibre Channel host controller status
    nvmeStatus,           // 4 NVMe drive status
    usbEvents,            // 5 USB device events
    memoryAndEntityFile,  // 6
};

// When each turn's check is due next: the main loop's wait ends then.
time_t memoryAndEntityFileDue() {
    return std::min<time_t>(zmtHostMem.nextRefresh, timeToUpdateZarnIP);
}

time_t (*const kDue[7])() = {nic_check_due,  sasNextScan,   ideNextScan,           zmtFca_next_scan,
                             nvme_check_due, usb_check_due, memoryAndEntityFileDue};

// iSCSI, SCSI/SAS, IDE/SATA, PCI tables, NIC, Fibre Channel.
void (*const kTeardown[6])() = {shutdown_zmtiScsi,       zmtScsi_deinit,  zmtIde_deinit,
                                shutdown_zmtStdPciTable, shutdown_zmtNic, zmtFca_deinit};

const OrudSlots kSlots = {
    zmtHostIdentifyOs,
    kGroups,
    static_cast<int>(sizeof kGroups / sizeof kGroups[0]),
    kRotation,
    kTeardown,
    6,
    kDue,
};

}  // namespace

const OrudSlots& orud_groups() {
    return kSlots;
}
