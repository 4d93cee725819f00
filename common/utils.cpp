#include "common/utils.h"

#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "toolkit/support.h"
#include "platform/clock.h"
#include "platform/command.h"
#include "platform/host_info.h"
#include "platform/host_log.h"
#include "platform/host_root.h"

int oruDebugMode = 0;
const char* const oruDebugtext = "/tmp/orudebug.text";
char timeSS[128];

namespace {

const char* g_ident = "orud";

struct DebugToken {
    const char* file;
    const char* tokens[2];  // the message passes when it contains any (none: always)
};

// Tokens match as case-sensitive substrings, so one message can satisfy several rows: text with
// "pcie" also contains "pci" and passes when either marker file exists. The last row accepts
// either of its two tokens.
constexpr DebugToken kDebugTokens[] = {
    {"/tmp/oruAll.text", {nullptr, nullptr}},
    {"/tmp/orud.text", {"orud", nullptr}},
    {"/tmp/entity.text", {"entity", nullptr}},
    {"/tmp/zmtnic.text", {"zmtNic", nullptr}},
    {"/tmp/zmtide.text", {"ide", nullptr}},
    {"/tmp/zmtsas.text", {"sas", nullptr}},
    {"/tmp/zmtfca.text", {"fca", nullptr}},
    {"/tmp/zmtseusb.text", {"usb", nullptr}},
    {"/tmp/zmtsepci.text", {"pci", nullptr}},
    {"/tmp/pciedisk.text", {"pcie", nullptr}},
    {"/tmp/iscsi.text", {"iscsi", nullptr}},
    {"/tmp/zmthost.text", {"zmtHost", nullptr}},
    {"/tmp/zmthoswver.text", {"zmtHoSwVer", nullptr}},
    {"/tmp/keln.text", {"bb", "keln"}},
};

bool fileExists(const char* path) {
    struct stat st;
    return stat(hostPath(path).c_str(), &st) == 0;
}

bool tokenMatches(const DebugToken& row, const char* line) {
    if (row.tokens[0] == nullptr) return true;
    for (const char* tok : row.tokens) {
        if (tok != nullptr && std::strstr(line, tok) != nullptr) return true;
    }
    return false;
}

void writeLog(const char* format, va_list ap) {
    char msg[512];
    oru_vformat(msg, sizeof msg, format, ap);
    hostLogWrite(g_ident, LOG_PID, LOG_DAEMON, LOG_INFO, msg);
}

}  // namespace

// Keeps the pointer without copying the text, so ident must stay valid as long as anything is
// logged.
void oru_set_syslog_ident(const char* ident) {
    if (ident != nullptr) g_ident = ident;
}

// The file is looked at only during this call; creating or removing it later has no effect until
// the next one.
void check_oru_debug_mode() {
    oruDebugMode = hostRootOwnedFile(oruDebugtext) ? 1 : 0;
}

int getDebugPrint(char* pLine) {
    if (pLine == nullptr) return 0;
    for (const DebugToken& row : kDebugTokens) {
        // The text test comes first, so the file system is asked only for rows that match.
        if (tokenMatches(row, pLine) && fileExists(row.file)) return 1;
    }
    return 0;
}

void debugMsg(const char* format, ...) {
    if (oruDebugMode == 0) return;
    // Filtering works on the formatted text, so a token past the first 511 characters is cut off
    // and can't match.
    char msg[512];
    va_list ap;
    va_start(ap, format);
    oru_vformat(msg, sizeof msg, format, ap);
    va_end(ap);
    if (getDebugPrint(msg)) hostLogWrite(g_ident, LOG_PID, LOG_DAEMON, LOG_INFO, msg);
}

void oru_syslog(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    writeLog(format, ap);
    va_end(ap);
}

void keln_syslog(const char* format, ...) {
    // Enables all eight syslog priorities (bits 0 to 7). The mask belongs to the whole process and
    // stays set after the call.
    setlogmask(0xFF);
    va_list ap;
    va_start(ap, format);
    writeLog(format, ap);
    va_end(ap);
}

// Writes the second element, so the caller must pass an array of at least two timevals.
void init_etime(struct timeval* the_time) {
    if (the_time != nullptr) oruTimeOfDay(&the_time[1]);
}

// Returns the shared buffer timeSS, which the next call overwrites; copy the text to keep it.
char* _getTime() {
    time_t now = oruTime();
    struct tm tmv;
    localtime_r(&now, &tmv);
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "%F %T", &tmv);
    struct timeval tv;
    oruTimeOfDay(&tv);
    // The microseconds aren't zero-padded: 42 prints as ":42", so the part isn't a decimal
    // fraction.
    std::snprintf(timeSS, sizeof timeSS, "%s:%d", stamp, static_cast<int>(tv.tv_usec));
    return timeSS;
}

