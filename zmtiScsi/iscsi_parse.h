// The host's iSCSI listings as records: the adapter list (by columns), an adapter's details,
// the target portal list, and the session and connection lists (by the position of each line
// after the line containing "Adapter:"). Pure parsers: text in, records out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

struct IscsiHba {
    uint32_t index;  // 1, 2, ... in list order; 0 until set
    uint8_t online;
    char name[64];
    char description[128];
    char driver[128];
    char identifier[64];
    char vendor[128];
    char driverVersion[128];
};

struct IscsiPortal {
    uint32_t hbaIndex;
    uint32_t index;
    int addressType;  // 1 IPv4, 2 IPv6
    int port;
    int tpgt;
    char hbaName[64];
    char target[256];
    char address[128];
};

struct IscsiSession {
    uint32_t hbaIndex;
    uint32_t instance;
    uint32_t index;
    char hbaName[64];
    char target[256];     // line 2
    char sessionId[256];  // line 3
    int line6;            // booleans: 1 true, 2 false
    int line7;
    long line10;
    int line12;
    int line13;
    long line14;
    long line16;
    long line17;
    bool seen;
};

struct IscsiConnection {
    uint32_t hbaIndex;
    uint32_t instance;
    uint32_t sessionIndex;
    uint32_t index;
    char hbaName[64];
    char target[256];     // line 2
    char sessionId[256];  // line 3
    long line4;           // connection id
    int line5;            // 1 when "NONE", else 4
    int line6;
    int line7;  // boolean
    long line9;
    long line10;
    int line11;  // boolean
    char address14[256];
    int type14;
    char address15[256];
    int type15;
    int state;  // 2 logged in, else 0
    bool seen;
};

// The column where the header line's "Description" starts; -1 without one.
int iscsi_description_column(std::string_view header);

// One adapter line: name, driver, link word, identifier (the first four words) and the
// description from descriptionColumn to the end of the line. False without four words.
struct IscsiAdapterLine {
    std::string_view name, driver, link, identifier, description;
};
bool iscsi_parse_adapter_line(std::string_view line, int descriptionColumn, IscsiAdapterLine* out);

// Vendor and driver version from "localcli iscsi adapter get -A <name>": the third and twelfth
// lines after the line holding the name, when they carry "Vendor" and "Driver Version".
void iscsi_parse_adapter_get(std::string_view text, const char* name, char* vendor,
                             size_t vendorSize, char* driverVersion, size_t driverVersionSize);

// The index of the first adapter whose name occurs in hbaName; 0 when none.
uint32_t iscsi_hba_index(const IscsiHba* hbas, int count, std::string_view hbaName);

// Address type of an address text: 1 when it holds '.', else 2.
int iscsi_address_type(std::string_view address);

// The portal list after its two header lines: "adapter target address port tpgt" per line.
void iscsi_parse_portals(std::string_view text, const IscsiHba* hbas, int count,
                         std::vector<IscsiPortal>& out);
void iscsi_parse_sessions(std::string_view text, const IscsiHba* hbas, int count,
                          std::vector<IscsiSession>& out);
// Connections; each one's session index is that of the session whose id occurs in its own.
void iscsi_parse_connections(std::string_view text, const IscsiHba* hbas, int count,
                             const std::vector<IscsiSession>& sessions,
                             std::vector<IscsiConnection>& out);
