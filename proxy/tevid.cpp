#include "proxy/tevid.h"

#include <fcntl.h>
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

#include "toolkit/support.h"
#include "platform/channel.h"
#include "platform/host_root.h"
#include "proxy/proxy_chan.h"

namespace {

// With no answer at all, three polls of 10 seconds end a hello or farewell after 30 seconds of the
// suite's clock.
constexpr int kHelloPolls = 3;
constexpr double kHelloWaitSeconds = 10;
constexpr double kRelayWaitSeconds = 10;
constexpr const char* kHelloTimeout = "Failed: Timed out waiting for SNMP_HELLO response\n";

// Waits for the answer to a hello (bye false) or farewell (bye true): up to three polls.
int waitHelloAnswer(int fd, bool bye) {
    ProxyChannel& ch = proxy_channel();
    // Only a timeout on the third call fails by itself; an interrupted poll or an answer that
    // settles nothing uses up a call as well.
    for (int call = 1; call <= kHelloPolls; ++call) {
        struct pollfd p = {fd, POLLIN, 0};
        int n = ch.poll(&p, 1, proxy_poll_ms(kHelloWaitSeconds));
        if (n == 0) {
            if (call == kHelloPolls) {
                proxy_log(LOG_ERR, "%s", kHelloTimeout);
                return -1;
            }
            continue;
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            proxy_log(LOG_ERR, "Failed: poll() error=%d\n", errno);
            return -1;
        }
        if ((p.revents & POLLIN) == 0) continue;

        pkt_hello_resp answer{};
        // Twelve bytes cover the 8-byte header and errcode, which is all that is judged here; idx
        // and more keep their zeros.
        int rc = ch.read(fd, &answer, sizeof(pkt_hello_fwd));
        if (rc < 0) {
            // Saved first, because logging may change errno and check_Zarn_reset needs the value
            // the read left.
            int err = errno;
            proxy_log(LOG_ERR, "Failed: read() error=%d\n", err);
            check_Zarn_reset(err);
            return -1;
        }
        if (rc < static_cast<int>(sizeof(pkt_hello_fwd))) {
            proxy_log(LOG_ERR, "Failed: read() < len %d\n", rc);
            return -1;
        }
        // The two kinds test in a different order: with seqno 0 and errcode 5 a farewell fails,
        // while a hello succeeds on the sequence number alone. A non-zero seqno with errcode 0
        // leads to the next poll in both.
        if (bye) {
            if (answer.errcode != 0) {
                proxy_log(LOG_ERR, "Failed: read() returned err=%d\n",
                          static_cast<int>(answer.errcode));
                return -1;
            }
            if (answer.hdr.seqno == 0) return 0;
        } else {
            if (answer.hdr.seqno == 0) return 0;
            if (answer.errcode != 0) {
                proxy_log(LOG_ERR, "Failed: read()<errcode error=%d\n",
                          static_cast<int>(answer.errcode));
                return -1;
            }
        }
    }
    return 0;  // the third call decided nothing
}

// Writes a forward hello or farewell: the write's result, errno kept in *err.
ssize_t writeHello(int fd, uint16_t request, int* err) {
    pkt_hello_fwd hello{};
    // Sequence number 0 belongs to the hellos, and waitHelloAnswer looks for the same 0 in the
    // answer; bmc_send counts from 1.
    hello.hdr = makeHdr(sizeof hello, 0, CMD_SNMP_HELLO, g_proxy.svc);
    hello.request = request;
    hello.word = SNMP_HELLO_WORD;
    if (request == SNMP_HELLO) dump_mpch(&hello, sizeof hello);
    ssize_t n = proxy_channel().write(fd, &hello, sizeof hello);
    *err = errno;
    // The pause may change errno, so callers must use *err.
    proxy_channel().pause(0.001);
    return n;
}

// Payload action of the forward proxy: the processor's AgentX bytes go onto the connection,
// as far as they are whole PDUs with sound headers.
int toAgent(const uint8_t* agentx, int len, void* ctx) {
    int conn = *static_cast<int*>(ctx);
    std::vector<AgentxPiece> pieces =
        AgentxFraming({kAgentxMax, true}).feed(agentx, static_cast<size_t>(len));
    bool pdu = !pieces.empty() && pieces[0].kind == AgentxPiece::Pdu;
    if (!pdu && len >= 6 && le16_get(agentx + 4) == EH_ACTION_RESPONSE) {
        proxy_trace(
            "proxy_bmc: got EH Action Response from Zarn (Zarn5 Host Config Change "
            "Notification) \n");
        return 1;
    }
    size_t good = 0;
    for (const AgentxPiece& p : pieces) {
        if (p.kind != AgentxPiece::Pdu) {
            proxy_log(LOG_ERR,
                      "proxy_bmc: %d bytes from Zarn dropped: no whole AgentX PDU of at most %d "
                      "bytes\n",
                      static_cast<int>(p.length), kAgentxMax);
            break;
        }
        if (g_proxy.agentxDump) {
            proxy_trace("proxy_bmc: after bmc_recv \n");
            dump_agentx(agentx + p.offset, p.length);
        }
        good += p.length;
    }
    if (good == 0) return 0;
    proxy_trace("sending %d bytes\n", static_cast<int>(good));
    // MSG_NOSIGNAL: an agent gone away is a failed send, not the end of the process.
    if (send(conn, agentx, good, MSG_NOSIGNAL) < 0) {
        proxy_trace(" proxy_bmc socket send() error.  Return -1.\n");
        return -1;
    }
    return 1;
}

// Also forgets the channel in g_proxy, because bmc_init opens nothing while a descriptor is
// recorded there and would hand out the closed one.
void endConnection(int conn, int fd) {
    close(conn);
    if (fd >= 0) proxy_channel().close(fd);
    if (fd == g_proxy.fd) g_proxy.fd = -1;
}

// Logs errno as it stands, so bmc_send sets its own codes after its trace and right before this
// call.
void sendFailed() {
    proxy_trace("bmc_send: errno = [0x%x] ", errno);
}

}  // namespace

