/*
 * Reads the host's NVMe drives through the driver's management interface, keeps one table row per
 * PCI address and sends a trap when a drive's condition, temperature or wear changes. A table load
 * or the periodic status check enters netsnmp_arch_pcie_disk_container_load, which calls
 * get_nvme_disks to rebuild the records in g_disks, copies each record into its row and compares
 * the row with its previous values. For each adapter the driver lists, a second management handle
 * carries the Identify, health log and threshold commands; the PCI address, bay and location are
 * worked out after that handle is closed. The file-level variables hold the records, the worst
 * condition and the two due times, and nothing here locks them. A row's old values must be saved
 * before the new record is copied over them, or no change would ever be seen.
 */
#include "zmtSe/data_access/nvme_vmware.h"
#include "agent/mib_trap.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/smbios_vmw.h"
#include "toolkit/support.h"
#include "common/utils.h"
#include "platform/clock.h"
#include "platform/command.h"
#include "platform/host_info.h"
#include "platform/vmk_mgmt.h"
#include "zmtSe/data_access/pci_vmware.h"

namespace {

constexpr int kRefreshPeriod = 120;
constexpr int kScanPeriod = 120;
constexpr uint64_t kTimeoutUs = 2000000;
// Root for both the column names in the traps and the cache lookup in check_nvme_status, so the
// two must stay on the same table.
constexpr const oid kTableOid[] = {1, 3, 6, 1, 4, 1, 61428, 1, 2, 23, 1};
constexpr const oid kEnterprise[] = {1, 3, 6, 1, 4, 1, 61428};
constexpr const oid kSysName[] = {1, 3, 6, 1, 2, 1, 1, 5, 0};
constexpr const oid kTrapFlags[] = {1, 3, 6, 1, 4, 1, 61428, 11, 2, 11, 1, 0};
// The values go out as the specific trap number under kEnterprise, and sendTrap chooses the extra
// columns by them.
enum Trap : long { kTempFailed = 1015, kTempOk = 1016, kCondition = 1017, kWear = 1018 };

std::vector<NvmeDisk> g_disks;
// Replaced only when a refresh gets the adapter list; after a failed one the previous worst value
// stands.
long g_worst = 2;
// Set by the status check and cleared by the next load, which then ignores g_nextRefresh once.
bool g_forceRefresh = false;
time_t g_nextRefresh = 0;
time_t g_nextScan = 0;

// The two parameters are the count word and the entries. get_nvme_disks passes both from one
// buffer, at offsets 0 and 8, which is why the second size is 8 bytes short of the full list.
const OruMgmtCallback kListCallbacks[] = {
    {NVME_CB_ADAPTER_LIST, 2, {sizeof(uint32_t), NVME_ADAPTER_LIST_SIZE - 8}},
};
const OruMgmtCallback kAdapterCallbacks[] = {
    {NVME_CB_ADAPTER_LIST, 2, {sizeof(uint32_t), NVME_ADAPTER_LIST_SIZE - 8}},
    {NVME_CB_PASSTHRU, 2, {sizeof(uint32_t), NVME_PASSTHRU_BLOCK_SIZE}},
};

// The result points at cbs without copying the table, so the table must outlive every use of the
// signature; the callers pass the constant arrays above.
OruMgmtSignature signature(std::string_view name, const OruMgmtCallback* cbs, uint32_t n) {
    OruMgmtSignature s{};
    s.revision = VMK_MGMT_REVISION;
    oru_copy(s.name, sizeof s.name, name);
    oru_copy(s.vendor, sizeof s.vendor, NVME_MGMT_VENDOR);
    s.callbackCount = n;
    s.callbacks = cbs;
    return s;
}

std::string errorText(int rc) {
    if (rc == 0) return "success";
    char buf[64];
    oru_format(buf, sizeof buf, "error 0x%x", static_cast<unsigned>(rc));
    return buf;
}

// One admin command through the pass-through callback: the management call's status when that
// is not 0, else the driver status.
int adminCommand(OruMgmtHandle h, uint8_t opcode, uint32_t nsid, uint32_t cdw10, void* data,
                 uint32_t length, uint32_t* result) {
    // Starts zeroed, so every field not set below reaches the driver as 0. The same block carries
    // the answer back, which is why the result and the driver status are read out of it after the
    // call.
    uint8_t block[NVME_PASSTHRU_BLOCK_SIZE] = {};
    block[NVME_PT_OPCODE] = opcode;
    le32_put(block + NVME_PT_NSID, nsid);
    le32_put(block + NVME_PT_CDW10, cdw10);
    block[NVME_PT_IDENTIFY] = opcode == NVME_ADMIN_IDENTIFY ? 0xFF : 0;
    block[NVME_PT_READ] = 1;
    le32_put(block + NVME_PT_LENGTH, length);
    le64_put(block + NVME_PT_TIMEOUT, kTimeoutUs);
    // The driver gets the address of the caller's buffer as a 64-bit number, so the buffer must
    // stay alive for the whole call and hold at least length bytes.
    le64_put(block + NVME_PT_BUFFER, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(data)));
    uint32_t command = 0;
    int rc = vmk_MgmtUserCallbackInvokeInt(h, 0, NVME_CB_PASSTHRU, &command, block);
    if (rc != 0) return rc;
    // Written whenever the management call itself worked, even if the driver status returned below
    // is not 0; callers must check the return value before they use it.
    if (result != nullptr) *result = le32_get(block + NVME_PT_RESULT);
    return static_cast<int>(le32_get(block + NVME_PT_DRIVER_STATUS));
}

