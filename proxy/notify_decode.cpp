// The Notify-PDU as the reverse proxy reads it: the 20-byte AgentX header, then the variable
// bindings, all fields little-endian. Every read is bounded by the bytes received and by the
// header's payload_length; a binding is stepped over by its own length.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "toolkit/support.h"
#include "proxy/proxy_chan.h"
#include "proxy/trap_host.h"

namespace {

// The object names are given without an instance; names() also accepts the instances below them.
constexpr const char kSysUpTime[] = "1.3.6.1.2.1.1.3";
constexpr const char kSnmpTrapOid[] = "1.3.6.1.6.3.1.1.4.1";
constexpr const char kSnmpTrapCommunity[] = "1.3.6.1.6.3.18.1.4";
constexpr size_t kOidHeaderLen = 4;  // n_subid, prefix, include, reserved

// Consumes little-endian fields from the front of a byte view.
class Reader {
  public:
    // The reader holds a view and no copy, so the bytes must outlive it. Each read either succeeds
    // and moves the front on, or returns false and leaves the position as it was.
    explicit Reader(std::string_view bytes) : b_(bytes) {}
    size_t left() const { return b_.size(); }
    bool u8(uint8_t* v) {
        if (b_.size() < 1) return false;
        *v = static_cast<uint8_t>(b_[0]);
        b_.remove_prefix(1);
        return true;
    }
    bool u16(uint16_t* v) {
        if (b_.size() < 2) return false;
        *v = le16_get(b_.data());
        b_.remove_prefix(2);
        return true;
    }
    bool u32(uint32_t* v) {
        if (b_.size() < 4) return false;
        *v = le32_get(b_.data());
        b_.remove_prefix(4);
        return true;
    }
    bool skip(size_t n) {
        if (b_.size() < n) return false;
        b_.remove_prefix(n);
        return true;
    }
    bool take(size_t n, std::string_view* out) {
        if (b_.size() < n) return false;
        *out = b_.substr(0, n);
        b_.remove_prefix(n);
        return true;
    }