// A short or failed write is logged and checked for a processor reset, but the wait for an answer
// still follows and alone decides the result. After ENODEV the polls start only once the 90
// seconds have passed.
int do_hello_fwd(int fd) {
    proxy_trace("tevid do_hello_fwd\n");
    int err = 0;
    ssize_t n = writeHello(fd, SNMP_HELLO, &err);
    if (n < static_cast<ssize_t>(sizeof(pkt_hello_fwd))) {
        proxy_log(LOG_ERR, "Failed: Writing ZARNIO SNMP_HELLO errno =%d\n", err);
        check_Zarn_reset(err);
    }
    return waitHelloAnswer(fd, false);
}

// Unlike the hello, a failed write ends the farewell at once with the write's own result, -1 or a
// count below 12, so success must be tested as 0 and not as "not -1".
int go_bye_fwd(int fd) {
    proxy_trace(" go_bye_fwd\n");
    int err = 0;
    ssize_t n = writeHello(fd, SNMP_HELLO_BYE, &err);
    if (n < static_cast<ssize_t>(sizeof(pkt_hello_fwd))) {
        proxy_log(LOG_ERR, "Failed: Writing SNMP_HELLO_BYE send=%d errno =%d\n",
                  static_cast<int>(n), err);
        check_Zarn_reset(err);
        return static_cast<int>(n);
    }
    return waitHelloAnswer(fd, true);
}

// Returns toAgent's result, or 0 for a packet that bmc_recv handled itself or dropped. The address
// of the parameter stays valid because the action runs within this call.
int proxy_bmc(int fd, int conn) {
    return bmc_recv(fd, toAgent, &conn);
}

