#include "health/keln_collect.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "common/distro.h"
#include "common/pci_lib.h"
#include "common/sw_inventory.h"
#include "common/utils.h"
#include "health/keln_proto.h"
#include "health/keln_trace.h"
#include "platform/clock.h"
#include "platform/command.h"
#include "platform/host_root.h"

KelnCollectState g_kelnCollect;

void keln_collect_reset() {
    KelnCollectState& s = g_kelnCollect;
    s.cartels = s.worlds = 0;
    s.load1 = s.load5 = s.load15 = 0;
    s.lastUsage = 0;
    std::memset(s.cpu.procTime, 0, sizeof s.cpu.procTime);
    std::memset(s.cpu.util, 0, sizeof s.cpu.util);
    std::memset(s.cpu.coreUtil, 0, sizeof s.cpu.coreUtil);
}

namespace {

// Least number of seconds between two rounds of usage records.
constexpr time_t kUsageGap = 60;
constexpr size_t kEsxtopMax = 4 << 20;
constexpr int kTextMax = 128;

// The first line of a fixed command's output; false when it could not run or printed nothing.
bool firstLine(const char* cmd, char* line, int len) {
    HostCmd c = HostCmd::shell(cmd);
    if (!c.ok()) return false;
    bool got = c.getline(line, len);
    c.close();
    return got;
}

// A count printed by a fixed command ("... | wc -l"); false when the command failed or the text
// does not start with a digit.
bool commandCount(const char* cmd, long* out) {
    char line[kKelnLineMax];
    return firstLine(cmd, line, sizeof line) && kelnParseCount(line, out);
}

bool logSeriesItem(KelnRecordSink log, int code, int i, int n, const char* const* texts) {
    uint8_t flags[2];
    kelnPut16(flags, kelnSeriesFlags(i, n));
    return log(code, flags, sizeof flags, texts);
}

// Copies at most len - 1 bytes into a cleared field, so the text is terminated and the rest is
// zero.
void putText(uint8_t* out, size_t len, const char* text) {
    std::memset(out, 0, len);
    std::memcpy(out, text, strnlen(text, len - 1));
}

std::vector<KelnVolume>& volumes() {
    return g_kelnCollect.volumes;
}

// The pointer refers to an element of the vector and is valid until the list is rebuilt or freed.
KelnVolume* findVolume(const char* uuid) {
    for (KelnVolume& v : volumes()) {
        if (std::strcmp(v.uuid, uuid) == 0) return &v;
    }
    return nullptr;
}

// Steps 2 to 4 of the logical-disk pass: the volume list, when it has to be built.
void volumeData(KelnRecordSink log) {
    if (!g_kelnCollect.volInit) {
        long n = 0;
        if (!commandCount("localcli storage filesystem list | wc -l", &n)) {
            keln_trace(
                "BB_GET_OS_VOLUME_DATA: unexpected value in cmd output. Cmd may have failed. "
                "Skip proc.\n");
            return;
        }
        if (n - 2 == static_cast<long>(volumes().size())) {
            keln_trace("BB_GET_OS_VOLUME_DATA: No change in volume count [%ld]\n", n - 2);
            return;
        }
        g_kelnCollect.volInit = true;
        bb_free_volumes();
    }
    HostCmd c = HostCmd::shell("localcli storage filesystem list");
    if (!c.ok()) {
        keln_trace("BB_GET_OS_VOLUME_DATA: system cmd failed\n");
        return;
    }
    char line[kKelnLineMax];
    KelnFsColumns cols{};
    int lineNo = 0;
    while (c.getline(line, sizeof line)) {
        ++lineNo;
        if (lineNo == 1) {
            cols = kelnParseFsHeading(line);
            continue;
        }
        if (lineNo == 2) continue;  // the rule under the heading
        KelnVolume v{};
        if (!kelnParseFsRow(line, cols, &v)) continue;
        v.index = static_cast<int>(volumes().size()) + 1;
        volumes().push_back(v);
    }
    c.close();
    g_kelnCollect.volumeCount = static_cast<int>(volumes().size());
    for (const KelnVolume& v : volumes()) {
        uint8_t data[10];
        kelnVolumeData(v.index, v.capacity, data);
        const char* texts[] = {v.uuid, v.name, v.unit, nullptr};
        log(BB_CODE_ORU_OSVolume, data, sizeof data, texts);
    }
}

// Step 5: utilisation from "df -u". False when there is no volume (the pass stops).
bool volumeUsage(KelnRecordSink log) {
    if (volumes().empty()) {
        keln_trace("BB_LOG_VOL_USAGE():  No volumes detected. Nothing to log. Returning...\n");
        return false;
    }
    HostCmd c = HostCmd::shell("df -u");
    if (!c.ok()) {
        keln_trace("BB_LOG_VOL_USAGE(): df cmd FAILED!.\n");
        return true;
    }
    char line[kKelnLineMax];
    bool heading = true;
    while (c.getline(line, sizeof line)) {
        if (heading) {
            heading = false;
            continue;
        }
        int util = 0;
        char uuid[64];
        if (!kelnParseDfLine(line, &util, uuid)) continue;
        KelnVolume* v = findVolume(uuid);
        if (g_kelnCollect.volInit || (v != nullptr && v->lastUtil != util)) {
            uint8_t data[65];
            kelnVolumeUsageData(util, uuid, data);
            log(BB_CODE_ORU_OSVolume_USAGE, data, sizeof data, nullptr);
        }
        if (v != nullptr) v->lastUtil = util;
    }
    c.close();
    return true;
}

void osUsage(KelnRecordSink log) {
    long n = 0;
    if (commandCount("ps -C | wc -l", &n)) {
        g_kelnCollect.cartels = static_cast<uint32_t>(n);
    } else {
        keln_trace("BB_LOG_OS_USAGE(): ps cmd FAILED!.\n");
    }
    if (commandCount("ps | wc -l", &n)) {
        g_kelnCollect.worlds = static_cast<uint32_t>(n);
    } else {
        keln_trace("BB_LOG_OS_USAGE(): ps cmd FAILED!.\n");
    }
    HostCmd c = HostCmd::shell("localcli system process stats load get");
    if (c.ok()) {
        char line[kKelnLineMax];
        const char* labels[] = {"Load 1 Minute", "Load 15 Minutes", "Load 5 Minutes"};
        uint32_t* values[] = {&g_kelnCollect.load1, &g_kelnCollect.load15, &g_kelnCollect.load5};
        c.getline(line, sizeof line);  // the heading
        for (int i = 0; i < 3 && c.getline(line, sizeof line); ++i) {
            uint32_t v = 0;
            if (kelnParseLoad(line, labels[i], &v)) *values[i] = v;
        }
        c.close();
    } else {
        keln_trace("BB_LOG_OS_USAGE(): localcli cmd FAILED!.\n");
    }
    uint8_t data[20];
    kelnOsUsageData(g_kelnCollect.cartels, g_kelnCollect.worlds, g_kelnCollect.load1,
                    g_kelnCollect.load5, g_kelnCollect.load15, data);
    log(BB_CODE_ORU_OS_USAGE, data, sizeof data, nullptr);
}

void memoryUsage(KelnRecordSink log) {
    mem_info_t m{};
    getMemInfo(&m);
    uint8_t data[32];
    kelnMemoryUsageData(m.totalPhyMemMB, m.freePhyMemMB, m.totalVirtMemMB, m.freeVirtMemMB, data);
    log(BB_CODE_ORU_MEMORY_USAGE, data, sizeof data, nullptr);
}

void processorUsage(KelnRecordSink log) {
    const int count = g_kelnCollect.cpu.cpuCount;
    get_proc_usage();
    if (count <= 0) return;
    std::vector<uint8_t> data(static_cast<size_t>(count) * kKelnArrayElementSize);
    kelnProcessorData(g_kelnCollect.cpu.procTime, g_kelnCollect.cpu.util, count, data.data());
    log(BB_CODE_ORU_PROCESSOR_USAGE, data.data(), static_cast<int>(data.size()), nullptr);
}

}  // namespace

