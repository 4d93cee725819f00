// kelnd: the health-log feeder. Registers a record class and two feeders with the management
// processor's health-log service, uploads the record descriptors and logs host records
// (gathered by the collectors of keln_collect.h), from a 60-second pass loop.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <ctime>

#include "health/keln_proto.h"
#include "health/keln_trace.h"

// What the daemon needs of the channel and of time; the driver's backend is the default, unit
// tests put another in its place.
class KelnChannel {
  public:
    virtual ~KelnChannel() = default;
    // Opens a channel node (host path), read-write and exclusive: descriptor or -1 with errno.
    virtual int open(const char* hostNode) = 0;
    virtual void close(int fd) = 0;
    // Writes one packet: bytes written or -1 with errno.
    virtual ssize_t write(int fd, const void* buf, size_t len) = 0;
    // Reads one packet, copying len bytes of it: the packet length or negative with errno.
    virtual int read(int fd, void* buf, int len) = 0;
    // Sleeps on the suite's clock (returns early once the daemon stops running).
    virtual void pause(double seconds) = 0;
};
KelnChannel& keln_channel();
void keln_set_channel(KelnChannel* channel);  // nullptr: the driver's

struct KelnState {
    volatile sig_atomic_t running = 0;
    int fd = -1;         // channel
    uint16_t seqno = 0;  // counter of feeder requests
    int classNo = -1;
    int mainHandle = -1;
    int arrayHandle = -1;
    bool descUploaded = false;
    bool reupload = false;   // descriptors go up again before the next record
    bool zarnReset = false;  // the processor was reset; the next status check re-logs
    bool trace = false;      // "/tmp/keln.text" belongs to root
    time_t lastStatusCheck = 0;
};
extern KelnState g_keln;

// Resets the feeder state: class and handles -1, the collectors' usage counters and arrays zeroed.
void keln_reset_state();

// Sets up tracing: removes the old trace file, reads the flag.
void bb_init_debug();

// One request/answer exchange. 0 with the answer in answer (1008 bytes), -1 when the channel
// failed, or the answer code.
int keln_exchange(const KelnRequest& req, size_t len, uint8_t* answer);
// After a failed exchange: ENODEV means the processor was reset (waits 90 seconds). True then.
bool bb_check_Zarn_reset(int err);

// Status queries: availability (the value, 0 when the log is not there; a failed exchange's
// result otherwise), disabled (9 when disabled, 0 when not, else the failed exchange's result).
int bb_supported();
int bb_keln_disabled();
// The status word of the main feeder (bit 15 cleared), or -1 when it could not be read.
long bb_keln_status();

// The feeder requests. Each returns the exchange's result: 0, -1 when the channel failed, or the
// answer code (5: invalid handle).
int RegisterKelnFeeder(const char* name, int classNo, uint32_t flags, uint32_t maxSize,
                       int* handle);
// Bit 27 is added to the flags.
int RegisterKelnArrayFeeder(const char* name, int classNo, uint32_t flags, uint32_t elementSize,
                            uint32_t count, int* handle);
int ReleaseKelnFeeder(int handle);
int bb_descriptor_code(int handle, const bb_descriptor& desc);
int bb_descriptor_field(int handle, const bb_descriptor& desc);
int SetKelnFeederCode(int handle, int code);
// Through the array feeder's request (7) or the main feeder's (6).
int LogKelnData(bool array, int handle, const uint8_t* blob, size_t len);

// Allocates the class and registers the two feeders where missing. True when all are there.
bool InitFeeders();
// Uploads every code and field descriptor. True when all went up.
bool UploadDescriptors();
// Logs one record; true when it was logged.
bool LogRecord(int code, const void* data, int size, const char* const* texts);
// Releases the main and the array feeder (when the main feeder is registered).
void ReleaseFeeders();

// The main loop's timers, advanced once per 60-second pass: usage records every proc seconds and
// logical-disk passes every vol seconds (0: off), each after a start delay of 300 seconds.
struct KelnTimers {
    unsigned long proc = 0;
    unsigned long vol = 0;
    long usageDelay = 0;
    long usageCounter = 0;
    long diskDelay = 0;
    long diskCounter = 0;
};
KelnTimers keln_timers(unsigned long proc, unsigned long vol);
// True when the usage records are due on this pass.
bool keln_usage_step(KelnTimers& t);
// What the logical-disk timer asks on this pass: a pass for the refresh flag, one because the
// interval is up, or none.
enum class KelnDiskStep { None, Refresh, Interval };
KelnDiskStep keln_disk_step(KelnTimers& t, bool refresh);

// The status check of the main loop (at most once every 60 seconds).
void bb_check_keln_status();

// The process entry. Returns 0 after an orderly shutdown; exits 0 when the driver is missing
// or the server is unsupported.
int bb_main_daemon();
