#include "zmtHost/libzmthost/swrun.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "toolkit/support.h"
#include "platform/command.h"

namespace {

// A field of at most max characters.
template <size_t N>
size_t copyText(char (&dst)[N], std::string_view src, size_t max) {
    // The size given to oru_copy() counts the terminating zero, hence max + 1; N caps it at the
    // array. With max 63 and a char[64] the size is 64.
    return oru_copy(dst, std::min(N, max + 1), src);
}

}  // namespace

int swrun_ps_header(std::string_view header) {
    // -1 makes the reader give up, while 0 is still accepted as a column.
    if (header.find("WID") == std::string_view::npos) return -1;
    size_t at = header.find("Command");
    return at == std::string_view::npos ? 0 : static_cast<int>(at);
}

bool swrun_ps_line(std::string_view line, size_t commandColumn, psWorld* out) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    // rest is consumed word by word, while line stays whole because commandColumn counts from its
    // start. With column 16, "1001  2001  sh  /bin/sh -c ls" gives world 1001, cartel 2001, name
    // "sh", path "/bin/sh" and parameters "-c ls".
    std::string_view rest = line;
    // Filled locally and copied out at the end, so *out is untouched when the line is rejected.
    psWorld w{};
    if (!oru_parse(oru_next_word(rest), w.worldId)) return false;
    if (!oru_parse(oru_next_word(rest), w.cartelId)) return false;
    w.name = oru_next_word(rest);
    if (w.name.empty()) return false;
    // A line that ends before the command column is still a valid world, with empty path and
    // params. The test also keeps substr() from throwing on a start beyond the end.
    if (commandColumn < line.size()) {
        std::string_view cmd = line.substr(commandColumn);
        // find() returns npos when there is no blank; min() turns that into the rest of the line.
        size_t end = std::min(cmd.find(' '), cmd.size());
        w.path = cmd.substr(0, end);
        cmd.remove_prefix(end);
        // Exactly one blank introduces parameters. Two or more mean that the command has ended, so
        // "/bin/sh  x" has the path "/bin/sh" and no parameters.
        if (cmd.size() >= 2 && cmd[0] == ' ' && cmd[1] != ' ') {
            cmd.remove_prefix(1);
            w.params = cmd.substr(0, std::min(cmd.find("  "), cmd.size()));
        }
    }
    *out = w;
    return true;
}

bool swrun_listed(const psWorld& w) {
    return w.cartelId != 0 && !w.name.empty();
}

bool swrun_indexable(const psWorld& w) {
    return w.worldId > 0 && w.worldId <= 2147483647L;
}

// Once the command has started, every way out of the loop reaches ps.close(). Output without any
// line leaves column at -1 and is reported as badHeader, like a heading without "WID".
PsRead swrun_read_ps(const std::function<bool(const psWorld&)>& add) {
    HostCmd ps = HostCmd::shell("ps -cCu");
    if (!ps.ok()) return PsRead::noCommand;
    char buf[1024];
    int column = -1;
    PsRead result = PsRead::ok;
    while (ps.readLine(buf, sizeof buf)) {
        if (column < 0) {
            // Only the first line is tried as the heading. From then on column is 0 or more, which
            // makes the cast to size_t below valid.
            column = swrun_ps_header(buf);
            if (column < 0) break;
            continue;
        }
        psWorld w;
        // Unparsable or unlisted lines are skipped without ending the read.
        if (!swrun_ps_line(buf, static_cast<size_t>(column), &w) || !swrun_listed(w)) continue;
        // The views in w point into buf, which the next readLine() overwrites, so add must copy
        // whatever it wants to keep.
        if (!add(w)) {
            result = PsRead::stopped;
            break;
        }
    }
    ps.close();
    return column < 0 ? PsRead::badHeader : result;
}

// ----- hrSWRunTable -----

hrSWRunEntry* hrSWRun_entry_new(const psWorld& w) {
    auto* e = mib_entry_new<hrSWRunEntry>({static_cast<oid>(w.worldId)});
    if (e == nullptr) return nullptr;
    e->nameLen = copyText(e->name, w.name, 63);
    e->pathLen = copyText(e->path, w.path, 127);
    e->paramsLen = copyText(e->params, w.params, 127);
    // Only the length is set: the two parts of runId are not written here, so the 0.0 they stand
    // for relies on the entry starting out zeroed.
    e->runIdLen = 2;
    e->runType = 4;
    e->runStatus = 1;
    return e;
}

