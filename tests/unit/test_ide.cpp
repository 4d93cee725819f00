// IDE group: device and path list parsers, the SATA host choice, the disk array across
// refreshes, status and wear rules.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/scsi_passthru.h"
#include "sim_root.h"
#include "zmtIde/data_access/ide_vmware.h"
#include "zmtIde/zmtIde.h"
#include "zmtScsi/data2_access/sg_query.h"

namespace {

// Builds one record of the device listing: the identifier on a line of its own, indented fields,
// then an empty line. The vendor is ATA in every record, so only the display name can tell an ATA
// disk from a logical volume. The identifier also stands in parentheses after the display name and
// at the end of the Devfs path.
std::string deviceBlock(const std::string& id, const std::string& display, int size,
                        const std::string& model, const std::string& rev, bool ssd) {
    return id + "\n   Display Name: " + display + " (" + id +
           ")\n   Has Settable Display Name: true\n   Size: " + std::to_string(size) +
           "\n   Device Type: Direct-Access\n   Multipath Plugin: NMP\n   Devfs Path: "
           "/vmfs/devices/disks/" +
           id + "\n   Vendor: ATA\n   Model: " + model + "\n   Revision: " + rev +
           "\n   SCSI Level: 5\n   Is Pseudo: false\n   Is Local: true\n   Is SSD: " +
           (ssd ? "true" : "false") +
           "\n   Is VVOL PE: false\n   Queue Full Sample Size: 0\n   Is Boot Device: false\n\n";
}

const char* const kHdd = "t10.ATA_____ST1000NX04232D1Z6162____________W470K1AB";
const char* const kSsd = "t10.ATA_____SAMSUNG_MZ7L3480HCHQ2D00A07_____S664NE0T301234";

// Builds one record of the path listing. Transport and adapter identifier say sata in every
// record, even for a path whose uid begins with sas, so only the start of the uid tells the two
// kinds apart.
std::string pathBlock(const std::string& uid, const std::string& dev, const char* state) {
    return uid + "\n   UID: " + uid + "\n   Runtime Name: vmhba0:C0:T0:L0\n   Device: " + dev +
           "\n   Device Display Name: Local ATA Disk (" + dev +
           ")\n   Adapter: vmhba0\n   Channel: 0\n   Target: 0\n   LUN: 0\n   Plugin: NMP\n"
           "   State: " +
           state +
           "\n   Transport: sata\n   Adapter Identifier: sata.vmhba0\n   Maximum IO Size: "
           "33553920\n\n";
}

}  // namespace

TEST(IdeDeviceList, CountsAndParsesTheLocalAtaDisks) {
    // A volume that is no ATA disk stands between the two disks. Disk numbers count the accepted
    // disks and not the records, so the third record becomes disk 2.
    std::string list =
        deviceBlock(kHdd, "Local ATA Disk", 953869, "ST1000NX0423", "SN04", false) +
        deviceBlock("naa.600508b1001c", "Local VANTREL Disk", 1000, "LOGICAL", "7.00", false) +
        deviceBlock(kSsd, "Local ATA Disk", 457862, "SAMSUNG SSD 860", "104Q", true);
    EXPECT_EQ(ideCountAtaDisks(list), 2);
    std::vector<std::string> ids;
    std::vector<SataDisk> disks = ideParseDeviceList(list, 2, &ids);
    ASSERT_EQ(disks.size(), 2u);
    EXPECT_EQ(disks[0].diskNumber, 1u);
    EXPECT_EQ(disks[0].size, 953869u);
    EXPECT_STREQ(disks[0].osName, (std::string("/vmfs/devices/disks/") + kHdd).c_str());
    EXPECT_STREQ(disks[0].model, "ST1000NX0423");
    EXPECT_STREQ(disks[0].revision, "SN04");
    EXPECT_EQ(disks[0].solidState, 0u);
    EXPECT_EQ(ids[0], kHdd);
    // The model keeps its first word only; a model naming "SSD" does not end the disk's lines.
    EXPECT_EQ(disks[1].diskNumber, 2u);
    EXPECT_STREQ(disks[1].model, "SAMSUNG");
    EXPECT_STREQ(disks[1].revision, "104Q");
    EXPECT_EQ(disks[1].size, 457862u);
    EXPECT_EQ(disks[1].solidState, 1u);
    EXPECT_EQ(ids[1], kSsd);
}

