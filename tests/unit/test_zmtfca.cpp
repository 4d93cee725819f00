// The Fibre Channel data access: configuration lines, text trimming, port state to status and
// condition, the first-state logic, the host adapter list's correction, and the access layer
// over the simulated vendor library.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "sim_root.h"
#include "zmtFca/data_access/fca_vmware.h"
#include "zmtFca/data_access/hba_access.h"

namespace {

// Tests the Fibre Channel access from its text functions up to complete port records. The first
// tests run pure functions over tables; the HbaAccessTest ones build a root with a configuration,
// a simulated vendor library and state files for an adapter and its ports. There HBA_LoadLibrary
// reads the configuration, adapters are reached through handles that name their library, and
// updateFcHbaTable fills g_fca and corrects it from the host's adapter list. The library table and
// g_fca outlive a test, so they are released before the root goes away.
TEST(FcaConf, Lines) {
    struct Case {
        const char* line;
        bool ok;
        const char* name;
        const char* path;
    } cases[] = {
        {"lib\t/opt/x/libx.so", true, "lib", "/opt/x/libx.so"},
        {"lib /opt/x/libx.so\n", true, "lib", "/opt/x/libx.so"},
        {"lib\t  \t /opt/x/lib-x_1.so", true, "lib", "/opt/x/lib-x_1.so"},
        {"lib /opt/x/libx.so;rm -rf /", true, "lib", "/opt/x/libx.so"},
        {"lib\t/opt/a b", true, "lib", "/opt/a"},
        {"# lib /opt/x.so", false, "", ""},
        {"", false, "", ""},
        {"lib", false, "", ""},
        {"\t/opt/x.so", false, "", ""},
        {"lib\t", false, "", ""},
        {"lib\t$HOME", false, "", ""},
    };
    for (const Case& c : cases) {
        // Cleared for each line, and compared only where the line is accepted; a refused line
        // promises nothing about the two fields.
        char name[64] = "", path[256] = "";
        EXPECT_EQ(hba_conf_parse_line(c.line, name, sizeof name, path, sizeof path), c.ok)
            << c.line;
        if (c.ok) {
            EXPECT_STREQ(name, c.name) << c.line;
            EXPECT_STREQ(path, c.path) << c.line;
        }
    }
    // A name longer than its field is cut, never overrun.
    std::string longName(100, 'n');
    char name[64], path[256];
    ASSERT_TRUE(hba_conf_parse_line(longName + " /x.so", name, sizeof name, path, sizeof path));
    // The 100 characters are cut to 63 because the 64-byte field also holds the terminating null.
    EXPECT_EQ(std::strlen(name), 63u);
}

TEST(FcaData, Trim) {
    // Runs of spaces shrink to one, and trailing blanks and control characters go. A trailing ~
    // goes too, although it is printable.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"Emulex  Corporation   ", "Emulex Corporation"},
        {"14.0.490.0\n\r\t", "14.0.490.0"},
        {"abc~\x7f", "abc"},
        {"   ", ""},
        {"", ""},
        {"a    b     c", "a b c"},
    };
    for (const Case& c : cases) {
        char buf[64];
        // The trim works in place, so it gets a writable copy; a string literal must not be
        // modified.
        std::snprintf(buf, sizeof buf, "%s", c.in);
        fca_trim(buf);
        EXPECT_STREQ(buf, c.out) << c.in;
    }
}

TEST(FcaData, WwnText) {
    const uint8_t w[8] = {0x20, 0x00, 0x00, 0x90, 0xfa, 0x8b, 0x1c, 0x2e};
    // Eight bytes give 16 hex digits, and the terminating null makes 17.
    char t[17];
    fca_wwn_text(w, t);
    EXPECT_STREQ(t, "20000090fa8b1c2e");
}

TEST(FcaData, StatusAndCondition) {
    // Together the two tables lead from port state to condition: state 6 has status 7, which is
    // condition 4, while state 3 has status 5 and so condition 3.
    const int status[] = {0, 1, 2, 5, 5, 5, 7, 3, 0, 0};  // port states 0..9
    for (int s = 0; s <= 9; ++s) EXPECT_EQ(fca_port_status(s), status[s]) << s;
    const int condition[] = {4, 1, 2, 4, 4, 3, 4, 4, 4};  // statuses 0..8
    for (int s = 0; s <= 8; ++s) EXPECT_EQ(fca_status_condition(s), condition[s]) << s;
}

