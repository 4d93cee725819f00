// Reading a host command's output within the commands' deadline, and the one rule for its
// lines.
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>

#include "toolkit/support.h"
#include "platform/clock.h"
#include "platform/command.h"
#include "platform/command_deadline.h"
#include "platform/host_log.h"

#ifndef ORU_HOST_COMMAND_DEADLINE
#define ORU_HOST_COMMAND_DEADLINE 60
#endif

namespace {

double g_deadline = 0;  // seconds of the suite's clock; 0: the build setting

// Output beyond this is not kept (no listing of the host comes near it).
constexpr size_t kMaxOutput = 64u << 20;

double monotonicNow() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Real seconds a command may run: at least one, however fast the suite's clock runs (a host
// command itself runs on real time).
double realDeadline() {
    return std::max(oruRealSeconds(hostCommandDeadline()), g_deadline > 0 ? 0.001 : 1.0);
}

int pollMs(double seconds) {
    return static_cast<int>(std::min(std::ceil(seconds * 1000), 60000.0));
}

// Waits for pid until the monotonic time deadline: true with its status once it ended, false
// when the deadline passed first.
bool waitUntil(pid_t pid, double deadline, int* status) {
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    bool ended = false;
    for (;;) {
        pid_t r = waitpid(pid, status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) {
            if (r < 0) *status = -1;
            ended = true;
            break;
        }
        double left = deadline - monotonicNow();
        if (left <= 0) break;
        if (pidfd >= 0) {
            pollfd p{pidfd, POLLIN, 0};
            poll(&p, 1, pollMs(left));
        } else {
            usleep(static_cast<useconds_t>(std::min(left, 0.02) * 1e6));
        }
    }
    if (pidfd >= 0) close(pidfd);
    return ended;
}

// Kills the command and all it started, reaps it and logs the failure.
int killAtDeadline(pid_t pid, const char* label) {
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    int status = -1;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    char text[200];
    oru_copy(text, oru_view(label));
    for (char* c = text; *c != '\0'; ++c) {
        if (static_cast<unsigned char>(*c) < 32) *c = ' ';
    }
    char msg[512];
    oru_format(msg, sizeof msg,
               "host command \"%s\" did not end within %g seconds: killed, its output discarded",
               text, hostCommandDeadline());
    hostLogWrite(program_invocation_short_name, LOG_PID, LOG_DAEMON, LOG_ERR, msg);
    return status;
}

}  // namespace

double hostCommandDeadline() {
    return g_deadline > 0 ? g_deadline : static_cast<double>(ORU_HOST_COMMAND_DEADLINE);
}

void hostCommandSetDeadline(double seconds) {
    g_deadline = seconds > 0 ? seconds : 0;
}

int hostCommandWait(pid_t pid, const char* label) {
    int status = -1;
    if (waitUntil(pid, monotonicNow() + realDeadline(), &status)) return status;
    return killAtDeadline(pid, label);
}

void HostCmd::started(pid_t pid, int fd, std::string label) {
    pid_ = pid;
    fd_ = fd;
    deadline_ = monotonicNow() + realDeadline();
    label_ = std::move(label);
}

HostCmd::HostCmd(HostCmd&& other) noexcept {
    *this = std::move(other);
}

HostCmd& HostCmd::operator=(HostCmd&& other) noexcept {
    if (this != &other) {
        close();
        pid_ = other.pid_;
        fd_ = other.fd_;
        deadline_ = other.deadline_;
        label_ = std::move(other.label_);
        out_ = std::move(other.out_);
        pos_ = other.pos_;
        collected_ = other.collected_;
        timedOut_ = other.timedOut_;
        status_ = other.status_;
        other.pid_ = -1;
        other.fd_ = -1;
        other.collected_ = false;
    }
    return *this;
}

HostCmd::~HostCmd() {
    close();
}

void HostCmd::release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void HostCmd::expire() {
    release();
    status_ = killAtDeadline(pid_, label_.c_str());
    pid_ = -1;
    out_.clear();
    pos_ = 0;
    timedOut_ = true;
}

// Reads the whole output and waits for the command, both before its deadline.
bool HostCmd::collect() {
    if (collected_) return !timedOut_;
    collected_ = true;
    if (pid_ <= 0) return false;
    bool ended = false;
    char buf[4096];
    while (fd_ >= 0) {
        double left = deadline_ - monotonicNow();
        if (left <= 0) break;
        pollfd p{fd_, POLLIN, 0};
        int n = poll(&p, 1, pollMs(left));
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) continue;
        ssize_t r = n < 0 ? -1 : ::read(fd_, buf, sizeof buf);
        if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (r <= 0) {
            ended = true;  // end of the output (or a pipe that cannot be read: the same)
            break;
        }
        size_t keep =
            std::min(static_cast<size_t>(r), kMaxOutput - std::min(kMaxOutput, out_.size()));
        out_.append(buf, keep);
    }
    release();
    if (ended && waitUntil(pid_, deadline_, &status_)) {
        pid_ = -1;
        return true;
    }
    expire();
    return false;
}

bool HostCmd::getline(char* buf, int size) {
    if (buf == nullptr || size <= 1 || !collect() || pos_ >= out_.size()) return false;
    size_t end = out_.find('\n', pos_);
    size_t n = (end == std::string::npos ? out_.size() : end + 1) - pos_;
    n = std::min(n, static_cast<size_t>(size - 1));
    std::memcpy(buf, out_.data() + pos_, n);
    buf[n] = '\0';
    pos_ += n;
    return true;
}

bool HostCmd::readLine(char* buf, size_t size) {
    if (buf == nullptr || size < 2 || !collect() || pos_ >= out_.size()) return false;
    size_t end = out_.find('\n', pos_);
    if (end == std::string::npos) end = out_.size();
    // One rule: a line longer than size - 1 characters is cut there, its rest dropped.
    oru_copy(buf, size, std::string_view(out_).substr(pos_, end - pos_));
    pos_ = std::min(end + 1, out_.size());
    return true;
}

bool HostCmd::readAll(std::string* out) {
    if (!collect()) return false;
    if (out != nullptr) out->append(out_, pos_, std::string::npos);
    pos_ = out_.size();
    return true;
}

int HostCmd::close() {
    if (pid_ > 0) {
        // Not read to the end: the command sees its pipe closed and has its deadline to end.
        release();
        collected_ = true;
        if (waitUntil(pid_, deadline_, &status_)) {
            pid_ = -1;
        } else {
            expire();
        }
    }
    release();
    int status = status_;
    status_ = -1;
    return status;
}

int hostRun(const std::vector<std::string>& argv, std::string* out) {
    HostCmd c = HostCmd::exec(argv);
    if (!c.ok()) return -1;
    c.readAll(out);
    return c.close();
}
