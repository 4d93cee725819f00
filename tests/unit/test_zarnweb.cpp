// The processor's pages: the escaping every host value goes through, the page builders, and the
// decoders of the trap receiver's log and the health log's dump.
#include <gtest/gtest.h>

#include <string>

#include "sim/pages/decode.h"
#include "sim/pages/html.h"

using namespace zarnweb;

TEST(ZarnwebEscape, TableOfCases) {
    // The fields are std::string and not char pointers because one input holds a NUL byte; it is
    // built with its explicit length, 9.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"vmnic0", "vmnic0"},
        {"a&b", "a&amp;b"},
        {"<script>alert('x')</script>", "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"},
        {"\"><img src=x onerror=alert(1)>", "&quot;&gt;&lt;img src=x onerror=alert(1)&gt;"},
        {"&lt;", "&amp;lt;"},
        {"tab\tline\ncr\r", "tab\tline\ncr\r"},
        {std::string("nul\0bell\x07", 9),
         "nul\xEF\xBF\xBD"
         "bell\xEF\xBF\xBD"},
        {"\x7F", "\xEF\xBF\xBD"},
        {"25 \xC2\xB0"
         "C, \xE2\x82\xAC, \xF0\x9F\x98\x80",
         "25 \xC2\xB0"
         "C, \xE2\x82\xAC, \xF0\x9F\x98\x80"},
        {"bad \xFF\xFE end", "bad \xEF\xBF\xBD\xEF\xBF\xBD end"},
        {"cut \xE2\x82", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},
        {"overlong \xC0\xBC", "overlong \xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate \xED\xA0\x80", "surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    // Text that looks escaped is escaped again, "&lt;" giving "&amp;lt;", so a value must pass
    // through just once. Tab, line feed and carriage return stay; the other control bytes tried
    // become U+FFFD. Invalid UTF-8 gives one replacement per byte: the overlong C0 BC, which a lax
    // decoder would read as "<", yields two.
    for (const Case& c : cases) EXPECT_EQ(htmlEscape(c.in), c.out) << c.in;
}

TEST(ZarnwebHtml, TablesItemsAndDocumentEscapeEveryHostValue) {
    // The arguments are the table's key, its caption, the columns as key and title, and the rows.
    // A row has a key, a class and its cells, and each cell has a text and a class. Markup is
    // placed in the caption, the row key and a cell, since each ends up in a different spot of the
    // output.
    std::string t = table("nics", "NICs <b>", {{"name", "NIC"}, {"speed", "Speed"}},
                          {{"vm<nic>0", "bad", {{"<i>vmnic0</i>", "bad"}, {"1 Gb/s", ""}}}});
    EXPECT_NE(t.find("<caption>NICs &lt;b&gt;</caption>"), std::string::npos) << t;
    EXPECT_NE(t.find("<tr data-row=\"vm&lt;nic&gt;0\" class=\"bad\">"), std::string::npos) << t;
    EXPECT_NE(t.find("<td data-k=\"name\" class=\"bad\">&lt;i&gt;vmnic0&lt;/i&gt;</td>"),
              std::string::npos)
        << t;
    // A cell with an empty class gets no class attribute at all.
    EXPECT_NE(t.find("<td data-k=\"speed\">1 Gb/s</td>"), std::string::npos) << t;
    // Looks through the whole table, so a raw copy of the cell text in some other place would be
    // found too.
    EXPECT_EQ(t.find("<i>"), std::string::npos);
    // A table without rows still gets one cell, spanning both columns and reading "none".
    EXPECT_NE(table("x", "X", {{"a", "A"}, {"b", "B"}}, {}).find("colspan=\"2\">none"),
              std::string::npos);

    std::string d = items("host", {{"os", "Operating system", "<script>x</script>"}});
    EXPECT_NE(d.find("<dd data-k=\"os\">&lt;script&gt;x&lt;/script&gt;</dd>"), std::string::npos);

    // The arguments are the current page's path, its title, the host name, the body markup, the
    // footer text and the refresh interval in seconds. The host name appears in both the title and
    // the heading, so both places are checked.
    std::string doc =
        document("/network", "Network", "esx<script>", "<p>body</p>", "read <now>", 5);
    EXPECT_NE(doc.find("<meta http-equiv=\"refresh\" content=\"5\">"), std::string::npos);
    EXPECT_NE(doc.find("<title>Network - esx&lt;script&gt; - Zarn</title>"), std::string::npos);
    EXPECT_NE(doc.find("<span id=\"host\">esx&lt;script&gt;</span>"), std::string::npos);
    // The navigation link whose path equals the first argument is marked as current.
    EXPECT_NE(doc.find("<a href=\"/network\" class=\"current\">Network</a>"), std::string::npos);
    EXPECT_NE(doc.find("<footer>read &lt;now&gt;</footer>"), std::string::npos);
    // This holds only while the page template has no script element of its own; adding one would
    // make the check fail even with every value escaped.
    EXPECT_EQ(doc.find("<script"), std::string::npos);

    std::string e = errorPage(405, "Method Not Allowed", "GET <only>");
    EXPECT_NE(e.find("<h1>405 Method Not Allowed</h1><p>GET &lt;only&gt;</p>"), std::string::npos);
}

TEST(ZarnwebHtml, BadgesByCondition) {
    // Conditions 1 to 4 each have a name and a class of their own. A value outside that range,
    // tried with 0 and 7, falls back to unknown and does not fail.
    struct Case {
        long cond;
        const char *cls, *name;
    } cases[] = {{1, "other", "other"}, {2, "ok", "ok"},           {3, "warn", "degraded"},
                 {4, "bad", "failed"},  {0, "unknown", "unknown"}, {7, "unknown", "unknown"}};
    for (const Case& c : cases) {
        std::string b = badge("network", "Network", c.cond);
        // Compared as a whole string, so a change in attribute order or spacing fails here. The
        // condition's name appears twice, as an attribute and as visible text.
        EXPECT_EQ(b, std::string("<span class=\"badge ") + c.cls +
                         "\" data-badge=\"network\" data-condition=\"" + c.name +
                         "\">Network: " + c.name + "</span>");
    }
}

TEST(ZarnwebFormat, Values) {
    EXPECT_EQ(formatMac(std::string("\x3c\xec\xef\x41\x0a\x10", 6)), "3c:ec:ef:41:0a:10");
    // Only six octets make a MAC address. Another length is shown as hex bytes separated by
    // spaces, so the content stays visible.
    EXPECT_EQ(formatMac(std::string("\x01\x02", 2)), "01 02");
    EXPECT_EQ(formatMac(""), "");
    // The length is given because the address contains zero bytes, at which a plain C string would
    // end.
    EXPECT_EQ(formatIpv6(std::string("\xfe\x80\0\0\0\0\0\0\0\0\0\0\0\0\0\x01", 16)), "fe80::1");
    EXPECT_EQ(formatIpv6(std::string("\x20\x01\x0d\xb8\0\x10\0\0\0\0\0\0\0\0\0\x21", 16)),
              "2001:db8:10::21");
    // Three bytes are no IPv6 address, so the hex form is used here as well: "abc" becomes 61 62
    // 63.
    EXPECT_EQ(formatIpv6("abc"), "61 62 63");
    EXPECT_EQ(formatDuration(0), "00:00:00");
    EXPECT_EQ(formatDuration(3661), "01:01:01");
    // The day count appears only once a full day has passed; the rest keeps the two-digit clock
    // form.
    EXPECT_EQ(formatDuration(2 * 86400 + 5), "2 d 00:00:05");
    // A negative duration gives an empty text, whereas 0 is a real value and is printed.
    EXPECT_EQ(formatDuration(-1), "");
    EXPECT_EQ(formatSpeed(0), "");
    EXPECT_EQ(formatSpeed(100), "100 Mb/s");
    EXPECT_EQ(formatSpeed(1000), "1 Gb/s");
    EXPECT_EQ(formatSpeed(25000), "25 Gb/s");
    // Gb/s is used only for whole multiples of 1000: 25000 becomes 25 Gb/s, but 2500 stays in Mb/s
    // so that no fraction is lost.
    EXPECT_EQ(formatSpeed(2500), "2500 Mb/s");
    // The first two octets are the year, high byte first: 0x07E7 = 7 * 256 + 231 = 2023. Month and
    // day follow in one octet each.
    EXPECT_EQ(formatDate(std::string("\x07\xe7\x05\x03\0\0\0\0", 8)), "2023-05-03");
    // Too few octets for a date give an empty text and not a partial one.
    EXPECT_EQ(formatDate("\x07"), "");
    // Trailing NUL padding is dropped before the text is judged; bytes that are not printable text
    // are shown in hex, as in the next check.
    EXPECT_EQ(octetText(std::string("vmnic0\0\0", 8)), "vmnic0");
    EXPECT_EQ(octetText(std::string("\x01\xff", 2)), "01 ff");
}

namespace {

// As snmptrapd -On logs them: its own start-up lines, a coldStart, a link-lost trap with a
// string holding a tab, and a heading whose bindings line never came.
constexpr const char kTrapLog[] =
    "Created directory: /tmp/oru.x/simdata/master/snmptrapd/cert_indexes\n"
    "NET-SNMP version 5.9.3\n"
    "2026-12-30 21:24:17 localhost [UDP: [127.0.0.1]:60913->[127.0.0.1]:31192]:\n"
    ".1.3.6.1.2.1.1.3.0 = Timeticks: (0) 0:00:00.00\t.1.3.6.1.6.3.1.1.4.1.0 = OID: "
    ".1.3.6.1.6.3.1.1.5.1\t.1.3.6.1.6.3.1.1.4.3.0 = OID: .1.3.6.1.4.1.8072.3.2.10\n"
    "2026-12-30 21:25:03 localhost [UDP: [127.0.0.1]:60913->[127.0.0.1]:31192]:\n"
    ".1.3.6.1.2.1.1.3.0 = Timeticks: (4521) 0:00:45.21\t.1.3.6.1.6.3.1.1.4.1.0 = OID: "
    ".1.3.6.1.4.1.61428.0.18012\t.1.3.6.1.2.1.1.5.0 = STRING: \"esx\tone\"\t"
    ".1.3.6.1.4.1.61428.11.2.11.1.0 = INTEGER: 16\t"
    ".1.3.6.1.4.1.61428.18.2.3.1.1.14.2 = INTEGER: 4\t"
    ".1.3.6.1.4.1.61428.18.2.3.1.1.32.2 = \"\"\n"
    "2026-12-30 21:26:00 localhost [UDP: [127.0.0.1]:60913->[127.0.0.1]:31192]:\n";

}  // namespace

TEST(ZarnwebTraps, LogParsedIntoTrapsAndBindings) {
    std::vector<TrapRecord> t = parseTrapLog(kTrapLog);
    // The log has three headings but gives two traps: the last heading has no bindings line and is
    // dropped, and the start-up lines before the first heading are skipped.
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].time, "2026-12-30 21:24:17");
    EXPECT_EQ(t[0].source, "[UDP: [127.0.0.1]:60913->[127.0.0.1]:31192]");
    EXPECT_EQ(t[0].trapOid(), ".1.3.6.1.6.3.1.1.5.1");
    // Six bindings prove that the tab inside the quoted "esx\tone" did not split it, although a
    // tab is also what separates one binding from the next.
    ASSERT_EQ(t[1].bindings.size(), 6u);
    EXPECT_EQ(t[1].trapOid(), ".1.3.6.1.4.1.61428.0.18012");
    // The type is the word before the colon and the value is all that follows it, including the
    // raw tick count in brackets.
    EXPECT_EQ(t[1].bindings[0].type, "Timeticks");
    EXPECT_EQ(t[1].bindings[0].value, "(4521) 0:00:45.21");
    EXPECT_EQ(t[1].bindings[2].oid, ".1.3.6.1.2.1.1.5.0");
    EXPECT_EQ(t[1].bindings[2].type, "STRING");
    EXPECT_EQ(t[1].bindings[2].value, "esx\tone");
    EXPECT_EQ(t[1].bindings[4].type, "INTEGER");
    EXPECT_EQ(t[1].bindings[4].value, "4");
    // An empty string is logged as a bare pair of quotes with no type word, so both type and value
    // come out empty.
    EXPECT_EQ(t[1].bindings[5].type, "");
    EXPECT_EQ(t[1].bindings[5].value, "");
    EXPECT_TRUE(parseTrapLog("").empty());
    // Text without an "oid = value" pair gives no bindings instead of a half-filled one.
    EXPECT_TRUE(parseTrapBindings("no binding").empty());
}

