// The host's own SNMP service as the reverse proxy sees it: whether it is enabled and its trap
// targets ("/etc/vmware/snmp.xml"), and the host's management address (vmk0).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/command.h"
#include "platform/host_root.h"
#include "proxy/proxy_chan.h"
#include "proxy/trap_host.h"

namespace {

host_snmp_conf g_conf;
char g_hostAddr[kTrapAddrLen] = "";

constexpr const char kIpv4Cmd[] = "localcli network ip interface ipv4 get";

// Walks the text of one "<targets>" entry: "ADDR@PORT/COMMUNITY;ADDR@PORT/COMMUNITY...".
void takeTargets(std::string_view list, host_snmp_conf* conf, int* counted) {
    size_t pos = 0;
    for (;;) {
        size_t at = list.find('@', pos);
        if (at == std::string_view::npos) return;
        std::string_view addr = list.substr(pos, at - pos);
        // The count covers skipped addresses too and runs on across all "<targets>" entries of the
        // file, so targetCount cannot pass kTrapTargetsMax.
        if (++*counted > kTrapTargetsMax) return;
        if (addr.size() >= static_cast<size_t>(kTrapAddrLen)) {
            proxy_trace("snmpEnabled(): target address of %zu characters skipped\n", addr.size());
        } else {
            char* dst = conf->targets[conf->targetCount++];
            std::memcpy(dst, addr.data(), addr.size());
            dst[addr.size()] = '\0';
        }
        size_t semi = list.find(';', at + 1);
        if (semi == std::string_view::npos) return;
        pos = semi + 1;
    }
}

// The next line of text (without its line end); false at the end.
bool nextLine(std::string_view* text, std::string_view* line) {
    // An empty line still returns true with an empty view; just the end of the text stops the
    // callers' loops.
    if (text->empty()) return false;
    size_t nl = text->find('\n');
    *line = text->substr(0, nl);
    text->remove_prefix(nl == std::string_view::npos ? text->size() : nl + 1);
    return true;
}

}  // namespace

void parse_host_snmp_conf(std::string_view text, host_snmp_conf* conf) {
    *conf = host_snmp_conf{};
    std::string_view rest = text, line;
    // Two passes over the text: the enable flag may stand after the targets, and a disabled
    // service must leave the target list empty.
    while (nextLine(&rest, &line)) {
        if (line.find("<enable>true") != std::string_view::npos) conf->enabled = 1;
    }
    if (!conf->enabled) return;
    int counted = 0;
    rest = text;
    while (nextLine(&rest, &line)) {
        size_t open = line.find("<targets>");
        if (open == std::string_view::npos) continue;
        size_t from = open + std::strlen("<targets>");
        // An entry counts when its opening and closing tags stand on the same line; otherwise the
        // line is passed over.
        size_t close = line.find("</targets>", from);
        if (close == std::string_view::npos) continue;
        std::string_view list = line.substr(from, close - from);
        // An address that this cut parts from its '@' is not taken, since takeTargets stops when
        // it finds no further '@'.
        takeTargets(list.substr(0, kTargetsTextMax), conf, &counted);
    }
}

int snmpEnabled() {
    proxy_trace("snmpEnabled() start\n");
    // Cleared before the file is opened, so a missing file reports 0 and leaves no targets from an
    // earlier read.
    g_conf = host_snmp_conf{};
    std::ifstream in(hostPath(kHostSnmpConfig), std::ios::binary);
    if (!in) return 0;
    std::stringstream ss;
    ss << in.rdbuf();
    parse_host_snmp_conf(ss.str(), &g_conf);
    return g_conf.enabled;
}

const host_snmp_conf& host_snmp() {
    return g_conf;
}

int parse_vmk0_address(std::string_view text, char* addr, size_t len) {
    if (len > 0) addr[0] = '\0';
    std::string_view line;
    // Column titles and the rule under them.
    for (int skip = 0; skip < 2; ++skip) {
        if (!nextLine(&text, &line)) return -1;
    }
    while (nextLine(&text, &line)) {
        std::istringstream fields{std::string(line)};
        std::string name, address;
        // The first two columns are the interface name and its address; a line with fewer fields
        // is passed over.
        if (!(fields >> name >> address)) continue;
        if (name.find("vmk0") == std::string::npos) continue;
        if (len == 0) return 0;
        // The copy is cut to the smaller of the caller's buffer and kTrapAddrLen, with one byte
        // kept for the ending zero.
        size_t n =
            std::min(address.size(), std::min(len - 1, static_cast<size_t>(kTrapAddrLen - 1)));
        std::memcpy(addr, address.data(), n);
        addr[n] = '\0';
        return 0;
    }
    return -1;
}

void get_host_ipaddress() {
    // Emptied first, so that a command that fails or lists no vmk0 leaves an empty text and not
    // the address found before.
    g_hostAddr[0] = '\0';
    HostCmd cmd = HostCmd::shell(kIpv4Cmd);
    if (!cmd.ok()) return;
    std::string out;
    char buf[1024];
    while (cmd.getline(buf, sizeof buf)) out += buf;
    cmd.close();
    if (parse_vmk0_address(out, g_hostAddr, sizeof g_hostAddr) == 0) {
        proxy_trace("get_host_ipaddress(): Found vmk0! IPaddress is [%s]\n", g_hostAddr);
    }
}

const char* host_ipaddress() {
    return g_hostAddr;
}

// Puts the given settings in place of those read from the host; a null address is stored as an
// empty text.
void trap_host_set(const host_snmp_conf& conf, const char* hostAddr) {
    g_conf = conf;
    std::snprintf(g_hostAddr, sizeof g_hostAddr, "%s", hostAddr != nullptr ? hostAddr : "");
}
