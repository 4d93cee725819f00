// Network data access: the host's physical NICs from "localcli network nic list", their
// properties, driver identity and counters from the NIC management call, their MTU, PCI
// address texts, and the index of the network-controller PCI functions. Callers hold the NIC
// lock; nothing here locks or caches.
#pragma once

#include "platform/nic_mgmt.h"
#include "zmtNic/data_access/listing.h"
#include "zmtNic/data_access/nic_types.h"

#define NIC_LIST_COUNT_CMD "localcli network nic list | wc -l"
#define NIC_LIST_CMD "localcli network nic list"
#define NIC_VMKDRIVER_DIR "/vmfs/devices/char/vmkdriver/"

// ---- parsers (text in, records out) ----

// NIC count from the "| wc -l" output of the listing (two header lines).
int nic_count_from_lines(const NicLines& wc);

// Fills up to count records from the listing (two header lines skipped): name, PCI address,
// driver, devNum and the parsed address. native is left for the caller. Returns the number of
// rows read.
int nic_parse_devices(const NicLines& listing, int count, NicDevice* out);

// MTU of the NIC from the listing (ninth column of its line); 0 when it is not listed.
int nic_parse_mtu(const NicLines& listing, const char* name);

// Bus, device and function of "bus:device.function" or "segment:bus:device.function".
// All three start at -1; 0, or -1 when the text does not parse.
int getBusDevFunc(const char* text, int* bus, int* device, int* function);

// Port ordinals of consecutive functions of one bus and device; an Intel function with no
// subsystem ID takes that of its function-0 head.
void nicPciAssignPorts(NicPciRecord* records, int count);

// ---- host access ----

// New array of the host's NICs in *out (null when there are none); returns the count.
int getNicDevices(NicDevice** out);

// MTU of the NIC, from a fresh listing; 0 when not listed or the command cannot be started.
int get_mtu(const char* name);

void initCommonMgmtProps(NicMgmtProperties* props, const char* name);
void deinitCommonMgmtProps(NicMgmtProperties* props);

// Driver texts, link, speed, duplex and MAC: 0 or the management call's code.
int get_ethtool_info_native_common(const IfPhys* nic, EthtoolInfo* out);

// Current link status, 1 up or 2 down; the saved status when the call fails.
int get_phys_link_status_native_common(const IfPhys* nic);

// Traffic counters: 0, or -1 (output untouched when the call fails).
int vmw_get_stat_values_native_common(const IfPhys* nic, NicStats* out);

// ---- NIC PCI index ----

int buildNicPciIndex();
void freeNicPciIndex();
int nicPciIndexCount();
// Replaces the index by the given records (as the inventory would give them).
void nicPciIndexSet(const pci_device_t* records, int count);
int lookupNicPciIds(const char* bdfStr, uint16_t* vendorId, uint16_t* deviceId,
                    uint16_t* subVendorId, uint16_t* subDeviceId);
int lookupNicPciSlot(int bus, int devfn);
int lookupNicPciIrq(int bus, int device, int function);
// out holds size bytes.
int lookupNicPciName(int bus, int device, int function, char* out, size_t size);
int lookupNicPciPort(int bus, int device, int function, int* out);