// With n = 3 the items get first, nothing and last; with n = 1 the single item gets both flags.
uint16_t kelnSeriesFlags(int i, int n) {
    uint16_t f = 0;
    if (i == 0) f |= kKelnFlagFirst;
    if (i == n - 1) f |= kKelnFlagLast;
    return f;
}

void kelnOsInfoData(int build, uint8_t out[14]) {
    // Bytes not set below, 4 to 7 and 10 to 13, stay zero.
    std::memset(out, 0, 14);
    out[0] = 5;                                        // Type
    out[1] = 5;                                        // Vendor
    kelnPut16(out + 2, 64);                            // Bits
    kelnPut16(out + 8, static_cast<uint16_t>(build));  // Build Number (major, minor, patch, SP 0)
}

// Five 32-bit values at offsets 0, 4, 8, 12 and 16, in parameter order.
void kelnOsUsageData(uint32_t cartels, uint32_t worlds, uint32_t load1, uint32_t load5,
                     uint32_t load15, uint8_t out[20]) {
    const uint32_t v[] = {cartels, worlds, load1, load5, load15};
    for (int i = 0; i < 5; ++i) kelnPut32(out + 4 * i, v[i]);
}

void kelnMemoryUsageData(int64_t totalPhys, int64_t freePhys, int64_t totalVirt, int64_t freeVirt,
                         uint8_t out[32]) {
    const int64_t v[] = {totalPhys, freePhys, totalVirt, freeVirt};
    for (int i = 0; i < 4; ++i) kelnPut64(out + 8 * i, static_cast<uint64_t>(v[i]));
}

