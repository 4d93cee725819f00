/*
 * Turns the text listings of host network commands into the tables of NicMibVars: IPv4 interfaces
 * with their IPv6 addresses, switches and uplinks, then the IPv6 address table and the routes. The
 * ip_parse functions work on lines already read, while the update and get functions run the
 * commands and pass the lines on. A refresh counts the rows first, allocates zeroed entries and
 * fills them by position or by interface name. Routes and per-NIC details are matched against the
 * interface table, so that table has to be refreshed before them.
 */
#include "zmtNic/data_access/ip_access.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/utils.h"
#include "zmtNic/data_access/nic_access.h"

namespace {

// The process-wide switch table; update_vmnic_names overwrites it entry by entry.
VSwitchEntry g_vswitches[NIC_MAX_VSWITCHES];

// This limits the text already in an IPv6 field, not the result: a field of 213 characters still
// takes one more address, one of 214 does not.
constexpr size_t kIpv6Room = 214;

// Removes line ends only, not blanks, so that an "Uplinks:" line without names ends where its text
// ends.
std::string_view trimEnd(std::string_view s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The value of a "   Key: value" line as sscanf "   Key: %s" reads it; empty when it does not
// match.
std::string fieldWord(std::string_view line, const char* key, size_t max) {
    // For the key "Name" and a limit of 127 the format is "   Name: %127s". A blank in a scanf
    // format matches any run of white space, and %s stops at the next one, so a value of several
    // words yields only its first. The buffer has one byte more than the limit for the terminator.
    std::string fmt = std::string("   ") + key + ": %" + std::to_string(max) + "s";
    std::string text(line);
    std::string out(max + 1, '\0');
    if (std::sscanf(text.c_str(), fmt.c_str(), out.data()) != 1) return {};
    out.resize(std::strlen(out.c_str()));
    return out;
}

// Leaves the output untouched when the line does not match, so callers set it to 0 beforehand.
bool fieldNumber(std::string_view line, const char* key, int* out) {
    std::string fmt = std::string("   ") + key + ": %d";
    std::string text(line);
    return std::sscanf(text.c_str(), fmt.c_str(), out) == 1;
}

IpTableEntry* findEntry(int count, IpTableEntry* entries, std::string_view name) {
    for (int i = 0; i < count; ++i) {
        if (name == entries[i].name) return &entries[i];
    }
    return nullptr;
}

bool hasUplink(const IpTableEntry& e, const char* name) {
    // The count is checked against the array size as well, because ifcount is a plain field of the
    // entry.
    for (uint32_t u = 0; u < e.ifcount && u < NIC_MAX_UPLINKS; ++u) {
        if (std::strcmp(e.uplinks[u], name) == 0) return true;
    }
    return false;
}

// Appends " text" (or text to an empty field) while the field is shorter than the room left.
void appendText(char* field, size_t size, const char* text) {
    size_t len = std::strlen(field);
    if (text[0] == '\0' || len >= kIpv6Room) return;
    // Entries are separated by one blank: "fe80::1" followed by "fe80::2" gives "fe80::1 fe80::2".
    std::string add = len > 0 ? std::string(" ") + text : std::string(text);
    nicCopy(field + len, size - len, add);
}

// Uplinks of an "Uplinks:" line into a switch entry.
void parseUplinks(std::string_view line, VSwitchEntry& sw, const char* kind) {
    sw.uplinkCount = 0;
    size_t colon = line.find("Uplinks:");
    // Adding 7 lands on the colon, and 2 more skip it and the blank behind it. In "   Uplinks:
    // vmnic0, vmnic1" the key is at 3, the colon at 10 and the first name at 12. A line without
    // the key is pushed past its end and counts as having no uplinks.
    colon = colon == std::string_view::npos ? line.size() : colon + 7;
    size_t start = colon + 2;
    if (start >= line.size() || !std::isprint(static_cast<unsigned char>(line[start]))) {
        debugMsg("zmtNic: No uplinks found.  Check next %s entry.\n", kind);
        return;
    }
    std::string_view rest = line.substr(start);
    while (sw.uplinkCount < NIC_MAX_UPLINKS) {
        std::string_view w = nicNextWord(rest);
        if (w.empty()) break;
        // The comma stays attached to the word before it and is cut off here. A comma standing
        // alone becomes empty and is passed over without being counted.
        if (w.back() == ',') w.remove_suffix(1);
        if (w.empty()) continue;
        nicCopy(sw.uplinks[sw.uplinkCount], sizeof sw.uplinks[0], w);
        ++sw.uplinkCount;
    }
}

}  // namespace

// Two heading lines are taken off, the same two that the parsers skip by starting at index 2. A
// count of 5 means 3 rows, while a count below 2 goes negative, which callers treat as no rows.
int ip_count_from_lines(const NicLines& wc) {
    return static_cast<int>(nicFirstNumber(wc) - 2);
}

void ip_parse_ipv4(const NicLines& listing, int count, IpTableEntry* entries) {
    int row = 0;
    for (size_t i = 2; i < listing.size() && row < count; ++i) {
        IpTableEntry& e = entries[row++];
        std::string_view line = listing[i];
        std::string_view w[5];
        for (auto& word : w) word = nicNextWord(line);
        if (w[0].empty()) continue;
        nicCopy(e.name, sizeof e.name, w[0]);
        nicCopy(e.addressText, sizeof e.addressText, w[1]);
        nicCopy(e.netmaskText, sizeof e.netmaskText, w[2]);
        nicCopy(e.broadcastText, sizeof e.broadcastText, w[3]);
        e.addressType = w[4] == "DHCP" ? 1 : 2;
        if (e.addressText[0] == '\0') continue;
        nicParseIpv4(e.addressText, &e.address);
        nicParseIpv4(e.netmaskText, &e.netmask);
        const char* dot = std::strrchr(e.broadcastText, '.');
        int last;
        // Keeps the lowest bit of the last address byte: a broadcast address ending in .255 gives
        // 1, one ending in .0 gives 0.
        if (dot != nullptr && std::sscanf(dot, ".%d", &last) == 1) e.broadcastBit = last & 1;
    }
}

// Needs the interface names that ip_parse_ipv4 stored. Several addresses of one interface are
// joined in ipv6Text, while the prefix length and type are those of the last one added.
void ip_parse_ipv6_addrs(const NicLines& listing, int count, IpTableEntry* entries) {
    for (size_t i = 2; i < listing.size(); ++i) {
        std::string_view line = listing[i];
        std::string_view w[4];
        for (auto& word : w) word = nicNextWord(line);
        if (w[3].empty()) continue;
        for (int k = 0; k < count; ++k) {
            IpTableEntry& e = entries[k];
            // An interface whose text is full takes no more addresses, and its prefix and type
            // then stay with the last one that was added.
            if (w[0] != e.name || std::strlen(e.ipv6Text) >= kIpv6Room) continue;
            std::string address(w[1]);
            appendText(e.ipv6Text, sizeof e.ipv6Text, address.c_str());
            std::string prefix(w[2]);
            e.ipv6PrefixLength = static_cast<uint32_t>(std::strtoul(prefix.c_str(), nullptr, 0));
            e.ipv6Type = w[3] == "DHCP" ? 1 : 2;
            break;
        }
    }
}

// Reads each block by fixed distances from its "vmk" heading: the name is 1 line below, the
// portset 4 and the VDS name 7. A listing that ends inside a block stops the scan.
void ip_parse_interface_list(const NicLines& listing, int count, IpTableEntry* entries) {
    size_t i = 0;
    // One heading line comes before the blocks; a listing that opens with a block keeps it.
    if (!listing.empty() && listing[0].compare(0, 3, "vmk") != 0) i = 1;
    for (; i < listing.size(); ++i) {
        if (listing[i].compare(0, 3, "vmk") != 0) continue;
        if (++i >= listing.size()) break;
        std::string name = fieldWord(listing[i], "Name", 127);
        IpTableEntry* e = name.empty() ? nullptr : findEntry(count, entries, name);
        // A block for an unknown interface is dropped, and the scan goes on to the next heading.
        if (e == nullptr) continue;
        if (i + 3 >= listing.size()) break;
        i += 3;
        std::string portset = fieldWord(listing[i], "Portset", 63);
        if (i + 3 >= listing.size()) break;
        i += 3;
        std::string vds = fieldWord(listing[i], "VDS Name", 63);
        // "N/A" means that no distributed switch is involved, so the portset names the switch.
        // This name is what ip_assign_switches later compares with the switch table.
        if (vds == "N/A") {
            debugMsg("zmtNic: update_vswitch_names(): Detected standard vswitch \n");
            nicCopy(e->vswname, sizeof e->vswname, portset);
        } else {
            debugMsg("zmtNic: update_vswitch_names(): Detected dvswitch \n");
            nicCopy(e->vswname, sizeof e->vswname, vds);
        }
    }
}

// Standard switches come first in the table, distributed ones after them, and both share the
// limit. When a listing breaks off inside a block, the switch already counted stays with what was
// read so far.
int ip_parse_vswitches(const NicLines& standard, const NicLines& dvs, VSwitchEntry* table,
                       int max) {
    int n = 0;
    for (size_t i = 1; i < standard.size() && n < max; ++i) {
        if (standard[i].find("Name:") == std::string::npos) continue;
        VSwitchEntry& sw = table[n++];
        // The table is reused between calls, so an entry is cleared before it is filled; otherwise
        // old uplinks or an old MTU could remain.
        std::memset(&sw, 0, sizeof sw);
        nicCopy(sw.name, sizeof sw.name, fieldWord(standard[i], "Name", 63));
        if (i + 5 >= standard.size()) break;
        // In a standard block the MTU is 5 lines below the name and the uplinks are 6 lines below
        // that. The key is tested before reading, so a shifted layout gives an MTU of 0 or no
        // uplinks instead of a wrong value.
        i += 5;
        int mtu = 0;
        if (standard[i].find("MTU:") != std::string::npos) fieldNumber(standard[i], "MTU", &mtu);
        sw.mtu = static_cast<uint32_t>(mtu);
        if (i + 6 >= standard.size()) break;
        i += 6;
        if (standard[i].find("Uplinks:") != std::string::npos) {
            parseUplinks(trimEnd(standard[i]), sw, "vSwitch");
        }
    }
    for (size_t i = 1; i < dvs.size() && n < max; ++i) {
        // A distributed block is recognised by its MTU line instead, with the name on the next
        // line and the uplinks two lines after that.
        if (dvs[i].find("MTU:") == std::string::npos) continue;
        VSwitchEntry& sw = table[n++];
        std::memset(&sw, 0, sizeof sw);
        int mtu = 0;
        fieldNumber(dvs[i], "MTU", &mtu);
        sw.mtu = static_cast<uint32_t>(mtu);
        if (++i >= dvs.size()) break;
        nicCopy(sw.name, sizeof sw.name, fieldWord(dvs[i], "Name", 63));
        if (i + 2 >= dvs.size()) break;
        i += 2;
        if (dvs[i].find("Uplinks:") != std::string::npos) {
            parseUplinks(trimEnd(dvs[i]), sw, "dvSwitch");
        }
    }
    debugMsg("zmtNic: Total standard and distributed vswitches found is [%d].\n", n);
    return n;
}

// The first switch with the same name wins, which puts standard switches ahead of distributed
// ones. An interface that matches none keeps its uplink count and MTU.
void ip_assign_switches(int count, IpTableEntry* entries, const VSwitchEntry* table, int n) {
    for (int k = 0; k < count; ++k) {
        IpTableEntry& e = entries[k];
        for (int s = 0; s < n; ++s) {
            if (std::strcmp(e.vswname, table[s].name) != 0) continue;
            e.ifcount = table[s].uplinkCount;
            e.mtu = table[s].mtu;
            for (uint32_t u = 0; u < e.ifcount && u < NIC_MAX_UPLINKS; ++u) {
                nicCopy(e.uplinks[u], sizeof e.uplinks[u], table[s].uplinks[u]);
                e.uplinkIfIndex[u] = 0;
            }
            break;
        }
    }
}

// Accepts a bare address only; inet_pton refuses one with a prefix such as "fe80::1/64". The bytes
// are in network order, and the output is untouched when the result is false.
bool ip_parse_ipv6_bytes(std::string_view text, uint8_t out[16]) {
    if (text.empty() || text.size() > 63) return false;
    std::string s(text);
    struct in6_addr a;
    if (inet_pton(AF_INET6, s.c_str(), &a) != 1) return false;
    std::memcpy(out, &a, 16);
    return true;
}

// Works by position like ip_parse_ipv4 and also expects zeroed entries. A line that ends early
// leaves the type or status at 0.
void ip_parse_ipv6_table(const NicLines& listing, int count, Ipv6AddrEntry* entries) {
    int row = 0;
    for (size_t i = 2; i < listing.size() && row < count; ++i) {
        Ipv6AddrEntry& e = entries[row++];
        std::string_view line = listing[i];
        std::string_view w[5];
        for (auto& word : w) word = nicNextWord(line);
        if (w[1].empty()) continue;
        // A length of 0 tells readers that the address could not be parsed, and its bytes are then
        // cleared.
        e.addressLength = ip_parse_ipv6_bytes(w[1], e.address) ? 16 : 0;
        if (e.addressLength == 0) std::memset(e.address, 0, sizeof e.address);
        std::string prefix(w[2]);
        e.prefixLength = static_cast<uint32_t>(std::strtoul(prefix.c_str(), nullptr, 10));
        if (w[3].empty()) continue;
        // Every origin other than "STATIC" becomes 3, and every state other than "PREFERRED"
        // becomes 5.
        e.type = w[3] == "STATIC" ? 2 : 3;
        e.anycast = 1;
        if (!w[4].empty()) e.status = w[4] == "PREFERRED" ? 1 : 5;
    }
}

// Keeps the network, netmask and interface words as text. Turning them into numbers is left to
// ip_build_routes.
int ip_parse_routes(const NicLines& listing, int count, RouteInfo* out) {
    int row = 0;
    for (size_t i = 2; i < listing.size() && row < count; ++i) {
        RouteInfo& r = out[row++];
        std::string_view line = listing[i];
        std::string_view network = nicNextWord(line);
        std::string_view netmask = nicNextWord(line);
        nicNextWord(line);  // gateway
        std::string_view interface = nicNextWord(line);
        nicCopy(r.destination, sizeof r.destination, network == "default" ? "0.0.0.0" : network);
        nicCopy(r.netmask, sizeof r.netmask, netmask);
        nicCopy(r.interface, sizeof r.interface, interface);
    }
    return row;
}

// Drops the old routes first, so on an empty list or a failed allocation vars holds a null pointer
// and a count of 0, never a freed table.
int ip_build_routes(const RouteInfo* routes, int count, NicMibVars& vars) {
    std::free(vars.routes);
    vars.routes = nullptr;
    vars.routeCount = 0;
    if (count <= 0) return 0;
    auto* out =
        static_cast<IpRouteEntry*>(std::calloc(static_cast<size_t>(count), sizeof(IpRouteEntry)));
    if (out == nullptr) return 0;
    for (int i = 0; i < count; ++i) {
        IpRouteEntry& r = out[i];
        for (int k = 0; k < vars.ipCount; ++k) {
            const IpTableEntry& e = vars.ipTable[k];
            if (std::strcmp(e.name, routes[i].interface) != 0) continue;
            // The next hop is the interface's own address, since the gateway word is not kept. A
            // route whose interface is not in vars.ipTable keeps 0 for next hop and index.
            r.nextHop = e.address;
            r.ifIndex = e.uplinkIfIndex[0];
            break;
        }
        nicParseIpv4(routes[i].destination, &r.destination);
        nicParseIpv4(routes[i].netmask, &r.mask);
        r.type = 1;
        r.protocol = 1;
        r.age = 0;
        // In the route table of the standard IP MIB, -1 marks a metric as not used.
        for (int32_t& m : r.metric) m = -1;
    }
    vars.routes = out;
    vars.routeCount = count;
    return count;
}

// Two passes: the first interface that uses the NIC as uplink supplies all the fields, and later
// ones only add their IPv6 text. The result is 0 whether or not an interface was found, so callers
// have to look at the fields.
int vmw_get_ip(const char* name, IfDynInfo* info, int count, const IpTableEntry* entries) {
    // A NIC is "N/A" until an interface has it as uplink, also on a host without interfaces.
    nicCopy(info->ipv6Copy, sizeof info->ipv6Copy, "N/A");
    if (count < 1 || entries == nullptr) return 0;
    int first = -1;
    for (int k = 0; k < count; ++k) {
        if (!hasUplink(entries[k], name)) continue;
        first = k;
        const IpTableEntry& e = entries[k];
        nicCopy(info->address, sizeof info->address, e.addressText);
        nicCopy(info->netmask, sizeof info->netmask, e.netmaskText);
        nicCopy(info->broadcast, sizeof info->broadcast, e.broadcastText);
        info->addressType = static_cast<int>(e.addressType);
        nicCopy(info->ipv6, sizeof info->ipv6, e.ipv6Text);
        // Replaces "N/A" even when the interface has no IPv6 address, in which case the copy
        // becomes empty. "N/A" therefore means that no interface uses the NIC.
        nicCopy(info->ipv6Copy, sizeof info->ipv6Copy, e.ipv6Text);
        info->ipv6PrefixLength = static_cast<int>(e.ipv6PrefixLength);
        info->ipv6Type = static_cast<int>(e.ipv6Type);
        break;
    }
    if (first < 0) return 0;
    for (int k = first + 1; k < count; ++k) {
        if (!hasUplink(entries[k], name)) continue;
        appendText(info->ipv6, sizeof info->ipv6, entries[k].ipv6Text);
        appendText(info->ipv6Copy, sizeof info->ipv6Copy, entries[k].ipv6Text);
    }
    return 0;
}

// A failed command gives -1 and an empty listing gives 0 or less, so refreshIpTable needs just one
// test for both.
int get_numIPs() {
    NicLines wc;
    if (nicRunListing(IP_V4_COUNT_CMD, wc) != 0) {
        oru_syslog("zmtNic: get_numIPs(): Unable to popen\n");
        return -1;
    }
    int n = ip_count_from_lines(wc);
    debugMsg("zmtNic: get_numIPs: Total IP addresses [%d].\n", n);
    return n;
}

int get_numIPV6s() {
    NicLines wc;
    if (nicRunListing(IP_V6_COUNT_CMD, wc) != 0) {
        oru_syslog("get_numIPV6s(): Unable to popen \n");
        return -1;
    }
    int n = ip_count_from_lines(wc);
    debugMsg("get_numIPV6s: Total IPV6 addresses [%d].\n", n);
    return n;
}

// The order of the steps matters. The IPv4 listing supplies the names by which the next two steps
// find their entries, and the interface list supplies the switch names that update_vmnic_names
// needs.
void update_ipAddressTable(int count, IpTableEntry* entries) {
    if (count <= 0 || entries == nullptr) return;
    NicLines listing;
    if (nicRunListing(IP_V4_CMD, listing) != 0) {
        oru_syslog("update_ipAddressTable(): Unable to popen \n");
    } else {
        ip_parse_ipv4(listing, count, entries);
    }
    update_ipv6_addrs(count, entries);
    update_vswitch_names(count, entries);
    update_vmnic_names(count, entries);
}

void update_ipv6_addrs(int count, IpTableEntry* entries) {
    NicLines listing;
    if (nicRunListing(IP_V6_CMD, listing) != 0) {
        oru_syslog("update_ipv6_addrs(): Unable to popen \n");
        return;
    }
    ip_parse_ipv6_addrs(listing, count, entries);
}

void update_vswitch_names(int count, IpTableEntry* entries) {
    NicLines listing;
    if (nicRunListing(IP_INTERFACE_CMD, listing) != 0) {
        oru_syslog("update_vswitch_names(): Unable to popen \n");
        return;
    }
    ip_parse_interface_list(listing, count, entries);
}

// The two listings are independent: if one command fails, its lines are cleared and the switches
// of the other are still used.
void update_vmnic_names(int count, IpTableEntry* entries) {
    NicLines standard, dvs;
    if (nicRunListing(IP_VSWITCH_STD_CMD, standard) != 0) {
        oru_syslog("update_vmnic_names(): Unable to popen \n");
        standard.clear();
    }
    if (nicRunListing(IP_VSWITCH_DVS_CMD, dvs) != 0) {
        oru_syslog("update_vmnic_names(): Unable to popen \n");
        dvs.clear();
    }
    int n = ip_parse_vswitches(standard, dvs, g_vswitches, NIC_MAX_VSWITCHES);
    ip_assign_switches(count, entries, g_vswitches, n);
}

void update_ipv6AddressTable(int count, Ipv6AddrEntry* entries) {
    if (count <= 0 || entries == nullptr) return;
    NicLines listing;
    if (nicRunListing(IP_V6_CMD, listing) != 0) {
        oru_syslog("update_ipv6AddressTable(): Unable to popen \n");
        return;
    }
    ip_parse_ipv6_table(listing, count, entries);
}

// On success the caller owns the array and must free it. The outputs are cleared first, so an
// early return means no routes.
void vmw_get_route_info(RouteInfo** out, int* count) {
    *out = nullptr;
    *count = 0;
    NicLines wc, listing;
    if (nicRunListing(IP_ROUTE_COUNT_CMD, wc) != 0) {
        oru_syslog("vmw_get_route_info(): Unable to popen \n");
        return;
    }
    long n = nicFirstNumber(wc);
    // Two heading lines and at least one route are needed. A count of 5 gives 3 rows, and the
    // number is capped at 65536.
    if (n < 3) return;
    int rows = static_cast<int>(std::min<long>(n - 2, 1 << 16));
    if (nicRunListing(IP_ROUTE_CMD, listing) != 0) {
        oru_syslog("vmw_get_route_info(): Unable to popen \n");
        return;
    }
    // Zeroed memory matters because the listing is a second command run and may be shorter than
    // the count; rows without a line then hold empty strings.
    auto* routes =
        static_cast<RouteInfo*>(std::calloc(static_cast<size_t>(rows), sizeof(RouteInfo)));
    if (routes == nullptr) return;
    ip_parse_routes(listing, rows, routes);
    *out = routes;
    *count = rows;
}

int get_dynamic_interface_info_native_common(const IfPhys* nic, IfDynInfo* info, int count,
                                             const IpTableEntry* entries) {
    // Clears the whole record first, so this has to come before the link status, the MAC text and
    // vmw_get_ip fill it.
    std::memset(info, 0, sizeof *info);
    info->if_status = get_phys_link_status_native_common(nic);
    // Gives six pairs of upper-case hexadecimal digits with leading zeros, so a first byte of 5 is
    // written as 05.
    std::snprintf(info->mac, sizeof info->mac, "%.2X:%.2X:%.2X:%.2X:%.02X:%.2X", nic->mac[0],
                  nic->mac[1], nic->mac[2], nic->mac[3], nic->mac[4], nic->mac[5]);
    return vmw_get_ip(nic->InterfaceName, info, count, entries);
}

// With flag 0 the current table stays. Otherwise the old one is freed at once, so after a failure
// the table is empty, not stale.
void refreshIpTable(int flag, NicMibVars& vars) {
    if (flag == 0) return;
    std::free(vars.ipTable);
    vars.ipTable = nullptr;
    vars.ipCount = 0;
    int n = get_numIPs();
    if (n <= 0) return;
    // At most 1024 interfaces are kept. The parsers are given the same number and stop there.
    n = std::min(n, 1 << 10);
    auto* t = static_cast<IpTableEntry*>(std::calloc(static_cast<size_t>(n), sizeof(IpTableEntry)));
    if (t == nullptr) return;
    update_ipAddressTable(n, t);
    // The table is put in vars only after it is filled, together with its count.
    vars.ipTable = t;
    vars.ipCount = n;
}

// Follows the same steps as refreshIpTable but does not depend on it, because these rows are
// filled by line position, not by interface name.
void refreshIpv6Table(int flag, NicMibVars& vars) {
    if (flag == 0) return;
    std::free(vars.ipv6);
    vars.ipv6 = nullptr;
    vars.ipv6Count = 0;
    int n = get_numIPV6s();
    if (n <= 0) return;
    n = std::min(n, 1 << 10);
    auto* t =
        static_cast<Ipv6AddrEntry*>(std::calloc(static_cast<size_t>(n), sizeof(Ipv6AddrEntry)));
    if (t == nullptr) return;
    update_ipv6AddressTable(n, t);
    vars.ipv6 = t;
    vars.ipv6Count = n;
}

// Uses vars.ipTable as it stands to find next hops, so a refresh of both has to start with
// refreshIpTable.
void refreshRouteTable(int flag, NicMibVars& vars) {
    if (flag == 0) return;
    RouteInfo* routes = nullptr;
    int count = 0;
    vmw_get_route_info(&routes, &count);
    // Called even with no routes, because this is the step that releases the previous table. The
    // text rows are copied into numbers, so they can be freed right after.
    ip_build_routes(routes, count, vars);
    std::free(routes);
}
