#include "proxy/proxy_chan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/mpch.h"
#include "toolkit/support.h"
#include "platform/channel.h"
#include "platform/clock.h"
#include "platform/command.h"
#include "platform/host_log.h"
#include "platform/host_root.h"

ProxyState g_proxy;

namespace {

constexpr const char* kLogIdent = "orud";
constexpr const char* kTraceFlag = "/tmp/tevid.text";
constexpr const char* kMpchFlag = "/tmp/mpch.text";
constexpr const char* kAgentxFlag = "/tmp/agentx.text";
constexpr const char* kRecvDone =
    "proxy_bmc bmc_recv() error: Received %d bytes from BMC.  Return Success.\n";

// The driver's channel: the nodes of platform/channel.h and the library's packet read.
class DriverChannel : public ProxyChannel {
  public:
    int open(const char* hostNode) override { return zarnioOpen(hostNode); }
    void close(int fd) override { zarnioClose(fd); }
    ssize_t write(int fd, const void* buf, size_t len) override {
        return zarnioWrite(fd, buf, len);
    }
    int read(int fd, void* buf, int len) override { return zarnio_read(fd, buf, len); }
    int poll(struct pollfd* fds, nfds_t n, int timeoutMs) override {
        return ::poll(fds, n, timeoutMs);
    }
    void pause(double seconds) override { oruSleep(seconds); }
};

DriverChannel g_driver;
// The channel is not owned: one set through proxy_set_channel must stay alive while it is in use.
ProxyChannel* g_channel = &g_driver;

// A 32-bit word of a packet of len bytes; 0 beyond its end.
uint32_t word32(const void* pkt, size_t len, size_t off) {
    // The whole word must lie inside the packet: with len 14 and off 12 the end would be 16, so
    // the result is 0.
    return off + 4 <= len ? le32_get(static_cast<const uint8_t*>(pkt) + off) : 0;
}

void vlog(int level, const char* format, va_list ap) {
    char msg[512];
    oru_vformat(msg, sizeof msg, format, ap);
    hostLogWrite(kLogIdent, LOG_PID, LOG_DAEMON, level, msg);
}

// The header dump after a label, as the receive and send steps write it.
void dumpAfter(const char* label, const void* pkt, size_t len) {
    // dump_mpch tests the flag itself; it is tested here as well so that the label is not written
    // without its dump.
    if (!g_proxy.mpchDump) return;
    proxy_trace("%s", label);
    dump_mpch(pkt, len);
}

void errorReport(int err) {
    proxy_log(LOG_ERR, "bmc_recv ERROR: errno is [0x%x]", err);
    proxy_trace(kRecvDone, -1);
}

// Length of the text at off, ended by a zero byte, the given length or the packet's end.
size_t textLen(const uint8_t* pkt, int rc, size_t off, size_t limit) {
    // Compared as signed numbers before the subtraction below, which would wrap around for a
    // packet that ends before the text. With rc 40, off 30 and limit 64, at most 10 bytes are
    // looked at.
    if (rc <= static_cast<int>(off)) return 0;
    size_t avail = std::min(static_cast<size_t>(rc) - off, limit);
    return strnlen(reinterpret_cast<const char*>(pkt + off), avail);
}

void recvEventLog(int fd, const uint8_t* pkt, int rc) {
    proxy_trace("case MPCH_EVT_LOG: Received log packet [0x%04x].\n", le16_get(pkt + 4));
    dump_mpch(pkt, static_cast<size_t>(rc));
    std::string text(
        reinterpret_cast<const char*>(pkt) + offsetof(pkt_evt_log, text),
        textLen(pkt, rc, offsetof(pkt_evt_log, text), le16_get(pkt + offsetof(pkt_evt_log, len))));
    proxy_syslog_text(LOG_ALERT, text.c_str());

    pkt_evt_log_ack ack{};
    // This acknowledgement takes the next number of our own sequence, unlike the shutdown one,
    // which answers with the order's number plus one.
    ack.hdr = makeHdr(sizeof ack, g_proxy.seq++, MPCH_EVT_LOG_ACK, g_proxy.svc);
    proxy_write(fd, &ack, sizeof ack);
    // A failed acknowledgement must not show up in errno as an error of the receive step.
    errno = 0;
    proxy_trace(kRecvDone, 0);
}

// Drops the record of the timer and does not touch the process. The abort path has to send its
// signal first, as the process id is gone afterwards.
void forgetTimer() {
    if (g_proxy.timerFd >= 0) close(g_proxy.timerFd);
    g_proxy.timerFd = -1;
    g_proxy.timerPid = 0;
}

void recvShutdown(int fd, const uint8_t* pkt, int rc) {
    proxy_trace("case MPCH_SHUTDOWN: Received log packet [0x%04x].\n", le16_get(pkt + 4));
    uint32_t action = le32_get(pkt + offsetof(pkt_shutdown, action));
    int delay = static_cast<int>(le32_get(pkt + offsetof(pkt_shutdown, delay)));
    size_t off = offsetof(pkt_shutdown, reason);
    std::string reason(reinterpret_cast<const char*>(pkt) + off,
                       textLen(pkt, rc, off, sizeof(pkt_shutdown::reason)));
    dump_mpch(pkt, static_cast<size_t>(rc));
    proxy_trace("Shutdown received: action [0x%x] delay [%d] reason [%s].\n", action, delay,
                reason.c_str());

    // The reboot bit is tested first, so an order with both bits set is a reboot; with neither bit
    // set it is a power-off.
    if (action & kShutdownReboot) {
        g_proxy.aborted = 0;
        proxy_log(LOG_ALERT, "System will reboot in %d seconds due to %s.\n", delay,
                  reason.c_str());
    } else if (action & kShutdownAbort) {
        proxy_log(LOG_INFO, "Shutdown due to %s has been Aborted.\n", reason.c_str());
        g_proxy.aborted = 1;
        // A timer that has already ended is not killed: its process id may be another's now.
        if (proxy_timer_running()) {
            proxy_log(LOG_INFO, "Terminating Shutdown timer ( PID [%d])...\n",
                      static_cast<int>(g_proxy.timerPid));
            kill(g_proxy.timerPid, SIGKILL);
            forgetTimer();
        } else {
            forgetTimer();
            proxy_trace("Shutdown timer PID is 0.  Nothing to terminate.\n");
        }
    } else {
        g_proxy.aborted = 0;
        proxy_log(LOG_ALERT, "System will shutdown in %d seconds due to %s.\n", delay,
                  reason.c_str());
    }
    // After an abort no timer is started. Otherwise do_shutdown returns as soon as the timer
    // process is forked, so the acknowledgement below does not wait for the delay.
    if (!g_proxy.aborted) do_shutdown((action & kShutdownReboot) ? 1 : 0, delay, reason.c_str());

    pkt_shutdown_ack ack{};
    ack.hdr = makeHdr(sizeof ack, le16_get(pkt + 2) + 1u, MPCH_SHUTDOWN_ACK, g_proxy.svc);
    dump_mpch(&ack, sizeof ack);
    if (g_proxy.mpchDump) {
        std::fputs("BMC_SEND:  ", stderr);
        dump_mpch(&ack, sizeof ack);
    }
    proxy_write(fd, &ack, sizeof ack);
}

// An AgentX packet from the processor (any command number not reserved).
int recvAgentx(const uint8_t* pkt, int rc, int err, ProxyPayloadAction action, void* ctx) {
    uint16_t pktsize = le16_get(pkt);
    proxy_trace("Received packet [0x%04x].\n", le16_get(pkt + 4));
    // The header announces more bytes than arrived. The packet is reported as EAGAIN and dropped,
    // so the action never sees half a PDU.
    if (rc < pktsize) {
        proxy_trace("bmc_recv ERROR: pktsize [%d] grtr rc [%d]", pktsize, rc);
        errorReport(EAGAIN);
        return 0;
    }
    // The AgentX length is cut to 4080 and to the bytes that arrived.
    auto len = static_cast<int32_t>(le32_get(pkt + offsetof(pkt_agentx, agentx_len)));
    // The smallest of the three wins: a stated length of 5000 in a packet with 100 bytes behind
    // the carrier header gives 100. The length is signed, so one with the top bit set turns
    // negative and is turned away by the tests below.
    len = std::min({len, static_cast<int32_t>(kAgentxMax), rc - kCarrierHeaderLen});
    uint8_t agentx[kAgentxMax];
    if (len > 0) std::memcpy(agentx, pkt + kCarrierHeaderLen, static_cast<size_t>(len));
    if (err != 0) {
        errorReport(err);
        return 0;
    }
    if (len <= 0) {
        proxy_trace(kRecvDone, len);
        return 0;
    }
    // The action's result becomes the result of bmc_recv. The data lives in a local buffer, so the
    // action must copy what it wants to keep.
    return action(agentx, len, ctx);
}

// The command of the timer process, when it may run: under a host root only the simulated
// host's own command, never one of the build machine.
bool timerCommandAvailable(const char* cmd) {
    if (!hostSimulated()) return true;
    for (const char* dir : {"/bin/", "/sbin/"}) {
        std::string path = hostPath(std::string(dir) + cmd);
        if (access(path.c_str(), X_OK) == 0) return true;
    }
    return false;
}

}  // namespace