void kelnVolumeData(int index, uint64_t capacity, uint8_t out[10]) {
    kelnPut16(out, static_cast<uint16_t>(index));
    kelnPut64(out + 2, capacity);
}

// One byte of utilisation, then a 64-byte field that holds up to 63 characters of the UUID.
void kelnVolumeUsageData(int util, const char* uuid, uint8_t out[65]) {
    out[0] = static_cast<uint8_t>(util);
    putText(out + 1, 64, uuid);
}

// Time and utilisation alternate: processor 2 has them at offsets 16 and 20. The caller provides 8
// * count bytes.
void kelnProcessorData(const uint32_t* procTime, const uint32_t* util, int count, uint8_t* out) {
    for (int i = 0; i < count; ++i) {
        kelnPut32(out + 8 * i, procTime[i]);
        kelnPut32(out + 8 * i + 4, util[i]);
    }
}

// The first candidate path that exists supplies the time, and later ones are not looked at. When
// none exists the result is an empty text.
void kelnCommandTimestamp(const char* command, char* out, size_t len) {
    out[0] = '\0';
    for (const std::string& path : kelnTimestampCandidates(command)) {
        struct stat st;
        // As "stat" prints it: the entry itself, a link not followed.
        if (lstat(hostPath(path).c_str(), &st) != 0) continue;
        struct tm tm;
        localtime_r(&st.st_mtim.tv_sec, &tm);
        char date[32], zone[16];
        std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &tm);
        std::strftime(zone, sizeof zone, "%z", &tm);
        // Date and time, nine digits of nanoseconds, then the numeric zone offset.
        std::snprintf(out, len, "%s.%09ld %s", date, static_cast<long>(st.st_mtim.tv_nsec), zone);
        return;
    }
}

void BB_LOG_OS_BOOT(KelnRecordSink log) {
    struct stat st;
    std::string marker = hostPath(kKelnBootMarker);
    if (lstat(marker.c_str(), &st) == 0) return;
    log(BB_CODE_ORU_OS_BOOT, nullptr, 0, nullptr);
    int fd = open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
}

void BB_LOG_OS_SHUTDOWN(KelnRecordSink log) {
    log(BB_CODE_ORU_OS_SHUTDOWN, nullptr, 0, nullptr);
}

