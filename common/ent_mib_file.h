// The Entity-MIB contribution file of the shared support library, read by the host's SNMP
// service.
#pragma once

#define ENT_MIB_DIR "/etc/config/ent_mib"
extern const char* const ent_mib_file;  // "/etc/config/ent_mib/oru.xml"
extern int timeToUpdateZarnIP;

int update_ent_mib_xml();
// When the file is due for its next update (seconds of the suite's clock).
extern int timeToUpdateZarnIP;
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
