// What the iSCSI tables' files share: the start of every load and the rows' containers.
#pragma once

#include <array>
#include <cstdlib>
#include <tuple>
#include <vector>

#include "zmtiScsi/zmtiScsi.h"

// Checks that the group is initialised and takes the mutex, then refreshes the data: false
// (logged with the load's name, "iscsiInstance" ...) when the load has nothing to do.
bool iscsi_load_begin(const char* what);

// A container of the group's own, found once under "<table>:table_container".
netsnmp_container* iscsi_container(netsnmp_container** slot, const char* table,
                                   const char* diagnosticName);

// Every row of a container (the container may change while the list is used).
std::vector<void*> iscsi_rows(netsnmp_container* container);

// The cache every table of the group uses.
constexpr unsigned kIscsiCacheTimeout = 120;
constexpr unsigned kIscsiCacheFlags = 31;

// Brings a container of kept rows in line with the current records. A row matching a record
// not yet taken is refreshed with it (fill); a row matching none is removed, gone(row) just
// before. A record no row matched gets a new row under prefix(record) (an std::array of index
// parts) and its index, or the next free index where an old row still holds that one; the row
// is filled, then placed(row, record, index) sets the row's own index fields.
template <class E, class R, class Prefix, class Matches, class Fill, class Gone, class Placed>
void iscsi_rows_merge(netsnmp_container* c, std::vector<R>& records, Prefix prefix, Matches matches,
                      Fill fill, Gone gone, Placed placed) {
    if (c == nullptr) return;
    for (R& r : records) r.seen = false;
    for (void* p : iscsi_rows(c)) {
        E* row = static_cast<E*>(p);
        R* match = nullptr;
        for (R& r : records) {
            if (!r.seen && matches(*row, r)) {
                match = &r;
                break;
            }
        }
        if (match != nullptr) {
            fill(*row, *match);
            match->seen = true;
            continue;
        }
        gone(*row);
        CONTAINER_REMOVE(c, row);
        std::free(row);
    }
    for (R& r : records) {
        if (r.seen) continue;
        const auto parts = prefix(r);
        auto find = [&](oid index) {
            return std::apply([&](auto... k) { return mib_row_find<E>(c, {k..., index}); }, parts);
        };
        auto add = [&](oid index) {
            return std::apply(
                [&](auto... k) {
                    return mib_row_find_or_add<E>(c, {k..., index});
                },
                parts);
        };
        oid index = r.index;
        while (find(index) != nullptr) ++index;
        E* row = add(index);
        if (row == nullptr) continue;
        fill(*row, r);
        r.seen = true;
        placed(*row, r, index);
    }
}

// The empty OBJECT IDENTIFIER value of the tables' OID columns.
void iscsi_null_oid(const void* entry, MibValue& v);
