// NVMe drives: the parsers, the refresh through the simulated NVMe driver, the kept rows and
// the traps 1015 to 1018 with their bindings.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "agent/mib_table.h"
#include "common/smbios_vmw.h"
#include "platform/command.h"
#include "tests/unit/sim_root.h"
#include "zmtSe/data_access/nvme_vmware.h"
#include "zmtSe/data_access/pci_vmware.h"
#include "zmtSe/zmtSe.h"

namespace {

// The parser tests check single functions on literal texts, while the NvmeLoad tests run whole
// table refreshes against a simulated drive. There, adapter() rewrites the drive's state file,
// load() moves the clock past the refresh period and loads the container, and traps raised on the
// way pass through the kCapture sink into g_sent. The driver code remembers each row's last state
// between loads, so the tests for a change first do a load that sets the baseline.
struct SentTrap {
    long specific;
    std::vector<std::string> bindings;  // "OID=value"
};
std::vector<SentTrap> g_sent;

// Turns each binding into text during the call, so nothing in g_sent points into the caller's
// list. Octet strings are taken by length; every other type is read through val.integer, which
// suits integer bindings only.
void captureSend(long specific, netsnmp_variable_list* vars) {
    SentTrap t{specific, {}};
    for (netsnmp_variable_list* v = vars; v != nullptr; v = v->next_variable) {
        std::string name;
        for (size_t i = 0; i < v->name_length; ++i) name += "." + std::to_string(v->name[i]);
        std::string value = v->type == ASN_OCTET_STR
                                ? std::string(reinterpret_cast<char*>(v->val.string), v->val_len)
                                : std::to_string(*v->val.integer);
        t.bindings.push_back(name + "=" + value);
    }
    g_sent.push_back(t);
}
void noPass() {}
// The sink is handed over by address, so it has static lifetime; TearDown still unregisters it.
const NvmeTrapSink kCapture = {captureSend, noPass};

std::vector<long> sentCodes() {
    std::vector<long> codes;
    for (const SentTrap& t : g_sent) codes.push_back(t.specific);
    return codes;
}

}  // namespace

// Below 95 percent the status is 2, from 95 to 97 it is 4, at 98 and 99 it is 5, and from 100 on
// it is 6, including values such as 255 that run past full wear.
TEST(NvmeParse, WearStatusAndSize) {
    struct Case {
        uint64_t pct;
        int64_t wear;
    } cases[] = {{0, 2}, {94, 2}, {95, 4}, {96, 4}, {97, 4}, {98, 5}, {99, 5}, {100, 6}, {255, 6}};
    for (const Case& c : cases) EXPECT_EQ(nvme_wear_status(c.pct), c.wear) << c.pct;
    // Blocks of 512 bytes, rounded down to whole MB: 3907029168 / 2048 is 1907729 with 176 blocks
    // left over.
    EXPECT_EQ(nvme_size_mb(3907029168ULL), 1907729u);
    EXPECT_EQ(nvme_size_mb(0), 0u);
    // The expected value is computed in 128 bits because the largest block count times 512
    // overflows 64; an implementation that multiplies first in 64 bits would fail here.
    EXPECT_EQ(nvme_size_mb(~0ULL), (static_cast<unsigned __int128>(~0ULL) * 512) / 1048576);
}

// Identify fields are padded with blanks and carry no terminator. The cases fix the rules:
// trailing blanks go, a zero byte ends the text, a control character becomes a dot, and a field of
// blanks gives an empty string.
TEST(NvmeParse, IdentifyTexts) {
    struct Case {
        std::string field;
        const char* text;
    } cases[] = {
        {"SAMSUNG MZWLJ1T9HBJR-00007              ", "SAMSUNG MZWLJ1T9HBJR-00007"},
        {"S4YNNE0N900123      ", "S4YNNE0N900123"},
        {std::string("AB\0CD  ", 7), "AB"},
        {std::string("X\x01Y ", 4), "X.Y"},
        {"                    ", ""},
    };
    for (const Case& c : cases) {
        // Room for the longest field here, 40 characters, plus the terminator.
        char out[41];
        nvme_identify_text(reinterpret_cast<const uint8_t*>(c.field.data()), c.field.size(), out,
                           sizeof out);
        EXPECT_STREQ(out, c.text);
    }
    // Five bytes take four characters and the terminator, so the text is cut to "ABCD" and not
    // written past the end.
    char small[5];
    nvme_identify_text(reinterpret_cast<const uint8_t*>("ABCDEFGH"), 8, small, sizeof small);
    EXPECT_STREQ(small, "ABCD");
}

