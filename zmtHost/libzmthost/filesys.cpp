#include "zmtHost/libzmthost/filesys.h"

#include <cstdio>
#include <cstring>

#include <sys/wait.h>

#include "agent/mib_rows.h"
#include "toolkit/support.h"
#include "common/utils.h"
#include "platform/command.h"

namespace {

constexpr long kMiB = 1048576;

// Says in the system log why "df" gave no table, once per change of its outcome (a load runs
// at most once per cache timeout, and a host without "df" stays without it).
void logDfStatus(int status) {
    // Starting at 0 means that a first successful load logs nothing.
    static int last = 0;
    if (status == last) return;
    last = status;
    if (status == 0) {
        oru_syslog("filesys_table: \"df\" works again\n");
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
        // 127 is the shell's status for a command it cannot find. The shell itself did start, so
        // this shows up at close() and not in df.ok().
        oru_syslog("filesys_table: \"df\" not found on this host: no file systems\n");
    } else if (WIFEXITED(status)) {
        oru_syslog("filesys_table: \"df\" failed with exit status %d\n", WEXITSTATUS(status));
    } else {
        oru_syslog("filesys_table: \"df\" ended abnormally (status %d)\n", status);
    }
}

// Every numeric field -1 until the line sets it.
void unset(hostFsEntry* e) {
    // The parser later sets the sizes and the percentage, but the counters stay at -1. Column 7,
    // the first counter minus the second, is therefore -1 - (-1) = 0.
    e->sizeMB = e->usedMB = e->availMB = -1;
    e->servedCounter = e->subtractedCounter = -1;
    e->unservedCounters[0] = e->unservedCounters[1] = -1;
    e->percentUsed = -1;
}

const MibRowParser<hostFsEntry> kDf = {
    .headerLines = 1,
    .lineMax = 3071,
    .prepare = unset,
    .parse = hostFs_parse_line,
};

}  // namespace

bool hostFs_parse_line(std::string_view line, hostFsEntry* e) {
    // All six words are collected before the entry is touched, so a short line changes nothing in
    // it. For example, "VMFS-6 1073741824 536870912 536870912 50% /vmfs/volumes/a" gives 1024, 512
    // and 512 MB and 50 percent.
    std::string_view w[6];
    for (auto& word : w) {
        word = oru_next_word(line);
        if (word.empty()) return false;
    }
    oru_copy(e->fsName, w[0]);
    oru_copy(e->mountPoint, w[5]);
    // The division is done in long long and narrowed afterwards, so a byte count beyond 32 bits
    // survives even where long has 32. Fractions of a megabyte are dropped.
    e->sizeMB = static_cast<long>(oru_leading<long long>(w[1]) / kMiB);
    e->usedMB = static_cast<long>(oru_leading<long long>(w[2]) / 1024 / 1024);
    e->availMB = static_cast<long>(oru_leading<long long>(w[3]) / 1024 / 1024);
    // Cuts off the last character, the percent sign. The word is known not to be empty here, so
    // size() - 1 cannot wrap around.
    e->percentUsed = oru_leading<int>(w[4].substr(0, w[4].size() - 1));
    return true;
}

netsnmp_container* netsnmp_hostFs_table_container() {
    static netsnmp_container* container = nullptr;
    // If the container cannot be created the pointer stays null, and the next call tries again.
    if (container == nullptr) {
        container = netsnmp_container_find("filesys_table:table_container");
        if (container != nullptr) container->container_name = strdup("filesys_table container");
    }
    return container;
}

int netsnmp_hostFs_table_container_load(netsnmp_container* container) {
    HostCmd df = HostCmd::shell("df");
    if (!df.ok()) {
        std::fprintf(stderr, "filesys_table: Unable to popen \n");
        return -1;
    }
    int rows = mib_rows_load(container, df, kDf);
    // Closed before rows is checked, so the exit status is recorded on the failure path too.
    logDfStatus(df.close());
    if (rows < 0) {
        std::fprintf(stderr, "Unable to allocate an entry for filesys table !!\n");
        return -1;
    }
    DEBUGMSGTL(("filesys", "loaded %d entries for filesys info \n",
                static_cast<int>(CONTAINER_SIZE(container))));
    return 0;
}

void netsnmp_hostFs_table_container_free_items(netsnmp_container* container) {
    if (container == nullptr) {
        snmp_log(LOG_ERR, "invalid container for netsnmp_hostFs_table_container_free_items\n");
        return;
    }
    mib_table_clear(container);
}
