// The agent's tables: one conceptual MIB table on the library's helpers. A table is a handler
// registration, a sorted container of entries (one per row), a cache whose load callback fills
// the container from the table's data source, and a GET handler that answers column by column
// from the row the helpers have found.
//
// A table is defined by its entry struct and a MibTableOf<Entry> with named fields:
//
//     struct zmtFooEntry {
//         netsnmp_index oid_index;
//         oid index[1];             // the index count follows from this array
//         long speed;
//         char name[64];
//     };
//     const MibTableOf<zmtFooEntry> kTable = {
//         .name = "zmtFooTable",
//         .tableOid = kFooOid,          // const oid kFooOid[] = {...}
//         .cacheTimeout = 60,
//         .cacheFlags = NETSNMP_CACHE_DONT_INVALIDATE_ON_SET,
//         .load = foo_container_load,
//         .columns = {
//             mib::index<zmtFooEntry>(1),
//             mib::integer<&zmtFooEntry::speed>(2, ASN_GAUGE),
//             mib::text<&zmtFooEntry::name>(3),
//             mib::constant(4, 2),
//             mib::computed<fooDescription>(5, ASN_OCTET_STR),
//         },
//     };
//     mib_table_register(kTable);
//
// Designated fields follow the order of MibTableOf; the ones left out take their defaults.
//
// First load: `loadAtStart` alone decides. A table whose data must be there right after its
// registration sets it and gets exactly one load at start, made through the library's cache
// once the table is registered (the cache is then fresh: a request within the timeout is
// answered from that load); a table without it is first loaded by the first request. The
// library's own load at registration (NETSNMP_CACHE_PRELOAD, 0x10) is never asked of the
// library: `cacheFlags` keep the flags a table is specified with, and the pattern takes 0x10
// out of what it gives the library.
//
// A group lock: a table whose load takes its group's lock names a `busy` test. A load that
// finds the lock taken (a nested refresh during a trap's event-loop pass) changes nothing: the
// table keeps the rows it has and its cache stays expired, so the next request loads again.
// The pattern therefore empties a table that is rebuilt on every load itself, after that
// test, rather than letting the library free it before the load.
// Scalar groups are in mib_scalars.h.
// The older positional MibTableDef is kept for tables not yet moved.
#pragma once

#include "agent/mib_value.h"

// One column: its number, its type and where its value comes from. Build columns with the
// mib:: makers below rather than by hand.
struct MibColumn {
    unsigned column;
    u_char type;  // ASN_INTEGER, ASN_OCTET_STR, ASN_GAUGE, ASN_IPADDRESS, ...
    // The value of the cell; null for a constant column.
    void (*get)(const void* entry, MibValue& value);
    long constant = 0;                   // value of a constant column (get null, text null)
    const char* constantText = nullptr;  // value of a constant text column
};

struct MibTableDef {
    const char* name;  // registration name; every message and debug token carries it
    const oid* tableOid;
    size_t tableOidLen;
    int indexCount;             // INTEGER index sub-identifiers
    unsigned lastColumn;        // columns run from 1 to this
    int cacheTimeout;           // seconds of the suite's clock a load stays valid
    unsigned cacheFlags;        // NETSNMP_CACHE_* flags
    int extraModes;             // added to the read-only mode (HANDLER_CAN_NOT_CREATE)
    const char* containerName;  // diagnostic name of the table's own container
    // The shared container of a data-access module, or null for a container of the table's own
    // (found as "<name>:table_container").
    netsnmp_container* (*sharedContainer)();
    // Fills the container from the data source; what it returns is not looked at.
    int (*load)(netsnmp_container* container);
    // Empties the container and frees its entries; null: every entry is released with free().
    void (*unload)(netsnmp_container* container);
    const MibColumn* columns;
    size_t columnCount;
    bool keepRows = false;     // see MibRows::kept
    bool loadAtStart = false;  // exactly one load right after registration (see above)
    bool (*busy)() = nullptr;  // true while the group's lock is taken (see above)
};

