// zmtSeUSBPortTable: the USB boot device's one row, and its traps.
#include <sys/utsname.h>

#include <cstring>

#include "agent/mib_trap.h"
#include "common/utils.h"
#include "platform/host_info.h"
#include "zmtSe/zmtSeUsb.h"

namespace {

const oid kTableOid[] = {1, 3, 6, 1, 4, 1, 61428, 1, 2, 15, 1};
const oid kEnterprise[] = {1, 3, 6, 1, 4, 1, 61428};
const oid kSysName[] = {1, 3, 6, 1, 2, 1, 1, 5, 0};
const oid kTrapFlags[] = {1, 3, 6, 1, 4, 1, 61428, 11, 2, 11, 1, 0};

// The record passed in is dropped because SendUSBTrap reads usb_device_record itself, so that
// global must already hold the event's effects when the sink is called.
void sinkTrap(int trap, const zmtSeUSBPortEntry&, void*) {
    SendUSBTrap(trap);
}

// Adds column `column` of the record's row as a binding.
void addColumn(netsnmp_variable_list** vars, unsigned column) {
    const zmtSeUSBPortEntry& dev = usb_device_record;
    // A cell's name is the table OID, 1 for the row entry, the column and the row index. With
    // index 1, column 19 becomes 1.3.6.1.4.1.61428.1.2.15.1.1.19.1.
    oid name[OID_LENGTH(kTableOid) + 3];
    std::memcpy(name, kTableOid, sizeof kTableOid);
    name[OID_LENGTH(kTableOid)] = 1;
    name[OID_LENGTH(kTableOid) + 1] = column;
    name[OID_LENGTH(kTableOid) + 2] = dev.index[0];
    MibValue v;
    // A column without a value is left out of the trap; the remaining bindings are still sent.
    if (!mib_table_cell(zmtSeUSBPortTable, dev, column, v)) return;
    // This test must match the column lists in SendUSBTrap: of the columns sent there, 1, 19 and
    // 20 are numbers and the others text or per-card bytes. A further numeric column has to be
    // added here, or it would be read through v.data instead of v.number.
    u_char type = column == 1 || column == 19 || column == 20 ? ASN_INTEGER : ASN_OCTET_STR;
    if (type == ASN_INTEGER) {
        snmp_varlist_add_variable(vars, name, OID_LENGTH(name), type, &v.number, sizeof v.number);
    } else {
        snmp_varlist_add_variable(vars, name, OID_LENGTH(name), type, v.data, v.length);
    }
}

}  // namespace

// Columns 2, 3, 4 and 18 are fixed and do not depend on the device. The per-card columns are
// served as octets, one byte per card, because a zero count is data there and would end a text.
const MibTableOf<zmtSeUSBPortEntry> zmtSeUSBPortTable = {
    .name = "zmtSeUSBPortTable",
    .tableOid = kTableOid,
    .lastColumn = 22,
    .cacheTimeout = 60,
    .cacheFlags = NETSNMP_CACHE_DONT_INVALIDATE_ON_SET,
    .containerName = "USBPortTable container",
    .load = netsnmp_arch_usbport_container_load,
    .columns =
        {
            mib::index<zmtSeUSBPortEntry>(1),
            mib::constant(2, 2),
            mib::constantText(3, ""),
            mib::constant(4, 3),
            mib::text<&zmtSeUSBPortEntry::devPath>(5),
            mib::integer<&zmtSeUSBPortEntry::size>(6),
            mib::text<&zmtSeUSBPortEntry::vendor>(7),
            mib::text<&zmtSeUSBPortEntry::product>(8),
            mib::text<&zmtSeUSBPortEntry::fwVersion>(9),
            mib::text<&zmtSeUSBPortEntry::serial>(10),
            mib::text<&zmtSeUSBPortEntry::partNumber>(11),
            mib::integer<&zmtSeUSBPortEntry::cardsPresent>(12),
            mib::octets<&zmtSeUSBPortEntry::readErrors>(13),
            mib::octets<&zmtSeUSBPortEntry::writeErrors>(14),
            mib::octets<&zmtSeUSBPortEntry::readLimit>(15),
            mib::octets<&zmtSeUSBPortEntry::writeLimit>(16),
            mib::integer<&zmtSeUSBPortEntry::status>(17),
            mib::constant(18, 1),
            mib::integer<&zmtSeUSBPortEntry::failedCard>(19),
            mib::integer<&zmtSeUSBPortEntry::lastErrorCard>(20),
            mib::integer<&zmtSeUSBPortEntry::redundancy>(21),
            mib::octets<&zmtSeUSBPortEntry::cardPresent>(22),
        },
};

int netsnmp_arch_usbport_container_load(netsnmp_container* container) {
    debugMsg("usb_vmware: netsnmp_arch_usbport_container_load() start\n");
    // Without the device the load still succeeds and leaves the table empty.
    if (!wren_found) return 0;
    auto* row = mib_row_find_or_add<zmtSeUSBPortEntry>(container, {1});
    if (row == nullptr) return -1;
    *row = usb_device_record;
    // The assignment above also copied the record's index pointer. It must be set to this row's
    // own index array, or the container would key the row through memory of the global record.
    row->index[0] = 1;
    row->oid_index.len = 1;
    row->oid_index.oids = row->index;
    debugMsg("usb_vmware: loaded [%d] USB Port entries\n",
             static_cast<int>(CONTAINER_SIZE(container)));
    return 0;
}

void SendUSBTrap(int trapNumber) {
    const zmtSeUSBPortEntry& dev = usb_device_record;
    struct utsname u;
    // When the host name cannot be read, an empty one is sent, so the trap still goes out.
    if (oruUname(&u) != 0) u.nodename[0] = '\0';
    // Status 2 gives 8 and status 3 gives 12.
    long flags = dev.status * 4;

    netsnmp_variable_list* vars = nullptr;
    snmp_varlist_add_variable(&vars, kSysName, OID_LENGTH(kSysName), ASN_OCTET_STR, u.nodename,
                              std::strlen(u.nodename));
    snmp_varlist_add_variable(&vars, kTrapFlags, OID_LENGTH(kTrapFlags), ASN_INTEGER, &flags,
                              sizeof flags);
    for (unsigned column : {1u, 5u, 8u, 9u, 10u, 11u}) addColumn(&vars, column);
    // Traps 1013 and 1014 take the default branch and carry only the common bindings added above.
    switch (trapNumber) {
        case kUsbTrapReadErrors:
            for (unsigned column : {13u, 15u, 20u}) addColumn(&vars, column);
            break;
        case kUsbTrapWriteErrors:
            for (unsigned column : {14u, 16u, 20u}) addColumn(&vars, column);
            break;
        case kUsbTrapRedundancyLost:
            addColumn(&vars, 19);
            break;
        default:
            break;
    }
    netsnmp_send_traps(6, trapNumber, kEnterprise, OID_LENGTH(kEnterprise), vars, nullptr, 0);
    // The variable list belongs to this function and is released once the traps have been sent.
    snmp_free_varbind(vars);
    mib_trap_pass();
}

void initialize_table_zmtSeUSBPortTable() {
    mib_table_register(zmtSeUSBPortTable);
}

void shutdown_table_zmtSeUSBPortTable() {
    mib_table_unregister(zmtSeUSBPortTable);
}

void init_zmtSeUsbPortTable() {
    initialize_table_zmtSeUSBPortTable();
    // The sink is set before discovery, since a trap raised while there is none is not sent.
    usb_set_trap_sink(sinkTrap, nullptr);
    netsnmp_arch_usb_init();
}
