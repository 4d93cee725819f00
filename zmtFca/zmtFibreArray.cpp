// The Fibre Channel group: scalars, start-up, status check and shutdown.
#include <pthread.h>

#include "agent/mib_status.h"
#include "common/utils.h"
#include "platform/clock.h"
#include "zmtFca/data_access/fca_vmware.h"
#include "zmtFca/fca_internal.h"
#include "zmtFca/zmtFca.h"

namespace {

const oid kFcaOid[] = {1, 3, 6, 1, 4, 1, 61428, 16, 1};
constexpr int kMajor = 1;
constexpr int kMinor = 34;

}  // namespace

pthread_mutex_t g_fcaMutex = PTHREAD_MUTEX_INITIALIZER;
time_t g_fcaNextScan = 0;

const MibScalarGroup zmtFca = {
    "zmtFca",
    kFcaOid,
    {
        mib::scalarConstant({1}, kMajor),
        mib::scalarConstant({2}, kMinor),
        mib::scalarByte({3}, zmtHostMibHealthStatusArray[FCA_HEALTH_BYTE]),
    },
};

int zmtFca_init() {
    pthread_mutex_init(&g_fcaMutex, nullptr);
    return zmtFca_access_init();
}

void init_zmtFibreArray() {
    DEBUGMSGTL(("zmtFibreArray", "Initializing\n"));
    MibStatusEntry& entry = zmtHostMibStatusArray[FCA_MIB];
    entry.major = kMajor;
    entry.minor = kMinor;
    zmtHostMibHealthStatusArray[FCA_HEALTH_BYTE] = 2;
    mib_scalars_register(zmtFca);
    zmtFca_init();
    initialize_table_zmtFcaHostCntlrTable();
    // Set last, once the scalars and the table have been registered.
    entry.stat = 1;
    entry.cond = 2;
}

bool fca_lock_taken() {
    if (pthread_mutex_trylock(&g_fcaMutex) != 0) return true;
    pthread_mutex_unlock(&g_fcaMutex);
    return false;
}

time_t zmtFca_next_scan() {
    return g_fcaNextScan;
}

// Does nothing until oruTime() reaches g_fcaNextScan, which starts at 0 so that the first call
// scans. The result is 0 whether or not a scan ran.
int check_FcaHostCntlr_status() {
    time_t now = oruTime();
    if (now < g_fcaNextScan) return 0;
    DEBUGMSGTL(("fcahc", "check_FcaHostCntlr_status() inside timeToScan...\n"));
    // Moved on before the load, so a load that gets nowhere also waits a full kFcaScanPeriod for
    // its next attempt.
    g_fcaNextScan = now + kFcaScanPeriod;
    netsnmp_arch_fcahc_container_load(zmtFcaHostCntlrTable_container());
    return 0;
}

void zmtFca_deinit() {
    // The table and scalars are unregistered before the rows are freed, so the agent has no
    // registration left that leads to them. The mutex goes last, after the access layer has shut
    // down.
    mib_table_unregister(zmtFcaHostCntlrTable);
    mib_scalars_unregister(zmtFca);
    if (netsnmp_container* c = zmtFcaHostCntlrTable_container()) mib_table_clear(c);
    zmtFca_access_deinit();
    pthread_mutex_destroy(&g_fcaMutex);
}
