// The installed software tables: release dates, classification, loaded-module marking and the
// two loaders over the software inventory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "common/sw_inventory.h"
#include "tests/unit/sim_root.h"
#include "tests/unit/table_cells.h"
#include "zmtHost/libzmthost/swver.h"
#include "zmtHost/zmtHostSoftware.h"

namespace {

using Octets = std::array<u_char, 8>;

// The buffer starts as 0xEE in every octet, so one that swver_release_date() leaves unwritten
// shows up as a mismatch instead of passing for a zero.
Octets dateOf(const char* text) {
    Octets o;
    o.fill(0xEE);
    swver_release_date(text, o.data());
    return o;
}

// Clearing the record first leaves every field that is not given here as zero bytes, so
// classification sees only the name and vendor under test.
sw_table record(const char* name, const char* vendor) {
    sw_table r;
    std::memset(&r, 0, sizeof r);
    std::snprintf(r.name, sizeof r.name, "%s", name);
    std::snprintf(r.vendor, sizeof r.vendor, "%s", vendor);
    return r;
}

// Summary and version are built from the name, so a test can predict them: "nenic" gives "Summary
// of nenic" and "1.0-nenic". The values go into the XML unescaped, so they must not contain
// characters such as & or <.
std::string bulletin(const std::string& name, const std::string& vendor, const std::string& date) {
    return "<bulletin>\n  <vendor>" + vendor + "</vendor>\n  <summary>Summary of " + name +
           "</summary>\n  <releaseDate>" + date + "</releaseDate>\n  <componentNameSpec name=\"" +
           name + "\" uiString=\"" + name + "\"/>\n  <componentVersionSpec version=\"1.0-" + name +
           "\" uiString=\"x\"/>\n</bulletin>\n";
}

}  // namespace

