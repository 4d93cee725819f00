#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "common/ent_mib_file.h"
#include "common/rev_markers.h"
#include "common/server_check.h"
#include "common/sw_inventory.h"
#include "tests/unit/sim_root.h"

namespace {

// Keeps both tags of a field on one line, as the reader needs them together. The id and the
// softwarePlatform version must not be picked up: name and version come from the componentNameSpec
// and componentVersionSpec attributes.
std::string bulletin(const std::string& name, const std::string& version) {
    return "<bulletin>\n  <id>" + name + "_" + version +
           "</id>\n  <vendor>VMware, Inc.</vendor>\n  <summary>Summary of " + name +
           "</summary>\n  <description>About " + name +
           "</description>\n  <releaseDate>2023-05-03T00:00:00</releaseDate>\n"
           "  <softwarePlatform productLineID=\"embeddedEsx\" version=\"7.0.3\"/>\n"
           "  <componentNameSpec name=\"" +
           name + "\" uiString=\"UI " + name + "\"/>\n  <componentVersionSpec version=\"" +
           version + "\" uiString=\"" + version + "\"/>\n</bulletin>\n";
}

class SwInventory : public SimRootTest {
  protected:
    void SetUp() override {
        SimRootTest::SetUp();
        for (const char* d : {"/var/db", "/var/db/esximg", "/var/db/esximg/bulletins"}) {
            mkdir(path(d).c_str(), 0755);
        }
    }
    void TearDown() override {
        deinit_sw_installed_table();
        SimRootTest::TearDown();
    }
};

}  // namespace

TEST_F(SwInventory, BulletinsInOrderWithoutDotAndUnstableEntries) {
    // Written in the order b, a to show that entries are sorted by file name and not by creation.
    // Four files give a count of 2 because the unstable one and the dot file are left out.
    writeFile("/var/db/esximg/bulletins/comp-b.xml", bulletin("VMware-vmkusb", "0.1-8vmw"));
    writeFile("/var/db/esximg/bulletins/comp-unstable.xml", bulletin("Unstable", "9"));
    writeFile("/var/db/esximg/bulletins/comp-a.xml", bulletin("ESXi", "7.0.3-0.95"));
    writeFile("/var/db/esximg/bulletins/.hidden.xml", bulletin("Hidden", "1"));
    init_sw_installed_table();
    ASSERT_NE(pSW_installed_table, nullptr);
    ASSERT_EQ(SW_installed_count, 2);
    const sw_table& a = pSW_installed_table[0];
    EXPECT_STREQ(a.name, "ESXi");
    EXPECT_STREQ(a.version, "7.0.3-0.95");
    const sw_table& b = pSW_installed_table[1];
    EXPECT_STREQ(b.name, "VMware-vmkusb");  // name= with further attributes
    EXPECT_STREQ(b.version, "0.1-8vmw");
    EXPECT_STREQ(b.vendor, "VMware, Inc.");
    EXPECT_STREQ(b.summary, "Summary of VMware-vmkusb");
    EXPECT_STREQ(b.description, "About VMware-vmkusb");
    EXPECT_STREQ(b.releasedate, "2023-05-03T00:00:00");
    EXPECT_STREQ(b.installdate, "");
    EXPECT_STREQ(b.acceptancelevel, "");

    sw_table entry;
    char name[] = "VMware-vmkusb", partial[] = "VMware", missing[] = "Unstable";
    // The whole name has to match, so the prefix "VMware" finds nothing; a hit fills entry with
    // the record.
    EXPECT_EQ(get_sw_entry(name, &entry), 1);
    EXPECT_STREQ(entry.version, "0.1-8vmw");
    EXPECT_EQ(get_sw_entry(partial, &entry), 0);
    EXPECT_EQ(get_sw_entry(missing, &entry), 0);
    EXPECT_EQ(get_sw_entry(nullptr, &entry), 0);
    // The second lock comes from the thread that already holds the mutex: it gets an error instead
    // of hanging, and a single unlock is enough afterwards.
    EXPECT_EQ(lock_swtbl_mutex(), 0);
    EXPECT_NE(lock_swtbl_mutex(), 0);  // error-checking: no silent re-entry
    EXPECT_EQ(unlock_swtbl_mutex(), 0);
}