TEST(FcaData, FirstState) {
    FcHbaPort p{};
    // -1 stands for "nothing seen yet". The zero from the initialisation would not do, since 0 is
    // itself a port state.
    p.firstState = -1;
    // The steps share one port, whose history decides: state 6 is reported as 1 until the port has
    // once been online, and as 6 from then on. Reordering the rows changes the expected values.
    struct Step {
        int state;
        int reported;
    } steps[] = {
        {6, 1},          // link-down when first seen: unknown, not a failure
        {6, 1}, {2, 2},  // online once
        {6, 6},          // a later link-down is one
        {3, 3}, {2, 2},
    };
    for (const Step& s : steps) {
        p.portState = s.state;
        EXPECT_EQ(fca_reported_state(p), s.reported) << s.state;
    }
    // A new port, so the history built up above does not count.
    FcHbaPort q{};
    q.firstState = -1;
    q.portState = 3;
    EXPECT_EQ(fca_reported_state(q), 3);  // offline at first: reported as it is
}

TEST(FcaData, OsLinkParse) {
    FcOsLink l;
    ASSERT_TRUE(fca_os_link_parse(
        "vmhba2    lpfc       link-up     fc.20000090fa8b1c2e:10000090fa8b1c2e   Second Level",
        &l));
    EXPECT_EQ(l.driver, "lpfc");
    EXPECT_EQ(l.link, "link-up");
    // The fourth field holds two names, node before the colon and port after it; the port's is
    // kept because it identifies a single port.
    EXPECT_EQ(l.wwn, "10000090fa8b1c2e");
    ASSERT_TRUE(fca_os_link_parse("vmhba0 vmw_ahci link-n/a sata.vmhba0", &l));
    // The same object is parsed into again, so the name from the line before has to be cleared,
    // not just left unset.
    EXPECT_TRUE(l.wwn.empty());
    // Three fields are not enough; the line has to have the fourth.
    EXPECT_FALSE(fca_os_link_parse("vmhba2 lpfc link-up", &l));
    EXPECT_FALSE(fca_os_link_parse("", &l));
}

TEST(FcaData, OsLinkApply) {
    // The list can lower an online port to 6 and raise a port in state 0 to 2. An offline port
    // stays at 3, and a link-down one stays at 6 even when the list says "link-up".
    struct Case {
        int state;
        const char* link;
        int want;
    } cases[] = {
        {2, "link-up", 2},   {2, "link-n/a", 6}, {2, "link-down", 6}, {0, "link-up", 2},
        {9, "link-down", 6}, {3, "link-up", 3},  {3, "link-n/a", 3},  {6, "link-up", 6},
    };
    for (const Case& c : cases) {
        // The two ports differ only in the last digit of their names, and the list line names the
        // second, so a loose comparison would also change the first.
        FcHbaPort ports[2]{};
        for (FcHbaPort& p : ports) std::strcpy(p.driverName, "lpfc");
        std::strcpy(ports[0].portWwnText, "10000090fa8b1c2e");
        std::strcpy(ports[1].portWwnText, "10000090fa8b1c2f");
        ports[0].portState = ports[1].portState = c.state;
        FcOsLink l{"lpfc", c.link, "10000090fa8b1c2f"};
        fca_os_link_apply(l, ports, 2);
        EXPECT_EQ(ports[1].portState, c.want) << c.state << " " << c.link;
        EXPECT_EQ(ports[0].portState, c.state) << "another port changed";
    }
    // Another driver's line, or one without WWN, changes nothing.
    FcHbaPort p{};
    std::strcpy(p.driverName, "lpfc");
    std::strcpy(p.portWwnText, "10000090fa8b1c2e");
    p.portState = 2;
    // Everything but the driver matches here; the next line has the right driver but an empty
    // name. Neither may turn the port from 2 to 6.
    fca_os_link_apply(FcOsLink{"qlnativefc", "link-down", "10000090fa8b1c2e"}, &p, 1);
    fca_os_link_apply(FcOsLink{"lpfc", "link-down", ""}, &p, 1);
    EXPECT_EQ(p.portState, 2);
}

// The path as the configuration writes it; the file itself lies at path(kLib) under the test's
// root.
const char kLib[] = "/opt/vize64/lib/libzmtsimhba.so";

