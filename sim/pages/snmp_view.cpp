#include "sim/pages/snmp_view.h"

#include <algorithm>
#include <cstring>

#include "sim/pages/decode.h"

namespace zarnweb {

namespace {

// Varbinds of one request at most: columns beyond walk in a further group.
constexpr size_t kColumnsPerRequest = 6;
constexpr int kRepetitions = 16;
// A table of more rows than this is cut (a bound on the walk, not a size of any host).
constexpr size_t kMaxRows = 100000;
constexpr long kTimeoutUs = 2000000;
constexpr auto kAwayFor = std::chrono::seconds(2);

const Value kNone;

std::vector<oid> parseOid(const std::string& text) {
    oid name[MAX_OID_LEN];
    size_t len = MAX_OID_LEN;
    std::vector<oid> out;
    // read_objid would look names up; these are always numeric.
    if (!text.empty() && snmp_parse_oid(text.c_str(), name, &len) != nullptr) {
        out.assign(name, name + len);
    }
    return out;
}

std::string oidText(const oid* name, size_t len) {
    std::string s;
    for (size_t i = 0; i < len; ++i) s += "." + std::to_string(name[i]);
    return s;
}

Value valueOf(const netsnmp_variable_list* v) {
    Value out;
    switch (v->type) {
        case SNMP_NOSUCHOBJECT:
        case SNMP_NOSUCHINSTANCE:
        case SNMP_ENDOFMIBVIEW:
        case ASN_NULL:
            return out;
        case ASN_OCTET_STR:
        case ASN_IPADDRESS:
        case ASN_OPAQUE:
            out.bytes.assign(reinterpret_cast<const char*>(v->val.string), v->val_len);
            break;
        case ASN_OBJECT_ID:
            out.bytes = oidText(v->val.objid, v->val_len / sizeof(oid));
            break;
        case ASN_COUNTER64:
            out.num = static_cast<long long>(v->val.counter64->high) << 32 | v->val.counter64->low;
            break;
        case ASN_INTEGER:
            out.num = *v->val.integer;
            break;
        default:  // counters, gauges, time ticks: unsigned 32 bits
            out.num =
                static_cast<long long>(static_cast<unsigned long>(*v->val.integer) & 0xFFFFFFFFul);
    }
    out.type = v->type;
    return out;
}

std::string indexText(const std::vector<oid>& name, size_t from) {
    std::string s;
    for (size_t i = from; i < name.size(); ++i) {
        if (!s.empty()) s += '.';
        s += std::to_string(name[i]);
    }
    return s;
}

bool below(const std::vector<oid>& name, const std::vector<oid>& prefix) {
    return name.size() > prefix.size() && std::equal(prefix.begin(), prefix.end(), name.begin());
}

}  // namespace

std::string Value::text() const {
    switch (type) {
        case 0:
            return "";
        case ASN_OCTET_STR:
        case ASN_OPAQUE:
            return octetText(bytes);
        case ASN_OBJECT_ID:
            return bytes;
        case ASN_IPADDRESS: {
            if (bytes.size() != 4) return hexBytes(bytes);
            auto b = [&](int i) { return std::to_string(static_cast<unsigned char>(bytes[i])); };
            return b(0) + "." + b(1) + "." + b(2) + "." + b(3);
        }
        default:
            return std::to_string(num);
    }
}

const Value& Table::at(const std::string& row, int col) const {
    auto r = rows.find(row);
    if (r == rows.end()) return kNone;
    auto c = r->second.find(col);
    return c == r->second.end() ? kNone : c->second;
}

long long Table::num(const std::string& row, int col, long long fallback) const {
    const Value& v = at(row, col);
    return v.present() ? v.num : fallback;
}

std::string Table::text(const std::string& row, int col) const {
    return at(row, col).text();
}

SnmpView::SnmpView(std::string peer, std::string community, double cacheSeconds)
    : peer_(std::move(peer)), community_(std::move(community)), cacheSeconds_(cacheSeconds) {}

SnmpView::~SnmpView() {
    if (sess_ != nullptr) snmp_sess_close(sess_);
}

unsigned long SnmpView::requests() const {
    std::lock_guard<std::mutex> l(mu_);
    return requests_;
}

bool SnmpView::open() {
    if (sess_ != nullptr) return true;
    netsnmp_session s;
    snmp_sess_init(&s);
    s.version = SNMP_VERSION_2c;
    s.community = reinterpret_cast<u_char*>(community_.data());
    s.community_len = community_.size();
    s.peername = peer_.data();
    s.timeout = kTimeoutUs;
    s.retries = 0;
    sess_ = snmp_sess_open(&s);
    return sess_ != nullptr;
}

bool SnmpView::request(int command, const std::vector<std::vector<oid>>& names, int repetitions,
                       std::vector<std::pair<std::vector<oid>, Value>>* out) {
    auto now = std::chrono::steady_clock::now();
    if (now < awayUntil_ || !open()) return false;
    netsnmp_pdu* pdu = snmp_pdu_create(command);
    if (command == SNMP_MSG_GETBULK) {
        pdu->non_repeaters = 0;
        pdu->max_repetitions = repetitions;
    }
    for (const auto& n : names) snmp_add_null_var(pdu, n.data(), n.size());
    netsnmp_pdu* resp = nullptr;
    ++requests_;
    int st = snmp_sess_synch_response(sess_, pdu, &resp);
    bool ok = st == STAT_SUCCESS && resp != nullptr && resp->errstat == SNMP_ERR_NOERROR;
    if (st == STAT_TIMEOUT) awayUntil_ = std::chrono::steady_clock::now() + kAwayFor;
    if (ok) {
        for (netsnmp_variable_list* v = resp->variables; v != nullptr; v = v->next_variable) {
            std::vector<oid> name(v->name, v->name + v->name_length);
            Value val = valueOf(v);
            if (v->type == SNMP_ENDOFMIBVIEW) val.type = SNMP_ENDOFMIBVIEW;
            out->emplace_back(std::move(name), std::move(val));
        }
    }
    if (resp != nullptr) snmp_free_pdu(resp);
    return ok;
}

bool SnmpView::fresh(const Cached& c) const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - c.at).count() <
           cacheSeconds_;
}

