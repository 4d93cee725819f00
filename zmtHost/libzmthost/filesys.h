// The "filesys" data-access module: the host's mounted file systems from "df", kept in one
// shared container for the life of the process.
#pragma once

#include <string_view>

#include "agent/mib_table.h"

struct hostFsEntry {
    netsnmp_index oid_index;
    oid index[1];           // row: 0 for the first data line of "df", then 1, 2, ...
    char fsName[1025];      // first word (the volume type)
    char mountPoint[1024];  // sixth word
    long sizeMB;
    long usedMB;
    long availMB;
    // Counters "df" does not give (-1): column 6 serves the first, column 7 the first minus the
    // second; the other two are not served.
    long servedCounter;
    long subtractedCounter;
    long unservedCounters[2];
    int percentUsed;
};

// Parses one data line of "df" ("Filesystem Bytes Used Available Use% Mounted on") into the
// entry's fields (all but the row). False when the line has fewer than six words.
bool hostFs_parse_line(std::string_view line, hostFsEntry* e);

// The module's container, created on first use.
netsnmp_container* netsnmp_hostFs_table_container();

// Fills the container from "df": 0, or -1 when "df" cannot be run or memory runs out.
int netsnmp_hostFs_table_container_load(netsnmp_container* container);

// Empties the container, freeing every entry.
void netsnmp_hostFs_table_container_free_items(netsnmp_container* container);
