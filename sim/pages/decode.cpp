#include "sim/pages/decode.h"

#include <arpa/inet.h>
#include <time.h>

#include <cstdio>
#include <map>
#include <utility>

#include "toolkit/support.h"

namespace zarnweb {

std::string hexBytes(std::string_view bytes) {
    std::string out;
    char b[4];
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%02x", c);
        if (!out.empty()) out += ' ';
        out += b;
    }
    return out;
}

std::string formatMac(std::string_view bytes) {
    if (bytes.size() != 6) return hexBytes(bytes);
    std::string out = hexBytes(bytes);
    for (char& c : out) {
        if (c == ' ') c = ':';
    }
    return out;
}

std::string formatIpv6(std::string_view bytes) {
    if (bytes.size() != 16) return hexBytes(bytes);
    char out[INET6_ADDRSTRLEN];
    if (inet_ntop(AF_INET6, bytes.data(), out, sizeof out) == nullptr) return hexBytes(bytes);
    return out;
}

std::string formatDuration(long long seconds) {
    if (seconds < 0) return "";
    char b[48];
    long long d = seconds / 86400, h = seconds / 3600 % 24, m = seconds / 60 % 60, s = seconds % 60;
    if (d > 0) {
        std::snprintf(b, sizeof b, "%lld d %02lld:%02lld:%02lld", d, h, m, s);
    } else {
        std::snprintf(b, sizeof b, "%02lld:%02lld:%02lld", h, m, s);
    }
    return b;
}

std::string formatSpeed(long long mbps) {
    if (mbps <= 0) return "";
    if (mbps >= 1000 && mbps % 1000 == 0) return std::to_string(mbps / 1000) + " Gb/s";
    return std::to_string(mbps) + " Mb/s";
}

std::string formatDate(std::string_view bytes) {
    if (bytes.size() < 8) return "";
    auto u = [&](size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[i])); };
    char b[16];
    std::snprintf(b, sizeof b, "%04u-%02u-%02u", u(0) << 8 | u(1), u(2), u(3));
    return b;
}

std::string octetText(std::string_view bytes) {
    while (!bytes.empty() && bytes.back() == '\0') bytes.remove_suffix(1);
    for (size_t i = 0; i < bytes.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) {
            return hexBytes(bytes);
        }
    }
    return std::string(bytes);
}

// ----- the trap receiver's log -----

namespace {

constexpr std::string_view kTrapOid = ".1.3.6.1.6.3.1.1.4.1.0";

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// "YYYY-MM-DD HH:MM:SS " at the front of a line.
bool startsWithStamp(std::string_view l) {
    if (l.size() < 20) return false;
    static constexpr std::string_view pattern = "dddd-dd-dd dd:dd:dd ";
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == 'd' ? !isDigit(l[i]) : l[i] != pattern[i]) return false;
    }
    return true;
}

// A binding starts with ".DIGIT" and has " = " after its OID.
bool startsBinding(std::string_view s) {
    if (s.size() < 2 || s[0] != '.' || !isDigit(s[1])) return false;
    size_t i = 1;
    while (i < s.size() && (isDigit(s[i]) || s[i] == '.')) ++i;
    return s.substr(i, 3) == " = ";
}

std::string_view unquote(std::string_view v) {
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') return v.substr(1, v.size() - 2);
    return v;
}

TrapBinding binding(std::string_view s) {
    TrapBinding b;
    size_t eq = s.find(" = ");
    b.oid = std::string(s.substr(0, eq));
    std::string_view v = eq == std::string_view::npos ? std::string_view() : s.substr(eq + 3);
    size_t colon = v.find(": ");
    // A type is one word before ": " ("INTEGER: 4", "Hex-STRING: 0A"); "" for a bare value.
    if (colon != std::string_view::npos &&
        v.substr(0, colon).find_first_of(" \"") == std::string_view::npos) {
        b.type = std::string(v.substr(0, colon));
        v = v.substr(colon + 2);
    }
    v = oru_trim(v);
    b.value = std::string(b.type == "STRING" || b.type.empty() ? unquote(v) : v);
    return b;
}

}  // namespace

std::vector<TrapBinding> parseTrapBindings(std::string_view line) {
    std::vector<TrapBinding> out;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (!startsBinding(line)) return out;
    size_t start = 0;
    for (size_t at = line.find('\t'); at != std::string_view::npos; at = line.find('\t', at + 1)) {
        if (!startsBinding(line.substr(at + 1))) continue;
        out.push_back(binding(line.substr(start, at - start)));
        start = at + 1;
    }
    out.push_back(binding(line.substr(start)));
    return out;
}

std::string TrapRecord::trapOid() const {
    for (const TrapBinding& b : bindings) {
        if (b.oid == kTrapOid) return b.value;
    }
    return "";
}

