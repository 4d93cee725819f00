/*
 * Prepares each table's data before registering that table, so a load finds initialised data.
 */
#include "entityMIB/entityMIB.h"

#include "entityMIB/data_access/entity_logical.h"
#include "entityMIB/data_access/entity_physical.h"

void init_entityMIB() {
    netsnmp_arch_entityPhysical_init();
    initialize_table_entityPhysical();
    netsnmp_arch_entityLogical_init();
    initialize_table_entityLogical();
}