// Identify controller and namespace 1.
void identify(OruMgmtHandle h, NvmeDisk* d) {
    std::vector<uint8_t> data(4096);
    debugMsg(
        "pcie_disk:  oruhelper: get_nvme_device_info() - call Nvme_Identify() for Controller "
        "Info...");
    // The last command word selects the structure: 1 asks for the controller, 0 in the second call
    // for the namespace. If the first call fails the namespace is not asked for, and text fields
    // and size keep their empty and zero values.
    int rc = adminCommand(h, NVME_ADMIN_IDENTIFY, 0, 1, data.data(), 4096, nullptr);
    if (rc != 0) {
        debugMsg("pcie_disk: Failed to get controller info, %s.", errorText(rc).c_str());
        return;
    }
    debugMsg("pcie_disk:  Successful getting controller info!");
    nvme_identify_text(data.data() + 4, 20, d->serialNumber, sizeof d->serialNumber);
    nvme_identify_text(data.data() + 24, 40, d->model, sizeof d->model);
    // The 8 bytes carry no terminator of their own, so the ninth byte of the record's array is set
    // here. Unlike the serial number and model, this field is neither trimmed nor filtered.
    std::memcpy(d->firmwareRevision, data.data() + 64, 8);
    d->firmwareRevision[8] = '\0';

    // The buffer is reused, so controller bytes are cleared before they could be taken for
    // namespace data.
    std::fill(data.begin(), data.end(), 0);
    rc = adminCommand(h, NVME_ADMIN_IDENTIFY, 1, 0, data.data(), 4096, nullptr);
    if (rc != 0) {
        debugMsg("pcie_disk: Failed to get identify data for namespace %d, %s.", 1,
                 errorText(rc).c_str());
        return;
    }
    debugMsg("pcie_disk: Successful get identify data for namespace %d!", 1);
    // The first 8 bytes of the namespace structure are its size in blocks.
    d->sizeMB = nvme_size_mb(le64_get(data.data()));
}

