/*
 * Keeps the state of the host's physical NICs in g_NicMibVars and refreshes it when a reader asks
 * and the last refresh has aged out. Readers take the lock, call iGetLogicalInfo, copy what they
 * need and unlock. A refresh reads the NIC list if that is still to be done, then the IP tables,
 * then each NIC with its logical interface, and folds the NICs' conditions into the overall
 * health. check_nic_link_status polls the links between refreshes and forces one when a link has
 * changed. Link transitions are evaluated in such forced or first refreshes, and their traps leave
 * from inside the refresh.
 */
#include "zmtNic/nic_state.h"
#include "agent/mib_trap.h"

// clang-format off
#include <net-snmp/agent/net-snmp-agent-includes.h>
// clang-format on

#include <pthread.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/pci_lib.h"
#include "common/smbios_vmw.h"
#include "common/utils.h"
#include "platform/clock.h"
#include "platform/host_info.h"
#include "zmtHost/status.h"
#include "zmtNic/data_access/ip_access.h"
#include "zmtNic/data_access/nic_access.h"

// Owns its arrays. shutdown_zmtNicState leaves them allocated, and the next InitLibZmtNic frees
// them.
NicMibVars g_NicMibVars;

namespace {

int nicLibInitialised = 0;
int nicStateInitialised = 0;
// Stays 1 until the NIC list has been read; the list is then kept, and later refreshes update the
// NICs already in it.
int needNicScan = 1;
// Set for a refresh that runs the link state machine and may send traps; an ordinary periodic
// refresh leaves it 0 and derives the status from the state already known.
int statusRemap = 0;
int refreshIpArrays = 0;
int refreshRoutes = 0;
// Time from which a refresh is due. Setting it to 0 both makes the next call refresh at once and
// turns on statusRemap.
time_t nextRefresh = 0;
time_t nextCheck = 0;

pthread_mutex_t g_lock;
int (*g_trapSender)(int, int) = send_zmtnic_trap;

const oid kEnterprise[] = {1, 3, 6, 1, 4, 1, 61428};
const oid kSysName[] = {1, 3, 6, 1, 2, 1, 1, 5, 0};
const oid kTrapFlags[] = {1, 3, 6, 1, 4, 1, 61428, 11, 2, 11, 1, 0};
const oid kServerId[] = {1, 3, 6, 1, 4, 1, 61428, 2, 2, 4, 17, 0};
// Columns of the physical adapter table, of the PCI function table and of the map table.
const oid kPhysColumn[] = {1, 3, 6, 1, 4, 1, 61428, 18, 2, 3, 1, 1};
const oid kPciName[] = {1, 3, 6, 1, 4, 1, 61428, 1, 2, 13, 1, 1, 5};
const oid kIpAddr[] = {1, 3, 6, 1, 2, 1, 4, 20, 1, 1};
const oid kMapIpv6[] = {1, 3, 6, 1, 4, 1, 61428, 18, 2, 2, 1, 1, 20};

// Stores the index low byte first in the first four of eight bytes and clears the rest: index 258
// becomes 2, 1, 0, 0, 0, 0, 0, 0.
void setIndexBytes(IfPhys& p) {
    uint32_t idx = static_cast<uint32_t>(p.index);
    for (int b = 0; b < 4; ++b) p.indexBytes[b] = static_cast<uint8_t>(idx >> (8 * b));
    std::memset(p.indexBytes + 4, 0, 4);
}

// Puts back the defaults, so a NIC that fails to answer does not show old speed or firmware. The
// index, MAC, saved link status, everUp and condition are left alone, because they must carry over
// from one refresh to the next.
void resetNic(IfPhys& p) {
    setIndexBytes(p);
    p.constant255 = 255;
    p.slot = -1;
    p.devfn = 0;
    p.zero1 = 0;
    p.minusOne1 = -1;
    p.zero2 = 0;
    p.port = -1;
    p.minusOne2 = -1;
    p.bus = 0;
    p.flag = 0;
    p.speedDuplex = 1;
    p.location[0] = '\0';
    p.speed = 0;
    nicCopy(p.partNumber, sizeof p.partNumber, "UNKNOWN");
    nicCopy(p.modelName, sizeof p.modelName, "EMPTY");
    p.minusOne3 = -1;
    p.firmwareVersion[0] = '\0';
}

// Later sources override earlier ones: the adapter model table, or failing that the PCI index
// name, then SMBIOS. The generic SMBIOS texts "Network Controller" and "Unknown" do not replace a
// better value. It uses the listed PCI address, which is known even when the management call
// failed.
void identifyModel(IfPhys& p) {
    const adapter_model_t* row =
        getAdapterModel(p.vendorId, p.deviceId, p.subVendorId, p.subDeviceId);
    if (row != nullptr) {
        nicCopy(p.modelName, sizeof p.modelName, row->modelName);
        nicCopy(p.partNumber, sizeof p.partNumber, row->partNumber);
    } else {
        char name[IF_TEXT];
        if (lookupNicPciName(p.listBus, p.listDevice, p.listFunction, name, sizeof name) == 0 &&
            name[0] != '\0') {
            nicCopy(p.modelName, sizeof p.modelName, name);
        }
    }
    const char* smbName = SmbGetPciName(p.listBus, p.listDevice, 0);
    if (smbName != nullptr && std::strcmp(smbName, "Network Controller") != 0) {
        nicCopy(p.modelName, sizeof p.modelName, smbName);
    }
    const char* smbPart = SmbGetPartNumber(p.listBus, p.listDevice, 0);
    if (smbPart != nullptr && std::strcmp(smbPart, "Unknown") != 0) {
        nicCopy(p.partNumber, sizeof p.partNumber, smbPart);
    }
}

void copyCounters(IfPhys& p, const NicStats& s) {
    const uint32_t* c = s.counter;
    // The order is that of IfPhys::counters. Elements 2 and 3 are sums whose parts also appear
    // singly: with c[4] to c[7] as 1, 2, 3 and 4, element 2 is 10, while elements 8, 9, 12 and 11
    // hold the parts. Sums wrap at 32 bits.
    const uint32_t values[15] = {c[2],
                                 c[3],
                                 c[4] + c[5] + c[6] + c[7],
                                 c[8] + c[9] + c[10] + c[11],
                                 c[8],
                                 c[9],
                                 c[12],
                                 c[13],
                                 c[4],
                                 c[5],
                                 c[14],
                                 c[7],
                                 c[6],
                                 c[10],
                                 c[11]};
    std::memcpy(p.counters, values, sizeof values);
    p.rxOctets = c[0];
    p.txOctets = c[1];
    for (int k = 0; k < 6; ++k) p.ifCounters[k] = c[15 + k];
}

// Rereads one NIC in place. If the management call fails it returns early: the counters, condition
// and logical interface keep their earlier values, and the NIC is left out of MapOverallCondition
// for this refresh.
void refreshNic(NicMibVars& v, int i) {
    IfPhys& p = v.phys[i];
    resetNic(p);
    p.mtu = get_mtu(p.InterfaceName);

    EthtoolInfo info;
    int rc = get_ethtool_info_native_common(&p, &info);
    int w = 0;
    int dev = -1, fn = -1;
    if (rc == 0) {
        nicCopy(p.driver, sizeof p.driver, info.driver);
        nicCopy(p.driverVersion, sizeof p.driverVersion, info.driverVersion);
        nicCopy(p.busInfo, sizeof p.busInfo, info.busInfo);
        int bus;
        getBusDevFunc(p.busInfo, &bus, &dev, &fn);
        p.bus = bus;
        // Packs device and function the PCI way: device 3, function 1 gives 25. An address that
        // does not parse leaves both at -1 and gives -9, which the slot lookup below rejects.
        p.devfn = dev * 8 + fn;
        lookupNicPciIds(p.busInfo, &p.vendorId, &p.deviceId, &p.subVendorId, &p.subDeviceId);
        p.irq = lookupNicPciIrq(bus, dev, fn);
        w = info.link_status;
    }
    identifyModel(p);
    if (rc != 0) {
        debugMsg("zmtNic2: get_ethtool_info_native_common() failed for %s, rc = 0x%x\n",
                 p.InterfaceName, rc);
        return;
    }

    bool full = info.duplex == DUPLEX_FULL;
    p.duplex = full ? 3 : 2;
    lookupNicPciPort(p.bus, dev, fn, &p.port);
    // With this driver several NICs can share one PCI function, so the position among functions
    // cannot tell their ports apart; the port is counted from the NICs before this one instead.
    if (p.vendorId == 0x15B3 && std::strstr(p.driver, "nmlx4") != nullptr) {
        p.port = get_Mellanox_port(i, p.bus, dev, fn);
    }
    nicCopy(p.firmwareVersion, sizeof p.firmwareVersion, info.firmwareVersion);
    const char* fw =
        SmbGetFwVer(static_cast<uint8_t>(p.listBus), static_cast<uint8_t>(p.listDevice), 0);
    if (fw != nullptr) nicCopy(p.firmwareVersion, sizeof p.firmwareVersion, fw);
    // The reported speed is unsigned and the field signed; without the limit a huge value would
    // turn negative.
    p.speed = static_cast<int32_t>(std::min<uint32_t>(info.link_speed, INT32_MAX));
    std::memcpy(p.mac, info.mac, sizeof p.mac);
    // Assigned once the NIC has answered, so a NIC that has not answered yet stays at 0. The first
    // NIC in the list gets 1.
    p.index = i + 1;
    setIndexBytes(p);
    p.speedDuplex = nicSpeedDuplexCode(p.speed, full);

    if (p.bus >= 0 && p.devfn >= 0) {
        int slot = lookupNicPciSlot(p.bus, p.devfn);
        if (slot >= 0) {
            p.slot = slot;
            std::snprintf(p.location, sizeof p.location, "Slot %d", slot);
        }
    }

    if (statusRemap) {
        int trap = nicLinkStateMachine(p, w, _get_kern_uptime());
        if (trap != 0) {
            debugMsg(trap == ZMTNIC_TRAP_RESTORED
                         ? "zmtNic: Sending Connectivity Restored Trap [18011] for %s\n"
                         : "zmtNic: Sending Connectivity Lost Trap [18012] for %s\n",
                     p.InterfaceName);
            // The sender reads this NIC's slot, port and model from the state, so they must be
            // filled in by now. The logical interface is refilled further down, so the trap
            // carries the IP addresses of the previous refresh.
            g_trapSender(trap, i);
        }
    } else {
        p.status = p.state == 2 ? 2 : p.state == 4 ? 4 : 1;
    }
    p.statsValid = 1;

    NicStats stats;
    std::memset(&stats, 0, sizeof stats);
    nicCopy(stats.name, sizeof stats.name, p.InterfaceName);
    // A failed call gives counters of 0 for this refresh instead of the previous values.
    if (vmw_get_stat_values_native_common(&p, &stats) != 0) {
        std::memset(stats.counter, 0, sizeof stats.counter);
    }
    copyCounters(p, stats);

    IfDynInfo dyn;
    get_dynamic_interface_info_native_common(&p, &dyn, v.ipCount, v.ipTable);
    nicFillIfLog(v.log[i], p, dyn);
    v.MapOverallCondition = nicAggregate(v.MapOverallCondition, p.condition, p.everUp);
}

// Reads the NIC list; false when the state cannot be set up (retried by the next refresh).
bool scanNics(NicMibVars& v) {
    // Cleared before the work, so a host with no NICs counts as scanned. Just a failed allocation
    // sets it again, for a later refresh to retry.
    needNicScan = 0;
    statusRemap = 1;
    NicDevice* devs = nullptr;
    int n = getNicDevices(&devs);
    debugMsg("zmtNic: iNicProcFileCount is %d\n", n);
    v.physCount = v.logCount = n;
    if (n <= 0) {
        v.physCount = v.logCount = 0;
        return true;
    }
    // The zeroed records matter: a savedLinkStatus of 0 tells the link state machine that the NIC
    // has not been evaluated, so its first status raises no trap.
    v.phys = static_cast<IfPhys*>(std::calloc(static_cast<size_t>(n), sizeof(IfPhys)));
    v.log = static_cast<IfLog*>(std::calloc(static_cast<size_t>(n), sizeof(IfLog)));
    if (v.phys == nullptr || v.log == nullptr) {
        std::free(v.phys);
        std::free(v.log);
        std::free(devs);
        v.phys = nullptr;
        v.log = nullptr;
        v.physCount = v.logCount = 0;
        needNicScan = 1;
        return false;
    }
    for (int i = 0; i < n; ++i) {
        IfPhys& p = v.phys[i];
        const NicDevice& d = devs[i];
        nicCopy(p.InterfaceName, sizeof p.InterfaceName, d.devName);
        nicCopy(p.bdfStr, sizeof p.bdfStr, d.bdfStr);
        p.domain = d.domain;
        p.listBus = d.bus;
        p.listDevice = d.device;
        p.listFunction = d.function;
        p.iInterfaceNumber = d.devNum;
        p.native = d.native;
        nicCopy(p.driver, sizeof p.driver, d.driver);
        p.everUp = -1;
    }
    std::free(devs);
    return true;
}

}  // namespace

