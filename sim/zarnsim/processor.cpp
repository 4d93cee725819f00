/*
 * Starts the processor from its saved state, passes incoming packets to services and sends their
 * answers, with one-shot faults applied on the way out. A packet enters through packet(), which
 * answers bad ones itself and hands the rest to the service found by svc; answers, error answers
 * included, leave through send() to the transport set with setIo. Control commands go through a
 * separate list that start() begins filling. start() has to succeed before packets arrive, because
 * the service table is empty until then.
 */
#include "sim/zarnsim/processor.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "toolkit/support.h"
#include "sim/zarnsim/event_loop.h"

namespace {

std::string netFile(const std::string& dir) {
    return dir + "/net.conf";
}

}  // namespace

// nvram_ is built from the member stateDir_, since the parameter has been moved from by then. This
// relies on stateDir_ being declared before nvram_ in the class.
Processor::Processor(SimConfig config, std::string stateDir, EventLoop* loop, LogSink log)
    : config_(std::move(config)),
      stateDir_(std::move(stateDir)),
      loop_(loop),
      logSink_(std::move(log)),
      nvram_(stateDir_) {}

Processor::~Processor() = default;

bool Processor::start(std::string* error) {
    std::string warnings;
    // Malformed lines in an existing file end up in warnings and don't stop the start. Once the
    // file exists, the configuration's variables are no longer applied, so later edits to them
    // have no effect on this state.
    if (!nvram_.load(&warnings)) {
        // First start on this state: the configuration's initial variables.
        std::map<std::string, VarValue> initial;
        for (const auto& [name, value] : config_.vars) initial[name] = value;
        if (!nvram_.replaceAll(std::move(initial), error)) return false;
    }
    if (!warnings.empty()) log("%s", warnings.c_str());

    // Network settings changed through the control interface override the configuration.
    if (!stateDir_.empty()) {
        std::ifstream in(netFile(stateDir_));
        if (in) {
            std::stringstream ss;
            ss << in.rdbuf();
            // Parsed into a copy, of which only net is taken, so nothing else in the file can
            // alter the running configuration.
            SimConfig changed = config_;
            std::string why;
            if (!parseConfig(ss.str(), &changed, &why)) {
                *error = netFile(stateDir_) + ": " + why;
                return false;
            }
            config_.net = changed.net;
        }
    }

    // Core commands go in before the services are made, so a service that adds a command of the
    // same name while being made replaces the core one.
    registerCoreCommands(*this);
    for (size_t i = 0; i < kServiceCount; ++i) {
        services_[kServices[i].svc] = kServices[i].make(*this);
    }
    return true;
}

Service* Processor::service(uint16_t svc) {
    auto it = services_.find(svc);
    return it == services_.end() ? nullptr : it->second.get();
}

void Processor::packet(int chan, const uint8_t* data, size_t len, bool truncated) {
    ++packets_;
    ChanHeader hdr{};
    if (len < sizeof hdr) {
        ++badPackets_;
        log("channel %d: packet of %zu bytes, shorter than its header", chan, len);
        // The header is still all zero here, so the answer carries seqno 0, cmdno 0x8000 and this
        // svc.
        hdr.svc = 0xFFFF;
        sendError(chan, hdr, kSimErrMalformed);
        return;
    }
    std::memcpy(&hdr, data, sizeof hdr);
    if (truncated) {
        ++badPackets_;
        log("channel %d: packet longer than %zu bytes (svc %u cmd 0x%04x)", chan, len, hdr.svc,
            hdr.cmdno);
        sendError(chan, hdr, kSimErrMalformed);
        return;
    }
    Service* s = service(hdr.svc);
    if (s == nullptr) {
        ++badPackets_;
        log("channel %d: no service %u (cmd 0x%04x, %zu bytes)", chan, hdr.svc, hdr.cmdno, len);
        sendError(chan, hdr, kSimErrUnknownService);
        return;
    }
    // The Packet borrows the caller's buffer; a service that needs the bytes after returning has
    // to copy them.
    s->packet(chan, Packet{hdr, data, len});
}

void Processor::channelOpened(int chan) {
    for (auto& [svc, s] : services_) s->channelOpened(chan);
}

void Processor::channelClosed(int chan) {
    for (auto& [svc, s] : services_) s->channelClosed(chan);
}

