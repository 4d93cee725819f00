// Service 13: the proxies' service.
//   0x0093 forward hello (request 1) and farewell (request 2): answered with the 12-byte
//          HELLO_RESPONSE 0x8093 (seqno 0, errcode 0). The hello opens the channel's AgentX
//          session with the master, the farewell (or the channel's close) ends it.
//   0x0094, 0x8094 AgentX carrier: the PDU goes onto the session's AgentX stream. PDUs of the
//          master, framed by their 20-byte header's length, come back as carrier packets
//          (0x8094 for Response-PDUs, 0x0094 for the others).
//   0x0096 kCmdEhAction: answered with a 24-byte kCmdEhActionAnswer 0x8096, status 0.
//   0x0193 the reverse proxy's hellos, connect and farewell (svc_revproxy.cpp).
//   0x8095, 0x8195 the acknowledgements of the log texts and shutdown requests that the
//          control commands proxy-log, proxy-shutdown, proxy-reboot and proxy-abort send.
#include "sim/zarnsim/svc_proxy.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "sim/zarnsim/config.h"
#include "sim/zarnsim/event_loop.h"
#include "sim/zarnsim/processor.h"
#include "sim/zarnsim/proxy_master.h"
#include "sim/zarnsim/wire.h"
#include "toolkit/support.h"

// This factory has no header, so this declaration must match the definition by hand; a different
// signature shows up only when the program is linked.
std::unique_ptr<Service> makeRevProxyService(Processor& proc);  // svc_revproxy.cpp