// Registers the table. On failure the message goes to the library's log, whatever was created
// is released and -1 is returned: the table is absent and the agent runs on.
int mib_table_register(const MibTableDef& def);

// Unregisters a table registered from def (its own container goes with it). 0, or -1 when it
// is not registered.
int mib_table_unregister(const MibTableDef& def);

// Cache timeout given to the library: real seconds (rounded up, at least 1) that the suite's
// clock needs to advance by the table's timeout.
int mib_table_real_timeout(int simSeconds);

// Frees every entry of a container with free() and empties it.
void mib_table_clear(netsnmp_container* container);

// How many table loads have run since the start (it only grows).
unsigned long mib_table_load_count();

// A zero-filled entry with its index. E starts with `netsnmp_index oid_index` followed by its
// index sub-identifiers `oid index[N]`; the descriptor points at them. Null when out of memory.
template <class E>
E* mib_entry_new(std::initializer_list<oid> index) {
    static_assert(std::is_standard_layout_v<E> && std::is_trivially_copyable_v<E>,
                  "table entries are plain records");
    static_assert(offsetof(E, oid_index) == 0, "an entry starts with its index descriptor");
    E* e = static_cast<E*>(std::calloc(1, sizeof(E)));
    if (e == nullptr) return nullptr;
    size_t n = std::min(index.size(), std::size(e->index));
    std::copy_n(index.begin(), n, e->index);
    e->oid_index.len = n;
    e->oid_index.oids = e->index;
    return e;
}

// The entry a getter is given, as the table's own type.
template <class E>
const E& mib_row(const void* entry) {
    return *static_cast<const E*>(entry);
}

// ---------------------------------------------------------------------------------------------
// Typed tables.

// What the cache's free callback does with the rows.
enum class MibRows {
    rebuilt,  // the free callback empties the container: every load builds the rows afresh
    kept,     // rows stay across loads (found again with mib_row_find_or_add); they are freed
              // only when the table is unregistered
};

// The definition of a table whose rows are E: an entry struct that starts with
// `netsnmp_index oid_index` followed by `oid index[N]` (N INTEGER index sub-identifiers).
// Fields are named (designated initialisers, in this order); what is left out takes its default.
// A definition lives as long as the program (a namespace-scope constant).
template <class E>
struct MibTableOf {
    const char* name;  // registration name; every message and debug token carries it
    MibOid tableOid;
    unsigned lastColumn = 0;  // columns run from 1 to this; 0: the highest column listed
    int cacheTimeout = 0;     // seconds of the suite's clock a load stays valid
    unsigned cacheFlags = 0;  // NETSNMP_CACHE_* flags
    int modes = 0;            // added to the read-only mode (HANDLER_CAN_NOT_CREATE, ...)
    const char* containerName = nullptr;  // diagnostic name of the table's own container
    // The shared container of a data-access module; null: a container of the table's own,
    // found as "<name>:table_container".
    netsnmp_container* (*sharedContainer)() = nullptr;
    // Fills the container from the data source; what it returns is not looked at.
    int (*load)(netsnmp_container* container) = nullptr;
    // Empties the container and frees its entries; null: every entry is released with free().
    void (*unload)(netsnmp_container* container) = nullptr;
    MibRows rows = MibRows::rebuilt;
    bool loadAtStart = false;  // exactly one load right after registration (see above)
    std::initializer_list<MibColumn> columns;
    bool (*busy)() = nullptr;  // true while the group's lock is taken (see above)
};

