/*
 * Sends one message to syslog or, under a host root, appends it as one stamped line to a file
 * below that root. The log is opened and closed within the call, and a failed open or write is not
 * reported.
 */
#include "platform/host_log.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/clock.h"
#include "platform/host_root.h"

void hostLogWrite(const char* ident, int option, int facility, int priority, const char* msg) {
    if (msg == nullptr) return;
    if (!hostSimulated()) {
        openlog(ident, option, facility);
        syslog(priority, "%s", msg);
        closelog();
        return;
    }
    // Same mask semantics as syslog(): a priority outside the mask is dropped.
    int mask = setlogmask(0);
    // setlogmask(0) only reads the mask. With LOG_UPTO(LOG_ERR) set, the mask is 0x0f and
    // LOG_INFO's bit is 0x40, so that message is dropped.
    if ((mask & LOG_MASK(LOG_PRI(priority))) == 0) return;

    std::string path = hostPath("/var/log/syslog.log");
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return;
    time_t now = oruTime();
    struct tm tmv;
    localtime_r(&now, &tmv);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &tmv);
    std::string line = stamp;
    line += ' ';
    line += ident != nullptr ? ident : "";
    if (option & LOG_PID) line += "[" + std::to_string(getpid()) + "]";
    line += ": ";
    // Trailing line ends are cut because one is added below; "done\n" would otherwise leave a
    // blank line.
    size_t len = std::strlen(msg);
    while (len > 0 && (msg[len - 1] == '\n' || msg[len - 1] == '\r')) --len;
    line.append(msg, len);
    line += '\n';
    // One write per line keeps concurrent writers' lines whole.
    ssize_t w = write(fd, line.data(), line.size());
    (void)w;
    close(fd);
}
