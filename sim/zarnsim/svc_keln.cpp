// Service 17: the health log. Requests and answers are 1008-byte little-endian buffers:
//   8 request class (2 feeder operations, 3 status queries), 12 request code, 16.. parameters.
//   Answer: 8 answer code (0, 5 invalid handle, others failures; the class allocation puts
//   the class number there), 12 result (handle or status), 28 and 32 the disabled words.
// Class 2: 13 class allocation (name at 20), 1 feeder registration (name at 16, class 48,
// flags 52, size 56, count 60; bit 27 of the flags makes an array feeder) or release (handle at
// 16 and nothing else), 4 descriptor upload (handle 16, sub 2 code / 3 field at 20, length 96 at
// 24, descriptor at 28), 3 record code (handle 16, sub 2 at 20, code at 28), 6 and 7 record data
// of a main and an array feeder (handle 16, length 20, blob at 32).
// Class 3: 13 availability (result 1, or 0 when the log is not there), 7 disabled (result 9 and
// the word at 28 set while disabled), 11 status of a feeder (bit 15: the log was cleared since
// the last status answer).
//
// Classes, feeders, their descriptors and records persist in <state>/keln/: "settings",
// "classes", and per feeder "feeders/<id>/info", ".../descriptors", ".../records" (one
// "seq time code hex" line per record). Handles live in memory: a reset or "keln-invalidate"
// drops them and the feeders must register again.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "sim/zarnsim/processor.h"

