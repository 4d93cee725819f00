#include "agent/main_loop.h"

// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>
#include <net-snmp/library/large_fd_set.h>
#include <net-snmp/library/fd_event_manager.h>
// clang-format on

#include <sys/time.h>

#include <cerrno>
#include <cmath>
#include <limits>

#include "agent/orud.h"
#include "platform/clock.h"

namespace {

constexpr int kTurns = 7;
// A check that still says it is due right after it ran (it does not gate itself) is asked
// again one simulated second later, not in a busy loop.
constexpr double kRecheckSeconds = 1.0;
// Wake a little after the due second so that the clock has reached it.
constexpr double kWakeSlack = 0.002;

double simNow() {
    struct timeval tv;
    oruTimeOfDay(&tv);
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
}

// The earliest due time of the checks, seconds of the suite's clock (max when none tells), and
// whether every turn tells its own (else a pass runs a turn as the events come).
time_t earliestDue(const OrudSlots& slots, bool* allTell) {
    time_t best = std::numeric_limits<time_t>::max();
    *allTell = slots.due != nullptr;
    if (slots.due == nullptr) return best;
    for (int i = 0; i < kTurns; ++i) {
        if (slots.due[i] == nullptr) {
            *allTell = false;
            continue;
        }
        time_t d = slots.due[i]();
        if (d < best) best = d;
    }
    return best;
}

bool turnDue(const OrudSlots& slots, int turn, time_t now) {
    return slots.due != nullptr && slots.due[turn] != nullptr && slots.due[turn]() <= now;
}

// The descriptor sets of the wait, set up once: a pass only clears them.
struct EventSets {
    netsnmp_large_fd_set read, write, except;
    EventSets() {
        netsnmp_large_fd_set_init(&read, FD_SETSIZE);
        netsnmp_large_fd_set_init(&write, FD_SETSIZE);
        netsnmp_large_fd_set_init(&except, FD_SETSIZE);
    }
};

}  // namespace

int orud_event_wait(double maxRealSeconds) {
    static EventSets sets;
    netsnmp_large_fd_set& readfds = sets.read;
    netsnmp_large_fd_set& writefds = sets.write;
    netsnmp_large_fd_set& exceptfds = sets.except;
    NETSNMP_LARGE_FD_ZERO(&readfds);
    NETSNMP_LARGE_FD_ZERO(&writefds);
    NETSNMP_LARGE_FD_ZERO(&exceptfds);

    int numfds = 0;
    // On input "block" says the timeout below is undefined. With 0 the library takes it as a
    // bound it may only lower: a cleared one would end every wait at once while an alarm or a
    // request of its own is pending, that is always.
    int fakeblock = 1;
    struct timeval timeout;
    timerclear(&timeout);
    struct timeval* tvp = &timeout;
    snmp_select_info2(&numfds, &readfds, tvp, &fakeblock);
    netsnmp_external_event_info2(&numfds, &readfds, &writefds, &exceptfds);
    if (maxRealSeconds >= 0) {
        struct timeval bound;
        bound.tv_sec = static_cast<time_t>(maxRealSeconds);
        bound.tv_usec = static_cast<suseconds_t>((maxRealSeconds - bound.tv_sec) * 1e6);
        if (fakeblock != 0 || timercmp(&bound, &timeout, <)) timeout = bound;
    } else if (fakeblock != 0) {
        tvp = nullptr;  // nothing of the library's is due: wait for input alone
    }

    int count = netsnmp_large_fd_set_select(numfds, &readfds, &writefds, &exceptfds, tvp);
    int result = count;
    if (count > 0) {
        netsnmp_dispatch_external_events2(&count, &readfds, &writefds, &exceptfds);
        if (count > 0) snmp_read2(&readfds);
    } else if (count == 0) {
        snmp_timeout();
    } else {
        if (errno != EINTR) snmp_log_perror("select");
    }
    if (result >= 0) {
        run_alarms();
        netsnmp_check_outstanding_agent_requests();
    }
    return result;
}

void OrudRotation::pass(const OrudSlots& slots) {
    // One reading of the clock serves the pass and the wait after it, unless a check ran.
    passedAt = simNow();
    auto now = static_cast<time_t>(std::floor(passedAt));
    bool allTell = false;
    nextDue = earliestDue(slots, &allTell);
    // No check is due: none of them would do anything, and the turn stays where it is.
    if (allTell && nextDue > now) {
        scanned = false;
        return;
    }
    runTurns(slots, now);
    nextDue = earliestDue(slots, &allTell);  // the checks that ran have set their next times
    passedAt = simNow();
}

void OrudRotation::runTurns(const OrudSlots& slots, time_t now) {
    for (int n = 0; n < kTurns; ++n) {
        bool due = turnDue(slots, turn, now);
        if (slots.rotation[turn] != nullptr) slots.rotation[turn]();
        turn = (turn + 1) % kTurns;
        scanned = due;
        if (due) return;  // one group's scan per pass
        // Turns whose checks are not due cost nothing: go on while a later one of this round is.
        bool later = false;
        for (int k = 0; k < kTurns - 1 - n && !later; ++k) {
            later = turnDue(slots, (turn + k) % kTurns, now);
        }
        if (!later) return;
    }
}

double OrudRotation::untilDue(const OrudSlots& slots) const {
    // What the last pass found, as of its end (nothing between a pass and the next wait moves a
    // check or takes time).
    bool allTell = false;
    bool passed = nextDue != kUnknownDue;
    time_t due = passed ? nextDue : earliestDue(slots, &allTell);
    if (due == std::numeric_limits<time_t>::max()) return -1;
    double now = passed ? passedAt : simNow();
    double wait = static_cast<double>(due) - now;
    if (wait <= 0) {
        // Another check waits behind the one this pass ran: at once, after pending requests.
        if (scanned) return 0;
        wait = kRecheckSeconds - std::fmod(now, 1.0);
    }
    return oruRealSeconds(wait) + kWakeSlack;
}
