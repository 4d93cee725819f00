// Supported-server check of the forward proxy's start-up: the SMBIOS table is loaded (SMBIOS
// records only) and the management processor's PCI function of generation 5 is looked for.
#include "common/server_check.h"
#include "common/smbios_vmw.h"
#include "proxy/tevid.h"

namespace {
constexpr int ZarnGen = 5;
}  // namespace

bool tevid_server_supported() {
    SmBiosInit(1);
    return system_is_supported(ZarnGen) != 0;
}

void tevid_server_check_done() {
    SmBiosDeinit();
}
