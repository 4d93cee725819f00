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

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/support.h"
#include "platform/host_state.h"

namespace {

// The NIC's host state, read key by key on every call.
struct NicState {
    std::string nic;
    // value() and number() share this buffer, so the pointer one lookup returns is overwritten by
    // the next; copy or compare a text before asking for another key. It is mutable because the
    // lookups take the state by const reference.
    mutable char buf[512];
};

// False when the NIC has no host state.
bool readNicState(const char* nic, NicState& out) {
    // The name must pass hostStateName before it is looked up, and must then match an item
    // exactly; a failed listing also counts as no NIC.
    if (nic == nullptr || !hostStateName(nic)) return false;
    std::vector<std::string> items;
    if (host_state_items("nic", items) != 0) return false;
    if (std::find(items.begin(), items.end(), nic) == items.end()) return false;
    out.nic = nic;
    return true;
}

// Returns the fallback pointer itself when the lookup fails, so a caller can pass null to
// recognise a missing key, as number() does.
const char* value(const NicState& s, const char* key, const char* fallback = "") {
    if (host_state_get("nic", s.nic.c_str(), key, s.buf, sizeof s.buf) != 0) return fallback;
    return s.buf;
}

// Missing and empty values give the fallback, but text without leading digits gives 0. Base 0
// follows the C prefixes: 0x10 reads as 16 and 010 as 8.
uint64_t number(const NicState& s, const char* key, uint64_t fallback = 0) {
    const char* v = value(s, key, nullptr);
    if (v == nullptr || *v == '\0') return fallback;
    return std::strtoull(v, nullptr, 0);
}

bool fails(const NicState& s, int op) {
    std::string list = value(s, "fail");
    const char* p = list.c_str();
    while (*p != '\0') {
        char* end = nullptr;
        long v = std::strtol(p, &end, 0);
        // No number starts here, as at a comma, so step one character on. With fail=1,10 the loop
        // reads 1, skips the comma and reads 10 whole, which keeps operations 1 and 10 apart.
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
    NicMgmtArray* arrays[3] = {&p->supportedPortsInfo, &p->advLinkModesInfo, &p->wakeOnOptionsInfo};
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
    oru_copy(p->name, sizeof p->name, nic);
    oru_copy(p->driver, sizeof p->driver, value(s, "driver"));
    oru_copy(p->linkState, sizeof p->linkState, up ? "Up" : "Down");
    std::string_view duplex = value(s, "duplex");
    oru_copy(p->duplex, sizeof p->duplex,
             up && (duplex == "full" || duplex == "Full") ? "Full" : "Half");
    oru_copy(p->macAddress, sizeof p->macAddress, value(s, "mac", "00:00:00:00:00:00"));
    oru_copy(p->description, sizeof p->description, value(s, "description"));
    p->linkSpeed = up ? static_cast<int32_t>(number(s, "speed")) : 0;
    p->mtu = static_cast<int32_t>(number(s, "mtu", 1500));
    for (int i = 0; i < 3; ++i) {
        arrays[i]->numFilled = need[i];
        if (need[i] > 0) std::memset(arrays[i]->info, 0, need[i] * NICMGMT_ARRAY_ELEMENT);
    }
    return 0;
}

void statistics(const NicState& s, NicMgmtStats* st) {
    // Clears the reserved words too, which no key fills.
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
            oru_copy(d->driver, sizeof d->driver, value(s, "driver"));
            oru_copy(d->firmwareVersion, sizeof d->firmwareVersion, value(s, "firmware"));
            oru_copy(d->driverVersion, sizeof d->driverVersion, value(s, "driver_version"));
            return 0;
        }
        default:
            return NICMGMT_ERR_BAD_ARG;
    }
}
