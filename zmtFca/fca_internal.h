// State shared by the Fibre Channel group's files.
#pragma once

#include <pthread.h>

#include <ctime>

constexpr int kFcaScanPeriod = 120;  // seconds between status checks

extern pthread_mutex_t g_fcaMutex;
extern time_t g_fcaNextScan;
