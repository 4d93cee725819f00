// The Entity MIB: the manufacturing date, the physical row from SMBIOS, the host SNMP agent's
// XML listing and interface listing, and the logical row across configuration changes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "agent/mib_table.h"
#include "common/distro.h"
#include "common/smbios_vmw.h"
#include "entityMIB/data_access/entity_logical.h"
#include "entityMIB/data_access/entity_physical.h"
#include "entityMIB/entityMIB.h"
#include "tests/unit/sim_root.h"
#include "tests/unit/smbios_image.h"

namespace {

// The container hands out untyped entries, so def must be the definition of the table the entry
// came from; the cast cannot check it. A column that yields no cell is recorded as a test failure,
// but the test goes on with the value as it stands.
template <class E>
MibValue value(const MibTableOf<E>& def, const void* entry, unsigned column) {
    MibValue v;
    EXPECT_TRUE(mib_table_cell(def, *static_cast<const E*>(entry), column, v))
        << def.name << " column " << column;
    return v;
}

// Builds the string from the cell's length and not up to a terminator, because date and OID cells
// contain zero bytes that belong to the value.
template <class E>
std::string cell(const MibTableOf<E>& def, const void* entry, unsigned column) {
    MibValue v = value(def, entry, column);
    return std::string(static_cast<const char*>(v.data), v.length);
}

// For integer columns, whose value is held in the number member and not behind the data pointer.
template <class E>
long number(const MibTableOf<E>& def, const void* entry, unsigned column) {
    return value(def, entry, column).number;
}

// The cell's length counts bytes, so it is divided by the size of an oid: where an oid has 8
// bytes, a 16-byte cell gives two sub-identifiers. memcpy is used because the bytes of a string
// need not be aligned for oid.
template <class E>
std::vector<oid> oidCell(const MibTableOf<E>& def, const void* entry, unsigned column) {
    std::string bytes = cell(def, entry, column);
    std::vector<oid> out(bytes.size() / sizeof(oid));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(oid));
    return out;
}

std::string hex(const std::string& bytes) {
    std::string out;
    char b[4];
    // The unsigned loop variable matters: a signed char of 0xE5 would be widened to a negative int
    // and print as FFFFFFE5. Two digits, a blank and the terminator fill the four bytes of b
    // exactly.
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%02X ", c);
        out += b;
    }
    // Drops the blank after the last pair; pop_back on an empty string is undefined, hence the
    // check.
    if (!out.empty()) out.pop_back();
    return out;
}

// The host's XML listing with the given configuration values.
std::string snmpXml(const char* community, bool enabled, const char* engineId, const char* user) {
    std::string s =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<output xmlns=\"http://www.vmware.com/Products/ESX/5.0/esxcli\">\n"
        "<root>\n"
        "   <structure typeName=\"SnmpAgent\">\n"
        "      <field name=\"authentication\">\n"
        "         <string></string>\n"
        "      </field>\n"
        "      <field name=\"communities\">\n"
        "         <list type=\"string\">\n";
    // A null community leaves the list without an entry, which is how a host with no community
    // configured is represented here.
    if (community != nullptr) s += std::string("            <string>") + community + "</string>\n";
    s += "         </list>\n"
         "      </field>\n"
         "      <field name=\"enable\">\n"
         "         <boolean>" +
         std::string(enabled ? "true" : "false") +
         "</boolean>\n"
         "      </field>\n"
         "      <field name=\"engineid\">\n"
         "         <string>" +
         engineId +
         "</string>\n"
         "      </field>\n"
         "      <field name=\"remoteusers\">\n"
         "         <list type=\"string\">\n"
         "            <string>remote1</string>\n"
         "         </list>\n"
         "      </field>\n"
         "      <field name=\"users\">\n"
         "         <list type=\"string\">\n";
    // The users list can be left empty in the same way, while remoteusers above keeps its one
    // entry. A parser that took the wrong list would therefore report SNMPv3 users where there are
    // none.
    if (user != nullptr) s += std::string("            <string>") + user + "</string>\n";
    s += "         </list>\n"
         "      </field>\n"
         "   </structure>\n"
         "</root>\n"
         "</output>\n";
    return s;
}

}  // namespace

