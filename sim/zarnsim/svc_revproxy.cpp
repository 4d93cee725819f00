// The reverse proxy's commands of service 13 (handed over by the proxy service):
//   0x0193 request 1 kHello: answered with `rev-hello` answer packets (default 2) of 4084
//          bytes, 0x8193, seqno 1, 2, ..., idx 0, 1, ..., "more" non-zero on all but the last.
//          With 0 answers the hello goes unanswered.
//   0x0193 request 3 kHelloConnect: one 4084-byte answer, seqno 0, more 0; the channel then
//          takes the processor's notifications.
//   0x0193 request 2 farewell: one 4084-byte answer, seqno 0, errcode 0; the channel is done.
// The control command rev-notify sends a notification (an AgentX Notify-PDU in a carrier packet)
// on the reverse channels.
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "sim/zarnsim/config.h"
#include "sim/zarnsim/processor.h"
#include "sim/zarnsim/wire.h"
#include "toolkit/support.h"

namespace {

using namespace wire;

// Far longer than the 16-byte HelloAnswer at its front, so answer() sends 4068 zero bytes after
// the fields.
constexpr size_t kRevAnswerLen = 4084;
constexpr uint8_t kAgentxNotify = 12;
const std::vector<uint32_t> kSysUpTime0 = {1, 3, 6, 1, 2, 1, 1, 3, 0};
const std::vector<uint32_t> kSnmpTrapOid0 = {1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0};

// Turns dotted text into numbers: ".1.3.6" and "1.3.6" both give {1, 3, 6}. On failure *out may
// already hold the leading parts, so callers use it only after true.
bool parseOid(std::string s, std::vector<uint32_t>* out) {
    out->clear();
    if (!s.empty() && s[0] == '.') s.erase(0, 1);
    if (s.empty()) return false;
    size_t pos = 0;
    // The <= lets a trailing dot through to one more round: for "1.3." pos ends up equal to the
    // size, part is empty, and the text is rejected instead of being read as 1.3.
    while (pos <= s.size()) {
        size_t dot = s.find('.', pos);
        std::string part = s.substr(pos, dot == std::string::npos ? std::string::npos : dot - pos);
        char* end = nullptr;
        // strtoul sets errno on overflow but does not clear it on success, so an old value would
        // make a good number fail.
        errno = 0;
        unsigned long v = std::strtoul(part.c_str(), &end, 10);
        if (part.empty() || *end != '\0' || errno != 0 || v > 0xFFFFFFFFul) return false;
        out->push_back(static_cast<uint32_t>(v));
        if (dot == std::string::npos) break;
        pos = dot + 1;
    }
    return true;
}

void put16(std::string& b, uint16_t v) {
    char le[2];
    le16_put(le, v);
    b.append(le, sizeof le);
}
void put32(std::string& b, uint32_t v) {
    char le[4];
    le32_put(le, v);
    b.append(le, sizeof le);
}

// An OID in AgentX form, with the 1.3.6.1.X prefix when it has one.
void putOid(std::string& b, const std::vector<uint32_t>& o) {
    // The prefix form drops the first five numbers and keeps the fifth in a byte of its own, hence
    // the limit of 255. For 1.3.6.1.2.1.1.3.0 the count byte is 4, the prefix byte 2, and the
    // words 1, 1, 3, 0 follow, 20 bytes in all.
    bool prefixed = o.size() >= 5 && o[0] == 1 && o[1] == 3 && o[2] == 6 && o[3] == 1 &&
                    o[4] >= 1 && o[4] <= 255;
    size_t from = prefixed ? 5 : 0;
    b += static_cast<char>(o.size() - from);
    b += static_cast<char>(prefixed ? o[4] : 0);
    b += '\0';
    b += '\0';
    for (size_t i = from; i < o.size(); ++i) put32(b, o[i]);
}

void putVbHead(std::string& b, uint16_t type, const std::vector<uint32_t>& name) {
    put16(b, type);
    put16(b, 0);
    putOid(b, name);
}

void putString(std::string& b, const std::string& s) {
    put32(b, static_cast<uint32_t>(s.size()));
    b += s;
    // Pads to a multiple of four; the length word written before counts the unpadded bytes. Five
    // bytes get (4 - 1) % 4 = 3 zeros; for eight the outer % 4 turns 4 into 0, so no needless word
    // is added.
    b.append((4 - s.size() % 4) % 4, '\0');
}

// One binding "NAME TYPE VALUE" with snmptrap's type letters: i INTEGER, u Gauge32,
// c Counter32, t TimeTicks, s OCTET STRING, x OCTET STRING in hex, a IpAddress, o OID, n Null,
// C Counter64.
bool putBinding(std::string& b, const std::string& nameText, const std::string& type,
                const std::string& value, std::string* why) {
    // Every value is parsed before putVbHead appends anything, so a false return leaves b as it
    // was and sets *why.
    std::vector<uint32_t> name;
    if (!parseOid(nameText, &name)) {
        *why = "bad OID " + nameText;
        return false;
    }
    long n = 0;
    if (type == "i" || type == "u" || type == "c" || type == "t") {
        if (!ctlNumber(value, &n)) {
            *why = "bad number " + value;
            return false;
        }
        uint16_t t = type == "i" ? 2 : type == "u" ? 66 : type == "c" ? 65 : 67;
        putVbHead(b, t, name);
        // These four types share one 32-bit encoding and differ in the type code alone; a negative
        // n goes out in two's complement, -1 as 0xFFFFFFFF.
        put32(b, static_cast<uint32_t>(n));
    } else if (type == "s" || type == "x") {
        std::string bytes = value;
        if (type == "x") {
            std::vector<uint8_t> raw;
            if (!parseHex(value, &raw)) {
                *why = "bad hex " + value;
                return false;
            }
            bytes.assign(raw.begin(), raw.end());
        }
        putVbHead(b, 4, name);
        putString(b, bytes);
    } else if (type == "a") {
        std::vector<uint32_t> a;
        if (!parseOid(value, &a) || a.size() != 4 || a[0] > 255 || a[1] > 255 || a[2] > 255 ||
            a[3] > 255) {
            *why = "bad IPv4 address " + value;
            return false;
        }
        putVbHead(b, 64, name);
        std::string raw;
        for (uint32_t x : a) raw += static_cast<char>(x);
        putString(b, raw);
    } else if (type == "o") {
        std::vector<uint32_t> o;
        if (!parseOid(value, &o)) {
            *why = "bad OID " + value;
            return false;
        }
        putVbHead(b, 6, name);
        putOid(b, o);
    } else if (type == "n") {
        putVbHead(b, 5, name);
    } else if (type == "C") {
        unsigned long long v = std::strtoull(value.c_str(), nullptr, 0);
        putVbHead(b, 70, name);
        // Low word first, which together with put32 gives a little-endian 64-bit value:
        // 0x100000002 is written as 2, then 1.
        put32(b, static_cast<uint32_t>(v));
        put32(b, static_cast<uint32_t>(v >> 32));
    } else {
        *why = "unknown type " + type + " (i u c t s x a o n C)";
        return false;
    }
    return true;
}

class RevProxyService : public Service {
  public:
    explicit RevProxyService(Processor& proc)
        : Service(proc), started_(std::chrono::steady_clock::now()) {
        // Members have their initial values by the time the body runs, so the handlers registered
        // here find a complete state.
        registerCommands();
    }

