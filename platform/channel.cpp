#include "platform/channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "toolkit/support.h"
#include "platform/host_log.h"
#include "platform/host_root.h"

namespace {

// How long an open waits for the simulator's grant, in milliseconds.
constexpr int kGrantWaitMs = 10000;

// Errors of a socket whose peer is gone: the simulated processor was reset or stopped.
int channelError(int err) {
    return (err == EPIPE || err == ECONNRESET || err == ENOTCONN) ? ENODEV : err;
}

int openSocketNode(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // Neither the connect nor a write waits on a simulator that does not take them, and a read
    // is one blocking receive that the socket itself times out (no poll before it).
    timeval limit{kZarnioReadTimeoutMs / 1000, (kZarnioReadTimeoutMs % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    auto fail = [fd](int err) {
        close(fd);
        errno = err;
        return -1;
    };
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return fail(errno);

    pollfd p{fd, POLLIN, 0};
    int n;
    do {
        n = poll(&p, 1, kGrantWaitMs);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return fail(errno);
    if (n == 0) return fail(ETIMEDOUT);

    uint8_t grant[4];
    ssize_t got;
    do {
        got = recv(fd, grant, sizeof grant, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return fail(channelError(errno));
    if (got != static_cast<ssize_t>(sizeof grant)) return fail(ENODEV);
    uint32_t code = le32_get(grant);
    if (code != 0) return fail(static_cast<int>(code));
    return fd;
}

// What each descriptor opened here is, decided once by the open: the packet paths look it up
// instead of asking the kernel on every read and write. Descriptors the table does not know
// (beyond its size, or made elsewhere, as tests do) are asked with fstat.
enum class Kind : unsigned char { Unknown, Driver, Simulated };
constexpr int kTrackedFds = 1024;
Kind g_fdKind[kTrackedFds];
// The channel number each simulated descriptor was opened on, for the log.
signed char g_fdChannel[kTrackedFds];

Kind kindOf(int fd) {
    if (fd >= 0 && fd < kTrackedFds && g_fdKind[fd] != Kind::Unknown) return g_fdKind[fd];
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode) ? Kind::Simulated : Kind::Driver;
}

void noteKind(int fd, Kind kind) {
    if (fd >= 0 && fd < kTrackedFds) g_fdKind[fd] = kind;
}

void noteChannel(int fd, const char* hostNode) {
    if (fd < 0 || fd >= kTrackedFds) return;
    std::string_view node(hostNode);
    size_t digits = node.find_last_not_of("0123456789");
    int chan = -1;
    oru_parse(node.substr(digits == std::string_view::npos ? 0 : digits + 1), chan);
    g_fdChannel[fd] = static_cast<signed char>(chan >= 0 && chan < 128 ? chan : -1);
}

void logTimeout(int fd, const char* what) {
    int chan = fd >= 0 && fd < kTrackedFds ? g_fdChannel[fd] : -1;
    char msg[160];
    oru_format(msg, sizeof msg, "zarnio: %s on channel %d timed out after %d ms", what, chan,
               kZarnioReadTimeoutMs);
    hostLogWrite(program_invocation_short_name, LOG_PID, LOG_DAEMON, LOG_ERR, msg);
}

}  // namespace

std::string zarnioNodePath(int n) {
    return std::string(kZarnioNodeBase) + std::to_string(n);
}

bool zarnioIsSimulated(int fd) {
    return kindOf(fd) == Kind::Simulated;
}

int zarnioOpen(const char* hostNode) {
    std::string path = hostPath(hostNode);
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
        int fd = openSocketNode(path);
        noteChannel(fd, hostNode);
        noteKind(fd, Kind::Simulated);
        return fd;
    }
    int fd = open(path.c_str(), O_RDWR | O_EXCL | O_CLOEXEC);
    noteKind(fd, Kind::Driver);
    return fd;
}

void zarnioClose(int fd) {
    if (fd < 0) return;
    noteKind(fd, Kind::Unknown);
    close(fd);
}

ssize_t zarnioWrite(int fd, const void* buf, size_t len) {
    if (!zarnioIsSimulated(fd)) return write(fd, buf, len);
    ssize_t n = send(fd, buf, len, MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        logTimeout(fd, "write");
        errno = ETIMEDOUT;
        return -1;
    }
    if (n < 0) errno = channelError(errno);
    return n;
}

int zarnioReadPacket(int fd, void* buf) {
    Kind kind = fd >= 0 && fd < kTrackedFds ? g_fdKind[fd] : Kind::Unknown;
    if (kind == Kind::Unknown) kind = kindOf(fd);
    if (kind == Kind::Driver) return ioctl(fd, kZarnioReadPacket, buf);
    ssize_t n;
    if (fd >= 0 && fd < kTrackedFds && g_fdKind[fd] == Kind::Simulated) {
        // Opened here: the socket's receive time-out bounds the one blocking receive.
        do {
            n = recv(fd, buf, kZarnioMaxPacket, 0);
        } while (n < 0 && errno == EINTR);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            logTimeout(fd, "read");
            errno = ETIMEDOUT;
            return -1;
        }
    } else {
        // A socket made elsewhere has no time-out of ours: wait with poll.
        pollfd p{fd, POLLIN, 0};
        int ready;
        do {
            ready = poll(&p, 1, kZarnioReadTimeoutMs);
        } while (ready < 0 && errno == EINTR);
        if (ready == 0) {
            logTimeout(fd, "read");
            errno = ETIMEDOUT;
            return -1;
        }
        n = recv(fd, buf, kZarnioMaxPacket, MSG_DONTWAIT);
    }
    if (n == 0) {
        errno = ENODEV;  // the simulator closed the connection: a reset
        return -1;
    }
    if (n < 0) {
        errno = channelError(errno);
        return -1;
    }
    return static_cast<int>(n);
}