class HbaAccessTest : public SimRootTest {
  protected:
    void SetUp() override {
        SimRootTest::SetUp();
        // mkdir makes one level at a time, so each parent stands before its children.
        for (const char* d :
             {"/opt", "/opt/vize64", "/opt/vize64/lib", "/simdata/state", "/simdata/state/fc"}) {
            mkdir(path(d).c_str(), 0755);
        }
        // The library lies under the root as a laid-out root has it.
        std::string cp = std::string("cp '") + ORU_SIMHBA + "' '" + path(kLib) + "'";
        // A copy, so tests can change its permissions without touching the built library.
        ASSERT_EQ(std::system(cp.c_str()), 0);
    }
    // The library is unloaded while its file still exists under the root.
    void TearDown() override {
        HBA_FreeLibrary();
        SimRootTest::TearDown();
    }
    // One adapter with two ports, one online and one with its link down. Both name fc0 and differ
    // in port number and port name. It has to run before the library is loaded and asked for
    // adapters.
    void adapter() {
        writeFile("/simdata/state/fc/fc0",
                  "kind=adapter\nname=sim-0\nserial=SN1\ndriver=lpfc\nnode_wwn=20000090fa8b1c2e\n"
                  "subsystem=0c2a1f6a\npci=0000:5e:00.0\n");
        writeFile("/simdata/state/fc/vmhba2",
                  "adapter=fc0\nport=0\nwwpn=10000090fa8b1c2e\n"
                  "state=online\n");
        writeFile("/simdata/state/fc/vmhba3",
                  "adapter=fc0\nport=1\nwwpn=10000090fa8b1c2f\n"
                  "state=linkdown\n");
    }
};

TEST_F(HbaAccessTest, NoConfiguration) {
    EXPECT_EQ(HBA_LoadLibrary(), 1u);
    // Counting after a failed load is allowed and gives none.
    EXPECT_EQ(HBA_GetNumberOfAdapters(), 0u);
}

TEST_F(HbaAccessTest, AdaptersPortsAndExtension) {
    adapter();
    writeFile("/opt/vize64/hba.conf",
              std::string("# libraries\nmissing\t/opt/none.so\nsim\t") + kLib + "\n");
    ASSERT_EQ(HBA_LoadLibrary(), 0u);
    // A library that cannot be loaded keeps its place in the table, so the working one has index
    // 1.
    ASSERT_EQ(hba_library_count(), 2);
    EXPECT_EQ(hba_library(0)->status, HBA_LIB_NOT_LOADED);
    EXPECT_EQ(hba_library(1)->status, HBA_LIB_LOADED);
    ASSERT_EQ(HBA_GetNumberOfAdapters(), 1u);
    char name[HBA_ADAPTER_NAME_LEN];
    // Only index 0 exists; an index past the end gives 6 and not an empty name.
    EXPECT_EQ(HBA_GetAdapterName(1, name), 6u);
    ASSERT_EQ(HBA_GetAdapterName(0, name), 0u);
    EXPECT_STREQ(name, "sim-0");
    EXPECT_EQ(HBA_OpenAdapter("nothing"), 0u);
    HBA_HANDLE h = HBA_OpenAdapter(name);
    ASSERT_NE(h, 0u);
    // The upper bits hold the library's index and the lower 16 the vendor's own handle: library 1
    // with vendor handle 1 would be 0x10001.
    EXPECT_EQ(h >> 16, 1u);  // the library's index
    HBA_ADAPTERATTRIBUTES a{};
    ASSERT_EQ(HBA_GetAdapterAttributes(h, &a), 0u);
    EXPECT_EQ(a.NumberOfPorts, 2u);
    EXPECT_STREQ(a.SerialNumber, "SN1");
    HBA_PORTATTRIBUTES p{};
    ASSERT_EQ(HBA_GetAdapterPortAttributes(h, 1, &p), 0u);
    EXPECT_EQ(p.PortState, 6u);
    EXPECT_EQ(p.PortWWN.wwn[7], 0x2f);
    // Shifted down by 16 this is index 32, one past the largest table. The next handle names
    // library 5, within the table's range but not present.
    EXPECT_EQ(HBA_GetAdapterAttributes(0x200000, &a), 3u);  // above the valid handles
    EXPECT_EQ(HBA_GetAdapterAttributes(0x50001, &a), 3u);   // no such library
    EXPECT_EQ(HBA_GetAdapterAttributes(0x00001, &a), 1u);   // a library not loaded
    char lib[HBA_LIB_PATH_LEN];
    void* handle = nullptr;
    HBA_HANDLE vendor = 0;
    ASSERT_EQ(HBA_GetLibraryPath(0, lib, &handle, &vendor), 0u);
    EXPECT_STREQ(lib, kLib);
    // The vendor's handle is the combined one without the library index.
    EXPECT_EQ(vendor, h & 0xFFFF);
    HBA_CloseAdapter(h);
}