ProxyChannel& proxy_channel() {
    return *g_channel;
}

// Null brings the driver's channel back, so g_channel is never null.
void proxy_set_channel(ProxyChannel* channel) {
    g_channel = channel != nullptr ? channel : &g_driver;
}

void proxy_reset_state() {
    // Must come before the state is overwritten, or the timer's pipe descriptor would be lost
    // while still open.
    forgetTimer();
    g_proxy = ProxyState{};
}

int proxy_poll_ms(double seconds) {
    // At least 1, because a wait rounded down to 0 would make poll return at once and turn a
    // waiting loop into a busy one.
    return std::max(1, static_cast<int>(std::lround(oruRealSeconds(seconds) * 1000.0)));
}

void proxy_log(int level, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    vlog(level, format, ap);
    va_end(ap);
}

void proxy_trace(const char* format, ...) {
    if (!g_proxy.trace) return;
    va_list ap;
    va_start(ap, format);
    vlog(LOG_INFO, format, ap);
    va_end(ap);
}

void proxy_syslog_text(int level, const char* text) {
    hostLogWrite(program_invocation_short_name, 0, LOG_USER, level, text);
}

void proxy_read_trace_flags() {
    // The flags change just when this is called. The two dump flags depend on the first, as the
    // dumps are written through proxy_trace.
    g_proxy.trace = hostRootOwnedFile(kTraceFlag) ? 1 : 0;
    g_proxy.mpchDump = hostRootOwnedFile(kMpchFlag) ? 1 : 0;
    g_proxy.agentxDump = hostRootOwnedFile(kAgentxFlag) ? 1 : 0;
}

