// The Entity-MIB contribution file: tells the hypervisor's SNMP service where the management
// processor's SNMP agent is.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/ent_mib_file.h"
#include "common/mpch.h"
#include "common/utils.h"
#include "platform/clock.h"
#include "platform/host_root.h"

#ifndef ORU_ENTMIB_COMMUNITY
#define ORU_ENTMIB_COMMUNITY "gazebo"
#endif

const char* const ent_mib_file = ENT_MIB_DIR "/oru.xml";
// Time in seconds before which update_ent_mib_xml does nothing; 0 lets the first call through.
int timeToUpdateZarnIP = 0;

namespace {

constexpr int kUpdatePeriod = 1800;

std::string g_community = ORU_ENTMIB_COMMUNITY;
ZarnIPv4Query g_ipv4 = get_Zarn_IPv4;
ZarnIPv6Query g_ipv6 = get_Zarn_IPv6;

// The processor's agent address: IPv4, or the IPv6 text (empty with IPv6 off) when IPv4 is
// unconfigured. Returns 1 when the IPv4 query fails, 0 with *known false when IPv4 is
// unconfigured and the IPv6 query failed too, 0 with the address otherwise.
int processorAddress(std::string* address, bool* known) {
    char ipv6[128] = "";
    int v6on = 0, v4on = 0;
    int v6rc = g_ipv6 != nullptr ? g_ipv6(ipv6, &v6on, &v4on) : 1;
    char ipv4[64] = "0.0.0.0";
    int v4rc = g_ipv4 != nullptr ? g_ipv4(ipv4) : 1;
    if (v4rc != 0) return 1;
    ipv4[sizeof ipv4 - 1] = '\0';
    ipv6[sizeof ipv6 - 1] = '\0';
    *known = true;
    if (std::strcmp(ipv4, "0.0.0.0") != 0) {
        *address = ipv4;
    } else if (v6rc == 0) {
        *address = ipv6;
    } else {
        address->clear();
        *known = false;
    }
    return 0;
}

}  // namespace

void ent_mib_set_community(const char* community) {
    g_community = community != nullptr ? community : "";
}

const char* ent_mib_community() {
    // The pointer is into g_community and may dangle after the next ent_mib_set_community.
    return g_community.c_str();
}

void ent_mib_set_address_source(ZarnIPv4Query ipv4, ZarnIPv6Query ipv6) {
    g_ipv4 = ipv4;
    g_ipv6 = ipv6;
}

int create_ent_mib_dir() {
    std::string path = hostPath(ENT_MIB_DIR);
    // The search starts behind the host root's own prefix, so that prefix is not created piece by
    // piece. Where hostPath leaves paths unchanged, the loop makes /etc, /etc/config and
    // /etc/config/ent_mib in that order, the last one when no further '/' is found.
    size_t skip = hostPath("/").size();
    for (size_t pos = path.find('/', skip);; pos = path.find('/', pos + 1)) {
        std::string part = pos == std::string::npos ? path : path.substr(0, pos);
        if (!part.empty() && mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return -1;
        if (pos == std::string::npos) break;
    }
    // A link planted at the directory's place is no directory of ours.
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : -1;
}

int update_ent_mib_xml() {
    time_t now = oruTime();
    if (now < timeToUpdateZarnIP) return 0;
    debugMsg("entitY:  update_ent_mib_xml...");
    timeToUpdateZarnIP = static_cast<int>(now + kUpdatePeriod);

    std::string address;
    bool known = false;
    if (processorAddress(&address, &known) != 0) return 1;
    if (!known) return 0;

    // Neither the file nor its directory is reached through a link.
    int dir = open(hostPath(ENT_MIB_DIR).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int fd = dir < 0 ? -1
                     : openat(dir, std::strrchr(ent_mib_file, '/') + 1,
                              O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (dir >= 0) close(dir);
    FILE* f = fd < 0 ? nullptr : fdopen(fd, "w");
    if (f == nullptr) {
        if (fd >= 0) close(fd);
        oru_syslog("Failed to create file %s\n", ent_mib_file);
        return 1;
    }
    std::fprintf(f,
                 "<vmw_ent_mib version=\"1.0\">\n"
                 "<logical>\n"
                 "<Descr>BMC SNMP Management Agent</Descr>\n"
                 "<Type>1.3.6.1.2.1</Type>\n"
                 "<Community>%s</Community>\n"
                 "<TAddress>%s</TAddress>\n"
                 "<TDomain>1.3.6.1.2.1.100.1.1</TDomain>\n"
                 "<ContextEngineID>None</ContextEngineID>\n"
                 "<ContextName>None</ContextName>\n"
                 "</logical>\n"
                 "</vmw_ent_mib>\n",
                 g_community.c_str(), address.c_str());
    bool ok = std::ferror(f) == 0;
    if (std::fclose(f) != 0) ok = false;
    return ok ? 0 : 1;
}
