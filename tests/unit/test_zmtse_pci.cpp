// The PCI slot and PCI function tables: rows from the inventory snapshot and the SMBIOS slot
// records, empty slots, the class descriptions.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "agent/mib_table.h"
#include "zmtSe/data_access/pci_vmware.h"
#include "zmtSe/zmtSe.h"

namespace {

// Tests depend on the defaults set here: progIf, revision, irq and status turn up in the function
// columns, and a slot of 0 gives slot type 1 instead of 0xC1.
pci_device_t device(int bus, int dev, int fn, int cls, int sub, int vendor, int devId, int slot = 0,
                    const char* name = "Device") {
    pci_device_t d;
    std::memset(&d, 0, sizeof d);
    d.bus = bus;
    d.device = dev;
    d.function = fn;
    d.pciClass = cls;
    d.subClass = sub;
    d.progIf = 1;
    d.vendorId = vendor;
    d.deviceId = devId;
    d.subsystemVendorId = 0x1F6A;
    d.subsystemId = 0x0101;
    d.revision = 3;
    d.irq = 11;
    d.status = 0x10;
    d.slot = slot;
    d.slotType = slot == 0 ? 1 : 0xC1;
    // The struct was zeroed and the copy stops one byte short of the array, so even a long name
    // stays terminated.
    std::strncpy(d.productName, name, sizeof d.productName - 1);
    return d;
}

// devfn packs the device into the upper five bits and the function into the lower three: 0x08 is
// device 1, function 0, and 0xFF is device 31, function 7.
_SMBIOS_SystemSlot slotRecord(const char* name, int id, int usage, int width, int type, int bus,
                              int devfn) {
    _SMBIOS_SystemSlot s;
    std::memset(&s, 0, sizeof s);
    std::strncpy(s.slotDesignation, name, sizeof s.slotDesignation - 1);
    s.slotID = static_cast<uint16_t>(id);
    s.currentUsage = static_cast<uint8_t>(usage);
    s.dataBusWidth = static_cast<uint8_t>(width);
    s.slotType = static_cast<uint8_t>(type);
    s.busNum = static_cast<uint8_t>(bus);
    s.devFuncNum = static_cast<uint8_t>(devfn);
    return s;
}

using Cells = std::map<unsigned, std::string>;  // column -> value text (integers in decimal)

// Runs one table loader into a new container and reads the rows back through the table definition,
// so the column mapping is tested along with the loader. The result is a copy keyed by row index
// and outlives the container.
template <class E>
std::map<std::vector<oid>, Cells> load(const MibTableOf<E>& def, int (*loader)(netsnmp_container*),
                                       unsigned last) {
    // The container types must be registered before netsnmp_container_find can return one.
    netsnmp_container_init_list();
    netsnmp_container* c = netsnmp_container_find("zmtSePciTest:table_container");
    EXPECT_NE(c, nullptr);
    EXPECT_EQ(loader(c), 0);
    std::map<std::vector<oid>, Cells> rows;
    netsnmp_iterator* it = CONTAINER_ITERATOR(c);
    for (void* p = ITERATOR_FIRST(it); p != nullptr; p = ITERATOR_NEXT(it)) {
        const E& e = *static_cast<const E*>(p);
        Cells cells;
        // Probes one column below and one above the table's range, so tests can check that columns
        // such as 14 or 11 do not exist.
        for (unsigned col = 0; col <= last + 1; ++col) {
            MibValue v;
            // A column without a value gets no entry, which is why tests use count() for absence;
            // at() would throw.
            if (!mib_table_cell(def, e, col, v)) continue;
            const MibColumn* mc = nullptr;
            // The value does not say which of its members is filled; the type in the column
            // definition decides between data and number.
            for (const MibColumn& m : def.columns) {
                if (m.column == col) mc = &m;
            }
            cells[col] = mc->type == ASN_OCTET_STR
                             ? std::string(static_cast<const char*>(v.data), v.length)
                             : std::to_string(v.number);
        }
        // The whole index array is the key: bus, device, function and slot for slot rows, and the
        // first three for function rows.
        rows[std::vector<oid>(e.index, e.index + std::size(e.index))] = cells;
    }
    ITERATOR_RELEASE(it);
    // CONTAINER_FREE does not release the rows, so they are cleared first, after the iterator is
    // done with them.
    mib_table_clear(c);
    CONTAINER_FREE(c);
    return rows;
}

class ZmtSePci : public ::testing::Test {
  protected:
    // The snapshot is global, so it is dropped here to keep one test's devices out of the next.
    void TearDown() override { pci_vmware_free(); }
    std::map<std::vector<oid>, Cells> slots() {
        return load(zmtSePciSlotTable_definition(), pcislot_container_load, 13);
    }
    std::map<std::vector<oid>, Cells> functions() {
        return load(zmtSePciFunctTable_definition(), pcifunc_container_load, 10);
    }
};

}  // namespace

