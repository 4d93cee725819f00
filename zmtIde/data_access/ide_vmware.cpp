#include "zmtIde/data_access/ide_vmware.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "toolkit/support.h"
#include "common/utils.h"
#include "platform/clock.h"
#include "platform/command.h"
#include "zmtScsi/data2_access/sg_query.h"

namespace {

constexpr const char* kDeviceListCmd = "localcli storage core device list";
constexpr const char* kPathListCmd = "localcli storage core path list";
constexpr time_t kRefreshPeriod = 300;

// Module state.
bool g_hostChosen = false;
// True when g_host holds a chosen controller; the record means nothing otherwise.
bool g_hostFound = false;
pci_device_t g_host;
int g_hostCount = 0;
std::vector<SataDisk> g_disks;  // the disk array: its size is the most disks a refresh counted
// Number of valid records at the front of g_disks. It can be below the array's size, and records
// past it are left from earlier refreshes.
int g_diskCount = 0;
bool g_forceRefresh = false;
time_t g_nextRefresh = 0;
time_t g_nextScan = 0;
// Not owned: the caller's vector must stay alive while it is set. Null selects the real inventory.
const std::vector<pci_device_t>* g_testDevices = nullptr;

// Lines of a listing, one at a time, without their line ends.
class Lines {
  public:
    // Only a view is held, so the text must outlive this object and the lines it hands out.
    explicit Lines(std::string_view text) : text_(text) {}
    bool next(std::string_view* line) {
        if (text_.empty()) return false;
        size_t nl = text_.find('\n');
        *line = text_.substr(0, nl);
        // A last line without a newline is still delivered, and a final newline adds no empty
        // line: "a\r\nb" and "a\r\nb\n" both give "a" and "b".
        text_.remove_prefix(nl == std::string_view::npos ? text_.size() : nl + 1);
        if (!line->empty() && line->back() == '\r') line->remove_suffix(1);
        return true;
    }

  private:
    std::string_view text_;
};

bool contains(std::string_view s, std::string_view what) {
    return s.find(what) != std::string_view::npos;
}

// The value after "Key:" when the line (blanks before it allowed) is that key's.
bool keyValue(std::string_view line, std::string_view key, std::string_view* value) {
    // The key has to start the trimmed line, so "Size:" does not match "Sample Size: 32".
    std::string_view t = oru_trim(line);
    if (t.substr(0, key.size()) != key) return false;
    *value = oru_trim(t.substr(key.size()));
    return true;
}

std::string_view firstWord(std::string_view s) {
    return oru_next_word(s);
}

// The device identifier of a display-name line: the word after '(' without a final ')' or ':'.
std::string_view displayId(std::string_view line) {
    // For "Local ATA Disk (t10.ATA_X)" the result is "t10.ATA_X". A line without a parenthesis
    // gives an empty identifier, which ideParsePathState turns down.
    size_t open = line.find('(');
    if (open == std::string_view::npos) return {};
    std::string_view rest = line.substr(open + 1);
    std::string_view id = oru_next_word(rest);
    if (!id.empty() && (id.back() == ')' || id.back() == ':')) id.remove_suffix(1);
    return id;
}

std::vector<pci_device_t> storageDevices(bool* ok) {
    *ok = true;
    // The filter matches the class argument 1 (mass storage) of the real calls below. An empty
    // replacement list still counts as success, whereas an empty real inventory is reported as a
    // failure.
    if (g_testDevices != nullptr) {
        std::vector<pci_device_t> out;
        for (const pci_device_t& d : *g_testDevices)
            if (d.pciClass == 1) out.push_back(d);
        return out;
    }
    int n = getPciDeviceCount(1);
    std::vector<pci_device_t> devs(n > 0 ? static_cast<size_t>(n) : 0);
    if (n <= 0 || getPciDeviceInfo(devs.data(), n, 1) != 0) {
        *ok = false;
        devs.clear();
    }
    return devs;
}

// True only when the command started and its output was read. The message is logged just for a
// failed start, and through "%s" so that it is not taken as a format.
bool runListing(const char* cmdText, std::string* out, const char* failMessage) {
    HostCmd cmd = HostCmd::shell(cmdText);
    if (!cmd.ok()) {
        debugMsg("%s", failMessage);
        return false;
    }
    bool ok = cmd.readAll(out);
    cmd.close();
    return ok;
}

}  // namespace

// ----- parsers -----

