#include "health/keln_trace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "common/utils.h"
#include "platform/host_root.h"

namespace {
constexpr const char kTraceFlag[] = "/tmp/keln.text";
}  // namespace

bool keln_trace_enabled() {
    struct stat st;
    return lstat(hostPath(kTraceFlag).c_str(), &st) == 0 && st.st_uid == 0;
}

void keln_trace(const char* format, ...) {
    if (!keln_trace_enabled()) return;
    char msg[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(msg, sizeof msg, format, ap);
    va_end(ap);
    int fd = ::open(hostPath(kKelnTraceFile).c_str(),
                    O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        char line[1100];
        int n = std::snprintf(line, sizeof line, "%s: %s", _getTime(), msg);
        if (n > 0) {
            ssize_t w = ::write(fd, line, std::min(static_cast<size_t>(n), sizeof line - 1));
            (void)w;
        }
    }
    ::close(fd);
}
