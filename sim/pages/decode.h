// What the processor's pages decode and format: SNMP values for people, the trap receiver's
// log and the health log's dump. Pure functions, no I/O.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zarnweb {

// Six bytes as "aa:bb:cc:dd:ee:ff"; anything else as hex bytes ("" for none).
std::string formatMac(std::string_view bytes);
// Sixteen bytes as an IPv6 address text (RFC 5952); anything else as hex bytes.
std::string formatIpv6(std::string_view bytes);
// Bytes as "0a 1b ...".
std::string hexBytes(std::string_view bytes);
// A span of seconds as "3 d 04:05:06" ("04:05:06" under a day); "" for a negative span.
std::string formatDuration(long long seconds);
// A link speed in Mbit/s: "10 Gb/s", "1 Gb/s", "100 Mb/s"; "" for 0.
std::string formatSpeed(long long mbps);
// A DateAndTime value (RFC 2579: 8 or 11 bytes) as "2023-05-03"; "" when too short.
std::string formatDate(std::string_view bytes);
// The text of an OCTET STRING for a person: the bytes themselves when printable (UTF-8 and
// blanks; trailing zero bytes dropped), else hex bytes.
std::string octetText(std::string_view bytes);

// One trap as snmptrapd logs it (-On): a heading "DATE TIME HOST [TRANSPORT]:" and one line of
// bindings ".OID = TYPE: VALUE" separated by tabs.
struct TrapBinding {
    std::string oid;    // numeric, leading dot
    std::string type;   // "INTEGER", "STRING", "OID", "Timeticks", ... ("" for a bare value)
    std::string value;  // as logged (strings without their quotes)
};
struct TrapRecord {
    std::string time;    // "YYYY-MM-DD HH:MM:SS"
    std::string source;  // the transport text
    std::vector<TrapBinding> bindings;
    // The value of snmpTrapOID.0 ("" when absent).
    std::string trapOid() const;
};
// Every complete trap of the log, oldest first; lines that are neither (the receiver's own
// messages) are skipped.
std::vector<TrapRecord> parseTrapLog(std::string_view text);
// The bindings line of a trap, split at the tabs that start a binding.
std::vector<TrapBinding> parseTrapBindings(std::string_view line);

// The health log as the processor's dump prints it, with each record's fields decoded through
// the descriptors that the dump lists for its feeder and code.
struct KelnField {
    std::string name;
    std::string value;  // texts without their quotes
};
struct KelnRecord {
    unsigned long seq = 0;
    std::string time;  // "YYYY-MM-DD HH:MM:SS"
    int feeder = 0;
    std::string feederName;
    int code = 0;
    std::string name;  // the code's descriptor name ("" without one)
    std::vector<KelnField> fields;
    std::string undecoded;  // what is left over (the hex of a record without descriptor)
};
struct KelnLog {
    bool available = false;
    bool disabled = false;
    std::vector<KelnRecord> records;  // oldest first
};
KelnLog parseKelnDump(std::string_view text);

}  // namespace zarnweb

namespace zarnweb {

// "YYYY-MM-DD HH:MM:SS" in local time as seconds since the epoch; -1 when it does not parse.
long long parseStamp(std::string_view stamp);

// A NIC's link as a trap last told it: the state object's value (2 up, 4 down) and when the
// trap arrived.
struct LinkEvent {
    long long state = 0;
    long long at = -1;
};
// The link state a page shows for a NIC: the table's, unless a link trap about the NIC arrived
// at or after the time the page first saw the table's value (the agent's table refreshes
// less often than its link check, whose trap is the newer word then).
long long shownLinkState(long long tableState, long long tableSince, const LinkEvent& trap);

// The newest link event per NIC index from the traps: the NIC connectivity traps (18011,
// 18012) carry the adapter's state object zmtNicIfPhysAdapterState.INDEX.
std::map<std::string, LinkEvent> linkEvents(const std::vector<TrapRecord>& traps);

}  // namespace zarnweb