  private:
    std::string_view b_;
};

// An object identifier in prefix form. A prefix of 0 means the sub-identifiers stand alone.
struct OidField {
    // The sub-identifiers with the prefix already expanded. They mean something just when ok is
    // set, as a cut-off identifier leaves those read so far.
    std::vector<uint32_t> subids;
    bool ok = false;
};

// Reads four header bytes and then n words of four bytes, moving the caller's reader past them.
// With n 4, prefix 2 and the words 1, 1, 3, 0 it takes 20 bytes and gives 1.3.6.1.2.1.1.3.0.
OidField readOid(Reader& r) {
    OidField out;
    uint8_t n = 0, prefix = 0, include = 0, reserved = 0;
    // The include and reserved bytes are read just to step over them.
    if (!r.u8(&n) || !r.u8(&prefix) || !r.u8(&include) || !r.u8(&reserved)) return out;
    if (prefix != 0) out.subids = {1, 3, 6, 1, prefix};
    for (int i = 0; i < n; ++i) {
        uint32_t s = 0;
        if (!r.u32(&s)) return out;
        out.subids.push_back(s);
    }
    out.ok = true;
    return out;
}

// Dotted text of an OID into a buffer of kVbTextLen bytes; false when it does not fit.
bool oidText(const std::vector<uint32_t>& subids, char* text) {
    size_t used = 0;
    text[0] = '\0';
    for (size_t i = 0; i < subids.size(); ++i) {
        int n =
            std::snprintf(text + used, kVbTextLen - used, "%s%" PRIu32, i ? "." : "", subids[i]);
        // snprintf returns the length it needed, not what it wrote, so a sum that reaches
        // kVbTextLen means the text was cut. The partial text is cleared, because a shortened OID
        // would name another object.
        if (n < 0 || used + static_cast<size_t>(n) >= kVbTextLen) {
            text[0] = '\0';
            return false;
        }
        used += static_cast<size_t>(n);
    }
    return true;
}

// A special binding's name: the object itself or one of its instances.
bool names(const char* name, const char* object) {
    size_t n = std::strlen(object);
    return std::strncmp(name, object, n) == 0 && (name[n] == '\0' || name[n] == '.');
}

const char* typeName(uint16_t type) {
    switch (type) {
        case kVbInteger:
            return "INTEGER";
        case kVbCounter32:
            return "COUNTER32";
        case kVbGauge32:
            return "GAUGE32";
        case kVbTimeTicks:
            return "TIMETICKS";
        case kVbOctetString:
            return "OCTET_STRING";
        case kVbOpaque:
            return "OPAQUE";
        case kVbIpAddress:
            return "IPADDRESS";
        case kVbOid:
            return "OID";
        case kVbCounter64:
            return "COUNTER64";
        case kVbNull:
            return "NULL";
        default:
            return "UNKNOWN";
    }
}

std::string hexText(std::string_view bytes) {
    std::string out;
    char h[4];
    // The bytes are taken as unsigned, so that 80h prints as "80" and is not widened to a negative
    // number that would overrun the two digits.
    for (unsigned char c : bytes) {
        std::snprintf(h, sizeof h, "%02x", c);
        out += h;
    }
    return out;
}

// The text a trace shows for a string value (cut to the text buffer).
std::string traceText(std::string_view bytes) {
    return std::string(bytes.substr(0, kVbTextLen - 1));
}

// Decodes the binding at the front of r (which holds exactly the bytes that may be used).
// Returns the binding's length, or 0 when it cannot be stepped over (incomplete, or of a type
// whose length is unknown). *vb is filled and *keep set when the binding is to be used.
size_t decodeBinding(Reader r, int number, trap_vb* vb, bool* keep, uint16_t* typeOut) {
    const size_t start = r.left();
    *keep = false;
    uint16_t type = 0, reserved = 0;
    if (!r.u16(&type) || !r.u16(&reserved)) return 0;
    *typeOut = type;
    OidField name = readOid(r);
    if (!name.ok) return 0;
    // A name that is empty or too long does not end decoding here, because the binding's length is
    // still needed to reach the next one.
    bool nameFits = !name.subids.empty() && oidText(name.subids, vb->name);
    vb->nameOid = name.subids;

    uint32_t value = 0;
    std::string_view bytes;
    OidField oidValue;
    switch (type) {
        case kVbInteger:
        case kVbCounter32:
        case kVbGauge32:
        case kVbTimeTicks:
            if (!r.u32(&value)) return 0;
            break;
        case kVbOctetString:
        case kVbOpaque:
        case kVbIpAddress: {
            uint32_t len = 0;
            if (!r.u32(&len) || len > r.left() || !r.take(len, &bytes)) return 0;
            // The string is padded to a multiple of four and the padding belongs to the binding's
            // length: 5 bytes are followed by 3 more, 8 bytes by none.
            if (!r.skip((4 - len % 4) % 4)) return 0;
            break;
        }
        case kVbOid:
            oidValue = readOid(r);
            if (!oidValue.ok) return 0;
            break;
        case kVbNull:
        case kVbNoSuchObject:
        case kVbNoSuchInstance:
        case kVbEndOfMibView:
            break;
        // Stepped over without reading the value: the binding is traced below but not kept.
        case kVbCounter64:
            if (!r.skip(8)) return 0;
            break;
        default:
            // Without a known type the value's length is unknown, so the start of the next binding
            // cannot be found either.
            proxy_trace("vb[%d] type [%u] unknown: decoding ends\n", number, type);
            return 0;
    }
    // What the reader has used up is the length. A TimeTicks binding named 1.3.6.1.2.1.1.3.0 takes
    // 4 bytes of type and reserved, 20 of name and 4 of value, so 28.
    const size_t vblen = start - r.left();
    const int ivblen = static_cast<int>(vblen);

    if (!nameFits) {
        proxy_trace("vb[%d] OID empty or longer than %d characters: binding dropped vblen [%d]\n",
                    number, kVbTextLen - 1, ivblen);
        return vblen;
    }
    switch (type) {
        case kVbInteger:
        case kVbCounter32:
        case kVbGauge32:
        case kVbTimeTicks:
            proxy_trace("vb[%d] OID: [%s] [%s] [0x%x] vblen [%d] vbtype [%d]\n", number, vb->name,
                        typeName(type), value, ivblen, type);
            // Counter32 and Gauge32 are kept as Integer, so their own type is lost after this
            // point; TimeTicks keeps its kind.
            vb->kind = type == kVbTimeTicks ? TrapVbKind::TimeTicks : TrapVbKind::Integer;
            vb->value = value;
            *keep = true;
            break;
        case kVbOctetString:
        case kVbOpaque: {
            // Up to the first zero byte.
            std::string_view s = bytes.substr(0, std::min(bytes.size(), bytes.find('\0')));
            proxy_trace("vb[%d] OID: [%s] [%s] [%s] vblen [%d]\n", number, vb->name, typeName(type),
                        traceText(s).c_str(), ivblen);
            proxy_trace("OctetString in Hex [%s]\n", hexText(bytes).c_str());
            vb->kind = TrapVbKind::OctetString;
            vb->bytes.assign(s.data(), s.size());
            *keep = true;
            break;
        }
        case kVbIpAddress: {
            std::string dotted;
            for (size_t i = 0; i < bytes.size(); ++i) {
                dotted += (i ? "." : "") + std::to_string(static_cast<uint8_t>(bytes[i]));
            }
            proxy_trace("vb[%d] OID: [%s] [%s] [%s] vblen [%d]\n", number, vb->name, typeName(type),
                        traceText(dotted).c_str(), ivblen);
            proxy_trace("OctetString in Hex [%s]\n", hexText(bytes).c_str());
            // The address comes as a string with its own length, so four bytes are not a given;
            // other lengths are traced and dropped.
            if (bytes.size() != 4) {
                proxy_trace("vb[%d] IpAddress of %zu bytes: binding dropped\n", number,
                            bytes.size());
                break;
            }
            vb->kind = TrapVbKind::IpAddress;
            vb->bytes.assign(bytes.data(), bytes.size());
            *keep = true;
            break;
        }
        case kVbOid: {
            char text[kVbTextLen];
            // The stored value is the list of numbers, but it is kept just when its text fits too,
            // since decode_notify writes that text into the trap OID.
            bool fits = oidText(oidValue.subids, text);
            proxy_trace("vb[%d] OID: [%s] [%s] [%s] vblen [%d]\n", number, vb->name, typeName(type),
                        text, ivblen);
            if (!fits) {
                proxy_trace("vb[%d] OID value does not fit %d characters: binding dropped\n",
                            number, kVbTextLen - 1);
                break;
            }
            vb->kind = TrapVbKind::Oid;
            vb->oidValue = oidValue.subids;
            // An empty value is the null OID, zeroDotZero.
            if (vb->oidValue.empty()) vb->oidValue = {0, 0};
            *keep = true;
            break;
        }
        // Null, the three exception types and Counter64 end here: keep stays false, and the length
        // still lets decoding go on.
        default:
            proxy_trace("vb[%d] OID: [%s] [%s] [] vblen [%d]: not decoded\n", number, vb->name,
                        typeName(type), ivblen);
            break;
    }
    return vblen;
}

}  // namespace

