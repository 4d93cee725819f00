// The processor's own view of the suite, as any manager has it: net-snmp's library against the
// master agent's loopback port. A table's columns are walked side by side, each by GETBULK of a
// modest number of repetitions on a session of its own (small requests; the chain's processes
// work on them at the same time), and answers are kept for a short while so that a page load
// and the pages loaded with it share one walk.
#pragma once

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace zarnweb {

// One value as the agent answered it.
struct Value {
    u_char type = 0;    // ASN type; 0 when there was no value
    long long num = 0;  // integers, counters, gauges, time ticks
    std::string bytes;  // OCTET STRING and IpAddress bytes, an OID's numeric text
    bool present() const { return type != 0; }
    // For a person: numbers in decimal, printable strings as they are, other bytes in hex,
    // addresses dotted; "" without a value.
    std::string text() const;
};

// The columns of a table: rows in index order, keyed by the index text ("3", "1.2").
struct Table {
    std::vector<std::string> order;
    std::map<std::string, std::map<int, Value>> rows;
    const Value& at(const std::string& row, int col) const;
    long long num(const std::string& row, int col, long long fallback = -1) const;
    std::string text(const std::string& row, int col) const;
};

class SnmpView {
  public:
    // peer "127.0.0.1:PORT"; cacheSeconds: how long an answer serves again; segmentRows: a
    // table walked again is split into a segment per this many rows it had (four at most).
    SnmpView(std::string peer, std::string community, double cacheSeconds,
             size_t segmentRows = 256);
    ~SnmpView();
    SnmpView(const SnmpView&) = delete;
    SnmpView& operator=(const SnmpView&) = delete;

    // GET of instances ("1.3.6.1.2.1.1.3.0", ...); values missing where the agent has none.
    // False when the agent did not answer.
    bool get(const std::vector<std::string>& oids, std::vector<Value>* out);
    // Walks the given columns of the table whose entry is entryOid.
    bool columns(const std::string& entryOid, const std::vector<int>& cols, Table* out);

    // Requests sent so far (for the footer and the benchmark).
    unsigned long requests() const;

  private:
    struct Cached {
        std::chrono::steady_clock::time_point at;
        std::vector<Value> values;
        Table table;
    };
    class Session;
    using Answer = std::vector<std::pair<std::vector<oid>, Value>>;
    bool request(Session& s, int command, const std::vector<std::vector<oid>>& names,
                 int repetitions, Answer* out);
    // Walks one column from the row after from up to until (inclusive; to its end when empty).
    bool walkColumn(Session& s, const std::vector<oid>& prefix, const std::vector<oid>& from,
                    const std::vector<oid>& until, int col, Table* out);
    // A fresh answer for key; else false, with the rows of an expired table in *layout.
    bool cached(const std::string& key, Cached* out,
                std::vector<std::string>* layout = nullptr) const;

    std::string peer_, community_;
    double cacheSeconds_;
    size_t segmentRows_;
    mutable std::mutex mu_;  // the cache and the time the agent counts as away
    std::atomic<unsigned long> requests_{0};
    // After a request went unanswered the agent counts as away for a moment, so a page does
    // not wait once for each of its walks.
    std::chrono::steady_clock::time_point awayUntil_{};
    std::map<std::string, Cached> cache_;
};

// Names from the MIB modules the library loaded (MIBDIRS, MIBS): "ZMT-NIC-MIB::zmtNic...3"
// for a numeric OID text, the numeric text itself when no module names it.
std::string oidName(const std::string& numeric);
// The label of an enumerated INTEGER value of the object at the numeric OID ("failed(4)"),
// or the number alone when the object has no such label.
std::string enumLabel(const std::string& numeric, long long value);

}  // namespace zarnweb