int InitLibZmtNic() {
    if (nicLibInitialised) return 0;
    debugMsg("zmtNic: InitLibZmtNic() start...\n");
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // With an error-checking mutex, a thread that locks again gets an error instead of hanging.
    // This can happen when mib_trap_pass serves a request while a refresh holds the lock.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ERRORCHECK);
    int rc = pthread_mutex_init(&g_lock, &attr);
    pthread_mutexattr_destroy(&attr);
    if (rc != 0) return -1;
    // Arrays of an earlier life of the group (set up again after a shutdown).
    NicMibVars& v = g_NicMibVars;
    for (void* p :
         {static_cast<void*>(v.log), static_cast<void*>(v.phys), static_cast<void*>(v.ipTable),
          static_cast<void*>(v.ipv6), static_cast<void*>(v.routes)}) {
        std::free(p);
    }
    // Also clears the array pointers just freed, so nothing reaches the old arrays and a second
    // pass cannot free them twice.
    std::memset(&g_NicMibVars, 0, sizeof g_NicMibVars);
    g_NicMibVars.MibCondition = 2;
    g_NicMibVars.MapOverallCondition = 2;
    zmtHostMibHealthStatusArray[ZMTNIC_HEALTH_BYTE] = 2;
    zmtHostMibStatusArray[ZMTNIC_MIB].cond = 2;
    needNicScan = 1;
    nicStateInitialised = 0;
    nextRefresh = 0;
    nextCheck = 0;
    buildNicPciIndex();
    nicLibInitialised = 1;
    return 0;
}