// A sub-class without its own text falls back to the text of its class, as 1/9 gives "Storage
// Controller" and 0x0C/4 gives "Serial Bus Controller". Classes 0, 7 and 0xFF give "Other". Texts
// are compared letter for letter.
TEST(ZmtSePciClass, Descriptions) {
    struct Case {
        int cls, sub;
        const char* text;
    } cases[] = {
        {1, 0, "SCSI Controller"},
        {1, 6, "SATA Contrller"},
        {1, 8, "SSD Controller"},
        {1, 9, "Storage Controller"},
        {2, 0, "Ethernet Controller"},
        {2, 0x80, "Network Controller"},
        {3, 1, "XGA Controller"},
        {4, 1, "Audio device"},
        {5, 1, "Flash memory controller"},
        {6, 1, "PCI/ISA bridge"},
        {6, 4, "Bridge Device"},
        {7, 0, "Other"},
        {8, 0, "Base System Peripheral"},
        {0x0C, 3, "USB Controller"},
        {0x0C, 4, "Serial Bus Controller"},
        {0x11, 0, "Signal Processing Controller"},
        {0, 0, "Other"},
        {0xFF, 0, "Other"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(pci_class_description(c.cls, c.sub), c.text) << c.cls << "/" << c.sub;
    }
}

TEST_F(ZmtSePci, DualFunctionAdapterAndEmptySlot) {
    // Five slot records and two functions give three rows: function 0 of the adapter, the empty
    // PCI-E slot 5 and the mezzanine slot 7. Function 1 shares slot 2 with function 0 and adds no
    // slot row.
    pci_vmware_set(
        {
            slotRecord("PCI-E Slot 2", 2, 4, 0x0B, 0xC1, 0x5e, 0x00),
            slotRecord("PCI-E Slot 5", 5, 3, 0x0D, 0xC2, 0xFF, 0xFF),
            slotRecord("OCP 3.0 Slot 4", 4, 3, 0x0D, 0xC2, 0xFF,
                       0xFF),  // neither PCI nor mezzanine
            slotRecord("Mezzanine Slot 7", 7, 2, 0x0A, 0xA0, 0x40, 0x08),
            slotRecord("PCI Slot 9", 9, 4, 0x05, 0x06, 0x50, 0x00),  // in use: no empty row
        },
        {
            device(0x5e, 0, 0, 2, 0, 0x8086, 0x1572, 2, "X710 Adapter"),
            device(0x5e, 0, 1, 2, 0, 0x8086, 0x1572, 2, "X710 Adapter"),
        });
    auto rows = slots();
    ASSERT_EQ(rows.size(), 3u);
    const Cells& adapter = rows.at({0x5e, 0, 0, 2});
    EXPECT_EQ(adapter.at(1), "94");
    EXPECT_EQ(adapter.at(2), "0");
    EXPECT_EQ(adapter.at(3), "2");
    // Vendor and device ID are joined as hexadecimal text, 8086 and 1572.
    EXPECT_EQ(adapter.at(4), "80861572");
    EXPECT_EQ(adapter.at(5), "X710 Adapter");
    EXPECT_EQ(adapter.at(6), "9");  // x8 slot record: 0x0B - 2
    EXPECT_EQ(adapter.count(7), 0u);
    EXPECT_EQ(adapter.at(8), "0");
    EXPECT_EQ(adapter.at(9), "6");  // PCI Express slot type
    EXPECT_EQ(adapter.at(10), "1");
    EXPECT_EQ(adapter.at(11), "0");
    EXPECT_EQ(adapter.at(12), "-1");
    EXPECT_EQ(adapter.at(13), "0");
    EXPECT_EQ(adapter.count(14), 0u);

    // An empty slot takes its index from its SMBIOS record: bus 0xFF is 255, and 0xFF as device
    // and function splits into 31 and 7.
    const Cells& empty = rows.at({255, 31, 7, 5});
    EXPECT_EQ(empty.at(1), "255");
    EXPECT_EQ(empty.at(2), "31");
    EXPECT_EQ(empty.at(3), "5");
    // With no device there is no ID, so column 4 holds eight 0xFF bytes, as long as the usual
    // eight digits.
    EXPECT_EQ(empty.at(4), std::string(8, '\xFF'));
    EXPECT_EQ(empty.at(5), "(Empty)");
    // The same rule as for the adapter, width code minus 2: 0x0D - 2 = 11.
    EXPECT_EQ(empty.at(6), "11");
    EXPECT_EQ(empty.at(8), "2");
    EXPECT_EQ(empty.at(9), "6");
    EXPECT_EQ(empty.at(10), "2");
    EXPECT_EQ(empty.at(12), "-1");

    // The key comes from the record's 0x08, which is device 1, function 0; column 6 is 0x0A - 2 =
    // 8.
    const Cells& mezz = rows.at({0x40, 1, 0, 7});  // usage 2 (unknown) counts as empty
    EXPECT_EQ(mezz.at(9), "2");                    // slot type below 0xA5
    EXPECT_EQ(mezz.at(6), "8");

    auto fns = functions();
    // Empty slots appear in the slot table alone, while here both functions of the adapter get a
    // row.
    ASSERT_EQ(fns.size(), 2u);
    EXPECT_EQ(fns.count({0x5e, 0, 0}), 1u);
    EXPECT_EQ(fns.count({0x5e, 0, 1}), 1u);
}

TEST_F(ZmtSePci, WhichFunctionsMakeSlotRows) {
    // Three of the four get a slot row, each for a different reason. Function 3 of device 0x1f is
    // neither function 0 nor storage, so it is left out.
    pci_vmware_set({}, {
                           device(0, 0x17, 0, 1, 6, 0x8086, 0xa182),  // function 0
                           device(0, 0x1f, 2, 1, 6, 0x8086, 0xa1d2),  // sub-class 6
                           device(0, 0x1f, 3, 4, 3, 0x8086, 0xa170),  // neither
                           device(0x30, 0, 2, 1, 4, 0x1F2B, 0x2A61),  // embedded storage
                       });
    auto rows = slots();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows.count({0, 0x17, 0, 0}), 1u);
    EXPECT_EQ(rows.count({0, 0x1f, 2, 0}), 1u);
    EXPECT_EQ(rows.count({0x30, 0, 2, 0}), 1u);
    // Without an SMBIOS record for the slot column 6 reads 2; slot type 1 reads 2.
    EXPECT_EQ(rows.at({0, 0x17, 0, 0}).at(6), "2");
    EXPECT_EQ(rows.at({0, 0x17, 0, 0}).at(9), "2");
    EXPECT_EQ(rows.at({0x30, 0, 2, 0}).at(4), "1F2B2A61");
    // The model text replaces the product name "Device" that the helper put in the snapshot.
    EXPECT_EQ(rows.at({0x30, 0, 2, 0}).at(5), "Vantrel KX Embedded Storage Controller");
}