namespace {

constexpr uint16_t kSvcKeln = 17;
constexpr size_t kAnswerSize = 36;
// A descriptor travels as one fixed 96-byte block; descriptor() refuses another length, and
// loadFeeder() skips stored lines that don't decode to this size.
constexpr size_t kDescSize = 96;
// What is left of a 1008-byte request once the blob starts at offset 32: 1008 - 32 = 976.
constexpr size_t kMaxBlob = 976;
constexpr size_t kNameField = 32;

// Answer codes.
constexpr uint32_t kOk = 0;
constexpr uint32_t kErrParam = 1;
constexpr uint32_t kErrCommand = 2;
constexpr uint32_t kErrHandle = 5;
constexpr uint32_t kErrNoCode = 6;
constexpr uint32_t kErrTooLarge = 7;
constexpr uint32_t kErrDisabled = 9;
constexpr uint32_t kErrStore = 10;
constexpr uint32_t kErrUnavailable = 11;
// Can't be mistaken for a class number, since allocClass() hands out nothing above 255.
constexpr uint32_t kClassAllocFailed = 0xFFFFFFFF;

constexpr uint32_t kArrayBit = 0x08000000;
constexpr uint32_t kStatusCleared = 0x8000;
constexpr uint32_t kFirstHandle = 0x1001;

// Builds the value byte by byte, so neither alignment nor host byte order matters: 01 10 00 00
// gives 0x1001.
uint32_t get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Reads an n-byte little-endian number, for example 34 12 with n = 2 as 0x1234. Bytes past the
// eighth are ignored because the result holds 64 bits.
uint64_t getLe(const uint8_t* p, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n && i < 8; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
}

// A zero-ended text of at most max bytes at p.
std::string textAt(const uint8_t* p, size_t max) {
    return std::string(reinterpret_cast<const char*>(p),
                       strnlen(reinterpret_cast<const char*>(p), max));
}

std::string hex(const std::vector<uint8_t>& v) {
    return hexText(v);
}

// Local time, for the readable dump only; the records file keeps the plain seconds, so loading
// doesn't depend on the time zone.
std::string stamp(time_t t) {
    struct tm tm;
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

std::string quoted(const std::string& s) {
    return "\"" + s + "\"";
}

using Descriptor = std::array<uint8_t, kDescSize>;

// One logged entry. seq is drawn from a counter shared by the feeders, which lets dump() merge
// their records back into logging order.
struct Record {
    unsigned long seq;
    time_t time;
    int code;
    std::vector<uint8_t> blob;
};

// The lasting side of a registration: it is saved to disk and outlives the handles. Main or array
// is not stored separately but read from flags, so whoever changes flags must keep that bit as it
// was.
struct Feeder {
    int id = 0;
    std::string name;
    uint32_t classNo = 0;
    uint32_t flags = 0;
    uint32_t size = 0;
    uint32_t count = 0;
    // Key: record code, field number + 1 (0 for the code's own descriptor).
    std::map<std::pair<int, int>, Descriptor> descriptors;
    std::vector<Record> records;
    bool array() const { return (flags & kArrayBit) != 0; }
};

// What one handle stands for. Several sessions may point to the same feeder, each with its own
// current record code; -1 means none was set yet and makes logData() refuse data.
struct Session {
    int feeder;
    int code = -1;  // set by the record-code request
};

class KelnService : public Service {
  public:
    explicit KelnService(Processor& proc) : Service(proc) {
        // Without a state directory dir_ stays empty, and the log then lives in memory only.
        if (!proc_.stateDir().empty()) dir_ = proc_.stateDir() + "/keln";
        load();
        proc_.addCtl({"keln-dump", "", [this](const CtlArgs&) { return CtlResult{0, dump()}; }});
        proc_.addCtl({"keln-clear", "", [this](const CtlArgs&) { return clear(); }});
        proc_.addCtl({"keln-disable", "[on|off]", [this](const CtlArgs& a) {
                          return setFlag(a, &disabled_, "on", "off", "keln-disable [on|off]");
                      }});
        proc_.addCtl({"keln-available", "1|0", [this](const CtlArgs& a) {
                          return setFlag(a, &available_, "1", "0", "keln-available 1|0");
                      }});
        proc_.addCtl({"keln-invalidate", "", [this](const CtlArgs&) {
                          proc_.log("keln: every feeder handle invalidated");
                          sessions_.clear();
                          return CtlResult{0, ""};
                      }});
    }

    void packet(int chan, const Packet& pkt) override {
        ++requests_;
        if (pkt.len < 16) {
            proc_.sendError(chan, pkt.hdr, kSimErrMalformed);
            return;
        }
        const uint32_t reqClass = get32(pkt.data + 8);
        const uint32_t code = get32(pkt.data + 12);
        Answer a;
        if (reqClass == 3) {
            a = query(code, pkt);
        } else if (reqClass == 2) {
            a = available_ ? feederOp(code, pkt) : Answer{kErrUnavailable};
        } else {
            a = Answer{kErrCommand};
        }
        if (a.code != kOk && !(reqClass == 2 && code == 13)) {
            proc_.log("channel %d: keln: request %u/%u answered %u", chan, reqClass, code, a.code);
        }
        uint8_t out[kAnswerSize] = {};
        ChanHeader hdr{static_cast<uint16_t>(sizeof out), pkt.hdr.seqno,
                       static_cast<uint16_t>(pkt.hdr.cmdno | 0x8000), kSvcKeln};
        std::memcpy(out, &hdr, sizeof hdr);
        put32(out + 8, a.code);
        put32(out + 12, a.value);
        put32(out + 28, a.wordA);
        put32(out + 32, a.wordB);
        proc_.send(chan, out, sizeof out);
    }

    // Drops the handles but not nextHandle_, so a handle from before the reset is answered with
    // kErrHandle and can't hit a newer session.
    void reset() override { sessions_.clear(); }

    void status(std::string& out) const override {
        size_t records = 0;
        for (const auto& [id, f] : feeders_) records += f.records.size();
        out += "keln.available " + std::to_string(available_ ? 1 : 0) + "\n";
        out += "keln.disabled " + std::to_string(disabled_ ? 1 : 0) + "\n";
        out += "keln.classes " + std::to_string(classes_.size()) + "\n";
        out += "keln.feeders " + std::to_string(feeders_.size()) + "\n";
        out += "keln.handles " + std::to_string(sessions_.size()) + "\n";
        out += "keln.records " + std::to_string(records) + "\n";
        out += "keln.requests " + std::to_string(requests_) + "\n";
        out += "keln.registrations " + std::to_string(registrations_) + "\n";
        out += "keln.descriptor_uploads " + std::to_string(uploads_) + "\n";
    }

  private:
    struct Answer {
        uint32_t code = kOk;
        uint32_t value = 0;
        uint32_t wordA = 0;
        uint32_t wordB = 0;
    };

    // ----- requests -----

    Answer query(uint32_t code, const Packet& pkt) {
        switch (code) {
            case 13:
                return {kOk, available_ ? 1u : 0u};
            case 7:
                // The 9 is the same value as kErrDisabled, which logData() answers while the log
                // is disabled.
                return {kOk, disabled_ ? 9u : 0u, disabled_ ? 1u : 0u, 0};
            case 11: {
                if (session(pkt) == nullptr) return {kErrHandle};
                uint32_t status = cleared_ ? kStatusCleared : 0;
                // The mark is reported once and shared by the feeders: after a clear the first
                // status answer is 0x8000, the next one 0, whichever feeder asks. It is saved at
                // once so that a restart doesn't report it again.
                if (cleared_) {
                    cleared_ = false;
                    saveSettings();
                }
                return {kOk, status};
            }
            default:
                return {kErrCommand};
        }
    }

    Answer feederOp(uint32_t code, const Packet& pkt) {
        switch (code) {
            case 13:
                return allocClass(pkt);
            // Registration and release share code 1. A zero size and a zero class mean release,
            // which costs no valid registration because registerFeeder() refuses size 0. A packet
            // under 64 bytes goes to registerFeeder() and gets kErrParam there.
            case 1:
                return pkt.len >= 64 && get32(pkt.data + 56) == 0 && get32(pkt.data + 48) == 0
                           ? release(pkt)
                           : registerFeeder(pkt);
            case 4:
                return descriptor(pkt);
            case 3:
                return setCode(pkt);
            case 6:
            case 7:
                return logData(pkt, code == 7);
            default:
                return {kErrCommand};
        }
    }

    // Allocating a known name again returns its existing number, so a feeder may repeat this at
    // each start. The number goes into the answer's code member, not into value.
    Answer allocClass(const Packet& pkt) {
        // The name starts at 20, so 21 bytes are the least that can hold one character.
        if (pkt.len < 21) return {kClassAllocFailed};
        std::string name = textAt(pkt.data + 20, std::min<size_t>(kNameField, pkt.len - 20));
        if (name.empty() || !printable(name)) return {kClassAllocFailed};
        for (const auto& [no, n] : classes_) {
            if (n == name) return {no};
        }
        // One above the highest number in use; gaps are not filled, so classes 1 and 3 lead to 4.
        uint32_t no = classes_.empty() ? 1 : classes_.rbegin()->first + 1;
        // A descriptor carries its class in a single byte, and load() skips numbers above 255 as
        // well.
        if (no > 255) return {kClassAllocFailed};
        classes_[no] = name;
        saveClasses();
        proc_.log("keln: class %u %s allocated", no, name.c_str());
        return {no};
    }

    // Finds or creates the feeder, then opens a new session for it. Registering again keeps the
    // id, descriptors and records and refreshes flags, size and count; earlier handles of the
    // feeder stay valid.
    Answer registerFeeder(const Packet& pkt) {
        if (pkt.len < 64) return {kErrParam};
        std::string name = textAt(pkt.data + 16, kNameField);
        uint32_t classNo = get32(pkt.data + 48);
        uint32_t flags = get32(pkt.data + 52);
        uint32_t size = get32(pkt.data + 56);
        uint32_t count = get32(pkt.data + 60);
        bool array = (flags & kArrayBit) != 0;
        // For an array feeder size is that of one element and count must be 1 to 4096; a main
        // feeder's count is ignored and stored as 0.
        if (name.empty() || !printable(name) || classes_.count(classNo) == 0 || size == 0 ||
            size > kMaxBlob || (array && (count == 0 || count > 4096))) {
            return {kErrParam};
        }
        Feeder* f = nullptr;
        // The kind is part of the identity: a main and an array feeder with the same name and
        // class are two feeders with separate ids and directories.
        for (auto& [id, x] : feeders_) {
            if (x.name == name && x.classNo == classNo && x.array() == array) f = &x;
        }
        if (f == nullptr) {
            int id = feeders_.empty() ? 1 : feeders_.rbegin()->first + 1;
            // Map elements don't move when others are inserted, so the pointer stays good for the
            // rest of the method.
            f = &feeders_[id];
            f->id = id;
            f->name = name;
            f->classNo = classNo;
        }
        f->flags = flags;
        f->size = size;
        f->count = array ? count : 0;
        // Also creates the feeder's directory, which appendRecord() needs because it makes none
        // itself.
        saveInfo(*f);
        uint32_t handle = nextHandle_++;
        ++registrations_;
        sessions_[handle] = Session{f->id};
        proc_.log("keln: feeder %d %s (%s) registered, handle 0x%x", f->id, name.c_str(),
                  array ? "array" : "main", handle);
        return {kOk, handle};
    }

    // The caller has checked for 64 bytes, so the handle can be read directly. The feeder and its
    // records remain; a later registration finds them again.
    Answer release(const Packet& pkt) {
        auto it = sessions_.find(get32(pkt.data + 16));
        if (it == sessions_.end()) return {kErrHandle};
        proc_.log("keln: feeder %d released (handle 0x%x)", it->second.feeder, it->first);
        sessions_.erase(it);
        return {};
    }

    Answer descriptor(const Packet& pkt) {
        Session* s = session(pkt);
        if (s == nullptr) return {kErrHandle};
        if (pkt.len < 28 + kDescSize) return {kErrParam};
        uint32_t sub = get32(pkt.data + 20);
        uint32_t len = get32(pkt.data + 24);
        // Feeders are not erased while the service runs, so the id in a session is present here;
        // with a missing id operator[] would create an empty feeder.
        Feeder& f = feeders_[s->feeder];
        Descriptor d;
        std::memcpy(d.data(), pkt.data + 28, kDescSize);
        // The first byte of the block must agree with the sub-request: 0x84 for a code (2), 0x8C
        // for a field (3).
        const uint8_t kind = sub == 2 ? 0x84 : 0x8C;
        // Besides kind, length and class, the name from byte 8 on must contain a zero byte within
        // the block.
        if ((sub != 2 && sub != 3) || len != kDescSize || d[0] != kind || d[1] != f.classNo ||
            std::memchr(d.data() + 8, 0, kDescSize - 8) == nullptr) {
            return {kErrParam};
        }
        // Field numbers are shifted by one so that field 0 doesn't collide with the code's own
        // entry: code 5 is {5, 0}, its field 0 is {5, 1}. Uploading the same key again replaces
        // the descriptor.
        f.descriptors[{d[2], sub == 2 ? 0 : d[3] + 1}] = d;
        ++uploads_;
        saveDescriptors(f);
        return {};
    }

    // The code stays set for this handle until the next such request. It is not checked against
    // the descriptors; a code without one is still logged and dumped as raw hex.
    Answer setCode(const Packet& pkt) {
        Session* s = session(pkt);
        if (s == nullptr) return {kErrHandle};
        if (pkt.len < 32 || get32(pkt.data + 20) != 2) return {kErrParam};
        s->code = static_cast<int>(get32(pkt.data + 28));
        return {};
    }

    Answer logData(const Packet& pkt, bool array) {
        Session* s = session(pkt);
        if (s == nullptr) return {kErrHandle};
        Feeder& f = feeders_[s->feeder];
        if (f.array() != array) return {kErrParam};
        if (s->code < 0) return {kErrNoCode};
        // A packet too short to hold the length gets the largest value, which the kMaxBlob test
        // then refuses.
        uint32_t len = pkt.len >= 24 ? get32(pkt.data + 20) : 0xFFFFFFFF;
        // An array feeder may send up to count elements in one blob: size 16 and count 4 allow 64
        // bytes.
        uint64_t limit = array ? static_cast<uint64_t>(f.size) * f.count : f.size;
        // Must come before the blob is copied, as it proves that the bytes from 32 on lie inside
        // the packet. A length of 977 ends here as kErrParam, while 200 bytes for a main feeder of
        // size 100 end below as kErrTooLarge.
        if (len > kMaxBlob || 32 + static_cast<size_t>(len) > pkt.len) return {kErrParam};
        if (len > limit) return {kErrTooLarge};
        // Tested after the request itself, so a faulty request gets its own error even while
        // disabled, and a refused record uses up no sequence number.
        if (disabled_) return {kErrDisabled};
        Record r{nextSeq_++, oruTime(), s->code,
                 std::vector<uint8_t>(pkt.data + 32, pkt.data + 32 + len)};
        // Stored before it joins the list in memory, so a record answered with kErrStore doesn't
        // show in the dump. Its sequence number is used up, leaving a gap.
        if (!appendRecord(f, r)) return {kErrStore};
        f.records.push_back(std::move(r));
        return {};
    }

    // Looks up the handle at 16 and returns null if the packet ends before it or the handle is
    // unknown. The pointer holds until that session is erased.
    Session* session(const Packet& pkt) {
        if (pkt.len < 20) return nullptr;
        auto it = sessions_.find(get32(pkt.data + 16));
        return it == sessions_.end() ? nullptr : &it->second;
    }

    // Keeps line breaks out of names, on which the line-based classes and info files rely. An
    // empty text passes, so callers test for that themselves.
    static bool printable(const std::string& s) {
        return std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
    }

    // ----- control -----

    CtlResult clear() {
        size_t n = 0;
        for (auto& [id, f] : feeders_) {
            n += f.records.size();
            f.records.clear();
            if (!dir_.empty()) std::ofstream(feederDir(f) + "/records", std::ios::trunc);
        }
        cleared_ = true;
        saveSettings();
        proc_.log("keln: health log cleared (%zu records)", n);
        return {0, ""};
    }

    // The arguments include the command's own name, so size 1 means a bare command. Only
    // keln-disable accepts that, taking it as "on"; keln-available needs its 1 or 0.
    CtlResult setFlag(const CtlArgs& a, bool* flag, const char* on, const char* off,
                      const char* usage) {
        if (a.size() == 1 && flag == &disabled_) {
            *flag = true;
        } else if (a.size() == 2 && (a[1] == on || a[1] == off)) {
            *flag = a[1] == on;
        } else {
            return {2, std::string("usage: ") + usage + "\n"};
        }
        saveSettings();
        return {0, ""};
    }

    // ----- readable dump -----

    std::string dump() const {
        std::ostringstream o;
        o << "health log: available " << (available_ ? 1 : 0) << ", disabled "
          << (disabled_ ? 1 : 0) << "\n";
        for (const auto& [no, name] : classes_) o << "class " << no << " " << quoted(name) << "\n";
        // Pointers into feeders_ are enough here, since nothing changes the maps while the dump is
        // built.
        std::vector<std::pair<const Feeder*, const Record*>> all;
        for (const auto& [id, f] : feeders_) {
            o << "feeder " << id << " " << quoted(f.name) << " class " << f.classNo << " "
              << (f.array() ? "array" : "main") << " flags 0x" << hex32(f.flags);
            if (f.array()) {
                o << " element " << f.size << " count " << f.count;
            } else {
                o << " size " << f.size;
            }
            o << " handle " << handleText(id) << "\n";
            for (const auto& [key, d] : f.descriptors) {
                if (key.second == 0) {
                    o << "  code " << key.first << " " << quoted(descName(d)) << " category 0x"
                      << hex8(d[4]) << " size " << int(d[5]) << "\n";
                } else {
                    // Undoes the shift of the key. The type is the upper half of byte 4, so 0x20
                    // is type 2, a number; byte 5 is the size.
                    o << "    field " << key.second - 1 << " " << quoted(descName(d)) << " "
                      << typeName(d[4] >> 4) << "(" << int(d[5]) << ")\n";
                }
            }
            for (const Record& r : f.records) all.emplace_back(&f, &r);
        }
        // The lists are per feeder; sorting by sequence number puts records of different feeders
        // in the order they were logged, even within one second.
        std::sort(all.begin(), all.end(),
                  [](const auto& a, const auto& b) { return a.second->seq < b.second->seq; });
        o << "records " << all.size() << "\n";
        for (const auto& [f, r] : all) o << recordLine(*f, *r) << "\n";
        return o.str();
    }

    // Lists the feeder's open handles, joined by commas, as in 0x00001001,0x00001002.
    std::string handleText(int feeder) const {
        std::string out;
        for (const auto& [h, s] : sessions_) {
            if (s.feeder == feeder) out += (out.empty() ? "0x" : ",0x") + hex32(h);
        }
        return out.empty() ? "none" : out;
    }

    static std::string hex32(uint32_t v) {
        char b[16];
        std::snprintf(b, sizeof b, "%08x", v);
        return b;
    }
    static std::string hex8(uint8_t v) {
        char b[8];
        std::snprintf(b, sizeof b, "%02x", v);
        return b;
    }
    static std::string descName(const Descriptor& d) { return textAt(d.data() + 8, kDescSize - 8); }
    static const char* typeName(int t) {
        return t == 1 ? "text" : t == 2 ? "number" : t == 6 ? "flags" : "type?";
    }

    struct Field {
        std::string name;
        int type;
        size_t size;
    };

    // The fields of a code on a feeder in field order.
    static std::vector<Field> fieldsOf(const Feeder& f, int code) {
        std::vector<Field> out;
        // The map is sorted by code and then by field, so the fields come out in field order
        // without sorting.
        for (const auto& [key, d] : f.descriptors) {
            if (key.first == code && key.second > 0) {
                out.push_back({descName(d), d[4] >> 4, d[5]});
            }
        }
        return out;
    }

    // Shows "?" when the field reaches past the blob. Type 6 is shown in hex with its two lowest
    // bits named: 3 gives "0x0003 (first,last)", 2 gives "0x0002 (last)".
    static std::string number(const std::vector<uint8_t>& b, size_t off, size_t n, int type) {
        if (off + n > b.size()) return "?";
        uint64_t v = getLe(b.data() + off, n);
        if (type != 6) return std::to_string(v);
        char out[48];
        std::snprintf(out, sizeof out, "0x%04llx", static_cast<unsigned long long>(v));
        std::string s = out;
        if (v & 1)
            s += (v & 2) ? " (first,last)" : " (first)";
        else if (v & 2)
            s += " (last)";
        return s;
    }

    // One record decoded through the feeder's descriptors.
    static std::string recordLine(const Feeder& f, const Record& r) {
        std::ostringstream o;
        o << "#" << r.seq << " " << stamp(r.time) << " feeder " << f.id << " code " << r.code;
        auto cd = f.descriptors.find({r.code, 0});
        if (cd == f.descriptors.end()) {
            o << " (no descriptor) " << hex(r.blob);
            return o.str();
        }
        o << " " << quoted(descName(cd->second));
        std::vector<Field> fields = fieldsOf(f, r.code);
        size_t dataSize = 0;
        // The length of the fixed part: a number of 4 bytes, a text of size 0 and a number of 2
        // bytes give 6.
        for (const Field& x : fields) dataSize += x.type == 1 && x.size == 0 ? 0 : x.size;
        if (f.array()) {
            // Without this the loop below would not advance and never end.
            if (dataSize == 0) return o.str();
            // Only whole elements are shown: 20 bytes with an element of 8 give [0] and [1], and
            // the last 4 are left out.
            for (size_t off = 0, i = 0; off + dataSize <= r.blob.size(); off += dataSize, ++i) {
                o << (i == 0 ? ": " : " ") << "[" << i << "]";
                size_t at = off;
                for (const Field& x : fields) {
                    o << " " << x.name << "=" << number(r.blob, at, x.size, x.type);
                    at += x.size;
                }
            }
            return o.str();
        }
        // The texts after the data part, each ended by a zero byte; one more zero byte ends the
        // list (texts may be empty).
        std::vector<std::string> texts;
        size_t end = r.blob.size();
        // Takes off the zero that ends the list, or it would be read as one more empty text. With
        // 4 data bytes followed by A 0 B 0 0, end goes from 9 to 8 and the loop finds "A" and "B".
        if (end > dataSize && r.blob[end - 1] == 0) --end;
        for (size_t at = dataSize; at < end;) {
            std::string t = textAt(r.blob.data() + at, end - at);
            texts.push_back(t);
            // Steps over the ending zero too, which also moves the loop on when a text is empty.
            at += t.size() + 1;
        }
        size_t off = 0, next = 0;
        bool first = true;
        // Gives a colon before the first item and a plain space before the later ones, across both
        // loops below.
        auto sep = [&]() -> const char* {
            const char* s = first ? ": " : " ";
            first = false;
            return s;
        };
        for (const Field& x : fields) {
            o << sep() << x.name << "=";
            if (x.type == 1 && x.size == 0) {
                o << quoted(next < texts.size() ? texts[next] : "");
                ++next;
            } else if (x.type == 1) {
                o << quoted(off + x.size <= r.blob.size() ? textAt(r.blob.data() + off, x.size)
                                                          : "?");
                off += x.size;
            } else {
                o << number(r.blob, off, x.size, x.type);
                off += x.size;
            }
        }
        // Texts with no field to claim them are still shown, numbered by their place in the list:
        // with one text field and two texts the second appears as "Text 2".
        for (; next < texts.size(); ++next) {
            o << sep() << "Text " << next + 1 << "=" << quoted(texts[next]);
        }
        if (dataSize > r.blob.size()) o << " (short record: " << hex(r.blob) << ")";
        return o.str();
    }

    // ----- persistence -----

    std::string feederDir(const Feeder& f) const {
        return dir_ + "/feeders/" + std::to_string(f.id);
    }

    // Only values that differ from the defaults are acted on, so a missing settings file means
    // available, enabled and not cleared.
    void load() {
        if (dir_.empty()) return;
        std::ifstream settings(dir_ + "/settings");
        for (std::string line; std::getline(settings, line);) {
            if (line == "available=0") available_ = false;
            if (line == "disabled=1") disabled_ = true;
            if (line == "cleared=1") cleared_ = true;
        }
        std::ifstream classes(dir_ + "/classes");
        for (std::string line; std::getline(classes, line);) {
            // Split at the first space only, since a class name may contain spaces itself.
            size_t sp = line.find(' ');
            unsigned long no = std::strtoul(line.c_str(), nullptr, 10);
            if (sp == std::string::npos || no == 0 || no > 255) continue;
            classes_[static_cast<uint32_t>(no)] = line.substr(sp + 1);
        }
        std::error_code ec;
        // With the error code a missing feeders directory gives an empty loop instead of an
        // exception.
        for (const auto& e : std::filesystem::directory_iterator(dir_ + "/feeders", ec)) {
            loadFeeder(e.path().string());
        }
    }

    void loadFeeder(const std::string& d) {
        Feeder f;
        f.id = std::atoi(std::filesystem::path(d).filename().c_str());
        // Directory names that don't start with a positive number are skipped.
        if (f.id <= 0) return;
        std::ifstream info(d + "/info");
        for (std::string line; std::getline(info, line);) {
            // The first equals sign ends the key, so a name containing one is read back whole.
            size_t eq = line.find('=');
            if (eq == std::string::npos) continue;
            std::string k = line.substr(0, eq), v = line.substr(eq + 1);
            auto number = [&v] {
                // Base 0 accepts both forms saveInfo() writes: flags with 0x and the others in
                // decimal.
                return static_cast<uint32_t>(std::strtoul(v.c_str(), nullptr, 0));
            };
            if (k == "name") f.name = v;
            if (k == "class") f.classNo = number();
            if (k == "flags") f.flags = number();
            if (k == "size") f.size = number();
            if (k == "count") f.count = number();
        }
        std::ifstream descs(d + "/descriptors");
        for (std::string line; std::getline(descs, line);) {
            std::vector<uint8_t> b;
            if (!parseHex(line, &b) || b.size() != kDescSize) continue;
            Descriptor x;
            std::copy(b.begin(), b.end(), x.begin());
            // Rebuilds the same key as descriptor(), which isn't stored; the two must stay in
            // step.
            f.descriptors[{x[2], x[0] == 0x84 ? 0 : x[3] + 1}] = x;
        }
        std::ifstream recs(d + "/records");
        for (std::string line; std::getline(recs, line);) {
            std::istringstream in(line);
            Record r{};
            long long t = 0;
            std::string blob;
            // Lines that don't start with three numbers are skipped. A missing blob is fine,
            // because a record of length 0 is written without hex digits.
            if (!(in >> r.seq >> t >> r.code)) continue;
            in >> blob;
            if (!blob.empty() && !parseHex(blob, &r.blob)) continue;
            r.time = static_cast<time_t>(t);
            // Raised over the records of every feeder, so new numbers continue above the highest
            // one loaded.
            nextSeq_ = std::max(nextSeq_, r.seq + 1);
            f.records.push_back(std::move(r));
        }
        feeders_[f.id] = std::move(f);
    }

    // Writes a temporary file beside the target and renames it over the old one, so a failed write
    // leaves the previous contents in place. Missing directories are created on the way.
    bool writeFile(const std::string& path, const std::string& text) {
        // Also protects saveSettings() and saveClasses(), which don't test dir_ themselves and
        // would otherwise name a file in the root directory.
        if (dir_.empty()) return true;
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
        std::string tmp = path + ".tmp";
        {
            // The inner block closes the file before it is renamed.
            std::ofstream out(tmp, std::ios::trunc);
            out << text;
            if (!out.flush()) return false;
        }
        if (std::rename(tmp.c_str(), path.c_str()) != 0) {
            proc_.log("keln: cannot write %s", path.c_str());
            return false;
        }
        return true;
    }

    void saveSettings() {
        writeFile(dir_ + "/settings", std::string("available=") + (available_ ? "1" : "0") +
                                          "\ndisabled=" + (disabled_ ? "1" : "0") +
                                          "\ncleared=" + (cleared_ ? "1" : "0") + "\n");
    }

    void saveClasses() {
        std::string text;
        for (const auto& [no, name] : classes_) text += std::to_string(no) + " " + name + "\n";
        writeFile(dir_ + "/classes", text);
    }

    void saveInfo(const Feeder& f) {
        if (dir_.empty()) return;
        writeFile(feederDir(f) + "/info",
                  "name=" + f.name + "\nclass=" + std::to_string(f.classNo) + "\nflags=0x" +
                      hex32(f.flags) + "\nsize=" + std::to_string(f.size) +
                      "\ncount=" + std::to_string(f.count) + "\n");
    }

    void saveDescriptors(const Feeder& f) {
        if (dir_.empty()) return;
        std::string text;
        for (const auto& [key, d] : f.descriptors) {
            text += hex(std::vector<uint8_t>(d.begin(), d.end())) + "\n";
        }
        writeFile(feederDir(f) + "/descriptors", text);
    }

    // Adds one line instead of rewriting the file, in the form loadFeeder() reads. Without a state
    // directory it reports success, as the record is then kept in memory alone.
    bool appendRecord(const Feeder& f, const Record& r) {
        if (dir_.empty()) return true;
        std::ofstream out(feederDir(f) + "/records", std::ios::app);
        out << r.seq << " " << static_cast<long long>(r.time) << " " << r.code << " " << hex(r.blob)
            << "\n";
        // The flush brings out a failed open or write now, so that logData() can refuse the
        // record.
        return static_cast<bool>(out.flush());
    }

    std::string dir_;
    bool available_ = true;
    bool disabled_ = false;
    // Set by a clear and taken back by the next status answer; saved, so it survives a restart in
    // between.
    bool cleared_ = false;
    std::map<uint32_t, std::string> classes_;
    std::map<int, Feeder> feeders_;
    std::map<uint32_t, Session> sessions_;
    // Only counts up during a run, so a released or dropped handle is not given out again.
    uint32_t nextHandle_ = kFirstHandle;
    unsigned long nextSeq_ = 1;
    unsigned long requests_ = 0;
    unsigned long registrations_ = 0;
    unsigned long uploads_ = 0;
};

}  // namespace

std::unique_ptr<Service> makeKelnService(Processor& proc) {
    return std::make_unique<KelnService>(proc);
}
