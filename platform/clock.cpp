#include "platform/clock.h"

#include <poll.h>
#include <signal.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/host_root.h"
#include "toolkit/support.h"

namespace {

struct ClockState {
    double speed = 1.0;
    double epoch = 0.0;  // real time at which simulated and real time agree
};

double realNow() {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

ClockState load() {
    ClockState st;
    st.epoch = realNow();
    if (!hostSimulated()) return st;
    if (const char* env = std::getenv("ORU_SIM_SPEED")) {
        char* end = nullptr;
        double v = std::strtod(env, &end);
        if (end != env && std::isfinite(v) && v >= 1.0 && v <= 10000.0) st.speed = v;
    }
    // A shared epoch keeps every program of one simulated host on the same clock.
    double epoch = oruSharedEpoch();
    if (epoch > 0) st.epoch = epoch;
    return st;
}

ClockState& state() {
    static ClockState st = load();
    return st;
}

double simNow() {
    const ClockState& st = state();
    double now = realNow();
    if (st.speed == 1.0) return now;
    // At speed 60, ten real seconds after the epoch read as epoch + 600.
    return st.epoch + (now - st.epoch) * st.speed;
}

}  // namespace

double oruSharedEpoch() {
    if (!hostSimulated()) return 0;
    OruFile f(std::fopen(hostPath("/simdata/epoch").c_str(), "re"));
    double epoch = 0;
    if (!f || std::fscanf(f.get(), "%lf", &epoch) != 1 || !std::isfinite(epoch) || epoch < 0) {
        return 0;
    }
    return epoch;
}

double oruClockSpeed() {
    return state().speed;
}

void oruClockReload() {
    state() = load();
}

time_t oruTime(time_t* out) {
    time_t t = static_cast<time_t>(std::floor(simNow()));
    if (out != nullptr) *out = t;
    return t;
}

int oruTimeOfDay(struct timeval* tv) {
    if (tv == nullptr) return -1;
    double now = simNow();
    double sec = std::floor(now);
    tv->tv_sec = static_cast<time_t>(sec);
    tv->tv_usec = static_cast<suseconds_t>((now - sec) * 1e6);
    return 0;
}

double oruRealSeconds(double seconds) {
    return seconds / state().speed;
}

void oruSleep(double seconds) {
    if (seconds <= 0) return;
    double real = oruRealSeconds(seconds);
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(real);
    ts.tv_nsec = static_cast<long>((real - static_cast<double>(ts.tv_sec)) * 1e9);
    // nanosleep stores the unslept rest in ts, so a signal makes it continue with the remainder
    // instead of starting over.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

namespace {

// Setting the wall clock does not move this one, so the deadline in oruSleepWhile stays put.
double monotonicSeconds() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

}  // namespace

void oruSleepWhile(double seconds, const volatile sig_atomic_t* running) {
    if (seconds <= 0) return;
    // Signals are held while the flag is checked and let in only by the wait itself (ppoll), so
    // a stop signal arriving just before the wait still ends it.
    sigset_t all, old;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old);
    double end = monotonicSeconds() + oruRealSeconds(seconds);
    while (*running) {
        // Recomputed from the fixed deadline each round, so signals that leave the flag set do not
        // lengthen the wait.
        double left = end - monotonicSeconds();
        if (left <= 0) break;
        struct timespec ts;
        ts.tv_sec = static_cast<time_t>(left);
        ts.tv_nsec = static_cast<long>((left - static_cast<double>(ts.tv_sec)) * 1e9);
        // Without descriptors this is a pure wait: 0 means the time is up, and an interruption by
        // a signal leads back to the flag.
        if (ppoll(nullptr, 0, &ts, &old) == 0) break;
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
}
