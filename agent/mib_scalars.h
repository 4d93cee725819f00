// The agent's scalar groups: a base OID and a list of scalars (mib::scalar...), registered as one
// old-style variable list below the base.
#pragma once

#include "agent/mib_value.h"

// One scalar below its group's base: sub-identifiers without the instance .0.
struct MibScalar {
    oid sub[6];
    u_char subLen;
    u_char type;
    // The value; null for a value taken from data/constant below, or a scalar that is
    // registered and never answered (data null too).
    void (*get)(MibValue& value);
    long constant;
    const void* data;  // bytes served: a zero-terminated text (size: its array) or fixed bytes
    size_t size;
    bool isText;   // data is a text: served up to its zero
    bool isConst;  // constant is the value
    bool isByte;   // data is one byte, served as a number
};

struct MibScalarGroup {
    const char* name;                          // registration name
    MibOid base;                               // base OID of the group
    std::initializer_list<MibScalar> scalars;  // in OID order
};

namespace mib {

inline MibScalar scalarAt(std::initializer_list<oid> sub, u_char type) {
    MibScalar s{};
    s.subLen = static_cast<u_char>(std::min(sub.size(), std::size(s.sub)));
    std::copy_n(sub.begin(), s.subLen, s.sub);
    s.type = type;
    return s;
}

// A computed scalar: f sets the value (or nothing: no value).
inline MibScalar scalar(std::initializer_list<oid> sub, u_char type, void (*f)(MibValue&)) {
    MibScalar s = scalarAt(sub, type);
    s.get = f;
    return s;
}

inline MibScalar scalarConstant(std::initializer_list<oid> sub, long value,
                                u_char type = ASN_INTEGER) {
    MibScalar s = scalarAt(sub, type);
    s.constant = value;
    s.isConst = true;
    return s;
}

// A number read from a byte that lives as long as the program (a group's health status byte).
inline MibScalar scalarByte(std::initializer_list<oid> sub, const uint8_t& byte,
                            u_char type = ASN_INTEGER) {
    MibScalar s = scalarAt(sub, type);
    s.data = &byte;
    s.size = 1;
    s.isByte = true;
    return s;
}

// A zero-terminated text in a char array that lives as long as the program.
template <size_t N>
MibScalar scalarText(std::initializer_list<oid> sub, const char (&text)[N]) {
    MibScalar s = scalarAt(sub, ASN_OCTET_STR);
    s.data = text;
    s.size = N;
    s.isText = true;
    return s;
}

// An object served whole as octets (a status array, a text with its terminating zero).
template <class T>
MibScalar scalarBytes(std::initializer_list<oid> sub, const T& object) {
    static_assert(std::is_trivially_copyable_v<T>, "served as its bytes");
    MibScalar s = scalarAt(sub, ASN_OCTET_STR);
    s.data = &object;
    s.size = sizeof object;
    return s;
}

// Registered (a walk passes it) and never answered.
inline MibScalar scalarAbsent(std::initializer_list<oid> sub, u_char type) {
    return scalarAt(sub, type);
}

}  // namespace mib

// Registers the group as one old-style variable list below its base (header_generic matching:
// a GET needs the instance .0, a GETNEXT moves to the next instance). 0, or -1 when the library
// refuses it (logged under the "register_mib" token). The group lives as long as the program.
int mib_scalars_register(const MibScalarGroup& group);
int mib_scalars_unregister(const MibScalarGroup& group);

// The value of one scalar of a group (sub without the instance): false when it has none.
bool mib_scalar_value(const MibScalarGroup& group, std::initializer_list<oid> sub, MibValue& out);