bool SnmpView::get(const std::vector<std::string>& oids, std::vector<Value>* out) {
    std::string key = "get";
    for (const auto& o : oids) key += " " + o;
    std::lock_guard<std::mutex> l(mu_);
    auto it = cache_.find(key);
    if (it != cache_.end() && fresh(it->second)) {
        *out = it->second.values;
        return true;
    }
    std::vector<std::vector<oid>> names;
    for (const auto& o : oids) names.push_back(parseOid(o));
    std::vector<std::pair<std::vector<oid>, Value>> got;
    out->assign(oids.size(), Value());
    // A few instances per request, as for the walks.
    for (size_t at = 0; at < names.size(); at += kColumnsPerRequest) {
        std::vector<std::vector<oid>> part(
            names.begin() + at, names.begin() + std::min(names.size(), at + kColumnsPerRequest));
        got.clear();
        if (!request(SNMP_MSG_GET, part, 0, &got)) return false;
        for (size_t i = 0; i < got.size() && at + i < out->size(); ++i) {
            (*out)[at + i] = got[i].second;
        }
    }
    cache_[key] = {std::chrono::steady_clock::now(), *out, {}};
    return true;
}

bool SnmpView::walkGroup(const std::vector<oid>& entry, const std::vector<int>& cols, Table* out) {
    struct Col {
        int no;
        std::vector<oid> prefix, next;
        bool done = false;
    };
    std::vector<Col> state;
    for (int c : cols) {
        std::vector<oid> p = entry;
        p.push_back(static_cast<oid>(c));
        state.push_back({c, p, p});
    }
    for (size_t round = 0; round * kRepetitions < kMaxRows; ++round) {
        std::vector<Col*> active;
        std::vector<std::vector<oid>> names;
        for (Col& c : state) {
            if (!c.done) {
                active.push_back(&c);
                names.push_back(c.next);
            }
        }
        if (active.empty()) return true;
        std::vector<std::pair<std::vector<oid>, Value>> got;
        if (!request(SNMP_MSG_GETBULK, names, kRepetitions, &got)) return false;
        // Repetition r, column i at r * active + i.
        std::vector<bool> moved(active.size(), false);
        for (size_t k = 0; k < got.size(); ++k) {
            Col& c = *active[k % active.size()];
            if (c.done) continue;
            auto& [name, val] = got[k];
            if (val.type == SNMP_ENDOFMIBVIEW || !below(name, c.prefix) || name <= c.next) {
                c.done = true;
                continue;
            }
            std::string idx = indexText(name, c.prefix.size());
            auto& row = out->rows[idx];
            if (row.empty()) out->order.push_back(idx);
            row[c.no] = val;
            c.next = name;
            moved[k % active.size()] = true;
        }
        for (size_t i = 0; i < active.size(); ++i) {
            if (!moved[i]) active[i]->done = true;
        }
    }
    return true;
}

bool SnmpView::columns(const std::string& entryOid, const std::vector<int>& cols, Table* out) {
    std::string key = "table " + entryOid;
    for (int c : cols) key += " " + std::to_string(c);
    std::lock_guard<std::mutex> l(mu_);
    auto it = cache_.find(key);
    if (it != cache_.end() && fresh(it->second)) {
        *out = it->second.table;
        return true;
    }
    std::vector<oid> entry = parseOid(entryOid);
    Table t;
    for (size_t at = 0; at < cols.size(); at += kColumnsPerRequest) {
        std::vector<int> group(cols.begin() + at,
                               cols.begin() + std::min(cols.size(), at + kColumnsPerRequest));
        if (!walkGroup(entry, group, &t)) return false;
    }
    // Rows in index order, whichever column saw them first.
    std::vector<std::pair<std::vector<oid>, std::string>> keyed;
    for (std::string& r : t.order) keyed.emplace_back(parseOid("." + r), std::move(r));
    std::sort(keyed.begin(), keyed.end());
    t.order.clear();
    for (auto& k : keyed) t.order.push_back(std::move(k.second));
    cache_[key] = {std::chrono::steady_clock::now(), {}, t};
    *out = std::move(t);
    return true;
}

namespace {
std::mutex g_mibMu;
}

std::string oidName(const std::string& numeric) {
    std::vector<oid> name = parseOid(numeric);
    if (name.empty()) return numeric;
    std::lock_guard<std::mutex> l(g_mibMu);
    char buf[1024];
    snprint_objid(buf, sizeof buf, name.data(), name.size());
    std::string s = buf;
    // Without a module for it the library prints the numbers (or a bare "iso...").
    if (s.find("::") == std::string::npos) return numeric;
    return s;
}

std::string enumLabel(const std::string& numeric, long long value) {
    std::vector<oid> name = parseOid(numeric);
    std::lock_guard<std::mutex> l(g_mibMu);
    if (!name.empty()) {
        struct tree* t = get_tree(name.data(), name.size(), get_tree_head());
        for (struct enum_list* e = t != nullptr ? t->enums : nullptr; e != nullptr; e = e->next) {
            if (e->value == value && e->label != nullptr) {
                return std::string(e->label) + "(" + std::to_string(value) + ")";
            }
        }
    }
    return std::to_string(value);
}

}  // namespace zarnweb