TEST(ZarnwebTraps, LinkEventsAndTheLinkShown) {
    std::map<std::string, LinkEvent> ev = linkEvents(parseTrapLog(kTrapLog));
    // The coldStart trap carries no link binding and so adds no entry. The key is the last number
    // of the binding's OID, 2 in this log.
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev["2"].state, 4);
    EXPECT_EQ(ev["2"].at, parseStamp("2026-12-30 21:25:03"));
    // Checked as a difference, so the result does not depend on the time zone the stamp is read
    // in.
    EXPECT_EQ(parseStamp("2026-12-30 21:25:04") - parseStamp("2026-12-30 21:25:03"), 1);
    // -1 stands for a stamp that cannot be read; the case without a trap below uses the same value
    // as its time.
    EXPECT_EQ(parseStamp("yesterday"), -1);
    long long at = ev["2"].at;
    // since is when the table's value last changed. The trap's state is shown if it has one and
    // the trap is not older than since. With the trap at second 100, a table value from 90 or 100
    // gives way to the trap's 4, while one from 105 stays 2. State 0 means that the trap named
    // none, so the table's value is shown whatever the times.
    struct Case {
        long long table, since;
        LinkEvent trap;
        long long shown;
    } cases[] = {
        {2, at - 10, {4, at}, 4},  // the trap came after the table's value: the trap's word
        {2, at, {4, at}, 4},       // in the same second
        {4, at + 5, {4, at}, 4},   // the table caught up
        {2, at + 5, {4, at}, 2},   // the table changed since (link back up, its trap not here)
        {2, at, {0, -1}, 2},       // no trap
        {1, at, {0, at + 1}, 1},   // a trap without a state
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shownLinkState(c.table, c.since, c.trap), c.shown) << c.table << " " << c.since;
    }
}

