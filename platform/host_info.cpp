#include "platform/host_info.h"

#include <sys/sysinfo.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "toolkit/support.h"
#include "platform/clock.h"
#include "platform/host_root.h"
#include "platform/host_state.h"

namespace {

// A value the host configuration gives replaces the real one.
void copyField(char* dst, size_t size, const std::string& value) {
    if (!value.empty()) oru_copy(dst, size, value);
}

}  // namespace

namespace {

// The value of key in a key=value file of the simulated host ("" when absent).
std::string simFileValue(const char* file, const char* key) {
    if (!hostSimulated() || key == nullptr) return {};
    std::ifstream f(hostPath(file));
    std::string line;
    size_t klen = std::strlen(key);
    while (std::getline(f, line)) {
        if (line.size() > klen && line.compare(0, klen, key) == 0 && line[klen] == '=') {
            return line.substr(klen + 1);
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
            std::ifstream f(hostPath("/simdata/epoch"));
            double epoch = 0;
            if (f >> epoch && epoch > 0) {
                return std::atol(base.c_str()) + static_cast<long>(oruTime() - (time_t)epoch);
            }
            return std::atol(base.c_str());
        }
    }
    struct sysinfo si;
    if (sysinfo(&si) != 0) return -1;
    return si.uptime;
}