// The eight octets are the year in two bytes, high byte first, then month, day and four zero
// octets for the time. 2021 is 0x07E5 and so gives 07 E5, and 03/09 gives 03 09. Month 13, day 0,
// short fields, other separators and a letter O in the year are refused.
TEST(EntityMfgDate, ReleaseDateAsDateAndTime) {
    struct Case {
        const char* date;
        bool ok;
        const char* octets;
    } cases[] = {
        {"03/09/2021", true, "07 E5 03 09 00 00 00 00"},
        {"12/31/1999", true, "07 CF 0C 1F 00 00 00 00"},
        {"01/01/0000", true, "00 00 01 01 00 00 00 00"},
        // Not MM/DD/YYYY: the unknown date, never octets made of other characters.
        {"", false, "00 00 00 00 00 00 00 00"},
        {"Undefined", false, "00 00 00 00 00 00 00 00"},
        {"3/9/2021", false, "00 00 00 00 00 00 00 00"},
        {"03/09/21", false, "00 00 00 00 00 00 00 00"},
        {"13/09/2021", false, "00 00 00 00 00 00 00 00"},
        {"03/00/2021", false, "00 00 00 00 00 00 00 00"},
        {"03-09-2021", false, "00 00 00 00 00 00 00 00"},
        {"03/09/2O21", false, "00 00 00 00 00 00 00 00"},
    };
    for (const Case& c : cases) {
        u_char out[8];
        // Prefilled with a non-zero byte, so a refused date passes only if the function itself
        // writes the eight zeros.
        std::memset(out, 0xAA, sizeof out);
        EXPECT_EQ(entPhysical_mfg_date(c.date, out), c.ok) << c.date;
        EXPECT_EQ(hex(std::string(reinterpret_cast<char*>(out), 8)), c.octets) << c.date;
    }
}

class EntityPhysical : public ::testing::Test {
  protected:
    // Registers the container types that netsnmp_container_find looks up in load, so it has to run
    // before it.
    void SetUp() override { netsnmp_container_init_list(); }
    void TearDown() override { SmBiosDeinit(); }
    // The row loaded from an SMBIOS image.
    std::vector<std::string> load(const SmbiosImage& img) {
        // Follows the order the data needs: the SMBIOS image is loaded first, then the table is
        // initialised, and the container load builds its row from the records. The bytes stay
        // alive until the row has been read.
        std::vector<uint8_t> bytes = img.image();
        EXPECT_EQ(SmBiosLoad(bytes.data(), static_cast<int>(bytes.size())), 0);
        netsnmp_arch_entityPhysical_init();
        netsnmp_container* c = netsnmp_container_find("entityPhysicalTest:table_container");
        EXPECT_NE(c, nullptr);
        EXPECT_EQ(entityPhysical_container_load(c), 0);
        EXPECT_EQ(CONTAINER_SIZE(c), 1u);
        // Sized 19 so that a column number is its own index, with slot 0 unused. The columns
        // holding numbers or OIDs are checked here, and their slots go back to the caller empty.
        std::vector<std::string> cols(19);
        const auto& def = entityPhysical_definition();
        void* e = CONTAINER_FIRST(c);
        // The size check above does not stop the test, so an empty container has to be caught here
        // before the cells are read.
        if (e != nullptr) {
            EXPECT_EQ(number(def, e, 1), 1);
            for (unsigned col : {2, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17, 18}) {
                cols[col] = cell(def, e, col);
            }
            EXPECT_EQ(oidCell(def, e, 3), (std::vector<oid>{0, 0}));
            EXPECT_EQ(number(def, e, 4), 0);
            EXPECT_EQ(number(def, e, 5), 4);
            EXPECT_EQ(number(def, e, 6), -1);
            EXPECT_EQ(number(def, e, 16), 1);
        }
        // The row goes first, because freeing a net-snmp container does not free the entries in
        // it.
        mib_table_clear(c);
        CONTAINER_FREE(c);
        return cols;
    }
};