namespace {

// Descriptors come first, then the records that refer to them by feeder and code. The records
// cover the hard cases: text with unescaped quotes, a text past the last described field, a short
// record, an array feeder with indexed elements, and a code without a descriptor.
constexpr const char kDump[] =
    "health log: available 1, disabled 0\n"
    "class 1 \"ORU\"\n"
    "feeder 1 \"ORU\" class 1 main flags 0x00000000 size 962 handle 0x00001001\n"
    "  code 1 \"OS Boot\" category 0x03 size 0\n"
    "  code 3 \"OS Info\" category 0x05 size 0\n"
    "    field 0 \"Type\" number(1)\n"
    "    field 1 \"Major Version\" number(2)\n"
    "    field 2 \"OS Name\" text(0)\n"
    "    field 3 \"OS Version\" text(0)\n"
    "  code 5 \"Driver\" category 0x05 size 0\n"
    "    field 0 \"Flags\" flags(2)\n"
    "    field 1 \"Name\" text(0)\n"
    "    field 2 \"Vendor\" text(0)\n"
    "feeder 2 \"ORU\" class 1 array flags 0x0c000000 element 8 count 16 handle none\n"
    "  code 13 \"Processor Usage\" category 0x24 size 4\n"
    "    field 0 \"PCPU 0 USED %\" number(4)\n"
    "    field 1 \"PCPU 0 UTIL %\" number(4)\n"
    "records 6\n"
    "#1 2026-12-30 21:24:17 feeder 1 code 1 \"OS Boot\"\n"
    "#2 2026-12-30 21:24:17 feeder 1 code 3 \"OS Info\": Type=5 Major Version=7 "
    "OS Name=\"VMware ESXi\" OS Version=\"7.0.3 Build-21930508 Update 3\"\n"
    "#3 2026-12-30 21:24:18 feeder 1 code 5 \"Driver\": Flags=0x0001 (first) "
    "Name=\"a \"b\" Vendor <i>\" Vendor=\"VMware\" Text 3=\"0000:31:00:00\"\n"
    "#4 2026-12-30 21:24:19 feeder 1 code 5 \"Driver\": Flags=0x0002 (last) Name=\"\" "
    "Vendor=\"\" (short record: 0200)\n"
    "#5 2026-12-30 21:25:17 feeder 2 code 13 \"Processor Usage\": [0] PCPU 0 USED %=3 "
    "PCPU 0 UTIL %=4 [1] PCPU 0 USED %=5 PCPU 0 UTIL %=6\n"
    "#6 2026-12-30 21:25:18 feeder 1 code 9 (no descriptor) 0102ff\n";

}  // namespace