    void packet(int chan, const Packet& pkt) override {
        // The request word takes bytes 8 and 9, right after the channel header, so a shorter
        // packet has none to read.
        if (pkt.len < 10) {
            proc_.sendError(chan, pkt.hdr, kSimErrMalformed);
            return;
        }
        uint16_t request = le16_get(pkt.data + 8);
        // Creates the entry on a channel's first request. The reference stays valid while other
        // channels come and go, but not past the erase in the farewell case.
        Channel& c = channels_[chan];
        switch (request) {
            case kHello:
                ++c.hellos;
                ++hellos_;
                // A new hello takes the channel out of notify()'s default targets until it
                // connects again.
                c.connected = false;
                proc_.log("channel %d: reverse proxy hello (%d answers)", chan, helloAnswers_);
                // With two answers the rounds send seqno 1, idx 0, more 1 and then seqno 2, idx 1,
                // more 0. With zero the loop sends nothing, yet the hello has been counted.
                for (int i = 0; i < helloAnswers_; ++i) {
                    answer(chan, static_cast<uint16_t>(i + 1), static_cast<uint16_t>(i),
                           i + 1 < helloAnswers_ ? 1 : 0);
                }
                break;
            case kHelloConnect:
                ++c.connects;
                ++connects_;
                c.connected = true;
                proc_.log("channel %d: reverse proxy connect", chan);
                answer(chan, 0, 0, 0);
                break;
            case kHelloBye:
                ++farewells_;
                proc_.log("channel %d: reverse proxy farewell", chan);
                answer(chan, 0, 0, 0);
                // Ends the life of c, so nothing after this may touch it. The farewell total lives
                // outside the entry and survives.
                channels_.erase(chan);
                break;
            default:
                proc_.log("channel %d: reverse hello with request %u", chan, request);
                proc_.sendError(chan, pkt.hdr, kSimErrMalformed);
        }
    }

