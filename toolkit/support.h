// The support toolkit used across the suite: bounded copies into fixed char arrays,
// little-endian readers and writers, number parsing without allocation, a printf-style
// formatter into fixed buffers.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <type_traits>

// ----- bounded copies -----

// Copies src into dst[size], cut to size - 1 characters and always terminated; returns the
// number of characters copied. Nothing is read from src when it is empty (src may be null then).
inline size_t oru_copy(char* dst, size_t size, std::string_view src) {
    if (dst == nullptr || size == 0) return 0;
    size_t n = std::min(src.size(), size - 1);
    if (n > 0) std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
    return n;
}

template <size_t N>
size_t oru_copy(char (&dst)[N], std::string_view src) {
    return oru_copy(dst, N, src);
}

// A C text that may be null, as a view (null: empty).
inline std::string_view oru_view(const char* s) {
    return s != nullptr ? std::string_view(s) : std::string_view();
}

// The text of a char array, up to its first zero and never past the array.
template <size_t N>
std::string_view oru_view(const char (&a)[N]) {
    return std::string_view(a, strnlen(a, N));
}

// Takes the next word (blank-separated: space, tab, line end, vertical tab, form feed) off the
// front of text; empty when none is left.
inline std::string_view oru_next_word(std::string_view& text) {
    constexpr const char* kBlanks = " \t\r\n\v\f";
    size_t start = text.find_first_not_of(kBlanks);
    if (start == std::string_view::npos) {
        text = {};
        return {};
    }
    text.remove_prefix(start);
    size_t end = std::min(text.find_first_of(kBlanks), text.size());
    std::string_view word = text.substr(0, end);
    text.remove_prefix(end);
    return word;
}

// ----- lines -----

// A stdio stream closed when it goes out of scope.
struct OruFileClose {
    void operator()(FILE* f) const { std::fclose(f); }
};
using OruFile = std::unique_ptr<FILE, OruFileClose>;

// Reads one whole line of f without its line end into buf[size]: a line longer than size - 1
// characters is cut there and the rest of it dropped. False at the end of f.
inline bool oru_read_line(FILE* f, char* buf, size_t size) {
    if (f == nullptr || buf == nullptr || size < 2) return false;
    int chunk = size > (1u << 30) ? (1 << 30) : static_cast<int>(size);
    if (std::fgets(buf, chunk, f) == nullptr) return false;
    size_t n = std::strlen(buf);
    if (n > 0 && buf[n - 1] == '\n') {
        buf[n - 1] = '\0';
        return true;
    }
    int c;
    while ((c = std::fgetc(f)) != EOF && c != '\n') {
    }
    return true;
}

// ----- little-endian byte layouts -----