// After "bdf" the number before the colon counts (4, 12), while "Box 1:7.0" gives the 7 behind it.
// A second colon, no colon or an empty text gives 0, which stands for no raw bay.
TEST(NvmeParse, RawBay) {
    EXPECT_EQ(nvme_raw_bay("NVMe Drive Port 1A Box 1 bdf 4:0.0"), 4);
    EXPECT_EQ(nvme_raw_bay("bdf 12:3.1"), 12);
    EXPECT_EQ(nvme_raw_bay("Box 1:7.0"), 7);
    EXPECT_EQ(nvme_raw_bay("a:b:5.0"), 0);
    EXPECT_EQ(nvme_raw_bay("NVMe Drive Port 1A Box 1 Bay 2"), 0);
    EXPECT_EQ(nvme_raw_bay(""), 0);
}

TEST(NvmeParse, AdapterPciAddress) {
    const char* listing =
        "HBA Name  Driver     Link State  UID        Capabilities  Description\n"
        "--------  ---------  ----------  ---------  ------------  -----------\n"
        "vmhba1    lsi_mr3    link-n/a    sas.51      (0000:3b:00.0) Broadcom MegaRAID\n"
        "vmhba10   nvme_pcie  link-n/a    pcie.9000   (0000:90:00.0) Samsung NVMe\n"
        "vmhba4    nvme_pcie  link-n/a    pcie.8600   (0000:86:1f.7) Samsung NVMe\n"
        "vmhba64   iscsi_vmk  online      iqn.x       iSCSI Software Adapter\n";
    // Starting from 9, which no case expects, shows up a parser that returns true without writing
    // its outputs.
    uint32_t b = 9, d = 9, f = 9;
    ASSERT_TRUE(nvme_adapter_pci(listing, "vmhba4", &b, &d, &f));
    // The address fields are hexadecimal: 86:1f.7 is bus 0x86, device 0x1f, function 7.
    EXPECT_EQ(b, 0x86u);
    EXPECT_EQ(d, 0x1fu);
    EXPECT_EQ(f, 7u);
    ASSERT_TRUE(nvme_adapter_pci(listing, "vmhba1", &b, &d, &f));  // not vmhba10's line
    EXPECT_EQ(b, 0x3bu);
    EXPECT_FALSE(nvme_adapter_pci(listing, "vmhba64", &b, &d, &f));  // no address
    EXPECT_FALSE(nvme_adapter_pci(listing, "vmhba7", &b, &d, &f));
    // An address cut off in the middle must be refused, not read beyond the end of the text.
    EXPECT_FALSE(nvme_adapter_pci("vmhba4 x (0000", "vmhba4", &b, &d, &f));
}

