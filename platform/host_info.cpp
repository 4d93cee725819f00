#include "platform/host_info.h"

#include <sys/sysinfo.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/host_root.h"
#include "platform/host_state.h"
#include "toolkit/support.h"

namespace {

// Longest line of the simulated host's key=value files (a uname version line is well below).
constexpr size_t kLineBytes = 1024;

// A value the host configuration gives replaces the real one.
void copyField(char* dst, size_t size, const std::string& value) {
    if (!value.empty()) oru_copy(dst, size, value);
}

}  // namespace

namespace {

// The value of key in a key=value file of the simulated host ("" when absent).
std::string simFileValue(const char* file, const char* key) {
    if (!hostSimulated() || key == nullptr) return {};
    OruFile f(std::fopen(hostPath(file).c_str(), "re"));
    if (!f) return {};
    std::string_view k(key);
    char line[kLineBytes];
    while (oru_read_line(f.get(), line, sizeof line)) {
        std::string_view l(line);
        if (l.size() > k.size() && l.compare(0, k.size(), k) == 0 && l[k.size()] == '=') {
            return std::string(l.substr(k.size() + 1));
        }
    }
    return {};
}

// A field of the host's uname line: simdata/uname.fields (split from simdata/uname.txt when
// the root was laid out), else the older host.conf keys.
std::string simUnameValue(const char* key) {
    std::string v = simFileValue("/simdata/uname.fields", key);
    return v.empty() ? simHostValue(key) : v;
}

}  // namespace

std::string simHostValue(const char* key) {
    return simFileValue("/simdata/host.conf", key);
}

int oruUname(struct utsname* out) {
    if (out == nullptr) return -1;
    if (uname(out) != 0) return -1;
    if (!hostSimulated()) return 0;
    copyField(out->sysname, sizeof out->sysname, simUnameValue("sysname"));
    copyField(out->nodename, sizeof out->nodename, simUnameValue("nodename"));
    copyField(out->release, sizeof out->release, simUnameValue("release"));
    copyField(out->version, sizeof out->version, simUnameValue("version"));
    copyField(out->machine, sizeof out->machine, simUnameValue("machine"));
    return 0;
}

int oruGethostname(char* name, size_t len) {
    if (name == nullptr || len == 0) return -1;
    if (!hostSimulated()) return gethostname(name, len);
    std::string node = simUnameValue("nodename");
    if (node.empty()) return gethostname(name, len);
    oru_copy(name, len, node);
    return 0;
}

long oruUptime() {
    if (hostSimulated()) {
        // After a simulated boot ("./oru-sim host boot") the uptime counts from the boot.
        char at[64];
        if (host_state_get("host", "boot", "at", at, sizeof at) == 0) {
            long up = static_cast<long>(oruTime() - static_cast<time_t>(std::atof(at)));
            return up < 0 ? 0 : up;
        }
        std::string base = simHostValue("uptime");
        if (!base.empty()) {
            // The uptime at the clock's epoch plus what has passed since on the suite's clock.
            double epoch = oruSharedEpoch();
            if (epoch > 0) {
                return std::atol(base.c_str()) + static_cast<long>(oruTime() - (time_t)epoch);
            }
            return std::atol(base.c_str());
        }
    }
    struct sysinfo si;
    if (sysinfo(&si) != 0) return -1;
    return si.uptime;
}
