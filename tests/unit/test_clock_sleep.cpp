// The daemons' stoppable sleep: one wait, ended by the stop signal's handler.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "platform/clock.h"

namespace {

// The type the language lets a signal handler write while the interrupted code reads it.
volatile sig_atomic_t g_running = 1;

void onStop(int) {
    g_running = 0;
}

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(ClockSleepWhile, SleepsTheWholeTimeWhileRunning) {
    g_running = 1;
    auto start = std::chrono::steady_clock::now();
    oruSleepWhile(0.2, &g_running);
    // Leaves 10 ms of slack below the requested 0.2 seconds.
    EXPECT_GE(since(start), 0.19);
}

TEST(ClockSleepWhile, ReturnsAtOnceWhenStopped) {
    g_running = 0;
    auto start = std::chrono::steady_clock::now();
    oruSleepWhile(30, &g_running);
    EXPECT_LT(since(start), 1.0);
}

TEST(ClockSleepWhile, TheStopSignalEndsTheSleep) {
    struct sigaction sa {
    }, old{};
    sa.sa_handler = onStop;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;  // the wait ends even so
    ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);
    g_running = 1;
    pid_t parent = getpid();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Gives the parent time to enter the sleep. A signal that came sooner would clear the flag
        // first, and the sleep would then return at once.
        usleep(100 * 1000);
        kill(parent, SIGUSR1);
        // Leaves without running the exit handlers or flushing the output buffers copied from the
        // test process.
        _exit(0);
    }
    auto start = std::chrono::steady_clock::now();
    oruSleepWhile(60, &g_running);
    double took = since(start);
    // The handler stays installed until the child is done, because the default action of a late
    // SIGUSR1 would end the test process.
    waitpid(child, nullptr, 0);
    sigaction(SIGUSR1, &old, nullptr);
    EXPECT_EQ(g_running, 0);
    EXPECT_LT(took, 10.0);
}

}  // namespace
