// The agent's main loop: the library's event wait, bounded by the time the next status check
// of the rotation is due, and the rotation itself.
#pragma once

#include <ctime>

struct OrudSlots;

// One wait of the library's event loop (what agent_check_and_process(1) does), ended at the
// latest after maxRealSeconds (negative: no bound of ours). The number of ready descriptors,
// 0 when the wait ran out, negative when it failed (a signal interrupted it, say).
int orud_event_wait(double maxRealSeconds);

// The rotation: seven status checks in a fixed order, one check per turn.
struct OrudRotation {
    static constexpr time_t kUnknownDue = -1;
    int turn = 0;
    bool scanned = false;          // the last pass ran a check that was due
    time_t nextDue = kUnknownDue;  // earliest due time the last pass saw, suite's clock
    double passedAt = 0;           // suite's clock when the last pass ended

    // Runs nothing while no check is due (when every turn tells its due time). Else runs the
    // current turn's check and advances; when that check was not due and a later one of the
    // round is, the turns up to that one run too (a check that is not due returns at once):
    // each pass makes at most one group's scan, and the scans come in rotation order.
    void pass(const OrudSlots& slots);

    // Real seconds until the next check of the rotation is due (0: due now, behind the check
    // the last pass ran), or negative when no check tells when it is due.
    double untilDue(const OrudSlots& slots) const;

  private:
    void runTurns(const OrudSlots& slots, time_t now);
};
