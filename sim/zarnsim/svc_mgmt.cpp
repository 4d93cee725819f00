// Service 0: the processor's management commands, answered from its network settings.
//   0x0032 -> Ipv4Settings (IPv4 settings, cmdno 0x8032)
//   0x0120 -> Ipv6Settings (IPv6 settings, cmdno 0x8120)
// Requests are a bare header; other commands get the error answer.
#include <algorithm>
#include <cstring>

#include "toolkit/support.h"
#include "sim/zarnsim/processor.h"
#include "sim/zarnsim/svc_proxy.h"

namespace {

using namespace wire;

// State of the address slots that carry no address (a qualifying slot has state 0).
constexpr uint8_t kV6SlotUnused = 0xFF;

// Text fields travel zero-padded.
void copyText(char* dst, size_t size, const std::string& src) {
    std::memset(dst, 0, size);
    oru_copy(dst, size, src);
}

// IPv4 addresses travel with their last octet first.
void putIpv4(uint8_t dst[4], const uint8_t dotted[4]) {
    for (int i = 0; i < 4; ++i) dst[i] = dotted[3 - i];
}

void putV6(V6Slot& dst, const Ipv6Entry& e) {
    std::memcpy(dst.addr, e.addr, sizeof dst.addr);
    dst.prefix = e.prefix;
    dst.source = e.source;
    dst.state = e.state;
}

class MgmtService : public Service {
  public:
    using Service::Service;

    void packet(int chan, const Packet& pkt) override {
        switch (pkt.hdr.cmdno) {
            case kMpchCmdIPv4:
                sendIpv4(chan, pkt.hdr);
                break;
            case kMpchCmdIPv6:
                sendIpv6(chan, pkt.hdr);
                break;
            default:
                // A proxy whose hello on its own service went unanswered talks here.
                if (Service* proxy =
                        proxyCommand(pkt.hdr.cmdno) ? proc_.service(kSimSvcProxy) : nullptr) {
                    proxy->packet(chan, pkt);
                    break;
                }
                proc_.log("channel %d: svc 0: unknown command 0x%04x", chan, pkt.hdr.cmdno);
                proc_.sendError(chan, pkt.hdr, kSimErrUnknownCommand);
        }
    }

  private:
    void sendIpv4(int chan, const ChanHeader& req) {
        const NetSettings& n = proc_.net();
        Ipv4Settings r{};
        r.hdr = {sizeof r, req.seqno, static_cast<uint16_t>(kMpchCmdIPv4 | 0x8000), req.svc};
        r.errcode = n.v4Errcode;
        r.optionBits = n.optionBits;
        r.nicCondition = static_cast<char>(n.nicCondition);
        r.mtu = n.mtu;
        std::memcpy(r.mac, n.mac, sizeof r.mac);
        putIpv4(r.address, n.address);
        putIpv4(r.netmask, n.netmask);
        putIpv4(r.gateway, n.gateway);
        putIpv4(r.dns, n.dns);
        copyText(r.hostName, sizeof r.hostName, n.hostname);
        copyText(r.nicName, sizeof r.nicName, n.nicName);
        copyText(r.domain, sizeof r.domain, n.domain);
        proc_.send(chan, &r, sizeof r);
    }

    void sendIpv6(int chan, const ChanHeader& req) {
        const NetSettings& n = proc_.net();
        Ipv6Settings r{};
        r.hdr = {sizeof r, req.seqno, static_cast<uint16_t>(kMpchCmdIPv6 | 0x8000), req.svc};
        r.errcode = n.v6Errcode;
        r.options = (n.ipv6Enabled ? 1u : 0u) | (n.ipv4Enabled ? 2u : 0u);
        r.dhcpOptions = n.dhcpOptions;
        for (size_t i = 0; i < 12; ++i) {
            if (i < n.v6Addresses.size()) {
                putV6(r.address[i], n.v6Addresses[i]);
            } else {
                r.address[i].state = kV6SlotUnused;
            }
        }
        for (size_t i = 0; i < 3 && i < n.v6Dns.size(); ++i) putV6(r.dns[i], n.v6Dns[i]);
        putV6(r.gateway, n.v6Gateway);
        for (int i = 0; i < 6; ++i) putV6(r.routes[i], n.v6Routes[i]);
        proc_.send(chan, &r, sizeof r);
    }
};

}  // namespace

std::unique_ptr<Service> makeMgmtService(Processor& proc) {
    return std::make_unique<MgmtService>(proc);
}
