// Channel code shared by the forward and the reverse proxy: opening the channel, logging and
// trace flags, header dumps, the receive-and-dispatch step for one incoming packet, log-text
// acknowledgement and the shutdown timer.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "common/agentx_frame.h"
#include "proxy/proxy_pkt.h"

// What the proxies need of the channel and of time. The driver's backend is the default; unit
// tests put a fake in its place.
class ProxyChannel {
  public:
    virtual ~ProxyChannel() = default;
    // Opens a channel node (host path), read-write and exclusive: descriptor or -1 with errno.
    virtual int open(const char* hostNode) = 0;
    virtual void close(int fd) = 0;
    // Writes one packet: bytes written or -1 with errno.
    virtual ssize_t write(int fd, const void* buf, size_t len) = 0;
    // Reads one packet, copying len bytes of it (zarnio_read): the packet length or negative.
    virtual int read(int fd, void* buf, int len) = 0;
    virtual int poll(struct pollfd* fds, nfds_t n, int timeoutMs) = 0;
    // Sleeps on the suite's clock.
    virtual void pause(double seconds) = 0;
};

// The channel in use; proxy_set_channel(nullptr) restores the driver's.
ProxyChannel& proxy_channel();
void proxy_set_channel(ProxyChannel* channel);

// State of one proxy process (one process, one channel).
struct ProxyState {
    int fd = -1;               // channel descriptor
    uint16_t svc = kProxySvc;  // service id of every packet the daemon builds
    uint16_t seq = 0;          // sequence counter
    pid_t timerPid = 0;        // running shutdown timer, 0 when none
    int timerFd = -1;          // read end of the timer's pipe: end of file once it has ended
    int aborted = 0;           // set by an abort request, cleared by shutdown or reboot
    int trace = 0;             // "/tmp/tevid.text"
    int mpchDump = 0;          // "/tmp/mpch.text"
    int agentxDump = 0;        // "/tmp/agentx.text"
    // The agent's AgentX stream on the socket: PDUs of at most one carrier packet, which may
    // span receives; a socket client's EH_ACTION_SEND at a PDU start.
    AgentxFraming agentStream{{kAgentxMax, false, true}};
};
extern ProxyState g_proxy;

// Resets the process state (for a new connection child and for tests).
void proxy_reset_state();

// Milliseconds of real time for a poll that waits the given seconds of the suite's clock.
int proxy_poll_ms(double seconds);

// System log with ident "orud", LOG_PID, LOG_DAEMON; the text is cut to 511 characters.
void proxy_log(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The same at LOG_INFO, only while the trace flag is on.
void proxy_trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes a text to the system log directly (not through proxy_log).
void proxy_syslog_text(int level, const char* text);

// Reads the three trace flag files (each on when it exists and belongs to user id 0).
void proxy_read_trace_flags();

// MPCH header dump of the first len bytes of a packet (MPCH dump flag).
void dump_mpch(const void* pkt, size_t len);
// AgentX header dump (AgentX dump flag).
void dump_agentx(const void* pdu, size_t len);

// Opens a channel unless one is open, trying channels 15 down to 0. Returns g_proxy.fd.
int bmc_init();
// After a failed channel write or read of a hello or farewell: ENODEV means the processor was
// reset, and the proxy waits 90 seconds.
void check_Zarn_reset(int error);

// Writes a packet, retrying every millisecond while the channel answers EBUSY. Returns the last
// write's result.
ssize_t proxy_write(int fd, const void* buf, size_t len);

// The daemon's action for the AgentX bytes of a received packet; its result is bmc_recv's.
using ProxyPayloadAction = int (*)(const uint8_t* agentx, int len, void* ctx);

// Reads one packet from the channel and dispatches it. 0 when the packet was handled or
// dropped, otherwise what the payload action returns.
int bmc_recv(int fd, ProxyPayloadAction action, void* ctx);

// Starts the shutdown timer process (reboot 1: "reboot", else "poweroff"). Returns 0; -1 when
// the timer's pipe cannot be made: no timer is started then (logged), since an abort could not
// end it.
int do_shutdown(int reboot, int delay, const char* reason);
// True while the recorded shutdown timer process runs.
bool proxy_timer_running();
