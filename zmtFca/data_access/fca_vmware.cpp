#include "zmtFca/data_access/fca_vmware.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/pci_lib.h"
#include "common/smbios_vmw.h"
#include "toolkit/support.h"
#include "common/utils.h"
#include "platform/command.h"
#include "zmtFca/data_access/hba_access.h"

// Owns the ports array, which is allocated with calloc() and released with free(), so the records
// must stay plain data. While firstLoad is set, every update forgets the first state seen on a
// port.
FcaModule g_fca = {0, 0, nullptr, false};

namespace {

// Port records of each adapter, counted at start-up.
std::vector<int> g_adapterPorts;

// The adapter list's FC rows.
const char kOsLinkCmd[] = "localcli storage core adapter list | grep fc";

// The library opens adapters by name, so the index is turned into a name first. On 0 the caller
// owns the handle and must close it; on -1 the handle is left as it was.
int openAdapter(int adapter, HBA_HANDLE* handle) {
    debugMsg("fcahc: openAdapter() start...\n");
    char name[HBA_ADAPTER_NAME_LEN];
    if (HBA_GetAdapterName(static_cast<HBA_UINT32>(adapter), name) != HBA_STATUS_OK) {
        oru_syslog("fcahc: HBA_GetAdapterName() Failed\n");
        return -1;
    }
    HBA_HANDLE h = HBA_OpenAdapter(name);
    if (h == 0) {
        oru_syslog("fcahc: HBA_OpenAdapter() %s Failed()\n", name);
        return -1;
    }
    debugMsg("fcahc: adapterName is %s, hba_handle is 0x%x\n", name, h);
    *handle = h;
    return 0;
}

// Both sizes are taken from the arrays themselves, so a plain pointer does not compile here.
template <size_t N, size_t M>
void takeText(char (&dst)[N], const char (&src)[M], bool trim) {
    oru_copy(dst, oru_view(src));
    if (trim) fca_trim(dst);
}

// Fills only the fields that the ports of an adapter share. If the attributes cannot be read, the
// record keeps its earlier values.
int getFcHbaData(HBA_HANDLE handle, int adapter, FcHbaPort& rec) {
    HBA_ADAPTERATTRIBUTES a{};
    if (HBA_GetAdapterAttributes(handle, &a) != HBA_STATUS_OK) {
        oru_syslog("fcahc: HBA_GetAdapterAttributes() Failed\n");
        return -1;
    }
    debugMsg("fcahc: HBA_GetAdapterAttributes() Completed Successfully!\n");
    rec.adapterIndex = adapter;
    rec.hbaHandle = handle;
    HBA_GetAdapterName(static_cast<HBA_UINT32>(adapter), rec.adapterName);
    takeText(rec.manufacturer, a.Manufacturer, true);
    takeText(rec.serialNumber, a.SerialNumber, true);
    takeText(rec.model, a.Model, false);
    takeText(rec.modelDescription, a.ModelDescription, true);
    takeText(rec.hardwareVersion, a.HardwareVersion, true);
    takeText(rec.optionRomVersion, a.OptionROMVersion, true);
    takeText(rec.firmwareVersion, a.FirmwareVersion, true);
    takeText(rec.driverVersion, a.DriverVersion, false);
    takeText(rec.driverName, a.DriverName, false);
    std::memcpy(rec.nodeWwn, a.NodeWWN.wwn, 8);
    fca_wwn_text(rec.nodeWwn, rec.nodeWwnText);
    rec.numberOfPorts = a.NumberOfPorts;
    return 0;
}

// The PCI identity through the vendor extension, once per adapter.
void getPciSlotNum(int adapter, FcHbaPort& rec) {
    // The flag is set only after a successful read, so an adapter that failed here is asked again
    // at the next update. Records live on between updates, which is what makes the flag last.
    if (rec.pciInfoRead) return;
    debugMsg("fcahc: getPciSlotNum for adapterNumber %d\n", adapter);
    char path[HBA_LIB_PATH_LEN];
    void* lib = nullptr;
    HBA_HANDLE vendor = 0;
    if (HBA_GetLibraryPath(static_cast<HBA_UINT32>(adapter), path, &lib, &vendor) != 0) return;
    debugMsg("fcahc: librarypath from HBA_GetLibraryPath() is %s\n", path);
    debugMsg("fcahc: hba_Handle SNIA HBAAPI() is 0x%x  ;  vendor-specific handle is 0x%x\n",
             rec.hbaHandle, vendor);
    debugMsg("fcahc: Calling getVorlanPCIInfo...\n");
    char why[128];
    // The extension is looked up by name in the vendor's library, and it takes that library's own
    // handle, not the general one in rec.hbaHandle.
    auto ext = lib != nullptr ? reinterpret_cast<ZMTFCGetAdapterAttributes2Func>(
                                    dlsym(lib, "ZMTFC_GetAdapterAttributes2"))
                              : nullptr;
    unsigned char buf[ZMTFC_ATTRIBUTES2_SIZE] = {};
    if (ext == nullptr) {
        oru_copy(why, "unable to dlsym for ZMTFC_GetAdapterAttributes2");
    } else if (HBA_STATUS s = ext(vendor, buf); s != HBA_STATUS_OK) {
        std::snprintf(why, sizeof why,
                      "fail to read adapter attribs, adapterHandle 0x%x, retStatus 0x%x", vendor,
                      s);
        // A failed call is treated like a missing function, so one branch below reports both and
        // leaves the record unchanged.
        ext = nullptr;
    }
    if (ext == nullptr) {
        oru_syslog("fcahc: vorlan access failed: %s\n", why);
        return;
    }
    debugMsg("fcahc: vorlan access success: %s\n", "pass");
    rec.subsystemId = le32_get(buf + ZMTFC_OFF_SUBSYSTEM);
    rec.pciBus = buf[ZMTFC_OFF_BUS];
    rec.pciDevFn = buf[ZMTFC_OFF_DEVFN];
    // A segment byte of 0xFF is stored as segment 0.
    rec.pciSegment = buf[ZMTFC_OFF_SEGMENT] == 0xFF ? 0 : buf[ZMTFC_OFF_SEGMENT];
    rec.pciInfoRead = true;
    int slot = 0;
    // The upper five bits are the device and the lower three the function: 0x29 gives device 5,
    // function 1. If the slot cannot be found, it is 0.
    if (getPciSlotNumber(rec.pciBus, rec.pciDevFn >> 3, rec.pciDevFn & 7, &slot) != 0) slot = 0;
    rec.slot = slot;
    debugMsg("fcahc: Slotnum is [%d]\n", rec.slot);
    debugMsg("fcahc: ZMTFC SubsystemID is [0x%08X]\n", rec.subsystemId);
}

// rec.portIndex must be set before the call. Name and state are stored before the statistics are
// read, so they are already new when the statistics fail and -1 is returned.
int getFcPortData(HBA_HANDLE handle, FcHbaPort& rec) {
    HBA_PORTATTRIBUTES pa{};
    if (HBA_GetAdapterPortAttributes(handle, rec.portIndex, &pa) != HBA_STATUS_OK) {
        oru_syslog("fcahc: HBA_GetAdapterPortAttributes() Failed!\n");
        return -1;
    }
    debugMsg("fcahc: HBA_GetAdapterPortAttributes() Completed Successfully!\n");
    debugMsg("fcahc: HBA_GetAdapterPortAttributes() PortState is [%d]\n", pa.PortState);
    std::memcpy(rec.portWwn, pa.PortWWN.wwn, 8);
    fca_wwn_text(rec.portWwn, rec.portWwnText);
    rec.portState = static_cast<int>(pa.PortState);
    HBA_PORTSTATISTICS ps{};
    if (HBA_GetPortStatistics(handle, rec.portIndex, &ps) != HBA_STATUS_OK) {
        oru_syslog("fcahc: HBA_GetPortStatistics() Failed!\n");
        return -1;
    }
    debugMsg("fcahc: HBA_GetPortStatistics() Completed Successfully!\n");
    return 0;
}

void printRecord(const FcHbaPort& r) {
    debugMsg("fcahc:   adapter [%d] %s port [%u] node %s port %s state [%d] slot [%d] fw [%s]\n",
             r.adapterIndex, r.adapterName, r.portIndex, r.nodeWwnText, r.portWwnText, r.portState,
             r.slot, r.firmwareVersion);
}

// The adapter's part of a port record, taken into the next port's record (the per-port
// fields, the first state among them, stay the port's own).
void copyAdapterPart(const FcHbaPort& from, FcHbaPort& to) {
    // The whole record is assigned below, so the port's own fields are saved first and put back
    // afterwards. A new per-port field has to be added here too, or it would take the value of the
    // previous port; new adapter fields are copied without a change.
    uint32_t portIndex = to.portIndex;
    uint8_t wwn[8];
    char wwnText[17];
    std::memcpy(wwn, to.portWwn, 8);
    std::memcpy(wwnText, to.portWwnText, sizeof wwnText);
    int state = to.portState;
    int first = to.firstState;
    to = from;
    to.portIndex = portIndex;
    std::memcpy(to.portWwn, wwn, 8);
    std::memcpy(to.portWwnText, wwnText, sizeof wwnText);
    to.portState = state;
    to.firstState = first;
}

int portsOf(uint32_t n) {
    // An adapter that reports no ports still gets one record.
    return n == 0 ? 1 : static_cast<int>(n);
}

}  // namespace