// A host root with one NVMe adapter in the simulated driver, its adapter listing and a PCI
// snapshot whose slot description gives raw bay 4; no SMBIOS location.
class NvmeLoad : public SimRootTest {
  protected:
    void SetUp() override {
        SimRootTest::SetUp();
        // At speed 1000, the 121 seconds that load() waits take about an eighth of a real second.
        setenv("ORU_SIM_SPEED", "1000", 1);
        oruClockReload();
        for (const char* d : {"/simdata/state", "/simdata/state/nvme"}) {
            mkdir(path(d).c_str(), 0755);
        }
        // Prints the same listing whatever its arguments are. The address 86:00.0 has to agree
        // with the PCI device below and with the row key {0x86, 0, 0} used by load().
        writeScript("/sbin/localcli",
                    "echo 'HBA Name  Driver     Link State  UID  Capabilities  Description'\n"
                    "echo 'vmhba4    nvme_pcie  link-n/a    pcie.8600  (0000:86:00.0) NVMe'\n");
        // Temperatures are in kelvin here and in Celsius in the table: 318 - 273 = 45 and 343 -
        // 273 = 70.
        adapter("temperature=318\nthreshold=343\npercentage_used=3\ncritical_warning=0\n");
        pci_device_t d;
        std::memset(&d, 0, sizeof d);
        d.bus = 0x86;
        std::strcpy(d.slotDescription, "NVMe Drive Port 1A Box 1 bdf 4:0.0");
        pci_vmware_set({}, {d});
        // Without SMBIOS data there is no location from there, so the row has to derive its bay
        // from the slot description.
        SmBiosDeinit();
        netsnmp_container_init_list();
        // Remembered conditions are global; left over from an earlier test, they would change
        // which traps the first load sends.
        nvme_reset_state();
        nvme_set_trap_sink(&kCapture);
        g_sent.clear();
        container_ = zmtSePcieDisk_container();
        ASSERT_NE(container_, nullptr);
    }
    // Everything process-wide is released before the base class cleans up the host root that it
    // was built on.
    void TearDown() override {
        mib_table_clear(container_);
        nvme_set_trap_sink(nullptr);
        nvme_reset_state();
        pci_vmware_free();
        unsetenv("ORU_SIM_SPEED");
        SimRootTest::TearDown();
    }
    // Replaces the whole file, so a health key left out of the argument is really absent and not
    // carried over from the previous call.
    void adapter(const std::string& health) {
        writeFile("/simdata/state/nvme/vmhba4",
                  "signature=nvmeMgmt-nvme00860000\nstate=1\nserial=S4YNNE0N900123\n"
                  "model=SAMSUNG MZWLJ1T9HBJR-00007\nfirmware=EPK9AB5Q\nblocks=3907029168\n"
                  "power_on_hours=18211\n" +
                      health);
    }
    // One load of the table after the refresh period: its row's value of a column.
    const zmtSePcieDiskEntry* load() {
        // The sleep makes the load a real refresh, and clearing g_sent afterwards leaves exactly
        // the traps of this one load. The result is null when no row has the key {0x86, 0, 0}.
        oruSleep(121);
        g_sent.clear();
        EXPECT_EQ(netsnmp_arch_pcie_disk_container_load(container_), 0);
        return mib_row_find<zmtSePcieDiskEntry>(container_, {0x86, 0, 0});
    }
    netsnmp_container* container_ = nullptr;
};

TEST_F(NvmeLoad, RowFromTheDriver) {
    const zmtSePcieDiskEntry* e = load();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(CONTAINER_SIZE(container_), 1u);
    EXPECT_EQ(e->bus, 0x86);
    EXPECT_STREQ(e->model, "SAMSUNG MZWLJ1T9HBJR-00007");
    EXPECT_STREQ(e->serialNumber, "S4YNNE0N900123");
    EXPECT_STREQ(e->firmwareRevision, "EPK9AB5Q");
    EXPECT_EQ(e->sizeMB, 1907729u);
    EXPECT_EQ(e->temperature, 45);
    EXPECT_EQ(e->threshold, 70);
    EXPECT_EQ(e->condition, 2);
    EXPECT_EQ(e->wearStatus, 2);
    EXPECT_EQ(e->powerOnHours, 18211u);
    EXPECT_EQ(e->percentageUsed, 3u);
    EXPECT_STREQ(e->adapterName, "vmhba4");
    char bay[16];
    // The shown bay is one less than the raw bay, with an "e" appended: raw bay 4 becomes "Bay
    // 3e".
    std::snprintf(bay, sizeof bay, "Bay %de", 3);
    EXPECT_STREQ(e->location, bay);  // raw bay 4, no SMBIOS location
    EXPECT_TRUE(g_sent.empty());
    EXPECT_EQ(nvme_worst_condition(), 2);

    // Within the refresh period nothing is read again.
    adapter("temperature=330\nthreshold=343\n");
    // Calls the loader directly, without the sleep in load(). Had the file been read again, 330 K
    // would show as 57.
    EXPECT_EQ(netsnmp_arch_pcie_disk_container_load(container_), 0);
    EXPECT_EQ(e->temperature, 45);
}

