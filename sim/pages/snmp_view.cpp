#include "sim/pages/snmp_view.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "sim/pages/decode.h"

namespace zarnweb {

namespace {

// Instances of one GET at most; columns walked at the same time at most.
constexpr size_t kPerRequest = 6;
constexpr size_t kParallel = 8;
constexpr size_t kMaxSegments = 4;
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

// Opening and closing sessions touch the library's shared lists: one at a time.
namespace {
std::mutex g_sessionMu;
}  // namespace

// One session of the library's single-session API, which a thread may use while others use
// theirs.
class SnmpView::Session {
  public:
    Session(const std::string& peer, const std::string& community) {
        std::lock_guard<std::mutex> l(g_sessionMu);
        netsnmp_session s;
        snmp_sess_init(&s);
        s.version = SNMP_VERSION_2c;
        s.community = reinterpret_cast<u_char*>(const_cast<char*>(community.data()));
        s.community_len = community.size();
        s.peername = const_cast<char*>(peer.c_str());
        s.timeout = kTimeoutUs;
        s.retries = 0;
        sess_ = snmp_sess_open(&s);
    }
    ~Session() {
        std::lock_guard<std::mutex> l(g_sessionMu);
        if (sess_ != nullptr) snmp_sess_close(sess_);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    void* get() const { return sess_; }

  private:
    void* sess_ = nullptr;
};

SnmpView::SnmpView(std::string peer, std::string community, double cacheSeconds, size_t segmentRows)
    : peer_(std::move(peer)),
      community_(std::move(community)),
      cacheSeconds_(cacheSeconds),
      segmentRows_(std::max<size_t>(1, segmentRows)) {}

SnmpView::~SnmpView() = default;

unsigned long SnmpView::requests() const {
    return requests_.load();
}

bool SnmpView::request(Session& sess, int command, const std::vector<std::vector<oid>>& names,
                       int repetitions, Answer* out) {
    {
        std::lock_guard<std::mutex> l(mu_);
        if (std::chrono::steady_clock::now() < awayUntil_) return false;
    }
    if (sess.get() == nullptr) return false;
    netsnmp_pdu* pdu = snmp_pdu_create(command);
    if (command == SNMP_MSG_GETBULK) {
        pdu->non_repeaters = 0;
        pdu->max_repetitions = repetitions;
    }
    for (const auto& n : names) snmp_add_null_var(pdu, n.data(), n.size());
    netsnmp_pdu* resp = nullptr;
    ++requests_;
    int st = snmp_sess_synch_response(sess.get(), pdu, &resp);
    bool ok = st == STAT_SUCCESS && resp != nullptr && resp->errstat == SNMP_ERR_NOERROR;
    if (st == STAT_TIMEOUT) {
        std::lock_guard<std::mutex> l(mu_);
        awayUntil_ = std::chrono::steady_clock::now() + kAwayFor;
    }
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

bool SnmpView::cached(const std::string& key, Cached* out, std::vector<std::string>* layout) const {
    std::lock_guard<std::mutex> l(mu_);
    auto it = cache_.find(key);
    if (it == cache_.end()) return false;
    if (std::chrono::duration<double>(std::chrono::steady_clock::now() - it->second.at).count() >=
        cacheSeconds_) {
        // Expired: only its rows' indexes serve, to split the next walk.
        if (layout != nullptr) *layout = it->second.table.order;
        return false;
    }
    *out = it->second;
    return true;
}

bool SnmpView::get(const std::vector<std::string>& oids, std::vector<Value>* out) {
    std::string key = "get";
    for (const auto& o : oids) key += " " + o;
    Cached c;
    if (cached(key, &c)) {
        *out = c.values;
        return true;
    }
    std::vector<std::vector<oid>> names;
    for (const auto& o : oids) names.push_back(parseOid(o));
    Session sess(peer_, community_);
    out->assign(oids.size(), Value());
    // A few instances per request, as for the walks.
    for (size_t at = 0; at < names.size(); at += kPerRequest) {
        std::vector<std::vector<oid>> part(
            names.begin() + at, names.begin() + std::min(names.size(), at + kPerRequest));
        Answer got;
        if (!request(sess, SNMP_MSG_GET, part, 0, &got)) return false;
        for (size_t i = 0; i < got.size() && at + i < out->size(); ++i) {
            (*out)[at + i] = got[i].second;
        }
    }
    std::lock_guard<std::mutex> l(mu_);
    cache_[key] = {std::chrono::steady_clock::now(), *out, {}};
    return true;
}

bool SnmpView::walkColumn(Session& sess, const std::vector<oid>& prefix,
                          const std::vector<oid>& from, const std::vector<oid>& until, int col,
                          Table* out) {
    std::vector<oid> next = from;
    for (size_t rows = 0; rows < kMaxRows;) {
        Answer got;
        if (!request(sess, SNMP_MSG_GETBULK, {next}, kRepetitions, &got)) return false;
        if (got.empty()) return true;
        for (auto& [name, val] : got) {
            // Past the column or the segment, at the end of the view, or not onwards: done.
            if (val.type == SNMP_ENDOFMIBVIEW || !below(name, prefix) || name <= next ||
                (!until.empty() && name > until)) {
                return true;
            }
            std::string idx = indexText(name, prefix.size());
            out->rows[idx][col] = std::move(val);
            next = std::move(name);
            ++rows;
        }
    }
    return true;
}

bool SnmpView::columns(const std::string& entryOid, const std::vector<int>& cols, Table* out) {
    std::string key = "table " + entryOid;
    for (int c : cols) key += " " + std::to_string(c);
    Cached c;
    std::vector<std::string> layout;
    if (cached(key, &c, &layout)) {
        *out = std::move(c.table);
        return true;
    }
    std::vector<oid> entry = parseOid(entryOid);
    // A long table is walked in segments at once, split at rows its last walk saw: the chain's
    // processes work on several small requests at the same time, where one walk would wait for
    // each answer in turn.
    size_t segments = std::min(kMaxSegments, std::max<size_t>(1, layout.size() / segmentRows_));
    std::vector<std::vector<oid>> splits;  // the rows the segments start after
    for (size_t j = 1; j < segments; ++j) {
        splits.push_back(parseOid("." + layout[j * layout.size() / segments]));
    }
    struct Walk {
        int col;
        std::vector<oid> prefix, from, until;
        Table part;
        bool ok = false;
    };
    std::vector<Walk> walks;
    for (int col : cols) {
        std::vector<oid> prefix = entry;
        prefix.push_back(static_cast<oid>(col));
        for (size_t j = 0; j < segments; ++j) {
            auto at = [&](size_t k) {
                std::vector<oid> o = prefix;
                o.insert(o.end(), splits[k].begin(), splits[k].end());
                return o;
            };
            walks.push_back({col,
                             prefix,
                             j == 0 ? prefix : at(j - 1),
                             j + 1 < segments ? at(j) : std::vector<oid>(),
                             {},
                             false});
        }
    }
    for (size_t at = 0; at < walks.size(); at += kParallel) {
        std::vector<std::thread> threads;
        for (size_t i = at; i < walks.size() && i < at + kParallel; ++i) {
            threads.emplace_back([this, &w = walks[i]] {
                Session sess(peer_, community_);
                w.ok = walkColumn(sess, w.prefix, w.from, w.until, w.col, &w.part);
            });
        }
        for (std::thread& t : threads) t.join();
    }
    Table t;
    std::vector<std::pair<std::vector<oid>, std::string>> keyed;
    for (Walk& w : walks) {
        if (!w.ok) return false;
        for (auto& [idx, vals] : w.part.rows) {
            auto& row = t.rows[idx];
            if (row.empty()) keyed.emplace_back(parseOid("." + idx), idx);
            for (auto& [col, v] : vals) row[col] = std::move(v);
        }
    }
    // One table: the rows any column has, in index order.
    std::sort(keyed.begin(), keyed.end());
    for (auto& k : keyed) t.order.push_back(std::move(k.second));
    {
        std::lock_guard<std::mutex> l(mu_);
        cache_[key] = {std::chrono::steady_clock::now(), {}, t};
    }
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