// The year takes two octets, high one first: 0x07E3 is 7 * 256 + 227 = 2019. Month, day, hour,
// minute and second follow with one octet each, and the last octet stays 0 because fractions are
// dropped. Parts missing from the text become 0, and text that is no date, or a null pointer,
// gives eight zeros.
TEST(SwVerDate, ReleaseDatesAsDateAndTime) {
    struct Case {
        const char* text;
        Octets want;
    } cases[] = {
        {"2019-11-05T08:09:10.123456", {0x07, 0xE3, 0x0B, 0x05, 0x08, 0x09, 0x0A, 0x00}},
        {"2020-04-01T12:34:56.789", {0x07, 0xE4, 0x04, 0x01, 0x0C, 0x22, 0x38, 0x00}},
        {"2023-05-03T00:00:00", {0x07, 0xE7, 0x05, 0x03, 0x00, 0x00, 0x00, 0x00}},
        {"2019-11-05", {0x07, 0xE3, 0x0B, 0x05, 0x00, 0x00, 0x00, 0x00}},  // no time part
        {"2019-11-05T08:09", {0x07, 0xE3, 0x0B, 0x05, 0x08, 0x09, 0x00, 0x00}},
        {"2019-11", {0x07, 0xE3, 0x0B, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"", {0, 0, 0, 0, 0, 0, 0, 0}},
        {"unknown", {0, 0, 0, 0, 0, 0, 0, 0}},
        {"2021-03-08T10:42:17Z", {0x07, 0xE5, 0x03, 0x08, 0x0A, 0x2A, 0x11, 0x00}},
    };
    for (const auto& c : cases) EXPECT_EQ(dateOf(c.text), c.want) << c.text;
    EXPECT_EQ(dateOf(nullptr), Octets{});
}

// Status depends on the vendor being exactly "Vantrel"; kind and location also depend on the name.
// hrSWInst_type() applies its own order: "Vantrel-orud-zarn" has the same kind 3 as "Vantrel-orud"
// but type 3 instead of 4, so the type cannot be derived from the kind.
TEST(SwVerClassify, KindStatusAndLocation) {
    struct Case {
        const char* name;
        const char* vendor;
        int status, kind;
        const char* location;
        int hrType;
    } cases[] = {
        {"Vantrel-orud", "Vantrel", 2, 3, "/opt", 4},
        {"Vantrel-vlx-tools", "Vantrel", 2, 3, "/opt", 4},
        {"Vantrel-zarnio", "Vantrel", 2, 2, "/usr/lib/vmware/vmkmod", 3},
        {"Vantrel-dwp", "Vantrel", 2, 2, "/usr/lib/vmware/vmkmod", 3},
        {"Vantrel-orud-zarn", "Vantrel", 2, 3, "/opt", 3},  // agent before driver
        {"Vantrel-oru", "Vantrel", 2, 5, "/opt", 4},
        {"Broadcom-ELX-IMA-plugin", "VMware, Inc.", 3, 5, "/usr/lib64/vmware", 3},
        {"elx-libelxima", "Broadcom", 3, 5, "/usr/lib64/vmware", 3},
        {"Intel-i40en", "Intel", 3, 2, "/usr/lib/vmware/vmkmod", 3},
        {"Vantrel-orud", "Vantrel Inc.", 3, 2, "/usr/lib/vmware/vmkmod", 3},  // exact vendor
        {"", "", 3, 2, "/usr/lib/vmware/vmkmod", 3},
    };
    for (const auto& c : cases) {
        sw_table r = record(c.name, c.vendor);
        swverClass k = swver_classify(r);
        EXPECT_EQ(k.status, c.status) << c.name << " / " << c.vendor;
        EXPECT_EQ(k.kind, c.kind) << c.name << " / " << c.vendor;
        EXPECT_STREQ(k.location, c.location) << c.name << " / " << c.vendor;
        EXPECT_EQ(hrSWInst_type(r), c.hrType) << c.name << " / " << c.vendor;
    }
}

// A module line is reduced to its first word, with leading blanks skipped, and that word has to
// equal the whole row name. A blank line gives an empty word, which marks nothing.
TEST(SwVerModules, FirstWordMarksRowsOfExactlyThatName) {
    EXPECT_EQ(swver_module_name("nenic                true        true\n"), "nenic");
    EXPECT_EQ(swver_module_name("  lpfc\n"), "lpfc");
    EXPECT_EQ(swver_module_name("\n"), "");

    sw_table a = record("nenic", "Cisco");
    sw_table b = record("nenic-extra", "Cisco");
    sw_table c = record("Broadcom-ELX-IMA-plugin", "VMware, Inc.");
    swverEntry* rows[] = {swver_entry_new(1, a), swver_entry_new(2, b), swver_entry_new(3, c)};
    for (auto* r : rows) ASSERT_NE(r, nullptr);
    // The status before marking is checked so that the 2 found later is known to come from
    // swver_mark_module().
    EXPECT_EQ(rows[0]->status, 3);
    swver_mark_module(rows, 3, swver_module_name("nenic                true        true\n"));
    swver_mark_module(rows, 3, "Broadcom-ELX-IMA-plugin");
    swver_mark_module(rows, 3, "");
    EXPECT_EQ(rows[0]->status, 2);
    EXPECT_EQ(rows[0]->kind, 2);
    EXPECT_EQ(rows[1]->status, 3);  // not exactly the module's name
    EXPECT_EQ(rows[2]->status, 2);
    EXPECT_EQ(rows[2]->kind, 2);
    // Marking changes status and kind only; the location keeps the value the row got from its
    // classification.
    EXPECT_STREQ(rows[2]->location, "/usr/lib64/vmware");
    // These rows were never put into a container, so the test owns them and frees each one.
    for (auto* r : rows) std::free(r);
}

// Builds a software inventory and a fake localcli in the simulated root for both loaders. swver_
// is the library's container and is only emptied, while inst_ belongs to the test and is freed
// with it.
class SwVerLoad : public SimRootTest {
  protected:
    void SetUp() override {
        SimRootTest::SetUp();
        // Parents come before children because mkdir() creates a single level at a time.
        for (const char* d : {"/var/db", "/var/db/esximg", "/var/db/esximg/bulletins"}) {
            mkdir(path(d).c_str(), 0755);
        }
        netsnmp_container_init_list();
        // The loaders depend on the inventory lock that this call sets up; without it they return
        // -1.
        init_sw_installed_table();
        swver_ = netsnmp_swver_table_container();
        ASSERT_NE(swver_, nullptr);
        inst_ = netsnmp_container_find("hrSWInstalledTable:table_container");
        ASSERT_NE(inst_, nullptr);
        // The default list holds just the two heading lines, so no component counts as a loaded
        // module until a test replaces it.
        modules(
            "Name       Is Loaded  Is Enabled\n"
            "---------  ---------  ----------\n");
    }
    void TearDown() override {
        netsnmp_swver_table_container_free_items(swver_);
        mib_table_clear(inst_);
        CONTAINER_FREE(inst_);
        deinit_sw_installed_table();
        SimRootTest::TearDown();
    }
    void modules(const std::string& text) {
        writeFile("/simdata/modules.txt", text);
        // The script fails for any other arguments, so a loader that asked localcli for something
        // else would get no module list.
        writeScript("/sbin/localcli",
                    "[ \"$*\" = 'system module list' ] || exit 1\n"
                    "cat \"$ORU_HOST_ROOT/simdata/modules.txt\"\n");
    }
    // Writing the same file name again replaces the component. The tests expect rows in the order
    // a.xml, b.xml, c.xml.
    void component(const std::string& file, const std::string& name, const std::string& vendor,
                   const std::string& date) {
        writeFile("/var/db/esximg/bulletins/" + file, bulletin(name, vendor, date));
    }
    netsnmp_container* swver_ = nullptr;
    netsnmp_container* inst_ = nullptr;
};

TEST_F(SwVerLoad, RowsInInventoryOrderWithTheirColumns) {
    component("a.xml", "Intel-i40en", "Intel", "2022-11-21T00:00:00");
    component("b.xml", "Vantrel-orud", "Vantrel", "2019-11-05T08:09:10.123456");
    component("c.xml", "Vantrel-zarnio", "Vantrel", "2023-08-14");
    EXPECT_EQ(netsnmp_swver_table_container_load(swver_), 0);
    const auto& def = zmtHoSwVer_definition();
    auto rows = containerRows<swverEntry>(swver_);
    ASSERT_EQ(rows.size(), 3u);
    const swverEntry* orud = rows[1];
    EXPECT_EQ(tableCell(def, orud, 1).number, 2);
    EXPECT_EQ(tableCell(def, orud, 2).number, 2);
    EXPECT_EQ(tableCell(def, orud, 3).number, 3);
    EXPECT_EQ(cellText(def, orud, 4), "Vantrel-orud");
    EXPECT_EQ(cellText(def, orud, 5), "Summary of Vantrel-orud");
    // The length is given explicitly because the octets contain a zero, at which a plain C string
    // would end.
    EXPECT_EQ(cellText(def, orud, 6), std::string("\x07\xE3\x0B\x05\x08\x09\x0A\x00", 8));
    EXPECT_EQ(cellText(def, orud, 7), "/opt");
    EXPECT_EQ(cellText(def, orud, 8), "1.0-Vantrel-orud");
    EXPECT_EQ(cellText(def, orud, 9), "1.0-Vantrel-orud");
    EXPECT_FALSE(tableCell(def, orud, 10).isSet);
    EXPECT_EQ(tableCell(def, rows[0], 2).number, 3);
    EXPECT_EQ(tableCell(def, rows[0], 3).number, 2);
    EXPECT_EQ(cellText(def, rows[2], 7), "/usr/lib/vmware/vmkmod");

    // The rows of the first table stay loaded during this call, so the loop below can check that
    // both tables give the same number, name and date octets to each component.
    EXPECT_EQ(netsnmp_arch_swinst_container_load(inst_), 0);
    const auto& hr = hrSWInstalledTable_definition();
    auto inst = containerRows<hrSWInstalledEntry>(inst_);
    ASSERT_EQ(inst.size(), 3u);
    int types[] = {3, 4, 3};
    for (size_t i = 0; i < inst.size(); ++i) {
        EXPECT_EQ(tableCell(hr, inst[i], 1).number, static_cast<long>(i + 1));
        EXPECT_EQ(cellText(hr, inst[i], 2), rows[i]->name);
        MibValue id = tableCell(hr, inst[i], 3);
        ASSERT_EQ(id.length, 2 * sizeof(oid));
        EXPECT_EQ(static_cast<const oid*>(id.data)[0], 0u);
        EXPECT_EQ(tableCell(hr, inst[i], 4).number, types[i]);
        EXPECT_EQ(cellText(hr, inst[i], 5), cellText(def, rows[i], 6));
        EXPECT_FALSE(tableCell(hr, inst[i], 6).isSet);
    }
    EXPECT_EQ(cellText(hr, inst[2], 5), std::string("\x07\xE7\x08\x0E\0\0\0\0", 8));
}

TEST_F(SwVerLoad, InstalledNamesAreCutTo64Octets) {
    std::string name(100, 'n');
    component("a.xml", name, "Intel", "2022-11-21T00:00:00");
    EXPECT_EQ(netsnmp_arch_swinst_container_load(inst_), 0);
    auto inst = containerRows<hrSWInstalledEntry>(inst_);
    ASSERT_EQ(inst.size(), 1u);
    EXPECT_EQ(cellText(hrSWInstalledTable_definition(), inst[0], 2), name.substr(0, 64));
}

// Being listed turns nenic from status 3 to 2 while its kind was 2 already. The plugin is not in
// the list and keeps 3 and 5, and "vmkernel" matches no component and adds no row.
TEST_F(SwVerLoad, AnotherVendorsDriverListedAsModuleIsLoaded) {
    component("a.xml", "nenic", "Cisco", "2021-03-08T10:42:17");
    component("b.xml", "Broadcom-ELX-IMA-plugin", "VMware, Inc.", "2023-05-03");
    component("c.xml", "lpfc-extra", "Broadcom", "2023-05-03");
    modules(
        "Name       Is Loaded  Is Enabled\n"
        "---------  ---------  ----------\n"
        "vmkernel        true        true\n"
        "nenic           true        true\n"
        "lpfc            true        true\n");
    netsnmp_swver_table_container_load(swver_);
    auto rows = containerRows<swverEntry>(swver_);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]->status, 2);
    EXPECT_EQ(rows[0]->kind, 2);
    EXPECT_EQ(rows[1]->status, 3);
    EXPECT_EQ(rows[1]->kind, 5);
    EXPECT_EQ(rows[2]->status, 3);  // "lpfc" is not its name
}

