// PCI device inventory: every PCI function of the host, listed once at start from
// "localcli hardware pci list", named from pci.ids-style name files, with the physical slot
// from the SMBIOS slot records. Also holds the maker's adapter model tables.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#define PCI_NAME_LEN 128
#define PCI_DATA_DIR "/opt/orud/data"
#define PCI_IDS_FILE "pci.ids"
#define PCI_LIST_CMD "/sbin/localcli hardware pci list"

// The maker's PCI vendor IDs and the subsystem ID of its own-named devices.
#define PCI_VENDOR_VANTREL 0x1F2B
#define PCI_VENDOR_VANTREL_ENT 0x1F6A
#define PCI_SUBSYS_VANTREL_STD 0x2D93
#define VANTREL_SHORT_NAME "Vantrel"

struct pci_device_t {
    int segment;
    int bus;
    int device;
    int function;
    int pciClass;
    int subClass;
    int progIf;
    int deviceId;
    int vendorId;
    int revision;
    int subsystemId;
    int subsystemVendorId;
    char vendorName[PCI_NAME_LEN];
    char productName[PCI_NAME_LEN];
    char driverName[32];
    int slot;
    int slotType;
    int irq;
    int status;
    uint32_t bar[6];
    char vmkernelName[128];
    char address[16];
    char moduleName[128];
    char slotDescription[128];
};

// One row of the maker's network adapter models.
struct adapter_model_t {
    uint32_t vendorId;
    uint32_t deviceId;
    uint32_t subVendorId;
    uint32_t subDeviceId;
    const char* brand;
    const char* partNumber;  // "N/A" when none
    const char* speed;
    const char* ports;
    const char* media;
    const char* busType;
    int modelNameLen;
    const char* modelName;
};

// One row of the maker's Fibre Channel adapters; key: subsystem vendor | subsystem ID << 16.
struct fc_hba_model_t {
    uint64_t key;
    const char* shortName;
    uint8_t modelCode;
    const char* modelName;
};

#define FC_HBA_GENERIC_NAME "Generic FCHBA Model"
#define FC_HBA_GENERIC_CODE 18

extern const adapter_model_t AdapterModel[];
extern const int AdapterModelCount;
extern const fc_hba_model_t FcHbaModel[];
extern const int FcHbaModelCount;

int pci_lib_init();
int pci_lib_deinit();
int getPCIDevicesFrom_HDWARE_PCI_LIST();
// The device records of a "localcli hardware pci list" text, as the snapshot above takes them
// (-1 when it lists none); the parser of the fuzz target and the tests.
int pci_parse_listing(std::string_view text, std::vector<pci_device_t>* out);
int getPciDeviceCount(int pciClass);
int getPciDeviceInfo(pci_device_t* out, int count, int pciClass);
// The library's list of every PCI function, as read at initialisation (empty before it and
// after pci_lib_deinit); for readers that keep no copy.
const std::vector<pci_device_t>& pci_lib_devices();
int getPciSlotNumber(int bus, int device, int function, int* slot);
int getPciSlotFromSmbios(int bus, int device, int function, int* slot);
// vendorName and productName hold PCI_NAME_LEN bytes each.
int getPciNames(int vendorId, int deviceId, int subVendorId, int subDeviceId, char* vendorName,
                char* productName);
const adapter_model_t* getAdapterModel(int vendorId, int deviceId, int subVendorId,
                                       int subDeviceId);
// name holds PCI_NAME_LEN bytes.
int getFcHbaModel(uint64_t key, char* name, int* converged);
