// A throw-away host root for fuzz targets whose code logs: the system log there is a link to
// /dev/null (the log writer opens it without following links, so nothing is written). Made on
// first use, removed at exit.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/host_root.h"

inline void fuzzHostRoot() {
    static std::string root;
    if (!root.empty()) return;
    char tmpl[] = "/tmp/oru.XXXXXX";
    if (mkdtemp(tmpl) == nullptr) std::abort();
    root = tmpl;
    for (const char* d : {"/var", "/var/log", "/tmp"}) mkdir((root + d).c_str(), 0755);
    if (symlink("/dev/null", (root + "/var/log/syslog.log").c_str()) != 0) std::abort();
    setenv("ORU_HOST_ROOT", root.c_str(), 1);
    hostRootReload();
    std::atexit([] {
        unlink((root + "/var/log/syslog.log").c_str());
        for (const char* d : {"/var/log", "/var", "/tmp", ""}) rmdir((root + d).c_str());
    });
}