TEST_F(SwInventory, FieldsAreCutAndOddFilesStillCount) {
    std::string longName(300, 'n');
    // Long values are cut, not refused: 300 characters of name become 127 and 400 of summary
    // become 255, which with the terminator makes 128 and 256.
    writeFile("/var/db/esximg/bulletins/a.xml", "<componentNameSpec name=\"" + longName +
                                                    "\"/>\n<summary>" + std::string(400, 's') +
                                                    "</summary>\n<vendor>split\n</vendor>\n");
    writeFile("/var/db/esximg/bulletins/b.xml", "no tags at all\n");
    // A directory can be opened for reading like a file, so it adds the third record.
    mkdir(path("/var/db/esximg/bulletins/c.d").c_str(), 0755);
    int count = -1;
    sw_table* t = get_software_installed_table(&count);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(count, 3);  // every entry that opens yields a record
    EXPECT_EQ(std::strlen(t[0].name), 127u);
    EXPECT_EQ(std::strlen(t[0].summary), 255u);
    EXPECT_STREQ(t[0].vendor, "");  // tags on different lines
    EXPECT_STREQ(t[1].name, "");
}

TEST_F(SwInventory, EmptyOrMissingDirectory) {
    // An empty directory and a missing one end alike, with a null table and a count of 0. Only the
    // first case checks the log.
    init_sw_installed_table();
    EXPECT_EQ(pSW_installed_table, nullptr);
    EXPECT_EQ(SW_installed_count, 0);
    EXPECT_NE(readFile("/var/log/syslog.log")
                  .find(" init_sw_installed_table(): get_software_installed_table() returned "
                        "NULL table."),
              std::string::npos);
    rmdir(path("/var/db/esximg/bulletins").c_str());
    int count = -1;
    EXPECT_EQ(get_software_installed_table(&count), nullptr);
    EXPECT_EQ(count, 0);
    free_software_installed_table();
}

namespace {

std::string mpBlock(const char* subVendor, const char* subDevice, const char* device = "0x2c4a") {
    return std::string(
               "0000:01:00.0\n   Address: 0000:01:00.0\n   Vendor Name: Vantrel\n"
               "   Vendor ID: 0x1f2b\n   Device ID: ") +
           device + "\n   SubVendor ID: " + subVendor + "\n   SubDevice ID: " + subDevice +
           "\n   Device Class: 0x0880\n\n";
}

class SupportedServer : public SimRootTest {
  protected:
    void SetUp() override {
        SimRootTest::SetUp();
        // This localcli prints simdata/pci.txt whatever its arguments, so a case only has to
        // rewrite that file. Going by $0 keeps the path inside the test root.
        writeScript("/sbin/localcli", "cat \"$(dirname \"$0\")/../simdata/pci.txt\"\n");
    }
};

}  // namespace

TEST_F(SupportedServer, GenerationOfTheProcessorFunction) {
    // A NIC whose subsystem vendor is the maker's comes first: its SubVendor line is no
    // Vendor line.
    std::string nic =
        "   Vendor ID: 0x8086\n   Device ID: 0x1572\n   SubVendor ID: 0x1f2b\n"
        "   SubDevice ID: 0x2c4a\n";
    // Subsystem 0x1f6a/0x00c5 reads as generation 5 and 0x1f2b/0x2d93 as 4. Device 0x2c4b is not
    // the processor function, so its subsystem IDs do not count. In the fifth case an unknown
    // subsystem comes before a known one: the search has to go on after a miss.
    struct Case {
        std::string listing;
        int gen4, gen5;
    } cases[] = {
        {nic + mpBlock("0x1f6a", "0x00c5"), 0, 1},
        {nic + mpBlock("0x1f2b", "0x2d93"), 1, 0},
        {mpBlock("0x1f6a", "0x00c6"), 0, 0},
        {mpBlock("0x1f6a", "0x00c5", "0x2c4b"), 0, 0},
        {mpBlock("0x1f6a", "0x00c6") + mpBlock("0x1f6a", "0x00c5"), 0, 1},
        {"", 0, 0},
    };
    for (const Case& c : cases) {
        writeFile("/simdata/pci.txt", c.listing);
        EXPECT_EQ(system_is_supported(4), c.gen4);
        EXPECT_EQ(system_is_supported(5), c.gen5);
        EXPECT_EQ(system_is_supported(6), 0);
    }
}

