// The agent's link to the reverse proxy: while tevid_rev runs, a copy of every AgentX Notify PDU
// the agent sends goes to its socket as well.
// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>
#include <net-snmp/library/fd_event_manager.h>
// clang-format on

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "agent/agentx_link.h"
#include "agent/orud.h"
#include "common/rev_markers.h"
#include "common/utils.h"
#include "platform/host_root.h"

namespace {

constexpr const char* kRevProxySocket = "/opt/orud/sockets/agentx/tevid";
constexpr int kRevProxySendLimitSeconds = 5;

int g_revSocket = -1;
int g_revConnected = -1;

// The running marker's watch (rev_markers.h) is one of the library's event-loop descriptors: a
// marker that comes or goes ends the event wait, and the callback takes the new answer before
// that pass's upkeep. A pass asks the file system itself only while nothing is watched.
int g_watchFd = -1;
int g_running = 0;

void markerDirChanged(int, void*) {
    g_running = tevi_rev_running_watched();
}

int revProxyRunning() {
    if (g_watchFd >= 0 && tevi_rev_watching()) return g_running;
    g_running = tevi_rev_running_watched();
    int fd = tevi_rev_watch_fd();
    if (g_watchFd < 0 && fd >= 0 &&
        register_readfd(fd, markerDirChanged, nullptr) == FD_REGISTERED_OK) {
        g_watchFd = fd;
    }
    return g_running;
}

// The connected link is one of the library's event-loop descriptors as well (see linkReadable).
bool g_linkWatched = false;

void closeRevProxy() {
    if (g_linkWatched) unregister_readfd(g_revSocket);
    g_linkWatched = false;
    if (g_revSocket != -1) close(g_revSocket);
    g_revSocket = -1;
    g_revConnected = -1;
}

void linkReadable(int, void*);

int tevid_rev_connect() {
    debugMsg("orud-rev:  tevid_rev_connect: start.\n");
    if (g_revSocket == -1) {
        debugMsg("orud-rev:  tevid_rev_connect: Open socket...\n");
        g_revSocket = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (g_revSocket < 0) {
            g_revSocket = -1;
            return 0;
        }
        // Neither the connect nor a copy waits on a reverse proxy that does not take it.
        timeval limit{kRevProxySendLimitSeconds, 0};
        setsockopt(g_revSocket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    }
    if (g_revConnected != -1) return 0;
    struct sockaddr_un addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    std::string path = hostPath(kRevProxySocket);
    if (path.size() < sizeof addr.sun_path) {
        std::memcpy(addr.sun_path, path.c_str(), path.size());
        g_revConnected =
            connect(g_revSocket, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) == 0 ? 0
                                                                                              : -1;
    }
    if (g_revConnected != 0) {
        oru_syslog("tevid_rev_connect: Client Connect FAILED!\n");
        closeRevProxy();
        return 0;
    }
    oru_syslog("Connected to TEVI Reverse Proxy.\n");
    g_linkWatched = register_readfd(g_revSocket, linkReadable, nullptr) == FD_REGISTERED_OK;
    return 0;
}

// Observer of the AgentX transport (agentx_link.h): called with every complete encoded
// Notify PDU just before the transport sends it to the master, so the reverse proxy receives
// the same bytes, in one write, ahead of the master. MSG_NOSIGNAL keeps a reverse proxy that
// went away from killing the agent with SIGPIPE; the result is ignored either way.
void copyNotifyToRevProxy(const unsigned char* pdu, size_t len) {
    DEBUGMSGTL(("orud-rev", "Detected AgentX Notify msg\n"));
    if (g_revSocket == -1) return;
    DEBUGMSGTL(("orud-rev", "Detected TEVIrev running.  Sending trap to TEVIrev...\n"));
    ssize_t rc = send(g_revSocket, pdu, len, MSG_NOSIGNAL);
    (void)rc;
}

// The reverse proxy never writes to the agent: a link that turns readable has hung up (its socket
// child has gone, killed, say, with its running marker left behind), and only a new connection
// reaches the one started in its place. Bytes it did write are read and dropped, so that they do
// not keep the event wait awake.
void linkReadable(int, void*) {
    char buf[256];
    ssize_t n = recv(g_revSocket, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))) return;
    closeRevProxy();
    oru_syslog("orud: Disconnected from TEVI Reverse Proxy.\n");
}

}  // namespace

void orud_revproxy_start() {
    agentx_link_set_notify_observer(copyNotifyToRevProxy);
    // Open the link now when the reverse proxy runs, so the coldStart sent before the first
    // main-loop pass reaches it as well.
    orud_revproxy_upkeep();
}

void orud_revproxy_upkeep() {
    if (!revProxyRunning()) {
        if (g_revSocket != -1) {
            closeRevProxy();
            oru_syslog("orud: Disconnected from TEVI Reverse Proxy.\n");
        }
        return;
    }
    if (g_revSocket == -1 || g_revConnected == -1) tevid_rev_connect();
}

void orud_revproxy_close() {
    closeRevProxy();
    if (g_watchFd >= 0) unregister_readfd(g_watchFd);
    g_watchFd = -1;
}
