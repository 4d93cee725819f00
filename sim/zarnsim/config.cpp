#include "sim/zarnsim/config.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "toolkit/support.h"

namespace {

constexpr size_t kMaxV6Addresses = 12;
constexpr size_t kMaxV6Dns = 3;
constexpr size_t kMaxVarSize = 497;  // what one NVRAM read reply can carry

// Returns a view into the caller's characters, so the result lives no longer than they do. The
// casts matter because isspace is undefined for negative char values, which bytes above 0x7F can
// be.
std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::vector<std::string> words(std::string_view s) {
    std::vector<std::string> out;
    std::istringstream in{std::string(s)};
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// Accepts decimal, or hex after 0x, up to and including max. There is no octal, so "010" is ten,
// and signs are refused as non-digits. *out is written only on success.
bool parseUnsigned(std::string_view s, uint64_t max, uint64_t* out) {
    s = trim(s);
    // Twenty characters are enough for the largest 64-bit decimal number; the count includes a 0x
    // prefix and leading zeros.
    if (s.empty() || s.size() > 20) return false;
    int base = 10;
    // Needs a digit after the prefix: a bare "0x" stays decimal and fails at the x.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    uint64_t v = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9') {
            d = c - '0';
        } else if (base == 16 && std::isxdigit(static_cast<unsigned char>(c))) {
            // Decimal digits were taken by the branch above, so only letters get here: 'F' becomes
            // 'f' - 'a' + 10 = 15.
            d = std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        } else {
            return false;
        }
        // Tests before multiplying so that v can't wrap. With max 255 and v 25, a next digit of 5
        // gives (255 - 5) / 10 = 25 and passes, while 6 gives 24 and is refused. max must be at
        // least 15, or max - d could wrap.
        if (v > (max - d) / base) return false;
        v = v * base + d;
    }
    *out = v;
    return true;
}

// The limit is the largest value of T, so T must be unsigned: 255 for uint8_t, 65535 for uint16_t.
template <typename T>
bool parseNumber(std::string_view s, T* out) {
    uint64_t v;
    if (!parseUnsigned(s, static_cast<T>(~T{0}), &v)) return false;
    *out = static_cast<T>(v);
    return true;
}

bool parseIpv4(std::string_view s, uint8_t out[4]) {
    in_addr a;
    if (inet_pton(AF_INET, std::string(s).c_str(), &a) != 1) return false;
    std::memcpy(out, &a, 4);
    return true;
}

std::string formatIpv4(const uint8_t a[4]) {
    char buf[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, a, buf, sizeof buf);
    return buf;
}

bool parseMac(std::string_view s, uint8_t out[6]) {
    unsigned v[6];
    char tail;
    // The extra %c catches trailing text: anything after the sixth number makes the count 7
    // instead of 6.
    if (std::sscanf(std::string(s).c_str(), "%x:%x:%x:%x:%x:%x%c", &v[0], &v[1], &v[2], &v[3],
                    &v[4], &v[5], &tail) != 6) {
        return false;
    }
    for (int i = 0; i < 6; ++i) {
        // %x puts no limit of two digits on a group, so the range is checked here. Bytes before a
        // bad group are already stored by then; setNetKey's copy keeps them from reaching the live
        // settings.
        if (v[i] > 0xFF) return false;
        out[i] = static_cast<uint8_t>(v[i]);
    }
    return true;
}

// "ADDR[/PREFIX] [source=N] [state=N]".
bool parseV6Entry(std::string_view text, Ipv6Entry* e) {
    std::vector<std::string> w = words(text);
    if (w.empty()) return false;
    *e = Ipv6Entry{};
    std::string addr = w[0];
    size_t slash = addr.find('/');
    if (slash != std::string::npos) {
        // parseNumber alone would admit up to 255 for the 8-bit prefix. A slash with nothing after
        // it fails too, while an address without a slash keeps prefix 0.
        if (!parseNumber(std::string_view(addr).substr(slash + 1), &e->prefix) || e->prefix > 128)
            return false;
        addr.resize(slash);
    }
    if (inet_pton(AF_INET6, addr.c_str(), e->addr) != 1) return false;
    // Options may come in either order, and a repeated one overrides the earlier. Any other word
    // fails the whole entry.
    for (size_t i = 1; i < w.size(); ++i) {
        std::string_view opt = w[i];
        if (opt.rfind("source=", 0) == 0) {
            if (!parseNumber(opt.substr(7), &e->source)) return false;
        } else if (opt.rfind("state=", 0) == 0) {
            if (!parseNumber(opt.substr(6), &e->state)) return false;
        } else {
            return false;
        }
    }
    return true;
}