void healthLog(OruMgmtHandle h, NvmeDisk* d) {
    uint8_t data[512] = {};
    debugMsg(
        "pcie_disk: oruhelper: get_nvme_device_log() - call Nvme_AdminPassthru() for "
        "GET_LOG_PAGE...");
    // Log page 2 is the health log. The upper half holds the length in 4-byte words less one: 127
    // stands for 128 words, the 512 bytes of data. The namespace of all ones asks for the whole
    // controller.
    int rc = adminCommand(h, NVME_ADMIN_GET_LOG_PAGE, 0xFFFFFFFFu, 2u | (127u << 16), data,
                          sizeof data, nullptr);
    if (rc != 0) {
        debugMsg("pcie_disk: Failed to get log info, [0x%x]  [%s].", static_cast<unsigned>(rc),
                 errorText(rc).c_str());
    } else {
        debugMsg("pcie_disk: Successful get log info!");
        d->powerOnHours = le64_get(data + 128);
        // The log gives kelvin in two bytes at an odd offset, hence the byte-wise read; 310
        // becomes 37 degrees.
        d->temperature = static_cast<int64_t>(le16_get(data + 1)) - 273;
        d->percentageUsed = data[5];
        // Byte 0 is the set of critical warning bits, and one bit is enough to degrade the drive.
        // The condition is only raised here, so a 3 from the adapter's state is never put back to
        // 2.
        if (data[0] != 0) d->condition = 3;
    }
    // Runs after a failed read too: the percentage is then still 0 and the wear status comes out
    // as 2.
    d->wearStatus = nvme_wear_status(d->percentageUsed);
}

void threshold(OruMgmtHandle h, NvmeDisk* d) {
    debugMsg(
        "pcie_disk:  get_nvme_device_temp_threshold() - call Nvme_AdminPassthru() for GET "
        "FEATURES...");
    uint32_t kelvin = 0;
    // Feature 4 is the temperature threshold. The value comes back in the command result and not
    // in a buffer, so the buffer is null with length 0.
    int rc = adminCommand(h, NVME_ADMIN_GET_FEATURES, 0, 4, nullptr, 0, &kelvin);
    if (rc != 0) {
        debugMsg("pcie_disk:  Failed to get feature info, Temperature Threshold.");
        return;
    }
    debugMsg("pcie_disk:  Successful get feature info, Temperature Threshold!");
    d->threshold = static_cast<int64_t>(kelvin) - 273;
}

// The host's adapter listing, run at most once per refresh for all its disks (null when it
// failed; the failure is logged once).
struct AdapterListing {
    bool read = false;
    bool ok = false;
    std::string text;
};

// The adapter's PCI address from the host's adapter listing. The adapter name comes from the
// driver, so the listing is read in-process instead of through a shell pipeline with grep.
void pciAddress(NvmeDisk* d, AdapterListing* listing) {
    debugMsg("pcie_disk:  get_nvme_pci_info() for devName [%s]", d->adapterName);
    if (!listing->read) {
        // Set before the command runs, so a failed listing is not tried again for the other disks
        // of this refresh.
        listing->read = true;
        listing->ok =
            hostRun({"localcli", "storage", "core", "adapter", "list"}, &listing->text) >= 0;
    }
    if (!listing->ok) {
        debugMsg(
            "pcie_disk:  get_nvme_pci_info() popen localcli storage core adapter list "
            "Failed!");
        return;
    }
    if (nvme_adapter_pci(listing->text, d->adapterName, &d->bus, &d->device, &d->function)) {
        debugMsg("pcie_disk:  get_nvme_pci_info() - got PCI info nums [%x:%x.%x]", d->bus,
                 d->device, d->function);
    }
}

int bayOf(const NvmeDisk& d) {
    const std::vector<pci_device_t>& devices = pci_vmware_devices();
    int raw = 0;
    // Walks from the end, so the last snapshot entry with this address decides when several match.
    for (auto p = devices.rbegin(); p != devices.rend(); ++p) {
        if (static_cast<uint32_t>(p->bus) != d.bus ||
            static_cast<uint32_t>(p->device) != d.device ||
            static_cast<uint32_t>(p->function) != d.function) {
            continue;
        }
        debugMsg("pcie_disk:  get_pci_info():  found matching nvme device");
        raw = nvme_raw_bay(oru_view(p->slotDescription));
        debugMsg("pcie_disk: get_nvme_pci_info() - raw baynum is [%d].", raw);
        break;
    }
    // Raw numbers count from 1 and bays from 0: a description with "bdf 4:0.0" gives raw 4 and bay
    // 3. No match, no number and raw 1 all give bay 0.
    return raw > 0 ? raw - 1 : 0;
}