TEST(IdeDeviceList, StopsAtTheCountedNumberAndAtTheEnd) {
    std::string two = deviceBlock(kHdd, "Local ATA Disk", 1, "A", "1", false) +
                      deviceBlock(kSsd, "Local ATA Disk", 2, "B", "2", true);
    EXPECT_EQ(ideParseDeviceList(two, 1).size(), 1u);
    // Counted more than the list holds (it changed between the runs): only what is there.
    EXPECT_EQ(ideParseDeviceList(two, 5).size(), 2u);
    EXPECT_TRUE(ideParseDeviceList("", 3).empty());
    EXPECT_EQ(ideCountAtaDisks(""), 0);
    // A cut block: the disk is kept with what arrived.
    std::string cut = two.substr(0, two.find("   Model: A"));
    // The cut also drops the second disk. Size comes before Model in a record and so survives,
    // while the model stays empty.
    std::vector<SataDisk> d = ideParseDeviceList(cut, 1);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_STREQ(d[0].model, "");
    EXPECT_EQ(d[0].size, 1u);
    // The identifier loses a final ':' as well; a display line without '(' gives none.
    std::vector<std::string> ids;
    // The identifier comes from the parentheses of the display line, not from the first line, here
    // x and y. Both calls fill the same vector: each disk adds its entry, even an empty one, so
    // that ids and disks keep the same index.
    ideParseDeviceList("x\n   Display Name: Local ATA Disk (t10.X:\n", 1, &ids);
    ideParseDeviceList("y\n   Display Name: Local ATA Disk\n", 1, &ids);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0], "t10.X");
    EXPECT_EQ(ids[1], "");
}

TEST(IdePathList, StateOfTheDevicesSataPath) {
    // The SAS path stands first and says standby, so a search by device alone would return that
    // instead of dead.
    std::string sas = pathBlock(std::string("sas.5001-sas.5002-") + kSsd, kSsd, "standby");
    std::string list = sas +
                       pathBlock(std::string("sata.vmhba0-sata.0:0-") + kHdd, kHdd, "active") +
                       pathBlock(std::string("sata.vmhba0-sata.0:1-") + kSsd, kSsd, "dead");
    char state[16];
    EXPECT_TRUE(ideParsePathState(list, kHdd, state, sizeof state));
    EXPECT_STREQ(state, "active");
    EXPECT_TRUE(ideParsePathState(list, kSsd, state, sizeof state));
    EXPECT_STREQ(state, "dead");  // the SAS path of the same device is not the SATA one
    EXPECT_FALSE(ideParsePathState(list, "t10.ATA_____NONE", state, sizeof state));
    // The field is emptied when nothing is found; otherwise the dead of the call before would
    // still be in it.
    EXPECT_STREQ(state, "");
    EXPECT_FALSE(ideParsePathState(list, "", state, sizeof state));
    // A state word longer than the field is cut.
    std::string longState = pathBlock(std::string("sata.x-") + kHdd, kHdd, "unavailable_for_ever");
    EXPECT_TRUE(ideParsePathState(longState, kHdd, state, sizeof state));
    EXPECT_STREQ(state, "unavailable_for");
    // No Adapter line: not found.
    EXPECT_FALSE(ideParsePathState(std::string("sata.x-") + kHdd + "\n   State: active\n", kHdd,
                                   state, sizeof state));
}

// A bay counts only in a location that begins as a SATA drive's: the Port text has a bay, yet
// gives -1. The number is read whole, so Bay 12 is 12 and not 1, and a missing bay or a null text
// also gives -1.
TEST(IdeRules, LocationBay) {
    EXPECT_EQ(ideLocationBay("SATA Drive Box 1 Bay 3"), 3);
    EXPECT_EQ(ideLocationBay("SATA Drive Box 2 Bay 12"), 12);
    EXPECT_EQ(ideLocationBay("Port 2I Box 1 Bay 5"), -1);
    EXPECT_EQ(ideLocationBay("SATA Drive Box 1"), -1);
    EXPECT_EQ(ideLocationBay(""), -1);
    EXPECT_EQ(ideLocationBay(nullptr), -1);
}

