// What the iSCSI tables' files share: the start of every load and the rows' containers.
#pragma once

#include <cstdlib>
#include <vector>

#include "zmtiScsi/zmtiScsi.h"

// Checks that the group is initialised and takes the mutex, then refreshes the data: false
// (logged with the load's name, "iscsiInstance" ...) when the load has nothing to do.
bool iscsi_load_begin(const char* what);

// A container of the group's own, found once under "<table>:table_container".
netsnmp_container* iscsi_container(netsnmp_container** slot, const char* table,
                                   const char* diagnosticName);

// Every row of a container (the container may change while the list is used).
std::vector<void*> iscsi_rows(netsnmp_container* container);

// The empty OBJECT IDENTIFIER value of the tables' OID columns.
void iscsi_null_oid(const void* entry, MibValue& v);