// Works in place. First the end is cut back to the last character from '!' to '}', then runs of
// blanks are reduced to one: "AB  C \n" becomes "AB C". Blanks at the start are reduced to one,
// not removed.
void fca_trim(char* text) {
    if (text == nullptr) return;
    size_t n = std::strlen(text);
    while (n > 0 && (text[n - 1] < '!' || text[n - 1] > '}')) --n;
    text[n] = '\0';
    size_t out = 0;
    for (size_t i = 0; i < n; ++i) {
        if (text[i] == ' ' && out > 0 && text[out - 1] == ' ') continue;
        text[out++] = text[i];
    }
    text[out] = '\0';
}

// Sixteen digits and the closing zero make the 17 bytes. The digits are in lower case, and
// fca_os_link_apply() compares them with the host's text exactly.
void fca_wwn_text(const uint8_t wwn[8], char out[17]) {
    std::snprintf(out, 17, "%02x%02x%02x%02x%02x%02x%02x%02x", wwn[0], wwn[1], wwn[2], wwn[3],
                  wwn[4], wwn[5], wwn[6], wwn[7]);
}

// States 3, 4 and 5 share one status. Given to fca_status_condition(), the results lead for
// example from state 2 to status 2 and condition 2, and from state 6 to status 7 and condition 4.
int fca_port_status(int portState) {
    switch (portState) {
        case 1:
            return 1;
        case 2:
            return 2;
        case 3:
        case 4:
        case 5:
            return 5;
        case 6:
            return 7;
        case 7:
            return 3;
        default:
            return 0;
    }
}