// Judged from the text alone: the path has to start with /vmfs/devices/, name something below it,
// and have no component that is just two dots. Dots inside a name, as in a..b, are allowed.
TEST(IdeRules, OnlyNodesUnderTheDeviceTreeAreOpened) {
    EXPECT_TRUE(scsi_node_path_ok("/vmfs/devices/disks/t10.ATA_____X"));
    EXPECT_TRUE(scsi_node_path_ok("/vmfs/devices/disks/a..b"));
    EXPECT_FALSE(scsi_node_path_ok("/vmfs/devices/disks/../../../etc/shadow"));
    EXPECT_FALSE(scsi_node_path_ok("/vmfs/devices/.."));
    EXPECT_FALSE(scsi_node_path_ok("/etc/passwd"));
    EXPECT_FALSE(scsi_node_path_ok("vmfs/devices/disks/x"));
    EXPECT_FALSE(scsi_node_path_ok("/vmfs/devices/"));
    EXPECT_FALSE(scsi_node_path_ok(""));
    EXPECT_FALSE(scsi_node_path_ok(nullptr));
}

// A known health decides by itself: 1 gives 2 even on a dead path, and 0 gives 3 even on an active
// one. Only -1, unknown, falls back on the path, where active is 2, dead is 4 and everything else,
// the empty state included, is 1.
TEST(IdeRules, StatusFromHealthAndPath) {
    struct Case {
        int health;
        const char* path;
        long status;
    } cases[] = {
        {1, "dead", 2},  {0, "active", 3},   {-1, "active", 2},
        {-1, "dead", 4}, {-1, "standby", 1}, {-1, "", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ideStatusFromHealth(c.health, c.path), c.status) << c.health << " " << c.path;
    }
    EXPECT_EQ(ideStatusFromPath("active"), 2);
    EXPECT_EQ(ideStatusFromPath("dead"), 4);
    EXPECT_EQ(ideStatusFromPath("off"), 1);
}

// The status follows the wear alone: 2 up to 94, 4 from 95, 5 from 98, 6 from 100 upwards, and 1
// when the wear is unknown. Zero hours or zero wear are kept as values but leave the remaining
// hours unknown. With 65535 hours the endurance is reported as unknown too, though the status is
// still the 2 that a wear of 50 gives.
TEST(IdeRules, WearAndRemainingHours) {
    struct Case {
        int hours, wear;
        long status;
        unsigned long powerOn, endurance, remaining;
    } cases[] = {
        {12000, 7, 2, 12000, 7, 17130858},
        {12000, 94, 2, 12000, 94, 1264595},
        {12000, 95, 4, 12000, 95, 1251157},
        {12000, 97, 4, 12000, 97, 1225113},
        {12000, 98, 5, 12000, 98, 1212489},
        {12000, 99, 5, 12000, 99, 1200121},
        {12000, 100, 6, 12000, 100, 1188000},
        {12000, 255, 6, 12000, 255, 458588},
        {0, 50, 2, 0, 50, kIdeUnknown},
        {12000, 0, 2, 12000, 0, kIdeUnknown},
        {-1, 50, 2, kIdeUnknown, 50, kIdeUnknown},
        {65535, 50, 2, kIdeUnknown, kIdeUnknown, kIdeUnknown},
        {12000, -1, 1, 12000, kIdeUnknown, kIdeUnknown},  // the page rejected: wear unknown
    };
    for (const Case& c : cases) {
        // Zeroed, so a field that ideApplyWear did not set would read 0.
        zmtIdeAtaDiskEntry row{};
        ideApplyWear(&row, c.hours, c.wear);
        EXPECT_EQ(row.wearStatus, c.status) << c.hours << "/" << c.wear;
        EXPECT_EQ(row.powerOnHours, c.powerOn) << c.hours << "/" << c.wear;
        EXPECT_EQ(row.enduranceUsed, c.endurance) << c.hours << "/" << c.wear;
        EXPECT_EQ(row.remainingHours, c.remaining) << c.hours << "/" << c.wear;
    }
}

namespace {

// PCI class 1 is mass storage, with subclass 1 for IDE, 4 for RAID and 6 for SATA. Slot 0 stands
// for an embedded controller. The record starts zeroed and strncpy leaves its last byte alone, so
// a long name still ends in a null.
pci_device_t storage(int bus, int dev, int subClass, int slot, const char* name) {
    pci_device_t d{};
    d.bus = bus;
    d.device = dev;
    d.pciClass = 1;
    d.subClass = subClass;
    d.slot = slot;
    std::strncpy(d.productName, name, sizeof d.productName - 1);
    return d;
}

}  // namespace