int ideCountAtaDisks(std::string_view list) {
    Lines lines(list);
    std::string_view line;
    int n = 0;
    while (lines.next(&line))
        if (contains(line, "Local ATA Disk")) ++n;
    return n;
}

// Walks the listing once. Each round looks for the next disk's name line and then reads its
// attributes, stopping early if the text runs out before count disks are found.
std::vector<SataDisk> ideParseDeviceList(std::string_view list, int count,
                                         std::vector<std::string>* ids) {
    std::vector<SataDisk> out;
    Lines lines(list);
    std::string_view line;
    for (int i = 0; i < count; ++i) {
        if (!lines.next(&line)) {
            debugMsg("get_ide_data): fgets failed in sd_dev_name\n");
            break;
        }
        bool found = contains(line, "Local ATA Disk");
        while (!found && lines.next(&line)) found = contains(line, "Local ATA Disk");
        if (!found) break;
        // Zeroed, so an attribute absent from the listing stays 0 or empty.
        SataDisk d{};
        d.diskNumber = static_cast<uint32_t>(out.size() + 1);
        // Points into the whole listing, not into the line variable, so it stays valid while the
        // loop below moves on.
        std::string_view id = displayId(line);
        std::string_view v;
        // "Is SSD:" ends the record, so the other keys must come before it to be picked up. Lines
        // after it are skipped by the search for the next disk.
        while (lines.next(&line)) {
            if (keyValue(line, "Size:", &v)) {
                d.size = oru_leading<uint32_t>(v, 0);
            } else if (keyValue(line, "Devfs Path:", &v)) {
                oru_copy(d.osName, firstWord(v));
            } else if (keyValue(line, "Model:", &v)) {
                oru_copy(d.model, firstWord(v));
            } else if (keyValue(line, "Revision:", &v)) {
                oru_copy(d.revision, firstWord(v));
            } else if (keyValue(line, "Is SSD:", &v)) {
                d.solidState = contains(v, "true") ? 1 : 0;
                break;
            }
        }
        // Grows in step with out, because get_ide_data uses the same index for both.
        if (ids != nullptr) ids->emplace_back(id);
        out.push_back(d);
    }
    return out;
}

bool ideParsePathState(std::string_view list, std::string_view id, char* state, size_t size) {
    // Cleared first, so each early return leaves an empty state.
    if (size > 0) state[0] = '\0';
    // An empty identifier would be found in every line and match the first SATA path.
    if (id.empty()) return false;
    Lines lines(list);
    std::string_view line;
    bool path = false;
    while (!path && lines.next(&line)) path = contains(line, "sata.") && contains(line, id);
    if (!path) return false;
    bool adapter = false;
    while (!adapter && lines.next(&line)) adapter = contains(line, "Adapter:");
    if (!adapter) return false;
    std::string_view v;
    while (lines.next(&line)) {
        size_t at = line.find("State:");
        if (at == std::string_view::npos) continue;
        // Skips the 6 characters of "State:", so "State: active" gives "active".
        v = firstWord(line.substr(at + 6));
        oru_copy(state, size, v);
        return !v.empty();
    }
    return false;
}

int ideLocationBay(const char* location) {
    if (location == nullptr) return -1;
    int box = 0, bay = 0;
    // Both numbers must convert, so "SATA Drive Box 1 Bay 3" gives 3 and a text without a bay
    // gives -1. The box is read only to get to the bay.
    if (std::sscanf(location, "SATA Drive Box %d Bay %d", &box, &bay) != 2) return -1;
    return bay;
}

// Needs a non-null string. An empty state, as left by a failed path lookup, gives 1.
long ideStatusFromPath(const char* s) {
    if (std::strstr(s, "active") != nullptr) return 2;
    if (std::strstr(s, "dead") != nullptr) return 4;
    return 1;
}

// ----- module -----