    void channelClosed(int chan) override { channels_.erase(chan); }
    // Forgets the channels but keeps the totals, the answer count set by rev-hello, the sequence
    // numbers and the start of the uptime.
    void reset() override { channels_.clear(); }

    // The totals also cover channels whose entries are gone, so they can exceed the sum of the
    // per-channel lines.
    void status(std::string& out) const override {
        for (const auto& [chan, c] : channels_) {
            out += "revproxy.channel." + std::to_string(chan) + " " +
                   (c.connected ? "connected" : "hello") + " hellos " + std::to_string(c.hellos) +
                   " connects " + std::to_string(c.connects) + "\n";
        }
        out += "revproxy.hellos " + std::to_string(hellos_) + " connects " +
               std::to_string(connects_) + " farewells " + std::to_string(farewells_) +
               " notifications " + std::to_string(notifications_) + "\n";
    }

  private:
    struct Channel {
        bool connected = false;
        unsigned long hellos = 0;
        unsigned long connects = 0;
    };

    void answer(int chan, uint16_t seqno, uint16_t idx, uint16_t more) {
        // The zero fill matters: the fields overwrite the first 16 bytes and the rest goes out as
        // it is. The size in the header has to match the bytes handed to send().
        std::string a(kRevAnswerLen, '\0');
        HelloAnswer r{};
        r.hdr = makeHdr(kRevAnswerLen, seqno, kCmdRevHelloAnswer, 13);
        r.errcode = 0;
        r.idx = idx;
        r.more = more;
        std::memcpy(a.data(), &r, sizeof r);
        proc_.send(chan, a.data(), a.size());
    }

    uint32_t uptimeTicks() const {
        auto d = std::chrono::steady_clock::now() - started_;
        // TimeTicks are hundredths of a second: 12345 ms gives 1234, the remainder dropped. The
        // cast wraps after 2^32 ticks, about 497 days.
        return static_cast<uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(d).count() / 10);
    }