// Sets the library up on first use. A caller may go on, and later unlock, only when this returns
// 0; any other result, including an error code from pthread, means the lock was not obtained here.
int lock_mibvar_mutex() {
    if (!nicLibInitialised && InitLibZmtNic() != 0) {
        snmp_log(LOG_ERR, "ERROR: lock_mibvar_mutex(): zmtnic InitLibZmtNic failed %s,%d\n",
                 __FILE__, __LINE__);
        return -1;
    }
    return pthread_mutex_lock(&g_lock);
}

// Probes with trylock and releases at once. It is also true when the calling thread itself is the
// holder, and the answer may be out of date as soon as it returns.
bool nic_lock_taken() {
    if (!nicLibInitialised) return false;
    if (pthread_mutex_trylock(&g_lock) != 0) return true;
    pthread_mutex_unlock(&g_lock);
    return false;
}

int unlock_mibvar_mutex() {
    if (!nicLibInitialised) return -1;
    return pthread_mutex_unlock(&g_lock);
}

// Between refreshes this returns the stored state, or null if it was never set up. Callers should
// hold the NIC lock while using the pointer, as a refresh rewrites the arrays in place.
NicMibVars* iGetLogicalInfo() {
    NicMibVars& v = g_NicMibVars;
    time_t now = oruTime();
    if (now < nextRefresh) return nicStateInitialised ? &v : nullptr;

    // Each listing runs once in this refresh, however many readers need it.
    NicListingSession listings;
    debugMsg("zmtNic2: pStrGetNicMibVariables() start inside iTimeToRecache...\n");
    if (nextRefresh == 0) statusRemap = 1;
    refreshIpArrays = 1;
    refreshRoutes = 1;
    // Set before the work, so a nested call during the refresh, such as one from a trap pass,
    // returns at once instead of starting another. It also means a failed scan is retried after a
    // full period.
    nextRefresh = now + ZMTNIC_REFRESH_PERIOD;

    if (needNicScan && !scanNics(v)) return nullptr;
    nicStateInitialised = 1;
    // The IP tables come before the NIC loop because refreshNic hands v.ipTable on to find each
    // NIC's addresses.
    if (refreshIpArrays) {
        refreshIpTable(refreshIpArrays, v);
        refreshIpv6Table(refreshIpArrays, v);
    }

    v.MapOverallCondition = 2;
    for (int i = 0; i < v.physCount; ++i) refreshNic(v, i);
    statusRemap = 0;

    // Computed afresh over all NICs. Unlike MapOverallCondition, it also counts a NIC that failed
    // to answer, with the condition it last had.
    uint32_t cond = 2;
    for (int i = 0; i < v.physCount; ++i) {
        cond = nicAggregate(cond, v.phys[i].condition, v.phys[i].everUp);
    }
    v.MibCondition = cond;
    zmtHostMibHealthStatusArray[ZMTNIC_HEALTH_BYTE] = static_cast<uint8_t>(cond);
    zmtHostMibStatusArray[ZMTNIC_MIB].cond = static_cast<uint8_t>(cond);
    debugMsg("zmtNic2: zmtHostMibHealthStatusArray status for NIC is [%02d]...\n",
             static_cast<int>(cond));

    if (refreshIpArrays) {
        // Has to follow the NIC loop: it copies the indexes refreshNic assigns, which are still 0
        // during a first refresh.
        updateIpAddrIfIndex();
        refreshIpArrays = 0;
    }
    refreshRouteTable(refreshRoutes, v);
    refreshRoutes = 0;
    return &v;
}