// An empty inventory is a successful load with result 0, unlike a missing lock, which gives -1.
// The module list marks existing rows but never creates one.
TEST_F(SwVerLoad, AnEmptyBulletinDirectoryLeavesBothTablesEmpty) {
    modules("nenic true true\n");
    EXPECT_EQ(netsnmp_swver_table_container_load(swver_), 0);
    EXPECT_EQ(netsnmp_arch_swinst_container_load(inst_), 0);
    EXPECT_EQ(CONTAINER_SIZE(swver_), 0u);
    EXPECT_EQ(CONTAINER_SIZE(inst_), 0u);
}

TEST_F(SwVerLoad, EachLoadReReadsTheInventory) {
    component("a.xml", "Intel-i40en", "Intel", "2022-11-21");
    netsnmp_swver_table_container_load(swver_);
    EXPECT_EQ(CONTAINER_SIZE(swver_), 1u);
    // Emptying the container first means the later count of 2 is the result of one load, with the
    // first component read again beside the new one.
    netsnmp_swver_table_container_free_items(swver_);
    component("b.xml", "nenic", "Cisco", "2021-03-08");
    netsnmp_swver_table_container_load(swver_);
    netsnmp_arch_swinst_container_load(inst_);
    EXPECT_EQ(CONTAINER_SIZE(swver_), 2u);
    EXPECT_EQ(CONTAINER_SIZE(inst_), 2u);
}

TEST_F(SwVerLoad, WithoutTheInventoryLockNothingLoads) {
    component("a.xml", "Intel-i40en", "Intel", "2022-11-21");
    // TearDown() calls this once more, so deinit_sw_installed_table() has to tolerate a second
    // call.
    deinit_sw_installed_table();  // no lock
    EXPECT_EQ(netsnmp_swver_table_container_load(swver_), -1);
    EXPECT_EQ(netsnmp_arch_swinst_container_load(inst_), -1);
    EXPECT_EQ(CONTAINER_SIZE(swver_), 0u);
    EXPECT_EQ(CONTAINER_SIZE(inst_), 0u);
}