void locate(int n, NvmeDisk* d, AdapterListing* listing) {
    pciAddress(d, listing);
    // Needs the bus, device and function that pciAddress has just filled in, as does the SMBIOS
    // lookup below.
    int bay = bayOf(*d);
    debugMsg("pcie_disk:  NVMe disk [%d] PCI Info [%d:%d:%d] Bay [%d]", n, d->bus, d->device,
             d->function, bay);
    char location[128] = "";
    // The returned string belongs to this function and is freed once copied. A null or empty text
    // falls back to the bay, for example "Bay 3e".
    if (char* smb = SmbGetPciLocation(static_cast<int>(d->bus), static_cast<int>(d->device), 0)) {
        oru_copy(location, smb);
        std::free(smb);
    }
    if (location[0] != '\0') {
        oru_copy(d->location, location);
    } else {
        oru_format(d->location, sizeof d->location, "Bay %de", bay);
    }
}

// ----- traps -----

void librarySend(long specific, netsnmp_variable_list* vars) {
    netsnmp_send_traps(SNMP_TRAP_ENTERPRISESPECIFIC, static_cast<int>(specific), kEnterprise,
                       static_cast<int>(OID_LENGTH(kEnterprise)), vars, nullptr, 0);
}

void libraryPass() {
    mib_trap_pass();
}

const NvmeTrapSink kLibrarySink = {librarySend, libraryPass};
// Every trap goes through this pointer, so a replacement sink sees the same variable lists as the
// library would.
const NvmeTrapSink* g_sink = &kLibrarySink;

// The library copies both name and value into the list, so the address of a parameter and names
// built on the stack are fine here.
void addInteger(netsnmp_variable_list** vars, const oid* name, size_t len, long v) {
    snmp_varlist_add_variable(vars, name, len, ASN_INTEGER, &v, sizeof v);
}

// The binding of a row's column.
void addColumn(netsnmp_variable_list** vars, const zmtSePcieDiskEntry& e, oid column, long v) {
    // Five more parts than the table: the entry, the column and the three index parts. Column 8 of
    // the disk at 4:0.0 ends in 23.1.1.8.4.0.0.
    oid name[OID_LENGTH(kTableOid) + 5];
    std::copy(std::begin(kTableOid), std::end(kTableOid), name);
    size_t n = OID_LENGTH(kTableOid);
    name[n++] = 1;
    name[n++] = column;
    for (oid i : e.index) name[n++] = i;
    addInteger(vars, name, n, v);
}

void sendTrap(long specific, const zmtSePcieDiskEntry& e) {
    debugMsg("pcie_disk:  Sending NVMe Trap...");
    struct utsname u;
    // If the host name can't be read, the trap still goes out with an empty system name.
    if (oruUname(&u) != 0) u.nodename[0] = '\0';
    netsnmp_variable_list* vars = nullptr;
    snmp_varlist_add_variable(&vars, kSysName, OID_LENGTH(kSysName), ASN_OCTET_STR, u.nodename,
                              std::strlen(u.nodename));
    // The condition's low three bits move up by two: 2 is sent as 8 and 3 as 12.
    addInteger(&vars, kTrapFlags, OID_LENGTH(kTrapFlags), (e.condition & 7) << 2);
    addColumn(&vars, e, 1, e.bus);
    addColumn(&vars, e, 2, e.device);
    addColumn(&vars, e, 3, e.function);
    if (specific == kCondition) addColumn(&vars, e, 8, e.condition);
    if (specific == kWear) addColumn(&vars, e, 13, e.wearStatus);
    if (specific == kTempFailed || specific == kTempOk) {
        addColumn(&vars, e, 9, e.temperature);
        addColumn(&vars, e, 10, e.threshold);
    }
    oid name[OID_LENGTH(kTableOid) + 5];
    std::copy(std::begin(kTableOid), std::end(kTableOid), name);
    size_t n = OID_LENGTH(kTableOid);
    name[n++] = 1;
    name[n++] = 11;
    for (oid i : e.index) name[n++] = i;
    // The location is bound by hand because addColumn handles integers only. It comes last in
    // every trap, after the columns that depend on the trap number.
    snmp_varlist_add_variable(&vars, name, n, ASN_OCTET_STR, e.location, std::strlen(e.location));
    g_sink->send(specific, vars);
    debugMsg("pcie_disk:  Done Sending  NVMe Trap...");
    // The list is freed here after the send, so a sink must not keep the pointer. The agent pass
    // runs only once the list is gone.
    snmp_free_varbind(vars);
    g_sink->pass();
}

