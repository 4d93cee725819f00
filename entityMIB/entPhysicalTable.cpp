// entPhysicalTable: the server, from its SMBIOS system and BIOS records.
#include "agent/mib_table.h"
#include "entityMIB/data_access/entity_physical.h"
#include "entityMIB/entityMIB.h"

namespace {

const oid kTableOid[] = {1, 3, 6, 1, 2, 1, 47, 1, 1, 1};
// 0.0 (zeroDotZero), the standard value for an object identifier that is not known.
const oid kNoVendorType[] = {0, 0};

// Needs nothing from the row; the length is in bytes.
void vendorType(const entPhysicalEntry&, MibValue& v) {
    v.bytes(kNoVendorType, sizeof kNoVendorType);
}

using E = entPhysicalEntry;
// Some columns come from the row that entPhysical_fill() prepared, the others are constants for
// the one server row. Columns 8, 10, 14 and 15 answer with an empty text, so they still return a
// value. A reload after the timeout copies the same start-up records again, so it does not pick up
// SMBIOS changes.
const MibTableOf<E> kTable = {
    .name = "entityPhysical",
    .tableOid = kTableOid,
    .lastColumn = 18,
    .cacheTimeout = 1200,
    .cacheFlags = NETSNMP_CACHE_DONT_INVALIDATE_ON_SET,
    .containerName = "Physical container",
    .load = entityPhysical_container_load,
    .columns =
        {
            mib::index<E>(1),
            mib::text<&E::descr>(2),
            mib::computed<vendorType>(3, ASN_OBJECT_ID),
            mib::constant(4, 0),   // contained in
            mib::constant(5, 4),   // class
            mib::constant(6, -1),  // parent relative position
            mib::constantText(7, "smbios"),
            mib::constantText(8, ""),
            mib::text<&E::firmwareRev>(9),
            mib::constantText(10, ""),
            mib::text<&E::serialNum>(11),
            mib::text<&E::mfgName>(12),
            mib::text<&E::modelName>(13),
            mib::constantText(14, ""),
            mib::constantText(15, ""),
            mib::constant(16, 1),  // field-replaceable unit
            mib::octets<&E::mfgDate>(17),
            mib::text<&E::uris>(18),
        },
};

}  // namespace

void initialize_table_entityPhysical() {
    mib_table_register(kTable);
}

const MibTableOf<entPhysicalEntry>& entityPhysical_definition() {
    return kTable;
}
