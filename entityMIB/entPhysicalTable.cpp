// entPhysicalTable: the server, from its SMBIOS system and BIOS records.
#include <iterator>

#include "agent/mib_table.h"
#include "entityMIB/data_access/entity_physical.h"
#include "entityMIB/entityMIB.h"

namespace {

const oid kTableOid[] = {1, 3, 6, 1, 2, 1, 47, 1, 1, 1};
const oid kNoVendorType[] = {0, 0};

const entPhysicalEntry& row(const void* e) {
    return mib_row<entPhysicalEntry>(e);
}

void empty(const void*, MibValue& v) {
    v.text("");
}

const MibColumn kColumns[] = {
    {1, ASN_INTEGER, [](const void* e, MibValue& v) { v.integer(row(e).index[0]); }},
    {2, ASN_OCTET_STR, [](const void* e, MibValue& v) { v.text(row(e).descr); }},
    {3, ASN_OBJECT_ID,
     [](const void*, MibValue& v) { v.bytes(kNoVendorType, sizeof kNoVendorType); }},
    {4, ASN_INTEGER, [](const void*, MibValue& v) { v.integer(0); }},
    {5, ASN_INTEGER, [](const void*, MibValue& v) { v.integer(4); }},
    {6, ASN_INTEGER, [](const void*, MibValue& v) { v.integer(-1); }},
    {7, ASN_OCTET_STR, [](const void*, MibValue& v) { v.text("smbios"); }},
    {8, ASN_OCTET_STR, empty},
    {9, ASN_OCTET_STR, [](const void* e, MibValue& v) { v.text(row(e).firmwareRev); }},
    {10, ASN_OCTET_STR, empty},
    {11, ASN_OCTET_STR, [](const void* e, MibValue& v) { v.text(row(e).serialNum); }},
    {12, ASN_OCTET_STR, [](const void* e, MibValue& v) { v.text(row(e).mfgName); }},
    {13, ASN_OCTET_STR, [](const void* e, MibValue& v) { v.text(row(e).modelName); }},
    {14, ASN_OCTET_STR, empty},
    {15, ASN_OCTET_STR, empty},
    {16, ASN_INTEGER, [](const void*, MibValue& v) { v.integer(1); }},
    {17, ASN_OCTET_STR,
     [](const void* e, MibValue& v) { v.bytes(row(e).mfgDate, sizeof row(e).mfgDate); }},
    {18, ASN_OCTET_STR, [](const void* e, MibValue& v) { v.text(row(e).uris); }},
};

const MibTableDef kTable = {
    "entityPhysical",
    kTableOid,
    OID_LENGTH(kTableOid),
    1,     // index: entPhysicalIndex
    18,    // last column
    1200,  // cache timeout
    NETSNMP_CACHE_DONT_INVALIDATE_ON_SET,
    0,
    "Physical container",
    nullptr,
    entityPhysical_container_load,
    nullptr,
    kColumns,
    std::size(kColumns),
};

}  // namespace

void initialize_table_entityPhysical() {
    mib_table_register(kTable);
}

const MibTableDef& entityPhysical_definition() {
    return kTable;
}