int fca_status_condition(int status) {
    switch (status) {
        case 1:
            return 1;
        case 2:
            return 2;
        case 5:
            return 3;
        default:
            return 4;  // failed, shut down, loop failed, not connected, unknown
    }
}

// A port that was down when first seen is reported as unknown until it has been online once. Down,
// online, down is therefore reported as unknown, online, down. The call changes firstState, so it
// has to see the states in order.
int fca_reported_state(FcHbaPort& port) {
    if (port.firstState == -1) {
        port.firstState = port.portState;
    } else if (port.portState == HBA_PORTSTATE_ONLINE) {
        port.firstState = HBA_PORTSTATE_ONLINE;
    }
    if (port.firstState == HBA_PORTSTATE_LINKDOWN) return HBA_PORTSTATE_UNKNOWN;
    return port.portState;
}

bool fca_os_link_parse(std::string_view line, FcOsLink* out) {
    std::string_view rest = line;
    oru_next_word(rest);  // adapter
    std::string_view driver = oru_next_word(rest);
    std::string_view link = oru_next_word(rest);
    std::string_view uid = oru_next_word(rest);
    // The identifier is the fourth word; without it the line is refused and out stays unchanged.
    // From "fc.AA:BB" the part after the first colon, BB, is taken. The views in out point into
    // the line and are valid only as long as it is.
    if (uid.empty()) return false;
    size_t colon = uid.find(':');
    out->driver = driver;
    out->link = link;
    out->wwn = colon == std::string_view::npos ? std::string_view() : uid.substr(colon + 1);
    return true;
}