class SupportedProfile : public SimRootTest {};

TEST_F(SupportedProfile, DefaultAndUnsupportedProfiles) {
    std::string hosts = std::string(ORU_SOURCE_DIR) + "/sim/hosts";
    struct Case {
        const char* overlay;
        int gen5;
    } cases[] = {{nullptr, 1}, {"unsupported", 0}};
    for (const Case& c : cases) {
        // Order matters: cp -n does not overwrite, so the overlay goes in first and the default
        // host only fills the gaps. Tools and data of the previous case are removed beforehand, or
        // they would be kept in the same way.
        std::string cmd = "rm -rf '" + root_ + "/simdata/localcli' '" + root_ + "/sbin' && ";
        if (c.overlay != nullptr)
            cmd += "cp -a '" + hosts + "/" + c.overlay + "/.' '" + root_ + "/' && ";
        cmd += "cp -an '" + hosts + "/default/.' '" + root_ + "/'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        EXPECT_EQ(system_is_supported(5), c.gen5) << (c.overlay ? c.overlay : "default");
        // The overlay reads as generation 4, so exactly one of the two calls says yes in each
        // case.
        EXPECT_EQ(system_is_supported(4), 1 - c.gen5);
    }
}

namespace {

// What the two address functions below report. These values outlive a test and SetUp resets just
// the call count, so each test sets the IPv4 text it needs.
int g_v4Calls = 0;
const char* g_v4 = "0.0.0.0";
int g_v4rc = 0;
const char* g_v6 = "fe80::1:2";
int g_v6rc = 0;

// Counts its calls, so that a test can tell when an update was skipped before asking for an
// address. On failure out is left untouched.
int fakeV4(char* out) {
    ++g_v4Calls;
    if (g_v4rc == 0) std::strcpy(out, g_v4);
    return g_v4rc;
}

int fakeV6(char* out, int* v6, int* v4) {
    if (g_v6rc == 0) {
        std::strcpy(out, g_v6);
        *v6 = 1;
        *v4 = 1;
    }
    return g_v6rc;
}

class EntMibFile : public SimRootTest {
  protected:
    void SetUp() override {
        SimRootTest::SetUp();
        ASSERT_EQ(create_ent_mib_dir(), 0);
        ent_mib_set_address_source(fakeV4, fakeV6);
        timeToUpdateZarnIP = 0;
        g_v4Calls = 0;
    }
    void TearDown() override {
        ent_mib_set_address_source(nullptr, nullptr);
        // AddressChoice compares the whole file and expects this community, so one set by another
        // test must not stay.
        ent_mib_set_community("gazebo");
        SimRootTest::TearDown();
    }
    std::string file() { return readFile("/etc/config/ent_mib/oru.xml"); }
};

}  // namespace

TEST_F(EntMibFile, AddressChoice) {
    struct Case {
        const char* v4;
        int v4rc;
        int v6rc;
        const char* v6;  // the IPv6 query's text
        int rc;
        const char* address;  // null: no file written
    } cases[] = {
        {"10.0.0.7", 0, 0, "fe80::1:2", 0, "10.0.0.7"},
        {"0.0.0.0", 0, 0, "fe80::1:2", 0, "fe80::1:2"},  // IPv4 unconfigured: the IPv6 text
        {"0.0.0.0", 0, 0, "", 0, ""},                    // ... empty with IPv6 off
        {"0.0.0.0", 0, -1, "fe80::1:2", 0, nullptr},     // no address at all
        {"10.0.0.7", 1, 0, "fe80::1:2", 1, nullptr},     // the IPv4 query failed
    };
    for (const Case& c : cases) {
        unlink(path("/etc/config/ent_mib/oru.xml").c_str());
        timeToUpdateZarnIP = 0;
        g_v4 = c.v4;
        g_v4rc = c.v4rc;
        g_v6rc = c.v6rc;
        g_v6 = c.v6;
        EXPECT_EQ(update_ent_mib_xml(), c.rc);
        if (c.address == nullptr) {
            EXPECT_EQ(access(path("/etc/config/ent_mib/oru.xml").c_str(), F_OK), -1);
            continue;
        }
        EXPECT_EQ(file(), std::string("<vmw_ent_mib version=\"1.0\">\n<logical>\n"
                                      "<Descr>BMC SNMP Management Agent</Descr>\n"
                                      "<Type>1.3.6.1.2.1</Type>\n<Community>gazebo</Community>\n"
                                      "<TAddress>") +
                              c.address +
                              "</TAddress>\n<TDomain>1.3.6.1.2.1.100.1.1</TDomain>\n"
                              "<ContextEngineID>None</ContextEngineID>\n"
                              "<ContextName>None</ContextName>\n</logical>\n</vmw_ent_mib>\n");
    }
    g_v4rc = g_v6rc = 0;
    g_v6 = "fe80::1:2";
}

