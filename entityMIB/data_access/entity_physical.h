// Physical entity data: the server as its SMBIOS system and BIOS records describe it.
#pragma once

#include <string_view>

#include "agent/mib_table.h"

struct entPhysicalEntry {
    netsnmp_index oid_index;
    oid index[1];
    char descr[256];        // "<manufacturer> <product name>"
    char firmwareRev[256];  // BIOS version
    char serialNum[32];
    char mfgName[256];
    char modelName[256];
    u_char mfgDate[8];  // DateAndTime of the BIOS release date
    char uris[256];     // "urn:uuid:<system UUID>"
};

// DateAndTime octets (year high, year low, month, day, then zero hour, minutes, seconds and
// deci-seconds) of an SMBIOS release date "MM/DD/YYYY". Any other text gives eight zero
// octets, the value for an unknown date, and false.
bool entPhysical_mfg_date(std::string_view releaseDate, u_char out[8]);

// Keeps copies of the first SMBIOS system and BIOS records (start-up, after SmBiosInit).
void netsnmp_arch_entityPhysical_init();

// Fills the row's values from the kept records.
void entPhysical_fill(entPhysicalEntry* e);

// Cache load: the one row, index 1. 0, or -1 when the row cannot be allocated.
int entityPhysical_container_load(netsnmp_container* container);
