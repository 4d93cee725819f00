// Installed-software inventory, supported-server check, Entity-MIB contribution file and the
// reverse-mode marker files of the shared support library.
#pragma once

#include <dirent.h>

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

#define SW_BULLETIN_DIR "/var/db/esximg/bulletins/"

extern sw_table* pSW_installed_table;
extern int SW_installed_count;

// ----- software inventory -----
void init_sw_installed_table();
sw_table* get_software_installed_table(int* pSWCount);
void free_software_installed_table();
void deinit_sw_installed_table();
int lock_swtbl_mutex();
int unlock_swtbl_mutex();
int get_sw_entry(char* pSwName, sw_table* pSwEntry);
int get_component_list(struct dirent** filelist, int swCount, sw_table* pSWTbl, char* pathname);

// ----- supported-server check -----
// 1 when the management processor's PCI function of generation ZarnGen is present.
int system_is_supported(int ZarnGen);

// ----- Entity-MIB contribution file -----
#define ENT_MIB_DIR "/etc/config/ent_mib"
extern const char* const ent_mib_file;  // "/etc/config/ent_mib/oru.xml"
extern int timeToUpdateZarnIP;

int update_ent_mib_xml();
// Creates the Entity-MIB directory (and its parents) when missing. 0 on success.
int create_ent_mib_dir();
// Community string written into the file (a setting; default from the build).
void ent_mib_set_community(const char* community);
const char* ent_mib_community();
// Where the processor's addresses come from: get_Zarn_IPv4 / get_Zarn_IPv6 of the channel
// layer by default, or a stand-in for tests.
using ZarnIPv4Query = int (*)(char* pIPv4Addr);
using ZarnIPv6Query = int (*)(char* pIPv6Addr, int* pipv6Enabled, int* pipv4Enabled);
void ent_mib_set_address_source(ZarnIPv4Query ipv4, ZarnIPv6Query ipv6);

// ----- reverse-mode markers -----
extern const char* const tevirev_running;  // "/opt/orud/tmp/tevirevrunning.text"
extern const char* const stop_tevirevoru;  // "/opt/orud/tmp/tevirevorustop.text"
extern const char* const stop_tevirevbmc;  // "/opt/orud/tmp/tevirevbmcstop.text"

// Like touch(1) on a marker file: creates it or updates its time stamps, never through a link
// planted at its path. 0, or -1 when it cannot be created.
int touch_marker(const char* marker);

int tevi_rev_running();
void set_tevirev_running();
int del_tevirev_running();
void stop_tevirev();
int stop_tevirevoru_found();
int stop_tevirevbmc_found();
int del_stoptevioru();
int del_stoptevibmc();