// Each test is independent, so one load can send several traps for a disk, in the order condition,
// temperature, wear. Condition and wear traps go out for changes in both directions.
void traps(const zmtSePcieDiskEntry& e) {
    if (e.condition != e.oldCondition) {
        debugMsg("pcie_disk: Detected NVMe DISK CONDITION CHG.");
        debugMsg("SENDING DISK CONDITION CHANGE TRAP...");
        sendTrap(kCondition, e);
    }
    // With a threshold of 70, a step from 68 to 72 sends the failed trap, and staying at 72 sends
    // nothing more.
    if (e.temperature > e.threshold && e.oldTemperature < e.threshold) {
        debugMsg("pcie_disk:  Detected NVMe DISK TEMP FAILED.");
        debugMsg("SENDING DISK TEMP FAILED TRAP...");
        sendTrap(kTempFailed, e);
    }
    // Reaching the threshold already counts as recovered: from 72 to 70 with a threshold of 70
    // sends the OK trap.
    if (e.temperature <= e.threshold && e.oldTemperature > e.threshold) {
        debugMsg("pcie_disk:  Detected NVMe DISK TEMP OK.");
        debugMsg("SENDING DISK TEMP OK TRAP...");
        sendTrap(kTempOk, e);
    }
    if (e.wearStatus != e.oldWearStatus) {
        debugMsg("pcie_disk:  Detected NVMe DISK WEAR STATUS CHG.");
        debugMsg("SENDING DISK WEAR STATUS CHANGE TRAP...");
        sendTrap(kWear, e);
    }
}

// Leaves the index and the old values alone, so the caller must have saved the old values
// beforehand.
void copyRecord(const NvmeDisk& d, zmtSePcieDiskEntry* e) {
    e->bus = d.bus;
    e->device = d.device;
    e->function = d.function;
    oru_copy(e->model, oru_view(d.model));
    oru_copy(e->firmwareRevision, oru_view(d.firmwareRevision));
    oru_copy(e->serialNumber, oru_view(d.serialNumber));
    // Size and percentage stop at the 32-bit maximum, whereas the hours below keep their low 32
    // bits and so wrap around.
    e->sizeMB = static_cast<unsigned long>(std::min<uint64_t>(d.sizeMB, 0xFFFFFFFFu));
    e->condition = static_cast<long>(d.condition);
    e->temperature = static_cast<long>(d.temperature);
    e->threshold = static_cast<long>(d.threshold);
    oru_copy(e->location, oru_view(d.location));
    oru_copy(e->adapterName, oru_view(d.adapterName));
    e->wearStatus = static_cast<long>(d.wearStatus);
    e->powerOnHours = static_cast<unsigned long>(d.powerOnHours & 0xFFFFFFFFu);
    e->percentageUsed =
        static_cast<unsigned long>(std::min<uint64_t>(d.percentageUsed, 0xFFFFFFFFu));
}

}  // namespace