namespace {

using namespace wire;

// Error code of the answer to a carrier packet on a channel without a hello.
constexpr uint32_t kErrNoSession = 0x10;
// A master's PDU announcing more than this is taken as a broken stream.
constexpr uint32_t kMaxAgentxPayload = 1 << 20;
constexpr int kReadsPerWakeup = 16;
constexpr uint8_t kAgentxNetworkOrder = 0x10;  // header flag: multi-byte fields big-endian
// What the processor answers for its master (RFC 2741 res.error values and Close reasons).
constexpr uint16_t kAgentxTooBig = 1;
constexpr uint16_t kAgentxNotOpen = 257;
constexpr uint16_t kAgentxOpenFailed = 265;
constexpr uint8_t kAgentxOpenPdu = 1;
constexpr uint8_t kAgentxClosePdu = 2;
constexpr uint8_t kCloseProtocolError = 3;
constexpr uint8_t kCloseShutdown = 5;
constexpr size_t kLargestDatagram = 65536;

void put32(std::string& b, size_t off, uint32_t v, bool net) {
    auto* p = reinterpret_cast<uint8_t*>(&b[off]);
    if (net) {
        be32_put(p, v);
    } else {
        le32_put(p, v);
    }
}

// A PDU the processor sends in its master's place: the header of the PDU it answers (version,
// flags, session, transaction and packet ids) with the given type and payload.
std::string agentxReply(const uint8_t* to, uint8_t type, const std::string& payload) {
    bool net = (to[2] & kAgentxNetworkOrder) != 0;
    std::string b(reinterpret_cast<const char*>(to), kAgentxHeader);
    b[0] = 1;
    b[1] = static_cast<char>(type);
    b[2] = static_cast<char>(to[2] & kAgentxNetworkOrder);  // no context: the reply has none
    b[3] = 0;
    put32(b, 16, static_cast<uint32_t>(payload.size()), net);
    return b + payload;
}

// The Response-PDU with the given error at the given index for the request: sysUpTime 0, no
// bindings.
std::string agentxError(const uint8_t* request, uint16_t error, uint16_t index = 0) {
    bool net = (request[2] & kAgentxNetworkOrder) != 0;
    std::string payload(8, '\0');
    uint32_t word = net ? static_cast<uint32_t>(error) << 16 | index
                        : error | static_cast<uint32_t>(index) << 16;
    put32(payload, 4, word, net);
    return agentxReply(request, kAgentxResponse, payload);
}
// kCmdEhActionAnswer: header, 32-bit status, zero bytes.
constexpr size_t kEhResponseLen = 24;

// With the arguments proxy-log, --chan, 2, disk, full and from = 3 the result is "disk full". A
// from at or past the end gives an empty string, which is how a shutdown command without a reason
// ends up with an empty one.
std::string joined(const CtlArgs& a, size_t from) {
    std::string out;
    for (size_t i = from; i < a.size(); ++i) out += (i > from ? " " : "") + a[i];
    return out;
}

// Options of the control commands: [--chan N] [--action N] [--len N], then the arguments.
struct CtlOptions {
    // -1 stands for "not given" in all three options. That works because parseOptions() refuses
    // negative values, so a user can't enter it.
    long chan = -1;
    long action = -1;
    long len = -1;
    // Starts at 1 because a[0] is the name of the command.
    size_t rest = 1;  // index of the first argument
};

// Takes option pairs until the first word that is no option. For "proxy-log --chan 2 disk full"
// rest goes from 1 to 3 and stays at "disk". An option name that is the last word has no value
// behind it and is left as an ordinary argument. False means that a value is no number or is
// negative; the callers then answer with the usage text.
bool parseOptions(const CtlArgs& a, CtlOptions* o) {
    for (; o->rest + 1 < a.size(); o->rest += 2) {
        long* target = a[o->rest] == "--chan"     ? &o->chan
                       : a[o->rest] == "--action" ? &o->action
                       : a[o->rest] == "--len"    ? &o->len
                                                  : nullptr;
        if (target == nullptr) break;
        if (!ctlNumber(a[o->rest + 1], target) || *target < 0) return false;
    }
    return true;
}

class ProxyService : public Service {
  public:
    // The commands are registered before the early return, so they exist even when neither port is
    // given and no master runs. Giving just one of the two ports is reported as an error. A master
    // that can't start is only logged: the service still answers hellos, and its carrier packets
    // are dropped for want of a connection.
    explicit ProxyService(Processor& proc) : Service(proc), rev_(makeRevProxyService(proc)) {
        registerCommands();
        long snmpPort = 0, trapPort = 0;
        std::string snmp = proc_.option("snmp-port"), trap = proc_.option("trap-port");
        if (snmp.empty() && trap.empty()) return;
        std::string community = proc_.option("community");
        if (community.empty()) community = "public";
        master_.setPacketDump(proc_.option("master-dump") == "yes");
        std::string error;
        if (!ctlNumber(snmp, &snmpPort) || !ctlNumber(trap, &trapPort) || snmpPort <= 0 ||
            snmpPort > 65535 || trapPort <= 0 || trapPort > 65535) {
            proc_.log("proxy: AgentX master needs --snmp-port and --trap-port (1..65535)");
        } else if (master_.start(static_cast<int>(snmpPort), static_cast<int>(trapPort), community,
                                 proc_.net().hostname, &error)) {
            proc_.log("proxy: AgentX master on udp:127.0.0.1:%ld, traps to udp:127.0.0.1:%ld",
                      snmpPort, trapPort);
            master_.supervise(proc_.loop(),
                              [this](const std::string& m) { proc_.log("%s", m.c_str()); });
        } else {
            proc_.log("proxy: AgentX master not started: %s", error.c_str());
        }
    }
    // The watch callbacks of the event loop hold this object's address, so each session's socket
    // has to be unwatched before the object goes.
    ~ProxyService() override { closeAll(); }