TEST_F(EntityPhysical, RowFromTheSystemAndBiosRecords) {
    SmbiosImage img;
    // Each pair is an offset in the record and the byte stored there. For the texts that byte is a
    // string number counted from 1, so offset 8 with value 3 selects the third string, the release
    // date.
    img.add(0, 24, 0x0000, {{4, 1}, {5, 2}, {8, 3}, {9, 0xFF}},
            {"Vantrel", "K9A v2.14", "03/09/2021"});
    // UUID bytes 8..23; time-high 0x4d32 keeps the little-endian reading.
    img.add(1, 27, 0x0100, {{4, 1},     {5, 2},     {6, 3},     {7, 4},     {8, 0x37},  {9, 0x31},
                            {10, 0x38}, {11, 0x33}, {12, 0x36}, {13, 0x38}, {14, 0x32}, {15, 0x4d},
                            {16, 0x32}, {17, 0x34}, {18, 0x33}, {19, 0x35}, {20, 0x30}, {21, 0x34},
                            {22, 0x34}, {23, 0x46}, {24, 6},    {25, 5},    {26, 6}},
            {"Vantrel", "KX360 Kilo9", "Rev B", "SN-0123456789012345678901234567890123", "SKU",
             "Family"});
    auto cols = load(img);
    // The description is the manufacturer and the product name joined by one blank, the same two
    // texts that columns 12 and 13 give separately.
    EXPECT_EQ(cols[2], "Vantrel KX360 Kilo9");
    EXPECT_EQ(cols[7], "smbios");
    EXPECT_EQ(cols[9], "K9A v2.14");
    EXPECT_EQ(cols[11], "SN-0123456789012345678901234567");  // 31 characters
    EXPECT_EQ(cols[12], "Vantrel");
    EXPECT_EQ(cols[13], "KX360 Kilo9");
    EXPECT_EQ(hex(cols[17]), "07 E5 03 09 00 00 00 00");
    // The first three groups are little-endian numbers: bytes 37 31 38 33 become 33383137, 36 38
    // become 3836 and 32 4d become 4d32. The last two groups keep the byte order, so 32 34 stays
    // 3234.
    EXPECT_EQ(cols[18], "urn:uuid:33383137-3836-4d32-3234-333530343446");
    for (unsigned col : {8, 10, 14, 15}) EXPECT_EQ(cols[col], "") << col;
}

TEST_F(EntityPhysical, WithoutASystemRecordTheTextsStayEmpty) {
    SmbiosImage img;
    img.add(0, 24, 0x0000, {{4, 1}, {5, 2}, {8, 3}}, {"Vantrel", "K9A v2.14", "03/09/2021"});
    auto cols = load(img);
    // The blank that joins manufacturer and product remains although both are empty.
    EXPECT_EQ(cols[2], " ");
    EXPECT_EQ(cols[9], "");  // the BIOS record is not read either
    EXPECT_EQ(cols[11], "");
    EXPECT_EQ(hex(cols[17]), "00 00 00 00 00 00 00 00");
    // The prefix is written even when there is no UUID to follow it, so a reader of this column
    // must not take a non-empty text as a sign that the UUID is known.
    EXPECT_EQ(cols[18], "urn:uuid:");
}

TEST(EntityLogicalParse, FirstLineMustNameXml) {
    // Empty output passes this check. The parser then reads it as a disabled agent, as the last
    // case of SnmpListing shows.
    EXPECT_TRUE(entLogical_snmp_output_ok(""));
    EXPECT_TRUE(entLogical_snmp_output_ok("<?xml version=\"1.0\"?>\n<output>\n"));
    EXPECT_FALSE(entLogical_snmp_output_ok("   Enable: true\n"));
    // XML on a later line does not count, so an error message printed ahead of the listing makes
    // the whole output unusable.
    EXPECT_FALSE(entLogical_snmp_output_ok("Error: Unknown command\n<?xml?>\n"));
}

