// The installed-software inventory of the shared support library (component bulletins).
#pragma once

#include <dirent.h>

// All text is stored inline, so plain assignment copies a complete entry. Longer values are cut: a
// 200-character name keeps 127.
struct sw_table {
    char name[128];
    char version[128];
    char installdate[128];
    char releasedate[128];
    char vendor[128];
    char acceptancelevel[128];
    char summary[256];
    char description[256];
    char swtag[64];
};
static_assert(sizeof(sw_table) == 1344, "sw_table layout");

// The trailing slash is required, as file names are appended without a separator.
#define SW_BULLETIN_DIR "/var/db/esximg/bulletins/"

extern sw_table* pSW_installed_table;
extern int SW_installed_count;

void init_sw_installed_table();
sw_table* get_software_installed_table(int* pSWCount);
void free_software_installed_table();
void deinit_sw_installed_table();
int lock_swtbl_mutex();
int unlock_swtbl_mutex();
int get_sw_entry(char* pSwName, sw_table* pSwEntry);
int get_component_list(struct dirent** filelist, int swCount, sw_table* pSWTbl, char* pathname);