void dump_mpch(const void* pkt, size_t len) {
    if (!g_proxy.mpchDump || pkt == nullptr || len < sizeof(pkt_hdr)) return;
    pkt_hdr hdr;
    // Copied out because the packet is a plain byte buffer with no promise of the header's
    // alignment.
    std::memcpy(&hdr, pkt, sizeof hdr);
    proxy_trace("MPCH:\n");
    proxy_trace(" pktsize = %d, seqno = %d, cmdno = %x, svc = %x\n", hdr.pktsize, hdr.seqno,
                hdr.cmdno, hdr.svc);
    proxy_trace(" errcode = %d, pktsize = %d, agentx_resp_len = %d\n",
                static_cast<int>(word32(pkt, len, 8)), hdr.pktsize,
                static_cast<int>(word32(pkt, len, 12)));
}

void dump_agentx(const void* pdu, size_t len) {
    if (!g_proxy.agentxDump || pdu == nullptr) return;
    const auto* p = static_cast<const uint8_t*>(pdu);
    proxy_trace("dump_agentx()\n");
    proxy_trace(
        "AgentX: version = %d type = %d flags = %d payload_length = %d\nsessionID=%8x "
        "transactionID = %8x packetID = %8x\n",
        len > 0 ? p[0] : 0, len > 1 ? p[1] : 0, len > 2 ? p[2] : 0,
        static_cast<int>(word32(pdu, len, 16)), word32(pdu, len, 4), word32(pdu, len, 8),
        word32(pdu, len, 12));
}