TEST(EntityLogicalParse, SnmpListing) {
    struct Case {
        std::string xml;
        int enabled;
        const char* community;
        const char* engineId;
        const char* contextEngineId;
    } cases[] = {
        // SNMPv3 users: the engine ID is the context engine ID.
        {snmpXml("kilo9ro", true, "00000063000000a1c0a8280b", "zmtmon/abc/-/auth"), 1, "kilo9ro",
         "00000063000000a1c0a8280b", "00000063000000a1c0a8280b"},
        // No users (a remote user does not count): no context engine ID.
        {snmpXml("kilo9ro", true, "00000063000000a1c0a8280b", nullptr), 1, "kilo9ro",
         "00000063000000a1c0a8280b", ""},
        // Disabled: nothing of the configuration is taken.
        {snmpXml("kilo9ro", false, "00000063000000a1c0a8280b", "zmtmon/abc/-/auth"), 0, "", "", ""},
        // No community configured.
        {snmpXml(nullptr, true, "80001f88", nullptr), 1, "", "80001f88", ""},
        // A community longer than its field is cut to 127 characters.
        {snmpXml(std::string(200, 'c').c_str(), true, "e", nullptr), 1,
         "ccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc"
         "cccccccccccccccccccccccccccccccccccccccc",
         "e", ""},
        {"", 0, "", "", ""},
    };
    for (const Case& c : cases) {
        EntLogicalConfig cfg;
        // Filled with a non-zero byte so that a field the parser forgets to set shows up. It has
        // to set them even for a disabled agent and for an empty text.
        std::memset(&cfg, 0x5A, sizeof cfg);
        entLogical_parse_snmp_xml(c.xml, &cfg);
        EXPECT_EQ(cfg.snmpEnabled, c.enabled) << c.xml;
        EXPECT_STREQ(cfg.community, c.community) << c.xml;
        EXPECT_STREQ(cfg.engineId, c.engineId) << c.xml;
        EXPECT_STREQ(cfg.contextEngineId, c.contextEngineId) << c.xml;
        EXPECT_STREQ(cfg.contextName, "");
    }
}

TEST(EntityLogicalParse, ManagementAddress) {
    // The interface line comes first in the script's output, and the parser has to pass over it to
    // reach the IPv4 line. Some cases leave it out to show that it is not required.
    const char* intf = "{'Name': 'vmk0', 'Enabled': True, 'MTU': 1500}\n";
    struct Case {
        std::string text;
        bool found;
        const char* address;
        const char* protocol;
        bool ipv6;
    } cases[] = {
        {std::string(intf) + "IPv4: [{'Address': '192.168.40.11', 'Netmask': '255.255.255.0'}]\n"
                             "IPv6: [{'Address': '2001:db8:40::11', 'Prefix': 64}]\n",
         true, "192.168.40.11", "IPv4", false},
        // Python 2 texts: the 'u' of unicode strings goes.
        {"IPv4: [{u'Address': u'10.1.2.3', u'Netmask': u'255.0.0.0'}]\n", true, "10.1.2.3", "IPv4",
         false},
        // No IPv4 address: the first IPv6 address that is not link-local.
        {std::string(intf) +
             "IPv4: []\n"
             "IPv6: [{'Address': 'fe80::9640:c9ff:fe3a:2b11', 'Prefix': 64}, {'Prefix': 64}, "
             "{'Address': '2001:db8:40::11', 'Prefix': 64}, {'Address': '2001:db8:40::12'}]\n",
         true, "2001:db8:40::11", "IPv6", true},
        // Only link-local IPv6 and no IPv4: no address.
        {std::string(intf) +
             "IPv4: []\n"
             "IPv6: [{'Address': 'fe80::1', 'Prefix': 64}, {'Address': 'fe80::2'}]\n",
         false, "", "", false},
        // The line after the IPv4 line is not the IPv6 one.
        {"IPv4: []\nsomething else\nIPv6: [{'Address': '2001:db8::1'}]\n", false, "", "", false},
        // No IPv4 line at all.
        {"IPv6: [{'Address': '2001:db8::1'}]\n", false, "", "", false},
        {"", false, "", "", false},
        {"IPv4: [{'Address':\n", false, "", "", false},
    };
    // An IPv4 address wins whenever there is one. With an empty IPv4 list the line directly after
    // it must be the IPv6 line; there, entries without an address and those starting with fe80 are
    // passed over and the first one left is taken.
    for (const Case& c : cases) {
        EntLogicalAddress a;
        // Cleared here, so the cases without an address hold whether the parser empties the texts
        // or leaves them alone.
        std::memset(&a, 0, sizeof a);
        EXPECT_EQ(entLogical_parse_intf(c.text, &a), c.found) << c.text;
        EXPECT_STREQ(a.tAddress, c.address) << c.text;
        EXPECT_STREQ(a.protocol, c.protocol) << c.text;
        EXPECT_EQ(a.ipv6, c.ipv6) << c.text;
    }
}