// outSize must be at least 1, because the terminator is always written. Leading blanks stay, a
// zero inside the field ends the text, and other unprintable bytes become dots.
void nvme_identify_text(const uint8_t* field, size_t size, char* out, size_t outSize) {
    size_t end = size;
    while (end > 0 && (field[end - 1] == ' ' || field[end - 1] == '\0')) --end;
    size_t n = 0;
    // The test on n + 1 keeps one byte for the terminator, so a 20-byte serial number fits an
    // array of 21 in full.
    for (size_t i = 0; i < end && n + 1 < outSize; ++i) {
        char c = static_cast<char>(field[i]);
        if (c == '\0') break;
        out[n++] = (c >= 32 && c <= 126) ? c : '.';
    }
    out[n] = '\0';
}

// The health log may report more than 100 percent, so the last case has no upper bound.
int64_t nvme_wear_status(uint64_t p) {
    if (p <= 94) return 2;
    if (p <= 97) return 4;
    if (p <= 99) return 5;
    return 6;
}

uint64_t nvme_size_mb(uint64_t blocks) {
    // The 128-bit product can't overflow for any 64-bit block count. The division rounds down:
    // 1953525168 blocks give 953869.
    return static_cast<uint64_t>((static_cast<unsigned __int128>(blocks) * 512) / 1048576);
}

int nvme_raw_bay(std::string_view text) {
    // Looked for before the colon, because the address after it has a colon of its own: the colon
    // rule would read 0 from "bdf 4:0.0" instead of 4. Once "bdf" is found, the colon rule is not
    // tried.
    size_t at = text.find("bdf");
    if (at != std::string_view::npos) {
        std::string_view rest = text.substr(at + 3);
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        return oru_leading<int>(rest);
    }
    at = text.find(':');
    if (at == std::string_view::npos) return 0;
    return oru_leading<int>(text.substr(at + 1));
}

bool nvme_adapter_pci(std::string_view listing, std::string_view adapter, uint32_t* bus,
                      uint32_t* device, uint32_t* function) {
    while (!listing.empty()) {
        size_t end = listing.find('\n');
        std::string_view line = listing.substr(0, end);
        // A last line without a line break is still handled; the listing then becomes empty and
        // ends the loop.
        listing = end == std::string_view::npos ? std::string_view() : listing.substr(end + 1);
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string_view::npos) continue;
        std::string_view word = line.substr(start);
        word = word.substr(0, word.find_first_of(" \t"));
        // The whole first word must match, so vmhba1 is not taken for vmhba10.
        if (word != adapter) continue;
        size_t paren = line.find('(');
        // Six characters are skipped, the bracket and the "0000:" before the bus. The length test
        // keeps substr from throwing on a short line. An adapter's line without an address ends
        // the search, since the name has been found.
        if (paren == std::string_view::npos || line.size() < paren + 6) return false;
        std::string addr(line.substr(paren + 6, 16));
        unsigned b = 0, d = 0, f = 0;
        // All three numbers are hexadecimal: "(0000:3b:00.0)" gives bus 59, device 0, function 0.
        // The outputs are written only when all three were read.
        if (std::sscanf(addr.c_str(), "%x:%x.%x", &b, &d, &f) != 3) return false;
        *bus = b;
        *device = d;
        *function = f;
        return true;
    }
    return false;
}

