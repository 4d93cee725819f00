// The agent's rotation: seven checks in a fixed order, one turn per check, at most one scan
// (a check that was due) per pass; turns whose checks are not due cost nothing, so the pass
// goes on to the next due one, and a pass with none due runs none; the main loop's wait ends
// when the next check is due.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/main_loop.h"
#include "agent/orud.h"
#include "platform/clock.h"

namespace {

time_t g_due[7];
std::vector<int> g_ran;
std::vector<int> g_scanned;

template <int I>
void check() {
    g_ran.push_back(I);
    time_t now = oruTime();
    if (now < g_due[I]) return;
    g_scanned.push_back(I);
    g_due[I] = now + 100;
}

template <int I>
time_t due() {
    return g_due[I];
}

void (*const kChecks[7])() = {check<0>, check<1>, check<2>, check<3>, check<4>, check<5>, check<6>};
time_t (*const kDue[7])() = {due<0>, due<1>, due<2>, due<3>, due<4>, due<5>, due<6>};
const OrudSlots kSlots = {nullptr, nullptr, 0, kChecks, nullptr, 0, kDue};

void allDueLater(time_t now) {
    for (time_t& d : g_due) d = now + 50;
}

}  // namespace

TEST(OrudRotation, OneScanPerPassInRotationOrder) {
    time_t now = oruTime();
    allDueLater(now);
    g_due[2] = now - 1;
    g_due[5] = now - 1;
    g_ran.clear();
    g_scanned.clear();
    OrudRotation r;
    r.pass(kSlots);  // turns 0 and 1 are not due: on to 2, which scans
    EXPECT_EQ(g_ran, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(g_scanned, (std::vector<int>{2}));
    EXPECT_EQ(r.untilDue(kSlots), 0) << "check 5 waits behind: at once";
    r.pass(kSlots);
    EXPECT_EQ(g_ran, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(g_scanned, (std::vector<int>{2, 5}));
    // Nothing due: no check runs, the turn stays, and the wait runs to the next due check.
    r.pass(kSlots);
    EXPECT_EQ(g_ran.size(), 6u);
    EXPECT_EQ(r.turn, 6);
    EXPECT_FALSE(r.scanned);
    double wait = r.untilDue(kSlots);
    EXPECT_GT(wait, oruRealSeconds(40));
    EXPECT_LE(wait, oruRealSeconds(51));
}

TEST(OrudRotation, NoDueTimesNoBound) {
    const OrudSlots none = {nullptr, nullptr, 0, kChecks, nullptr, 0, nullptr};
    OrudRotation r;
    EXPECT_LT(r.untilDue(none), 0);
    g_ran.clear();
    r.pass(none);
    EXPECT_EQ(g_ran, (std::vector<int>{0})) << "one turn per pass, as the library's events come";
}
