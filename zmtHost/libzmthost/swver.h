// The "swver" data-access module: the installed components of the software inventory (the
// component bulletins), classified for zmtHoSwVer (kept in the module's shared container) and
// for hrSWInstalledTable (in the table's own container), with their release dates converted to
// DateAndTime and the kernel modules of "localcli system module list" marked.
#pragma once

#include <cstddef>
#include <string_view>

#include "agent/mib_table.h"
#include "common/sw_inventory.h"

// A bulletin's release date ("2020-04-01T12:34:56.789") as an RFC 2579 DateAndTime of 8 octets:
// year (high, low), month, day, hour, minutes, seconds, 0 deci-seconds. A missing or non-numeric
// piece gives 0.
void swver_release_date(const char* text, u_char out[8]);

// What zmtHoSwVer shows of a component.
enum SwVerKind { SWVER_DRIVER = 2, SWVER_AGENT = 3, SWVER_OTHER = 5 };
struct swverClass {
    int status;  // 2 for the maker's components, else 3
    int kind;
    const char* location;
};
swverClass swver_classify(const sw_table& rec);

// hrSWInstalledType of a component: 3 device driver, 4 application.
int hrSWInst_type(const sw_table& rec);

// The first word of a "localcli system module list" line (empty for a blank line).
std::string_view swver_module_name(std::string_view line);

// ----- zmtHoSwVer -----
struct swverEntry {
    netsnmp_index oid_index;
    oid index[1];  // running number from 1, in inventory order
    int status;
    int kind;
    char name[256];
    char summary[512];
    u_char releaseDate[8];
    char location[32];
    char version[256];
};

// Row `number` for an inventory record, classified; null when out of memory.
swverEntry* swver_entry_new(long number, const sw_table& rec);

// Marks every row named exactly `module` as a loaded kernel module: status 2, kind 2.
void swver_mark_module(swverEntry* const* rows, size_t count, std::string_view module);

// The module's container "swver_table:binary_array", created on first use.
netsnmp_container* netsnmp_swver_table_container();

// Fills the container from the software inventory and the module list. 0, -1 when the
// inventory lock cannot be taken (nothing loaded) or memory runs out.
int netsnmp_swver_table_container_load(netsnmp_container* container);

// Empties the container, freeing every entry.
void netsnmp_swver_table_container_free_items(netsnmp_container* container);

// ----- hrSWInstalledTable -----

// hrSWInstalledName is at most 64 octets (HOST-RESOURCES-MIB).
constexpr size_t kHrSWInstalledNameMax = 64;
struct hrSWInstalledEntry {
    netsnmp_index oid_index;
    oid index[1];  // running number from 1
    char name[128];
    size_t nameLen;
    oid installedId[2];  // 0.0
    size_t installedIdLen;
    int type;
    u_char date[8];
};

hrSWInstalledEntry* hrSWInstalled_entry_new(long number, const sw_table& rec);

// Fills the table's container from the software inventory: 0, or -1 as the swver loader.
int netsnmp_arch_swinst_container_load(netsnmp_container* container);
