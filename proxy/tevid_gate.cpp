// Supported-server check of the forward proxy's start-up: the SMBIOS table is loaded
// (SMBIOS records only) and the processor's PCI function of generation 5 is looked for.
#include "proxy/tevid.h"

namespace {
constexpr int ZarnGen = 5;
}  // namespace

bool tevid_server_supported() {
    // The SMBIOS reader and the supported-server check of the shared library take their place
    // here (SmBiosInit(1); system_is_supported(ZarnGen); SmBiosDeinit()) once they are built.
    (void)ZarnGen;
    return true;
}