// Zero source and state are left out, which loses nothing because parseV6Entry starts both at
// zero. Without withPrefix the prefix is dropped, even if one was given on input.
std::string formatV6Entry(const Ipv6Entry& e, bool withPrefix) {
    char buf[INET6_ADDRSTRLEN];
    inet_ntop(AF_INET6, e.addr, buf, sizeof buf);
    std::string s = buf;
    if (withPrefix) s += "/" + std::to_string(e.prefix);
    if (e.source != 0) s += " source=" + std::to_string(e.source);
    if (e.state != 0) s += " state=" + std::to_string(e.state);
    return s;
}

using Values = std::vector<std::string>;

// One network key: parses its values into the settings and formats them back.
struct NetKey {
    const char* name;
    size_t maxValues;  // 1 for a plain key, more for a list key
    // Returns false for a bad value and may leave the settings half changed, so it should be run
    // on a copy, as setNetKey does.
    std::function<bool(NetSettings&, const Values&)> set;
    std::function<Values(const NetSettings&)> get;
};

template <typename T>
NetKey numKey(const char* name, T NetSettings::*field) {
    return {name, 1,
            [field](NetSettings& n, const Values& v) {
                return v.size() == 1 && parseNumber(v[0], &(n.*field));
            },
            [field](const NetSettings& n) { return Values{std::to_string(+(n.*field))}; }};
}

NetKey boolKey(const char* name, bool NetSettings::*field) {
    return {name, 1,
            [field](NetSettings& n, const Values& v) {
                // Only the exact digits count; "true" or "01" is refused.
                if (v.size() != 1 || (v[0] != "0" && v[0] != "1")) return false;
                n.*field = v[0] == "1";
                return true;
            },
            [field](const NetSettings& n) { return Values{n.*field ? "1" : "0"}; }};
}

NetKey ipv4Key(const char* name, uint8_t (NetSettings::*field)[4]) {
    return {name, 1,
            [field](NetSettings& n, const Values& v) {
                return v.size() == 1 && parseIpv4(v[0], n.*field);
            },
            [field](const NetSettings& n) { return Values{formatIpv4(n.*field)}; }};
}

// size is one more than the longest text accepted: 50 admits 49 characters.
NetKey textKey(const char* name, std::string NetSettings::*field, size_t size) {
    return {name, 1,
            [field, size](NetSettings& n, const Values& v) {
                if (v.size() != 1 || v[0].size() >= size) return false;
                n.*field = v[0];
                return true;
            },
            [field](const NetSettings& n) { return Values{n.*field}; }};
}

NetKey v6ListKey(const char* name, std::vector<Ipv6Entry> NetSettings::*field, size_t max,
                 bool withPrefix) {
    return {name, max,
            [field](NetSettings& n, const Values& v) {
                // Collected separately so that one bad entry leaves the list as it was. No values
                // at all gives an empty list, which is how a list is cleared. The upper limit is
                // not checked here but by setNetKey, through maxValues.
                std::vector<Ipv6Entry> list;
                for (const std::string& s : v) {
                    Ipv6Entry e;
                    if (!parseV6Entry(s, &e)) return false;
                    list.push_back(e);
                }
                n.*field = std::move(list);
                return true;
            },
            [field, withPrefix](const NetSettings& n) {
                Values out;
                for (const Ipv6Entry& e : n.*field) out.push_back(formatV6Entry(e, withPrefix));
                return out;
            }};
}

// A single IPv6 entry: the gateway (index -1) or one of the route entries.
NetKey v6Key(const char* name, int route, bool withPrefix) {
    // The setter needs a reference it can write through and the getter a const one, hence two
    // accessors for the same choice. route must stay below 6, the size of v6Routes.
    auto entry = [route](NetSettings& n) -> Ipv6Entry& {
        return route < 0 ? n.v6Gateway : n.v6Routes[route];
    };
    auto entryOf = [route](const NetSettings& n) -> const Ipv6Entry& {
        return route < 0 ? n.v6Gateway : n.v6Routes[route];
    };
    return {name, 1,
            [entry](NetSettings& n, const Values& v) {
                return v.size() == 1 && parseV6Entry(v[0], &entry(n));
            },
            [entryOf, withPrefix](const NetSettings& n) {
                return Values{formatV6Entry(entryOf(n), withPrefix)};
            }};
}