int get_nvme_disks() {
    debugMsg("pcie_disk:  get_nvme_disks() - call Nvme_GetAdapterList()...");
    std::vector<uint8_t> list(NVME_ADAPTER_LIST_SIZE);
    OruMgmtSignature sig = signature(NVME_MGMT_SIGNATURE, kListCallbacks, 1);
    OruMgmtHandle h = nullptr;
    int rc = vmk_MgmtUserInit(&sig, 0, &h);
    if (rc == 0) {
        rc =
            vmk_MgmtUserCallbackInvokeInt(h, 0, NVME_CB_ADAPTER_LIST, list.data(), list.data() + 8);
        // Closed on success and failure of the list call alike, but not when the init failed and
        // there is no handle.
        vmk_MgmtUserDestroy(h);
    }
    if (rc != 0) {
        debugMsg("pcie_disk:  get_nvme_disks(): FAILED to initialize NVMe.");
        // The earlier records and worst condition are left as they were, so the table goes on
        // showing the last good refresh.
        return static_cast<int>(g_disks.size());
    }
    // The driver's count is capped before it sizes the records and limits the entry reads below.
    uint32_t count = std::min<uint32_t>(le32_get(list.data()), NVME_MAX_ADAPTERS);
    g_disks.assign(count, NvmeDisk{});
    debugMsg("pcie_disk:  get_nvme_disks(): Found [%d] NVMe disks.", static_cast<int>(count));
    long worst = 2;
    // Shared by all disks of this refresh, so the host command runs once at most, and not at all
    // if no adapter opens.
    AdapterListing listing;
    for (uint32_t n = 1; n <= count; ++n) {
        NvmeDisk& d = g_disks[n - 1];
        // Entries start after the 8 bytes of the count. Each holds the adapter name at 0, the name
        // for its management signature at 32 and its state at 64.
        const uint8_t* entry = list.data() + 8 + (n - 1) * NVME_ADAPTER_ENTRY_SIZE;
        oru_copy(d.adapterName,
                 std::string_view(reinterpret_cast<const char*>(entry),
                                  strnlen(reinterpret_cast<const char*>(entry), 32)));
        std::string_view sigName(reinterpret_cast<const char*>(entry + 32),
                                 strnlen(reinterpret_cast<const char*>(entry + 32), 32));
        d.condition = le64_get(entry + 64) == NVME_ADAPTER_READY ? 2 : 3;
        d.wearStatus = 2;
        debugMsg("pcie_disk: get_nvme_disks() - call Nvme_Open()...");
        OruMgmtSignature asig = signature(sigName, kAdapterCallbacks, 2);
        OruMgmtHandle ah = nullptr;
        if (vmk_MgmtUserInit(&asig, 0, &ah) != 0) {
            debugMsg(
                "pcie_disk:  Invalid argument: vmhba not found or vmhba not an NVM Express "
                "controller (adapter index %d).",
                static_cast<int>(n - 1));
            // An adapter that can't be opened stays in the list with its name, its state-based
            // condition and wear status 2, and still counts towards the worst condition.
            worst = std::max<long>(worst, static_cast<long>(d.condition));
            continue;
        }
        debugMsg("pcie_disk:  Get Info for NVMe disk [%d]...", static_cast<int>(n));
        identify(ah, &d);
        healthLog(ah, &d);
        threshold(ah, &d);
        // Must follow the three reads, which supply the temperature, threshold and wear status. It
        // only raises the condition; a 3 set earlier stays.
        if (d.temperature > d.threshold || d.wearStatus == 6) d.condition = 3;
        worst = std::max<long>(worst, static_cast<long>(d.condition));
        vmk_MgmtUserDestroy(ah);
        locate(static_cast<int>(n), &d, &listing);
    }
    g_worst = worst;
    return static_cast<int>(g_disks.size());
}

// The reference sees each later refresh, but a reference to one record does not outlive the
// refresh that replaces it.
const std::vector<NvmeDisk>& nvme_disks() {
    return g_disks;
}

long nvme_worst_condition() {
    return g_worst;
}

// With due times of 0 the next load and the next status check both do their work at once. The trap
// sink is not reset.
void nvme_reset_state() {
    g_disks.clear();
    g_worst = 2;
    g_forceRefresh = false;
    g_nextRefresh = 0;
    g_nextScan = 0;
}

void nvme_set_trap_sink(const NvmeTrapSink* sink) {
    g_sink = sink != nullptr ? sink : &kLibrarySink;
}