void fca_os_link_apply(const FcOsLink& link, FcHbaPort* ports, int count) {
    if (link.wwn.empty()) return;  // an identifier without WWN names no port
    constexpr std::string_view kUp = "link-up";
    // The search runs inside "link-up", so the shorter word "up" counts as up too, while
    // "link-down" does not.
    bool up = kUp.find(link.link) != std::string_view::npos;
    for (int i = 0; i < count; ++i) {
        FcHbaPort& p = ports[i];
        debugMsg("fcahc:  Vorlan drivername [%s]  and WWPN [%s]\n", p.driverName, p.portWwnText);
        // An empty driver name would be found in any text, so such a record is passed over before
        // the search.
        if (p.driverName[0] == '\0' || link.driver.find(p.driverName) == std::string_view::npos)
            continue;
        if (oru_view(p.portWwnText).find(link.wwn) == std::string_view::npos) continue;
        debugMsg("fcahc: check_OS_FC_link: Found matching WWN in OSFCLink output!\n");
        debugMsg("fcahc:  check_OS_FC_link: Vorlan reports port state [%d]\n", p.portState);
        // A state outside 1 to 8 is replaced by what the host says. An online port is set to down
        // when the host does not see it up, but the other known states stay, even if the host
        // reports the link as up.
        if (p.portState < 1 || p.portState > 8) {
            p.portState = up ? HBA_PORTSTATE_ONLINE : HBA_PORTSTATE_LINKDOWN;
        } else if (p.portState == HBA_PORTSTATE_ONLINE && !up) {
            p.portState = HBA_PORTSTATE_LINKDOWN;
        }
        // One line of the list settles at most one port.
        return;
    }
}

void check_OS_FC_link() {
    debugMsg("fcahc:  check_OS_FC_link() start.\n");
    HostCmd cmd = HostCmd::shell(kOsLinkCmd);
    if (!cmd.ok()) {
        oru_syslog("fcahc: check_OS_FC_link Unable to popen \n");
        return;
    }
    debugMsg("fcahc: check_OS_FC_link: popen success!\n");
    char line[1024];
    while (cmd.readLine(line, sizeof line)) {
        FcOsLink link;
        // The link holds views into the line buffer, so it is applied before the next line
        // overwrites that buffer.
        if (fca_os_link_parse(line, &link)) fca_os_link_apply(link, g_fca.ports, g_fca.portCount);
    }
    cmd.close();
}

int zmtFca_access_init() {
    // Allows a repeated start: records of an earlier run are released before the pointer is reset.
    std::free(g_fca.ports);
    g_fca = FcaModule{0, 0, nullptr, true};
    oru_syslog("fcahc:zmtFca_init:  Calling HBA_LoadLibrary()...\n");
    if (HBA_LoadLibrary() != HBA_STATUS_OK) {
        oru_syslog("fcahc:init:  HBA_LoadLibrary() Failed!.\n");
        // The pointer to the records is still null here, so a later update returns at once.
        return -1;
    }
    oru_syslog("fcahc:init:  HBA_LoadLibrary() SUCCESS!\n");
    g_fca.adapterCount = static_cast<int>(HBA_GetNumberOfAdapters());
    if (g_fca.adapterCount == 0) {
        oru_syslog("fcahc:init:  No FCA Entries Found!\n");
    } else {
        oru_syslog("fcahc:init:  Found [%d] FCA Entries!\n", g_fca.adapterCount);
    }
    // Every adapter gives as many records as it has ports; one that cannot be read, one.
    int total = 0;
    g_adapterPorts.assign(static_cast<size_t>(g_fca.adapterCount), 1);
    for (int a = 0; a < g_fca.adapterCount; ++a) {
        HBA_HANDLE h = 0;
        if (openAdapter(a, &h) != 0) {
            oru_syslog("fcahc:updateTable:  openAdapter() for FcaEntry %d Failed!\n", a);
            // The adapter's entry in g_adapterPorts is already 1, so the total stays equal to the
            // sum of the entries. The layout loop below writes exactly that many records: 2 ports,
            // an unreadable adapter and 1 port give 4.
            ++total;
            continue;
        }
        HBA_ADAPTERATTRIBUTES attr{};
        if (HBA_GetAdapterAttributes(h, &attr) != HBA_STATUS_OK) {
            oru_syslog("fcahc:initTable:  getFcHbaData() for FcaEntry %d Failed!\n", a);
        } else {
            g_adapterPorts[a] = portsOf(attr.NumberOfPorts);
        }
        total += g_adapterPorts[a];
        HBA_CloseAdapter(h);
    }
    g_fca.portCount = total;
    oru_syslog("fcahc:init:  Total Adapters Found = [%d], Final Total FCA Entries Found = [%d].\n",
               g_fca.adapterCount, g_fca.portCount);
    if (g_fca.portCount == 0) {
        oru_syslog("fcahc:init: No FCA Entries Found!\n");
        // A host without adapters is no error; the table simply stays empty.
        return 0;
    }
    oru_syslog("fcahc:init:  Allocate Global FCHBA Table... \n");
    g_fca.ports = static_cast<FcHbaPort*>(std::calloc(g_fca.portCount, sizeof(FcHbaPort)));
    if (g_fca.ports == nullptr) {
        oru_syslog("fcahc:init:  Failed to allocate mem for FCHBA Table!\n");
        // With a count of 0, loops over the records do not touch the null pointer.
        g_fca.portCount = 0;
        return -1;
    }
    oru_syslog("fcahc:init:  Successful allocating mem for FCHBA Table!\n");
    // Records are laid out per adapter: its ports follow one another.
    int r = 0;
    for (int a = 0; a < g_fca.adapterCount; ++a) {
        for (int p = 0; p < g_adapterPorts[a]; ++p, ++r) {
            g_fca.ports[r].adapterIndex = a;
            g_fca.ports[r].portIndex = static_cast<uint32_t>(p);
            // Marks that no state has been seen yet, which the zero from calloc() would not do.
            g_fca.ports[r].firstState = -1;
        }
    }
    return 0;
}