time_t nic_check_due() {
    return nextCheck;
}

// Does nothing until the check period has passed. The result is 0 on every path, so callers cannot
// learn from it whether a link changed.
int check_nic_link_status() {
    time_t now = oruTime();
    if (now < nextCheck) return 0;
    debugMsg("zmtNic2: check_nic_link_status() inside timeToScan...\n");
    nextCheck = now + ZMTNIC_CHECK_PERIOD;

    if (!nicStateInitialised) {
        debugMsg(
            "zmtNic2: check_nic_link_status().  NicMibVars not yet initialized.  Try to "
            "initialize...\n");
        if (!nicLibInitialised) InitLibZmtNic();
        iGetLogicalInfo();
        if (!nicStateInitialised) {
            debugMsg(
                "zmtNic2: check_nic_link_status().  NicMibVars STILL NOT initialized after "
                "call to pstrGetNicMibVariables(). Try again later...\n");
            return 0;
        }
    }
    if (lock_mibvar_mutex() != 0) return 0;
    NicMibVars& v = g_NicMibVars;
    for (int i = 0; i < v.physCount; ++i) {
        int w = get_phys_link_status_native_common(&v.phys[i]);
        if (w == v.phys[i].savedLinkStatus) continue;
        debugMsg("zmtNic: statusChange Detected.\n");
        // Forces a refresh that also runs the link state machine. It covers all NICs, so the loop
        // can stop at the first one that changed.
        nextRefresh = 0;
        iGetLogicalInfo();
        break;
    }
    unlock_mibvar_mutex();
    debugMsg("zmtNic: check_nic_link_status returns ...\n");
    return 0;
}