TEST_F(EntMibFile, WrittenAtMostEveryThirtyMinutes) {
    g_v4 = "10.0.0.7";
    ent_mib_set_community("c0mmunity");
    EXPECT_EQ(update_ent_mib_xml(), 0);
    EXPECT_NE(file().find("<Community>c0mmunity</Community>"), std::string::npos);
    // With the file gone, its absence after the next call shows that nothing was written.
    unlink(path("/etc/config/ent_mib/oru.xml").c_str());
    EXPECT_EQ(update_ent_mib_xml(), 0);  // not yet time
    EXPECT_EQ(g_v4Calls, 1);
    EXPECT_EQ(access(path("/etc/config/ent_mib/oru.xml").c_str(), F_OK), -1);
    // 1799 rather than 1800 leaves room for the clock to move on by a second since the update.
    EXPECT_GE(timeToUpdateZarnIP, static_cast<int>(oruTime() + 1799));
    timeToUpdateZarnIP = static_cast<int>(oruTime());  // thirty minutes later
    EXPECT_EQ(update_ent_mib_xml(), 0);
    EXPECT_EQ(g_v4Calls, 2);
    EXPECT_EQ(access(path("/etc/config/ent_mib/oru.xml").c_str(), F_OK), 0);
}

TEST_F(EntMibFile, FailedCreateIsLoggedAndNotFollowedThroughLinks) {
    g_v4 = "10.0.0.7";
    // The link's target does not exist, so opening through the link would create it; its absence
    // shows that the link itself stopped the create.
    symlink(path("/etc/target.xml").c_str(), path("/etc/config/ent_mib/oru.xml").c_str());
    EXPECT_EQ(update_ent_mib_xml(), 1);
    EXPECT_EQ(access(path("/etc/target.xml").c_str(), F_OK), -1);
    EXPECT_NE(
        readFile("/var/log/syslog.log").find("Failed to create file /etc/config/ent_mib/oru.xml"),
        std::string::npos);
}

// A link planted at the directory's place (to a directory of someone else's) is not followed
// either: no file appears in its target, and the directory is not taken as created.
TEST_F(EntMibFile, DirectoryLinkIsNotFollowed) {
    g_v4 = "10.0.0.7";
    // SetUp has made a real directory here, which has to go before a link can take its name.
    ASSERT_EQ(rmdir(path("/etc/config/ent_mib").c_str()), 0);
    ASSERT_EQ(mkdir(path("/elsewhere").c_str(), 0755), 0);
    ASSERT_EQ(symlink(path("/elsewhere").c_str(), path("/etc/config/ent_mib").c_str()), 0);
    EXPECT_EQ(create_ent_mib_dir(), -1);
    EXPECT_EQ(update_ent_mib_xml(), 1);
    EXPECT_EQ(access(path("/elsewhere/oru.xml").c_str(), F_OK), -1);
    unlink(path("/etc/config/ent_mib").c_str());
    rmdir(path("/elsewhere").c_str());
}

namespace {

class RevMarkers : public SimRootTest {
  protected:
    void SetUp() override {
        SimRootTest::SetUp();
        for (const char* d : {"/opt", "/opt/orud", "/opt/orud/tmp"}) mkdir(path(d).c_str(), 0755);
    }
    // lstat looks at the marker path itself and not at a link's target; -1 means that nothing is
    // there.
    time_t mtime(const char* p) {
        struct stat st;
        return lstat(path(p).c_str(), &st) == 0 ? st.st_mtime : -1;
    }
};

}  // namespace