TEST_F(NvmeLoad, TemperatureTraps) {
    ASSERT_NE(load(), nullptr);
    adapter("temperature=344\nthreshold=343\n");
    const zmtSePcieDiskEntry* e = load();
    EXPECT_EQ(e->temperature, 71);
    EXPECT_EQ(e->condition, 3);
    // 344 K is 71 degrees, above the limit of 70, so the condition goes from 2 to 3. The change of
    // condition (1017) is sent before the temperature trap (1015).
    EXPECT_EQ(sentCodes(), (std::vector<long>{1017, 1015}));
    // The temperature trap's bindings, in order.
    ASSERT_EQ(g_sent.size(), 2u);
    // Column OIDs of the drive table. The row index that follows is bus, device and function in
    // decimal, so 0x86 appears as 134.
    const std::string p = ".1.3.6.1.4.1.61428.1.2.23.1.1.";
    std::vector<std::string> want = {
        ".1.3.6.1.2.1.1.5.0=",  // node name (prefix compared)
        ".1.3.6.1.4.1.61428.11.2.11.1.0=12",
        p + "1.134.0.0=134",
        p + "2.134.0.0=0",
        p + "3.134.0.0=0",
        p + "9.134.0.0=71",
        p + "10.134.0.0=70",
        p + "11.134.0.0=Bay 3e",
    };
    ASSERT_EQ(g_sent[1].bindings.size(), want.size());
    // rfind with position 0 is a starts-with test; the node name depends on the machine, so only
    // its OID is compared.
    EXPECT_EQ(g_sent[1].bindings[0].rfind(want[0], 0), 0u);
    for (size_t i = 1; i < want.size(); ++i) EXPECT_EQ(g_sent[1].bindings[i], want[i]);
    // In the 1017 trap the sixth binding is the new condition, column 8, where the temperature
    // trap has the temperature.
    EXPECT_EQ(g_sent[0].bindings[5], p + "8.134.0.0=3");

    load();  // still too hot: nothing new
    EXPECT_TRUE(g_sent.empty());
    adapter("temperature=340\nthreshold=343\n");
    e = load();
    EXPECT_EQ(e->temperature, 67);
    // 340 K is 67 degrees, under the limit again: the condition returns to 2 and 1016 reports the
    // recovery, once.
    EXPECT_EQ(sentCodes(), (std::vector<long>{1017, 1016}));
    load();
    EXPECT_TRUE(g_sent.empty());
}

TEST_F(NvmeLoad, WearTraps) {
    ASSERT_NE(load(), nullptr);
    adapter("temperature=318\nthreshold=343\npercentage_used=96\n");
    const zmtSePcieDiskEntry* e = load();
    EXPECT_EQ(e->wearStatus, 4);
    // Wear status 4 is a warning that leaves the condition at 2, so 1018 comes alone. Only at 100
    // percent, status 6, does the condition also go to 3 and bring a 1017 first.
    EXPECT_EQ(e->condition, 2);
    EXPECT_EQ(sentCodes(), (std::vector<long>{1018}));
    ASSERT_EQ(g_sent[0].bindings.size(), 7u);
    EXPECT_EQ(g_sent[0].bindings[5], ".1.3.6.1.4.1.61428.1.2.23.1.1.13.134.0.0=4");
    load();
    EXPECT_TRUE(g_sent.empty());

    adapter("temperature=318\nthreshold=343\npercentage_used=100\n");
    e = load();
    EXPECT_EQ(e->wearStatus, 6);
    EXPECT_EQ(e->condition, 3);
    EXPECT_EQ(sentCodes(), (std::vector<long>{1017, 1018}));
    EXPECT_EQ(nvme_worst_condition(), 3);
}