    void packet(int chan, const Packet& pkt) override {
        switch (pkt.hdr.cmdno) {
            case kCmdHello:
                hello(chan, pkt);
                break;
            case kCmdAgentx:
            case kCmdAgentxResponse:
                carrier(chan, pkt);
                break;
            case kCmdEhAction:
                ehAction(chan, pkt);
                break;
            case kCmdRevHello:
                rev_->packet(chan, pkt);
                break;
            case kCmdLogTextAck:
                ++logAcks_;
                proc_.log("channel %d: log text acknowledged (seqno %u)", chan, pkt.hdr.seqno);
                break;
            case kCmdShutdownAck:
                ++shutdownAcks_;
                proc_.log("channel %d: shutdown request acknowledged (seqno %u)", chan,
                          pkt.hdr.seqno);
                break;
            default:
                proc_.log("channel %d: svc %u: unknown proxy command 0x%04x", chan, pkt.hdr.svc,
                          pkt.hdr.cmdno);
                proc_.sendError(chan, pkt.hdr, kSimErrUnknownCommand);
        }
    }

    // Both services keep state under the channel number, so both must forget it here; otherwise
    // the next user of the same number would inherit the old session.
    void channelClosed(int chan) override {
        endSession(chan, "channel closed");
        rev_->channelClosed(chan);
    }
    // Drops the sessions of both services but leaves the master running and the counters as they
    // are, so the totals in status() go on across a reset.
    void reset() override {
        closeAll();
        rev_->reset();
    }
    // The sessions are closed first, so their connections end from this side and not as a loss
    // noticed while the master goes down.
    void stop() override {
        closeAll();
        master_.stop();
    }

    void status(std::string& out) const override {
        for (const auto& [chan, s] : sessions_) {
            out += "proxy.channel." + std::to_string(chan) + " svc " + std::to_string(s.svc) +
                   " master " + (s.fd >= 0 ? "connected" : "none") + " up " + std::to_string(s.up) +
                   " down " + std::to_string(s.down) + "\n";
        }
        out += "proxy.acks log " + std::to_string(logAcks_) + " shutdown " +
               std::to_string(shutdownAcks_) + "\n";
        out += "proxy.eh_actions " + std::to_string(ehActions_) + "\n";
        rev_->status(out);
        master_.status(out);
    }

  private:
    struct Session {
        uint16_t svc = kSimSvcProxy;
        int fd = -1;             // AgentX connection to the master
        std::string toMaster;    // bytes not yet written to the master
        std::string fromMaster;  // an incomplete PDU of the master
        std::string fromHost;    // an incomplete PDU of the host
        unsigned long up = 0;    // PDUs from the host
        unsigned long down = 0;  // PDUs to the host
        // The last PDU header of the master (its session id and byte order), while its
        // connection lasts: the Close the host gets when the master goes away.
        std::string masterHeader;
    };

    void hello(int chan, const Packet& pkt) {
        if (pkt.len < 10) {
            proc_.sendError(chan, pkt.hdr, kSimErrMalformed);
            return;
        }
        uint16_t request = le16_get(pkt.data + 8);
        if (request != kHello && request != kHelloBye) {
            proc_.log("channel %d: forward hello with request %u", chan, request);
            proc_.sendError(chan, pkt.hdr, kSimErrMalformed);
            return;
        }
        if (request == kHello) {
            endSession(chan, "new hello");
            Session& s = sessions_[chan];
            s.svc = pkt.hdr.svc;
            proc_.log("channel %d: forward proxy hello on service %u", chan, s.svc);
            connectMaster(chan, s);
        } else {
            proc_.log("channel %d: forward proxy farewell", chan);
        }
        HelloAnswer answer{};
        answer.hdr = makeHdr(12, 0, kCmdHelloAnswer, pkt.hdr.svc);
        answer.errcode = 0;
        proc_.send(chan, &answer, 12);
        if (request == kHelloBye) endSession(chan, "farewell");
    }

