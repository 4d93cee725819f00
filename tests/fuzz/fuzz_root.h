// A host root for fuzz targets whose code logs: a fresh /tmp/oru.XXXXXX name whose directory
// is removed again at once, so that whatever the code writes under it (the system log) fails
// to open and nothing is left behind, however the fuzzer ends.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/host_root.h"

inline void fuzzHostRoot() {
    static bool done = false;
    if (done) return;
    char tmpl[] = "/tmp/oru.XXXXXX";
    if (mkdtemp(tmpl) == nullptr || rmdir(tmpl) != 0) std::abort();
    setenv("ORU_HOST_ROOT", tmpl, 1);
    hostRootReload();
    done = true;
}
