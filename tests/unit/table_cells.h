// Reading a table's cells in unit tests: the entries of a container in index order and the
// value a column's getter gives for one of them.
#pragma once

#include <string>
#include <vector>

#include "agent/mib_table.h"

inline MibValue tableCell(const MibTableDef& def, const void* entry, unsigned column) {
    MibValue v;
    for (size_t i = 0; i < def.columnCount; ++i) {
        if (def.columns[i].column == column) def.columns[i].get(entry, v);
    }
    return v;
}

inline std::string cellText(const MibTableDef& def, const void* entry, unsigned column) {
    MibValue v = tableCell(def, entry, column);
    return std::string(static_cast<const char*>(v.data), v.length);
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