int bmc_init() {
    // A channel that is already open is kept, so repeated calls are harmless.
    if (g_proxy.fd != -1) return g_proxy.fd;
    proxy_trace(" bmc_init \n");
    char name[256];
    // Tries the nodes from the highest number down to 0 and keeps the first that opens. If none
    // does, fd stays -1 and the next call tries again.
    for (int n = kZarnioChannels - 1; n >= 0; --n) {
        std::snprintf(name, sizeof name, "%s%d", kZarnioNodeBase, n);
        int fd = g_channel->open(name);
        if (fd >= 0) {
            g_proxy.fd = fd;
            proxy_trace("Opened Zarn [%s] fd [%d]\n", name, fd);
            break;
        }
    }
    if (g_proxy.fd == -1) proxy_log(LOG_ERR, "Failed: no available Vantrel Zarn channels\n");
    g_channel->pause(0.001);
    return g_proxy.fd;
}

void check_Zarn_reset(int error) {
    proxy_trace("check_Zarn_reset\n");
    if (error == ENODEV) {
        proxy_log(LOG_INFO, "Detected Zarn Reset.\n");
        // Blocks the caller for the whole pause; errors other than ENODEV return at once.
        g_channel->pause(90);
    }
}

ssize_t proxy_write(int fd, const void* buf, size_t len) {
    ssize_t n;
    while ((n = g_channel->write(fd, buf, len)) < 0 && errno == EBUSY) g_channel->pause(0.001);
    return n;
}

int bmc_recv(int fd, ProxyPayloadAction action, void* ctx) {
    errno = 0;
    if (fd < 0) {
        proxy_trace(kRecvDone, 0);
        return 0;
    }
    // One byte more than a packet, so that a text at the packet's end can be ended.
    uint8_t pkt[kProxyPacketMax + 1] = {};
    int rc = g_channel->read(fd, pkt, kProxyPacketMax);
    if (rc <= 0) {
        proxy_trace("bmc_recv ERROR: zarnio_read() returns rc [%d]", rc);
        proxy_trace(kRecvDone, -1);
        return 0;
    }
    // The handlers use rc as the bound of the buffer, so it must not exceed the packet size.
    rc = std::min(rc, kProxyPacketMax);
    proxy_trace("bmc_recv: Received %d bytes . . .\n", rc);
    pkt_hdr hdr;
    std::memcpy(&hdr, pkt, sizeof hdr);
    // Nothing follows the carrier header, so there is no payload to act on and the command number
    // is just traced.
    if (rc <= kCarrierHeaderLen) {
        proxy_trace("zarnio return rc <= 16 [%d]. pktcmdno [0x%x].  Setting rc to 0...", rc,
                    hdr.cmdno);
        dumpAfter("BMC_RECV MPCH:  ", pkt, static_cast<size_t>(rc));
        proxy_trace(kRecvDone, 0);
        return 0;
    }
    dumpAfter("BMC_RECV MPCH:  ", pkt, static_cast<size_t>(rc));

    int err = 0;
    switch (hdr.cmdno) {
        case MPCH_EVT_LOG:
            recvEventLog(fd, pkt, rc);
            return 0;
        case MPCH_SHUTDOWN:
            recvShutdown(fd, pkt, rc);
            return 0;
        case CMD_HELLO_RESPONSE:
        case CMD_TEVI_HELLO_RESP:
            proxy_trace("Received HELLO_RESPONSE [0x%04x].\n", hdr.cmdno);
            // Bytes 8 to 11 hold the processor's error code; it is reported, and the result is 0
            // either way.
            err = static_cast<int>(le32_get(pkt + 8));
            if (err != 0) {
                errorReport(err);
            } else {
                proxy_trace(kRecvDone, 0);
            }
            return 0;
        case EH_ACTION_RESPONSE:
            proxy_trace("Received EH_ACTION_RESPONSE. command status code is [0x%04x].\n",
                        le32_get(pkt + 8));
            proxy_trace(kRecvDone, 0);
            return 0;
        case CMD_AGENTX_RESPONSE:
        case CMD_AGENTX_ERR_REV:
            // Just these two commands take an error code from the packet; for other numbers err
            // stays 0 and the payload goes to the action.
            err = static_cast<int>(le32_get(pkt + offsetof(pkt_agentx, errcode)));
            break;
        default:
            break;
    }
    return recvAgentx(pkt, rc, err, action, ctx);
}

