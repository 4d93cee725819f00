// IDE group start-up, scalars and shutdown.
#include "zmtIde/zmtIde.h"

#include "agent/mib_status.h"
#include "zmtIde/data_access/ide_vmware.h"

namespace {

const oid kBase[] = {1, 3, 6, 1, 4, 1, 61428, 14, 1};
constexpr u_char kMajor = 1;
constexpr u_char kMinor = 25;

}  // namespace

const MibScalarGroup zmtIde = {
    "zmtIde",
    kBase,
    {
        mib::scalarConstant({1}, kMajor),
        mib::scalarConstant({2}, kMinor),
        mib::scalarByte({3}, zmtHostMibHealthStatusArray[kIdeHealth]),
    },
};

// Zero-based order matters here: the status entry and the health byte get their values before the
// scalars and tables are registered, so a request arriving right after registration finds them
// set.
void init_zmtIde() {
    DEBUGMSGTL(("zmtIde", "zmtIde Initializing\n"));
    MibStatusEntry& e = zmtHostMibStatusArray[kIdeMib];
    e.major = kMajor;
    e.minor = kMinor;
    zmtHostMibHealthStatusArray[kIdeHealth] = 2;
    mib_scalars_register(zmtIde);
    initialize_table_zmtIdeControllerTable();
    initialize_table_zmtIdeAtaDiskTable();
    e.stat = 1;
    e.cond = 2;
    zmtHostMibHealthStatusArray[kIdeHealth] = 2;
}

void zmtIde_deinit() {
    // Teardown mirrors init_zmtIde in reverse. The disk table goes before ide_shutdown because its
    // loader works on the data that get_ide_data gathers.
    mib_table_unregister(zmtIdeAtaDiskTable);
    mib_table_unregister(zmtIdeControllerTable);
    mib_scalars_unregister(zmtIde);
    ide_shutdown();
}
