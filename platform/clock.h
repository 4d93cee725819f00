// The one clock of the suite. Under a host root, ORU_SIM_SPEED (default 1) makes simulated time
// run that many times faster than real time; on the real host the speed is always 1.
#pragma once

#include <csignal>

#include <sys/time.h>

#include <ctime>

// Speed factor of simulated time (1 on the real host).
double oruClockSpeed();

// Seconds since the epoch on the suite's clock (like time()).
time_t oruTime(time_t* out = nullptr);

// Time of day on the suite's clock (like gettimeofday()).
int oruTimeOfDay(struct timeval* tv);

// Sleeps for the given number of seconds of the suite's clock.
void oruSleep(double seconds);
// The same as one wait without periodic wake-ups, ended early by a caught signal whose handler
// has cleared *running.
void oruSleepWhile(double seconds, const volatile sig_atomic_t* running);

// Real seconds that pass while the suite's clock advances by the given seconds.
double oruRealSeconds(double seconds);

// The real time at which every program of the simulated host started its clock
// (simdata/epoch); 0 when there is none.
double oruSharedEpoch();

// Re-reads the clock settings (for tests).
void oruClockReload();