// Builds the variables of a link trap for the NIC at the given 0-based position. The caller owns
// the list and frees it with snmp_free_varbind. An unknown trap number or a position outside the
// array gives null. It takes no lock itself.
netsnmp_variable_list* zmtnic_trap_vars(int trap, int pos) {
    if (trap != ZMTNIC_TRAP_RESTORED && trap != ZMTNIC_TRAP_LOST) return nullptr;
    NicMibVars& v = g_NicMibVars;
    if (pos < 0 || pos >= v.physCount || v.phys == nullptr) return nullptr;
    const IfPhys& p = v.phys[pos];
    oid idx = static_cast<oid>(pos + 1);
    bool restored = trap == ZMTNIC_TRAP_RESTORED;

    struct utsname u;
    if (oruUname(&u) != 0) u.nodename[0] = '\0';
    long flags = restored ? 8 : 16;
    long slot = p.slot;
    long port = p.port;
    long condition = restored ? 2 : 4;

    char serverId[23] = "Not Available";
    unsigned char* rec = nullptr;
    int recCount = 0;
    if (getSmbiosRecordsByType(195, &rec, &recCount) == 0 && rec != nullptr && recCount > 0) {
        const auto* id = reinterpret_cast<const _ZMSMBIOS_SERV_SYS_ID*>(rec);
        if (id->serverSystemIdStr[0] != '\0') {
            // Copied out because the record buffer is freed just below, while the text is needed
            // until the variables are added.
            nicCopy(serverId, sizeof serverId, id->serverSystemIdStr);
        }
    }
    std::free(rec);

    char ipv4[41] = "0.0.0.0";
    char ipv6[41] = "0.0.0.0";
    for (int k = 0; k < v.logCount && v.log != nullptr; ++k) {
        if (v.log[k].MapPhysicalAdapters[0] != idx) continue;
        if (v.log[k].ipv4Address[0] != '\0') nicCopy(ipv4, sizeof ipv4, v.log[k].ipv4Address);
        if (v.log[k].ipv6Addresses[0] != '\0') nicCopy(ipv6, sizeof ipv6, v.log[k].ipv6Addresses);
        break;
    }
    int octet[4] = {0, 0, 0, 0};
    if (std::sscanf(ipv4, "%d.%d.%d.%d", &octet[0], &octet[1], &octet[2], &octet[3]) != 4) {
        octet[0] = octet[1] = octet[2] = octet[3] = 0;
    }
    u_char ipBytes[4];
    oid ipOid[OID_LENGTH(kIpAddr) + 4];
    std::memcpy(ipOid, kIpAddr, sizeof kIpAddr);
    for (int b = 0; b < 4; ++b) {
        ipBytes[b] = static_cast<u_char>(octet[b]);
        ipOid[OID_LENGTH(kIpAddr) + b] = ipBytes[b];
    }

    // Appends column and row to the table's OID, so column 14 of the second NIC ends in 14.2.
    auto column = [&](oid col, oid* out) {
        std::memcpy(out, kPhysColumn, sizeof kPhysColumn);
        out[OID_LENGTH(kPhysColumn)] = col;
        out[OID_LENGTH(kPhysColumn) + 1] = idx;
    };
    oid slotOid[OID_LENGTH(kPhysColumn) + 2], portOid[OID_LENGTH(kPhysColumn) + 2];
    oid condOid[OID_LENGTH(kPhysColumn) + 2], partOid[OID_LENGTH(kPhysColumn) + 2];
    column(5, slotOid);
    column(10, portOid);
    column(14, condOid);
    column(32, partOid);
    oid nameOid[OID_LENGTH(kPciName) + 2];
    std::memcpy(nameOid, kPciName, sizeof kPciName);
    // OID parts are unsigned, so an unknown, negative bus or devfn becomes 0 instead of a huge
    // number.
    nameOid[OID_LENGTH(kPciName)] = static_cast<oid>(p.bus < 0 ? 0 : p.bus);
    nameOid[OID_LENGTH(kPciName) + 1] = static_cast<oid>(p.devfn < 0 ? 0 : p.devfn);
    oid ipv6Oid[OID_LENGTH(kMapIpv6) + 1];
    std::memcpy(ipv6Oid, kMapIpv6, sizeof kMapIpv6);
    ipv6Oid[OID_LENGTH(kMapIpv6)] = idx;

    netsnmp_variable_list* vars = nullptr;
    snmp_varlist_add_variable(&vars, kSysName, OID_LENGTH(kSysName), ASN_OCTET_STR, u.nodename,
                              std::strlen(u.nodename));
    snmp_varlist_add_variable(&vars, kTrapFlags, OID_LENGTH(kTrapFlags), ASN_INTEGER, &flags,
                              sizeof flags);
    snmp_varlist_add_variable(&vars, slotOid, OID_LENGTH(slotOid), ASN_INTEGER, &slot, sizeof slot);
    snmp_varlist_add_variable(&vars, portOid, OID_LENGTH(portOid), ASN_INTEGER, &port, sizeof port);
    snmp_varlist_add_variable(&vars, kServerId, OID_LENGTH(kServerId), ASN_OCTET_STR, serverId,
                              std::strlen(serverId));
    snmp_varlist_add_variable(&vars, condOid, OID_LENGTH(condOid), ASN_INTEGER, &condition,
                              sizeof condition);
    snmp_varlist_add_variable(&vars, nameOid, OID_LENGTH(nameOid), ASN_OCTET_STR, p.modelName,
                              strnlen(p.modelName, 255));
    snmp_varlist_add_variable(&vars, partOid, OID_LENGTH(partOid), ASN_OCTET_STR, p.partNumber,
                              strnlen(p.partNumber, 255));
    snmp_varlist_add_variable(&vars, ipOid, OID_LENGTH(ipOid), ASN_IPADDRESS, ipBytes,
                              sizeof ipBytes);
    snmp_varlist_add_variable(&vars, ipv6Oid, OID_LENGTH(ipv6Oid), ASN_OCTET_STR, ipv6,
                              std::strlen(ipv6));
    return vars;
}