bool BB_LOG_OS_INFORMATION(KelnRecordSink log) {
    distro_id_t d{};
    getDistro(&d);
    uint8_t data[14];
    kelnOsInfoData(d.build, data);
    const char* texts[] = {d.product, d.versionBuild, nullptr};
    bool ok = log(BB_CODE_ORU_OS_INFORMATION, data, sizeof data, texts);
    keln_trace("LogRecord for OS::%s\n", ok ? "success" : "failed");
    return ok;
}

bool BB_LOG_SERVICE(KelnRecordSink log) {
    long lines = 0;
    if (!commandCount("ps -cCu | wc -l", &lines)) {
        keln_trace("BB_LOG_SERVICE: system cmd failed\n");
        return true;
    }
    const long count = lines - 3;
    if (count <= 0) {
        keln_trace("  --- No Services Running Found!  Nothing to log. Returning...\n");
        return false;
    }
    std::vector<KelnPsService> services;
    {
        HostCmd c = HostCmd::shell("ps -cCu");
        if (!c.ok()) {
            keln_trace("BB_LOG_SERVICE: system cmd failed\n");
            return true;
        }
        char line[kKelnLineMax];
        c.getline(line, sizeof line);  // the heading
        for (long i = 0; i < count && c.getline(line, sizeof line); ++i) {
            KelnPsService s{};
            if (kelnParsePsService(line, &s)) services.push_back(s);
        }
        while (c.getline(line, sizeof line)) {
            // The rest of the listing is read, so the command is not cut off.
        }
        c.close();
    }
    int logged = 0;
    const int n = static_cast<int>(services.size());
    for (int i = 0; i < n; ++i) {
        const KelnPsService& s = services[i];
        char stamp[kTextMax];
        kelnCommandTimestamp(s.command, stamp, sizeof stamp);
        const char* texts[] = {s.name, s.command, "N/A", stamp, kelnServiceVendor(s.name), nullptr};
        keln_trace("--  Service Item #%d of %d\n", i + 1, n);
        keln_trace("    Name [%s] File [%s] Timestamp [%s] Vendor [%s]\n", s.name, s.command, stamp,
                   texts[4]);
        if (logSeriesItem(log, BB_CODE_ORU_SERVICE, i, n, texts)) ++logged;
    }
    return logged > 0;
}

bool BB_LOG_DRIVER(KelnRecordSink log) {
    std::vector<std::string> modules;
    {
        HostCmd c = HostCmd::shell("localcli system module list");
        if (!c.ok()) {
            keln_trace("BB_LOG_DRIVER::system cmd failed\n");
            return true;
        }
        char line[kKelnLineMax];
        int lineNo = 0;
        while (c.getline(line, sizeof line)) {
            if (++lineNo <= 2) continue;
            char name[81];
            if (kelnParseModuleName(line, name)) modules.emplace_back(name);
        }
        c.close();
    }
    if (modules.empty()) {
        keln_trace("  --- No Drivers Loaded Found!  Nothing to log. Returning...\n");
        return false;
    }

    std::vector<pci_device_t> pci;
    bool havePci = false;
    int pciCount = getPciDeviceCount(0);
    if (pciCount > 0) {
        pci.resize(static_cast<size_t>(pciCount));
        havePci = getPciDeviceInfo(pci.data(), pciCount, 0) == 0;
    }

    int logged = 0;
    const int n = static_cast<int>(modules.size());
    for (int i = 0; i < n; ++i) {
        const std::string& name = modules[i];
        char file[512] = "", version[kTextMax] = "", stamp[kTextMax] = "";
        HostCmd c = HostCmd::exec({"localcli", "system", "module", "get", "-m", name});
        if (c.ok()) {
            char line[kKelnLineMax];
            while (c.getline(line, sizeof line)) {
                kelnParseModuleGet(line, file, sizeof file, version, sizeof version);
            }
            c.close();
            // The path without the blanks that followed "File:".
            const char* path = file;
            while (*path == ' ' || *path == '\t') ++path;
            if (*path != '\0') kelnCommandTimestamp(path, stamp, sizeof stamp);
        } else {
            keln_trace("GET DRIVER:: fp2 is NULL.  localcli system module get -m FAILED!\n");
        }
        sw_table entry{};
        std::vector<char> swName(name.begin(), name.end());
        swName.push_back('\0');
        const char* vendor = get_sw_entry(swName.data(), &entry) ? entry.vendor : "VMware";
        char functions[512] = "";
        if (havePci) kelnPciFunctions(pci.data(), pciCount, name.c_str(), functions);
        const char* texts[] = {
            name.c_str(), file, version, stamp, vendor, havePci ? functions : nullptr, nullptr};
        if (logSeriesItem(log, BB_CODE_ORU_DRIVER, i, n, texts)) ++logged;
    }
    return logged > 0;
}

