// SCSI group start-up, scalars and shutdown.
#include "zmtScsi/zmtScsi.h"

#include "agent/mib_status.h"
#include "zmtScsi/data2_access/sas_vmware.h"

namespace {

const oid kBase[] = {1, 3, 6, 1, 4, 1, 61428, 5, 1};
constexpr u_char kMajor = 1;
constexpr u_char kMinor = 43;

// Reads the shared health entry at the time of the request, so a later change to
// zmtHostMibHealthStatusArray[kScsiMib] shows in scalar 3 without registering again.
void condition(MibValue& v) {
    DEBUGMSGTL(("sas:zmtScsi", "zmtHostMibHealthStatusArray for SCSI = %d\n",
                zmtHostMibHealthStatusArray[kScsiMib]));
    v.integer(zmtHostMibHealthStatusArray[kScsiMib]);
}

}  // namespace

const MibScalarGroup zmtScsi = {
    "zmtScsi",
    kBase,
    {
        mib::scalarConstant({1}, kMajor),
        mib::scalarConstant({2}, kMinor),
        mib::scalar({3}, ASN_INTEGER, condition),
    },
};

void init_zmtScsi() {
    DEBUGMSGTL(("zmtScsi", "Initializing\n"));
    MibStatusEntry& e = zmtHostMibStatusArray[kScsiMib];
    e.major = kMajor;
    e.minor = kMinor;
    // Sets a starting health of 2 before the host lookup and before scalar 3, which reports this
    // entry, is registered.
    zmtHostMibHealthStatusArray[kScsiMib] = 2;
    getSasHosts();
    mib_scalars_register(zmtScsi);
    initialize_table_zmtSasHbaTable();
    initialize_table_zmtSasPhyDrvTable();
    e.stat = 1;
    e.cond = 2;
}

// Undoes init_zmtScsi in reverse, drive table first; sas_shutdown comes last, when none of the
// group's tables or scalars is registered.
void zmtScsi_deinit() {
    mib_table_unregister(zmtSasPhyDrvTable);
    mib_table_unregister(zmtSasHbaTable);
    mib_scalars_unregister(zmtScsi);
    sas_shutdown();
}