// Returns 0 for a sent trap and also for a trap number it does not handle, and 1 when the position
// or the state gives nothing to send. It runs inside a refresh, with the state as refreshNic has
// just left it.
int send_zmtnic_trap(int trap, int pos) {
    if (trap != ZMTNIC_TRAP_RESTORED && trap != ZMTNIC_TRAP_LOST) return 0;
    if (pos < 0) {
        debugMsg("zmtNic: send_zmtnic_trap(): physNicIndex is < 0!!!\n");
        return 1;
    }
    netsnmp_variable_list* vars = zmtnic_trap_vars(trap, pos);
    if (vars == nullptr) return 1;
    netsnmp_send_traps(6, trap, kEnterprise, OID_LENGTH(kEnterprise), vars, nullptr, 0);
    snmp_free_varbind(vars);
    // Let the notification leave at once; a request served in this pass finds the lock taken.
    mib_trap_pass();
    return 0;
}

// Walks back to the nearest earlier NIC on the same PCI function and adds 1 to its port; without
// one the port is 1. Two NICs on one function thus get 1 and 2. This relies on NICs being
// refreshed in list order.
int get_Mellanox_port(int pos, int bus, int device, int function) {
    int port = 1;
    const NicMibVars& v = g_NicMibVars;
    for (int k = pos - 1; k >= 0 && k < v.physCount; --k) {
        const IfPhys& o = v.phys[k];
        if (o.vendorId != 0x15B3 || o.bus != bus || (o.devfn >> 3) != device ||
            (o.devfn & 7) != function) {
            continue;
        }
        port = o.port + 1;
        break;
    }
    debugMsg("getMellanox_port() return port number [%d].\n", port);
    return port;
}