TEST_F(NvmeLoad, CriticalWarningAndFailures) {
    // The temperature is normal at 45 degrees, so the critical warning alone raises the condition.
    adapter("temperature=318\nthreshold=343\ncritical_warning=1\n");
    const zmtSePcieDiskEntry* e = load();
    EXPECT_EQ(e->condition, 3);
    EXPECT_EQ(sentCodes(), (std::vector<long>{1017}));  // a new row starts from condition 2

    // A failing health log leaves its fields cleared: percentage 0, wear 2.
    adapter("temperature=318\nthreshold=343\npercentage_used=99\nfail=log\n");
    e = load();
    EXPECT_EQ(e->percentageUsed, 0u);
    EXPECT_EQ(e->wearStatus, 2);
    EXPECT_EQ(e->temperature, 0);
    EXPECT_EQ(e->condition, 2);

    // A drive that goes away keeps its row.
    unlink(path("/simdata/state/nvme/vmhba4").c_str());
    load();
    EXPECT_EQ(CONTAINER_SIZE(container_), 1u);
    EXPECT_TRUE(g_sent.empty());
}

TEST_F(NvmeLoad, AdapterThatCannotBeOpened) {
    writeFile("/simdata/state/nvme/vmhba4",
              "signature=nvmeMgmt-nvme00860000\nstate=0\nfail=open\n");
    // Nothing has been loaded yet, so the row found after load() must come from that refresh.
    const zmtSePcieDiskEntry* e = mib_row_find<zmtSePcieDiskEntry>(container_, {0, 0, 0});
    EXPECT_EQ(e, nullptr);
    load();
    // A drive that cannot be opened is filed under 0, 0, 0 instead of its PCI address, which is
    // why the result of load() is not used here.
    e = mib_row_find<zmtSePcieDiskEntry>(container_, {0, 0, 0});
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->adapterName, "vmhba4");
    EXPECT_EQ(e->condition, 3);
    EXPECT_STREQ(e->model, "");
}

namespace {
int g_listings = 0;
// Sees the text of each host command and counts exact matches only, so other localcli calls do not
// disturb the number.
void countListings(const HostCmdOrigin*, const char* command) {
    if (std::string(command) == "localcli storage core adapter list") ++g_listings;
}
}  // namespace

// One refresh reads the host's adapter listing once, for all of its drives.
TEST_F(NvmeLoad, OneAdapterListingPerRefresh) {
    // Replaces the fixture's script with one that lists two adapters, since a listing per drive
    // would only show with more than one drive. vmhba5 has no entry in the PCI snapshot and still
    // gets its row.
    writeScript("/sbin/localcli",
                "echo 'HBA Name  Driver     Link State  UID  Capabilities  Description'\n"
                "echo 'vmhba4    nvme_pcie  link-n/a    pcie.8600  (0000:86:00.0) NVMe'\n"
                "echo 'vmhba5    nvme_pcie  link-n/a    pcie.8700  (0000:87:00.0) NVMe'\n");
    writeFile("/simdata/state/nvme/vmhba5",
              "signature=nvmeMgmt-nvme00870000\nstate=1\nserial=S4YNNE0N900124\n"
              "model=SAMSUNG MZWLJ1T9HBJR-00007\nfirmware=EPK9AB5Q\nblocks=3907029168\n"
              "temperature=318\nthreshold=343\npercentage_used=3\ncritical_warning=0\n");
    g_listings = 0;
    hostCommandSetObserver(countListings);
    load();
    // The observer is global and is removed right after the load, so later commands and tests are
    // not counted.
    hostCommandSetObserver(nullptr);
    EXPECT_EQ(CONTAINER_SIZE(container_), 2u);
    EXPECT_NE(mib_row_find<zmtSePcieDiskEntry>(container_, {0x86, 0, 0}), nullptr);
    EXPECT_NE(mib_row_find<zmtSePcieDiskEntry>(container_, {0x87, 0, 0}), nullptr);
    EXPECT_EQ(g_listings, 1);
}
