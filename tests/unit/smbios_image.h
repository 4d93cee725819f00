// Builds small SMBIOS images (entry point + table) for tests and fuzz seeds.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

class SmbiosImage {
  public:
    // A structure of `length` formatted bytes; `bytes` are (offset, value) pairs from offset 4.
    // Bytes at offsets past the length are dropped. Strings follow; none gives the empty set
    // (two zero bytes).
    SmbiosImage& add(uint8_t type, uint8_t length, uint16_t handle,
                     std::initializer_list<std::pair<int, uint8_t>> bytes,
                     std::initializer_list<std::string> strings = {}) {
        std::vector<uint8_t> s(length < 4 ? 4 : length, 0);
        s[0] = type;
        s[1] = length;
        s[2] = static_cast<uint8_t>(handle);
        s[3] = static_cast<uint8_t>(handle >> 8);
        for (const auto& [off, v] : bytes) {
            if (off < static_cast<int>(s.size())) s[off] = v;
        }
        table_.insert(table_.end(), s.begin(), s.end());
        for (const std::string& str : strings) {
            table_.insert(table_.end(), str.begin(), str.end());
            table_.push_back(0);
        }
        if (strings.size() == 0) table_.push_back(0);
        table_.push_back(0);
        return *this;
    }
    // Raw bytes appended to the table as they stand.
    SmbiosImage& raw(std::initializer_list<uint8_t> bytes) {
        table_.insert(table_.end(), bytes.begin(), bytes.end());
        return *this;
    }
    // The device image: `pad` bytes, the entry point, then the table. `tableLength` overrides
    // the length the entry point announces.
    std::vector<uint8_t> image(int pad = 0, int tableLength = -1) const {
        std::vector<uint8_t> out(pad, 0);
        uint8_t ep[31] = {'_', 'S', 'M', '_', 0, 31, 2, 8};
        std::memcpy(ep + 16, "_DMI_", 5);
        int len = tableLength < 0 ? static_cast<int>(table_.size()) : tableLength;
        ep[22] = static_cast<uint8_t>(len);
        ep[23] = static_cast<uint8_t>(len >> 8);
        out.insert(out.end(), ep, ep + sizeof ep);
        out.insert(out.end(), table_.begin(), table_.end());
        return out;
    }
    const std::vector<uint8_t>& table() const { return table_; }

  private:
    std::vector<uint8_t> table_;
};