int getSataHosts() {
    // The outcome is remembered even when the inventory could not be read, so a result of 0 stands
    // until ideSetPciDevices resets it.
    if (g_hostChosen) return g_hostCount;
    g_hostChosen = true;
    bool ok;
    std::vector<pci_device_t> devs = storageDevices(&ok);
    if (!ok) {
        debugMsg(
            "ide_vmware: ERROR! getSataHosts(): Unable to get PCI Devices Table and Count "
            "from PCI func!\n");
        g_hostCount = 0;
        return 0;
    }
    int sata = 0;
    for (const pci_device_t& d : devs)
        if (d.subClass == 1 || d.subClass == 6) ++sata;
    if (sata > 0) {
        for (const pci_device_t& d : devs) {
            // PCI subclass 1 is IDE and 6 is SATA. Only a controller with slot 0 is accepted, and
            // the first one wins: two controllers in slots 3 and 4 are logged as 2 but give a host
            // count of 0.
            if ((d.subClass == 1 || d.subClass == 6) && d.slot == 0) {
                g_host = d;
                g_hostFound = true;
                break;
            }
        }
    }
    debugMsg("ide_vmware: getSataHosts found %d SATA controller(s).\n", sata);
    g_hostCount = g_hostFound ? 1 : 0;
    return g_hostCount;
}

const pci_device_t* sataHost() {
    return getSataHosts() > 0 ? &g_host : nullptr;
}

void get_ide_data() {
    int hosts = getSataHosts();
    debugMsg("ide_vmware: get_ide_data: NumSataHost is [%d]\n", hosts);
    if (hosts == 0) return;
    std::string list;
    int count = 0;
    if (runListing(kDeviceListCmd, &list, "get_SATA_disk_count(): popen  failed \n")) {
        count = ideCountAtaDisks(list);
    }
    debugMsg("ide_vmware: get_SATA_disk_count found [%d] disks.\n", count);
    g_diskCount = 0;
    if (count == 0) return;
    // The disks are read from the same listing that was counted (one run, and a count that
    // matches what is parsed), their path states from one run of the path listing.
    std::vector<std::string> ids;
    std::vector<SataDisk> found = ideParseDeviceList(list, count, &ids);
    // The array keeps its records; a refresh that finds more disks than it holds grows it.
    if (found.size() > g_disks.size()) g_disks.resize(found.size());
    std::string paths;
    bool pathsRead = false, havePaths = false;
    for (size_t i = 0; i < found.size(); ++i) {
        SataDisk& d = found[i];
        d.hostIndex = 0;
        char serial[sizeof d.serial] = {};
        if (sgScsiSerialNumber(d.osName, serial, sizeof serial) == 0) {
            oru_copy(d.serial, oru_trim(serial));
        }
        if (!pathsRead) {
            pathsRead = true;
            havePaths =
                runListing(kPathListCmd, &paths, "ide_vmware: get_ide_data(): popen failed\n");
        }
        if (havePaths) ideParsePathState(paths, ids[i], d.pathState, sizeof d.pathState);
        if (std::strstr(d.pathState, "active") == nullptr) {
            debugMsg("ide_vmware: get_ide_data() leave sd_dev_name as is\n");
        }
        g_disks[i] = d;
    }
    g_diskCount = static_cast<int>(found.size());
}

int ideDiskCount() {
    return g_diskCount;
}

// The pointer goes into the vector, so do not keep it across a refresh that grows the array, a
// shutdown or a device reset.
SataDisk* ideDisk(int i) {
    if (i < 0 || i >= g_diskCount || static_cast<size_t>(i) >= g_disks.size()) return nullptr;
    return &g_disks[static_cast<size_t>(i)];
}

void ideSetForceRefresh() {
    g_forceRefresh = true;
}

// A forced refresh also restarts the period: one taken at 1000 makes the next due at 1300, and a
// call at 1200 returns false unless forced again.
bool ideTakeRefresh(time_t now) {
    if (!g_forceRefresh && now < g_nextRefresh) return false;
    g_forceRefresh = false;
    g_nextRefresh = now + kRefreshPeriod;
    return true;
}

time_t ideNextScan() {
    return g_nextScan;
}

void ideSetNextScan(time_t t) {
    g_nextScan = t;
}

void ide_shutdown() {
    if (g_hostCount == 0) return;
    g_hostFound = false;
    g_hostCount = 0;
    // Swapping with an empty vector releases the memory, which clear() would not. The host choice
    // stays marked as made, so later getSataHosts calls return 0 without a new search.
    std::vector<SataDisk>().swap(g_disks);
    g_diskCount = 0;
}

// Resets the timers and counts too, so the next getSataHosts call chooses afresh. Passing null
// goes back to the real inventory.
void ideSetPciDevices(const std::vector<pci_device_t>* devices) {
    g_testDevices = devices;
    g_hostChosen = false;
    g_hostFound = false;
    g_hostCount = 0;
    g_diskCount = 0;
    g_disks.clear();
    g_forceRefresh = false;
    g_nextRefresh = 0;
    g_nextScan = 0;
}