TEST_F(HbaAccessTest, UntrustedFiles) {
    adapter();
    // A relative path, or a library others may write, is not loaded.
    writeFile("/opt/vize64/hba.conf", std::string("rel\tlibzmtsimhba.so\nsim\t") + kLib + "\n");
    chmod(path(kLib).c_str(), 0775);
    // The load still succeeds because the configuration itself was readable; each refused library
    // stays listed as not loaded.
    ASSERT_EQ(HBA_LoadLibrary(), 0u);
    ASSERT_EQ(hba_library_count(), 2);
    EXPECT_EQ(hba_library(0)->status, HBA_LIB_NOT_LOADED);
    EXPECT_EQ(hba_library(1)->status, HBA_LIB_NOT_LOADED);
    // Releases the first table, so the count of 0 below belongs to the second load.
    HBA_FreeLibrary();
    // A configuration others may write is not read.
    chmod(path(kLib).c_str(), 0755);
    // The library's mode is back in order, so only the configuration's can make this load fail.
    chmod(path("/opt/vize64/hba.conf").c_str(), 0666);
    EXPECT_EQ(HBA_LoadLibrary(), 1u);
    EXPECT_EQ(hba_library_count(), 0);
}

TEST_F(HbaAccessTest, AtMost32Libraries) {
    std::string conf;
    for (int i = 0; i < 40; ++i)
        conf += "lib" + std::to_string(i) + "\t/opt/none" + std::to_string(i) + ".so\n";
    writeFile("/opt/vize64/hba.conf", conf);
    ASSERT_EQ(HBA_LoadLibrary(), 0u);
    // Of 40 lines the first 32 fill the table and the rest are dropped, without making the load
    // fail. Valid indices run from 0 to 31, so 32 gives a null pointer.
    EXPECT_EQ(hba_library_count(), HBA_MAX_LIBRARIES);
    EXPECT_EQ(hba_library(32), nullptr);
}

TEST_F(HbaAccessTest, PortRecords) {
    adapter();
    writeFile("/opt/vize64/hba.conf", std::string("sim ") + kLib + "\n");
    writeScript("/sbin/localcli",
                "echo 'vmhba2 lpfc link-up fc.20000090fa8b1c2e:10000090fa8b1c2e'\n"
                "echo 'vmhba3 lpfc link-up fc.20000090fa8b1c2e:10000090fa8b1c2f'\n");
    ASSERT_EQ(zmtFca_access_init(), 0);
    ASSERT_EQ(g_fca.portCount, 2);
    updateFcHbaTable();
    const FcHbaPort& a = g_fca.ports[0];
    const FcHbaPort& b = g_fca.ports[1];
    // Both ports belong to one adapter and therefore share its node name.
    EXPECT_STREQ(a.nodeWwnText, b.nodeWwnText);
    EXPECT_STREQ(a.portWwnText, "10000090fa8b1c2e");
    EXPECT_STREQ(b.portWwnText, "10000090fa8b1c2f");
    EXPECT_EQ(a.portState, 2);
    // The list says "link-up" for this port, but the library's link-down stands.
    EXPECT_EQ(b.portState, 6);
    EXPECT_EQ(a.subsystemId, 0x0c2a1f6au);
    EXPECT_EQ(b.pciBus, 0x5e);
    EXPECT_TRUE(b.pciInfoRead);
    // Online in the library, "link-n/a" in the adapter list: link-down.
    writeScript("/sbin/localcli",
                "echo 'vmhba2 lpfc link-n/a fc.20000090fa8b1c2e:10000090fa8b1c2e'\n");
    // The list is read anew at each refresh, so the replaced script takes effect without a new
    // init.
    updateFcHbaTable();
    EXPECT_EQ(g_fca.ports[0].portState, 6);
    // Releases the global port table before TearDown unloads the libraries.
    zmtFca_access_deinit();
}

TEST_F(HbaAccessTest, MissingExtension) {
    adapter();
    // Overwrites the adapter's file from the call above; the two port files stay, so both ports
    // are still found.
    writeFile("/simdata/state/fc/fc0", "kind=adapter\nname=sim-0\nextension=false\n");
    writeFile("/opt/vize64/hba.conf", std::string("sim ") + kLib + "\n");
    ASSERT_EQ(zmtFca_access_init(), 0);
    ASSERT_EQ(g_fca.portCount, 2);
    updateFcHbaTable();
    // This flag tells the zeros below apart from values really read, since 0 could also be a valid
    // slot number.
    EXPECT_FALSE(g_fca.ports[0].pciInfoRead);
    EXPECT_EQ(g_fca.ports[0].subsystemId, 0u);
    EXPECT_EQ(g_fca.ports[0].slot, 0);
    zmtFca_access_deinit();
}

}  // namespace