std::vector<TrapRecord> parseTrapLog(std::string_view text) {
    std::vector<TrapRecord> out;
    bool pending = false;
    TrapRecord cur;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view l = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        if (startsWithStamp(l) && l.back() == ':') {
            cur = TrapRecord();
            cur.time = std::string(l.substr(0, 19));
            std::string_view rest = l.substr(20);
            rest.remove_suffix(1);
            size_t sp = rest.find(' ');
            cur.source = std::string(sp == std::string_view::npos ? rest : rest.substr(sp + 1));
            pending = true;
        } else if (pending && startsBinding(l)) {
            cur.bindings = parseTrapBindings(l);
            out.push_back(std::move(cur));
            pending = false;
        } else {
            pending = false;
        }
    }
    return out;
}

// ----- the health log's dump -----

namespace {

struct DumpField {
    std::string name;
    std::string type;  // "text", "number", "flags"
};
struct DumpCode {
    std::string name;
    std::vector<DumpField> fields;
};
struct DumpFeeder {
    std::string name;
    bool array = false;
    std::map<int, DumpCode> codes;
};

// The quoted text at the front of s (s moves past it); false without one.
bool takeQuoted(std::string_view& s, std::string* out) {
    if (s.empty() || s.front() != '"') return false;
    size_t end = s.find('"', 1);
    if (end == std::string_view::npos) return false;
    *out = std::string(s.substr(1, end - 1));
    s.remove_prefix(end + 1);
    return true;
}

// Skips blanks, then takes word (nothing more for an empty one); false when it is not there.
bool takeWord(std::string_view& s, std::string_view word) {
    s = s.substr(std::min(s.find_first_not_of(' '), s.size()));
    if (s.substr(0, word.size()) != word) return false;
    s.remove_prefix(word.size());
    return true;
}

template <class T>
bool takeNumber(std::string_view& s, T* out) {
    s = s.substr(std::min(s.find_first_not_of(' '), s.size()));
    size_t n = s.find(' ');
    if (!oru_parse(s.substr(0, n), *out)) return false;
    s.remove_prefix(n == std::string_view::npos ? s.size() : n);
    return true;
}

// Where the value at the front of s ends: at the first of the markers that follows it (for a
// text: right after the closing quote in front of a marker), else at the end of s (after the
// last quote for a text); npos when a text has no closing quote.
size_t valueEnd(std::string_view s, bool text, const std::vector<std::string>& markers) {
    size_t end = std::string_view::npos;
    for (const std::string& m : markers) {
        size_t at = text ? s.find("\"" + m, 1) : s.find(m);
        if (at != std::string_view::npos) end = std::min(end, text ? at + 1 : at);
    }
    if (end != std::string_view::npos) return end;
    if (!text) return s.size();
    size_t q = s.rfind('"');
    return q == std::string_view::npos || q == 0 ? std::string_view::npos : q + 1;
}

// Decodes "NAME=VALUE NAME=VALUE ..." of one record (or one array element) whose fields are
// known: each value ends where " NEXTNAME=" begins (after the closing quote for a text). Texts
// beyond the descriptors follow as "Text N=..." (N counting every text of the record), a short
// record ends in " (short record: HEX)". Returns what is left when the names do not match.
std::string_view takeFields(std::string_view s, const std::vector<DumpField>& fields,
                            const std::string& prefix, std::vector<KelnField>* out) {
    static const std::string kShort = " (short record: ";
    int texts = 0;
    for (const DumpField& f : fields) texts += f.type == "text" ? 1 : 0;
    auto extra = [&](int k) { return " Text " + std::to_string(k) + "="; };
    auto take = [&](const std::string& name, bool text, std::vector<std::string> markers) {
        if (s.substr(0, name.size() + 1) != name + "=") return false;
        std::string_view rest = s.substr(name.size() + 1);
        size_t end = valueEnd(rest, text, markers);
        if (end == std::string_view::npos) return false;
        std::string_view v = rest.substr(0, end);
        out->push_back({prefix + name, std::string(text ? unquote(v) : v)});
        s = rest.substr(end);
        if (!s.empty() && s.front() == ' ' && s.substr(0, kShort.size()) != kShort) {
            s.remove_prefix(1);
        }
        return true;
    };
    for (size_t i = 0; i < fields.size(); ++i) {
        std::vector<std::string> markers;
        if (i + 1 < fields.size()) {
            markers = {" " + fields[i + 1].name + "="};
        } else {
            markers = {extra(texts + 1), kShort};
        }
        if (!take(fields[i].name, fields[i].type == "text", markers)) return s;
    }
    for (int k = texts + 1; s.substr(0, 5) == "Text "; ++k) {
        if (!take("Text " + std::to_string(k), true, {extra(k + 1), kShort})) return s;
    }
    return s;
}

void decodeRecord(std::string_view rest, const DumpFeeder* feeder, KelnRecord* r) {
    const DumpCode* code = nullptr;
    if (feeder != nullptr) {
        auto it = feeder->codes.find(r->code);
        if (it != feeder->codes.end()) code = &it->second;
    }
    if (rest.substr(0, 2) != ": " || code == nullptr) {
        r->undecoded = std::string(oru_trim(rest));
        return;
    }
    rest.remove_prefix(2);
    if (!feeder->array) {
        r->undecoded = std::string(oru_trim(takeFields(rest, code->fields, "", &r->fields)));
        return;
    }
    for (int i = 0; !rest.empty(); ++i) {
        std::string mark = "[" + std::to_string(i) + "] ";
        if (rest.substr(0, mark.size()) != mark) break;
        rest.remove_prefix(mark.size());
        std::string next = " [" + std::to_string(i + 1) + "] ";
        size_t end = rest.find(next);
        std::string_view element = rest.substr(0, end);
        takeFields(element, code->fields, mark, &r->fields);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    r->undecoded = std::string(oru_trim(rest));
}

}  // namespace

KelnLog parseKelnDump(std::string_view text) {
    KelnLog log;
    std::map<int, DumpFeeder> feeders;
    DumpFeeder* feeder = nullptr;
    DumpCode* code = nullptr;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view l = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        std::string_view s = l;
        if (l.substr(0, 22) == "health log: available ") {
            s.remove_prefix(22);
            log.available = s.substr(0, 1) == "1";
            log.disabled = s.find("disabled 1") != std::string_view::npos;
        } else if (l.substr(0, 7) == "feeder ") {
            int id = 0;
            std::string name;
            s.remove_prefix(7);
            if (!takeNumber(s, &id) || !takeWord(s, "") || !takeQuoted(s, &name)) continue;
            feeder = &feeders[id];
            feeder->name = name;
            feeder->array = s.find(" array ") != std::string_view::npos;
            code = nullptr;
        } else if (l.substr(0, 7) == "  code " && feeder != nullptr) {
            int no = 0;
            std::string name;
            s.remove_prefix(7);
            if (!takeNumber(s, &no) || !takeWord(s, "") || !takeQuoted(s, &name)) continue;
            code = &feeder->codes[no];
            code->name = name;
        } else if (l.substr(0, 10) == "    field " && code != nullptr) {
            int no = 0;
            std::string name;
            s.remove_prefix(10);
            if (!takeNumber(s, &no) || !takeWord(s, "") || !takeQuoted(s, &name)) continue;
            std::string_view t = oru_trim(s);
            code->fields.push_back({name, std::string(t.substr(0, t.find('(')))});
        } else if (l.substr(0, 1) == "#") {
            KelnRecord r;
            s.remove_prefix(1);
            if (!takeNumber(s, &r.seq) || s.size() < 21) continue;
            r.time = std::string(s.substr(1, 19));
            s.remove_prefix(20);
            if (!takeWord(s, "feeder") || !takeNumber(s, &r.feeder) || !takeWord(s, "code") ||
                !takeNumber(s, &r.code)) {
                continue;
            }
            auto f = feeders.find(r.feeder);
            const DumpFeeder* fd = f == feeders.end() ? nullptr : &f->second;
            if (fd != nullptr) r.feederName = fd->name;
            if (takeWord(s, "") && !s.empty() && s.front() == '"') takeQuoted(s, &r.name);
            decodeRecord(s, fd, &r);
            log.records.push_back(std::move(r));
        }
    }
    return log;
}

}  // namespace zarnweb