// Built on the first call and never changed afterwards, so pointers to its entries stay valid. The
// order here is the order of formatNetSettings's output. Route N takes index 2(N - 1) for its
// destination and the next one for its gate, so route 3 uses 4 and 5.
const std::vector<NetKey>& netKeys() {
    static const std::vector<NetKey> keys = {
        numKey("ipv4.errcode", &NetSettings::v4Errcode),
        numKey("ipv4.option_bits", &NetSettings::optionBits),
        numKey("ipv4.nic_condition", &NetSettings::nicCondition),
        numKey("ipv4.mtu", &NetSettings::mtu),
        {"ipv4.mac", 1,
         [](NetSettings& n, const Values& v) { return v.size() == 1 && parseMac(v[0], n.mac); },
         [](const NetSettings& n) {
             // Six two-digit bytes, five colons and the ending zero make 18.
             char buf[18];
             std::snprintf(buf, sizeof buf, "%02x:%02x:%02x:%02x:%02x:%02x", n.mac[0], n.mac[1],
                           n.mac[2], n.mac[3], n.mac[4], n.mac[5]);
             return Values{buf};
         }},
        ipv4Key("ipv4.address", &NetSettings::address),
        ipv4Key("ipv4.netmask", &NetSettings::netmask),
        ipv4Key("ipv4.gateway", &NetSettings::gateway),
        ipv4Key("ipv4.dns", &NetSettings::dns),
        textKey("ipv4.hostname", &NetSettings::hostname, 50),
        textKey("ipv4.nic_name", &NetSettings::nicName, 50),
        textKey("ipv4.domain", &NetSettings::domain, 128),
        numKey("ipv6.errcode", &NetSettings::v6Errcode),
        boolKey("ipv6.enabled", &NetSettings::ipv6Enabled),
        boolKey("ipv6.ipv4_enabled", &NetSettings::ipv4Enabled),
        numKey("ipv6.dhcp_options", &NetSettings::dhcpOptions),
        v6ListKey("ipv6.address", &NetSettings::v6Addresses, kMaxV6Addresses, true),
        v6ListKey("ipv6.dns", &NetSettings::v6Dns, kMaxV6Dns, false),
        v6Key("ipv6.gateway", -1, false),
        v6Key("ipv6.route1_dest", 0, true),
        v6Key("ipv6.route1_gate", 1, false),
        v6Key("ipv6.route2_dest", 2, true),
        v6Key("ipv6.route2_gate", 3, false),
        v6Key("ipv6.route3_dest", 4, true),
        v6Key("ipv6.route3_gate", 5, false),
    };
    return keys;
}

const NetKey* findNetKey(std::string_view key) {
    for (const NetKey& k : netKeys()) {
        if (key == k.name) return &k;
    }
    return nullptr;
}

}  // namespace

bool setNetKey(NetSettings* net, std::string_view key, const std::vector<std::string>& values,
               std::string* error) {
    const NetKey* k = findNetKey(key);
    if (k == nullptr) {
        *error = "unknown key " + std::string(key);
        return false;
    }
    // A plain key needs exactly one value, while a list key takes from none up to its maximum.
    if (values.size() > k->maxValues || (k->maxValues == 1 && values.size() != 1)) {
        *error = std::string(key) + ": wrong number of values";
        return false;
    }
    // A setter can fail after writing part of its field: parseV6Entry, for one, resets the entry
    // before it has checked the address.
    NetSettings changed = *net;
    if (!k->set(changed, values)) {
        *error = std::string(key) + ": bad value";
        return false;
    }
    *net = std::move(changed);
    return true;
}

std::string formatNetSettings(const NetSettings& net) {
    std::string out;
    for (const NetKey& k : netKeys()) {
        Values values = k.get(net);
        // An empty list still gets a line, so that reading the text back clears the list instead
        // of leaving older entries in place.
        if (values.empty()) out += std::string(k.name) + " =\n";
        for (const std::string& v : values) out += std::string(k.name) + " = " + v + "\n";
    }
    return out;
}

bool validVarName(std::string_view name) {
    if (name.empty() || name.size() > 32) return false;
    for (char c : name) {
        // isgraph rules out blanks and control characters. '=' is barred because parseConfig
        // splits a line at its first '='.
        if (!std::isgraph(static_cast<unsigned char>(c)) || c == '=') return false;
    }
    return true;
}

