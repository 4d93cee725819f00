// Channel code shared by the proxies: opening, the receive step and its dispatch, log texts,
// shutdown requests.
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <syslog.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "common/utils.h"
#include "fake_channel.h"
#include "sim_root.h"

namespace {

// Runs the channel code against a scripted channel: a test queues events for bmc_recv and then
// looks at what was written, the pauses taken and the system log of the simulated host.
class ProxyChanTest : public SimRootTest {
  protected:
    void SetUp() override {
        SimRootTest::SetUp();
        // The dump test sets its dump flags alone and relies on this one for the texts to reach
        // the log.
        g_proxy.trace = 1;
    }
    std::string syslog() const { return readFile("/var/log/syslog.log"); }
    bool logged(const std::string& text) const { return syslog().find(text) != std::string::npos; }

    FakeChannelScope scope;
    FakeChannel& ch = scope.ch;
};

struct Delivered {
    int calls = 0;
    Bytes bytes;
};

// Takes the place of the AgentX consumer. bmc_recv passes its 7 back as its own result, so 7 means
// delivered and 0 means dropped or handled inside.
int record(const uint8_t* agentx, int len, void* ctx) {
    auto* d = static_cast<Delivered*>(ctx);
    ++d->calls;
    d->bytes.assign(agentx, agentx + len);
    return 7;
}

// A carrier packet from the processor with the given AgentX bytes.
Bytes carrier(uint16_t cmdno, const Bytes& agentx, uint32_t errcode = 0) {
    // The size is rounded up: 40 AgentX bytes make a packet of 64 and not 56, so 8 bytes of
    // filling follow them. The length field at 12 holds the true 40.
    Bytes b = packet(static_cast<size_t>(carrierSize(static_cast<int>(agentx.size()))), 4, cmdno);
    put32(b, 8, errcode);
    put32(b, 12, static_cast<uint32_t>(agentx.size()));
    std::copy(agentx.begin(), agentx.end(), b.begin() + 16);
    return b;
}

TEST_F(ProxyChanTest, BmcInitCountsDownAndReportsAllBusyOnce) {
    // With 1 to 15 taken, channel 0 is the one left; the search runs from 15 down, which makes
    // sixteen attempts.
    for (int n = 1; n <= 15; ++n) ch.busy.insert(n);
    EXPECT_EQ(bmc_init(), FakeChannel::kFd);
    ASSERT_EQ(ch.opened.size(), 16u);
    EXPECT_EQ(ch.opened.front(), "/vmfs/devices/char/vmkdriver/zarnio-d0ccb15");
    EXPECT_EQ(ch.opened.back(), "/vmfs/devices/char/vmkdriver/zarnio-d0ccb0");
    EXPECT_TRUE(logged("Opened Zarn [/vmfs/devices/char/vmkdriver/zarnio-d0ccb0] fd [900]"));
    EXPECT_EQ(bmc_init(), FakeChannel::kFd);  // already open: nothing tried
    EXPECT_EQ(ch.opened.size(), 16u);

    // Forgets the open descriptor; without this bmc_init would return it and try nothing.
    proxy_reset_state();
    ch.busy.insert(0);
    EXPECT_EQ(bmc_init(), -1);
    EXPECT_EQ(g_proxy.fd, -1);
    std::string log = syslog();
    const std::string msg = "Failed: no available Vantrel Zarn channels";
    ASSERT_NE(log.find(msg), std::string::npos);
    // First and last occurrence are the same: one message for the whole search, not one per busy
    // channel.
    EXPECT_EQ(log.find(msg), log.rfind(msg));
}

TEST_F(ProxyChanTest, ShortPacketsAreDroppedLongerOnesDispatched) {
    // 16 bytes are a bare header, 17 leave one byte to deliver, and 8 do not even hold the length
    // field, which is why it is set from 16 up.
    struct Case {
        size_t size;
        int result;
        int calls;
    } cases[] = {{16, 0, 0}, {17, 7, 1}, {8, 0, 0}};
    for (const Case& c : cases) {
        Bytes b = packet(c.size, 1, 0x0094);
        if (c.size >= 16) put32(b, 12, static_cast<uint32_t>(c.size - 16));
        if (c.size > 16) b[16] = 0x5a;
        ch.events.push_back(pkt(b));
        Delivered d;
        EXPECT_EQ(bmc_recv(FakeChannel::kFd, record, &d), c.result) << c.size;
        EXPECT_EQ(d.calls, c.calls) << c.size;
        if (c.calls != 0) {
            EXPECT_EQ(d.bytes, Bytes{0x5a});
        }
    }
    EXPECT_TRUE(logged("zarnio return rc <= 16 [16]. pktcmdno [0x94]."));
}

TEST_F(ProxyChanTest, AgentxPacketsFromTheProcessor) {
    Bytes pdu = agentxPdu(6, 40);
    // delivered is the byte count the consumer sees, log a text that must appear or null if none
    // is checked. An error code stops an answer and a size field above the bytes read stops the
    // packet, but an AgentX length that is too large is cut to what is there: 5000 in a 64-byte
    // packet gives 64 - 16 = 48.
    struct Case {
        const char* name;
        Bytes packet;
        int result;
        size_t delivered;
        const char* log;
    } cases[] = {
        {"any other command", carrier(0x1234, pdu), 7, 40, "Received packet [0x1234]."},
        {"answer without error", carrier(0x8094, pdu), 7, 40, nullptr},
        {"answer with error", carrier(0x8194, pdu, 5), 0, 0, "bmc_recv ERROR: errno is [0x5]"},
        {"pktsize above the bytes read",
         [&] {
             Bytes b = carrier(0x0094, pdu);
             b.resize(40);
             return b;
         }(),
         0, 0, "bmc_recv ERROR: pktsize [64] grtr rc [40]"},
        {"AgentX length 0", carrier(0x0094, {}), 0, 0, nullptr},
        {"AgentX length beyond the packet",
         [&] {
             Bytes b = carrier(0x0094, pdu);
             put32(b, 12, 5000);
             return b;
         }(),
         7, 48, nullptr},
    };
    for (const Case& c : cases) {
        ch.events.push_back(pkt(c.packet));
        Delivered d;
        EXPECT_EQ(bmc_recv(FakeChannel::kFd, record, &d), c.result) << c.name;
        EXPECT_EQ(d.bytes.size(), c.delivered) << c.name;
        // The 48-byte case includes the filling and would not equal the PDU.
        if (c.delivered == 40) {
            EXPECT_EQ(d.bytes, pdu) << c.name;
        }
        if (c.log != nullptr) {
            EXPECT_TRUE(logged(c.log)) << c.name;
        }
    }
    // A full packet whose AgentX length is above 4080 delivers 4080 bytes.
    Bytes big = carrier(0x0094, Bytes(kAgentxMax, 0x33));
    put32(big, 12, 9999);
    ch.events.push_back(pkt(big));
    Delivered d;
    EXPECT_EQ(bmc_recv(FakeChannel::kFd, record, &d), 7);
    EXPECT_EQ(d.bytes.size(), static_cast<size_t>(kAgentxMax));
}

TEST_F(ProxyChanTest, AnswersAndFailedReadsAreConsumed) {
    // The status of an answer stands at byte 8: 3 here, logged as an error, and 0x21 in the second
    // packet.
    Bytes hello = packet(20, 0, 0x8193);
    put32(hello, 8, 3);
    Bytes eh = packet(20, 9, 0x8096);
    put32(eh, 8, 0x21);
    ch.events.push_back(pkt(hello));
    ch.events.push_back(pkt(eh));
    ch.events.push_back({FakeEvent::ReadError, {}, ENODEV});
    Delivered d;
    // One call takes one event. None is left for the fourth call, whose descriptor -1 gives 0 as
    // well.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(bmc_recv(FakeChannel::kFd, record, &d), 0);
    EXPECT_EQ(bmc_recv(-1, record, &d), 0);
    EXPECT_EQ(d.calls, 0);
    EXPECT_TRUE(logged("Received HELLO_RESPONSE [0x8193]."));
    EXPECT_TRUE(logged("bmc_recv ERROR: errno is [0x3]"));
    EXPECT_TRUE(logged("Received EH_ACTION_RESPONSE. command status code is [0x0021]."));
    EXPECT_TRUE(logged("bmc_recv ERROR: zarnio_read() returns rc [-1]"));
    EXPECT_TRUE(ch.written.empty());
}

// A log text from the processor: length field, text, and what reaches the system log.
Bytes logPacket(uint16_t len, const std::string& text, size_t size = 0) {
    // len goes into the packet as given and may disagree with the text. A size of 0 fits the
    // packet to the text; another size has to be at least 16 plus the text, or the copy runs past
    // the end.
    Bytes b = packet(size != 0 ? size : 16 + text.size(), 3, 0x0095);
    put16(b, 8, len);
    std::copy(text.begin(), text.end(), b.begin() + 16);
    return b;
}

TEST_F(ProxyChanTest, LogTextIsLoggedAndAcknowledged) {
    // The logged text ends at the first of three limits: length field, end of packet, zero byte.
    // Thus 5 of "Fan 3 failed" gives "Fan 3", 200 gives the 12 characters present, and a zero
    // after "Fan" gives "Fan".
    struct Case {
        const char* name;
        Bytes packet;
        std::string logged;
    } cases[] = {
        {"length within the packet", logPacket(5, "Fan 3 failed"), "Fan 3"},
        {"length beyond the packet", logPacket(200, "Fan 3 failed"), "Fan 3 failed"},
        {"zero byte inside", logPacket(12, std::string("Fan\0 3", 6)), "Fan"},
        {"text up to the end of a full packet",
         logPacket(0xFFFF, std::string(kProxyPacketMax - 16, 'x')),
         std::string(kProxyPacketMax - 16, 'x')},
    };
    g_proxy.svc = 13;
    uint16_t seq = 0;
    for (const Case& c : cases) {
        writeFile("/var/log/syslog.log", "");
        ch.written.clear();
        ch.events.push_back(pkt(c.packet));
        Delivered d;
        EXPECT_EQ(bmc_recv(FakeChannel::kFd, record, &d), 0) << c.name;
        std::string log = syslog();
        // The colon and the newline pin both ends, so "Fan 3 failed" does not pass for "Fan 3".
        std::string line = ": " + c.logged + "\n";
        EXPECT_NE(log.find(line), std::string::npos) << c.name << ": " << log.substr(0, 300);
        ASSERT_EQ(ch.written.size(), 1u) << c.name;
        const Bytes& ack = ch.written[0];
        ASSERT_EQ(ack.size(), 16u);
        EXPECT_EQ(at16(ack, 0), 16);
        EXPECT_EQ(at16(ack, 2), seq++) << c.name;  // taken, then incremented
        EXPECT_EQ(at16(ack, 4), 0x8095);
        EXPECT_EQ(at16(ack, 6), 13);
        EXPECT_EQ(at32(ack, 8) | at32(ack, 12), 0u);
    }
    EXPECT_EQ(g_proxy.seq, 4);
}

TEST_F(ProxyChanTest, AcknowledgementWaitsOutBusyChannel) {
    // Two refusals, then success: the acknowledgement is written once, after at least two pauses
    // of 0.001.
    ch.writeErrors = {EBUSY, EBUSY};
    ch.events.push_back(pkt(logPacket(3, "abc")));
    Delivered d;
    bmc_recv(FakeChannel::kFd, record, &d);
    EXPECT_EQ(ch.written.size(), 1u);
    EXPECT_GE(std::count(ch.pauses.begin(), ch.pauses.end(), 0.001), 2);

    ch.written.clear();
    ch.writeErrors = {EIO};  // any other failure: given up, not repeated
    ch.events.push_back(pkt(logPacket(3, "abc")));
    bmc_recv(FakeChannel::kFd, record, &d);
    EXPECT_TRUE(ch.written.empty());
}

Bytes shutdownPacket(uint32_t action, uint32_t delay, const std::string& reason,
                     uint16_t seqno = 40) {
    // Action at byte 8, delay at 12, reason from 16, with one byte more than the reason. The
    // default sequence number 40 is what the acknowledgement's 41 is counted from.
    Bytes b = packet(16 + reason.size() + 1, seqno, 0x0195);
    put32(b, 8, action);
    put32(b, 12, delay);
    std::copy(reason.begin(), reason.end(), b.begin() + 16);
    return b;
}

class ShutdownTest : public ProxyChanTest {
  protected:
    void SetUp() override {
        ProxyChanTest::SetUp();
        // The scripts append their name to power.log under the simulated root, so a test can read
        // which command ran, and how often, without the machine being stopped.
        for (const char* cmd : {"reboot", "poweroff"}) {
            writeScript(std::string("/bin/") + cmd,
                        std::string("echo ") + cmd + " >> \"$ORU_HOST_ROOT/simdata/power.log\"\n");
        }
    }
    // Sends a request; returns its acknowledgement.
    Bytes request(uint32_t action, uint32_t delay, const std::string& reason) {
        ch.written.clear();
        ch.events.push_back(pkt(shutdownPacket(action, delay, reason)));
        Delivered d;
        EXPECT_EQ(bmc_recv(FakeChannel::kFd, record, &d), 0);
        EXPECT_EQ(ch.written.size(), 1u);
        return ch.written.empty() ? Bytes{} : ch.written[0];
    }
    // Waits for the timer process; returns its wait status.
    int waitTimer(pid_t pid) {
        // Blocks until the child ends and collects it, so what it wrote can be read afterwards.
        int status = -1;
        EXPECT_EQ(waitpid(pid, &status, 0), pid);
        return status;
    }
};

TEST_F(ShutdownTest, RebootAndPowerOffRunTheHostCommand) {
    // Action 0 powers off; 1 and 3 both reboot, with the same texts.
    struct Case {
        uint32_t action;
        const char* announce;
        const char* command;
        const char* last;
    } cases[] = {
        {0, "System will shutdown in 0 seconds due to maintenance.", "poweroff",
         "The host is being shutdown due to maintenance."},
        {1, "System will reboot in 0 seconds due to maintenance.", "reboot",
         "The host is being rebooted due to maintenance."},
        {3, "System will reboot in 0 seconds due to maintenance.", "reboot",
         "The host is being rebooted due to maintenance."},
    };
    for (const Case& c : cases) {
        writeFile("/simdata/power.log", "");
        Bytes ack = request(c.action, 0, "maintenance");
        ASSERT_EQ(ack.size(), 12u);
        EXPECT_EQ(at16(ack, 0), 12);
        // The request's 40 plus one; the log acknowledgement takes g_proxy.seq instead.
        EXPECT_EQ(at16(ack, 2), 41);
        EXPECT_EQ(at16(ack, 4), 0x8195);
        EXPECT_EQ(at16(ack, 6), 13);
        EXPECT_EQ(at32(ack, 8), 0u);
        ASSERT_GT(g_proxy.timerPid, 0) << c.action;
        int status = waitTimer(g_proxy.timerPid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.action;
        EXPECT_EQ(readFile("/simdata/power.log"), std::string(c.command) + "\n") << c.action;
        EXPECT_TRUE(logged(c.announce)) << c.action;
        EXPECT_TRUE(logged("Shutdown timer started.")) << c.action;
        EXPECT_TRUE(logged(c.last)) << c.action;
        EXPECT_TRUE(logged("do_shutdown: system command returns [0]")) << c.action;
    }
}

TEST_F(ShutdownTest, AbortKillsTheNewestTimer) {
    Bytes ack = request(2, 0, "nothing");
    EXPECT_EQ(at16(ack, 4), 0x8195);
    EXPECT_TRUE(logged("Shutdown due to nothing has been Aborted."));
    EXPECT_TRUE(logged("Shutdown timer PID is 0.  Nothing to terminate."));
    EXPECT_EQ(g_proxy.timerPid, 0);

    ch.realPause = true;  // the timers wait for real
    // A delay of 600 keeps both timers running through the test. The second request overwrites the
    // recorded process id of the first without ending it.
    request(1, 600, "update");
    pid_t first = g_proxy.timerPid;
    request(0, 600, "update");
    pid_t second = g_proxy.timerPid;
    ASSERT_GT(first, 0);
    ASSERT_NE(first, second);
    request(2, 0, "operator");
    EXPECT_EQ(g_proxy.timerPid, 0);
    EXPECT_EQ(g_proxy.aborted, 1);
    EXPECT_TRUE(logged("Terminating Shutdown timer ( PID [" + std::to_string(second) + "])..."));
    int status = waitTimer(second);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // Only the newer timer is recorded and ended; the older one runs on.
    EXPECT_EQ(waitpid(first, &status, WNOHANG), 0);
    // No record of this process is left, so the test has to end it and collect it.
    kill(first, SIGKILL);
    waitTimer(first);
    EXPECT_EQ(readFile("/simdata/power.log"), "");

    // A new request clears the aborted flag again.
    ch.realPause = false;
    request(0, 0, "again");
    EXPECT_EQ(g_proxy.aborted, 0);
    ASSERT_GT(g_proxy.timerPid, 0);
    waitTimer(g_proxy.timerPid);
    EXPECT_EQ(readFile("/simdata/power.log"), "poweroff\n");
}

TEST_F(ShutdownTest, AbortAfterTheTimerEndedKillsNothing) {
    request(0, 0, "done");
    pid_t timer = g_proxy.timerPid;
    ASSERT_GT(timer, 0);
    // Once the child is collected its process id may go to another process, so the abort that
    // follows must find no timer instead of sending a signal to the old id.
    waitTimer(timer);
    EXPECT_FALSE(proxy_timer_running());
    request(2, 0, "late");
    EXPECT_FALSE(logged("Terminating Shutdown timer"));
    EXPECT_TRUE(logged("Shutdown timer PID is 0.  Nothing to terminate."));
    EXPECT_EQ(g_proxy.timerPid, 0);
}

TEST_F(ShutdownTest, TimerHoldsNoneOfTheDaemonsDescriptors) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    ch.realPause = true;
    request(1, 600, "later");
    ASSERT_TRUE(proxy_timer_running());
    // The daemon's descriptor opened before the timer: its peer sees the end of file as soon
    // as the daemon closes it, although the timer still runs.
    close(sv[0]);
    struct pollfd p = {sv[1], POLLIN, 0};
    // If the timer held a copy of sv[0], closing it here would not end the connection and poll
    // would run into its 5 seconds.
    EXPECT_EQ(poll(&p, 1, 5000), 1);
    char c;
    EXPECT_EQ(recv(sv[1], &c, 1, MSG_DONTWAIT), 0);
    close(sv[1]);
    pid_t timer = g_proxy.timerPid;
    kill(timer, SIGKILL);
    waitTimer(timer);
}

TEST_F(ShutdownTest, NoCommandOfTheBuildMachineUnderAHostRoot) {
    // Without the host's script the timer must log the lack and not fall back to a poweroff
    // command of the machine running the test.
    unlink(path("/bin/poweroff").c_str());
    request(0, 0, "test");
    ASSERT_GT(g_proxy.timerPid, 0);
    waitTimer(g_proxy.timerPid);
    EXPECT_TRUE(logged("do_shutdown: no poweroff command on the simulated host"));
    EXPECT_TRUE(logged("do_shutdown: system command returns [-1]"));
}

TEST_F(ShutdownTest, NoTimerWithoutItsPipe) {
    // Every descriptor taken but one: the log can still be written, the pipe cannot be made.
    std::vector<int> held;
    // dup succeeds until the descriptor limit is reached; giving one back leaves room for the log
    // file but not for the two ends of a pipe, which fails with 24 (EMFILE).
    for (int fd; (fd = dup(0)) >= 0;) held.push_back(fd);
    ASSERT_FALSE(held.empty());
    close(held.back());
    held.pop_back();
    int rc = do_shutdown(0, 0, "no pipe");
    // Released before the checks, because reading the log needs a descriptor.
    for (int fd : held) close(fd);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(g_proxy.timerPid, 0);
    EXPECT_TRUE(logged("do_shutdown: shutdown timer not started: pipe failed errno [24]"));
    // Leaves a timer started by mistake the time to write to power.log.
    usleep(200 * 1000);
    EXPECT_EQ(readFile("/simdata/power.log"), "");
}

TEST_F(ProxyChanTest, TraceFlagsNeedRootOwnedRegularFilesNotLinks) {
    if (getuid() != 0) GTEST_SKIP() << "needs user id 0 to own and hand over files";
    // make creates a flag file at the given path, counts says whether it may switch its flag on.
    // The link leads to a file owned by root, so the link itself is what disqualifies it.
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
        bool counts;
    } cases[] = {
        {"regular file of root", [this](const std::string& p) { touch(p); }, true},
        {"link to a root file",
         [this](const std::string& p) {
             touch("/etc/target");
             symlink(path("/etc/target").c_str(), path(p).c_str());
         },
         false},
        {"directory", [this](const std::string& p) { mkdir(path(p).c_str(), 0755); }, false},
        {"file of another user",
         [this](const std::string& p) {
             touch(p);
             ASSERT_EQ(chown(path(p).c_str(), 1, 1), 0);
         },
         false},
    };
    for (const auto& c : cases) {
        for (const char* f :
             {"/tmp/tevid.text", "/tmp/mpch.text", "/tmp/agentx.text", "/tmp/orudebug.text"}) {
            // The previous case may have left a directory or a link, which is removed without
            // touching its target.
            std::string cmd = "rm -rf '" + path(f) + "'";
            ASSERT_EQ(std::system(cmd.c_str()), 0);
            c.make(f);
        }
        proxy_read_trace_flags();
        EXPECT_EQ(g_proxy.trace, c.counts ? 1 : 0) << c.what;
        EXPECT_EQ(g_proxy.mpchDump, c.counts ? 1 : 0) << c.what;
        EXPECT_EQ(g_proxy.agentxDump, c.counts ? 1 : 0) << c.what;
        check_oru_debug_mode();
        EXPECT_EQ(oruDebugMode, c.counts ? 1 : 0) << c.what;
    }
    oruDebugMode = 0;
    g_proxy.trace = g_proxy.mpchDump = g_proxy.agentxDump = 0;
}

