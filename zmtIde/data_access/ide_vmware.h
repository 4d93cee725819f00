// SATA data access of the IDE group: the embedded SATA controller from the PCI inventory, the
// local ATA disks from "localcli storage core device list" and their path states from
// "localcli storage core path list".
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "common/pci_lib.h"

constexpr uint32_t kIdeUnknown = 4294967295u;

struct SataDisk {
    uint32_t hostIndex;   // 0-based index of the SATA host (always 0)
    uint32_t diskNumber;  // 1, 2, ... in the order of the device list
    uint32_t size;        // megabytes
    char osName[256];     // "Devfs Path:"
    char serial[64];      // unit serial number, trailing blanks removed
    char model[256];      // first word of "Model:"
    char revision[16];    // first word of "Revision:"
    char pathState[16];   // the path list's "State:" (active, dead, ...)
    uint32_t solidState;  // 1 when "Is SSD:" says true
};

// ----- parsers (pure) -----

// The number of lines of a device list that name a local ATA disk.
int ideCountAtaDisks(std::string_view deviceList);
// The first `count` local ATA disks of a device list, in order (disk numbers from 1; serial and
// path state left empty). Each disk's device identifier goes to ids when it is not null.
std::vector<SataDisk> ideParseDeviceList(std::string_view deviceList, int count,
                                         std::vector<std::string>* ids = nullptr);
// The path state of a device in a path list: the "State:" word of the first "sata." path of
// the device, after its "Adapter:" line; false (state empty) when there is none.
bool ideParsePathState(std::string_view pathList, std::string_view deviceId, char* state,
                       size_t size);
// The bay of a drive location text "SATA Drive Box %d Bay %d", or -1.
int ideLocationBay(const char* location);

// ----- state rules (pure) -----

// Disk status from the path state: 2 active, 4 dead, 1 otherwise.
long ideStatusFromPath(const char* pathState);

// ----- module -----

// The SATA host count (0 or 1); the host is chosen at the first call.
int getSataHosts();
// The chosen host's inventory record, or null.
const pci_device_t* sataHost();
// Fills the disk array (grown when a refresh counts more disks than it holds).
void get_ide_data();
int ideDiskCount();
SataDisk* ideDisk(int i);
void ideSetForceRefresh();
bool ideTakeRefresh(time_t now);  // true (flag cleared, next refresh set) when due
time_t ideNextScan();
void ideSetNextScan(time_t t);
// Frees the host record and the disk array (only when a SATA host exists).
void ide_shutdown();
// Replaces the PCI devices the host is chosen from and forgets the choice (tests).
void ideSetPciDevices(const std::vector<pci_device_t>* devices);