TEST(ZarnwebKeln, DumpDecodedThroughItsDescriptors) {
    KelnLog log = parseKelnDump(kDump);
    EXPECT_TRUE(log.available);
    EXPECT_FALSE(log.disabled);
    ASSERT_EQ(log.records.size(), 6u);
    const KelnRecord& boot = log.records[0];
    EXPECT_EQ(boot.seq, 1u);
    EXPECT_EQ(boot.time, "2026-12-30 21:24:17");
    EXPECT_EQ(boot.feeder, 1);
    // A record line holds only the feeder's number; the name comes from the feeder line with the
    // same number.
    EXPECT_EQ(boot.feederName, "ORU");
    EXPECT_EQ(boot.code, 1);
    EXPECT_EQ(boot.name, "OS Boot");
    EXPECT_TRUE(boot.fields.empty());
    EXPECT_EQ(boot.undecoded, "");

    // Joins names and values into one string, so a single comparison covers the content, the order
    // and the number of fields, for example [Type|5][Major Version|7].
    auto fields = [](const KelnRecord& r) {
        std::string s;
        for (const KelnField& f : r.fields) s += "[" + f.name + "|" + f.value + "]";
        return s;
    };
    EXPECT_EQ(fields(log.records[1]),
              "[Type|5][Major Version|7][OS Name|VMware ESXi][OS Version|7.0.3 Build-21930508 "
              "Update 3]");
    // A text holding quotes and the next field's name, and a text beyond the descriptors.
    EXPECT_EQ(fields(log.records[2]),
              "[Flags|0x0001 (first)][Name|a \"b\" Vendor <i>][Vendor|VMware]"
              "[Text 3|0000:31:00:00]");
    // The quotes inside the Name text do not end it, and neither does the word Vendor; the field
    // runs up to the real Vendor= that follows its closing quote. The text beyond the descriptors
    // keeps the label from the dump, so nothing remains undecoded.
    EXPECT_EQ(log.records[2].undecoded, "");
    EXPECT_EQ(fields(log.records[3]), "[Flags|0x0002 (last)][Name|][Vendor|]");
    // The fields that were decoded are kept, and the note on the missing rest goes into undecoded
    // with its raw bytes.
    EXPECT_EQ(log.records[3].undecoded, "(short record: 0200)");
    // An array record repeats the same field names for each element, so the element's index is put
    // in front to keep them apart.
    EXPECT_EQ(fields(log.records[4]),
              "[[0] PCPU 0 USED %|3][[0] PCPU 0 UTIL %|4][[1] PCPU 0 USED %|5][[1] PCPU 0 UTIL "
              "%|6]");
    // Without a descriptor there is neither a name nor fields; the raw bytes are kept so that the
    // record does not vanish from the page.
    EXPECT_EQ(log.records[5].name, "");
    EXPECT_EQ(log.records[5].undecoded, "(no descriptor) 0102ff");

    KelnLog none = parseKelnDump("health log: available 0, disabled 1\nrecords 0\n");
    EXPECT_FALSE(none.available);
    EXPECT_TRUE(none.disabled);
    EXPECT_TRUE(none.records.empty());
    // Cut lines decode as far as they go and never read past the text.
    std::string d = kDump;
    // Cuts the dump at every seventh length, starting with the empty text. Such a view has no
    // terminator at its end, so the parser must go by the length. The results are ignored; the
    // loop is about getting through without a crash.
    for (size_t n = 0; n < d.size(); n += 7) parseKelnDump(std::string_view(d).substr(0, n));
}