TEST_F(ProxyChanTest, TraceFlagsNeedRootOwnedFiles) {
    g_proxy.trace = 0;
    touch("/tmp/tevid.text");
    touch("/tmp/agentx.text");
    proxy_read_trace_flags();
    // touch creates the files as the user running the test, so the flags come on for user id 0
    // alone.
    EXPECT_EQ(g_proxy.trace, getuid() == 0 ? 1 : 0);
    EXPECT_EQ(g_proxy.agentxDump, getuid() == 0 ? 1 : 0);
    EXPECT_EQ(g_proxy.mpchDump, 0);
    proxy_trace("traced %d\n", 5);
    EXPECT_EQ(logged("orud[" + std::to_string(getpid()) + "]: traced 5"), getuid() == 0);
}

TEST_F(ProxyChanTest, DumpsGoThroughTheTrace) {
    g_proxy.mpchDump = 1;
    g_proxy.agentxDump = 1;
    // 24 AgentX bytes make a packet of 48 and, after their 20-byte header, a payload of 4. The d
    // logged for svc is 13 in hexadecimal.
    Bytes b = carrier(0x8094, agentxPdu(18, 24));
    dump_mpch(b.data(), b.size());
    dump_agentx(b.data() + 16, 24);
    EXPECT_TRUE(logged(": MPCH:"));
    EXPECT_TRUE(logged(" pktsize = 48, seqno = 4, cmdno = 8094, svc = d"));
    EXPECT_TRUE(logged(" errcode = 0, pktsize = 48, agentx_resp_len = 24"));
    EXPECT_TRUE(logged("AgentX: version = 1 type = 18 flags = 0 payload_length = 4"));
    // 12 bytes end before the length field at 12, which is shown as 0.
    Bytes hello = packet(12, 0, 0x0093);
    dump_mpch(hello.data(), hello.size());  // no bytes read beyond the packet
    EXPECT_TRUE(logged(" errcode = 0, pktsize = 12, agentx_resp_len = 0"));
}

TEST_F(ProxyChanTest, LogIsCutAndNotFormattedTwice) {
    // 600 characters are cut to 511 and the newline.
    proxy_log(LOG_INFO, "%s", std::string(600, 'y').c_str());
    // The message itself contains %s; a second formatting would look for an argument that is not
    // there.
    proxy_log(LOG_INFO, "%s", "100%s done");
    std::string log = syslog();
    EXPECT_NE(log.find(std::string(511, 'y') + "\n"), std::string::npos);
    EXPECT_EQ(log.find(std::string(512, 'y')), std::string::npos);
    EXPECT_NE(log.find("100%s done"), std::string::npos);
}

}  // namespace
