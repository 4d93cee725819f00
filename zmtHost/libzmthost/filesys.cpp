#include "zmtHost/libzmthost/filesys.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/wait.h>

#include "common/utils.h"
#include "platform/command.h"

namespace {

constexpr long kMiB = 1048576;

// Splits off the next blank-separated word of line.
std::string_view nextWord(std::string_view& line) {
    size_t start = line.find_first_not_of(" \t\r\n\v\f");
    if (start == std::string_view::npos) {
        line = {};
        return {};
    }
    line.remove_prefix(start);
    size_t end = std::min(line.find_first_of(" \t\r\n\v\f"), line.size());
    std::string_view word = line.substr(0, end);
    line.remove_prefix(end);
    return word;
}

void copyWord(char* dst, size_t size, std::string_view word) {
    size_t n = std::min(word.size(), size - 1);
    std::memcpy(dst, word.data(), n);
    dst[n] = '\0';
}

long long wordNumber(std::string_view word) {
    std::string text(word);
    return std::strtoll(text.c_str(), nullptr, 10);
}

// Says in the system log why "df" gave no table, once per change of its outcome (a load runs
// at most once per cache timeout, and a host without "df" stays without it).
void logDfStatus(int status) {
    static int last = 0;
    if (status == last) return;
    last = status;
    if (status == 0) {
        oru_syslog("filesys_table: \"df\" works again\n");
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
        oru_syslog("filesys_table: \"df\" not found on this host: no file systems\n");
    } else if (WIFEXITED(status)) {
        oru_syslog("filesys_table: \"df\" failed with exit status %d\n", WEXITSTATUS(status));
    } else {
        oru_syslog("filesys_table: \"df\" ended abnormally (status %d)\n", status);
    }
}

hostFsEntry* newEntry(long row) {
    auto* e = mib_entry_new<hostFsEntry>({static_cast<oid>(row)});
    if (e == nullptr) return nullptr;
    e->sizeMB = e->usedMB = e->availMB = -1;
    std::fill(std::begin(e->spare), std::end(e->spare), -1L);
    e->percentUsed = -1;
    return e;
}

}  // namespace

bool hostFs_parse_line(std::string_view line, hostFsEntry* e) {
    std::string_view w[6];
    for (auto& word : w) {
        word = nextWord(line);
        if (word.empty()) return false;
    }
    copyWord(e->fsName, sizeof e->fsName, w[0]);
    copyWord(e->mountPoint, sizeof e->mountPoint, w[5]);
    e->sizeMB = static_cast<long>(wordNumber(w[1]) / kMiB);
    e->usedMB = static_cast<long>(wordNumber(w[2]) / 1024 / 1024);
    e->availMB = static_cast<long>(wordNumber(w[3]) / 1024 / 1024);
    std::string percent(w[4].substr(0, w[4].size() - 1));
    e->percentUsed = static_cast<int>(std::strtol(percent.c_str(), nullptr, 10));
    return true;
}

netsnmp_container* netsnmp_hostFs_table_container() {
    static netsnmp_container* container = nullptr;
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
    char buf[3072];
    bool header = true;
    bool continuation = false;  // the rest of a line longer than one read
    long row = -1;
    while (df.getline(buf, sizeof buf)) {
        bool piece = continuation;
        continuation = std::strchr(buf, '\n') == nullptr && !std::feof(df.stream());
        if (piece) continue;
        if (header) {
            header = false;
            continue;
        }
        hostFsEntry* e = newEntry(row + 1);
        if (e == nullptr) {
            std::fprintf(stderr, "Unable to allocate an entry for filesys table !!\n");
            df.close();
            return -1;
        }
        if (!hostFs_parse_line(buf, e)) {
            std::free(e);
            continue;
        }
        ++row;
        if (CONTAINER_INSERT(container, e) != 0) std::free(e);
    }
    logDfStatus(df.close());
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