namespace zarnweb {

long long parseStamp(std::string_view stamp) {
    if (stamp.size() < 19) return -1;
    struct tm tm {};
    std::string s(stamp.substr(0, 19));
    const char* end = strptime(s.c_str(), "%Y-%m-%d %H:%M:%S", &tm);
    if (end == nullptr || *end != '\0') return -1;
    tm.tm_isdst = -1;
    return static_cast<long long>(mktime(&tm));
}

long long shownLinkState(long long tableState, long long tableSince, const LinkEvent& trap) {
    if (trap.at >= 0 && trap.state > 0 && trap.at >= tableSince) return trap.state;
    return tableState;
}

std::map<std::string, LinkEvent> linkEvents(const std::vector<TrapRecord>& traps) {
    static constexpr std::string_view kState = ".1.3.6.1.4.1.61428.18.2.3.1.1.14.";
    std::map<std::string, LinkEvent> out;
    for (const TrapRecord& t : traps) {
        std::string oid = t.trapOid();
        if (oid != ".1.3.6.1.4.1.61428.0.18011" && oid != ".1.3.6.1.4.1.61428.0.18012") continue;
        for (const TrapBinding& b : t.bindings) {
            long long v = 0;
            if (b.oid.compare(0, kState.size(), kState) != 0 || !oru_parse(b.value, v)) continue;
            out[b.oid.substr(kState.size())] = {v, parseStamp(t.time)};
        }
    }
    return out;
}

}  // namespace zarnweb
