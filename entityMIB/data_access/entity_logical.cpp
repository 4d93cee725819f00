#include "entityMIB/data_access/entity_logical.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "common/distro.h"
#include "toolkit/support.h"
#include "common/utils.h"
#include "platform/clock.h"
#include "platform/command.h"
#include "platform/host_root.h"

namespace {

constexpr int kPollPeriod = 120;
constexpr size_t kMaxOutput = 1 << 20;
constexpr const char kSnmpXml[] = "/etc/vmware/snmp.xml";
constexpr const char kDataDir[] = "/opt/orud/data";
constexpr oid kDomainIPv4[ENTLOGICAL_TDOMAIN_LEN] = {1, 3, 6, 1, 2, 1, 100, 1, 1};
constexpr oid kDomainIPv6[ENTLOGICAL_TDOMAIN_LEN] = {1, 3, 6, 1, 2, 1, 100, 1, 2};

EntLogicalData g_data;
time_t g_nextPoll = 0;
// Stamp of the configuration last parsed. Starting at zero makes the first stamp of an existing
// file count as a change.
struct timespec g_prevStamp = {0, 0};

// Standard output of a started command, at most kMaxOutput bytes.
std::string outputOf(HostCmd& cmd) {
    std::string out;
    cmd.readAll(&out);
    if (out.size() > kMaxOutput) out.resize(kMaxOutput);
    return out;
}

// Modification time of the host's SNMP configuration; zero when it is missing.
struct timespec configStamp() {
    struct stat st;
    if (stat(hostPath(kSnmpXml).c_str(), &st) != 0) return {0, 0};
    return st.st_mtim;
}

// Strictly later, with nanoseconds deciding inside the same second. Equal stamps give false, so an
// unchanged file is not parsed again.
bool later(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// Protocol and domain are set as a pair, so they agree even before an address has been found.
void setDefaults(EntLogicalData* d) {
    std::memset(d, 0, sizeof *d);
    std::strcpy(d->address.protocol, "IPv4");
    std::memcpy(d->tDomain, kDomainIPv4, sizeof kDomainIPv4);
}

// Reads the host's SNMP configuration; false when the command failed and nothing changed.
bool readConfig(const struct timespec& stamp) {
    HostCmd cmd = HostCmd::shell("localcli --formatter=xml system snmp get");
    if (!cmd.ok()) {
        debugMsg(
            "netsnmp_arch_entityLogical_container_load(): Unable to popen localcli system snmp "
            "get \n");
        return false;
    }
    std::string out = outputOf(cmd);
    cmd.close();
    // Checked before the stamp is stored, so a rejected listing leaves g_prevStamp alone and the
    // same change is tried again at a later poll.
    if (!entLogical_snmp_output_ok(out)) {
        debugMsg(
            "Unexpected contents in localcli system snmp get output.  get_entlogdata() "
            "Failed.\n");
        return false;
    }
    debugMsg("entity_vmware: snmpXmlCurrTime = 0x%x, prevTimeStamp = 0x%x\n",
             static_cast<unsigned>(stamp.tv_sec), static_cast<unsigned>(g_prevStamp.tv_sec));
    if (later(stamp, g_prevStamp)) {
        g_prevStamp = stamp;
        debugMsg("entity_vmware:  Detected CHANGE IN VMWARE SNMP XML FILE!\n");
        entLogical_parse_snmp_xml(out, &g_data.config);
    }
    return true;
}

// Reads the management address from the product's interface-listing script.
void readAddress() {
    HostCmd cmd = HostCmd::exec({"python", hostPath(kDataDir) + "/intf-mgmt.py"});
    if (!cmd.ok()) {
        debugMsg(
            "netsnmp_arch_entityLogical_container_load(): Unable to popen python int-mgmt.py \n");
        return;
    }
    std::string out = outputOf(cmd);
    cmd.close();
    // Parsed into a local first: a listing without a usable address leaves the previous address
    // and its domain in place.
    EntLogicalAddress found;
    std::memset(&found, 0, sizeof found);
    if (entLogical_parse_intf(out, &found)) {
        g_data.address = found;
        std::memcpy(g_data.tDomain, found.ipv6 ? kDomainIPv6 : kDomainIPv4, sizeof g_data.tDomain);
    }
    // The description is rebuilt even when no address was found, from the protocol then in g_data:
    // the default or the one last read.
    distro_id_t distro;
    getDistro(&distro);
    oru_copy(g_data.description,
             std::string(distro.versionFullLong) + " SNMP Agent over " + g_data.address.protocol);
}

}  // namespace

void netsnmp_arch_entityLogical_init() {
    setDefaults(&g_data);
    g_nextPoll = 0;
    g_prevStamp = {0, 0};
}

const EntLogicalData& entLogical_data() {
    return g_data;
}

void get_entlogdata() {
    time_t now = oruTime();
    if (now < g_nextPoll) return;
    debugMsg("entity:  time to Poll logical entity mib data...");
    // Taken before the command runs, so a file changed in between shows a later stamp at the next
    // poll and is parsed then.
    struct timespec stamp = configStamp();
    // Set before the commands run, so a failure also waits: after a poll at 1000, calls up to 1119
    // return at once and 1120 polls again.
    g_nextPoll = now + kPollPeriod;
    if (!readConfig(stamp)) return;
    if (g_data.config.snmpEnabled == 0) return;
    readAddress();
}

int entityLogical_container_load(netsnmp_container* container) {
    debugMsg("entity_vmware:  entityLogical_container_load.  container = %p\n",
             static_cast<void*>(container));
    get_entlogdata();
    // A disabled agent is a successful load that adds no row.
    if (g_data.config.snmpEnabled == 0) return 0;
    auto* e = mib_entry_new<entLogicalEntry>({1});
    if (e == nullptr) {
        debugMsg("entity_vmware:  entityLogical_container_load.  createEntry FAILED!\n");
        return -1;
    }
    oru_copy(e->descr, g_data.description);
    oru_copy(e->community, g_data.config.community);
    oru_copy(e->tAddress, g_data.address.tAddress);
    std::memcpy(e->tDomain, g_data.tDomain, sizeof e->tDomain);
    oru_copy(e->contextEngineId, g_data.config.contextEngineId);
    oru_copy(e->contextName, g_data.config.contextName);
    debugMsg("entity_vmware: loading logicalTAddress [ %s ]\n", e->tAddress);
    if (CONTAINER_INSERT(container, e) != 0) {
        // A row the container refused still belongs to this function.
        std::free(e);
        return -1;
    }
    debugMsg("entity_vmware: loaded %d entityLogical entries\n", 1);
    return 0;
}