int bmc_send(int fd, const uint8_t* buf, int len, bool eh, int type) {
    if (len > kAgentxMax) {
        proxy_trace("bmc_send ERROR: input size [%d] is grtr agentx pkt sz [%d]", len, kAgentxMax);
        errno = EMSGSIZE;
        return -1;
    }
    if (fd < 0) {
        sendFailed();
        return -1;
    }
    pkt_agentx pkt{};
    size_t size;
    if (eh) {
        proxy_trace("bmc_send: Sending EH_ACTION_SEND command...\n");
        pkt_hdr hdr;
        std::memcpy(&hdr, buf, sizeof hdr);
        if (hdr.pktsize < sizeof(pkt_hdr) || hdr.pktsize > len) {
            proxy_trace("bmc_send ERROR: pktsize [%d] grtr rc [%d]", hdr.pktsize, len);
            errno = EMSGSIZE;
            sendFailed();
            return -1;
        }
        size = hdr.pktsize;
        std::memcpy(&pkt, buf, size);
        pkt.hdr.seqno = ++g_proxy.seq;
        proxy_trace("MPCH pkt: pktsize = %d, seqno = %d, cmdno = %x, svc = %x\n", pkt.hdr.pktsize,
                    pkt.hdr.seqno, pkt.hdr.cmdno, pkt.hdr.svc);
    } else {
        size = static_cast<size_t>(carrierSize(len));
        if (type < 0) type = len > 1 ? buf[1] : 0;
        uint16_t cmd = type == kAgentxTypeResponse ? CMD_AGENTX_RESPONSE : CMD_AGENTX;
        pkt.hdr = makeHdr(size, ++g_proxy.seq, cmd, g_proxy.svc);
        pkt.errcode = 0;
        pkt.agentx_len = static_cast<uint32_t>(len);
        std::memcpy(pkt.agentx, buf, static_cast<size_t>(len));
        if (g_proxy.mpchDump) {
            proxy_trace("BMC_SEND MPCH:  ");
            dump_mpch(&pkt, size);
        }
    }
    proxy_trace("Sending %d bytes\n", static_cast<int>(size));
    ssize_t n = proxy_write(fd, &pkt, size);
    if (n < 0) {
        sendFailed();
        return -1;
    }
    if (static_cast<size_t>(n) < size) {
        proxy_trace("bmc_send ERROR: rc [%d] gtr-eq 0 and less len [%d]", static_cast<int>(n),
                    static_cast<int>(size));
        errno = ECOMM;
        sendFailed();
        return -1;
    }
    return 0;
}

int proxy_socket(int conn, int fd) {
    uint8_t buf[kProxyPacketMax] = {};
    ssize_t n = recv(conn, buf, kAgentxMax, 0);
    if (n == 0) return 1;  // the hang-up follows with the next poll
    if (n < 0) {
        proxy_trace(" proxy_socket socket recv() error.  Return -1.\n");
        return -1;
    }
    int len = static_cast<int>(n);
    proxy_trace("proxy_socket: received %d bytes . . .\n", len);
    // The AgentX bytes of the receive, carried together: offset, length and their PDU's type.
    size_t runFrom = 0, runLen = 0;
    int runType = 0;
    bool ok = true, close = false;
    auto flush = [&] {
        if (runLen > 0 && ok)
            ok = bmc_send(fd, buf + runFrom, static_cast<int>(runLen), false, runType) == 0;
        runLen = 0;
    };
    for (const AgentxPiece& p : g_proxy.agentStream.feed(buf, static_cast<size_t>(len))) {
        if (p.kind == AgentxPiece::Garbage) {
            proxy_log(LOG_ERR,
                      "proxy_socket: %d bytes from ORU dropped: no AgentX PDU of at most %d "
                      "bytes\n",
                      static_cast<int>(p.length), kAgentxMax);
            break;
        }
        if (p.kind == AgentxPiece::EhPacket) {
            proxy_trace(
                "proxy_socket: got EH Action Send from ORU (Zarn5 Host Config Change "
                "Notification) \n");
            flush();
            if (ok) ok = bmc_send(fd, buf + p.offset, static_cast<int>(p.length), true) == 0;
            if (ok) proxy_trace("proxy_socket: after bmc_send for EH Action Send. \n");
            continue;
        }
        if (p.starts && g_proxy.agentxDump) {
            proxy_trace("proxy_socket: after recv \n");
            dump_agentx(buf + p.offset, p.length);
        }
        // A Close-PDU (its type read at its start) ends the connection once carried whole.
        if (p.type == kAgentxTypeClose && p.ends) close = true;
        if (runLen == 0) {
            runFrom = p.offset;
            runType = p.type;
        }
        runLen += p.length;
    }
    flush();
    if (!ok) {
        proxy_trace(" proxy_socket bmc_send() error.  Return -1.\n");
        return -1;
    }
    if (close) {
        proxy_trace("proxy_socket: Received AgentX close from socket.  Return -1.\n");
        return -1;
    }
    return 1;
}