// Matches uplinks to NICs by exact name. An uplink that matches no NIC keeps the index it already
// had.
void updateIpAddrIfIndex() {
    NicMibVars& v = g_NicMibVars;
    for (int k = 0; k < v.ipCount; ++k) {
        IpTableEntry& e = v.ipTable[k];
        for (uint32_t u = 0; u < e.ifcount && u < NIC_MAX_UPLINKS; ++u) {
            for (int i = 0; i < v.physCount; ++i) {
                if (std::strcmp(v.phys[i].InterfaceName, e.uplinks[u]) != 0) continue;
                e.uplinkIfIndex[u] = static_cast<uint32_t>(v.phys[i].index);
                debugMsg("  Found PhysNic ifIndex [%d] for ifname [%s].\n", v.phys[i].index,
                         e.uplinks[u]);
                break;
            }
        }
    }
}

int zmtNicPhysCount() {
    if (lock_mibvar_mutex() != 0) return 0;
    NicMibVars* v = iGetLogicalInfo();
    int n = v != nullptr ? v->physCount : 0;
    unlock_mibvar_mutex();
    return n;
}

// Reads the global state even when the refresh returned null; after initialisation that gives the
// starting value 2. A result of 0 means the lock was not obtained.
int zmtNicMapOverallCondition() {
    if (lock_mibvar_mutex() != 0) return 0;
    iGetLogicalInfo();
    int c = static_cast<int>(g_NicMibVars.MapOverallCondition);
    unlock_mibvar_mutex();
    return c;
}

// The lock must not be held here. Clearing nicLibInitialised lets the next lock_mibvar_mutex set
// everything up again.
void shutdown_zmtNicState() {
    freeNicPciIndex();
    if (nicLibInitialised) pthread_mutex_destroy(&g_lock);
    nicLibInitialised = 0;
    nicStateInitialised = 0;
}

// Full duplex is coded by speed range and half duplex by exact speed: 2500 full gives 8, 100 half
// gives 5, and 1000 half falls back to 1.
int nicSpeedDuplexCode(int speed, bool fullDuplex) {
    if (speed == 0) return 1;
    if (!fullDuplex) return speed == 10 ? 3 : speed == 100 ? 5 : 1;
    if (speed > 9999) return 9;
    if (speed > 999) return 8;
    if (speed > 99) return 6;
    if (speed >= 10) return 4;
    return 1;
}