inline uint16_t le16_get(const void* p) {
    auto b = static_cast<const uint8_t*>(p);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

inline uint32_t le32_get(const void* p) {
    auto b = static_cast<const uint8_t*>(p);
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
           (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

inline uint64_t le64_get(const void* p) {
    auto b = static_cast<const uint8_t*>(p);
    return static_cast<uint64_t>(le32_get(b)) | (static_cast<uint64_t>(le32_get(b + 4)) << 32);
}

inline void le16_put(void* p, uint16_t v) {
    auto b = static_cast<uint8_t*>(p);
    b[0] = static_cast<uint8_t>(v);
    b[1] = static_cast<uint8_t>(v >> 8);
}

inline void le32_put(void* p, uint32_t v) {
    auto b = static_cast<uint8_t*>(p);
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline void le64_put(void* p, uint64_t v) {
    auto b = static_cast<uint8_t*>(p);
    le32_put(b, static_cast<uint32_t>(v));
    le32_put(b + 4, static_cast<uint32_t>(v >> 32));
}

// A little-endian field of 1 to 8 bytes.
inline uint64_t le_get(const void* p, size_t width) {
    auto b = static_cast<const uint8_t*>(p);
    uint64_t v = 0;
    for (size_t i = std::min<size_t>(width, 8); i-- > 0;) v = (v << 8) | b[i];
    return v;
}

inline void le_put(void* p, uint64_t v, size_t width) {
    auto b = static_cast<uint8_t*>(p);
    for (size_t i = 0; i < std::min<size_t>(width, 8); ++i)
        b[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Network (big-endian) order, for the few layouts that carry it (AgentX with its flag set).
inline uint16_t be16_get(const void* p) {
    auto b = static_cast<const uint8_t*>(p);
    return static_cast<uint16_t>((b[0] << 8) | b[1]);
}

inline uint32_t be32_get(const void* p) {
    auto b = static_cast<const uint8_t*>(p);
    return (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
           (static_cast<uint32_t>(b[2]) << 8) | static_cast<uint32_t>(b[3]);
}

inline void be32_put(void* p, uint32_t v) {
    auto b = static_cast<uint8_t*>(p);
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * (3 - i)));
}

// A bounded reader over bytes that arrived: each read takes the next field off the front; a read
// past the end yields 0 and marks the reader failed (ok() false), so a short input can never be
// read past.
class LeReader {
  public:
    LeReader(const void* data, size_t size) : p_(static_cast<const uint8_t*>(data)), left_(size) {}
    uint8_t u8() { return take(1) ? p_[-1] : 0; }
    uint16_t u16() { return take(2) ? le16_get(p_ - 2) : 0; }
    uint32_t u32() { return take(4) ? le32_get(p_ - 4) : 0; }
    uint64_t u64() { return take(8) ? le64_get(p_ - 8) : 0; }
    // The next n bytes (null when fewer are left).
    const uint8_t* bytes(size_t n) { return take(n) ? p_ - n : nullptr; }
    bool skip(size_t n) { return take(n); }
    size_t left() const { return left_; }
    bool ok() const { return ok_; }

  private:
    bool take(size_t n) {
        if (!ok_ || n > left_) {
            ok_ = false;
            return false;
        }
        p_ += n;
        left_ -= n;
        return true;
    }
    const uint8_t* p_;
    size_t left_;
    bool ok_ = true;
};

// ----- numbers -----

namespace oru_detail {
inline std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}
}  // namespace oru_detail

// text without the blanks (and line ends) around it.
inline std::string_view oru_trim(std::string_view s) {
    return oru_detail::trimBlanks(s);
}

// Parses the whole of text (blanks around it allowed) as a number of base 10 or 16 (hex takes an
// optional "0x"/"0X"); a leading '+' is allowed, '-' only for signed types. False (out unchanged)
// when text is empty, has anything else, or does not fit.
template <class T>
bool oru_parse(std::string_view text, T& out, int base = 10) {
    static_assert(std::is_integral_v<T>, "integers only");
    std::string_view s = oru_detail::trimBlanks(text);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (base == 16 && s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
    }
    if (s.empty()) return false;
    T v{};
    auto r = std::from_chars(s.data(), s.data() + s.size(), v, base);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return false;
    out = v;
    return true;
}

// The number at the front of text (after blanks), as strtol reads it: stops at the first
// character that is not a digit; fallback when there is none or it does not fit.
template <class T>
T oru_leading(std::string_view text, T fallback = 0, int base = 10) {
    static_assert(std::is_integral_v<T>, "integers only");
    std::string_view s = text;
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (base == 16 && s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s.remove_prefix(2);
    }
    T v{};
    auto r = std::from_chars(s.data(), s.data() + s.size(), v, base);
    return r.ec == std::errc() && r.ptr != s.data() ? v : fallback;
}

// ----- formatting -----

// printf into buf[size], cut to fit and always terminated: the number of characters written
// (not what would have been). Nothing when size is 0.
inline size_t oru_vformat(char* buf, size_t size, const char* fmt, va_list ap) {
    if (buf == nullptr || size == 0) return 0;
    int n = std::vsnprintf(buf, size, fmt, ap);
    if (n < 0) {
        buf[0] = '\0';
        return 0;
    }
    return std::min(static_cast<size_t>(n), size - 1);
}

__attribute__((format(printf, 3, 4))) inline size_t oru_format(char* buf, size_t size,
                                                               const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    size_t n = oru_vformat(buf, size, fmt, ap);
    va_end(ap);
    return n;
}
