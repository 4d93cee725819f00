// zmtFcaHostCntlrTable: one row per Fibre Channel port, and trap 16028 on a status change.
#include <cstdio>
#include <cstring>

#include "agent/mib_status.h"
#include "agent/mib_trap.h"
#include "common/pci_lib.h"
#include "toolkit/support.h"
#include "common/utils.h"
#include "platform/clock.h"
#include "zmtFca/data_access/fca_vmware.h"
#include "zmtFca/fca_internal.h"
#include "zmtFca/zmtFca.h"

namespace {

using E = zmtFcaHostCntlrEntry;

// The OID of the table itself; entry, column and row index follow it in a full instance name.
const oid kTableOid[] = {1, 3, 6, 1, 4, 1, 61428, 16, 2, 7, 1};

// Builds the variable list from the row alone, so the row must already be filled with the new
// status. The condition decides the trap flags.
void sendStatusTrap(const E& row) {
    DEBUGMSGTL(("fcahc", "SENDING FCA STATUS CHANGE TRAP...\n"));
    netsnmp_variable_list* vars = mib_trap_vars(mib_trap_flags(static_cast<int>(row.condition)));
    // Template for the instance names: element 11 is the entry, 12 the column set by add, and 13
    // the row index. Status of row 3 therefore ends in 2.7.1.1.4.3.
    oid col[] = {1, 3, 6, 1, 4, 1, 61428, 16, 2, 7, 1, 1, 0, row.index[0]};
    auto add = [&](oid column, u_char type, const void* value, size_t len) {
        col[12] = column;
        // The library copies both name and value, so col can be reused for the next column.
        snmp_varlist_add_variable(&vars, col, OID_LENGTH(col), type, value, len);
    };
    // The index is stored as an unsigned oid, while ASN_INTEGER takes a signed long.
    long index = static_cast<long>(row.index[0]);
    add(11, ASN_OCTET_STR, row.slotText, std::strlen(row.slotText));
    add(1, ASN_INTEGER, &index, sizeof index);
    add(4, ASN_INTEGER, &row.status, sizeof row.status);
    add(3, ASN_INTEGER, &row.modelCode, sizeof row.modelCode);
    add(10, ASN_OCTET_STR, row.serialNumber, std::strlen(row.serialNumber));
    add(6, ASN_OCTET_STR, row.nodeWwn, std::strlen(row.nodeWwn));
    add(12, ASN_OCTET_STR, row.portWwn, std::strlen(row.portWwn));
    mib_trap_send(FCA_TRAP_STATUS, vars);
}

// Fills a row from its port record; the status from the reported port state.
void fillRow(E& row, FcHbaPort& p) {
    row.slot = p.slot;
    char name[PCI_NAME_LEN];
    row.modelCode = getFcHbaModel(p.subsystemId, name, nullptr);
    // Writes the looked-up model name back into the port record, so filling a row also changes the
    // record.
    oru_copy(p.modelDescription, oru_view(name));
    std::snprintf(row.slotText, sizeof row.slotText, "Slot %d", p.slot);
    // Splits devfn into device and function: segment 0, bus 0x3b and devfn 0x21 give
    // "0000:3b:04.1".
    std::snprintf(row.pciAddress, sizeof row.pciAddress, "%04x:%02x:%02x.%1x", p.pciSegment,
                  p.pciBus, p.pciDevFn >> 3, p.pciDevFn & 7);
    oru_copy(row.serialNumber, oru_view(p.serialNumber));
    oru_copy(row.firmwareVersion, oru_view(p.firmwareVersion));
    oru_copy(row.optionRomVersion, oru_view(p.optionRomVersion));
    oru_copy(row.nodeWwn, oru_view(p.nodeWwnText));
    oru_copy(row.portWwn, oru_view(p.portWwnText));
    debugMsg("fcahc:  Container Load FC PortState is  [%d]\n", p.portState);
    // This call also updates the port's recorded first state, so it is not a plain read. Status
    // and condition must come from its result, not from the raw portState.
    int state = fca_reported_state(p);
    debugMsg(
        "fcahc:  FC PortState Before Translating to Controller Status and Condition  is  [%d]\n",
        state);
    row.status = fca_port_status(state);
    row.condition = fca_status_condition(static_cast<int>(row.status));
    debugMsg(
        "fcahc:  FC PortState is  [%d], FcaHostCntlrStatus is  [%d], FcaHostCntlrCondition is  "
        "[%d]\n",
        state, static_cast<int>(row.status), static_cast<int>(row.condition));
}

}  // namespace

netsnmp_container* zmtFcaHostCntlrTable_container() {
    // Created on first use and then shared by all callers. If the lookup fails the pointer stays
    // null and the next call tries again.
    static netsnmp_container* container = nullptr;
    if (container == nullptr) {
        container = netsnmp_container_find("zmtFcaHostCntlrTable:table_container");
        if (container != nullptr) container->container_name = strdup("FcaHostCntlrTable container");
    }
    return container;
}