// The choice needs slot 0 and subclass 1 or 6. First means first in the list and not the lowest
// address: SATA A at device 0x17 wins over SATA B at 0x11.
TEST(IdeHost, ChoosesTheFirstEmbeddedIdeOrSataController) {
    struct Case {
        std::vector<pci_device_t> devices;
        int hosts;
        const char* product;
    } cases[] = {
        {{storage(0x3b, 0, 4, 1, "RAID"), storage(0, 0x17, 6, 0, "SATA A"),
          storage(0, 0x11, 6, 0, "SATA B")},
         1,
         "SATA A"},
        {{storage(0, 0x1f, 1, 0, "IDE")}, 1, "IDE"},
        {{storage(0x5e, 0, 6, 2, "SATA in slot 2")}, 0, nullptr},
        {{storage(0x3b, 0, 4, 0, "RAID")}, 0, nullptr},
        {{}, 0, nullptr},
    };
    for (const Case& c : cases) {
        // Setting a list has to forget the controller chosen before, or each later case would get
        // the host of the first.
        ideSetPciDevices(&c.devices);
        EXPECT_EQ(getSataHosts(), c.hosts);
        EXPECT_EQ(getSataHosts(), c.hosts);  // chosen once
        const pci_device_t* h = sataHost();
        if (c.product == nullptr) {
            EXPECT_EQ(h, nullptr);
        } else {
            ASSERT_NE(h, nullptr);
            EXPECT_STREQ(h->productName, c.product);
        }
    }
    // The list belonged to this test's own table, so the pointer is taken back before the table is
    // gone.
    ideSetPciDevices(nullptr);
}

TEST(IdeHost, ControllerRow) {
    pci_device_t h = storage(0, 0x17, 6, 0, "Vantrel Embedded SATA AHCI Controller");
    h.function = 2;
    zmtIdeControllerEntry row{};
    ideFillController(&row, h);
    EXPECT_STREQ(row.product, "Vantrel Embedded SATA AHCI Controller");
    EXPECT_EQ(row.slot, 0);
    EXPECT_STREQ(row.location, "Slot 0");
    // Domain, bus, device and function, the first three in hexadecimal: device 0x17 is printed as
    // 17 and not as 23.
    EXPECT_STREQ(row.pciAddress, "0000:00:17.2");
    // The product is cut to 79 characters.
    std::memset(h.productName, 'x', sizeof h.productName - 1);
    ideFillController(&row, h);
    EXPECT_EQ(std::strlen(row.product), 79u);
}

class IdeRefresh : public SimRootTest {
  protected:
    void SetUp() override {
        SimRootTest::SetUp();
        devices_ = {storage(0, 0x17, 6, 0, "SATA")};
        ideSetPciDevices(&devices_);
        // Stands in for the host's tool and answers only the two listings. It finds the files from
        // its own location, whatever the current directory, and reads them at each run, so a test
        // changes the host by rewriting them. Other arguments fail with 1.
        writeScript(
            "/sbin/localcli",
            "case \"$*\" in\n"
            "  'storage core device list') cat \"$(dirname \"$0\")/../simdata/devices.txt\" ;;\n"
            "  'storage core path list') cat \"$(dirname \"$0\")/../simdata/paths.txt\" ;;\n"
            "  *) exit 1 ;;\n"
            "esac\n");
    }
    void TearDown() override {
        ideSetPciDevices(nullptr);
        SimRootTest::TearDown();
    }
    // Every value follows from the disk's number, so a record in the wrong place shows: disk 3 has
    // size 3000 and model M3. Even disks are solid state, and only disk 2 has a dead path.
    void hostLists(int disks) {
        std::string list, paths;
        for (int i = 1; i <= disks; ++i) {
            std::string id = "t10.ATA_____DISK" + std::to_string(i);
            list += deviceBlock(id, "Local ATA Disk", 1000 * i, "M" + std::to_string(i), "R1",
                                i % 2 == 0);
            paths += pathBlock("sata.vmhba0-sata.0:" + std::to_string(i) + "-" + id, id,
                               i == 2 ? "dead" : "active");
        }
        writeFile("/simdata/devices.txt", list);
        writeFile("/simdata/paths.txt", paths);
    }
    std::vector<pci_device_t> devices_;
};