bool BB_LOG_SOFTWARE(KelnRecordSink log) {
    if (lock_swtbl_mutex() != 0) return true;
    int count = 0;
    sw_table* table = get_software_installed_table(&count);
    if (table == nullptr || count <= 0) {
        unlock_swtbl_mutex();
        return false;
    }
    int logged = 0;
    for (int i = 0; i < count; ++i) {
        char vendor[kTextMax], name[kTextMax], version[kTextMax], date[kTextMax];
        kelnCopy(vendor, sizeof vendor, table[i].vendor);
        kelnCopy(name, sizeof name, table[i].name);
        kelnCopy(version, sizeof version, table[i].version);
        kelnCopy(date, sizeof date, table[i].installdate);
        const char* texts[] = {vendor, name, version, date, nullptr};
        if (logSeriesItem(log, BB_CODE_ORU_SOFTWARE, i, count, texts)) ++logged;
    }
    unlock_swtbl_mutex();
    return logged > 0;
}

bool BB_LOG_STATIC(KelnRecordSink log) {
    return BB_LOG_OS_INFORMATION(log) && BB_LOG_SERVICE(log) && BB_LOG_DRIVER(log) &&
           BB_LOG_SOFTWARE(log);
}

void get_totalCPUs() {
    char line[kKelnLineMax];
    long n = 0;
    if (!firstLine("localcli hardware cpu list | grep CPU: | wc -l", line, sizeof line) ||
        !kelnParseCount(line, &n)) {
        keln_trace(
            "BB:get_totalCPUs() unexpected value in cmd output. Cmd may have failed. Skip "
            "proc.\n");
        return;
    }
    g_kelnCollect.cpu.cpuCount = n > kKelnMaxCpus ? kKelnMaxCpus : static_cast<int>(n);
}

void get_proc_usage() {
    if (!g_kelnCollect.procEnabled) return;
    std::string cmd = std::string("esxtop -b -c ") + kKelnDataDir + "/esxtoprc -n 1";
    HostCmd c = HostCmd::shell(cmd.c_str());
    if (!c.ok()) {
        keln_trace("get_proc_usage(): esxtop FAILED!.\n");
        return;
    }
    std::string text;
    char buf[kKelnLineMax];
    while (text.size() < kEsxtopMax && c.getline(buf, sizeof buf)) text += buf;
    c.close();
    auto usage = std::make_unique<KelnCpuUsage>();
    if (kelnParseEsxtop(text, usage.get())) {
        g_kelnCollect.cpu = *usage;
    } else {
        keln_trace("get_proc_usage(): unexpected esxtop output\n");
    }
}

void BB_LOG_DYNAMIC(KelnRecordSink log) {
    time_t now = oruTime();
    if (g_kelnCollect.lastUsage != 0 && now - g_kelnCollect.lastUsage < kUsageGap) return;
    g_kelnCollect.lastUsage = now;
    osUsage(log);
    memoryUsage(log);
    processorUsage(log);
}

void bb_get_volumes(KelnRecordSink log) {
    if (g_kelnCollect.volInit) bb_free_volumes();
    volumeData(log);
    if (!volumeUsage(log)) return;
    g_kelnCollect.volInit = false;
}

void bb_free_volumes() {
    volumes().clear();
    volumes().shrink_to_fit();
    g_kelnCollect.volumeCount = 0;
}