// The logical row through the loader, with the default profile's simulated localcli and python
// on a host root whose configuration the tests change.
class EntityLogical : public SimRootTest {
  protected:
    void SetUp() override {
        SimRootTest::SetUp();
        // 120 s of the suite's clock pass in 2.4 s, so a load on a busy machine stays inside one
        // poll period.
        setenv("ORU_SIM_SPEED", "50", 1);
        oruClockReload();
        netsnmp_container_init_list();
        // mkdir creates one level at a time, so a parent has to stand before its children in this
        // list. The results are ignored because a directory that is already there is fine.
        for (const char* d : {"/etc/vmware", "/simdata/localcli", "/simdata/python", "/opt",
                              "/opt/orud", "/opt/orud/data"}) {
            mkdir(path(d).c_str(), 0755);
        }
        std::string profile = std::string(ORU_SOURCE_DIR) + "/sim/hosts/default";
        // The copies are chained with && so that a single failed one makes the status non-zero and
        // stops the set-up. The quotes keep paths with blanks in one piece.
        std::string cmd = "cp '" + profile + "/sbin/localcli' '" + path("/sbin/") + "' && cp '" +
                          profile + "/bin/python' '" + path("/bin/") + "' && cp '" + profile +
                          "/simdata/localcli/system_snmp_get.sh' '" + path("/simdata/localcli/") +
                          "' && cp '" + profile + "/simdata/host.conf' '" + path("/simdata/") +
                          "' && cp '" + std::string(ORU_SOURCE_DIR) +
                          "/entityMIB/data/intf-mgmt.py' '" + path("/opt/orud/data/") + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        // The description in column 2 contains the distro text, so a result cached from another
        // host root must not be carried over.
        distroCacheReset();
        netsnmp_arch_entityLogical_init();
        container_ = netsnmp_container_find("entityLogicalTest:table_container");
        ASSERT_NE(container_, nullptr);
    }
    void TearDown() override {
        mib_table_clear(container_);
        CONTAINER_FREE(container_);
        unsetenv("ORU_SIM_SPEED");
        distroCacheReset();
        SimRootTest::TearDown();
    }
    // Writes the host's configuration with a modification time later than any before.
    void configure(bool enabled, const char* users) {
        writeFile("/etc/vmware/snmp.xml",
                  std::string("<config>\n<snmpSettings>\n<enable>") + (enabled ? "true" : "false") +
                      "</enable>\n<communities>kilo9ro</communities>\n<users>" + users +
                      "</users>\n<engineid>00000063000000a1c0a8280b</engineid>\n"
                      "</snmpSettings>\n</config>\n");
        // The first element sets the access time to now, the second the modification time to a
        // counter in whole seconds. Two writes within the same second would otherwise carry times
        // that cannot be told apart at that resolution.
        struct timespec t[2] = {{0, UTIME_NOW}, {++stamp_, 0}};
        utimensat(AT_FDCWD, path("/etc/vmware/snmp.xml").c_str(), t, 0);
    }
    void interfaces(const std::string& text) { writeFile("/simdata/python/intf-mgmt.txt", text); }
    // Reloads the container as the cache does; the row's cells, empty when there is no row.
    std::vector<std::string> load() {
        mib_table_clear(container_);
        EXPECT_EQ(entityLogical_container_load(container_), 0);
        std::vector<std::string> cols;
        void* e = CONTAINER_FIRST(container_);
        // An empty result stands for a table without a row, which lets the tests check for a
        // disabled agent with empty() and for a row with a size of 9.
        if (e == nullptr) return cols;
        EXPECT_EQ(CONTAINER_SIZE(container_), 1u);
        const auto& def = entityLogical_definition();
        cols.resize(9);
        cols[1] = std::to_string(number(def, e, 1));
        for (unsigned col : {2, 4, 5, 7, 8}) cols[col] = cell(def, e, col);
        for (unsigned col : {3, 6}) {
            // OIDs become dotted text with a leading dot, so {1, 3, 6} reads ".1.3.6".
            for (oid o : oidCell(def, e, col)) cols[col] += "." + std::to_string(o);
        }
        return cols;
    }
    // One second more than the 120-second poll period. At the speed set above it takes about 2.4
    // seconds of real time.
    void nextPoll() { oruSleep(121); }
    // Expected texts take the distro part from getDistro, so they follow the profile's host.conf
    // and need no edit when it changes.
    std::string versionFullLong() {
        distro_id_t d;
        getDistro(&d);
        return d.versionFullLong;
    }
    netsnmp_container* container_ = nullptr;
    // Start of the modification-time counter. configure raises it before use and nothing resets it
    // within a test, so the times strictly increase.
    time_t stamp_ = 1700000000;
};