    void carrier(int chan, const Packet& pkt) {
        if (pkt.len < static_cast<size_t>(kCarrierHeader)) {
            proc_.sendError(chan, pkt.hdr, kSimErrMalformed);
            return;
        }
        uint32_t len = le32_get(pkt.data + offsetof(AgentxPacket, agentxLen));
        if (len > pkt.len - kCarrierHeader || len > static_cast<uint32_t>(kAgentxMax)) {
            proc_.log("channel %d: carrier packet of %zu bytes announces %u AgentX bytes", chan,
                      pkt.len, len);
            proc_.sendError(chan, pkt.hdr, kSimErrMalformed);
            return;
        }
        auto it = sessions_.find(chan);
        if (it == sessions_.end()) {
            proc_.log("channel %d: AgentX packet without a hello", chan);
            proc_.sendError(chan, pkt.hdr, kErrNoSession);
            return;
        }
        Session& s = it->second;
        ++s.up;
        s.fromHost.append(reinterpret_cast<const char*>(pkt.data) + kCarrierHeader, len);
        if (s.fd < 0) connectMaster(chan, s);
        takeHostPdus(chan, s);
        if (s.fd >= 0) flushMaster(chan, s);
    }

    // The host's complete PDUs go to the master; without one the processor answers them.
    void takeHostPdus(int chan, Session& s) {
        size_t used = 0;
        for (;;) {
            const auto* b = reinterpret_cast<const uint8_t*>(s.fromHost.data()) + used;
            long total = agentxPduLength(b, s.fromHost.size() - used);
            if (total < 0) {
                proc_.log("channel %d: host AgentX stream broken; %zu bytes dropped", chan,
                          s.fromHost.size() - used);
                used = s.fromHost.size();
                break;
            }
            if (total == 0) break;
            if (total > static_cast<long>(kAgentxMax)) {
                // The host promises PDUs of one carrier packet at most.
                proc_.log("channel %d: host PDU of %ld bytes exceeds a carrier packet; dropped",
                          chan, total);
            } else if (s.fd >= 0) {
                s.toMaster.append(reinterpret_cast<const char*>(b), static_cast<size_t>(total));
            } else {
                answerWithoutMaster(chan, s, b);
            }
            used += static_cast<size_t>(total);
        }
        s.fromHost.erase(0, used);
    }

    // No master: a request is answered as a master without the session would (an Open cannot
    // be opened, anything else has no open session); the host's Responses are dropped.
    void answerWithoutMaster(int chan, Session& s, const uint8_t* pdu) {
        if (pdu[1] == kAgentxResponse) {
            proc_.log("channel %d: no AgentX master; Response-PDU dropped", chan);
            return;
        }
        uint16_t error = pdu[1] == kAgentxOpenPdu ? kAgentxOpenFailed : kAgentxNotOpen;
        proc_.log("channel %d: no AgentX master; PDU of type %u answered with error %u", chan,
                  pdu[1], error);
        std::string r = agentxError(pdu, error);
        sendCarrier(chan, s, reinterpret_cast<const uint8_t*>(r.data()), r.size());
    }

    void ehAction(int chan, const Packet& pkt) {
        size_t avail = pkt.len > 8 ? std::min(pkt.len - 8, static_cast<size_t>(kEhTextMax)) : 0;
        std::string text(reinterpret_cast<const char*>(pkt.data) + 8,
                         strnlen(reinterpret_cast<const char*>(pkt.data) + 8, avail));
        ++ehActions_;
        proc_.log("channel %d: host configuration change: %s", chan, text.c_str());
        // Longer than the 16 bytes that the proxies drop as too short.
        uint8_t answer[kEhResponseLen] = {};
        ChanHeader hdr = makeHdr(sizeof answer, pkt.hdr.seqno, kCmdEhActionAnswer, pkt.hdr.svc);
        std::memcpy(answer, &hdr, sizeof hdr);  // status 0 at offset 8
        proc_.send(chan, answer, sizeof answer);
    }