// Returns the number of bindings stepped over, dropped ones included, so it can be larger than the
// size of msg->vbs. A null or too short message gives -1 and an emptied msg. When a binding cannot
// be decoded, what was gathered before it stays in msg.
int decode_notify(const uint8_t* message, size_t size, trap_msg* msg) {
    *msg = trap_msg{};
    if (message == nullptr || size < static_cast<size_t>(kAgentxHeaderLen)) return -1;
    std::string_view all(reinterpret_cast<const char*>(message), size);
    // payload_length is the last of the header's 32-bit fields, at byte 16. The size check above
    // ensures that its four bytes are there.
    Reader header(all.substr(16, 4));
    uint32_t payload = 0;
    header.u32(&payload);
    // Bounded by the bytes received and by payload_length, whichever ends first.
    std::string_view body = all.substr(kAgentxHeaderLen);
    body = body.substr(0, std::min<size_t>(body.size(), payload));

    int number = 0;
    size_t consumed = 0;
    // A decoded binding takes at least 8 bytes, 4 of type and reserved and 4 of OID header, so
    // consumed grows on each pass and the loop ends.
    while (consumed < payload && consumed < body.size()) {
        trap_vb vb{};
        bool keep = false;
        uint16_t type = 0;
        const uint8_t* at = message + kAgentxHeaderLen + consumed;
        // Each binding gets a fresh reader over the rest of the body, so its length can never
        // reach past the payload. Traces number the bindings from 1.
        size_t vblen = decodeBinding(Reader(body.substr(consumed)), number + 1, &vb, &keep, &type);
        if (vblen == 0) {
            proxy_trace("vb[%d] incomplete or of unknown length: decoding ends [%zu/%u]\n",
                        number + 1, consumed, payload);
            break;
        }
        ++number;
        if (keep) {
            // The special names are matched together with the kind of value. A sysUpTime that
            // holds a string is therefore passed on as an ordinary binding. If a special binding
            // is repeated, the last one wins.
            bool integer = vb.kind == TrapVbKind::Integer || vb.kind == TrapVbKind::TimeTicks;
            if (integer && names(vb.name, kSysUpTime)) {
                msg->timeStamp = vb.value;
            } else if (vb.kind == TrapVbKind::Oid && names(vb.name, kSnmpTrapOid)) {
                // The result needs no check: decodeBinding has already dropped values whose text
                // does not fit, and "0.0" for an empty one is short.
                oidText(vb.oidValue, msg->trapOid);
                msg->trapOidSubids = vb.oidValue;
            } else if (type != kVbOid && !integer && names(vb.name, kSnmpTrapCommunity)) {
                // snmpTrapCommunity is never passed on.
            } else {
                msg->vbs.push_back(std::move(vb));
            }
        }
        proxy_trace("before update: vb ptr [%p] buf2 [%p] len [0x%zx] vblen [0x%zx]\n",
                    static_cast<const void*>(at), static_cast<const void*>(message), consumed,
                    vblen);
        consumed += vblen;
        proxy_trace(
            "Total bytes processed [%zu/%u]. new vb ptr [%p] buf2 [%p] len [0x%zx] vblen [0x%zx]\n",
            consumed, payload, static_cast<const void*>(message + kAgentxHeaderLen + consumed),
            static_cast<const void*>(message), consumed, vblen);
    }
    return number;
}