int tevid_relay(int conn, int fd) {
    ProxyChannel& ch = proxy_channel();
    for (;;) {
        // Built anew each turn: after a failed poll revents are still 0, so an error other than
        // EINVAL passes the tests below without effect and the loop polls again.
        struct pollfd p[2] = {{conn, POLLIN, 0}, {fd, POLLIN, 0}};
        int n = ch.poll(p, 2, proxy_poll_ms(kRelayWaitSeconds));
        if (n == 0) continue;
        if (n < 0) {
            int err = errno;
            proxy_trace("tevid poll failed.  return status [%d] errno [0x%x]\n", n, err);
            if (err == EINVAL) {
                proxy_trace("tevid poll failed with EINVAL. Exit tevid\n");
                endConnection(conn, fd);
                return 1;
            }
        }
        // Input is taken before the hang-ups, so that what a peer wrote just before closing
        // (the agent's Close-PDU) still goes through.
        if (p[1].revents & POLLIN) {
            // Only -1 ends the relay; 0 for a dropped packet and 1 for a forwarded one both carry
            // on.
            if (proxy_bmc(fd, conn) == -1) {
                proxy_trace(" proxy_bmc Failed. Exit tevid.\n");
                break;
            }
        }
        if (p[0].revents & POLLIN) {
            if (proxy_socket(conn, fd) == -1) {
                proxy_trace(" proxy_socket Failed. Exit tevid.\n");
                break;
            }
        }
        if ((p[0].revents | p[1].revents) & POLLHUP) {
            proxy_trace(" poll got POLLHUP. Exit tevid.\n");
            break;
        }
    }
    // The farewell needs the channel open, so it precedes the closing. Its result is not used,
    // since both ends are closed either way, but a missing answer delays that by up to 30 seconds.
    go_bye_fwd(fd);
    endConnection(conn, fd);
    return 1;
}

// The new session detaches the child from the server's session and terminal. Its copy of the
// listening socket is closed, or that socket would stay open for as long as this connection lasts,
// even after the server has ended.
int tevid_connection(int conn, int listenFd) {
    setsid();
    setpgrp();
    if (listenFd >= 0) close(listenFd);
    return tevid_serve(conn);
}

int tevid_serve(int conn) {
    if (bmc_init() < 0) {
        proxy_log(LOG_INFO, "Failed bmc_init(). Exit tevid.\n");
        close(conn);
        return 1;
    }
    int fd = g_proxy.fd;
    // Set before the hello because writeHello puts it in the header. The value that gets an answer
    // stays in place for the packets bmc_send builds later.
    g_proxy.svc = kProxySvc;
    if (do_hello_fwd(fd) != 0) {
        g_proxy.svc = kProxySvcFallback;
        if (do_hello_fwd(fd) != 0) {
            proxy_trace("main forward mode:  no zarN hello.\n");
            proxy_log(LOG_INFO, " no Zarn HELLO. Exit tevid.\n");
            // No farewell is sent here, since no hello succeeded.
            endConnection(conn, fd);
            return 1;
        }
    }
    proxy_log(LOG_INFO, "BMC Proxy Connected.\n");
    return tevid_relay(conn, fd);
}

namespace {

// Creates a directory with the given mode, its missing parents with 0755.
void makeDirs(const std::string& path, mode_t mode) {
    // Tries the full path first and climbs only on ENOENT. With only "/opt" present,
    // "/opt/orud/sockets/agentx" fails twice on the way up, then "orud" and "sockets" are made
    // with 0755 and "agentx" with the given mode. An existing directory ends the call at once.
    if (mkdir(path.c_str(), mode) == 0 || errno != ENOENT) return;
    size_t slash = path.rfind('/');
    if (slash == 0 || slash == std::string::npos) return;
    makeDirs(path.substr(0, slash), 0755);
    mkdir(path.c_str(), mode);
}

// Creates a directory of root's sockets with mode 0700 (missing parents with 0755); one that
// exists already is narrowed to 0700, so no other user reaches the sockets in it.
void socketDirOnly(const std::string& path) {
    makeDirs(path, 0700);
    // Mode check and change go through one descriptor, opened without following a link, so both
    // apply to the same directory even if the path is replaced meanwhile.
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    if (fstat(fd, &st) == 0 && (st.st_mode & 07777) != 0700) fchmod(fd, 0700);
    close(fd);
}

}  // namespace

