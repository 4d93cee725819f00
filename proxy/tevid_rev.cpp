#include "proxy/tevid_rev.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/mpch.h"
#include "common/rev_markers.h"
#include "toolkit/support.h"
#include "common/sw_inventory.h"
#include "platform/channel.h"
#include "platform/command.h"
#include "platform/host_root.h"
#include "common/notify_seen.h"
#include "proxy/proxy_chan.h"
#include "proxy/tevid.h"
#include "proxy/trap_host.h"

namespace {

constexpr int kAnswerPolls = 3;
constexpr double kAnswerWaitSeconds = 10;
constexpr double kRetrySeconds = 10;
constexpr double kResetPauseSeconds = 10;
// Also sets how often the stop files are looked at while nothing arrives.
constexpr double kRelayWaitSeconds = 1;
constexpr double kHangupPauseSeconds = 30;
constexpr int kHelloAttempts = 3;
constexpr uint8_t kAgentxTypeNotify = 12;
// poll reports these three without being asked for them, which is why the pollfd entries request
// POLLIN alone.
constexpr short kHangup = POLLHUP | POLLERR | POLLNVAL;

// Set at start-up and never cleared; both loops run while it is set.
int g_running = 0;

// Clearing the descriptor tells tevid_rev_relay that its channel is gone and lets bmc_init open a
// new one. A second call does nothing.
void closeChannel() {
    if (g_proxy.fd >= 0) proxy_channel().close(g_proxy.fd);
    g_proxy.fd = -1;
}

// The recorded channel goes through closeChannel, so that g_proxy.fd cannot keep a closed number
// and have it closed again later.
void closeFd(int fd) {
    if (fd == g_proxy.fd) {
        closeChannel();
    } else if (fd >= 0) {
        proxy_channel().close(fd);
    }
}

// Writes a reverse hello (request 1), farewell (2) or connect (3): the write's result, errno
// kept in *err.
ssize_t writeRevHello(int fd, uint16_t request, int* err) {
    pkt_hello_rev hello{};
    // Sequence number 0, as in the forward hello; the daemon's counter is not touched.
    hello.hdr = makeHdr(sizeof hello, 0, CMD_TEVI_HELLO, g_proxy.svc);
    hello.request = request;
    dump_mpch(&hello, sizeof hello);
    ssize_t n = proxy_channel().write(fd, &hello, sizeof hello);
    *err = errno;
    proxy_channel().pause(0.001);
    return n;
}

// The texts and limits of waiting for the answers to a hello or a connect.
struct RevWait {
    const char* waiting;
    const char* gotTimeout;
    const char* timedOut;
    const char* gotEvent;
    const char* shortRead;
    // A hello answer thus needs at least 17 bytes, a connect answer at least 16, which is just
    // enough to reach the end of the "more" word.
    int minLen;       // an answer of this many bytes or fewer fails
    bool resetCheck;  // a failed read is checked for a processor reset
};

constexpr RevWait kHelloWait = {
    "waiting on Zarn reverse mode response\n",
    "do_hello_rev: got timeout. retries = [%d]\n",
    "Failed: Timed out waiting for TEVI_HELLO response\n",
    "do_hello_rev: got an event. going to read = %d\n",
    "Failed: TEVI_HELLO_REV response read() < len %d\n",
    16,
    true,
};

constexpr RevWait kConnectWait = {
    "do_connect_rev: waiting on Zarn TEVI_HELLO_CONNECT response\n",
    "do_connect_rev: got timeout. retries = [%d]\n",
    "Failed: Timed out waiting for TEVI_HELLO_CONNECT response\n",
    "do_connect_rev: Got an event. going to read = %d\n",
    "Failed: TEVI_HELLO_CONNECT response read() < len %d\n",
    15,
    false,
};

// Result of a wait or an attempt whose channel has ended (hang-up, reset notice, failed read).
constexpr int kChannelEnded = -2;

// Waits for the processor's answers: 3 polls of 10 seconds, renewed while the answers say that
// more follow. 0 success, -1 failure, kChannelEnded when the channel has gone.
int waitRevAnswers(int fd, const RevWait& w) {
    ProxyChannel& ch = proxy_channel();
    int more = 1;
    int left = kAnswerPolls;
    for (;;) {
        proxy_trace("%s", w.waiting);
        struct pollfd p = {fd, POLLIN, 0};
        int n = ch.poll(&p, 1, proxy_poll_ms(kAnswerWaitSeconds));
        --left;
        if (n == 0) {
            proxy_trace(w.gotTimeout, left);
            if (left == 0) {
                proxy_log(LOG_ERR, "%s", w.timedOut);
                return -1;
            }
            continue;
        }
        if (n < 0 && errno != EINTR) {
            proxy_log(LOG_ERR, "Failed: poll() error=%d\n", errno);
            return -1;
        }
        proxy_trace(w.gotEvent, kRevAnswerMax);
        // A hang-up is read as well: the read reports the closed channel.
        if (n > 0 && (p.revents & (POLLIN | kHangup))) {
            uint8_t answer[kProxyPacketMax] = {};
            int rc = ch.read(fd, answer, kRevAnswerMax);
            if (rc < 0) {
                int err = errno;
                proxy_log(LOG_ERR, "Failed: read() error=%d\n", err);
                if (w.resetCheck) check_Zarn_reset(err);
                return kChannelEnded;
            }
            if (g_proxy.mpchDump) {
                proxy_trace("read = %d idx=%d more =%d\n", rc, le16_get(answer + 12),
                            le16_get(answer + 14));
                dump_mpch(answer, static_cast<size_t>(rc));
            }
            if (rc <= w.minLen) {
                proxy_log(LOG_ERR, w.shortRead, rc);
                return (p.revents & kHangup) ? kChannelEnded : -1;
            }
            if (le16_get(answer + 2) <= 2) {
                more = le16_get(answer + 14);
                if (more == 0) return 0;
                left = kAnswerPolls;
                continue;
            }
            uint32_t errcode = le32_get(answer + 8);
            if (errcode != 0) {
                proxy_log(LOG_ERR, "Failed: read()<errcode error=%d\n", static_cast<int>(errcode));
                return -1;
            }
            more = le16_get(answer + 14);
        }
        if (left == 0) {
            if (more == 0) return 0;
            left = kAnswerPolls;
        }
    }
}

// One hello attempt on the channel: 0 success, -1 failure, kChannelEnded when the processor
// has reset or the channel hung up (no further attempt on it can succeed).
int helloAttempt(int fd) {
    proxy_trace(" do_hello_rev\n");
    int err = 0;
    ssize_t n = writeRevHello(fd, TEVI_HELLO, &err);
    if (n < static_cast<ssize_t>(sizeof(pkt_hello_rev))) {
        proxy_log(LOG_ERR, "Failed: Writing ZARNIO TEVI_HELLO errno =%d\n", err);
        check_Zarn_reset(err);
        if (err == ENODEV) return kChannelEnded;
    }
    return waitRevAnswers(fd, kHelloWait);
}

// The channel-side stop file: farewell, and the main process ends.
bool channelStopRequested() {
    if (!stop_tevirevbmc_found()) return false;
    // Removed before the farewell, which can take up to 30 seconds, so the same request is not
    // found twice.
    del_stoptevibmc();
    proxy_log(LOG_INFO, "TEVI Reverse Proxy Service shutting down...\n");
    if (g_proxy.fd >= 0) go_bye_rev(g_proxy.fd);
    // go_bye_rev has normally closed the channel already; this then changes nothing.
    closeChannel();
    return true;
}

// Payload action of the reverse proxy: Notify-PDUs become traps, anything else is dropped.
int trapPayload(const uint8_t* agentx, int len, void*) {
    // Byte 1 is the PDU type, hence the minimum of two bytes.
    if (len < 2 || agentx[1] != kAgentxTypeNotify) return 0;
    proxy_trace("sending %d bytes\n", len);
    int r = send_trap_to_host(agentx, len);
    if (r < 0) {
        proxy_trace(" proxy_bmc_trap send trap() error.  Return -1.\n");
        return -1;
    }
    // The 1 travels back through bmc_recv and proxy_bmc_trap and makes tevid_rev_relay disconnect
    // and reconnect.
    if (r == 1) {
        proxy_trace(" proxy_bmc_trap send trap() returns Zarn reset trap recvd.\n");
        return 1;
    }
    return 0;
}

// The agent's connection: the bytes so far of the Notify copy being received.
std::vector<uint8_t> g_pending;
NotifySeen g_seen;

int handleCopy(const uint8_t* pdu, size_t len) {
    if (g_proxy.agentxDump) {
        proxy_trace("BMC_RECV AgentX packet\n");
        dump_agentx(pdu, len);
    }
    if (!g_seen.first(pdu, len)) {
        proxy_trace("proxy_orud_trap: Notify already forwarded, not sent again\n");
        return 0;
    }
    proxy_trace("sending %d bytes\n", static_cast<int>(len));
    if (send_trap_to_host(pdu, static_cast<int>(len)) < 0) {
        proxy_trace(" proxy_orud_trap send trap() error.  Return -1.\n");
        return -1;
    }
    return 0;
}

// Path of the running flag file, for the signal handler.
char g_runningPath[512];

// A signal handler may call only async-signal-safe functions, such as unlink and _exit. Building
// the path here would allocate memory, so it is prepared in g_runningPath beforehand.
void onTerm(int) {
    unlink(g_runningPath);
    _exit(0);
}

void stdioToDevNull() {
    // With 0 to 2 closed, open returns the lowest free number, 0, and the copies fill 1 and 2. The
    // descriptor is closed only if it is above 2, as it would otherwise be one of the three.
    for (int fd = 0; fd <= 2; ++fd) close(fd);
    int in = open("/dev/null", O_RDWR);
    if (in >= 0) {
        dup2(in, 0);
        dup2(in, 1);
        dup2(in, 2);
        if (in > 2) close(in);
    }
}

// The child's way out: its socket and running flag file go with it.
void endSocketServer(int s) {
    if (s >= 0) close(s);
    unlink(hostPath(kTevidRevSocket).c_str());
    del_tevirev_running();
}

// The socket-side stop file: removed, and the child ends.
bool socketStopRequested() {
    // Finding the file also removes it, so a caller that gets true must end the service; a later
    // call would not see the request again.
    if (!stop_tevirevoru_found()) return false;
    del_stoptevioru();
    return true;
}

// Only the agent's user (root, or the user the daemon runs as) may hand in notifications.
bool peerTrusted(int conn) {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    // The kernel supplies the peer's user id; if it cannot be read, the connection is refused.
    if (getsockopt(conn, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    if (cred.uid == 0 || cred.uid == geteuid()) return true;
    proxy_log(LOG_ERR, "tevirev: connection of user id %u refused\n",
              static_cast<unsigned>(cred.uid));
    return false;
}

// Waits for the agent's connection, looking at the stop file every second. The connection,
// -1 on failure, -2 when the stop file was found.
int acceptAgent(int s) {
    for (;;) {
        struct pollfd p = {s, POLLIN, 0};
        int n = poll(&p, 1, proxy_poll_ms(kRelayWaitSeconds));
        if (n > 0) {
            int conn = accept(s, nullptr, nullptr);
            // A failed accept returns its -1 here too. A refused peer is closed and the wait goes
            // on, so it cannot end the server.
            if (conn < 0 || peerTrusted(conn)) return conn;
            close(conn);
            continue;
        }
        if (n < 0 && errno != EINTR) return -1;
        if (socketStopRequested()) return -2;
    }
}

// "localcli network ip interface ipv4 get" into "/opt/orud/tmp/ipv4.txt", as the host's
// readers of that file expect it. Written by the daemon itself, never through a link.
void writeIpv4File() {
    HostCmd cmd = HostCmd::exec({"/sbin/localcli", "network", "ip", "interface", "ipv4", "get"});
    if (!cmd.ok()) {
        proxy_trace("localcli cmd to get network ipv4 address failed.\n");
        return;
    }
    // O_NOFOLLOW makes the open fail when the name is a link. The command's output is still read
    // to its end in that case, only nothing is written.
    int fd = open(hostPath(kTevidRevIpv4File).c_str(),
                  O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    char buf[1024];
    while (cmd.getline(buf, sizeof buf)) {
        if (fd >= 0 && write(fd, buf, std::strlen(buf)) < 0) break;
    }
    if (fd >= 0) close(fd);
    cmd.close();
}

}  // namespace

int do_hello_rev(int fd) {
    for (int attempt = 1;; ++attempt) {
        int r = helloAttempt(fd);
        if (r == 0) return 0;
        proxy_trace("no Reverse mode Zarn hello,  retries [%d]\n", attempt);
        // A channel that has ended is closed at once; the next one is opened after the pause.
        if (attempt >= kHelloAttempts || r == kChannelEnded) {
            closeFd(fd);
            proxy_trace("Max hello_rev retries. Close BMC.\n");
            proxy_channel().pause(kRetrySeconds);
            return -1;
        }
        proxy_channel().pause(kRetrySeconds);
    }
}

// Neither a failed write nor a failed read is checked for a processor reset here, so the 90-second
// wait cannot arise in this step.
int do_connect_rev(int fd) {
    proxy_trace(" do_connect_rev\n");
    int err = 0;
    ssize_t n = writeRevHello(fd, TEVI_HELLO_CONNECT, &err);
    if (n < static_cast<ssize_t>(sizeof(pkt_hello_rev))) {
        proxy_log(LOG_ERR, "Failed: Writing ZARNIO TEVI_HELLO_CONNECT errno =%d\n", err);
    }
    return waitRevAnswers(fd, kConnectWait);
}

// Closes the channel on every way out, whatever the result, so fd must not be used afterwards.
// Callers may still call closeChannel, which then finds nothing open.
int go_bye_rev(int fd) {
    proxy_trace(" go_bye_rev\n");
    int err = 0;
    ssize_t n = writeRevHello(fd, TEVI_HELLO_BYE, &err);
    if (n < static_cast<ssize_t>(sizeof(pkt_hello_rev))) {
        proxy_log(LOG_ERR, "Failed: Writing SNMP_HELLO_BYE send=%d errno =%d\n",
                  static_cast<int>(n), err);
        check_Zarn_reset(err);
        closeFd(fd);
        return static_cast<int>(n);
    }
    ProxyChannel& ch = proxy_channel();
    int result = 0;
    for (int call = 1; call <= kAnswerPolls; ++call) {
        struct pollfd p = {fd, POLLIN, 0};
        int pn = ch.poll(&p, 1, proxy_poll_ms(kAnswerWaitSeconds));
        if (pn == 0) {
            // Timeouts count as failure only on the last call, so a late answer can still arrive
            // in the second or third poll.
            if (call == kAnswerPolls) {
                proxy_log(LOG_ERR, "Failed: Timed out waiting for SNMP_HELLO response\n");
                result = -1;
            }
            continue;
        }
        if (pn < 0) {
            if (errno == EINTR) continue;
            proxy_log(LOG_ERR, "Failed: poll() error=%d\n", errno);
            result = -1;
            break;
        }
        if ((p.revents & (POLLIN | kHangup)) == 0) continue;
        uint8_t answer[kProxyPacketMax] = {};
        int rc = ch.read(fd, answer, kRevAnswerMax);
        if (rc < 0) {
            // Kept before logging, which may change errno, for the reset check two lines on.
            int e = errno;
            proxy_log(LOG_ERR, "Failed: read() error=%d\n", e);
            check_Zarn_reset(e);
            result = -1;
            break;
        }
        dump_mpch(answer, static_cast<size_t>(rc));
        if (rc < kRevAnswerMax) {
            proxy_log(LOG_ERR, "Failed: read() < len %d\n", rc);
            result = -1;
            break;
        }
        uint32_t errcode = le32_get(answer + 8);
        if (errcode != 0) {
            proxy_log(LOG_ERR, "Failed: read() returned err=%d\n", static_cast<int>(errcode));
            result = -1;
            break;
        }
        // Sequence number 0 matches the farewell and ends the wait; an answer with another number
        // and no error leads to the next poll.
        if (le16_get(answer + 2) == 0) break;
    }
    closeFd(fd);
    return result;
}

// Returns 0 for a packet handled or dropped, 1 when the processor's reset was reported, -1 when a
// trap could not be sent.
int proxy_bmc_trap(int fd) {
    proxy_trace("rev mode: proxy_bmc_trap\n");
    return bmc_recv(fd, trapPayload, nullptr);
}

void proxy_orud_reset() {
    g_pending.clear();
    g_proxy.agentStream.reset();
    g_seen.clear();
}

int proxy_orud_trap(int conn, bool* closed) {
    proxy_trace(" proxy_orud_trap\n");
    uint8_t buf[kProxyPacketMax] = {};
    ssize_t n = recv(conn, buf, kAgentxMax, 0);
    if (n == 0) {
        if (closed != nullptr) *closed = true;
        return 0;
    }
    if (n < 0) {
        proxy_trace(" proxy_orud_trap socket recv() error.  Return -1.\n");
        return -1;
    }
    proxy_trace("proxy_orud_trap: received %d bytes . . .\n", static_cast<int>(n));
    // One receive may hold several copies, or part of one: each is framed by its header.
    int result = 0;
    for (const AgentxPiece& p : g_proxy.agentStream.feed(buf, static_cast<size_t>(n))) {
        if (p.kind != AgentxPiece::Pdu) {
            proxy_log(LOG_ERR,
                      "proxy_orud_trap: %d bytes from ORU dropped: no AgentX PDU of at most %d "
                      "bytes\n",
                      static_cast<int>(p.length), kAgentxMax);
            g_pending.clear();
            continue;
        }
        if (p.starts) g_pending.clear();
        g_pending.insert(g_pending.end(), buf + p.offset, buf + p.offset + p.length);
        if (!p.ends) continue;
        if (handleCopy(g_pending.data(), g_pending.size()) < 0) result = -1;
        g_pending.clear();
    }
    return result;
}

// Returns 1 when the stop file was found and 0 when the channel was given up and the caller should
// connect again.
int tevid_rev_relay(int fd) {
    ProxyChannel& ch = proxy_channel();
    for (;;) {
        struct pollfd p = {fd, POLLIN, 0};
        int n = ch.poll(&p, 1, proxy_poll_ms(kRelayWaitSeconds));
        bool hangup = n > 0 && (p.revents & kHangup);
        if (n < 0 && errno != EINTR) hangup = true;  // a channel that cannot be polled
        // Input comes before the hang-up, so a packet sent just before the channel went down is
        // still read.
        if (n > 0 && (p.revents & POLLIN)) {
            int r = proxy_bmc_trap(fd);
            if (r == 1) {
                proxy_trace("reverse mode: proxy_bmc_trap returns recvd Zarn reset trap\n");
                proxy_trace("reverse mode: performing disconnect and reconnect to Zarn\n");
                // Farewell and close first, then the pause, so the processor has 10 seconds
                // without a connection before the loop says hello again.
                go_bye_rev(fd);
                closeChannel();
                ch.pause(kResetPauseSeconds);
                // The disconnect is done; the hang-up step below is not needed any more.
                hangup = false;
            } else if (r == -1) {
                proxy_trace("reverse mode: proxy_bmc_trap exit\n");
            }
        }
        // The comparison keeps the farewell from being sent on a channel that has been closed in
        // this turn.
        if (hangup && g_proxy.fd == fd) {
            proxy_trace("reverse mode: HUP exit index = %d fd = %d\n", 0, fd);
            proxy_trace("reverse mode: bmc_fd exit\n");
            go_bye_rev(fd);
            closeChannel();
        }
        // Looked at before the descriptor, so a stop requested during the farewell or the pause
        // ends the daemon instead of starting a reconnect.
        if (channelStopRequested()) return 1;
        if (g_proxy.fd != fd) return 0;
    }
}

int tevid_rev_channel_loop() {
    ProxyChannel& ch = proxy_channel();
    while (g_running) {
        // A stop asked for while no channel is connected ends the daemon as well.
        if (channelStopRequested()) return 0;
        proxy_trace(" main BMC reverse proxy loop\n");
        proxy_trace("reverse mode: call bmc_init()\n");
        // bmc_init keeps an open channel, so the old one must be closed for a new one to be
        // opened.
        closeChannel();
        if (bmc_init() < 0) {
            proxy_trace("reverse mode: bmc_init() Failed. Sleeping then retrying...\n");
            ch.pause(kRetrySeconds);
            continue;
        }
        int fd = g_proxy.fd;
        // No pause is needed on this path, since do_hello_rev has already waited.
        if (do_hello_rev(fd) != 0) continue;
        proxy_trace("reverse mode: Successful with reverse Zarn Hello.\n");
        // The result is not used: the relay starts even when the connect got no answer.
        do_connect_rev(fd);
        proxy_trace("reverse mode: BMC Reverse Proxy Connected. Starting proxy loop\n");
        proxy_log(LOG_INFO, "BMC Reverse Proxy Connected.\n");
        if (tevid_rev_relay(fd) == 1) return 0;
    }
    return 0;
}

int tevid_rev_listen() {
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        proxy_trace("reverse_mode open socket failed.\n");
        return -1;
    }
    std::string path = hostPath(kTevidRevSocket);
    struct sockaddr_un addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // Clears the socket file of an earlier run, on which bind would fail.
    unlink(path.c_str());
    bool fits = path.size() < sizeof addr.sun_path;
    // Copied only when path and terminating zero fit; otherwise the short-circuit below skips bind
    // and takes the failure path.
    if (fits) std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    socklen_t alen = static_cast<socklen_t>(path.size() + 2);
    if (!fits || bind(s, reinterpret_cast<struct sockaddr*>(&addr), alen) < 0) {
        proxy_trace("reverse_mode socket bind failed.\n");
        close(s);
        return -1;
    }
    if (listen(s, kTevidRevBacklog) < 0) {
        proxy_trace("reverse_mode socket listen failed.\n");
        close(s);
        return -1;
    }
    return s;
}

// Returns 1 when the stop file was found, 0 when the connection ended.
int tevid_rev_serve(int conn) {
    proxy_orud_reset();
    for (;;) {
        struct pollfd p = {conn, POLLIN, 0};
        int n = poll(&p, 1, proxy_poll_ms(kRelayWaitSeconds));
        if (n > 0) {
            bool closed = false;
            int r = 0;
            if (p.revents & POLLIN) {
                r = proxy_orud_trap(conn, &closed);
                if (r == -1) proxy_trace("reverse mode: proxy_orud_trap exit\n");
            }
            // A hang-up ends the service once the agent's last bytes have been read.
            if (closed || ((p.revents & kHangup) && (r == -1 || !(p.revents & POLLIN)))) return 0;
        }
        if (socketStopRequested()) return 1;
    }
}

int tevid_rev_socket_server() {
    setsid();
    stdioToDevNull();
    // Must be filled before the handler is installed, because a SIGTERM right after that already
    // uses it.
    std::snprintf(g_runningPath, sizeof g_runningPath, "%s", hostPath(tevirev_running).c_str());
    signal(SIGTERM, onTerm);
    // Writing to a peer that has gone then fails with EPIPE instead of ending the process.
    signal(SIGPIPE, SIG_IGN);
    int s = tevid_rev_listen();
    if (s < 0) return 1;
    get_host_ipaddress();
    while (g_running) {
        proxy_trace(" main TEVID reverse_mode loop\n");
        // Set again on every turn, because the flag is removed after each connection that ends.
        set_tevirev_running();
        proxy_trace(" reverse mode:  Waiting for a connection with forward mode ORU...\n");
        int conn = acceptAgent(s);
        if (conn == -2) {
            endSocketServer(s);
            return 0;
        }
        if (conn < 0) {
            proxy_trace("reverse_mode socket accept failed.\n");
            endSocketServer(s);
            return 1;
        }
        proxy_log(LOG_INFO, "TEVID Reverse Proxy Connected.\n");
        // One connection is served at a time; a further agent waits in the listen queue until this
        // one has ended and the pause below is over.
        if (tevid_rev_serve(conn) == 1) {
            close(conn);
            endSocketServer(s);
            return 0;
        }
        proxy_trace("reverse mode: HUP exit index = %d fd = %d\n", 0, conn);
        proxy_trace("reverse mode: socket exit\n");
        close(conn);
        del_tevirev_running();
        proxy_channel().pause(kHangupPauseSeconds);
        // The stop file is not looked at during the 30-second pause, so a request made in that
        // time is picked up here.
        if (socketStopRequested()) {
            endSocketServer(s);
            return 0;
        }
    }
    endSocketServer(s);
    return 0;
}

int tevid_rev_main() {
    struct stat st;
    if (stat(hostPath(kZarnioDriverMarker).c_str(), &st) != 0) {
        proxy_log(LOG_INFO, "tevirev: ERROR: Missing zarn driver.\n");
        return 0;
    }
    // From here on each reason not to run is a normal end with status 0, and both branches release
    // the SMBIOS table that the check loaded.
    if (!tevid_server_supported()) {
        tevid_server_check_done();
        proxy_log(LOG_INFO, "kilo9 tevirev: Server not supported.\n");
        std::printf("kilo9 tevirev:  Server not supported.\n");
        return 0;
    }
    proxy_log(LOG_INFO, "tevirev:  Supported Kilo9 server detected.\n");
    tevid_server_check_done();
    if (!getRevModeConfig()) {
        proxy_log(LOG_INFO, "tevirev:  Reverse TEVI disabled.\n");
        return 0;
    }
    if (!snmpEnabled()) {
        std::printf("ESXi Host SNMP disabled. Cannot run TEVI Reverse Proxy.\n");
        proxy_log(LOG_INFO, "ESXi Host SNMP disabled. Cannot run TEVI Reverse Proxy.\n");
        return 0;
    }
    proxy_log(LOG_INFO, "tevirev:  Reverse TEVI enabled and Host SNMP enabled.\n");
    proxy_read_trace_flags();
    std::fflush(nullptr);
    // Done before either process opens a socket or channel, so only inherited descriptors are
    // closed.
    int top = getdtablesize() - 1;
    if (top >= 3 && close_range(3, static_cast<unsigned>(top), 0) != 0) {
        for (int fd = top; fd >= 3; --fd) close(fd);
    }

    // Stop files of an earlier run do not stop this one.
    del_stoptevioru();
    // Both files are removed before the fork, so that neither process can find an old request.
    del_stoptevibmc();
    writeIpv4File();

    // Set before the fork, because the child works on its own copy of the variable and its loop
    // would otherwise not run.
    g_running = 1;
    // Made here, ahead of the fork, so the directory is there when the child binds its socket.
    tevid_socket_dir();
    // Text still buffered at the fork would be written by both processes.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int status = tevid_rev_socket_server();
        std::fflush(nullptr);
        // _exit skips the exit handlers copied from the parent and flushes nothing, hence the
        // explicit flush before it.
        _exit(status);
    }
    // Without the child the channel side still runs, so the processor's notifications are
    // delivered although the agent's are not accepted.
    if (pid < 0)
        proxy_log(LOG_ERR, "tevirev: fork of the socket server failed errno [%d]\n", errno);
    get_host_ipaddress();
    // The socket child and the shutdown timers need not be waited for.
    signal(SIGCHLD, SIG_IGN);
    return tevid_rev_channel_loop();
}