// Folds one NIC into a running result that starts at 2. A 4 outweighs everything, then 3, then a 1
// from a NIC that once had link; a 2 changes nothing. Conditions 1 (never up), 3 and 2 give 2, 3
// and 3.
uint32_t nicAggregate(uint32_t result, int condition, int everUp) {
    switch (condition) {
        case 4:
            return 4;
        case 3:
            return result == 4 ? 4 : 3;
        case 1:
            // A NIC that never had link leaves the condition as it is.
            if (result == 3 || result == 4) return result;
            return everUp == 1 ? 1 : result;
        default:
            return result;
    }
}

// Takes the new link status w and returns the trap to send, or 0. A NIC first seen down gets
// condition 1 and no trap; when it comes up, the saved 2 differs from 1, so it returns the
// restored trap with condition 2. A later drop returns the lost trap with condition 4.
int nicLinkStateMachine(IfPhys& p, int w, long uptime) {
    if (p.everUp == -1) p.everUp = w;
    if (w == 1 && p.everUp != 1) p.everUp = 1;
    if (p.everUp != 1) {
        p.savedLinkStatus = p.everUp;
        p.condition = p.state = p.status = 1;
        return 0;
    }
    int trap = 0;
    if (p.savedLinkStatus != w) {
        // A saved status of 0 is the first evaluation, not a change, so a NIC already up at start
        // raises no trap.
        if (p.savedLinkStatus != 0) {
            trap = w == 1 ? ZMTNIC_TRAP_RESTORED : ZMTNIC_TRAP_LOST;
            p.lastChange = uptime;
        }
        p.savedLinkStatus = w;
    }
    // An unknown status of 0 matches neither branch, so the earlier condition stands.
    if (p.savedLinkStatus == 1) {
        p.condition = p.state = p.status = 2;
    } else if (p.savedLinkStatus == 2) {
        p.condition = p.state = p.status = 4;
    }
    return trap;
}

// Rebuilds the logical interface from scratch, one per physical NIC, so it must run after the
// NIC's index, condition and speed are set.
void nicFillIfLog(IfLog& l, const IfPhys& p, const IfDynInfo& dyn) {
    std::memset(&l, 0, sizeof l);
    nicCopy(l.name, sizeof l.name, p.InterfaceName);
    l.index = p.index;
    std::memcpy(l.adapterIndexBytes, p.indexBytes, sizeof l.adapterIndexBytes);
    std::snprintf(l.description, sizeof l.description, "Logical Interface for %s", p.InterfaceName);
    l.groupType = 2;
    l.adapterCount = 1;
    l.conditionOk = p.condition == 2 ? 1 : 0;
    uint32_t idx = static_cast<uint32_t>(p.index);
    // Low byte first, as in indexBytes; zmtnic_trap_vars finds a NIC's logical interface by the
    // first of these bytes.
    for (int b = 0; b < 4; ++b) l.MapPhysicalAdapters[b] = static_cast<uint8_t>(idx >> (8 * b));
    l.two = 2;
    l.condition = p.condition;
    l.status = p.condition == 2 ? 2 : p.condition == 4 ? 5 : 1;
    nicCopy(l.busInfo, sizeof l.busInfo, p.busInfo);
    l.speed = static_cast<uint32_t>(p.speed);
    nicCopy(l.ipv4Address, sizeof l.ipv4Address, dyn.address);
    nicCopy(l.ipv6Addresses, sizeof l.ipv6Addresses, dyn.ipv6Copy);
    nicCopy(l.netmask, sizeof l.netmask, dyn.netmask);
    nicCopy(l.broadcast, sizeof l.broadcast, dyn.broadcast);
    // Without an address the origin is 2, whatever type was reported; for IPv6 the text "N/A"
    // plays that part.
    l.ipv4Origin = dyn.address[0] != '\0' ? dyn.addressType : 2;
    l.ipv6Origin = std::strcmp(dyn.ipv6Copy, "N/A") != 0 ? dyn.ipv6Type : 2;
}

// Replaces the function refreshNic calls for a trap; null brings back send_zmtnic_trap, so the
// pointer is never null.
void zmtnic_set_trap_sender(int (*sender)(int, int)) {
    g_trapSender = sender != nullptr ? sender : send_zmtnic_trap;
}