namespace mib_detail {

template <class T>
struct Member;
template <class C, class M>
struct Member<M C::*> {
    using Entry = C;
    using Type = M;
};
template <auto M>
using EntryOf = typename Member<decltype(M)>::Entry;
template <auto M>
using TypeOf = typename Member<decltype(M)>::Type;

template <class F>
struct Computed;
template <class E>
struct Computed<void (*)(const E&, MibValue&)> {
    using Entry = E;
};

template <auto M>
const TypeOf<M>& field(const void* e) {
    return static_cast<const EntryOf<M>*>(e)->*M;
}

template <auto M>
void getInteger(const void* e, MibValue& v) {
    v.integer(static_cast<long>(field<M>(e)));
}

template <auto M>
void getText(const void* e, MibValue& v) {
    const auto& a = field<M>(e);
    v.bytes(a, strnlen(a, std::size(a)));
}

template <auto M>
void getOctets(const void* e, MibValue& v) {
    v.bytes(&field<M>(e), sizeof(TypeOf<M>));
}

template <auto M, auto L>
void getOctetsLength(const void* e, MibValue& v) {
    size_t n = static_cast<size_t>(field<L>(e));
    v.bytes(&field<M>(e), std::min(n, sizeof(TypeOf<M>)));
}

template <auto M, auto L>
void getObjectId(const void* e, MibValue& v) {
    size_t n = std::min(static_cast<size_t>(field<L>(e)), std::size(field<M>(e)));
    v.bytes(&field<M>(e), n * sizeof(oid));
}

template <auto M>
void getCounter64(const void* e, MibValue& v) {
    uint64_t n = static_cast<uint64_t>(field<M>(e));
    struct counter64 c;
    c.high = static_cast<u_long>(n >> 32);
    c.low = static_cast<u_long>(n & 0xffffffffu);
    std::memcpy(v.buffer, &c, sizeof c);
    v.bytes(v.buffer, sizeof c);
}

template <class E, size_t I>
void getIndex(const void* e, MibValue& v) {
    v.integer(static_cast<long>(static_cast<const E*>(e)->index[I]));
}

template <auto F>
void getComputed(const void* e, MibValue& v) {
    F(*static_cast<const typename Computed<decltype(F)>::Entry*>(e), v);
}

}  // namespace mib_detail

// Column makers: one line per column, straight from a member of the entry.
namespace mib {

// An integer member (any integral or enum type): INTEGER, or Gauge32, Counter32, TimeTicks,
// Unsigned32 as type says.
template <auto M>
constexpr MibColumn integer(unsigned column, u_char type = ASN_INTEGER) {
    static_assert(
        std::is_integral_v<mib_detail::TypeOf<M>> || std::is_enum_v<mib_detail::TypeOf<M>>,
        "an integer column reads an integer member");
    return {column, type, mib_detail::getInteger<M>};
}

// A zero-terminated char array: its text without the zero (never past the array).
template <auto M>
constexpr MibColumn text(unsigned column) {
    static_assert(std::is_array_v<mib_detail::TypeOf<M>>, "a text column reads a char array");
    return {column, ASN_OCTET_STR, mib_detail::getText<M>};
}

// A fixed-size member served whole (a MAC address, a byte array).
template <auto M>
constexpr MibColumn octets(unsigned column, u_char type = ASN_OCTET_STR) {
    return {column, type, mib_detail::getOctets<M>};
}

// A byte array with its length in another member (cut to the array).
template <auto M, auto L>
constexpr MibColumn octets(unsigned column, u_char type = ASN_OCTET_STR) {
    return {column, type, mib_detail::getOctetsLength<M, L>};
}

// An IPv4 address held in network byte order (in_addr_t, uint32_t or unsigned char[4]).
template <auto M>
constexpr MibColumn ipAddress(unsigned column) {
    static_assert(sizeof(mib_detail::TypeOf<M>) == 4, "an IP address has four octets");
    return {column, ASN_IPADDRESS, mib_detail::getOctets<M>};
}

// An OID held as an oid array with its sub-identifier count in another member.
template <auto M, auto L>
constexpr MibColumn objectId(unsigned column) {
    return {column, ASN_OBJECT_ID, mib_detail::getObjectId<M, L>};
}

// A 64-bit counter member.
template <auto M>
constexpr MibColumn counter64(unsigned column) {
    return {column, ASN_COUNTER64, mib_detail::getCounter64<M>};
}

// Index sub-identifier I of the entry, served as an INTEGER column.
template <class E, size_t I = 0>
constexpr MibColumn index(unsigned column) {
    static_assert(I < std::extent_v<decltype(E::index)>, "no such index sub-identifier");
    return {column, ASN_INTEGER, mib_detail::getIndex<E, I>};
}

// The same value in every row.
constexpr MibColumn constant(unsigned column, long value, u_char type = ASN_INTEGER) {
    return {column, type, nullptr, value, nullptr};
}
constexpr MibColumn constantText(unsigned column, const char* value) {
    return {column, ASN_OCTET_STR, nullptr, 0, value};
}

// A computed column: F is `void f(const Entry&, MibValue&)`; setting no value answers
// noSuchObject for the cell.
template <auto F>
constexpr MibColumn computed(unsigned column, u_char type) {
    return {column, type, mib_detail::getComputed<F>};
}

}  // namespace mib

