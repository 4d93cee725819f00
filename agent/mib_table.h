// The agent's tables: one conceptual MIB table on the library's helpers. A table is a handler
// registration, a sorted container of entries (one per row), a cache whose load callback fills
// the container from the table's data source, and a GET handler that answers column by column
// from the row the helpers have found.
//
// A table gives only what differs: a MibTableDef with its name, OID, index count, last column,
// cache timeout and flags, its container (its own, or the shared one of a data-access module),
// its load function and its column table.
#pragma once

// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>
// clang-format on

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <initializer_list>
#include <iterator>
#include <type_traits>

// The value of one cell, set by a column's getter. A getter that sets nothing makes the cell
// answer noSuchObject.
struct MibValue {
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

struct MibColumn {
    unsigned column;
    u_char type;  // ASN_INTEGER, ASN_OCTET_STR, ASN_GAUGE, ...
    void (*get)(const void* entry, MibValue& value);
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