TEST_F(EntityLogical, RowOnlyWhileEnabledAndAtTheNextLoadAfterAChange) {
    configure(false, "zmtmon/abc/-/auth");
    interfaces("IPv4: [{'Address': '192.168.40.11'}]\n");
    // A user and an address are present here, so the disabled agent is the one reason for the
    // empty table.
    EXPECT_TRUE(load().empty());

    configure(true, "zmtmon/abc/-/auth");
    EXPECT_TRUE(load().empty()) << "within the poll period the data stay";
    nextPoll();
    auto cols = load();
    ASSERT_EQ(cols.size(), 9u);
    EXPECT_EQ(cols[1], "1");
    EXPECT_EQ(cols[2], versionFullLong() + " SNMP Agent over IPv4");
    EXPECT_EQ(cols[3], ".1.3.6.1.2.1");
    EXPECT_EQ(cols[4], "kilo9ro");
    EXPECT_EQ(cols[5], "192.168.40.11");
    // This OID is the standard transport domain for UDP over IPv4; the one ending in 2, used in
    // AddressFamilies, is for UDP over IPv6.
    EXPECT_EQ(cols[6], ".1.3.6.1.2.1.100.1.1");
    EXPECT_EQ(cols[7], "00000063000000a1c0a8280b");
    EXPECT_EQ(cols[8], "");

    // Without SNMPv3 users column 7 is empty.
    configure(true, "");
    nextPoll();
    cols = load();
    ASSERT_EQ(cols.size(), 9u);
    EXPECT_EQ(cols[7], "");

    configure(false, "");
    nextPoll();
    EXPECT_TRUE(load().empty());
}

TEST_F(EntityLogical, AddressFamilies) {
    configure(true, "");
    // Only link-local IPv6 and no IPv4: empty address, IPv4 domain.
    interfaces("{'Name': 'vmk0'}\nIPv4: []\nIPv6: [{'Address': 'fe80::1', 'Prefix': 64}]\n");
    // Has to be the first load of the test: with an address already known the loader would keep
    // it, and the empty case could not be seen.
    auto cols = load();
    ASSERT_EQ(cols.size(), 9u);
    EXPECT_EQ(cols[5], "");
    EXPECT_EQ(cols[6], ".1.3.6.1.2.1.100.1.1");
    EXPECT_EQ(cols[2], versionFullLong() + " SNMP Agent over IPv4");

    interfaces("IPv4: []\nIPv6: [{'Address': 'fe80::1'}, {'Address': '2001:db8:40::11'}]\n");
    nextPoll();
    cols = load();
    ASSERT_EQ(cols.size(), 9u);
    EXPECT_EQ(cols[5], "2001:db8:40::11");
    EXPECT_EQ(cols[6], ".1.3.6.1.2.1.100.1.2");
    EXPECT_EQ(cols[2], versionFullLong() + " SNMP Agent over IPv6");

    // An address no longer found: the last one stays, with its own domain.
    interfaces("IPv4: []\nIPv6: [{'Address': 'fe80::1'}]\n");
    nextPoll();
    cols = load();
    ASSERT_EQ(cols.size(), 9u);
    EXPECT_EQ(cols[5], "2001:db8:40::11");
    // The domain must stay with the address it was found with. Falling back to the IPv4 domain
    // here would describe an IPv6 address wrongly.
    EXPECT_EQ(cols[6], ".1.3.6.1.2.1.100.1.2");
}