// The untyped definition of a typed table (index count from the entry's index array).
template <class E>
MibTableDef mib_table_def(const MibTableOf<E>& t) {
    static_assert(std::is_standard_layout_v<E> && std::is_trivially_copyable_v<E>,
                  "table entries are plain records");
    static_assert(offsetof(E, oid_index) == 0, "an entry starts with its index descriptor");
    unsigned last = t.lastColumn;
    for (const MibColumn& c : t.columns) last = t.lastColumn != 0 ? last : std::max(last, c.column);
    MibTableDef d{};
    d.name = t.name;
    d.tableOid = t.tableOid.ids;
    d.tableOidLen = t.tableOid.len;
    d.indexCount = static_cast<int>(std::extent_v<decltype(E::index)>);
    d.lastColumn = last;
    d.cacheTimeout = t.cacheTimeout;
    d.cacheFlags = t.cacheFlags;
    d.extraModes = t.modes;
    d.containerName = t.containerName;
    d.sharedContainer = t.sharedContainer;
    d.load = t.load;
    d.unload = t.unload;
    d.columns = t.columns.begin();
    d.columnCount = t.columns.size();
    d.keepRows = t.rows == MibRows::kept;
    d.loadAtStart = t.loadAtStart;
    d.busy = t.busy;
    return d;
}

// Registers a definition under a key (the definition's address): 0, or -1 as
// mib_table_register.
int mib_table_register_keyed(const MibTableDef& def, const void* key);
int mib_table_unregister_keyed(const void* key);

template <class E>
int mib_table_register(const MibTableOf<E>& t) {
    return mib_table_register_keyed(mib_table_def(t), &t);
}

template <class E>
int mib_table_unregister(const MibTableOf<E>& t) {
    return mib_table_unregister_keyed(&t);
}

// The value of one cell as the table's handler computes it: false when the column is not
// defined or sets no value (noSuchObject).
bool mib_column_value(const MibTableDef& def, const void* entry, unsigned column, MibValue& out);

template <class E>
bool mib_table_cell(const MibTableOf<E>& t, const E& entry, unsigned column, MibValue& out) {
    return mib_column_value(mib_table_def(t), &entry, column, out);
}

// The row of a container with the given index, or null.
void* mib_row_find_raw(netsnmp_container* container, const oid* index, size_t len);

template <class E>
E* mib_row_find(netsnmp_container* container, std::initializer_list<oid> index) {
    return static_cast<E*>(mib_row_find_raw(container, index.begin(), index.size()));
}

// The row with the given index, added (zero-filled, index set) when it is not there yet. Null
// when out of memory or the container refuses it.
template <class E>
E* mib_row_find_or_add(netsnmp_container* container, std::initializer_list<oid> index) {
    if (E* e = mib_row_find<E>(container, index)) return e;
    E* e = mib_entry_new<E>(index);
    if (e == nullptr) return nullptr;
    if (CONTAINER_INSERT(container, e) != 0) {
        std::free(e);
        return nullptr;
    }
    return e;
}