bool parseVarValue(std::string_view text, VarValue* out, std::string* error) {
    text = trim(text);
    size_t colon = text.find(':');
    std::string_view type = text.substr(0, colon);
    std::string_view val =
        colon == std::string_view::npos ? std::string_view{} : text.substr(colon + 1);
    VarValue v;
    auto little = [&v](uint64_t x, int bytes) {
        v.resize(static_cast<size_t>(bytes));
        le_put(v.data(), x, v.size());
    };
    uint64_t x;
    if (colon == std::string_view::npos) {
        *error = "value needs a type (u8:, u16:, u32:, hex:, text:)";
        return false;
    } else if (type == "u8" && parseUnsigned(val, 0xFF, &x)) {
        little(x, 1);
    } else if (type == "u16" && parseUnsigned(val, 0xFFFF, &x)) {
        little(x, 2);
    } else if (type == "u32" && parseUnsigned(val, 0xFFFFFFFF, &x)) {
        little(x, 4);
    } else if (type == "text") {
        v.assign(val.begin(), val.end());
    } else if (type == "hex") {
        if (!parseHex(val, &v)) {
            *error = "bad hex value";
            return false;
        }
    } else {
        *error = "bad value " + std::string(text);
        return false;
    }
    if (v.size() > kMaxVarSize) {
        *error = "value longer than " + std::to_string(kMaxVarSize) + " bytes";
        return false;
    }
    *out = std::move(v);
    return true;
}

// Takes bare digits without prefix or separators. Empty input is valid and gives no bytes; on
// failure *out keeps its content.
bool parseHex(std::string_view hex, std::vector<uint8_t>* out) {
    if (hex.size() % 2 != 0) return false;
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < hex.size(); i += 2) {
        int hi = hexDigit(hex[i]), lo = hexDigit(hex[i + 1]);
        if (hi < 0 || lo < 0) return false;
        // The first digit is the high half: "0a" gives 0 << 4 | 10 = 10.
        bytes.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    *out = std::move(bytes);
    return true;
}

std::string hexText(const VarValue& v) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (uint8_t b : v) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

bool parseConfig(std::string_view text, SimConfig* cfg, std::string* error) {
    SimConfig out = *cfg;
    // List keys collect all their lines; the first line of a list key replaces earlier values.
    std::vector<std::pair<std::string, std::vector<std::string>>> lists;
    int lineNo = 0;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        ++lineNo;
        // A '#' starts a comment wherever it stands, even inside a value, so no value can contain
        // one.
        size_t hash = line.find('#');
        if (hash != std::string_view::npos) line = line.substr(0, hash);
        line = trim(line);
        if (line.empty()) continue;
        auto fail = [&](const std::string& why) {
            *error = "line " + std::to_string(lineNo) + ": " + why;
            return false;
        };
        size_t eq = line.find('=');
        if (eq == std::string_view::npos) return fail("expected key = value");
        std::string key(trim(line.substr(0, eq)));
        std::string value(trim(line.substr(eq + 1)));
        if (key.rfind("var.", 0) == 0) {
            std::string name = key.substr(4);
            VarValue v;
            std::string why;
            if (!validVarName(name)) return fail("bad variable name " + name);
            if (!parseVarValue(value, &v, &why)) return fail(why);
            // Variables are appended behind those already in cfg, in line order, and a repeated
            // name is not merged with the earlier one.
            out.vars.emplace_back(name, std::move(v));
            continue;
        }
        const NetKey* k = findNetKey(key);
        if (k == nullptr) return fail("unknown key " + key);
        if (k->maxValues > 1) {
            // An empty value names the list without adding to it ("key =" clears it).
            auto it = lists.begin();
            while (it != lists.end() && it->first != key) ++it;
            if (it == lists.end()) it = lists.insert(lists.end(), {key, {}});
            if (!value.empty()) it->second.push_back(value);
            // Checked while reading so that the error names the line that went over, such as the
            // thirteenth ipv6.address.
            if (it->second.size() > k->maxValues) return fail(key + ": too many entries");
            continue;
        }
        std::string why;
        if (!setNetKey(&out.net, key, {value}, &why)) return fail(why);
    }
    // setNetKey replaces a whole list, so calling it line by line would leave just the last entry.
    // Lists the text doesn't mention are absent here and keep their values.
    for (const auto& [key, values] : lists) {
        if (!setNetKey(&out.net, key, values, error)) return false;
    }
    *cfg = std::move(out);
    return true;
}

bool loadConfigFile(const std::string& path, SimConfig* cfg, std::string* error) {
    // Binary mode leaves line endings alone; the carriage return of a CRLF line is removed by
    // trim.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    if (!parseConfig(ss.str(), cfg, error)) {
        *error = path + ": " + *error;
        return false;
    }
    return true;
}