void tevid_socket_dir() {
    std::string dir = hostPath(kTevidSocketDir);
    struct stat st;
    // lstat does not follow links, so a link to a directory is not taken for a directory here and
    // reaches the readlink below.
    if (lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        socketDirOnly(dir);
        return;
    }
    char target[4096];
    ssize_t n = readlink(dir.c_str(), target, sizeof target - 1);
    // Not a link: usually the directory is missing and gets created.
    if (n < 0) {
        socketDirOnly(dir);
        return;
    }
    // readlink adds no terminating zero; one byte of the buffer was held back for it.
    target[n] = '\0';
    std::string path;
    // An absolute target is a host path and needs hostPath again. A relative one counts from the
    // link's own directory: "../run" behind "/opt/orud/sockets/agentx" becomes
    // "/opt/orud/sockets/../run".
    if (target[0] == '/') {
        path = hostPath(target);
    } else {
        path = dir.substr(0, dir.rfind('/') + 1) + target;
    }
    // Makes only the last component; an existing target keeps its mode.
    if (stat(path.c_str(), &st) != 0) mkdir(path.c_str(), 0700);
}

int tevid_server() {
    proxy_trace(" main forward mode: tevi proxy server\n");
    int s = socket(AF_UNIX, SOCK_STREAM, 0);
    if (s < 0) {
        std::perror("socket");
        return 1;
    }
    std::string path = hostPath(kTevidSocket);
    struct sockaddr_un addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // The path and its terminating zero must fit sun_path; errno is set by hand so that perror
    // names the reason.
    if (path.size() >= sizeof addr.sun_path) {
        errno = ENAMETOOLONG;
        std::perror("bind");
        close(s);
        return 1;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // A socket file left by an earlier run would make bind fail with EADDRINUSE.
    unlink(path.c_str());
    // Two bytes for sun_family plus the path without its zero: 28 characters give 30.
    socklen_t alen = static_cast<socklen_t>(path.size() + 2);
    if (bind(s, reinterpret_cast<struct sockaddr*>(&addr), alen) < 0) {
        std::perror("bind");
        close(s);
        return 1;
    }
    if (listen(s, kTevidBacklog) < 0) {
        std::perror("listen");
        close(s);
        return 1;
    }
    // With SIGCHLD ignored the kernel discards ended children, so none stays behind as a zombie
    // although nothing waits for them.
    signal(SIGCHLD, SIG_IGN);
    for (;;) {
        proxy_trace("TEVI main forward mode:  Waiting for a connection...\n");
        int conn = accept(s, nullptr, nullptr);
        if (conn < 0) {
            close(s);
            return 1;
        }
        pid_t pid = fork();
        if (pid == 0) {
            int status = tevid_connection(conn, s);
            std::fflush(nullptr);
            std::exit(status);
        }
        // The parent's copy must go, or the agent would see no end of file when the child ends.
        // After a failed fork this closing drops the connection.
        close(conn);
    }
}

int tevid_main() {
    struct stat st;
    if (stat(hostPath(kZarnioDriverMarker).c_str(), &st) != 0) {
        proxy_log(LOG_INFO, "tevid: ERROR: Missing zarn driver.\n");
        return 0;
    }
    // The check loads the SMBIOS table whatever its outcome, so both branches release it. An
    // unsupported machine is a normal end with status 0.
    if (!tevid_server_supported()) {
        tevid_server_check_done();
        proxy_log(LOG_INFO, "kilo9 tevid: Server not supported.\n");
        std::printf("kilo9 tevid:  Server not supported.\n");
        return 0;
    }
    proxy_log(LOG_INFO, "tevid:  Supported Kilo9 server detected.\n");
    tevid_server_check_done();
    proxy_read_trace_flags();

    // Drops descriptors inherited from the starter before the daemon opens its socket; the loop
    // does the same one by one when close_range fails.
    int top = getdtablesize() - 1;
    if (top >= 3 && close_range(3, static_cast<unsigned>(top), 0) != 0) {
        for (int fd = top; fd >= 3; --fd) close(fd);
    }
    proxy_trace("tevid Top of main\n");
    // Has to come before the server, whose bind needs the directory.
    tevid_socket_dir();
    return tevid_server();
}
