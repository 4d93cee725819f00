/*
 * Tests the PCI inventory on a simulated host root. A scripted localcli prints a device listing
 * that the test has written, pci_lib_init builds the device list from it together with name files
 * and SMBIOS slot records, and the queries then read that list. The library keeps its state
 * between calls: the listing and the SMBIOS data have to be in place before pci_lib_init, and
 * pci_lib_deinit has to come before another one. The last test runs against the default host
 * profile and compares the inventory with the profile's own listing.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/cli_blocks.h"
#include "common/pci_lib.h"
#include "common/smbios_vmw.h"
#include "tests/unit/sim_root.h"
#include "tests/unit/smbios_image.h"

namespace {

// Input for one listing block, filled by position in the tables below. The default physicalSlot is
// a 32-bit value with its bits all set, which does not count as a slot number: the slot then comes
// from the description or is 0.
struct Dev {
    const char* address;
    int vendor, device, subVendor, subDevice, cls;
    const char* vmkName = "";
    const char* name = "Some Device";
    long long physicalSlot = 4294967295LL;
    const char* slotDescription = "";
};

// One device block of "localcli hardware pci list".
std::string block(const Dev& d) {
    // The parts are printed separately and packed again for the bus address: 0000:31:00.1 gives
    // 0x31 << 8 | 0 << 3 | 1 = 0x3101, printed as s00003101.00.
    unsigned seg = 0, bus = 0, dev = 0, fn = 0;
    std::sscanf(d.address, "%x:%x:%x.%x", &seg, &bus, &dev, &fn);
    char buf[4096];
    std::snprintf(buf, sizeof buf,
                  "%s\n   Address: %s\n   Segment: 0x%04x\n   Bus: 0x%02x\n   Slot: 0x%02x\n"
                  "   Function: 0x%x\n   VMkernel Name: %s\n   Vendor Name: Vendor\n"
                  "   Device Name: %s\n   Configured Owner: VMkernel\n"
                  "   Current Owner: VMkernel\n   Vendor ID: 0x%04x\n   Device ID: 0x%04x\n"
                  "   SubVendor ID: 0x%04x\n   SubDevice ID: 0x%04x\n   Device Class: 0x%04x\n"
                  "   Device Class Name: Class\n   Programming Interface: 0x01\n"
                  "   Revision ID: 0x0a\n   Interrupt Line: 0x0b\n   IRQ: 11\n"
                  "   Interrupt Vector: 0x2b\n   PCI Pin: 0x01\n   Spawned Bus: 0x00\n"
                  "   Flags: 0x3219\n   Module ID: 40\n   Module Name: drv\n   Chassis: 0\n"
                  "   Physical Slot: %lld\n   Slot Description: %s\n"
                  "   Device Layer Bus Address: s%08x.00\n   Passthru Capable: true\n"
                  "   Parent Device: PCI 0:0:1:0\n   Dependent Device: PCI 0:%u:%u:%u\n"
                  "   Reset Method: Function reset\n   FPT Sharable: true\n\n",
                  d.address, d.address, seg, bus, dev, fn, d.vmkName, d.name, d.vendor, d.device,
                  d.subVendor, d.subDevice, d.cls, d.physicalSlot, d.slotDescription,
                  (bus << 8) | (dev << 3) | fn, bus, dev, fn);
    return buf;
}

// Gives the tests a localcli that prints simdata/pci.txt whatever its arguments, so a new listing
// takes effect at the next pci_lib_init.
class PciLib : public SimRootTest {
  protected:
    void SetUp() override {
        SimRootTest::SetUp();
        writeScript("/sbin/localcli", "cat \"$(dirname \"$0\")/../simdata/pci.txt\"\n");
        // Parents stand before their children, since mkdir makes one level at a time; its result
        // is ignored, so a directory that exists already does no harm.
        for (const char* d :
             {"/usr", "/usr/share", "/usr/share/hwdata", "/usr/share/hwdata/oem.pciids.d",
              "/usr/share/hwdata/default.pciids.d", "/usr/share/hwdata/driver.pciids.d",
              "/etc/vmware", "/opt", "/opt/orud", "/opt/orud/data"}) {
            mkdir(path(d).c_str(), 0755);
        }
    }
    // The device list and the SMBIOS table outlive a test object, so they are dropped here;
    // otherwise the next test's pci_lib_init would find the library already initialised.
    void TearDown() override {
        pci_lib_deinit();
        SmBiosDeinit();
        SimRootTest::TearDown();
    }
    void listing(const std::vector<Dev>& devs) {
        std::string text;
        for (const Dev& d : devs) text += block(d);
        writeFile("/simdata/pci.txt", text);
    }
    // Reads the whole inventory, class 0 standing for no filter. An empty inventory skips the
    // second call, because a count of 0 is refused with -1 there.
    static std::vector<pci_device_t> all() {
        std::vector<pci_device_t> out(getPciDeviceCount(0));
        if (!out.empty()) getPciDeviceInfo(out.data(), static_cast<int>(out.size()), 0);
        return out;
    }
};

// The high byte of the sixth value is the base class: 0x0600 is a bridge, 0x0200 a network
// controller with subclass 0.
const Dev kBridge{"0000:00:00.0", 0x8086, 0x09a2, 0x1f6a, 0x0000, 0x0600};
const Dev kNic{"0000:18:00.0", 0x8086, 0x1572, 0x8086, 0x0000, 0x0200, "vmnic0", "X710"};
const Dev kClassZero{"0000:20:00.0", 0x1234, 0x0001, 0x0000, 0x0000, 0x0000};

}  // namespace

TEST_F(PciLib, ListsNeitherBridgesNorClassZero) {
    for (const auto& order : {std::vector<Dev>{kBridge, kNic, kClassZero},
                              std::vector<Dev>{kClassZero, kBridge, kNic}}) {
        pci_lib_deinit();
        listing(order);
        // The result tells about the slots, not the list: it is -1 here although the device is
        // found below.
        EXPECT_EQ(pci_lib_init(), -1);  // no SMBIOS slots
        auto devs = all();
        ASSERT_EQ(devs.size(), 1u);
        const pci_device_t& d = devs[0];
        EXPECT_EQ(d.bus, 0x18);
        EXPECT_EQ(d.vendorId, 0x8086);
        EXPECT_EQ(d.deviceId, 0x1572);
        EXPECT_EQ(d.pciClass, 2);
        EXPECT_EQ(d.subClass, 0);
        EXPECT_EQ(d.progIf, 1);
        EXPECT_EQ(d.revision, 0x0a);
        EXPECT_STREQ(d.driverName, "0a");
        EXPECT_EQ(d.irq, 11);
        EXPECT_EQ(d.status, 0x10);
        EXPECT_STREQ(d.vmkernelName, "vmnic0");
        EXPECT_STREQ(d.moduleName, "drv");
        // The segment gains a fifth digit: 0000:18:00.0 becomes 00000:18:00.0.
        EXPECT_STREQ(d.address, "00000:18:00.0");
        EXPECT_STREQ(d.productName, "X710");  // no name files: the listing's name
    }
    EXPECT_EQ(pci_lib_init(), -1);  // already initialised
}

TEST_F(PciLib, DeviceNameLineWithoutValue) {
    // The value may be missing with or without the blank after the colon. The vendor id, which
    // follows the name in the block, must still be read, so the parser may not take the next line
    // for the name.
    for (const char* line : {"   Device Name:\n", "   Device Name: \n"}) {
        pci_lib_deinit();
        Dev nameless = kNic;
        nameless.name = "";
        std::string text = block(nameless);
        size_t at = text.find("   Device Name: \n");
        ASSERT_NE(at, std::string::npos);
        text.replace(at, std::strlen("   Device Name: \n"), line);
        writeFile("/simdata/pci.txt", text);
        pci_lib_init();
        auto devs = all();
        ASSERT_EQ(devs.size(), 1u) << line;
        EXPECT_STREQ(devs[0].address, "00000:18:00.0");
        EXPECT_STREQ(devs[0].productName, "") << "no name files and no name in the listing";
        EXPECT_EQ(devs[0].vendorId, 0x8086);
    }
}

TEST_F(PciLib, SlotFromListingWithoutSmbios) {
    // A physical slot of 2 wins over "Slot 3" in the description. 255 and 4294967295 give way to
    // the number after the word slot, in upper or lower case. "Embedded LOM 1" has a number but
    // not that word and gives 0, as does 511 with an empty description.
    struct Case {
        long long physical;
        const char* description;
        int slot;
    } cases[] = {
        {255, "PCI-E Slot 3", 3},
        {4294967295LL, "PCI-E slot 7", 7},
        {2, "PCI-E Slot 3", 2},
        {-1, "Embedded LOM 1", 0},
        {511, "", 0},
    };
    for (const Case& c : cases) {
        pci_lib_deinit();
        Dev d = kNic;
        d.physicalSlot = c.physical;
        d.slotDescription = c.description;
        listing({d});
        pci_lib_init();
        auto devs = all();
        ASSERT_EQ(devs.size(), 1u);
        EXPECT_EQ(devs[0].slot, c.slot) << c.physical << " '" << c.description << "'";
        EXPECT_EQ(devs[0].slotType, 1);
        EXPECT_STREQ(devs[0].slotDescription, c.description);
        // A value not expected in these cases, so the check shows that the call wrote its result.
        int slot = -5;
        EXPECT_EQ(getPciSlotNumber(0x18, 0, 0, &slot), 0);
        EXPECT_EQ(slot, c.slot);
        EXPECT_EQ(getPciSlotNumber(0x18, 0, 1, &slot), -1);
    }
}

TEST_F(PciLib, SlotAndTypeFromSmbios) {
    SmbiosImage img;
    // The pairs are byte offset and value in a type 9 record: 5 is the slot type, 9 the slot id,
    // 15 the bus and 16 device and function. The first record thus puts slot 5 at bus 0x18, device
    // 0; the second has 0xff for both and matches neither card.
    img.add(9, 17, 0x901, {{4, 1}, {5, 0xc2}, {9, 5}, {15, 0x18}, {16, 0x00}}, {"Slot 5"})
        .add(9, 17, 0x902, {{4, 1}, {5, 0xc1}, {9, 6}, {15, 0xff}, {16, 0xff}}, {"Empty"});
    std::vector<uint8_t> bytes = img.image();
    ASSERT_EQ(SmBiosLoad(bytes.data(), static_cast<int>(bytes.size())), 0);
    Dev d = kNic;
    // The listing says 3 and SMBIOS 5, so the result shows which one counts.
    d.physicalSlot = 3;
    Dev other{"0000:19:00.0", 0x8086, 0x1572, 0x8086, 0x0000, 0x0200, "vmnic1", "X710", 4};
    listing({d, other});
    EXPECT_EQ(pci_lib_init(), 0);
    auto devs = all();
    ASSERT_EQ(devs.size(), 2u);
    EXPECT_EQ(devs[0].slot, 5);  // SMBIOS before the listing
    EXPECT_EQ(devs[0].slotType, 0xc2);
    EXPECT_EQ(devs[1].slot, 4);
    EXPECT_EQ(devs[1].slotType, 1);
    int slot = -1;
    getPciSlotFromSmbios(0x18, 0, 3, &slot);  // the function is not compared
    EXPECT_EQ(slot, 5);
    // Device 1 has no record: the call overwrites the 5 with 0 instead of leaving it.
    getPciSlotFromSmbios(0x18, 1, 0, &slot);
    EXPECT_EQ(slot, 0);
}

TEST_F(PciLib, NameFilesInOrder) {
    // No tab starts a vendor, one tab a device, two tabs a subsystem given as vendor and device
    // id.
    writeFile("/opt/orud/data/pci.ids",
              "8086  Intel Corporation\n\ta182  SATA AHCI\n\t\t1f6a 2d93  Vantrel Embedded SATA\n");
    writeFile("/usr/share/hwdata/driver.pciids.d/a.ids",
              "8086  Intel A\n\t1572  From A\n\t\t1f6a 22fd  Subsystem A\n");
    // 1f6a 22fd stands under 1521, 1583 and vendor 1000 but not under 1572. A reader that does not
    // end the device's section at the next line of the same or a higher level would take a wrong
    // name.
    writeFile("/usr/share/hwdata/driver.pciids.d/b.ids",
              "# comment\n8086  Intel B\n\t1521  Other device\n\t\t1f6a 22fd  Not this one\n"
              "\t1572  From B\n\t1583  Next device\n\t\t1f6a 22fd  Nor this one\n"
              "1000  Next vendor\n\t\t1f6a 22fd  Not either\n");
    writeFile("/usr/share/hwdata/oem.pciids.d/vantrel.ids",
              "1f2b  Vantrel Computing\n\t2c4a  Zarn Management Processor\n"
              "\t\t1f6a 00c5  Zarn 5 Management Controller\n\t2c4b  Vantrel Zarn Bridge\n");
    writeFile("/etc/vmware/pci.ids", "10df  Emulex Corporation\n\te300  LPe32000\n1077  QLogic\n");
    listing({});
    // rc is 0 when the device is found; a known vendor alone, as 1077, still gives its name with
    // -1. A subsystem of -1 is not searched for. In the product's own file the subsystem name is
    // added in brackets; in the maker's it replaces the device name and gets "Vantrel " in front,
    // which "Vantrel Zarn Bridge" already has.
    struct Case {
        int ven, dev, sven, sdev;
        int rc;
        const char* vendor;
        const char* product;
    } cases[] = {
        // the product's own file for the maker's standard subsystem
        {0x8086, 0xa182, 0x1f6a, 0x2d93, 0, "Intel Corporation",
         "SATA AHCI (Vantrel Embedded SATA)"},
        // files of a directory in reverse order; a subsystem line only under its own device
        {0x8086, 0x1572, 0x1f6a, 0x22fd, 0, "Intel B", "From B"},
        {0x8086, 0x1572, -1, -1, 0, "Intel B", "From B"},
        // the maker's name put in front of its products from these directories
        {0x1f2b, 0x2c4a, 0x1f6a, 0x00c5, 0, "Vantrel Computing",
         "Vantrel Zarn 5 Management Controller"},
        {0x1f2b, 0x2c4b, -1, -1, 0, "Vantrel Computing", "Vantrel Zarn Bridge"},
        // the hypervisor's file last
        {0x10df, 0xe300, -1, -1, 0, "Emulex Corporation", "LPe32000"},
        {0x1077, 0x2031, -1, -1, -1, "QLogic", ""},
        {0x9999, 0x0001, -1, -1, -1, "", ""},
    };
    for (const Case& c : cases) {
        char vendor[PCI_NAME_LEN] = "x", product[PCI_NAME_LEN] = "x";
        pci_lib_init();  // sets the product's name file
        EXPECT_EQ(getPciNames(c.ven, c.dev, c.sven, c.sdev, vendor, product), c.rc)
            << std::hex << c.ven << ":" << c.dev;
        EXPECT_STREQ(vendor, c.vendor);
        EXPECT_STREQ(product, c.product);
        pci_lib_deinit();
    }
}

TEST_F(PciLib, MakerAdaptersNamedFromModelTables) {
    // The subsystem line for 22fd loses against the model table, while the retail card, absent
    // from the table, takes its name from the line for 8086 0000.
    writeFile("/usr/share/hwdata/driver.pciids.d/i40en.ids",
              "8086  Intel\n\t1572  X710\n\t\t1f6a 22fd  Whatever the file says\n"
              "\t\t8086 0000  Intel X710 retail\n");
    writeFile("/usr/share/hwdata/driver.pciids.d/lpfc.ids", "10df  Emulex\n\te300  LPe32000\n");
    Dev maker = kNic;
    maker.subVendor = 0x1f6a;
    maker.subDevice = 0x22fd;
    Dev retail{"0000:19:00.0", 0x8086, 0x1572, 0x8086, 0x0000, 0x0200, "vmnic1", "X710"};
    Dev fc{"0000:5e:00.0", 0x10df, 0xe300, 0x1f6a, 0x0c2a, 0x0c04, "vmhba2", "LPe"};
    // Vendor 1f2b has no name file here, so the listing's name is used without the bracketed word
    // at its front.
    Dev vga{"0000:01:00.1", 0x1f2b, 0x2a61, 0x1f6a, 0x00c5, 0x0300, "", "<class> VGA controller"};
    listing({maker, retail, fc, vga});
    pci_lib_init();
    auto devs = all();
    ASSERT_EQ(devs.size(), 4u);
    EXPECT_STREQ(devs[0].productName, "Vantrel Ethernet 10Gb 2-port 562SFP+ Adapter");
    EXPECT_STREQ(devs[0].vendorName, "Intel");
    EXPECT_STREQ(devs[1].productName, "Intel X710 retail");
    EXPECT_STREQ(devs[2].productName, "Vantrel SN1610E 32Gb 2-port Fibre Channel Host Bus Adapter");
    EXPECT_STREQ(devs[3].productName, "VGA controller");

    const adapter_model_t* m = getAdapterModel(0x18086, 0x1572, 0x1f6a, 0x22fd);  // 16-bit compare
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->partNumber, "P26262-B21");
    EXPECT_EQ(m->modelNameLen, static_cast<int>(std::strlen(m->modelName)));
    EXPECT_EQ(getAdapterModel(0x8086, 0x1572, 0x8086, 0x0000), nullptr);
}

TEST_F(PciLib, FibreChannelModelLookup) {
    struct Case {
        // Subsystem device in the upper 16 bits, subsystem vendor in the lower: 0x0c2a1f6a is
        // device 0x0c2a of vendor 0x1f6a.
        uint64_t key;
        int code;
        const char* name;
        int converged;
    } cases[] = {
        {0x0c2a1f6aULL, 27, "Vantrel SN1610E 32Gb 2-port Fibre Channel Host Bus Adapter", 0},
        {0x33441f2bULL, 52, "Vantrel CN1000Q Dual Port Converged Network Adapter", 1},
        {0x220a1f2bULL, 31, "Vantrel FlexFabric 10Gb 2-port 554FLB Adapter", 1},
        {0x12345678ULL, 18, "Generic FCHBA Model", 7},  // flag left as it was
    };
    for (const Case& c : cases) {
        char name[PCI_NAME_LEN] = "";
        int converged = 7;
        EXPECT_EQ(getFcHbaModel(c.key, name, &converged), c.code);
        EXPECT_STREQ(name, c.name);
        EXPECT_EQ(converged, c.converged);
    }
}

TEST_F(PciLib, QueriesByClass) {
    std::vector<Dev> devs;
    const char* addrs[] = {"0000:31:00.0", "0000:31:00.1", "0000:31:00.2", "0000:31:00.3",
                           "0000:18:00.0"};
    const char* names[] = {"vmnic0", "vmnic1", "vmnic2", "vmnic3", "vmnic4"};
    // The storage controller comes first, so a query for class 2 has to skip it and one for class
    // 0 has to return it first.
    devs.push_back({"0000:3b:00.0", 0x1000, 0x10e2, 0x1f6a, 0x4042, 0x0104, "vmhba1", "RAID"});
    for (int i = 0; i < 5; ++i) {
        devs.push_back({addrs[i], 0x14e4, 0x1657, 0x1f2b, 0x22be, 0x0200, names[i], "BCM"});
    }
    listing(devs);
    pci_device_t out[8];
    EXPECT_EQ(getPciDeviceInfo(out, 3, 2), -1);  // not initialised
    pci_lib_init();
    EXPECT_EQ(getPciDeviceCount(0), 6);
    EXPECT_EQ(getPciDeviceCount(2), 5);
    EXPECT_EQ(getPciDeviceCount(1), 1);
    EXPECT_EQ(getPciDeviceCount(3), 0);
    // Zeroed so that the fourth entry shows whether a request for three of the five cards writes
    // past its count.
    std::memset(out, 0, sizeof out);
    ASSERT_EQ(getPciDeviceInfo(out, 3, 2), 0);
    EXPECT_STREQ(out[0].vmkernelName, "vmnic0");
    EXPECT_STREQ(out[1].vmkernelName, "vmnic1");
    EXPECT_STREQ(out[2].vmkernelName, "vmnic2");
    EXPECT_STREQ(out[3].vmkernelName, "");  // untouched
    ASSERT_EQ(getPciDeviceInfo(out, 2, 0), 0);
    EXPECT_STREQ(out[0].vmkernelName, "vmhba1");
    EXPECT_EQ(getPciDeviceInfo(out, 0, 2), -1);
    EXPECT_EQ(getPciDeviceInfo(nullptr, 3, 2), -1);
    pci_lib_deinit();
    EXPECT_EQ(getPciDeviceCount(0), 0);
}

TEST_F(PciLib, NoListingLeavesTheListEmpty) {
    // Fails without output in place of the fixture's script, which leaves nothing to build the
    // list from.
    writeScript("/sbin/localcli", "exit 1\n");
    EXPECT_EQ(getPCIDevicesFrom_HDWARE_PCI_LIST(), -1);
    listing({kBridge});
    EXPECT_EQ(getPCIDevicesFrom_HDWARE_PCI_LIST(), -1);
    pci_lib_init();
    EXPECT_EQ(getPciDeviceCount(0), 0);
}

// The default host profile, laid out as the harness does.
class DefaultProfilePci : public SimRootTest {
  protected:
    void TearDown() override {
        pci_lib_deinit();
        SmBiosDeinit();
        SimRootTest::TearDown();
    }
};

TEST_F(DefaultProfilePci, InventoryOfTheDefaultHost) {
    std::string src = std::string(ORU_SOURCE_DIR) + "/sim/hosts/default";
    ASSERT_EQ(std::system(("cp -a '" + src + "/.' '" + root_ + "/'").c_str()), 0);
    ASSERT_EQ(std::system(("mkdir -p '" + root_ + "/vmfs/devices/char/mem' && " + ORU_SMBIOSC +
                           " '" + src + "/simdata/smbios.txt' '" + path(SMBIOS_DEVICE_PATH) + "'")
                              .c_str()),
              0);
    // Comes before pci_lib_init, which takes the slots from the loaded records and returns 0
    // because it finds them.
    ASSERT_EQ(SmBiosInit(0), 0);
    EXPECT_EQ(pci_lib_init(), 0);
    auto devs = std::vector<pci_device_t>(getPciDeviceCount(0));
    getPciDeviceInfo(devs.data(), static_cast<int>(devs.size()), 0);
    auto find = [&devs](const std::string& address) -> const pci_device_t* {
        for (const auto& r : devs) {
            if (address == r.address) return &r;
        }
        return nullptr;
    };
    // Every listed device that is neither a bridge nor of class 0 is in the inventory, found by
    // its address; nothing else is.
    std::string listing;
    FILE* ls = popen(("cat '" + src + "'/simdata/localcli/hardware_pci_list.d/*").c_str(), "r");
    ASSERT_NE(ls, nullptr);
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, ls)) > 0;) listing.append(buf, n);
    pclose(ls);
    size_t listed = 0, network = 0;
    cli_blocks(listing, "Address", [&](const CliBlock& b) {
        long cls = b.hex("Device Class") >> 8 & 0xff;
        if (cls == 6 || cls == 0) return;
        ++listed;
        if (cls == 2) ++network;
        std::string address = "0" + std::string(b.value("Address"));
        const pci_device_t* d = find(address);
        ASSERT_NE(d, nullptr) << address;
        EXPECT_EQ(d->vendorId, b.hex("Vendor ID")) << address;
        EXPECT_EQ(d->deviceId, b.hex("Device ID")) << address;
        EXPECT_STREQ(d->vmkernelName, std::string(b.value("VMkernel Name")).c_str()) << address;
    });
    // Keeps an empty listing from passing. Together with the lookups above, the equal counts below
    // mean that the inventory has no device beyond the listed ones.
    EXPECT_GT(listed, 0u);
    EXPECT_EQ(devs.size(), listed);
    EXPECT_EQ(getPciDeviceCount(2), static_cast<int>(network));
    // Slot 0 with type 1 is the result for a device that gets no slot from SMBIOS or the listing;
    // 0xc2 and 0xc1 are slot types taken from SMBIOS records.
    struct Want {
        const char* vmk;
        const char* address;
        const char* product;
        int slot;
        int slotType;
    } wants[] = {
        {"", "00000:00:14.0",
         "C620 Series Chipset Family USB 3.0 xHCI Controller (Vantrel Embedded USB 3.0 Controller)",
         0, 1},
        {"", "00000:01:00.0", "Vantrel Zarn 5 Management Controller", 0, 1},
        {"", "00000:01:00.1", "VGA compatible controller", 0, 1},
        {"vmnic4", "00000:18:00.0", "Vantrel Ethernet 10Gb 2-port 562SFP+ Adapter", 1, 0xc2},
        {"vmnic0", "00000:31:00.0", "Vantrel Ethernet 1Gb 4-port 331i Adapter", 0, 1},
        {"vmhba1", "00000:3b:00.0", "MegaRAID 12GSAS/PCIe Secure SAS39xx", 0, 1},
        {"vmhba3", "00000:5e:00.1", "Vantrel SN1610E 32Gb 2-port Fibre Channel Host Bus Adapter", 2,
         0xc1},
        {"vmhba5", "00000:87:00.0", "NVMe SSD Controller PM173X", 0, 1},
    };
    for (const Want& w : wants) {
        const pci_device_t* d = find(w.address);
        ASSERT_NE(d, nullptr) << w.address;
        EXPECT_STREQ(d->vmkernelName, w.vmk) << w.address;
        EXPECT_STREQ(d->productName, w.product) << w.address;
        EXPECT_EQ(d->slot, w.slot) << w.address;
        EXPECT_EQ(d->slotType, w.slotType) << w.address;
    }
}