    bool connectMaster(int chan, Session& s) {
        EventLoop* loop = proc_.loop();
        if (loop == nullptr) return false;
        std::string path = AgentxMaster::socketPath();
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        if (path.size() >= sizeof addr.sun_path) return false;
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            proc_.log("channel %d: AgentX master %s: %s", chan, path.c_str(), std::strerror(errno));
            close(fd);
            return false;
        }
        s.fd = fd;
        s.fromMaster.clear();
        s.masterHeader.clear();
        loop->watch(fd, POLLIN,
                    [this, chan, fd](short revents) { masterEvent(chan, fd, revents); });
        return true;
    }

    // Ends the connection to the master. tellHost (a reason): the master went away while the
    // host's session was open, and the host gets the Close-PDU its master would send.
    void closeMaster(int chan, Session& s, const char* why, uint8_t tellHost = 0) {
        if (s.fd < 0) return;
        proc_.log("channel %d: AgentX connection closed (%s)", chan, why);
        if (proc_.loop() != nullptr) proc_.loop()->unwatch(s.fd);
        close(s.fd);
        s.fd = -1;
        s.toMaster.clear();
        s.fromMaster.clear();
        if (tellHost != 0 && s.masterHeader.size() == static_cast<size_t>(kAgentxHeader)) {
            std::string reason(4, '\0');
            reason[0] = static_cast<char>(tellHost);
            std::string c = agentxReply(reinterpret_cast<const uint8_t*>(s.masterHeader.data()),
                                        kAgentxClosePdu, reason);
            put32(c, 8, 0, false);
            put32(c, 12, 0, false);
            proc_.log("channel %d: Close-PDU (reason %u) sent for the master", chan, tellHost);
            sendCarrier(chan, s, reinterpret_cast<const uint8_t*>(c.data()), c.size());
        }
        s.masterHeader.clear();
    }

    void endSession(int chan, const char* why) {
        auto it = sessions_.find(chan);
        if (it == sessions_.end()) return;
        closeMaster(chan, it->second, why);
        sessions_.erase(it);
    }

    // Each call erases the first entry, so the loop ends. The key is passed by value and stays
    // usable after its entry is gone.
    void closeAll() {
        while (!sessions_.empty()) endSession(sessions_.begin()->first, "reset");
    }

    void masterEvent(int chan, int fd, short revents) {
        auto it = sessions_.find(chan);
        // An event for an erased session, or for a connection that has since been replaced by one
        // with another fd, is dropped here.
        if (it == sessions_.end() || it->second.fd != fd) return;
        Session& s = it->second;
        if (revents & POLLOUT) flushMaster(chan, s);
        // flushMaster() may have closed the connection, which sets s.fd to -1, so the fd is
        // compared again before reading. Hang-ups and errors also go to the read, where recv()
        // reports them and the connection is closed.
        if (s.fd == fd && (revents & (POLLIN | POLLHUP | POLLERR))) readMaster(chan, s);
    }

    // Writes until the queue is empty or the socket takes no more. A partial write removes only
    // the bytes that were taken, so the rest follows in order at the next call. MSG_NOSIGNAL makes
    // a vanished master an error return instead of a SIGPIPE that would end the process.
    void flushMaster(int chan, Session& s) {
        while (!s.toMaster.empty()) {
            ssize_t n =
                send(s.fd, s.toMaster.data(), s.toMaster.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                // POLLOUT is asked for only while bytes are waiting. An idle socket is nearly
                // always writable, so leaving it set would wake the loop without end; the line
                // after the loop takes it back.
                proc_.loop()->setEvents(s.fd, POLLIN | POLLOUT);
                return;
            }
            if (n <= 0) {
                closeMaster(chan, s, std::strerror(errno));
                return;
            }
            s.toMaster.erase(0, static_cast<size_t>(n));
        }
        proc_.loop()->setEvents(s.fd, POLLIN);
    }

