/*
 * Builds the rows of two MIB tables, PCI slots and PCI functions, from one process-wide snapshot
 * of SMBIOS slot records and PCI device records. Either pci_vmware_init or pci_vmware_set fills
 * the snapshot, and the container loads read it without refreshing it, so before that they find no
 * devices. The slot load inserts device rows first and then asks the container which SMBIOS slots
 * still have no row, so its two passes can't be swapped. A row belongs to the container once its
 * insert has succeeded and is freed here when it has not.
 */
#include "zmtSe/data_access/pci_vmware.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string_view>

#include "toolkit/support.h"
#include "common/utils.h"

namespace {

// The PCI functions are the PCI library's own list (read once at start and kept until the
// agent ends), not a copy of it; pci_vmware_set gives a list of the snapshot's own instead.
struct PciSnapshot {
    std::vector<_SMBIOS_SystemSlot> slots;
    std::vector<pci_device_t> own;
    // Never null: it starts at own and returns there on free, so readers dereference it unchecked.
    // A copy of the struct would still point into the original.
    const std::vector<pci_device_t>* devices = &own;
    bool initialized = false;
};

PciSnapshot& snapshot() {
    static PciSnapshot s;
    return s;
}

constexpr const char kEmbStorageG5[] = "Vantrel KX Embedded Storage Controller G5";
constexpr const char kEmbStorage[] = "Vantrel KX Embedded Storage Controller";
constexpr int kPcieSlotTypes = 0xA5;  // SMBIOS slot types from here on are PCI Express

struct ClassText {
    int pciClass;
    const char* text;
    // The position in the list is the sub-class code, so entries can't be reordered or left out:
    // sub-class 4 of class 0x01 is "RAID Controller".
    std::initializer_list<const char*> subClasses;
};

const ClassText kClasses[] = {
    {0x01,
     "Storage Controller",
     {"SCSI Controller", "IDE Controller", "Floppy disk controller", "IPI controller",
      "RAID Controller", "ATA with ADMA Controller", "SATA Contrller", "SAS Controller",
      "SSD Controller"}},
    {0x02,
     "Network Controller",
     {"Ethernet Controller", "Token ring", "FDDI Controller", "ATM controller"}},
    {0x03, "Display Controller", {"VGA/8514 Compatible Controller", "XGA Controller"}},
    {0x04, "Multimedia Device", {"Video device", "Audio device"}},
    {0x05, "Memory Controller", {"RAM Controller", "Flash memory controller"}},
    {0x06, "Bridge Device", {"Host/PCI bridge", "PCI/ISA bridge"}},
    {0x08, "Base System Peripheral", {}},
    {0x0C,
     "Serial Bus Controller",
     {"Firewire Controller", "ACCESS bus Controller", "SSA Controller", "USB Controller"}},
    {0x11, "Signal Processing Controller", {}},
};

// The match is by substring and respects case, so a designation such as "PCIe Slot 3" counts
// through its "PCI".
bool slotDesignation(const _SMBIOS_SystemSlot& s) {
    std::string_view d = oru_view(s.slotDesignation);
    return d.find("PCI") != std::string_view::npos || d.find("Mezzanine") != std::string_view::npos;
}

long slotKind(int slotType) {
    return slotType < kPcieSlotTypes ? 2 : 6;
}

// Data-bus width minus 2 of the first PCI or mezzanine slot record with the slot ID; 2 without.
long busWidth(int slot) {
    for (const _SMBIOS_SystemSlot& s : snapshot().slots) {
        if (slotDesignation(s) && s.slotID == slot) return static_cast<long>(s.dataBusWidth) - 2;
    }
    // A record with a raw width of 4 gives the same value, so the result doesn't tell whether a
    // record was found.
    return 2;
}

// Function 0 stands for its whole device, so a card with several functions normally gives one row.
// The embedded storage controller and records of sub-class 6 get a row for whatever function they
// have.
bool makesSlotRow(const pci_device_t& d) {
    return d.function == 0 ||
           (d.vendorId == PCI_VENDOR_VANTREL && d.deviceId == PCI_DEVICE_VANTREL_EMB_STORAGE) ||
           d.subClass == 6;
}

void setText(char* dst, size_t size, size_t* len, std::string_view text) {
    *len = oru_copy(dst, size, text);
}

void addDeviceRow(netsnmp_container* container, const pci_device_t& d) {
    auto* e =
        mib_entry_new<zmtSePciSlotEntry>({static_cast<oid>(d.bus), static_cast<oid>(d.device),
                                          static_cast<oid>(d.function), static_cast<oid>(d.slot)});
    if (e == nullptr) return;
    e->bus = d.bus;
    e->device = d.device;
    e->slot = d.slot;
    char id[16];
    // The masks hold each half to four digits, so the text is eight characters long: vendor 0x1F2B
    // with device 0x2A61 gives "1F2B2A61".
    oru_format(id, sizeof id, "%04X%04X", d.vendorId & 0xFFFF, d.deviceId & 0xFFFF);
    setText(e->id, sizeof e->id, &e->idLen, id);
    std::string_view product = oru_view(d.productName);
    // The controller's name comes from the subsystem ID here, in place of the inventory's product
    // name.
    if (d.vendorId == PCI_VENDOR_VANTREL && d.deviceId == PCI_DEVICE_VANTREL_EMB_STORAGE) {
        product = d.subsystemId == PCI_SUBSYS_VANTREL_EMB_STORAGE_G5 ? kEmbStorageG5 : kEmbStorage;
    }
    setText(e->product, sizeof e->product, &e->productLen, product);
    e->busWidth = busWidth(d.slot);
    e->usage = 0;
    e->slotKind = slotKind(d.slotType);
    e->occupied = 1;
    int rc = CONTAINER_INSERT(container, e);
    debugMsg("pcislot: load pciDevTbl: CONTAINER_INSERT returns rc=%d for device 0x%x:0x%x.0x%x\n",
             rc, d.bus, d.device, d.function);
    // After a failed insert nothing else holds the row, so it has to be freed here.
    if (rc != 0) std::free(e);
}

void addEmptySlotRows(netsnmp_container* container) {
    for (const _SMBIOS_SystemSlot& s : snapshot().slots) {
        // In SMBIOS, usage 2 means unknown and 3 available; slots with another usage get no empty
        // row.
        if ((s.currentUsage != 2 && s.currentUsage != 3) || !slotDesignation(s)) continue;
        // devFuncNum packs the device into the upper five bits and the function into the lower
        // three: 0x1A is device 3, function 2.
        int bus = s.busNum, dev = s.devFuncNum >> 3, func = s.devFuncNum & 7, id = s.slotID;
        debugMsg("pcislot: slotLoad: looking for bus=%x, dev=%x, func=%x, slotId=%x\n", bus, dev,
                 func, id);
        // A slot the firmware calls unknown or available can still hold a device that the
        // inventory lists. The lookup uses the same four index values as addDeviceRow, so such a
        // device's row wins.
        if (mib_row_find<zmtSePciSlotEntry>(
                container, {static_cast<oid>(bus), static_cast<oid>(dev), static_cast<oid>(func),
                            static_cast<oid>(id)}) != nullptr) {
            debugMsg("pcislot: slotLoad: Entry already added.  Moving on to next pciSlot...\n");
            continue;
        }
        auto* e = mib_entry_new<zmtSePciSlotEntry>({static_cast<oid>(bus), static_cast<oid>(dev),
                                                    static_cast<oid>(func), static_cast<oid>(id)});
        if (e == nullptr) continue;
        e->bus = bus;
        e->device = dev;
        e->slot = id;
        // Eight 0xFF octets can't be confused with a real ID, which is made of hex digits. The
        // octets are no text, so idLen is set by hand.
        std::memset(e->id, 0xFF, 8);
        e->idLen = 8;
        setText(e->product, sizeof e->product, &e->productLen, "(Empty)");
        // Read from this record directly, since busWidth would return the first record that shares
        // the slot ID.
        e->busWidth = static_cast<long>(s.dataBusWidth) - 2;
        e->usage = 2;
        e->slotKind = slotKind(s.slotType);
        e->occupied = 2;
        int rc = CONTAINER_INSERT(container, e);
        debugMsg(
            "pcislot: load empty pciSlot: CONTAINER_INSERT returns rc=%d for device 0x%x:0x%x\n",
            rc, bus, dev);
        if (rc != 0) std::free(e);
    }
}

// Network controllers of these subsystem vendors are shown with their subsystem IDs.
bool showsSubsystem(const pci_device_t& d) {
    return d.pciClass == 0x02 && (d.subsystemVendorId == 0x1F2B || d.subsystemVendorId == 0x1E35);
}

}  // namespace