const MibTableOf<E> zmtFcaHostCntlrTable = {
    .name = "zmtFcaHostCntlrTable",
    .tableOid = kTableOid,
    .lastColumn = 15,
    .cacheTimeout = 300,
    .cacheFlags = 31,
    .sharedContainer = zmtFcaHostCntlrTable_container,
    .load = netsnmp_arch_fcahc_container_load,
    .rows = MibRows::kept,
    .loadAtStart = true,
    .columns =
        {
            mib::index<E>(1),
            mib::integer<&E::slot>(2),
            mib::integer<&E::modelCode>(3),
            mib::integer<&E::status>(4),
            mib::integer<&E::condition>(5),
            mib::text<&E::nodeWwn>(6),
            mib::constantText(7, ""),
            mib::integer<&E::condition>(8),
            mib::constantText(9, ""),
            mib::text<&E::serialNumber>(10),
            mib::text<&E::slotText>(11),
            mib::text<&E::portWwn>(12),
            mib::text<&E::firmwareVersion>(13),
            mib::text<&E::optionRomVersion>(14),
            mib::text<&E::pciAddress>(15),
        },
    .busy = fca_lock_taken,
};

// Refreshes the port records, then updates or creates one row per port and publishes the worst
// condition. The lock is held from the refresh until the results are stored, so each early exit
// after taking it must release it.
int netsnmp_arch_fcahc_container_load(netsnmp_container* container) {
    debugMsg("fcahc:container:load:  Container=%p\n", static_cast<void*>(container));
    debugMsg("fcahc:  netsnmp_arch_fcahc_container_load()..\n");
    if (container == nullptr) return -1;
    // The floor of the result: conditions 2, 4, 3 give 4, while a host without ports, or with
    // lower values only, gives 2.
    int worst = 2;
    // A trap's event-loop pass may start a nested load: it finds the lock taken and returns.
    if (pthread_mutex_trylock(&g_fcaMutex) != 0) {
        oru_syslog("fcahc:  lock_fca_mutex() returned ERROR.\n");
        return -1;
    }
    updateFcHbaTable();
    debugMsg("fcahc:  container load: GLobal FChba Table is %p\n", static_cast<void*>(g_fca.ports));
    if (g_fca.ports == nullptr) {
        pthread_mutex_unlock(&g_fcaMutex);
        return -1;
    }
    int rc = 0;
    for (int i = 1; i <= g_fca.portCount; ++i) {
        FcHbaPort& p = g_fca.ports[i - 1];
        debugMsg("fca:container:load:  looking for FCHBA =%d\n", i);
        // Rows are matched by port position, counted from 1, so the records must keep their order
        // between loads or a status would be compared with another port's.
        E* row = mib_row_find<E>(container, {static_cast<oid>(i)});
        bool created = false;
        if (row != nullptr) {
            debugMsg("fca:container:load: Re-Use old entry\n");
        } else {
            debugMsg("fca:container:load:  Create new entry\n");
            row = mib_entry_new<E>({static_cast<oid>(i)});
            if (row == nullptr) continue;
            created = true;
            debugMsg("fcahc:container:load:  Entry created\n");
        }
        fillRow(*row, p);
        if (created) {
            // A new row starts with equal values, so the first sighting of a port sends no trap.
            row->prevStatus = row->status;
            rc = CONTAINER_INSERT(container, row);
            if (rc != 0) {
                // A refused row is not owned by the container, so it is released here and doesn't
                // count towards the worst condition.
                std::free(row);
                continue;
            }
            debugMsg("fcahc:container:load:  container inserted\n");
        } else if (row->status != row->prevStatus) {
            oru_syslog("fcahc:container:load:  FCA StatusChg Detected.\n");
            // Stored so that one change gives one trap: a move from 2 to 3 sends it now, and the
            // next load sees 3 and 3.
            row->prevStatus = row->status;
            sendStatusTrap(*row);
        }
        if (row->condition > worst) worst = static_cast<int>(row->condition);
        debugMsg("fcahc: FcaCondition = %d\n", worst);
    }
    g_fca.firstLoad = false;
    zmtHostMibHealthStatusArray[FCA_HEALTH_BYTE] = static_cast<uint8_t>(worst);
    zmtHostMibStatusArray[FCA_MIB].cond = static_cast<uint8_t>(worst);
    pthread_mutex_unlock(&g_fcaMutex);
    oru_syslog(
        "fcahc:container:load: Loaded a total of %d zmtFcaHost Entries.  entryCount is %d.\n",
        g_fca.portCount, static_cast<int>(CONTAINER_SIZE(container)));
    return rc;
}

void initialize_table_zmtFcaHostCntlrTable() {
    // The first periodic check becomes due 120 seconds after registration, not at once.
    g_fcaNextScan = oruTime() + kFcaScanPeriod;
    mib_table_register(zmtFcaHostCntlrTable);
}