int netsnmp_arch_hrSWRun_container_load(netsnmp_container* container) {
    bool noMemory = false;
    PsRead r = swrun_read_ps([&](const psWorld& w) {
        if (!swrun_indexable(w)) return true;
        hrSWRunEntry* e = hrSWRun_entry_new(w);
        if (e == nullptr) {
            noMemory = true;
            return false;
        }
        // A world ID listed twice keeps its first row.
        if (CONTAINER_INSERT(container, e) != 0) std::free(e);
        return true;
    });
    switch (r) {
        case PsRead::noCommand:
            snmp_log(LOG_ERR, "hrSWRun_container: Unable to popen\n");
            return -1;
        case PsRead::badHeader:
            DEBUGMSGTL(("hrSWRun",
                        "hrSWRun: Unexpected contents in popen buffer.  "
                        "netsnmp_arch_hrSWRun_container_load() Failed.\n"));
            return -1;
        default:
            break;
    }
    if (noMemory) {
        DEBUGMSGTL(("hrSWRun", "hrSWRun: Unable to allocate entry for hrSWRun container"));
        return -1;
    }
    DEBUGMSGTL(("hrSWRun", "hrswrun: loaded %d sw running entries into the container\n",
                static_cast<int>(CONTAINER_SIZE(container))));
    return 0;
}

// ----- zmtHoSwRunning -----

swrunEntry* swrun_entry_new(long number, const psWorld& w) {
    auto* e = mib_entry_new<swrunEntry>({static_cast<oid>(number)});
    if (e == nullptr) return nullptr;
    // One character more than hrSWRunTable keeps: a world name of 70 characters is cut to 64 here
    // and to 63 there.
    copyText(e->name, w.name, 64);
    e->int6 = 1;
    e->int7 = 2;
    e->int8 = e->int9 = e->int10 = 1;
    e->int12 = 2;
    e->int13 = 1;
    e->int15 = 1;
    // The row index is only a running number, so the world ID is carried as text. A 64-bit long
    // needs at most 20 characters and a terminator, which fits the 24 bytes.
    std::snprintf(e->worldId, sizeof e->worldId, "%ld", w.worldId);
    return e;
}

netsnmp_container* netsnmp_swrun_table_container() {
    static netsnmp_container* container = nullptr;
    if (container == nullptr) {
        container = netsnmp_container_find("swrun_table:binary_array");
        if (container != nullptr) container->container_name = strdup("swrun_table container");
        DEBUGMSGTL(("swrun_table:container", "container %p\n", static_cast<void*>(container)));
    }
    return container;
}

int netsnmp_arch_swrun_container_load(netsnmp_container* container) {
    long number = 0;
    bool noMemory = false;
    PsRead r = swrun_read_ps([&](const psWorld& w) {
        // The number follows the order of the listing, so a world may get another row number at
        // the next load.
        swrunEntry* e = swrun_entry_new(number + 1, w);
        if (e == nullptr) {
            noMemory = true;
            return false;
        }
        // Raised before the insert, so an entry the container refuses still uses up its number and
        // leaves a gap.
        ++number;
        // A refused entry is not owned by the container and has to be freed here.
        if (CONTAINER_INSERT(container, e) != 0) std::free(e);
        return true;
    });
    const char* token = "swrun_table:container:load";
    switch (r) {
        case PsRead::noCommand:
            DEBUGMSGTL((token, "swrun: Unable to popen\n"));
            return -1;
        case PsRead::badHeader:
            DEBUGMSGTL((token,
                        "swrun: Unexpected contents in popen buffer.  "
                        "netsnmp_arch_swrun_container_load() Failed.\n"));
            return -1;
        default:
            break;
    }
    if (noMemory) {
        DEBUGMSGTL((token, "swrun: Unable to allocate entry for hrSWRun container"));
        return -1;
    }
    DEBUGMSGTL((token, "swrun: loaded %d sw running entries into the container\n",
                static_cast<int>(CONTAINER_SIZE(container))));
    return 0;
}

void netsnmp_swrun_table_container_free_items(netsnmp_container* container) {
    if (container == nullptr) {
        snmp_log(LOG_ERR, "invalid container for netsnmp_swrun_table_container_free_items\n");
        return;
    }
    // Removes the rows but keeps the container, since the static pointer in
    // netsnmp_swrun_table_container() goes on handing it out.
    mib_table_clear(container);
}
