// entLogicalTable: the hypervisor's own SNMP agent while it is enabled.
#include "agent/mib_table.h"
#include "entityMIB/data_access/entity_logical.h"
#include "entityMIB/entityMIB.h"

namespace {

const oid kTableOid[] = {1, 3, 6, 1, 2, 1, 47, 1, 2, 1};
// The mib-2 node, reported as the type of the logical entity.
const oid kTypeMib2[] = {1, 3, 6, 1, 2, 1};

// The row is not consulted, because the type is constant. The length passed is in bytes, not in
// sub-identifiers.
void logicalType(const entLogicalEntry&, MibValue& v) {
    v.bytes(kTypeMib2, sizeof kTypeMib2);
}

using E = entLogicalEntry;
// The cache timeout of 300 seconds exceeds the 120-second poll period, so a load at expiry finds
// the data due for collection. Column 6 sends the whole tDomain array, so all nine elements have
// to be set.
const MibTableOf<E> kTable = {
    .name = "entityLogical",
    .tableOid = kTableOid,
    .lastColumn = 8,
    .cacheTimeout = 300,
    .cacheFlags = NETSNMP_CACHE_DONT_INVALIDATE_ON_SET,
    .containerName = "Logical container",
    .load = entityLogical_container_load,
    .columns =
        {
            mib::index<E>(1),
            mib::text<&E::descr>(2),
            mib::computed<logicalType>(3, ASN_OBJECT_ID),
            mib::text<&E::community>(4),
            mib::text<&E::tAddress>(5),
            mib::octets<&E::tDomain>(6, ASN_OBJECT_ID),
            mib::text<&E::contextEngineId>(7),
            mib::text<&E::contextName>(8),
        },
};

}  // namespace

void initialize_table_entityLogical() {
    mib_table_register(kTable);
}

const MibTableOf<entLogicalEntry>& entityLogical_definition() {
    return kTable;
}
