/*
 * Builds the page for a request path from three sources: SNMP reads through src_.snmp, the trap
 * log file and the health-log dump. render() picks the page method, which sets its title and
 * returns body HTML, then adds the host name and a footer and hands all of it to document(). Page
 * methods read whole tables into Table objects and turn each row index into a Row for table().
 * Nothing read is kept between requests except linkSeen_, the time each NIC's link state was first
 * noticed, which linkMu_ guards. Sources that do not answer turn into notes, "unknown" badges or
 * empty cells, so a page still comes out.
 */
#include "sim/pages/pages.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>

#include "sim/pages/decode.h"
#include "sim/pages/html.h"
#include "toolkit/support.h"

namespace zarnweb {

namespace {

// Where the objects are (the vendor arc 1.3.6.1.4.1.61428 and the standard tables the suite
// serves).
constexpr const char kVendor[] = "1.3.6.1.4.1.61428";
// Must stay above the constants built from it: strings at namespace scope in one file are
// constructed in the order they are written, so one placed earlier would append to a string that
// does not exist yet.
const std::string V = kVendor;
// These are entry OIDs without a column. columns() gets the column numbers separately, and
// enumText() appends one itself: kPciSlot with column 6 becomes the vendor arc plus
// ".1.2.13.1.1.6".
const std::string kNicPhys = V + ".18.2.3.1.1";         // zmtNicIfPhysAdapterEntry
const std::string kNicMap = V + ".18.2.2.1.1";          // zmtNicIfLogMapEntry
const std::string kIpAddr = "1.3.6.1.2.1.4.20.1";       // ipAddrEntry
const std::string kIfEntry = "1.3.6.1.2.1.2.2.1";       // ifEntry
const std::string kSasHba = V + ".5.5.1.1.1";           // zmtSasHbaEntry
const std::string kSasDrv = V + ".5.5.2.1.1";           // zmtSasPhyDrvEntry
const std::string kIdeCtl = V + ".14.2.3.1.1";          // zmtIdeControllerEntry
const std::string kIdeDisk = V + ".14.2.4.1.1";         // zmtIdeAtaDiskEntry
const std::string kNvme = V + ".1.2.23.1.1";            // zmtSePcieDiskEntry
const std::string kFca = V + ".16.2.7.1.1";             // zmtFcaHostCntlrEntry
const std::string kIscsiSsn = V + ".169.2.11.1.1";      // zmtiScsiSessionAttributesEntry
const std::string kIscsiCxn = V + ".169.2.12.1.1";      // zmtiScsiConnectionAttributesEntry
const std::string kPciSlot = V + ".1.2.13.1.1";         // zmtSePciSlotEntry
const std::string kPciFunc = V + ".1.2.13.2.1";         // zmtSePciFunctEntry
const std::string kUsb = V + ".1.2.15.1.1";             // zmtSeUSBPortEntry
const std::string kSwVer = V + ".11.2.7.2.1";           // zmtHoSwVerEntry
const std::string kSwRun = "1.3.6.1.2.1.25.4.2.1";      // hrSWRunEntry
const std::string kEntPhys = "1.3.6.1.2.1.47.1.1.1.1";  // entPhysicalEntry
// Unlike the entries above, this is a complete scalar with its ".0" instance, so it goes to get()
// and not to columns().
const std::string kHostName = V + ".11.2.2.12.0";       // zmtHostName

// All 32 bits set, 4294967295 as an unsigned value. The comparison works because numbers are held
// in a long long, where this does not turn into -1.
constexpr long long kUnknown32 = 0xFFFFFFFFll;
// The newest traps and health-log records a page shows (the rest stay in the logs).
constexpr size_t kNewest = 500;

// The label of an enumerated column value from the MIB modules ("ok"), the number when the
// object has no labels, "" without a value.
std::string enumText(const std::string& entry, int col, const Value& v) {
    // A missing value has to leave here, or the label of whatever number it holds would be shown
    // as if the agent had sent it.
    if (!v.present()) return "";
    std::string l = enumLabel(entry + "." + std::to_string(col), v.num);
    // Labels come as "ok(2)": the last parenthesis is at 2, so "ok" is kept. A label without one,
    // or one that begins with it, is returned whole, so the cell never turns blank through the
    // cutting.
    size_t paren = l.rfind('(');
    return paren == std::string::npos || paren == 0 ? l : l.substr(0, paren);
}

// A number for a person: "" without a value, "n/a" for the all-ones "not known".
std::string numText(const Value& v, const char* unit = "") {
    // Three outcomes are kept apart: no value gives an empty cell, all-ones or a negative gives
    // "n/a" without a unit, and the rest gets its unit. A reading of 0 is a real value and shows
    // as "0 °C".
    if (!v.present()) return "";
    if (v.num == kUnknown32 || v.num < 0) return "n/a";
    return std::to_string(v.num) + unit;
}

// The same number gives both the words and the colour class, so the two cannot disagree.
Cell conditionCell(long long c) {
    return {conditionName(c), conditionClass(c)};
}

// Differs from conditionClass() on purpose of use: 1 (other), 0 (no value) and unexpected numbers
// leave the row without a class, while the condition cell in that row still carries its own.
std::string rowClass(long long condition) {
    return condition == 3 ? "warn" : condition == 4 ? "bad" : condition == 2 ? "ok" : "";
}

// Returns finished HTML, with only the name escaped. Append it to a body as it is; putting it
// through a Cell or Item would escape its tags.
std::string unreachable(std::string_view what) {
    return "<p class=\"note\" data-k=\"unreachable\">" + htmlEscape(what) +
           ": the master agent did not answer.</p>";
}

// A negative time stands for "none" and gives an empty string, while 0 is formatted as a real
// time. localtime_r fills a local struct, because pages can be rendered on several server threads
// at once and localtime would share one buffer. The result is a ten-character date, a space and
// the time; network() relies on that layout.
std::string clockText(long long t) {
    if (t < 0) return "";
    time_t tt = static_cast<time_t>(t);
    struct tm tm;
    localtime_r(&tt, &tm);
    char b[32];
    std::strftime(b, sizeof b, "%Y-%m-%d %H:%M:%S", &tm);
    return b;
}

// Seconds since the epoch from the system clock, separate from src_.now(), which the caller
// supplies. The link times in network() use this one; do not subtract times of one clock from the
// other.
long long realNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// A failed request and an answer without the object end in the same placeholder. The order of the
// test matters: v[0] is looked at only once get() has succeeded.
std::string Pages::hostName() {
    std::vector<Value> v;
    if (!src_.snmp->get({kHostName}, &v) || !v[0].present()) return "(host not answering)";
    return v[0].text();
}

// Reads the whole log afresh on every call, so a page shows what has been appended since the last
// one. A log that cannot be opened gives an empty string, the same as an empty log.
std::string Pages::readTrapLog() {
    std::ifstream in(src_.trapLog, std::ios::binary);
    std::ostringstream o;
    o << in.rdbuf();
    return o.str();
}

// Paths must match exactly. False means no such page and leaves *html untouched; main() answers
// that with a 404. Since main() registers a route for each entry of pageLinks(), a new page needs
// both an entry there and a branch here.
bool Pages::render(const std::string& path, std::string* html) {
    auto t0 = std::chrono::steady_clock::now();
    // Sampled before the first read, as t0 is, because the footer reports the difference from this
    // running count.
    unsigned long r0 = src_.snmp->requests();
    std::string title, body;
    if (path == "/") {
        body = overview(&title);
    } else if (path == "/network") {
        body = network(&title);
    } else if (path == "/storage") {
        body = storage(&title);
    } else if (path == "/inventory") {
        body = inventory(&title);
    } else if (path == "/alerts") {
        body = alerts(&title);
    } else if (path == "/health-log") {
        body = healthLog(&title);
    } else {
        return false;
    }
    // Asked for after the branches, so an unknown path costs no SNMP request, and before the clock
    // is read, so this request is part of the footer's time and count.
    std::string host = hostName();
    double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    char footer[256];
    std::snprintf(footer, sizeof footer,
                  "Read %s in %.0f ms (%lu SNMP requests to the master agent); the page "
                  "refreshes every %d s.",
                  clockText(src_.now()).c_str(), ms, src_.snmp->requests() - r0,
                  src_.refreshSeconds);
    *html = document(path, title, host, body, footer, src_.refreshSeconds);
    return true;
}

// ----- Overview -----

std::string Pages::overview(std::string* title) {
    *title = "Overview";
    std::string o;
    // The order here fixes the indexes used below: s[3] is the host name, s[6] and s[7] the memory
    // figures, s[8] and s[9] the standard sysUpTime and sysName. Add new objects at the end, or
    // renumber every use.
    const std::vector<std::string> ids = {
        V + ".11.2.2.1.0",   V + ".11.2.2.2.0",  V + ".11.2.2.3.0",  kHostName,
        V + ".11.2.2.13.0",  V + ".11.2.7.3.0",  V + ".11.2.13.1.0", V + ".11.2.13.2.0",
        "1.3.6.1.2.1.1.3.0", "1.3.6.1.2.1.1.5.0"};
    std::vector<Value> s;
    // Kept for later and not acted on yet: the condition badges come from a separate request and
    // are shown even when this one fails.
    bool up = src_.snmp->get(ids, &s);
    // Each group's condition object.
    struct Group {
        const char* key;
        const char* label;
        std::string oid;
    };
    // The order is that of the badges. condIds is filled in the same order, so cond[i] belongs to
    // groups[i].
    const std::vector<Group> groups = {
        {"host", "Host", V + ".11.1.3.0"},
        {"filesystems", "File systems", V + ".11.2.4.2.0"},
        {"network", "Network", V + ".18.1.3.0"},
        {"sas", "SAS", V + ".5.1.3.0"},
        {"sata", "SATA", V + ".14.1.3.0"},
        {"nvme", "NVMe", V + ".1.2.23.2.0"},
        {"fc", "Fibre Channel", V + ".16.1.3.0"},
        {"iscsi", "iSCSI", V + ".169.1.3.0"},
    };
    std::vector<std::string> condIds;
    for (const Group& g : groups) condIds.push_back(g.oid);
    std::vector<Value> cond;
    bool condUp = src_.snmp->get(condIds, &cond);
    o += "<section id=\"conditions\"><h3>Condition</h3>";
    for (size_t i = 0; i < groups.size(); ++i) {
        // 0 is not a condition value, so a failed request or a missing object shows as "unknown"
        // and never as "ok".
        long long c = condUp && cond[i].present() ? cond[i].num : 0;
        o += badge(groups[i].key, groups[i].label, c);
    }
    // The USB boot device has no group condition: its worst row.
    Table usb;
    // Without a USB row there is no badge at all, which tells "no device" from a device in
    // trouble.
    if (src_.snmp->columns(kUsb, {17}, &usb) && !usb.order.empty()) {
        // Starts at 2 (ok) and takes the maximum, which works because 3 (degraded) and 4 (failed)
        // are worse as they grow: rows of 2, 3 and 2 give 3. A row with 1 (other) does not change
        // the result.
        long long worst = 2;
        for (const auto& r : usb.order) worst = std::max(worst, usb.num(r, 17, 2));
        o += badge("usb", "USB boot device", worst);
    }
    o += "</section>";
    // The badges already built stay on the page; only the sections that need the values in s are
    // replaced by the note.
    if (!up) return o + unreachable("Host");

    Table ent;
    // The result is not tested. With no rows, e stays empty; otherwise the first row is taken as
    // the server itself.
    src_.snmp->columns(kEntPhys, {2, 9, 11, 12, 13}, &ent);
    std::string e = ent.order.empty() ? "" : ent.order.front();
    // The host's boot as the health log has it: its newest "OS Boot" record.
    std::string dump, boot;
    // -1 marks "no boot record found", which leaves the uptime empty.
    long long bootAt = -1;
    // kelnDump can be unset, so it is tested before the call. Without a dump the section is still
    // shown, just without an uptime.
    if (src_.kelnDump && src_.kelnDump(&dump)) {
        KelnLog log = parseKelnDump(dump);
        // Records are stored oldest first, so walking backwards and stopping at the first match
        // gives the latest boot and not the first one in the log.
        for (auto it = log.records.rbegin(); it != log.records.rend(); ++it) {
            if (it->name == "OS Boot") {
                boot = it->time;
                bootAt = parseStamp(it->time);
                break;
            }
        }
    }
    // Counted from the boot record on the clock of src_.now(). The agent's sysUpTime is not used
    // for the host; it is shown for the management processor further down.
    std::string upFor = bootAt >= 0 ? formatDuration(src_.now() - bootAt) : "";
    o += "<section><h3>Host</h3>" +
         items("host-items",
               {{"os", "Operating system", s[0].text()},
                {"os-version", "Version", s[1].text()},
                {"os-full", "Full version", s[2].text()},
                {"hostname", "Host name", s[3].text()},
                {"sysdescr", "System", s[4].text()},
                {"uptime", "Uptime", upFor.empty() ? "" : upFor + " (booted " + boot + ")"},
                {"memory", "Memory",
                 s[6].present()
                     ? std::to_string(s[6].num) + " MiB, " + std::to_string(s[7].num) + " MiB free"
                     : ""},
                {"agent", "Agent version", s[5].text()}}) +
         "</section>";
    o += "<section><h3>Server</h3>" +
         items("server-items", {{"server", "Server", ent.text(e, 2)},
                                {"manufacturer", "Manufacturer", ent.text(e, 12)},
                                {"model", "Model", ent.text(e, 13)},
                                {"serial", "Serial number", ent.text(e, 11)},
                                {"firmware", "System firmware", ent.text(e, 9)}}) +
         "</section>";
    // sysUpTime counts hundredths of a second, hence the division by 100: 360000 becomes 3600
    // seconds, one hour.
    o += "<section><h3>Management processor</h3>" +
         items("processor-items", {{"processor", "Name", s[9].text()},
                                   {"processor-uptime", "Uptime",
                                    s[8].present() ? formatDuration(s[8].num / 100) : ""}}) +
         "</section>";
    return o;
}

// ----- Network -----

std::string Pages::network(std::string* title) {
    *title = "Network";
    std::vector<Value> c;
    bool up = src_.snmp->get({V + ".18.1.3.0", V + ".18.2.2.2.0"}, &c);
    std::string o = "<section id=\"conditions\">" +
                    badge("network", "Network", up && c[0].present() ? c[0].num : 0) +
                    badge("interfaces", "Logical interfaces", up && c[1].present() ? c[1].num : 0) +
                    "</section>";
    Table phys, map, ip;
    // The NIC table is joined from three reads, so one failure replaces the whole table with the
    // note. The || stops at the first failure and spares the remaining walks.
    if (!src_.snmp->columns(kNicPhys, {4, 11, 12, 14, 31, 36, 39, 41, 43}, &phys) ||
        !src_.snmp->columns(kNicMap, {20, 21}, &map) ||
        !src_.snmp->columns(kIpAddr, {1, 2, 3, 5}, &ip)) {
        return o + unreachable("NICs");
    }
    std::map<std::string, LinkEvent> events = linkEvents(parseTrapLog(readTrapLog()));
    // Taken once before the loop, so NICs that changed between two page views get the same time.
    long long now = realNow();
    std::vector<Row> rows;
    for (const std::string& r : phys.order) {
        long long tableState = phys.num(r, 14, 0);
        long long since;
        {
            // Server threads can render this page at the same time and linkSeen_ is shared by
            // them. The reference into the map is used only inside this block, and the lock is
            // released before the slower work on the row.
            std::lock_guard<std::mutex> l(linkMu_);
            auto& seen = linkSeen_[r];
            // A new map entry is {0, 0}, so a second of 0 means the NIC was not seen before. The
            // time moves only when the state does: state 2 seen at 1000 and 1005 keeps 1000, and
            // state 4 at 1010 sets 1010. It is therefore when a page first noticed the state, not
            // when the link changed.
            if (seen.second == 0 || seen.first != tableState) seen = {tableState, now};
            since = seen.second;
        }
        auto ev = events.find(r);
        LinkEvent trap = ev == events.end() ? LinkEvent() : ev->second;
        long long state = shownLinkState(tableState, since, trap);
        // A shown state that differs from the table's can only come from the trap, so this
        // comparison is what marks the row as decided by a trap.
        bool fromTrap = state != tableState;
        // The table's condition belongs to the state that was just overruled, so it is replaced:
        // up counts as 2 (ok), anything else as 4 (failed). With 2 in the table and 4 from the
        // trap, the row turns "bad" and reads "down (trap at ...)".
        long long cond = fromTrap ? (state == 2 ? 2 : 4) : phys.num(r, 12, 0);
        std::string link = state == 2 ? "up" : state == 4 ? "down" : state == 1 ? "no link" : "";
        // 11 skips the ten characters of the date and the space after it, leaving hours, minutes
        // and seconds.
        if (fromTrap) link += " (trap at " + clockText(trap.at).substr(11) + ")";
        bool linkUp = state == 2;
        long long duplex = phys.num(r, 11, 0);
        std::string v4, sw;
        // Column 2 of an address row holds an interface index, which is compared with the NIC's
        // row index. All matching addresses are joined with commas, while the switch text is set
        // by the first match only. A NIC without a match shows "no uplink".
        for (const std::string& a : ip.order) {
            if (ip.at(a, 2).text() != r) continue;
            v4 += (v4.empty() ? "" : ", ") + ip.text(a, 1);
            if (sw.empty()) sw = "uplink, MTU " + ip.text(a, 5);
        }
        // The map table is read with the NIC's own row index, so both tables must be indexed
        // alike.
        std::string v6 = map.text(r, 20);
        std::string name = map.text(r, 21);
        // The row needs an identifier even when the NIC has no name, so the index steps in; the
        // name cell itself stays empty. Cells carry no keys and must follow the order of the
        // columns given to table() below. Speed and duplex go by the shown state, so a link taken
        // down by a trap loses them at once.
        rows.push_back({name.empty() ? r : name,
                        rowClass(cond),
                        {{name, ""},
                         {link, linkUp       ? "ok"
                                : state == 4 ? "bad"
                                             : ""},
                         conditionCell(cond),
                         {linkUp ? formatSpeed(phys.num(r, 36, 0)) : "", ""},
                         {linkUp ? (duplex == 3   ? "full"
                                    : duplex == 2 ? "half"
                                                  : "")
                                 : "",
                          ""},
                         {formatMac(phys.at(r, 4).bytes), ""},
                         {sw.empty() ? "no uplink" : sw, ""},
                         {v4, ""},
                         {v6 == "N/A" ? "" : v6, ""},
                         {phys.text(r, 39), ""},
                         {phys.text(r, 41), ""},
                         {phys.text(r, 31), ""},
                         {phys.text(r, 43), ""}}});
    }
    o += table("nics", "Physical NICs",
               {{"name", "NIC"},
                {"link", "Link"},
                {"condition", "Condition"},
                {"speed", "Speed"},
                {"duplex", "Duplex"},
                {"mac", "MAC address"},
                {"switch", "Virtual switch"},
                {"ipv4", "IPv4"},
                {"ipv6", "IPv6"},
                {"model", "Model"},
                {"firmware", "Firmware"},
                {"location", "Location"},
                {"pci", "PCI address"}},
               rows);
    return o;
}

namespace {

// Where one kind of drive keeps each value of the Drives table: column numbers of its MIB table
// (0: the kind has no such value).
struct DriveColumns {
    const char* kind;
    const char* rowPrefix;
    // The tables in storage() fill these by position, so a member added or moved here shifts the
    // meaning of every number after it in each of those lists.
    int condition, model, serial, location, status, temperature, wear, endurance, hours, remaining,
        osname;
};

// Appends to rows without clearing it, so that several kinds of drive end up in one table. The
// entry OID must be the one the table was read from, as the labels of status and wear are looked
// up under it.
void driveRows(const Table& t, const std::string& entry, const DriveColumns& c,
               std::vector<Row>& rows) {
    for (const std::string& r : t.order) {
        long long cond = t.num(r, c.condition, 0);
        // Only the columns read through this helper may be 0. The others, such as model, status
        // and wear, are looked up without a test and need a real column number.
        auto number = [&](int col, const char* unit) {
            return Cell{col != 0 ? numText(t.at(r, col), unit) : "", ""};
        };
        // The prefix keeps rows of different kinds apart when their indexes are equal: index "1.2"
        // becomes "sas.1.2" for one and "sata.1.2" for another.
        rows.push_back({std::string(c.rowPrefix) + "." + r,
                        rowClass(cond),
                        {{c.kind, ""},
                         {t.text(r, c.model), ""},
                         {t.text(r, c.serial), ""},
                         {t.text(r, c.location), ""},
                         {enumText(entry, c.status, t.at(r, c.status)), ""},
                         conditionCell(cond),
                         number(c.temperature, " °C"),
                         {enumText(entry, c.wear, t.at(r, c.wear)), ""},
                         number(c.endurance, " %"),
                         number(c.hours, ""),
                         number(c.remaining, ""),
                         {t.text(r, c.osname), ""}}});
    }
}

// Where one kind of controller keeps each value of the Controllers table (0: none); the port
// WWN is octets, shown in hex.
struct ControllerColumns {
    const char* kind;
    const char* rowPrefix;
    // Filled by position like DriveColumns. Condition and status need real columns; the rest may
    // be 0.
    int condition, model, serial, location, status, firmware, wwn;
};

void controllerRows(const Table& t, const std::string& entry, const ControllerColumns& c,
                    std::vector<Row>& rows) {
    for (const std::string& r : t.order) {
        long long cond = t.num(r, c.condition, 0);
        // Gives an empty cell for a column this kind does not have, so each row keeps the same
        // number of cells.
        auto text = [&](int col) { return Cell{col != 0 ? t.text(r, col) : "", ""}; };
        rows.push_back({std::string(c.rowPrefix) + "." + r,
                        rowClass(cond),
                        {{c.kind, ""},
                         text(c.model),
                         text(c.serial),
                         text(c.location),
                         {enumText(entry, c.status, t.at(r, c.status)), ""},
                         conditionCell(cond),
                         text(c.firmware),
                         {c.wwn != 0 ? hexBytes(t.at(r, c.wwn).bytes) : "", ""}}});
    }
}

}  // namespace

// ----- Storage -----

std::string Pages::storage(std::string* title) {
    *title = "Storage";
    std::vector<Value> c;
    bool up = src_.snmp->get(
        {V + ".5.1.3.0", V + ".14.1.3.0", V + ".1.2.23.2.0", V + ".16.1.3.0", V + ".169.1.3.0"},
        &c);
    // The index is the position in the request above. A missing answer becomes 0, which the badge
    // shows as "unknown".
    auto cv = [&](size_t i) { return up && c[i].present() ? c[i].num : 0; };
    std::string o = "<section id=\"conditions\">" + badge("sas", "SAS", cv(0)) +
                    badge("sata", "SATA", cv(1)) + badge("nvme", "NVMe", cv(2)) +
                    badge("fc", "Fibre Channel", cv(3)) + badge("iscsi", "iSCSI", cv(4)) +
                    "</section>";
    Table sas, sata, nvme;
    // Each list must hold every column number that driveRows() is given for that kind further
    // down; a number used there but not asked for here has no value to show.
    if (!src_.snmp->columns(kSasDrv, {3, 4, 5, 6, 10, 13, 19, 20, 21, 22, 26}, &sas) ||
        !src_.snmp->columns(kIdeDisk, {3, 5, 6, 7, 15, 19, 20, 21, 22, 23, 27}, &sata) ||
        !src_.snmp->columns(kNvme, {4, 6, 8, 9, 11, 12, 13, 14, 15}, &nvme)) {
        return o + unreachable("Drives");
    }
    std::vector<Row> rows;
    // Read in the order of DriveColumns: for SAS the condition is column 6, model 4, serial 10,
    // location 3, status 5, temperature 26, wear 19, endurance 21, hours 20, remaining 22 and
    // device name 13.
    driveRows(sas, kSasDrv, {"SAS", "sas", 6, 4, 10, 3, 5, 26, 19, 21, 20, 22, 13}, rows);
    driveRows(sata, kIdeDisk, {"SATA", "sata", 7, 3, 5, 27, 6, 23, 19, 21, 20, 22, 15}, rows);
    // NVMe: the status is also the condition, and no remaining-hours estimate.
    driveRows(nvme, kNvme, {"NVMe", "nvme", 8, 4, 6, 11, 8, 9, 13, 15, 14, 0, 12}, rows);
    o += table("drives", "Drives",
               {{"kind", "Kind"},
                {"model", "Model"},
                {"serial", "Serial number"},
                {"location", "Location"},
                {"status", "Status"},
                {"condition", "Condition"},
                {"temperature", "Temperature"},
                {"wear", "Wear"},
                {"endurance", "Endurance used"},
                {"hours", "Power-on hours"},
                {"remaining", "Remaining hours"},
                {"osname", "Device"}},
               rows);

    Table hba, ide, fca;
    // Unlike the drives, these results are not tested: a kind without rows adds nothing to the
    // table, and the drives above remain on the page.
    src_.snmp->columns(kSasHba, {2, 3, 4, 5, 7, 8}, &hba);
    src_.snmp->columns(kIdeCtl, {3, 6, 7, 9}, &ide);
    src_.snmp->columns(kFca, {3, 4, 5, 10, 11, 12, 13}, &fca);
    std::vector<Row> ctl;
    controllerRows(hba, kSasHba, {"SAS", "sas", 5, 3, 7, 2, 4, 8, 0}, ctl);
    // The zeros are the serial number, the firmware and the port WWN, which this kind leaves
    // blank.
    controllerRows(ide, kIdeCtl, {"SATA", "sata", 7, 3, 0, 9, 6, 0, 0}, ctl);
    controllerRows(fca, kFca, {"Fibre Channel", "fc", 5, 3, 10, 11, 4, 13, 12}, ctl);
    o += table("controllers", "Controllers",
               {{"kind", "Kind"},
                {"model", "Model"},
                {"serial", "Serial number"},
                {"location", "Location"},
                {"status", "Status"},
                {"condition", "Condition"},
                {"firmware", "Firmware"},
                {"wwn", "Port WWN"}},
               ctl);

    Table ssn, cxn;
    // Read only for the initiator and target names; the rows of the table come from the
    // connections.
    src_.snmp->columns(kIscsiSsn, {5, 6}, &ssn);
    src_.snmp->columns(kIscsiCxn, {6, 8, 12, 13}, &cxn);
    std::vector<Row> is;
    for (const std::string& r : cxn.order) {
        // The connection's index is instance.node.session.connection; its session the first
        // three.
        std::string s = r.substr(0, r.rfind('.'));
        // full(2) is a connection in use; anything else is not.
        long long st = cxn.num(r, 6, 0);
        // 0 stands for no port and leaves the address alone; 3260 would add ":3260".
        long long port = cxn.num(r, 13, 0);
        // A state that is missing reads as 0 and so counts as "warn", like any state other than 2.
        is.push_back({r,
                      st == 2 ? "ok" : "warn",
                      {{ssn.text(s, 5), ""},
                       {ssn.text(s, 6), ""},
                       {enumText(kIscsiCxn, 6, cxn.at(r, 6)), st == 2 ? "ok" : "warn"},
                       {cxn.text(r, 8), ""},
                       {cxn.text(r, 12) + (port > 0 ? ":" + std::to_string(port) : ""), ""}}});
    }
    o += table("iscsi", "iSCSI connections",
               {{"initiator", "Initiator"},
                {"target", "Target"},
                {"state", "State"},
                {"local", "Local address"},
                {"remote", "Remote address"}},
               is);
    return o;
}

// ----- Inventory -----

std::string Pages::inventory(std::string* title) {
    *title = "Inventory";
    std::string o;
    Table slot, func, usb, sw, run;
    // Only the PCI tables decide whether the page is shown: if either fails, the note is the whole
    // body. The walks further down are not tested, and their tables come out empty when there are
    // no rows.
    if (!src_.snmp->columns(kPciSlot, {1, 2, 3, 5, 6, 8, 9, 10}, &slot) ||
        !src_.snmp->columns(kPciFunc, {1, 2, 3, 5, 6, 7, 8, 10}, &func)) {
        return unreachable("PCI");
    }
    // The width is a minimum filled with zeros: 10 at width 2 gives "0a", 16 at width 4 gives
    // "0010". A longer number is not cut to the width.
    auto hex = [](const Value& v, int width) {
        if (!v.present()) return std::string();
        char b[16];
        std::snprintf(b, sizeof b, "%0*llx", width, v.num);
        return std::string(b);
    };
    std::vector<Row> rows;
    for (const std::string& r : slot.order) {
        rows.push_back({r,
                        "",
                        {{slot.text(r, 3), ""},
                         {slot.text(r, 5), ""},
                         {hex(slot.at(r, 1), 2) + ":" + hex(slot.at(r, 2), 2), ""},
                         {enumText(kPciSlot, 6, slot.at(r, 6)), ""},
                         {enumText(kPciSlot, 9, slot.at(r, 9)), ""},
                         {enumText(kPciSlot, 8, slot.at(r, 8)), ""},
                         {enumText(kPciSlot, 10, slot.at(r, 10)), ""}}});
    }
    o += table("pci-slots", "PCI slots",
               {{"slot", "Slot"},
                {"product", "Product"},
                {"bus", "Bus:device"},
                {"width", "Bus width"},
                {"type", "Type"},
                {"usage", "Usage"},
                {"occupied", "Occupied"}},
               rows);
    // The vector is used again for every table on this page; without the clear, the rows of the
    // table before would be repeated in the next one.
    rows.clear();
    for (const std::string& r : func.order) {
        // Bus 3, device 0, function 1 reads "03:00.1". In the identifiers column 7 comes before
        // column 6, to match the heading's order of vendor and then device.
        rows.push_back(
            {r,
             "",
             {{hex(func.at(r, 1), 2) + ":" + hex(func.at(r, 2), 2) + "." + func.text(r, 3), ""},
              {func.text(r, 5), ""},
              {hex(func.at(r, 7), 4) + ":" + hex(func.at(r, 6), 4), ""},
              {func.text(r, 8), ""},
              {enumText(kPciFunc, 10, func.at(r, 10)), ""}}});
    }
    o += table("pci-functions", "PCI functions",
               {{"address", "Bus:device.function"},
                {"class", "Class"},
                {"ids", "Vendor:device"},
                {"revision", "Revision"},
                {"status", "Status"}},
               rows);
    rows.clear();
    src_.snmp->columns(kUsb, {5, 6, 7, 8, 9, 10, 12, 17, 21}, &usb);
    for (const std::string& r : usb.order) {
        // Column 17 serves as status text and as condition for the row's colour; the USB badge on
        // the overview page is worked out from the same column.
        long long st = usb.num(r, 17, 0);
        rows.push_back({r,
                        rowClass(st),
                        {{usb.text(r, 8), ""},
                         {usb.text(r, 7), ""},
                         {usb.text(r, 10), ""},
                         {usb.text(r, 9), ""},
                         {usb.text(r, 5), ""},
                         {numText(usb.at(r, 6)), ""},
                         {usb.text(r, 12), ""},
                         {enumText(kUsb, 17, usb.at(r, 17)), ""},
                         {enumText(kUsb, 21, usb.at(r, 21)), ""}}});
    }
    o += table("usb", "USB boot device",
               {{"product", "Product"},
                {"vendor", "Vendor"},
                {"serial", "Serial number"},
                {"firmware", "Firmware"},
                {"path", "Device"},
                {"size", "Size"},
                {"cards", "Cards present"},
                {"status", "Status"},
                {"redundancy", "Redundancy"}},
               rows);
    rows.clear();
    src_.snmp->columns(kSwVer, {2, 3, 4, 5, 8}, &sw);
    for (const std::string& r : sw.order) {
        rows.push_back({r,
                        "",
                        {{sw.text(r, 4), ""},
                         {sw.text(r, 8), ""},
                         {enumText(kSwVer, 3, sw.at(r, 3)), ""},
                         {enumText(kSwVer, 2, sw.at(r, 2)), ""},
                         {sw.text(r, 5), ""}}});
    }
    o += table("installed", "Installed software",
               {{"name", "Name"},
                {"version", "Version"},
                {"kind", "Kind"},
                {"status", "Status"},
                {"summary", "Summary"}},
               rows);
    rows.clear();
    src_.snmp->columns(kSwRun, {2, 4}, &run);
    for (const std::string& r : run.order) {
        // The row's index doubles as the first cell, as it is the identifier of the running
        // program and no column is read for it.
        rows.push_back({r, "", {{r, ""}, {run.text(r, 2), ""}, {run.text(r, 4), ""}}});
    }
    o += table("running", "Running software", {{"id", "World"}, {"name", "Name"}, {"path", "Path"}},
               rows);
    return o;
}

// ----- Alerts -----

std::string Pages::alerts(std::string* title) {
    *title = "Alerts";
    std::vector<TrapRecord> traps = parseTrapLog(readTrapLog());
    // The number is that of all traps in the log, so it can be larger than the number of rows,
    // which stops at kNewest.
    std::string o =
        "<p class=\"note\">Traps received by the processor's trap receiver, newest "
        "first: " +
        std::to_string(traps.size()) + ".</p>";
    // Written out by hand because a cell here holds a nested list, whose tags table() would
    // escape. Every text from the log must therefore pass through htmlEscape() in this method.
    o += "<table id=\"traps\"><caption>Traps</caption><thead><tr><th>Received</th><th>Trap</th>"
         "<th>Bindings</th></tr></thead><tbody>";
    if (traps.empty()) o += "<tr class=\"empty\"><td colspan=\"3\">none</td></tr>";
    size_t n = 0;
    // n counts the rows shown and also gives the trap's place in the log, counted from 1 at the
    // oldest: three traps get the row numbers 3, 2 and 1. Traps appended later do not change these
    // numbers.
    for (auto it = traps.rbegin(); it != traps.rend() && n < kNewest; ++it, ++n) {
        const TrapRecord& t = *it;
        std::string oid = t.trapOid();
        std::string name = oid.empty() ? "(no trap OID)" : oidName(oid);
        o += "<tr data-row=\"" + std::to_string(traps.size() - n) + "\" data-trap=\"" +
             htmlEscape(oid) + "\"><td data-k=\"time\">" + htmlEscape(t.time) +
             "</td><td data-k=\"trap\">" + htmlEscape(name) + "</td><td data-k=\"bindings\"><ul>";
        for (const TrapBinding& b : t.bindings) {
            // Starts as the logged text, and stays so for other types and for an INTEGER that does
            // not parse, so a binding is shown even when it cannot be translated.
            std::string value = b.value;
            if (b.type == "INTEGER") {
                long long v = 0;
                if (oru_parse(b.value, v)) value = enumLabel(b.oid, v);
            } else if (b.type == "OID") {
                value = oidName(b.value);
            }
            o += "<li><span class=\"name\">" + htmlEscape(oidName(b.oid)) +
                 "</span> = " + htmlEscape(value) + "</li>";
        }
        o += "</ul></td></tr>";
    }
    return o + "</tbody></table>";
}

// ----- Health log -----

std::string Pages::healthLog(std::string* title) {
    *title = "Health log";
    std::string dump;
    // An unset source and a failed dump give the same note. A log that answers but is not
    // available goes on below and is described in the page's first line.
    if (!src_.kelnDump || !src_.kelnDump(&dump)) {
        return "<p class=\"note\" data-k=\"unreachable\">The health log does not answer.</p>";
    }
    KelnLog log = parseKelnDump(dump);
    std::string o = "<p class=\"note\">Health log " +
                    std::string(log.available ? "available" : "not available") +
                    (log.disabled ? ", disabled" : "") + "; " + std::to_string(log.records.size()) +
                    " records, newest first.</p>";
    // Built by hand for the same reason as the traps table: the fields form a nested list. Names,
    // values and times from the dump are escaped one by one, while plain numbers need no escaping.
    o += "<table id=\"records\"><caption>Records</caption><thead><tr><th>#</th><th>Time</th>"
         "<th>Feeder</th><th>Record</th><th>Fields</th></tr></thead><tbody>";
    if (log.records.empty()) o += "<tr class=\"empty\"><td colspan=\"5\">none</td></tr>";
    size_t shown = 0;
    for (auto it = log.records.rbegin(); it != log.records.rend() && shown < kNewest;
         ++it, ++shown) {
        const KelnRecord& r = *it;
        // The row number is the record's own sequence number, not its place in the list as on the
        // alerts page. A record without a name is shown by its code, such as "code 7".
        o += "<tr data-row=\"" + std::to_string(r.seq) + "\" data-code=\"" +
             std::to_string(r.code) + "\"><td data-k=\"seq\">" + std::to_string(r.seq) +
             "</td><td data-k=\"time\">" + htmlEscape(r.time) + "</td><td data-k=\"feeder\">" +
             htmlEscape(r.feederName) + " " + std::to_string(r.feeder) +
             "</td><td data-k=\"record\">" +
             htmlEscape(r.name.empty() ? "code " + std::to_string(r.code) : r.name) +
             "</td><td data-k=\"fields\">";
        if (!r.fields.empty()) {
            o += "<ul>";
            for (const KelnField& f : r.fields) {
                o += "<li data-field=\"" + htmlEscape(f.name) + "\"><span class=\"name\">" +
                     htmlEscape(f.name) + "</span> = <span class=\"value\">" + htmlEscape(f.value) +
                     "</span></li>";
            }
            o += "</ul>";
        }
        // Shown in addition to the decoded fields, so a record that was only partly decoded loses
        // nothing on the page.
        if (!r.undecoded.empty())
            o += "<span class=\"note\">" + htmlEscape(r.undecoded) + "</span>";
        o += "</td></tr>";
    }
    return o + "</tbody></table>";
}

}  // namespace zarnweb