// Falls back in two steps: class 0x02 with sub-class 1 gives "Token ring", with sub-class 0x80
// "Network Controller", and class 0x07, which has no entry, gives "Other". The results are string
// literals, so callers must not free them.
const char* pci_class_description(int pciClass, int subClass) {
    for (const ClassText& c : kClasses) {
        if (c.pciClass != pciClass) continue;
        if (subClass >= 0 && static_cast<size_t>(subClass) < c.subClasses.size()) {
            return c.subClasses.begin()[subClass];
        }
        return c.text;
    }
    return "Other";
}

int pci_vmware_init() {
    PciSnapshot& s = snapshot();
    if (s.initialized) return 0;
    // Preset so that a call that leaves them alone counts as no slot records; the device inventory
    // is still taken then.
    unsigned char* records = nullptr;
    int count = 0;
    getSmbiosRecordsByType(9, &records, &count);
    debugMsg("pci_vmware: SmBios returns pRecord %p and %d SYSTEM_SLOT records.\n",
             static_cast<void*>(records), count);
    if (records != nullptr && count > 0) {
        auto* slots = reinterpret_cast<const _SMBIOS_SystemSlot*>(records);
        // The records are copied by value, which is what allows the buffer to be freed just below.
        s.slots.assign(slots, slots + count);
    }
    std::free(records);
    s.devices = &pci_lib_devices();
    debugMsg("pci_vmware: PciCommon returns pciTbl %p and %d pci devices.\n",
             static_cast<const void*>(s.devices->data()), static_cast<int>(s.devices->size()));
    s.initialized = true;
    return 0;
}