TEST_F(IdeRefresh, TheDiskArrayGrowsWhenMoreDisksAppear) {
    hostLists(1);
    get_ide_data();
    ASSERT_EQ(ideDiskCount(), 1);
    EXPECT_STREQ(ideDisk(0)->model, "M1");
    EXPECT_STREQ(ideDisk(0)->pathState, "active");
    EXPECT_EQ(ideDisk(1), nullptr);

    // Going from one disk to four makes the array grow after it has been filled. All four records
    // are checked, the first included, since it has to be right after the growth as well.
    hostLists(4);
    get_ide_data();
    ASSERT_EQ(ideDiskCount(), 4);
    for (int i = 0; i < 4; ++i) {
        const SataDisk* d = ideDisk(i);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->diskNumber, static_cast<uint32_t>(i + 1));
        EXPECT_EQ(d->size, static_cast<uint32_t>(1000 * (i + 1)));
        EXPECT_EQ(std::string(d->model), "M" + std::to_string(i + 1));
        EXPECT_EQ(d->solidState, (i + 1) % 2 == 0 ? 1u : 0u);
        EXPECT_STREQ(d->pathState, i == 1 ? "dead" : "active");
        EXPECT_STREQ(d->serial, "");  // no node to ask
    }
    // Fewer disks again: the records are rewritten in place, the count follows the host.
    hostLists(2);
    get_ide_data();
    EXPECT_EQ(ideDiskCount(), 2);
    EXPECT_EQ(ideDisk(2), nullptr);
    hostLists(0);
    get_ide_data();
    EXPECT_EQ(ideDiskCount(), 0);
}

TEST_F(IdeRefresh, NoDisksWithoutTheListingOrTheHost) {
    hostLists(2);
    // The files still list two disks; only the tool that prints them is gone. A listing that
    // cannot be run has to count as no disks.
    unlink(path("/sbin/localcli").c_str());
    get_ide_data();
    EXPECT_EQ(ideDiskCount(), 0);
    std::vector<pci_device_t> none;
    ideSetPciDevices(&none);
    hostLists(2);
    get_ide_data();
    EXPECT_EQ(ideDiskCount(), 0);
}

// The simulated drive behind a node answers with its run-time state over its description.
class IdeDriveState : public SimRootTest {
  protected:
    void SetUp() override {
        SimRootTest::SetUp();
        // Parents come before their children because mkdir makes one level only.
        for (const char* d : {"/simdata/devices", "/simdata/state", "/simdata/state/drive", "/vmfs",
                              "/vmfs/devices", "/vmfs/devices/disks"}) {
            mkdir(path(d).c_str(), 0755);
        }
        writeFile("/simdata/devices/ide9",
                  "interface=sata\nmedia=ssd\nserial=S1\nfirmware=FW01\nsmart=ok\n"
                  "power_on_hours=100\nendurance_used=5\n");
        // The node is a link to the drive's description. Its target is relative, three levels up
        // from /vmfs/devices/disks, and so stays inside the simulated root. The state file has the
        // name of the target, ide9, and not that of the node, n9.
        ASSERT_EQ(symlink("../../../simdata/devices/ide9", path("/vmfs/devices/disks/n9").c_str()),
                  0);
    }
    // Takes the path as the agent knows it, without path(): scsi_node_open finds the simulated
    // root by itself.
    int open() { return scsi_node_open("/vmfs/devices/disks/n9", O_RDONLY | O_NONBLOCK); }
};

TEST_F(IdeDriveState, StateReplacesTheDescription) {
    int fd = open();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(sgAtaHealthStatus(fd), 1);
    EXPECT_EQ(sgAtaEnduranceUsed(fd), 5);
    // The descriptor was opened before this file existed, so the queries below pass only if the
    // state is looked up at each query and not once at opening.
    writeFile("/simdata/state/drive/ide9", "smart=failed\nendurance_used=99\n");
    EXPECT_EQ(sgAtaHealthStatus(fd), 0);
    EXPECT_EQ(sgAtaEnduranceUsed(fd), 99);
    EXPECT_EQ(sgAtaPowerOnHours(fd), 100);  // keys the state leaves alone
    close(fd);
}

TEST_F(IdeDriveState, AnAbsentNodeDoesNotOpen) {
    // The link and the description are still there; the state alone makes the open fail, with the
    // error of a missing file. Writing present below brings the node back without touching either.
    writeFile("/simdata/state/drive/ide9", "node=absent\n");
    // Cleared so that an ENOENT left by an earlier call cannot satisfy the check.
    errno = 0;
    EXPECT_EQ(open(), -1);
    EXPECT_EQ(errno, ENOENT);
    writeFile("/simdata/state/drive/ide9", "node=present\n");
    int fd = open();
    EXPECT_GE(fd, 0);
    if (fd >= 0) close(fd);
    EXPECT_EQ(scsi_node_open("/vmfs/devices/disks/none", O_RDONLY), -1);
    EXPECT_EQ(scsi_node_open("", O_RDONLY), -1);
}