void updateFcHbaTable() {
    if (g_fca.ports == nullptr) return;
    int r = 0;  // first record of the adapter
    for (int a = 0; a < g_fca.adapterCount && r < g_fca.portCount; ++a) {
        FcHbaPort& first = g_fca.ports[r];
        int span = std::min(g_adapterPorts[a], g_fca.portCount - r);
        HBA_HANDLE h = 0;
        if (openAdapter(a, &h) != 0) {
            oru_syslog("fcahc:updateFcHbaTable:  openAdapter() for FcaEntry %d Failed!\n", a);
            // The records of an adapter that cannot be opened keep their old values but are still
            // stepped over, so the next adapter finds its own place.
            r += span;
            continue;
        }
        debugMsg("fcahc:update:  getFcHbaData()...\n");
        if (getFcHbaData(h, a, first) != 0) {
            oru_syslog("fcahc:update:  getFcHbaData() for FcaEntry %d Failed!\n", a);
            HBA_CloseAdapter(h);
            r += span;
            continue;
        }
        getPciSlotNum(a, first);
        // A version from the host's firmware tables replaces the library's. This needs the PCI
        // numbers read just before, and must precede the port loop, which hands the text on to the
        // other ports.
        if (char* fw = SmbGetFwVer(first.pciBus, first.pciDevFn >> 3, 0)) {
            oru_copy(first.firmwareVersion, oru_view(fw));
        }
        // The records counted at start-up; a port the adapter no longer reports keeps its record.
        int ports = std::min(span, portsOf(first.numberOfPorts));
        debugMsg("fcahc:update:  Adapter [%d] has [%d] ports...\n", a, ports);
        for (int p = 0; p < ports; ++p) {
            FcHbaPort& rec = g_fca.ports[r + p];
            // Each port copies from the one before it, so the new adapter data in the first record
            // travels along the whole row.
            if (p > 0) copyAdapterPart(g_fca.ports[r + p - 1], rec);
            rec.portIndex = static_cast<uint32_t>(p);
            // The next state is then taken as the first one by fca_reported_state().
            if (g_fca.firstLoad) rec.firstState = -1;
            debugMsg("fcahc:update:  getFcPortData()...\n");
            if (getFcPortData(h, rec) != 0) {
                oru_syslog("fcahc:update: getFcPortData() for FcaEntry %d PortIndex %d Failed!\n",
                           a, p);
                continue;
            }
            debugMsg("fcahc:update:  === print FcHba Data ===\n");
            printRecord(rec);
        }
        HBA_CloseAdapter(h);
        r += span;
    }
    // Comes last because it corrects the port states that the loop has just read; each update
    // overwrites them again.
    check_OS_FC_link();
}

void zmtFca_access_deinit() {
    oru_syslog("fcahc:zmtFca_deinit:  HBA_FreeLibrary()...\n");
    HBA_FreeLibrary();
    if (g_fca.ports != nullptr && g_fca.portCount > 0) {
        oru_syslog("fcahc:  zmtFca_deinit():  Freeing global FCHbaTbl...\n");
    }
    std::free(g_fca.ports);
    g_fca = FcaModule{0, 0, nullptr, false};
    g_adapterPorts.clear();
}