    void readMaster(int chan, Session& s) {
        char buf[65536];
        for (int i = 0; i < kReadsPerWakeup && s.fd >= 0; ++i) {
            ssize_t n = recv(s.fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
            if (n <= 0) {
                closeMaster(chan, s, n == 0 ? "the master closed it" : std::strerror(errno),
                            kCloseShutdown);
                return;
            }
            s.fromMaster.append(buf, static_cast<size_t>(n));
            if (!deliverPdus(chan, s)) return;
            // A short read took all the stream held: no second receive to learn it is empty.
            if (static_cast<size_t>(n) < sizeof buf) break;
        }
    }

    // Sends every complete PDU of the master to the host. False when the stream is broken.
    bool deliverPdus(int chan, Session& s) {
        size_t used = 0;
        for (;;) {
            const auto* b = reinterpret_cast<const uint8_t*>(s.fromMaster.data()) + used;
            long total = agentxPduLength(b, s.fromMaster.size() - used);
            if (total < 0) {
                closeMaster(chan, s, "malformed AgentX stream", kCloseProtocolError);
                return false;
            }
            if (total == 0) break;
            s.masterHeader.assign(reinterpret_cast<const char*>(b), kAgentxHeader);
            if (total <= static_cast<long>(kAgentxMax)) {
                sendCarrier(chan, s, b, static_cast<size_t>(total));
            } else if (b[1] == kAgentxResponse) {
                proc_.log(
                    "channel %d: master Response-PDU of %ld bytes does not fit a carrier "
                    "packet; dropped",
                    chan, total);
            } else {
                // The request alone fails, as the host's answer to it could not be carried
                // either; the session goes on.
                proc_.log(
                    "channel %d: master PDU of %ld bytes does not fit a carrier packet; "
                    "answered tooBig",
                    chan, total);
                // At index 1: the master passes tooBig on only with an index.
                s.toMaster += agentxError(b, kAgentxTooBig, 1);
            }
            used += static_cast<size_t>(total);
        }
        s.fromMaster.erase(0, used);
        if (!s.toMaster.empty()) flushMaster(chan, s);
        return s.fd >= 0;
    }

    void sendCarrier(int chan, Session& s, const uint8_t* pdu, size_t len) {
        AgentxPacket pkt{};
        size_t size = static_cast<size_t>(carrierSize(static_cast<int>(len)));
        uint16_t cmd = pdu[1] == kAgentxResponse ? kCmdAgentxResponse : kCmdAgentx;
        pkt.hdr = makeHdr(size, ++seq_, cmd, s.svc);
        pkt.agentxLen = static_cast<uint32_t>(len);
        std::memcpy(pkt.agentx, pdu, len);
        ++s.down;
        proc_.send(chan, &pkt, size);
    }

    // Sends a packet to the proxy channel given with --chan, or to every one that said hello.
    CtlResult sendToProxies(long chan, const std::string& what,
                            const std::function<std::string(uint16_t svc)>& build) {
        std::vector<std::pair<int, uint16_t>> targets;
        if (chan >= 0) {
            // The range is checked on the long value, before it is narrowed to int for the lookup.
            if (chan >= kZarnioChannels || !proc_.channelHeld(static_cast<int>(chan))) {
                return {1, "channel " + std::to_string(chan) + " is not held\n"};
            }
            auto it = sessions_.find(static_cast<int>(chan));
            // A channel named with --chan needs to be held but needs no hello; without a session
            // its packet goes out on service 13.
            targets.emplace_back(chan, it != sessions_.end() ? it->second.svc : kSimSvcProxy);
        } else {
            for (const auto& [n, s] : sessions_) targets.emplace_back(n, s.svc);
        }
        if (targets.empty()) return {1, "no proxy channel has said hello\n"};
        std::string out;
        for (const auto& [n, svc] : targets) {
            // Built anew for each target, because the header holds the channel's service and its
            // own sequence number. A failed send stops the loop, and channels earlier in the list
            // have their packet by then.
            std::string pkt = build(svc);
            if (!proc_.send(n, pkt.data(), pkt.size())) return {1, "send failed\n"};
            proc_.log("channel %d: %s sent", n, what.c_str());
            out += what + " sent to channel " + std::to_string(n) + "\n";
        }
        return {0, out};
    }

    std::string logPacket(uint16_t svc, const std::string& text, long lenField) {
        std::string t = text.substr(0, kAgentxMax);
        LogTextPacket p{};
        size_t size = 16 + t.size();
        p.hdr = makeHdr(size, ++seq_, kCmdLogText, svc);
        p.len = static_cast<uint16_t>(lenField >= 0 ? lenField : static_cast<long>(t.size()));
        std::memcpy(p.text, t.data(), t.size());
        return std::string(reinterpret_cast<const char*>(&p), size);
    }

    std::string shutdownPacket(uint16_t svc, uint32_t action, uint32_t delay,
                               const std::string& reason) {
        std::string r = reason.substr(0, kAgentxMax - 1);
        ShutdownPacket p{};
        size_t size = 16 + r.size() + 1;
        p.hdr = makeHdr(size, ++seq_, kCmdShutdown, svc);
        p.action = action;
        p.delay = delay;
        std::memcpy(p.reason, r.data(), r.size());
        return std::string(reinterpret_cast<const char*>(&p), size);
    }

    // Shared by three commands. A fixedAction of 0 or more wins over --action; with -1 the option
    // counts, and 0 if it is missing. With needDelay the first argument is the delay and the
    // reason follows it; without it the delay is 0 and all the arguments form the reason.
    CtlResult shutdownCommand(const CtlArgs& a, long fixedAction, bool needDelay) {
        CtlOptions o;
        if (!parseOptions(a, &o)) return usageOf(a);
        long action = fixedAction >= 0 ? fixedAction : (o.action >= 0 ? o.action : 0);
        long delay = 0;
        if (needDelay && (o.rest >= a.size() || !ctlNumber(a[o.rest], &delay))) {
            return usageOf(a);
        }
        std::string reason = joined(a, needDelay ? o.rest + 1 : o.rest);
        char what[64];
        std::snprintf(what, sizeof what, "shutdown request (action %ld, delay %ld)", action, delay);
        return sendToProxies(o.chan, what, [&](uint16_t svc) {
            return shutdownPacket(svc, static_cast<uint32_t>(action), static_cast<uint32_t>(delay),
                                  reason);
        });
    }

    // A carrier packet (0x0094) whose AgentX bytes the test gives, as a hostile processor
    // would send it: --agentx-len sets the AgentX length field (one that lies), --size makes
    // the datagram that long (zeros after the bytes, up to 64 KB).
    CtlResult agentxCommand(const CtlArgs& a) {
        long chan = -1, agentxLen = -1, size = -1;
        size_t i =
            ctlOptions(a, {{"--chan", &chan}, {"--agentx-len", &agentxLen}, {"--size", &size}});
        if (i == 0) return usageOf(a);
        std::vector<uint8_t> bytes;
        if (i + 1 != a.size() || !parseHex(a[i], &bytes)) return usageOf(a);
        size_t total = kCarrierHeader + bytes.size();
        if (size >= 0) total = static_cast<size_t>(size);
        if (total < static_cast<size_t>(kCarrierHeader) + bytes.size() ||
            total > kLargestDatagram) {
            return {1, "size: the bytes and their header, at most 65536\n"};
        }
        uint32_t lenField =
            agentxLen >= 0 ? static_cast<uint32_t>(agentxLen) : static_cast<uint32_t>(bytes.size());
        return sendToProxies(chan, "AgentX carrier packet", [&](uint16_t svc) {
            std::string p(total, '\0');
            ChanHeader hdr = makeHdr(std::min<size_t>(total, 0xFFFF), ++seq_, kCmdAgentx, svc);
            std::memcpy(&p[0], &hdr, sizeof hdr);
            le32_put(&p[offsetof(AgentxPacket, agentxLen)], lenField);
            if (!bytes.empty()) std::memcpy(&p[kCarrierHeader], bytes.data(), bytes.size());
            return p;
        });
    }

    // Looks up the text given to addCtl(), so each usage line is written in one place only.
    CtlResult usageOf(const CtlArgs& a) {
        for (const CtlCommand& c : proc_.ctlCommands()) {
            if (c.name == a[0]) return {2, "usage: " + c.name + " " + c.usage + "\n"};
        }
        return {2, "usage\n"};
    }

    void registerCommands() {
        proc_.addCtl({"proxy-log", "[--chan N] [--len N] TEXT...", [this](const CtlArgs& a) {
                          CtlOptions o;
                          if (!parseOptions(a, &o) || o.rest >= a.size()) return usageOf(a);
                          std::string text = joined(a, o.rest);
                          return sendToProxies(o.chan, "log text", [&](uint16_t svc) {
                              return logPacket(svc, text, o.len);
                          });
                      }});
        proc_.addCtl({"proxy-shutdown", "[--chan N] [--action N] DELAY REASON...",
                      [this](const CtlArgs& a) { return shutdownCommand(a, -1, true); }});
        proc_.addCtl({"proxy-reboot", "[--chan N] DELAY REASON...", [this](const CtlArgs& a) {
                          return shutdownCommand(a, kShutdownReboot, true);
                      }});
        proc_.addCtl({"proxy-abort", "[--chan N] [REASON...]", [this](const CtlArgs& a) {
                          return shutdownCommand(a, kShutdownAbort, false);
                      }});
        proc_.addCtl({"master-kill", "[snmpd|snmptrapd]", [this](const CtlArgs& a) {
                          // A fault: the master dies (SIGKILL) and its supervision starts it
                          // again on the same ports and socket.
                          std::string which = a.size() > 1 ? a[1] : "snmpd";
                          if (a.size() > 2 || (which != "snmpd" && which != "snmptrapd"))
                              return usageOf(a);
                          if (!master_.kill(which)) return CtlResult{1, which + " does not run\n"};
                          proc_.log("proxy: master %s killed on request", which.c_str());
                          return CtlResult{0, ""};
                      }});
        proc_.addCtl({"proxy-agentx", "[--chan N] [--agentx-len N] [--size N] HEX",
                      [this](const CtlArgs& a) { return agentxCommand(a); }});
        proc_.addCtl({"proxy-sessions", "", [this](const CtlArgs&) {
                          std::string out;
                          status(out);
                          return CtlResult{0, out};
                      }});
    }

    std::unique_ptr<Service> rev_;  // the reverse proxy's commands
    std::map<int, Session> sessions_;
    uint16_t seq_ = 0;
    unsigned long logAcks_ = 0;
    unsigned long shutdownAcks_ = 0;
    unsigned long ehActions_ = 0;
    // mutable lets the const status() call the master's status().
    mutable AgentxMaster master_;
};

}  // namespace

long agentxPduLength(const uint8_t* p, size_t n) {
    if (n < static_cast<size_t>(kAgentxHeader)) return 0;
    uint32_t payload = (p[2] & kAgentxNetworkOrder) ? be32_get(p + 16) : le32_get(p + 16);
    if (payload > kMaxAgentxPayload) return -1;
    long total = kAgentxHeader + static_cast<long>(payload);
    return n < static_cast<size_t>(total) ? 0 : total;
}

bool proxyCommand(uint16_t cmdno) {
    switch (cmdno) {
        case kCmdHello:
        case kCmdAgentx:
        case kCmdAgentxResponse:
        case kCmdEhAction:
        case kCmdLogTextAck:
        case kCmdShutdownAck:
            return true;
        default:
            return false;
    }
}

std::unique_ptr<Service> makeProxyService(Processor& proc) {
    return std::make_unique<ProxyService>(proc);
}
