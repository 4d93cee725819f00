// Builds AgentX Notify-PDUs (little-endian, OIDs in prefix form) for the reverse proxy's tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class NotifyBuilder {
  public:
    using Oid = std::vector<uint32_t>;

    // An OID with the 1.3.6.1.X prefix folded into the header when it has one (prefixed false:
    // written whole with prefix 0).
    static void oid(std::vector<uint8_t>& b, const Oid& o, bool prefixed = true) {
        // The fifth number must fit the one-byte prefix field, where 0 means no prefix.
        // 1.3.6.1.6.3.1.1.4.1.0 gives count 6, prefix 6 and six words, 28 bytes in all.
        bool p = prefixed && o.size() >= 5 && o[0] == 1 && o[1] == 3 && o[2] == 6 && o[3] == 1 &&
                 o[4] > 0 && o[4] < 256;
        size_t from = p ? 5 : 0;
        b.push_back(static_cast<uint8_t>(o.size() - from));
        b.push_back(static_cast<uint8_t>(p ? o[4] : 0));
        b.push_back(0);
        b.push_back(0);
        for (size_t i = from; i < o.size(); ++i) u32(b, o[i]);
    }
    static void u32(std::vector<uint8_t>& b, uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }

    // Alone it writes a binding without a value; raw() can then add any bytes as the value,
    // malformed ones included.
    NotifyBuilder& head(uint16_t type, const Oid& name, bool prefixed = true) {
        vbs_.push_back(static_cast<uint8_t>(type));
        vbs_.push_back(static_cast<uint8_t>(type >> 8));
        vbs_.push_back(0);
        vbs_.push_back(0);
        oid(vbs_, name, prefixed);
        return *this;
    }
    NotifyBuilder& integer(uint16_t type, const Oid& name, uint32_t v) {
        head(type, name);
        u32(vbs_, v);
        return *this;
    }
    NotifyBuilder& string(uint16_t type, const Oid& name, const std::string& s) {
        head(type, name);
        u32(vbs_, static_cast<uint32_t>(s.size()));
        vbs_.insert(vbs_.end(), s.begin(), s.end());
        // The length word holds the unpadded size. Five bytes get 3 zeros; for eight, the outer
        // remainder turns 4 into 0.
        vbs_.resize(vbs_.size() + (4 - s.size() % 4) % 4, 0);
        return *this;
    }
    // The flag applies to the value only; the name is folded whenever it can be.
    NotifyBuilder& oidValue(const Oid& name, const Oid& value, bool prefixed = true) {
        head(6, name);
        oid(vbs_, value, prefixed);
        return *this;
    }
    NotifyBuilder& raw(const std::vector<uint8_t>& bytes) {
        vbs_.insert(vbs_.end(), bytes.begin(), bytes.end());
        return *this;
    }
    NotifyBuilder& upTime(uint32_t ticks) {
        return integer(67, {1, 3, 6, 1, 2, 1, 1, 3, 0}, ticks);
    }
    NotifyBuilder& trapOid(const Oid& t) { return oidValue({1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0}, t); }

    size_t payload() const { return vbs_.size(); }

    // Session and packet identifiers of the header (default 1 and 3).
    NotifyBuilder& ids(uint32_t session, uint32_t packet) {
        session_ = session;
        packet_ = packet;
        return *this;
    }

    // The PDU; payloadLength -1: the true length.
    std::vector<uint8_t> pdu(long payloadLength = -1, uint8_t type = 12) const {
        std::vector<uint8_t> b = {1, type, 0, 0};
        u32(b, session_);
        u32(b, 2);  // transaction
        u32(b, packet_);
        u32(b, static_cast<uint32_t>(payloadLength >= 0 ? payloadLength : vbs_.size()));
        b.insert(b.end(), vbs_.begin(), vbs_.end());
        return b;
    }

  private:
    std::vector<uint8_t> vbs_;
    uint32_t session_ = 1;
    uint32_t packet_ = 3;
};
