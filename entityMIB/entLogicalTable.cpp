// entLogicalTable: the hypervisor's own SNMP agent while it is enabled.
#include <iterator>

#include "agent/mib_table.h"
#include "entityMIB/data_access/entity_logical.h"
#include "entityMIB/entityMIB.h"

namespace {

const oid kTableOid[] = {1, 3, 6, 1, 2, 1, 47, 1, 2, 1};
const oid kTypeMib2[] = {1, 3, 6, 1, 2, 1};

const entLogicalEntry& row(const void* e) {
    return mib_row<entLogicalEntry>(e);
}

const MibColumn kColumns[] = {
    {1, ASN_INTEGER, [](const void* e, MibValue& v) { v.integer(row(e).index[0]); }},
    {2, ASN_OCTET_STR, [](const void* e, MibValue& v) { v.text(row(e).descr); }},
    {3, ASN_OBJECT_ID, [](const void*, MibValue& v) { v.bytes(kTypeMib2, sizeof kTypeMib2); }},
    {4, ASN_OCTET_STR, [](const void* e, MibValue& v) { v.text(row(e).community); }},
    {5, ASN_OCTET_STR, [](const void* e, MibValue& v) { v.text(row(e).tAddress); }},
    {6, ASN_OBJECT_ID,
     [](const void* e, MibValue& v) { v.bytes(row(e).tDomain, sizeof row(e).tDomain); }},
    {7, ASN_OCTET_STR, [](const void* e, MibValue& v) { v.text(row(e).contextEngineId); }},
    {8, ASN_OCTET_STR, [](const void* e, MibValue& v) { v.text(row(e).contextName); }},
};

const MibTableDef kTable = {
    "entityLogical",
    kTableOid,
    OID_LENGTH(kTableOid),
    1,    // index: entLogicalIndex
    8,    // last column
    300,  // cache timeout
    NETSNMP_CACHE_DONT_INVALIDATE_ON_SET,
    0,
    "Logical container",
    nullptr,
    entityLogical_container_load,
    nullptr,
    kColumns,
    std::size(kColumns),
};

}  // namespace

void initialize_table_entityLogical() {
    mib_table_register(kTable);
}

const MibTableDef& entityLogical_definition() {
    return kTable;
}
