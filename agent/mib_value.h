// The value of one cell or scalar, as a getter sets it, and an OID given as an array: what the
// agent's tables (mib_table.h) and scalar groups (mib_scalars.h) share.
#pragma once

// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>
// clang-format on

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <type_traits>

// The value of one cell, set by a column's getter. A getter that sets nothing makes the cell
// answer noSuchObject.
struct MibValue {
    MibValue() = default;
    // A copy's bytes built into the buffer point into the copy's own buffer.
    MibValue(const MibValue& other) { *this = other; }
    MibValue& operator=(const MibValue& other);

    void integer(long v);
    void bytes(const void* p, size_t n);
    // A text without its terminating zero.
    void text(const char* s);
    // A text built into the value's own buffer, cut to at most max characters.
    void format(size_t max, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

    bool isSet = false;
    long number = 0;
    const void* data = nullptr;
    size_t length = 0;
    char buffer[1024];
};

// An OID given as an array: MibOid(kTableOid).
struct MibOid {
    const oid* ids = nullptr;
    size_t len = 0;
    constexpr MibOid() = default;
    template <size_t N>
    constexpr MibOid(const oid (&a)[N]) : ids(a), len(N) {}  // NOLINT: implicit on purpose
};
