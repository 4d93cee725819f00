#include "agent/mib_value.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "toolkit/support.h"

MibValue& MibValue::operator=(const MibValue& other) {
    if (this == &other) return *this;
    isSet = other.isSet;
    number = other.number;
    length = other.length;
    data = other.data;
    auto p = static_cast<const char*>(other.data);
    if (p != nullptr && p >= other.buffer && p < other.buffer + sizeof other.buffer) {
        std::memcpy(buffer, other.buffer, sizeof buffer);
        data = buffer + (p - other.buffer);
    }
    return *this;
}

void MibValue::integer(long v) {
    isSet = true;
    number = v;
}

void MibValue::bytes(const void* p, size_t n) {
    isSet = true;
    data = p;
    length = n;
}

void MibValue::text(const char* s) {
    bytes(s, s != nullptr ? std::strlen(s) : 0);
}

void MibValue::format(size_t max, const char* fmt, ...) {
    size_t size = std::min(max + 1, sizeof buffer);
    va_list ap;
    va_start(ap, fmt);
    size_t n = oru_vformat(buffer, size, fmt, ap);
    va_end(ap);
    bytes(buffer, n);
}