// Clearing alone would keep the vectors' capacity, hence the shrinking. With devices back at own,
// later loads see an empty list, and pci_vmware_init can take a new snapshot.
void pci_vmware_free() {
    PciSnapshot& s = snapshot();
    s.slots.clear();
    s.slots.shrink_to_fit();
    s.own.clear();
    s.own.shrink_to_fit();
    s.devices = &s.own;
    s.initialized = false;
}

void pci_vmware_set(const std::vector<_SMBIOS_SystemSlot>& slots,
                    const std::vector<pci_device_t>& devices) {
    PciSnapshot& s = snapshot();
    s.slots = slots;
    s.own = devices;
    s.devices = &s.own;
    // Makes a later pci_vmware_init return at once instead of replacing these records.
    s.initialized = true;
}

const std::vector<pci_device_t>& pci_vmware_devices() {
    return *snapshot().devices;
}

int pcislot_container_load(netsnmp_container* container) {
    debugMsg("pci_vmware: pcislot_container_load.  container = %p\n",
             static_cast<void*>(container));
    const std::vector<pci_device_t>& devices = *snapshot().devices;
    // Without devices the load ends before the empty slots too, so the table stays empty even when
    // slot records exist.
    if (devices.empty()) return 0;
    // Goes from the last record to the first. If the container refuses a second row with the same
    // index, the later record is the one kept.
    for (auto d = devices.rbegin(); d != devices.rend(); ++d) {
        if (makesSlotRow(*d)) addDeviceRow(container, *d);
    }
    addEmptySlotRows(container);
    debugMsg("pcislot: loaded %d slot entries\n", static_cast<int>(CONTAINER_SIZE(container)));
    return 0;
}

int pcifunc_container_load(netsnmp_container* container) {
    debugMsg("pci_vmware: pcifunc_load container = %p\n", static_cast<void*>(container));
    const std::vector<pci_device_t>& devices = *snapshot().devices;
    for (auto d = devices.rbegin(); d != devices.rend(); ++d) {
        auto* e = mib_entry_new<zmtSePciFunctEntry>(
            {static_cast<oid>(d->bus), static_cast<oid>(d->device), static_cast<oid>(d->function)});
        if (e == nullptr) continue;
        // Lowest byte first: class 0x01, sub-class 0x04 and interface 0 are stored as 00 04 01.
        e->classCode[0] = static_cast<u_char>(d->progIf);
        e->classCode[1] = static_cast<u_char>(d->subClass);
        e->classCode[2] = static_cast<u_char>(d->pciClass);
        e->classCodeLen = 3;
        setText(e->classDescr, sizeof e->classDescr, &e->classDescrLen,
                pci_class_description(d->pciClass, d->subClass));
        // Both IDs switch together, so a row never pairs a subsystem vendor with a plain device
        // ID.
        bool sub = showsSubsystem(*d);
        e->deviceId = sub ? d->subsystemId : d->deviceId;
        e->vendorId = sub ? d->subsystemVendorId : d->vendorId;
        e->revision = d->revision;
        e->irq = d->irq;
        e->status = (d->status & 0x10) != 0 ? 2 : 3;
        int rc = CONTAINER_INSERT(container, e);
        debugMsg("pci_vmware: Func Entry inserted, rc=%d\n", rc);
        if (rc != 0) {
            std::free(e);
            continue;
        }
        debugMsg("pci_vmware: Inserted pcidev->bus=%x dev=%x func=%x\n", d->bus, d->device,
                 d->function);
    }
    debugMsg("pci_vmware: loaded %d func entries\n", static_cast<int>(CONTAINER_SIZE(container)));
    return 0;
}
