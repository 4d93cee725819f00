// Start-up gate and shared-library wiring of the agent: the supported-server check, the shared
// library's initialisation and release, the Entity-MIB file update of the rotation.
#include <cstdlib>

#include "agent/orud.h"
#include "common/ent_mib_file.h"
#include "common/pci_lib.h"
#include "common/server_check.h"
#include "common/smbios_vmw.h"
#include "common/sw_inventory.h"
#include "common/utils.h"

namespace {

constexpr int kZarnGeneration = 5;

}  // namespace

int orud_supported_check() {
    oru_syslog("orud ver %s: Running check for supported server...", orudVersion);
    SmBiosInit(1);
    int supported = system_is_supported(kZarnGeneration);
    SmBiosDeinit();
    return supported ? 0 : 1;
}

void orud_startup_gate() {
    SmBiosInit(0);
    if (!system_is_supported(kZarnGeneration)) {
        oru_syslog("kilo9 orud ver %s: Server not supported.", orudVersion);
        SmBiosDeinit();
        std::exit(0);
    }
    oru_syslog("orud ver %s: Supported Kilo9 server detected.", orudVersion);
}

void orud_shared_init() {
    if (pci_lib_init() < 0) {
        oru_syslog(" PCI initialization failed. Some functionality may not exist.");
    }
    init_sw_installed_table();
    // "mkdir -p /etc/config/ent_mib" as a file operation, so it lands under the host root.
    create_ent_mib_dir();
    orud_revproxy_start();
}

void orud_shared_release() {
    deinit_sw_installed_table();
    pci_lib_deinit();
    SmBiosDeinit();
}

void orud_entmib_update() {
    update_ent_mib_xml();
}
