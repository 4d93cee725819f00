// The health-record collectors: each gathers host facts through the command runner and hands
// the records to the sink it is given (the daemon's LogRecord); they know nothing of the
// feeder protocol or the channel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <vector>

#include "health/keln_parse.h"

// Takes one record (code, data part, texts ended by nullptr); true when it was logged.
using KelnRecordSink = bool (*)(int code, const void* data, int size, const char* const* texts);

// What the collectors keep between passes.
struct KelnCollectState {
    bool volInit = false;     // logical-disk refresh
    bool procEnabled = true;  // usage logging on (interval EV 9 not 0)
    time_t lastUsage = 0;
    // OS usage values, kept when a command fails.
    uint32_t cartels = 0;
    uint32_t worlds = 0;
    uint32_t load1 = 0, load5 = 0, load15 = 0;
    // Per-CPU usage (hundredths of a percent).
    KelnCpuUsage cpu{};
    std::vector<KelnVolume> volumes;
    int volumeCount = 0;
};
extern KelnCollectState g_kelnCollect;

// Usage counters and arrays zeroed; the CPU count stays for the next array-feeder registration.
void keln_collect_reset();

constexpr const char kKelnBootMarker[] = "/tmp/kelnboot.marker";
constexpr const char kKelnDataDir[] = "/opt/orud/data";

// Once per host boot (the marker in /tmp), code 1.
void BB_LOG_OS_BOOT(KelnRecordSink log);
// Code 2.
void BB_LOG_OS_SHUTDOWN(KelnRecordSink log);
// Code 3; true when logged.
bool BB_LOG_OS_INFORMATION(KelnRecordSink log);
// Codes 6, 5 and 7: true when at least one record was logged, or when the listing command
// failed; false when there was nothing to log.
bool BB_LOG_SERVICE(KelnRecordSink log);
bool BB_LOG_DRIVER(KelnRecordSink log);
bool BB_LOG_SOFTWARE(KelnRecordSink log);
// OS information, services, drivers, software, stopping at the first that gives false.
bool BB_LOG_STATIC(KelnRecordSink log);
// The CPU count from "localcli hardware cpu list".
void get_totalCPUs();
// Usage records (codes 11, 12, 13), at most once every 60 seconds.
void BB_LOG_DYNAMIC(KelnRecordSink log);
// Refreshes the per-CPU usage arrays from esxtop.
void get_proc_usage();
// Logical disks (codes 21, 22).
void bb_get_volumes(KelnRecordSink log);
// Frees the logical-disk list.
void bb_free_volumes();

// The time stamp of the file standing for a command (first candidate that has one), in the
// form "stat -c %y" prints it; empty when none has one. out holds len bytes.
void kelnCommandTimestamp(const char* command, char* out, size_t len);

// Data parts of the records.
void kelnOsInfoData(int build, uint8_t out[14]);
void kelnOsUsageData(uint32_t cartels, uint32_t worlds, uint32_t load1, uint32_t load5,
                     uint32_t load15, uint8_t out[20]);
void kelnMemoryUsageData(int64_t totalPhys, int64_t freePhys, int64_t totalVirt, int64_t freeVirt,
                         uint8_t out[32]);
void kelnVolumeData(int index, uint64_t capacity, uint8_t out[10]);
void kelnVolumeUsageData(int util, const char* uuid, uint8_t out[65]);
// Processor usage of count CPUs (8 bytes each); out holds count * 8 bytes.
void kelnProcessorData(const uint32_t* procTime, const uint32_t* util, int count, uint8_t* out);
// Flags of item i of n in a series.
uint16_t kelnSeriesFlags(int i, int n);