TEST_F(EntityLogical, FailedCommandsKeepTheLastData) {
    configure(true, "");
    interfaces("IPv4: [{'Address': '192.168.40.11'}]\n");
    // Gives the loader good data to fall back on; the failures below are judged against this row.
    ASSERT_EQ(load().size(), 9u);

    // The listing is not XML: nothing changes, even with a newer configuration.
    writeScript("/simdata/localcli/system_snmp_get.sh", "echo 'Enable: false'\n");
    // Written anew so that the kept row cannot be explained by an unchanged file. If the failed
    // listing were read as a configuration, the row would disappear.
    configure(false, "");
    nextPoll();
    EXPECT_EQ(load().size(), 9u);

    // The interface script is missing and prints nothing: the address stays.
    writeScript("/simdata/localcli/system_snmp_get.sh",
                "echo '<?xml version=\"1.0\"?>'\necho '<field name=\"enable\">'\n"
                "echo '<boolean>true</boolean>'\n");
    configure(true, "");
    unlink(path("/opt/orud/data/intf-mgmt.py").c_str());
    nextPoll();
    auto cols = load();
    ASSERT_EQ(cols.size(), 9u);
    EXPECT_EQ(cols[5], "192.168.40.11");
}

TEST_F(EntityLogical, NoConfigurationFileMeansDisabled) {
    // configure is not called, so there is no snmp.xml on this host root although an address is
    // available.
    interfaces("IPv4: [{'Address': '192.168.40.11'}]\n");
    EXPECT_TRUE(load().empty());
}

// The product's interface script, run by the build machine's python3 over a localcli that
// answers in the host's python format: its output is what the address parser reads.
TEST_F(EntityLogical, InterfaceScriptOutputFitsTheParser) {
    if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
    // vmk0 carries the Management tag and has no IPv4 address, so its IPv6 addresses count. The
    // address of vmk1 is listed first and must be passed over, as must the link-local one of vmk0.
    // A command line not listed here fails with status 1, so a changed call in the script does not
    // go unnoticed.
    writeScript("/bin/localcli",
                "case \"$*\" in\n"
                "  '--formatter=python network ip interface list')\n"
                "    echo \"[{'Name': 'vmk0', 'MAC Address': '00:50:56:6a:1b:2c', 'Enabled': "
                "True, 'MTU': 1500}, {'Name': 'vmk1', 'Enabled': True, 'MTU': 9000}]\" ;;\n"
                "  '--formatter=python network ip interface tag get -i vmk0') echo \"{'Tags': "
                "['Management']}\" ;;\n"
                "  '--formatter=python network ip interface tag get -i vmk1') echo \"{'Tags': "
                "['VMotion']}\" ;;\n"
                "  '--formatter=python network ip interface ipv4 get -i vmk0') echo \"[]\" ;;\n"
                "  '--formatter=python network ip interface ipv6 address list')\n"
                "    echo \"[{'Interface': 'vmk1', 'Address': '2001:db8:9::1', 'Netmask': 64}, "
                "{'Interface': 'vmk0', 'Address': 'fe80::250:56ff:fe6a:1b2c', 'Netmask': 64, "
                "'Type': 'STATIC', 'Status': 'PREFERRED'}, {'Interface': 'vmk0', 'Address': "
                "'2001:db8:40::11', 'Netmask': 64}]\" ;;\n"
                "  *) echo \"Error: $*\" >&2; exit 1 ;;\n"
                "esac\n");
    std::string cmd = "PATH='" + path("/bin") + "':\"$PATH\" python3 '" +
                      path("/opt/orud/data/intf-mgmt.py") + "' > '" + path("/simdata/out.txt") +
                      "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::string out = readFile("/simdata/out.txt");
    EntLogicalAddress a;
    std::memset(&a, 0, sizeof a);
    ASSERT_TRUE(entLogical_parse_intf(out, &a)) << out;
    EXPECT_STREQ(a.tAddress, "2001:db8:40::11");
    EXPECT_TRUE(a.ipv6);
}
