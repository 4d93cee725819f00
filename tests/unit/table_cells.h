// Reading a table's cells in unit tests: the entries of a container in index order and the
// value a column gives for one of them.
#pragma once

#include <string>
#include <vector>

#include "agent/mib_table.h"

template <class E>
MibValue tableCell(const MibTableOf<E>& t, const E* entry, unsigned column) {
    MibValue v;
    if (!mib_table_cell(t, *entry, column, v)) v.isSet = false;
    return v;
}

template <class E>
std::string cellText(const MibTableOf<E>& t, const E* entry, unsigned column) {
    MibValue v = tableCell(t, entry, column);
    return v.isSet ? std::string(static_cast<const char*>(v.data), v.length) : std::string();
}

template <class E>
std::vector<const E*> containerRows(netsnmp_container* c) {
    std::vector<const E*> out;
    netsnmp_iterator* it = CONTAINER_ITERATOR(c);
    for (void* e = ITERATOR_FIRST(it); e != nullptr; e = ITERATOR_NEXT(it)) {
        out.push_back(static_cast<const E*>(e));
    }
    ITERATOR_RELEASE(it);
    return out;
}