bool proxy_timer_running() {
    if (g_proxy.timerPid == 0 || g_proxy.timerFd < 0) return false;
    struct pollfd p = {g_proxy.timerFd, POLLIN, 0};
    // The timer process holds the pipe's write end and writes nothing. No event therefore means
    // that it still lives; when it ends, poll reports the hang-up and returns 1.
    return poll(&p, 1, 0) == 0;
}

int do_shutdown(int reboot, int delay, const char* reason) {
    std::string why = reason != nullptr ? reason : "";
    // The timer holds the write end of a pipe for as long as it lives.
    // Without it an abort could not find the timer and would be reported while the host still
    // goes down: no pipe, no timer.
    int alive[2];
    // Close-on-exec keeps the write end out of the command the timer runs, so the pipe closes with
    // the timer process itself.
    if (pipe2(alive, O_CLOEXEC) != 0) {
        proxy_log(LOG_ERR, "do_shutdown: shutdown timer not started: pipe failed errno [%d]\n",
                  errno);
        return -1;
    }
    pid_t pid = fork();
    if (pid < 0) {
        proxy_log(LOG_ERR, "do_shutdown: fork failed errno [%d]\n", errno);
        close(alive[0]);
        close(alive[1]);
        return 0;
    }
    if (pid > 0) {
        // The parent must give up its copy of the write end, or the pipe would stay open after the
        // timer ends and proxy_timer_running would keep returning true.
        close(alive[1]);
        forgetTimer();
        g_proxy.timerPid = pid;
        g_proxy.timerFd = alive[0];
        proxy_trace("Shutdown timer PID is [%d].\n", static_cast<int>(pid));
        return 0;
    }
    // The timer process holds none of the daemon's descriptors (channel, connection): their
    // peers see them close when the daemon ends.
    int keep = alive[1];
    // Closes everything from 3 up except the pipe end: with keep 6 these are 3 to 5 here and 7
    // upwards below. With keep 3 nothing lies in between, and the range 3 to 2 would be invalid.
    if (keep > 3) close_range(3, static_cast<unsigned>(keep - 1), 0);
    close_range(static_cast<unsigned>(keep + 1), ~0U, 0);
    // A session of its own, so that signals sent to the daemon's process group do not reach the
    // timer.
    setsid();
    signal(SIGCHLD, SIG_DFL);  // the daemon ignores it; the timer waits for its command
    proxy_syslog_text(LOG_INFO, "Shutdown timer started.\n");
    // Waits in steps of five seconds: a delay of 12 takes three steps, and zero or a negative
    // delay goes straight to the command.
    while (delay > 0) {
        g_channel->pause(5);
        delay -= 5;
    }
    const char* cmd = reboot ? "reboot" : "poweroff";
    char msg[512];
    std::snprintf(msg, sizeof msg,
                  reboot ? "The host is being rebooted due to %s.\n"
                         : "The host is being shutdown due to %s.\n",
                  why.c_str());
    proxy_syslog_text(LOG_ALERT, msg);
    int status = -1;
    if (timerCommandAvailable(cmd)) {
        status = hostSystem(cmd);
    } else {
        proxy_log(LOG_ERR, "do_shutdown: no %s command on the simulated host\n", cmd);
    }
    proxy_trace("do_shutdown: system command returns [%d]\n", status);
    // _exit skips the exit handlers and destructors inherited from the daemon, and with them the
    // flushing of stdio, so that is done by hand.
    std::fflush(nullptr);
    _exit(0);
}