TEST_F(ZmtSePci, EmbeddedStorageModelBySubsystem) {
    pci_device_t g5 = device(0x30, 0, 0, 1, 4, 0x1F2B, 0x2A61);
    // Subsystem ID 0x00C5 adds "G5" to the model, where the helper's default 0x0101 in the test
    // above adds nothing.
    g5.subsystemId = 0x00C5;
    pci_vmware_set({}, {g5});
    EXPECT_EQ(slots().at({0x30, 0, 0, 0}).at(5), "Vantrel KX Embedded Storage Controller G5");
}

TEST_F(ZmtSePci, FunctionColumns) {
    // The three network functions differ in function number and subsystem vendor alone, so any
    // difference in columns 6 and 7 comes from that vendor: 0x1F2B and 0x1E35 select the subsystem
    // IDs, 0x1F6A the device's own.
    pci_device_t nicSub = device(0x31, 0, 1, 2, 0, 0x14e4, 0x1657);
    nicSub.subsystemVendorId = 0x1F2B;
    nicSub.subsystemId = 0x22BE;
    pci_device_t nicOther = nicSub;
    nicOther.function = 2;
    nicOther.subsystemVendorId = 0x1E35;
    pci_device_t nicOwn = nicSub;
    nicOwn.function = 3;
    nicOwn.subsystemVendorId = 0x1F6A;
    pci_device_t storage = device(0x3b, 0, 0, 1, 4, 0x1000, 0x10e2);
    storage.subsystemVendorId = 0x1F2B;  // not a network controller: own IDs
    storage.status = 0;
    pci_vmware_set({}, {nicSub, nicOther, nicOwn, storage});
    auto fns = functions();
    ASSERT_EQ(fns.size(), 4u);
    const Cells& a = fns.at({0x31, 0, 1});
    EXPECT_EQ(a.at(1), "49");
    EXPECT_EQ(a.at(2), "0");
    EXPECT_EQ(a.at(3), "1");
    // The bytes are progIf 1, sub-class 0 and class 2, in that order. The length is given because
    // the middle byte is a NUL.
    EXPECT_EQ(a.at(4), std::string("\x01\x00\x02", 3));
    EXPECT_EQ(a.at(5), "Ethernet Controller");
    EXPECT_EQ(a.at(6), std::to_string(0x22BE));
    EXPECT_EQ(a.at(7), std::to_string(0x1F2B));
    EXPECT_EQ(a.at(8), "3");
    EXPECT_EQ(a.at(9), "11");
    // Column 10 follows the status field: the helper's 0x10 reads 2, and the storage device's 0
    // reads 3.
    EXPECT_EQ(a.at(10), "2");
    EXPECT_EQ(a.count(11), 0u);
    EXPECT_EQ(fns.at({0x31, 0, 2}).at(7), std::to_string(0x1E35));
    EXPECT_EQ(fns.at({0x31, 0, 3}).at(6), std::to_string(0x1657));
    EXPECT_EQ(fns.at({0x31, 0, 3}).at(7), std::to_string(0x14e4));
    const Cells& s = fns.at({0x3b, 0, 0});
    EXPECT_EQ(s.at(6), std::to_string(0x10e2));
    EXPECT_EQ(s.at(7), std::to_string(0x1000));
    EXPECT_EQ(s.at(5), "RAID Controller");
    EXPECT_EQ(s.at(10), "3");
}

TEST_F(ZmtSePci, NoDevicesNoRows) {
    // The same record gives an "(Empty)" row when devices are present, so it is the empty device
    // list that keeps the slot table empty here.
    pci_vmware_set({slotRecord("PCI-E Slot 5", 5, 3, 0x0D, 0xC2, 0xFF, 0xFF)}, {});
    EXPECT_TRUE(slots().empty());
    EXPECT_TRUE(functions().empty());
}
