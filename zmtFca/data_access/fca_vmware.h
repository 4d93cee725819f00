// Fibre Channel adapter and port data: one port record per port of every adapter the HBA
// access layer enumerates, refreshed from the libraries, the vendor extension, SMBIOS, the PCI
// inventory and the host's adapter list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "zmtFca/data_access/hbaapi.h"

struct FcHbaPort {
    int adapterIndex;
    HBA_HANDLE hbaHandle;
    char adapterName[256];
    char manufacturer[64];
    char serialNumber[64];
    char model[256];
    char modelDescription[256];
    char hardwareVersion[256];
    char optionRomVersion[256];
    char firmwareVersion[256];
    char driverVersion[256];
    char driverName[256];
    uint8_t nodeWwn[8];
    char nodeWwnText[17];
    uint32_t numberOfPorts;
    uint8_t pciBus;
    uint8_t pciDevFn;
    uint8_t pciSegment;
    uint32_t subsystemId;
    bool pciInfoRead;
    int slot;
    uint32_t portIndex;
    uint8_t portWwn[8];
    char portWwnText[17];
    int portState;
    int firstState;  // -1 before the first load; 2 once the port has been online
};

// Trims an adapter text in place: characters outside '!'..'}' at the end are removed and every
// run of blanks becomes one blank.
void fca_trim(char* text);

// "%02x" of the eight bytes (out holds 17 characters).
void fca_wwn_text(const uint8_t wwn[8], char out[17]);

// Port state to controller status, and status to condition.
int fca_port_status(int portState);
int fca_status_condition(int status);

// The port state reported for a port: records the first state (and 2 once online); a port that
// was link-down when first seen and has not been online since reports 1.
int fca_reported_state(FcHbaPort& port);

// One line of "localcli storage core adapter list": driver, link state and the port WWN text
// (what follows the first ':' of the identifier). False when the line has fewer than four words.
struct FcOsLink {
    std::string_view driver;
    std::string_view link;
    std::string_view wwn;
};
bool fca_os_link_parse(std::string_view line, FcOsLink* out);
// Corrects the first matching port's state by one adapter-list line.
void fca_os_link_apply(const FcOsLink& link, FcHbaPort* ports, int count);

// Module state.
struct FcaModule {
    int adapterCount;
    int portCount;
    FcHbaPort* ports;
    bool firstLoad;
};
extern FcaModule g_fca;

// Start-up of the FC access: libraries, adapters, the port-record array. 0, or -1.
int zmtFca_access_init();
// Refreshes every port record from the libraries and the host.
void updateFcHbaTable();
// The host link check over the port records.
void check_OS_FC_link();
// Frees the libraries and the records.
void zmtFca_access_deinit();
