// Simulated backend of the NIC management call: every call reads the NIC's run-time host
// state, "/simdata/state/nic/<nic>", one key=value per line:
//   link=up|down  speed=<Mbit/s>  duplex=full|half  mac=xx:xx:xx:xx:xx:xx  mtu=<bytes>
//   driver=  driver_version=  firmware=  description=
//   ports=  link_modes=  wol=        elements the properties arrays need (default 1)
//   fail=<op>[,<op>...]             operations that fail with NICMGMT_ERR_FAILURE
//   rx_bytes= tx_bytes= rx_packets= tx_packets= rx_errors= tx_errors= rx_dropped= tx_dropped=
//   multicast= collisions= rx_crc_errors= rx_frame_errors= rx_fifo_errors= rx_missed_errors=
//   rx_length_errors= rx_over_errors= tx_carrier_errors= tx_aborted_errors= tx_fifo_errors=
//   tx_heartbeat_errors= tx_window_errors=
#include "platform/nic_mgmt.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/host_root.h"

namespace {

using NicState = std::vector<std::pair<std::string, std::string>>;

bool validName(const char* nic) {
    if (nic == nullptr || nic[0] == '\0' || nic[0] == '.') return false;
    size_t n = 0;
    for (const char* p = nic; *p != '\0'; ++p, ++n) {
        char c = *p;
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '_' || c == '-' || c == '.';
        if (!ok || n >= 64) return false;
    }
    return true;
}

// The one place that reads the host state of a NIC. False when the NIC has none.
bool readNicState(const char* nic, NicState& out) {
    out.clear();
    if (!validName(nic)) return false;
    std::string path = hostPath(std::string("/simdata/state/nic/") + nic);
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0 && text.size() < (1u << 20)) {
        text.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    std::string_view rest(text);
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        size_t eq = line.find('=');
        if (line.empty() || line[0] == '#' || eq == std::string_view::npos) continue;
        out.emplace_back(std::string(line.substr(0, eq)), std::string(line.substr(eq + 1)));
    }
    return true;
}

const char* value(const NicState& s, const char* key, const char* fallback = "") {
    for (auto it = s.rbegin(); it != s.rend(); ++it) {
        if (it->first == key) return it->second.c_str();
    }
    return fallback;
}

uint64_t number(const NicState& s, const char* key, uint64_t fallback = 0) {
    const char* v = value(s, key, nullptr);
    if (v == nullptr || *v == '\0') return fallback;
    return std::strtoull(v, nullptr, 0);
}

void copyText(char* dst, size_t size, const char* src) {
    std::strncpy(dst, src, size - 1);
    dst[size - 1] = '\0';
}

bool fails(const NicState& s, int op) {
    std::string list = value(s, "fail");
    const char* p = list.c_str();
    while (*p != '\0') {
        char* end = nullptr;
        long v = std::strtol(p, &end, 0);
        if (end == p) {
            ++p;
            continue;
        }
        if (v == op) return true;
        p = end;
    }
    return false;
}

bool linkUp(const NicState& s) {
    std::string_view v = value(s, "link");
    return v == "up" || v == "Up" || v == "UP" || v == "1";
}

int properties(const NicState& s, const char* nic, NicMgmtProperties* p) {
    uint64_t need[3] = {number(s, "ports", 1), number(s, "link_modes", 1), number(s, "wol", 1)};
    NicMgmtArray* arrays[3] = {&p->supportedPortsInfo, &p->advLinkModesInfo,
                               &p->wakeOnOptionsInfo};
    bool short_ = false;
    for (int i = 0; i < 3; ++i) {
        if (need[i] > 0 && (arrays[i]->info == nullptr || arrays[i]->numFilled < need[i])) {
            short_ = true;
        }
    }
    if (short_) {
        for (int i = 0; i < 3; ++i) arrays[i]->numFilled = need[i];
        return NICMGMT_ERR_NO_SPACE;
    }
    bool up = linkUp(s);
    copyText(p->name, sizeof p->name, nic);
    copyText(p->driver, sizeof p->driver, value(s, "driver"));
    copyText(p->linkState, sizeof p->linkState, up ? "Up" : "Down");
    std::string_view duplex = value(s, "duplex");
    copyText(p->duplex, sizeof p->duplex,
             up && (duplex == "full" || duplex == "Full") ? "Full" : "Half");
    copyText(p->macAddress, sizeof p->macAddress, value(s, "mac", "00:00:00:00:00:00"));
    copyText(p->description, sizeof p->description, value(s, "description"));
    p->linkSpeed = up ? static_cast<int32_t>(number(s, "speed")) : 0;
    p->mtu = static_cast<int32_t>(number(s, "mtu", 1500));
    for (int i = 0; i < 3; ++i) {
        arrays[i]->numFilled = need[i];
        if (need[i] > 0) std::memset(arrays[i]->info, 0, need[i] * NICMGMT_ARRAY_ELEMENT);
    }
    return 0;
}

void statistics(const NicState& s, NicMgmtStats* st) {
    std::memset(st, 0, sizeof *st);
    st->rxErrors = number(s, "rx_errors");
    st->txPackets = number(s, "tx_packets");
    st->rxBytes = number(s, "rx_bytes");
    st->txBytes = number(s, "tx_bytes");
    st->txErrors = number(s, "tx_errors");
    st->rxDropped = number(s, "rx_dropped");
    st->txDropped = number(s, "tx_dropped");
    st->rxPackets = number(s, "rx_packets");
    st->multicast = number(s, "multicast");
    st->collisions = number(s, "collisions");
    st->rxCrcErrors = number(s, "rx_crc_errors");
    st->rxFrameErrors = number(s, "rx_frame_errors");
    st->rxFifoErrors = number(s, "rx_fifo_errors");
    st->rxMissedErrors = number(s, "rx_missed_errors");
    st->rxLengthErrors = number(s, "rx_length_errors");
    st->rxOverErrors = number(s, "rx_over_errors");
    st->txCarrierErrors = number(s, "tx_carrier_errors");
    st->txAbortedErrors = number(s, "tx_aborted_errors");
    st->txFifoErrors = number(s, "tx_fifo_errors");
    st->txHeartbeatErrors = number(s, "tx_heartbeat_errors");
    st->txWindowErrors = number(s, "tx_window_errors");
}

}  // namespace

int NicMgmtCall(int operation, const char* nic, void* record) {
    if (record == nullptr) return NICMGMT_ERR_BAD_ARG;
    NicState s;
    if (!readNicState(nic, s)) return NICMGMT_ERR_NOT_FOUND;
    if (fails(s, operation)) return NICMGMT_ERR_FAILURE;
    switch (operation) {
        case NICMGMT_GET_PROPERTIES:
            return properties(s, nic, static_cast<NicMgmtProperties*>(record));
        case NICMGMT_GET_STATS:
            statistics(s, static_cast<NicMgmtStats*>(record));
            return 0;
        case NICMGMT_GET_DRIVER_INFO: {
            auto* d = static_cast<NicMgmtDriverInfo*>(record);
            std::memset(d, 0, sizeof *d);
            copyText(d->driver, sizeof d->driver, value(s, "driver"));
            copyText(d->firmwareVersion, sizeof d->firmwareVersion, value(s, "firmware"));
            copyText(d->driverVersion, sizeof d->driverVersion, value(s, "driver_version"));
            return 0;
        }
        default:
            return NICMGMT_ERR_BAD_ARG;
    }
}
