// Service 0: the processor's management commands, answered from its network settings.
//   0x0032 -> pkt_8032 (IPv4 settings, cmdno 0x8032)
//   0x0120 -> pkt_8120 (IPv6 settings, cmdno 0x8120)
// Requests are a bare header; other commands get the error answer.
#include <algorithm>
#include <cstring>

#include "common/support.h"
#include "sim/zarnsim/processor.h"
#include "sim/zarnsim/svc_proxy.h"

namespace {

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

void putV6(v6addr& dst, const Ipv6Entry& e) {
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
    void sendIpv4(int chan, const pkt_hdr& req) {
        const NetSettings& n = proc_.net();
        pkt_8032 r{};
        r.hdr = {sizeof r, req.seqno, static_cast<uint16_t>(kMpchCmdIPv4 | 0x8000), req.svc};
        r.errcode = n.v4Errcode;
        r.option_bits = n.optionBits;
        r.nic_condition = static_cast<char>(n.nicCondition);
        r.mtu = n.mtu;
        std::memcpy(r.mac_addr, n.mac, sizeof r.mac_addr);
        putIpv4(r.ip_addr, n.address);
        putIpv4(r.subnet_mask, n.netmask);
        putIpv4(r.gateway_ip, n.gateway);
        putIpv4(r.dns_ip, n.dns);
        copyText(r.host_name_rib, sizeof r.host_name_rib, n.hostname);
        copyText(r.prod_name_nic, sizeof r.prod_name_nic, n.nicName);
        copyText(r.domain_name_rib, sizeof r.domain_name_rib, n.domain);
        proc_.send(chan, &r, sizeof r);
    }

    void sendIpv6(int chan, const pkt_hdr& req) {
        const NetSettings& n = proc_.net();
        pkt_8120 r{};
        r.hdr = {sizeof r, req.seqno, static_cast<uint16_t>(kMpchCmdIPv6 | 0x8000), req.svc};
        r.errcode = n.v6Errcode;
        r.ipv6_options = (n.ipv6Enabled ? 1u : 0u) | (n.ipv4Enabled ? 2u : 0u);
        r.dhcp_options = n.dhcpOptions;
        for (size_t i = 0; i < 12; ++i) {
            if (i < n.v6Addresses.size()) {
                putV6(r.address[i], n.v6Addresses[i]);
            } else {
                r.address[i].state = kV6SlotUnused;
            }
        }
        for (size_t i = 0; i < 3 && i < n.v6Dns.size(); ++i) putV6(r.dns[i], n.v6Dns[i]);
        putV6(r.gateway, n.v6Gateway);
        v6addr* routes[6] = {&r.route1_dest, &r.route1_gate, &r.route2_dest,
                             &r.route2_gate, &r.route3_dest, &r.route3_gate};
        for (int i = 0; i < 6; ++i) putV6(*routes[i], n.v6Routes[i]);
        proc_.send(chan, &r, sizeof r);
    }
};

}  // namespace

std::unique_ptr<Service> makeMgmtService(Processor& proc) {
    return std::make_unique<MgmtService>(proc);
}
