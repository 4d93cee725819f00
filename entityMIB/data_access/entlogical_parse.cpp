#include "entityMIB/data_access/entlogical_parse.h"

#include <algorithm>
#include <cstring>

#include "toolkit/support.h"
#include "common/utils.h"

namespace {

// Takes the next line (without its line end) off the front of text. False at the end.
bool nextLine(std::string_view& text, std::string_view* line) {
    // An empty line still counts as a line, but a line end at the very end of the text does not
    // start another one.
    if (text.empty()) return false;
    size_t end = text.find('\n');
    if (end == std::string_view::npos) {
        *line = text;
        text = {};
    } else {
        *line = text.substr(0, end);
        text.remove_prefix(end + 1);
    }
    return true;
}

bool has(std::string_view line, std::string_view what) {
    return line.find(what) != std::string_view::npos;
}

// The text between the line's first '>' and the '<' after it.
std::string_view elementText(std::string_view line) {
    size_t open = line.find('>');
    if (open == std::string_view::npos) return {};
    // For example, "<string>abc</string>" gives "abc". Without a '<' the find returns npos and the
    // rest of the line is taken.
    line.remove_prefix(open + 1);
    return line.substr(0, line.find('<'));
}

// The address after "Address" in text: the second word from there, without the quotes,
// commas, closing brackets and the 'u' of Python's unicode texts. Empty when there is none.
void addressAfter(std::string_view text, char* out, size_t size) {
    out[0] = '\0';
    size_t at = text.find("Address");
    if (at == std::string_view::npos) return;
    text.remove_prefix(at);
    oru_next_word(text);
    std::string_view word = oru_next_word(text);
    size_t n = 0;
    for (char c : word) {
        // Dropping each 'u' costs an address nothing, as neither decimal nor hexadecimal digits
        // include it.
        if (c == 'u' || c == '\'' || c == ',' || c == ']' || c == '}') continue;
        // One byte is kept for the terminator; a longer word is cut.
        if (n + 1 >= size) break;
        out[n++] = c;
    }
    out[n] = '\0';
}

}  // namespace

bool entLogical_snmp_output_ok(std::string_view output) {
    std::string_view first;
    if (!nextLine(output, &first)) return true;
    return has(first, "xml");
}

void entLogical_parse_snmp_xml(std::string_view output, EntLogicalConfig* cfg) {
    std::memset(cfg, 0, sizeof *cfg);
    std::string_view line;
    // Held aside until the flag is known, so a disabled agent yields a config without a community.
    char community[sizeof cfg->community] = "";

    // The community block; without one the search for the flag starts at the top.
    for (std::string_view rest = output; nextLine(rest, &line);) {
        if (!has(line, "communities")) continue;
        std::string_view value;
        // The line after the heading is skipped and the one below it holds the value.
        if (nextLine(rest, &line) && nextLine(rest, &value) && has(value, "<string>")) {
            oru_copy(community, sizeof community, elementText(value));
            debugMsg("entity_vmware:  community string found\n");
        }
        output = rest;
        break;
    }

    while (nextLine(output, &line)) {
        if (!has(line, "enable")) continue;
        // The first line with "enable" decides, through the line below it. Another value there, or
        // the end of the text, leaves the flag 0.
        if (nextLine(output, &line) && has(line, "true")) cfg->snmpEnabled = 1;
        break;
    }
    debugMsg("entity_vmware:  snmpEnabled value is [ %d ]\n", cfg->snmpEnabled);
    if (cfg->snmpEnabled == 0) return;

    std::memcpy(cfg->community, community, sizeof community);
    while (nextLine(output, &line)) {
        if (has(line, "engineid")) {
            std::string_view value;
            if (nextLine(output, &value) && has(value, "<string>")) {
                oru_copy(cfg->engineId, sizeof cfg->engineId, elementText(value));
                debugMsg("entity_vmware:  engineId is [ %s ]\n", cfg->engineId);
            }
        } else if (has(line, "\"users\"")) {
            std::string_view skipped, value;
            if (nextLine(output, &skipped) && nextLine(output, &value) && has(value, "<string>")) {
                debugMsg("entity_vmware: detected Users exist!\n");
                // Takes the engine ID read so far, so the engineid line has to come before the
                // users line for this to be filled.
                std::memcpy(cfg->contextEngineId, cfg->engineId, sizeof cfg->engineId);
                cfg->contextName[0] = '\0';
            }
        }
    }
}

bool entLogical_parse_intf(std::string_view output, EntLogicalAddress* addr) {
    std::string_view line;
    while (nextLine(output, &line) && !has(line, "IPv4")) {
    }
    // Tells a match from the end of the text, where line still holds the last line read.
    if (!has(line, "IPv4")) return false;

    char found[sizeof addr->tAddress];
    if (has(line, "Address")) {
        addressAfter(line, found, sizeof found);
        debugMsg("entity_vmware:  Found IPv4 address!!\n");
        debugMsg("entity_vmware: IPv4 address: [%s]\n", found);
        // An IPv4 line with an empty address ends the search; IPv6 is tried when that line has no
        // "Address" at all.
        if (found[0] == '\0') return false;
        std::memcpy(addr->tAddress, found, sizeof found);
        std::strcpy(addr->protocol, "IPv4");
        addr->ipv6 = false;
        return true;
    }

    std::string_view v6;
    if (!nextLine(output, &v6) || !has(v6, "IPv6")) return false;
    for (size_t at = v6.find('{'); at != std::string_view::npos; at = v6.find('{', at + 1)) {
        // One dictionary runs up to the next '{'. For the last one find gives npos, and substr
        // limits the huge length to the end of the line.
        std::string_view dict = v6.substr(at, v6.find('{', at + 1) - at);
        if (!has(dict, "Address")) continue;
        addressAfter(dict, found, sizeof found);
        debugMsg("entity_vmware: Scanned ipv6: [ %s ]\n", found);
        // A link-local address is valid on its own link only, so the next dictionary is tried.
        if (std::strncmp(found, "fe80", 4) == 0) {
            debugMsg("entity_vmware:  Detected Scope link local. get next ipv6...\n");
            continue;
        }
        if (found[0] == '\0') continue;
        debugMsg("entity_vmware: Found valid IPv6 address!!\n");
        debugMsg("entity_vmware:  IPv6 address: [%s]\n", found);
        std::memcpy(addr->tAddress, found, sizeof found);
        std::strcpy(addr->protocol, "IPv6");
        addr->ipv6 = true;
        return true;
    }
    return false;
}