bool Processor::send(int chan, const void* data, size_t len) {
    if (io_ == nullptr) return false;
    // The service of the packet, for faults aimed at one.
    int svc = len >= sizeof(ChanHeader) ? le16_get(static_cast<const uint8_t*>(data) + 6) : -1;
    // A dropped answer still returns true, so the service sees an ordinary send.
    if (takeFault("drop", nullptr, svc)) {
        log("channel %d: fault: answer of %zu bytes (svc %d) dropped", chan, len, svc);
        return true;
    }
    std::vector<uint8_t> pkt(static_cast<const uint8_t*>(data),
                             static_cast<const uint8_t*>(data) + len);
    long arg = 0;
    // takeFault comes first in the condition, so the fault is used up even when its length would
    // not shorten the packet. Truncation precedes padding: a 12-byte answer with truncate 8 and
    // pad 4 goes out as 12 bytes, the last four zero. The header's own length field is left
    // unchanged.
    if (takeFault("truncate", &arg, svc) && arg >= 0 && static_cast<size_t>(arg) < pkt.size()) {
        log("channel %d: fault: answer cut to %ld bytes", chan, arg);
        pkt.resize(static_cast<size_t>(arg));
    }
    if (takeFault("pad", &arg, svc) && arg > 0) {
        log("channel %d: fault: answer padded by %ld bytes", chan, arg);
        pkt.resize(pkt.size() + static_cast<size_t>(arg), 0);
    }
    return io_->sendPacket(chan, pkt.data(), pkt.size());
}

void Processor::sendError(int chan, const ChanHeader& request, uint32_t errcode) {
    uint8_t answer[12];
    // For a request with cmdno 0x0012 the answer carries 0x8012, with the same seqno and svc so
    // the caller can match it.
    ChanHeader hdr{sizeof answer, request.seqno, static_cast<uint16_t>(request.cmdno | 0x8000),
                   request.svc};
    std::memcpy(answer, &hdr, sizeof hdr);
    std::memcpy(answer + sizeof hdr, &errcode, sizeof errcode);
    send(chan, answer, sizeof answer);
}

void Processor::vlog(const char* format, va_list ap) {
    if (!logSink_) return;
    char buf[1024];
    oru_vformat(buf, sizeof buf, format, ap);
    logSink_(buf);
}

void Processor::log(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    vlog(format, ap);
    va_end(ap);
}

std::string Processor::option(const std::string& name) const {
    auto it = config_.options.find(name);
    return it == config_.options.end() ? std::string() : it->second;
}

bool Processor::setNet(const NetSettings& net, std::string* error) {
    config_.net = net;
    if (stateDir_.empty()) return true;
    std::ofstream out(netFile(stateDir_), std::ios::trunc);
    out << "# Network settings changed through zarnsim ctl; they override zarnsim.conf.\n"
        << formatNetSettings(net);
    // The stream buffers its output, so a failed write may only show up at the flush.
    if (!out.flush()) {
        *error = "cannot write " + netFile(stateDir_);
        return false;
    }
    return true;
}

bool Processor::takeFault(const std::string& name, long* arg, int svc) {
    auto it = faults_.find(name);
    if (it == faults_.end()) return false;
    // A fault aimed at another service stays armed: one aimed at svc 5 survives a packet of svc 3.
    // An unaimed fault matches any packet.
    if (svc >= 0 && it->second.svc >= 0 && it->second.svc != svc) return false;
    if (arg != nullptr) *arg = it->second.arg;
    faults_.erase(it);
    return true;
}

void Processor::addCtl(CtlCommand cmd) {
    for (CtlCommand& c : ctl_) {
        if (c.name == cmd.name) {
            c = std::move(cmd);
            return;
        }
    }
    ctl_.push_back(std::move(cmd));
}

CtlResult Processor::control(const CtlArgs& args) {
    if (args.empty()) return {2, "no command; try help\n"};
    for (const CtlCommand& c : ctl_) {
        // The command runs while c refers into ctl_, so it must not add commands itself: growing
        // the vector would move the entry being run.
        if (c.name == args[0]) return c.run(args);
    }
    return {2, "unknown command " + args[0] + "; try help\n"};
}

void Processor::reset() {
    ++resets_;
    log("processor reset: closing every channel");
    // Channels close before the services reset, as Service::reset expects. Variables, network
    // settings and packet counters survive; pending faults do not.
    if (io_ != nullptr) io_->closeAllChannels();
    for (auto& [svc, s] : services_) s->reset();
    faults_.clear();
}

std::string Processor::status() const {
    std::string out;
    for (int n = 0; n < wire::kZarnioChannels; ++n) {
        out += "channel." + std::to_string(n) + " " + (channelHeld(n) ? "held" : "free") + "\n";
    }
    out += "resets " + std::to_string(resets_) + "\n";
    out += "packets " + std::to_string(packets_) + "\n";
    out += "bad_packets " + std::to_string(badPackets_) + "\n";
    for (const auto& [svc, s] : services_) s->status(out);
    return out;
}

void Processor::requestStop() {
    // Timers run after the pass's descriptor handlers, whereas stopping the loop directly would
    // skip events already fetched.
    if (loop_ == nullptr) return;
    // After the current event, so that the control reply still goes out.
    loop_->addTimer(0, [this] { loop_->stop(); });
}

void Processor::stopServices() {
    for (auto& [svc, s] : services_) s->stop();
}
