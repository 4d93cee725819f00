// The row loader: fills a table's container from a host command's output, one entry per line.
//
//     const MibRowParser<hostFsEntry> kDf = {
//         .headerLines = 1,
//         .lineMax = 3071,
//         .prepare = fsDefaults,
//         .parse = hostFs_parse_line,
//     };
//     HostCmd df = HostCmd::shell("df");
//     mib_rows_load(container, df, kDf);
#pragma once

#include <cstdlib>
#include <string_view>
#include <vector>

#include "agent/mib_table.h"
#include "platform/command.h"

template <class E>
struct MibRowParser {
    int headerLines = 0;                  // lines skipped before the first row
    size_t lineMax = 1023;                // a longer line is cut to this and the rest of it dropped
    long firstRow = 0;                    // index[0] of the first row, counted up per row
    void (*prepare)(E* entry) = nullptr;  // before parse: defaults of what a line does not give
    // Fills the entry from one line (without its line end); the row index is already set and may
    // be changed. False: the line is no row and the entry is freed.
    bool (*parse)(std::string_view line, E* entry) = nullptr;
};

// Reads the command's output to the end and inserts one entry per line the parser accepts (an
// entry the container refuses is freed). The number of rows added, or -1 when the command did
// not start or memory ran out (the rows added so far stay).
template <class E>
int mib_rows_load(netsnmp_container* container, HostCmd& cmd, const MibRowParser<E>& p) {
    if (container == nullptr || !cmd.ok() || p.parse == nullptr) return -1;
    std::vector<char> line(p.lineMax + 1);
    int skip = p.headerLines;
    long row = p.firstRow;
    int added = 0;
    while (cmd.readLine(line.data(), line.size())) {
        if (skip > 0) {
            --skip;
            continue;
        }
        E* e = mib_entry_new<E>({static_cast<oid>(row)});
        if (e == nullptr) return -1;
        e->oid_index.len = std::size(e->index);
        if (p.prepare != nullptr) p.prepare(e);
        if (!p.parse(std::string_view(line.data()), e)) {
            std::free(e);
            continue;
        }
        ++row;
        if (CONTAINER_INSERT(container, e) != 0) {
            std::free(e);
            continue;
        }
        ++added;
    }
    return added;
}
