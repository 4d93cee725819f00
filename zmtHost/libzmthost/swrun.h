// The "swrun" data-access module: the worlds running on the host, from "ps -cCu". A pure
// parser of the listing, the reader that runs the command, and the loaders of the two running
// software tables (hrSWRunTable in its own container, zmtHoSwRunning in the module's shared one).
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "agent/mib_table.h"

// One world line of "ps -cCu".
struct psWorld {
    long worldId;
    long cartelId;
    std::string_view name;    // world name (third word)
    std::string_view path;    // command up to its first blank
    std::string_view params;  // after a single blank behind the path, up to a double blank
};

// The column where commands start in a "ps -cCu" header: the position of "Command", 0 when
// absent; -1 when the header has no "WID" (not a world listing).
int swrun_ps_header(std::string_view header);

// Parses one line (its line end may still be there) with the command column of the header.
// False when the line does not start with a world ID, a cartel ID and a world name.
bool swrun_ps_line(std::string_view line, size_t commandColumn, psWorld* out);

// A world the running tables list: a user world (cartel ID not 0) with a name.
bool swrun_listed(const psWorld& w);
// A world ID hrSWRunTable can serve as its INTEGER index: 1 to 2147483647 (its own rule; the
// vendor table numbers its rows and lists every listed world).
bool swrun_indexable(const psWorld& w);

enum class PsRead { ok, noCommand, badHeader, stopped };

// Runs "ps -cCu" and hands every listed world to add, in output order (lines are read in
// pieces of at most 1023 characters; the rest of a longer line is dropped). add returns false
// to stop the reading (PsRead::stopped).
PsRead swrun_read_ps(const std::function<bool(const psWorld&)>& add);

// ----- hrSWRunTable -----
struct hrSWRunEntry {
    netsnmp_index oid_index;
    oid index[1];  // world ID
    char name[64];
    size_t nameLen;
    oid runId[2];  // 0.0
    size_t runIdLen;
    char path[128];
    size_t pathLen;
    char params[128];
    size_t paramsLen;
    int runType;    // 4
    int runStatus;  // 1
};

// A row for a listed world; null when out of memory.
hrSWRunEntry* hrSWRun_entry_new(const psWorld& w);

// Fills the table's container from "ps -cCu": 0, or -1 (command not started, unexpected
// header, out of memory; the rows added so far remain).
int netsnmp_arch_hrSWRun_container_load(netsnmp_container* container);

// ----- zmtHoSwRunning -----
struct swrunEntry {
    netsnmp_index oid_index;
    oid index[1];  // running number from 1
    char name[65];
    char text3[1];  // columns 3-5 and 11: not given by "ps"
    char text4[1];
    char text5[1];
    char text11[1];
    int int6, int7, int8, int9, int10, int12, int13, int15;  // 1, 2, 1, 1, 1, 2, 1, 1
    char worldId[24];                                        // decimal text
};

// Row `number` for a listed world; null when out of memory.
swrunEntry* swrun_entry_new(long number, const psWorld& w);

// The module's container "swrun_table:binary_array", created on first use.
netsnmp_container* netsnmp_swrun_table_container();

// Fills the container from "ps -cCu", numbering rows from 1: 0, or -1 as the hrSWRun loader.
int netsnmp_arch_swrun_container_load(netsnmp_container* container);

// Empties the container, freeing every entry.
void netsnmp_swrun_table_container_free_items(netsnmp_container* container);