    // rev-notify [--chan N] [--type N] [--uptime N] TRAPOID [NAME TYPE VALUE]...
    CtlResult notify(const CtlArgs& a) {
        static const std::string usage =
            "usage: rev-notify [--chan N] [--type N] [--uptime N] TRAPOID [NAME TYPE VALUE]...\n";
        long chan = -1, type = kAgentxNotify, uptime = -1;
        size_t i = ctlOptions(a, {{"--chan", &chan}, {"--type", &type}, {"--uptime", &uptime}});
        if (i == 0) return {2, usage};
        // The range test comes first because the subtraction is unsigned and would wrap. What
        // follows the trap OID must come in threes: with five arguments and i = 1, 5 - 1 - 1 = 3
        // makes one binding.
        if (i >= a.size() || (a.size() - i - 1) % 3 != 0 || type > 255) return {2, usage};
        std::vector<uint32_t> trapOid;
        if (!parseOid(a[i], &trapOid)) return {1, "bad trap OID " + a[i] + "\n"};

        std::string vbs;
        // sysUpTime.0 and then snmpTrapOID.0 must lead the list, in this order, before the
        // caller's bindings; receivers identify the trap by them.
        putVbHead(vbs, 67, kSysUpTime0);
        put32(vbs, uptime >= 0 ? static_cast<uint32_t>(uptime) : uptimeTicks());
        putVbHead(vbs, 6, kSnmpTrapOid0);
        putOid(vbs, trapOid);
        std::string why;
        for (size_t k = i + 1; k + 2 < a.size(); k += 3) {
            if (!putBinding(vbs, a[k], a[k + 1], a[k + 2], &why)) return {1, why + "\n"};
        }
        std::string pdu;
        pdu += '\1';
        pdu += static_cast<char>(type);
        // Flags of zero leave the network byte order bit clear, which declares the PDU
        // little-endian. That has to agree with put16 and put32, or the receiver misreads every
        // length and number.
        pdu += '\0';
        pdu += '\0';
        put32(pdu, 0);            // sessionID
        put32(pdu, 0);            // transactionID
        put32(pdu, ++packetId_);  // packetID
        // The payload length leaves out the 20-byte header, which is why the bindings are built in
        // a buffer of their own first.
        put32(pdu, static_cast<uint32_t>(vbs.size()));
        pdu += vbs;
        // Must stay ahead of the memcpy into pkt.agentx, which holds 4080 bytes; after the header,
        // 4060 remain for bindings.
        if (pdu.size() > static_cast<size_t>(kAgentxMax)) return {1, "notification too long\n"};

        std::vector<int> targets;
        if (chan >= 0) {
            // A channel named with --chan has to be held but need not have said a reverse hello or
            // connected, unlike those picked from channels_ below.
            if (!proc_.channelHeld(static_cast<int>(chan))) {
                return {1, "channel " + std::to_string(chan) + " is not held\n"};
            }
            targets.push_back(static_cast<int>(chan));
        } else {
            for (const auto& [n, c] : channels_) {
                if (c.connected) targets.push_back(n);
            }
        }
        if (targets.empty()) return {1, "no reverse proxy channel is connected\n"};

        AgentxPacket pkt{};
        // Rounds up to 16: a 100-byte PDU gives (100 + 16 + 15) / 16 * 16 = 128. The largest,
        // 4080, gives exactly 4096, so the size stays within pkt, whose zero initialization
        // supplies the padding.
        size_t size = static_cast<size_t>(carrierSize(static_cast<int>(pdu.size())));
        pkt.agentxLen = static_cast<uint32_t>(pdu.size());
        std::memcpy(pkt.agentx, pdu.data(), pdu.size());
        std::string out;
        for (int n : targets) {
            // The PDU and its packetID are the same for all targets, while the sequence number
            // advances with each packet. As seq_ is shared, one channel can see gaps in it.
            pkt.hdr = makeHdr(size, ++seq_, kCmdAgentx, 13);
            // Stops at the first failure; channels earlier in the list have had their notification
            // and are counted, though the reply reports just the failure.
            if (!proc_.send(n, &pkt, size)) return {1, "send failed\n"};
            ++notifications_;
            proc_.log("channel %d: notification %s sent", n, a[i].c_str());
            out += "notification sent to channel " + std::to_string(n) + "\n";
        }
        return {0, out};
    }

    void registerCommands() {
        // Both handlers capture this, so the service has to live as long as they can be called.
        proc_.addCtl({"rev-notify",
                      "[--chan N] [--type N] [--uptime N] TRAPOID [NAME TYPE VALUE]...",
                      [this](const CtlArgs& a) { return notify(a); }});
        proc_.addCtl({"rev-hello", "ANSWERS", [this](const CtlArgs& a) {
                          long n = 0;
                          if (a.size() != 2 || !ctlNumber(a[1], &n) || n < 0 || n > 16) {
                              return CtlResult{2, "usage: rev-hello ANSWERS (0..16)\n"};
                          }
                          // Takes effect with the next hello on any channel and stays until
                          // changed.
                          helloAnswers_ = static_cast<int>(n);
                          return CtlResult{0, ""};
                      }});
    }

    std::chrono::steady_clock::time_point started_;
    // Holds a channel from its first request until its farewell, its closing or a reset.
    std::map<int, Channel> channels_;
    int helloAnswers_ = 2;
    uint16_t seq_ = 0;
    uint32_t packetId_ = 0;
    unsigned long hellos_ = 0;
    unsigned long connects_ = 0;
    unsigned long farewells_ = 0;
    unsigned long notifications_ = 0;
};

}  // namespace

std::unique_ptr<Service> makeRevProxyService(Processor& proc) {
    return std::make_unique<RevProxyService>(proc);
}