TEST_F(RevMarkers, RunningMarkerTouchedOnce) {
    EXPECT_EQ(tevi_rev_running(), 0);
    set_tevirev_running();
    EXPECT_EQ(tevi_rev_running(), 1);
    // A time stamp of 1000 seconds after the epoch is far from now, so a touch shows at once
    // without waiting for the clock.
    struct timeval old[2] = {{1000, 0}, {1000, 0}};
    ASSERT_EQ(utimes(path(tevirev_running).c_str(), old), 0);
    set_tevirev_running();  // exists: not touched again
    EXPECT_EQ(mtime(tevirev_running), 1000);
    EXPECT_EQ(del_tevirev_running(), 0);
    EXPECT_EQ(tevi_rev_running(), 0);
    EXPECT_EQ(del_tevirev_running(), -1);
}

// The watched answer follows the marker through every way it can come and go: created, removed,
// renamed in and out, its directory removed and made again.
TEST_F(RevMarkers, WatchedRunningMarkerFollowsTheFile) {
    const std::string marker = path(tevirev_running);
    const std::string dir = path("/opt/orud/tmp");
    const std::string other = path("/opt/orud/elsewhere");
    struct Step {
        const char* what;
        std::function<void()> act;
        int running;
    } steps[] = {
        {"nothing yet", [] {}, 0},
        {"created", [] { set_tevirev_running(); }, 1},
        {"asked again", [] {}, 1},
        {"removed", [] { del_tevirev_running(); }, 0},
        {"renamed in",
         [&] {
             std::ofstream(other).put('\n');
             rename(other.c_str(), marker.c_str());
         },
         1},
        {"renamed out", [&] { rename(marker.c_str(), other.c_str()); }, 0},
        {"directory gone", [&] { rmdir(dir.c_str()); }, 0},
        {"directory back with the marker",
         [&] {
             mkdir(dir.c_str(), 0755);
             set_tevirev_running();
         },
         1},
        {"removed after the directory came back", [] { del_tevirev_running(); }, 0},
    };
    for (const Step& s : steps) {
        s.act();
        EXPECT_EQ(tevi_rev_running_watched(), s.running) << s.what;
        EXPECT_EQ(tevi_rev_running(), s.running) << s.what;
    }
    unlink(other.c_str());
}

TEST_F(RevMarkers, StopMarkers) {
    EXPECT_EQ(stop_tevirevoru_found(), 0);
    EXPECT_EQ(stop_tevirevbmc_found(), 0);
    stop_tevirev();
    EXPECT_EQ(stop_tevirevoru_found(), 1);
    EXPECT_EQ(stop_tevirevbmc_found(), 1);
    struct timeval old[2] = {{1000, 0}, {1000, 0}};
    ASSERT_EQ(utimes(path(stop_tevirevoru).c_str(), old), 0);
    stop_tevirev();  // like touch: the time stamp moves
    EXPECT_GT(mtime(stop_tevirevoru), 1000);
    // One stop call makes both markers, but each is found and deleted on its own.
    EXPECT_EQ(del_stoptevioru(), 0);
    EXPECT_EQ(stop_tevirevoru_found(), 0);
    EXPECT_EQ(stop_tevirevbmc_found(), 1);
    EXPECT_EQ(del_stoptevibmc(), 0);
    EXPECT_EQ(stop_tevirevbmc_found(), 0);
}

TEST_F(RevMarkers, LinksAtMarkerPathsAreNotFollowed) {
    // Neither link's target exists, so a create that followed the link would leave a new file
    // there.
    symlink(path("/etc/victim").c_str(), path(stop_tevirevoru).c_str());
    stop_tevirev();
    EXPECT_EQ(access(path("/etc/victim").c_str(), F_OK), -1);
    EXPECT_EQ(stop_tevirevbmc_found(), 1);  // the other marker is still created
    symlink(path("/etc/victim2").c_str(), path(tevirev_running).c_str());
    set_tevirev_running();
    EXPECT_EQ(access(path("/etc/victim2").c_str(), F_OK), -1);
}