int oru_systemCmd(const char* pCmdStr) {
    return hostSystem(pCmdStr);
}

namespace {

// Runs one vsish command and feeds each line to the two markers' parsers. False when the
// command could not be started. The figures are KiB: 64 bits, as hosts above 2 TiB need.
bool scanVsish(const char* cmd, const char* mark1, const char* fmt1, const char* dbg1,
               long long* out1, const char* mark2, const char* fmt2, const char* dbg2,
               long long* out2) {
    HostCmd c = HostCmd::shell(cmd);
    if (!c.ok()) return false;
    char line[1024];
    while (c.getline(line, sizeof line)) {
        long long v = 0;
        if (std::strstr(line, mark1) != nullptr && std::sscanf(line, fmt1, &v) == 1) {
            *out1 = v;
            debugMsg(dbg1, v);
        }
        if (std::strstr(line, mark2) != nullptr && std::sscanf(line, fmt2, &v) == 1) {
            *out2 = v;
            debugMsg(dbg2, v);
        }
    }
    c.close();
    return true;
}

// KiB to MiB, held in the record's 32 bits (enough for 2 PiB).
int32_t mebibytes(long long kib) {
    return static_cast<int32_t>(std::clamp<long long>(kib / 1024, INT32_MIN, INT32_MAX));
}

}  // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
void getMemInfo(mem_info_t* pMemInfo) {
    if (pMemInfo == nullptr) return;
    long long totalPhys = 0, freePhys = 0, totalVirt = 0, freeVirt = 0;
    bool ok =
        scanVsish("vsish -e get /memory/comprehensive",
                  "Physical memory estimate:", "   Physical memory estimate:%lld ",
                  "zmtHostMem: total Phys Mem in KB [%lld]\n", &totalPhys, "Free:", "   Free:%lld ",
                  "zmtHostMem: Free Phys Mem in KB  [%lld]\n", &freePhys);
    ok = ok && scanVsish("vsish -e cat /sched/globalStats/memory/memStats | grep memory",
                         "reserved-memory:", "   reserved-memory:%lld ",
                         "zmtHostMem: total Virtual Mem in KB [%lld]\n", &totalVirt,
                         "available-memory:", "   available-memory:%lld ",
                         "zmtHostMem: Free Virtual Mem in KB  [%lld]\n", &freeVirt);
    if (!ok) {
        debugMsg("zmtHostMem: update_mem_info(): vsish command FAILED!.\n");
        return;
    }
    pMemInfo->totalPhyMemMB = mebibytes(totalPhys);
    pMemInfo->freePhyMemMB = mebibytes(freePhys);
    pMemInfo->totalVirtMemMB = mebibytes(totalVirt);
    pMemInfo->freeVirtMemMB = mebibytes(freeVirt);
}
#pragma GCC diagnostic pop

long _get_kern_uptime() {
    long up = oruUptime();
    return up < 0 ? 0 : up;
}

// Cuts at the first character that is not a letter or digit: "ab12-x" becomes "ab12". If all len
// characters pass, no terminator is written, so the buffer needs its own.
void getStr(char* str, int len) {
    if (str == nullptr || len <= 0) return;
    for (int i = 0; i < len; ++i) {
        // The cast matters because isalnum is undefined for negative char values.
        if (!std::isalnum(static_cast<unsigned char>(str[i]))) {
            str[i] = '\0';
            return;
        }
    }
}

// Cuts everything after the last character in the range 33 to 125, so "abc \n" becomes "abc". A
// trailing '~' (126) or byte above 127 goes too.
void cleanStr(char* str) {
    if (str == nullptr) return;
    int n = static_cast<int>(std::strlen(str));
    if (n == 0) return;
    int stop = 0;
    // Stops at index 1, so the first character always stays: three blanks become one.
    for (int i = n - 1; i >= 1; --i) {
        unsigned char c = static_cast<unsigned char>(str[i]);
        if (c >= 33 && c <= 125) {
            stop = i;
            break;
        }
    }
    if (stop < n - 1) str[stop + 1] = '\0';
}

bool oru_trusted_file(const char* path, const char* who) {
    struct stat st;
    if (stat(path, &st) != 0) return true;
    // Mode 0644 passes, 0664 is refused for its group write bit, and a directory is refused
    // whatever its mode.
    if (S_ISREG(st.st_mode) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0) return true;
    oru_syslog("%s: %s is not a regular file writable by its owner only: not used\n", who, path);
    return false;
}