netsnmp_container* zmtSePcieDisk_container() {
    static netsnmp_container* container = nullptr;
    // The lookup is repeated until it succeeds, so a call that comes too early returns null
    // without settling that answer for good.
    if (container == nullptr) {
        container = netsnmp_container_find("zmtSePcieDiskTable:table_container");
        if (container != nullptr) container->container_name = strdup("PcieDiskTable container");
    }
    return container;
}

int netsnmp_arch_pcie_disk_container_load(netsnmp_container* container) {
    debugMsg("pcie_disk: pcie_disk_load container = %p", static_cast<void*>(container));
    time_t now = oruTime();
    // Without the force flag, a load inside the 120 seconds returns at once and the rows keep
    // their values.
    if (!g_forceRefresh) {
        debugMsg("pcie_disk:  forceRefreshNVMe is 0");
        if (now < g_nextRefresh) return 0;
    }
    debugMsg("pcie_disk:  pcie_disk_container_load():  TimeToRefreshNVMe!");
    g_forceRefresh = false;
    // Moved on before the drives are read, so a refresh that fails also waits the full period
    // before the next unforced try.
    g_nextRefresh = now + kRefreshPeriod;
    get_nvme_disks();

    for (const NvmeDisk& d : g_disks) {
        std::initializer_list<oid> index = {d.bus, d.device, d.function};
        // Rows are matched by PCI address and updated in place, which is what lets the old values
        // live from one load to the next.
        auto* e = mib_row_find<zmtSePcieDiskEntry>(container, index);
        debugMsg("pcie_disk:  load: Old disk=%p", static_cast<void*>(e));
        bool added = e == nullptr;
        if (!added) {
            debugMsg("pcie_disk:  load: Re-Use old entry");
            // Must come before copyRecord, which overwrites these three fields.
            e->oldCondition = e->condition;
            e->oldWearStatus = e->wearStatus;
            e->oldTemperature = e->temperature;
        } else {
            e = mib_entry_new<zmtSePcieDiskEntry>(index);
            if (e == nullptr) continue;
            // A new row starts from a healthy baseline, so a disk first seen with condition 3, or
            // at 72 degrees with a threshold of 70, sends its traps on that first load.
            e->oldCondition = 2;
            e->oldWearStatus = 2;
            e->oldTemperature = 0;
        }
        copyRecord(d, e);
        if (added) {
            int rc = CONTAINER_INSERT(container, e);
            debugMsg("pcie_disk:  PCIe Disk (nvme) Entry inserted, rc=%d", rc);
            if (rc != 0) {
                // The container takes the row over only when the insert works; a refused row is
                // still owned here and is freed without sending traps.
                std::free(e);
                continue;
            }
        }
        // Runs after the insert, so the column names in a trap point at a row that is in the
        // table.
        traps(*e);
    }
    debugMsg("pcie_disk:  Total PCIe Disk entries = %d",
             static_cast<int>(CONTAINER_SIZE(container)));
    return 0;
}

time_t nvme_check_due() {
    return g_nextScan;
}

int check_nvme_status() {
    DEBUGMSGTL(("pcie_disk", "check_nvme_status() start...\n"));
    time_t now = oruTime();
    if (now < g_nextScan) return 0;
    DEBUGMSGTL(("pcie_disk", "check_nvme_status() inside timeToScan...\n"));
    g_nextScan = now + kScanPeriod;
    // The load has its own timer, which a query may have moved on: after a load at 100 the next is
    // due at 220, yet a check at 150 must still read the drives. If there is no cache below, the
    // flag stays set for the next load.
    g_forceRefresh = true;
    netsnmp_cache* cache =
        netsnmp_cache_find_by_oid(kTableOid, static_cast<int>(OID_LENGTH(kTableOid)));
    // The cache only shows that the table is registered; the load is called directly on the
    // container and does not go through the cache.
    if (cache != nullptr) {
        DEBUGMSGTL(("pcie_disk", "call nvme container load...\n"));
        netsnmp_arch_pcie_disk_container_load(zmtSePcieDisk_container());
    }
    return 0;
}
