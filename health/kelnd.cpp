#include "health/kelnd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/mpch.h"
#include "common/pci_lib.h"
#include "common/server_check.h"
#include "common/smbios_vmw.h"
#include "common/sw_inventory.h"
#include "common/utils.h"
#include "health/keln_collect.h"
#include "platform/channel.h"
#include "platform/clock.h"
#include "platform/host_root.h"

// The signal handler writes only the running member; the rest changes in normal program flow,
// without locks.
KelnState g_keln;

namespace {

constexpr int kZarnGen = 5;
constexpr double kNoChannelPause = 30;
constexpr double kResetPause = 90;
constexpr double kIdlePause = 3600;
constexpr long kPass = 60;
constexpr long kStartDelay = 300;
constexpr time_t kStatusGap = 60;
// 12 bytes: an 8-byte header and the 4-byte answer code. A 12-byte answer is accepted, and its
// value then reads as 0 because the buffer is zeroed before the read.
constexpr size_t kMinAnswer = kKelnOffAnswerValue;  // header and answer code

// Written by the handler and read outside it, hence volatile sig_atomic_t. 0 means there is no
// signal left to log.
volatile sig_atomic_t g_signal = 0;

// Sleeps in steps of at most a second of the suite's clock, so a stop request is seen soon.
void sleepWhileRunning(double seconds) {
    // One sleep: the stop signal's handler clears running and interrupts it.
    oruSleepWhile(seconds, &g_keln.running);
}

class DriverChannel : public KelnChannel {
  public:
    int open(const char* hostNode) override { return zarnioOpen(hostNode); }
    void close(int fd) override { zarnioClose(fd); }
    ssize_t write(int fd, const void* buf, size_t len) override {
        return zarnioWrite(fd, buf, len);
    }
    int read(int fd, void* buf, int len) override { return zarnio_read(fd, buf, len); }
    void pause(double seconds) override { sleepWhileRunning(seconds); }
};

DriverChannel g_driver;
// Not owned: a replacement set by keln_set_channel must outlive its use here.
KelnChannel* g_channel = &g_driver;

void signalHandler(int sig) {
    g_signal = sig;
    g_keln.running = 0;
}

// The handler only records the signal; it is logged here, outside the handler.
void noteSignal() {
    if (g_signal == 0) return;
    oru_syslog("kelnd: SignalHandler: Received signal %d.", static_cast<int>(g_signal));
    g_signal = 0;
}

// Can be called with no channel open. The -1 makes the next exchange open a new one.
void closeChannel() {
    if (g_keln.fd >= 0) keln_channel().close(g_keln.fd);
    g_keln.fd = -1;
}

// Opens a channel, 15 down to 0. 0, or -1 after a 30-second pause when none opens.
int openChannel() {
    // A channel stays open across exchanges; only a failure, a change of backend or a shutdown
    // step closes it.
    if (g_keln.fd >= 0) return 0;
    for (int n = kZarnioChannels - 1; n >= 0; --n) {
        int fd = keln_channel().open(zarnioNodePath(n).c_str());
        if (fd >= 0) {
            g_keln.fd = fd;
            return 0;
        }
    }
    keln_trace("bb:arch: Unable to open a Zarn channel (errno %d)\n", errno);
    // The pause keeps callers that try again at once from spinning. It ends early when the daemon
    // is stopping.
    keln_channel().pause(kNoChannelPause);
    return -1;
}

// Drops the channel after a failure of any kind. err is the errno of the failed call, or 0 when
// there is none, such as a short write or an error code in the answer; only ENODEV leads to the
// reset branch. It is passed by value because tracing on the way may change errno.
void failedExchange(int err) {
    if (bb_check_Zarn_reset(err)) {
        // After a reset the class and handles no longer count, so they go back to -1. The two
        // flags are separate because they end at different points: reupload after a full
        // descriptor upload, zarnReset after the static records were logged again.
        keln_reset_state();
        g_keln.zarnReset = true;
        g_keln.reupload = true;
        keln_trace("bb_oru:: Keln detected Zarn reset.\n");
    }
    closeChannel();
}

// Writes a request and reads its answer. checkCode: an answer code other than 0 fails.
int exchange(const KelnRequest& req, size_t len, uint8_t* answer, bool checkCode) {
    if (openChannel() != 0) return -1;
    // Zeroed so that fields beyond a short answer read as 0 and not as stack contents.
    std::memset(answer, 0, kKelnPacketSize);
    // Cleared so that an ENODEV left by an earlier call cannot be taken for a reset, which would
    // cost a 90-second wait and the feeder state.
    errno = 0;
    ssize_t w = keln_channel().write(g_keln.fd, req.bytes, len);
    if (w != static_cast<ssize_t>(len)) {
        failedExchange(w < 0 ? errno : 0);
        return -1;
    }
    errno = 0;
    int r = keln_channel().read(g_keln.fd, answer, static_cast<int>(kKelnPacketSize));
    if (r < 0) {
        failedExchange(errno);
        return -1;
    }
    if (static_cast<size_t>(r) < kMinAnswer) {
        keln_trace("bb:arch: short answer of %d bytes\n", r);
        failedExchange(0);
        return -1;
    }
    uint32_t code = kelnGet32(answer + kKelnOffAnswerCode);
    // An error code also closes the channel, so a retry after answer 5 starts by opening a channel
    // again.
    if (checkCode && code != kKelnAnswerOk) {
        failedExchange(0);
        return static_cast<int>(code);
    }
    return 0;
}

int answerValue(const uint8_t* answer) {
    return static_cast<int>(kelnGet32(answer + kKelnOffAnswerValue));
}

// The answer carries the class number where other answers carry their code. The exchange therefore
// runs without the code check: class 3 would otherwise be returned as error 3. A negative number,
// such as 0xFFFFFFFF read as -1, is a refusal and leaves classNo unchanged.
bool allocClass() {
    uint8_t answer[kKelnPacketSize];
    KelnRequest req = kelnClassAllocRequest(++g_keln.seqno, kKelnClassName);
    if (exchange(req, kKelnClassAllocSize, answer, false) != 0) return false;
    auto classNo = static_cast<int32_t>(kelnGet32(answer + kKelnOffAnswerCode));
    if (classNo < 0) return false;
    g_keln.classNo = classNo;
    return true;
}

// Returns a pointer into g_keln so that callers can both read the current handle and mark it
// unregistered.
int* feederHandle(bool array) {
    return array ? &g_keln.arrayHandle : &g_keln.mainHandle;
}

// One descriptor on the feeder of its code; an invalid handle re-registers and repeats once.
int uploadOne(const KelnCodeDef& def, uint32_t sub, int fieldNo, const char* name, uint8_t type,
              uint8_t size) {
    bool array = kelnArrayCode(def.code);
    int rc = -1;
    // Handle and class number are read again on each attempt, because InitFeeders may have
    // replaced them in between. If registration fails, or the second attempt also gets answer 5,
    // rc is still 5 and the caller sees the failure.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (sub == kKelnSubCode) {
            rc = bb_descriptor_code(*feederHandle(array), kelnCodeDescriptor(def, g_keln.classNo));
        } else {
            rc = bb_descriptor_field(
                *feederHandle(array),
                kelnFieldDescriptor(def, g_keln.classNo, fieldNo, name, type, size));
        }
        if (rc != static_cast<int>(kKelnAnswerInvalidHandle) || attempt == 1) break;
        *feederHandle(array) = -1;
        if (!InitFeeders()) break;
    }
    return rc;
}

// Sends a feeder request with an invalid-handle retry: on answer 5 both feeders are marked
// unregistered, registered again and the request repeated once.
template <typename Build>
int feederRequest(Build build, uint8_t* answer, const char* what) {
    // build is called once per attempt and not passed as a finished request, so the repeat carries
    // the handle just registered.
    int rc = exchange(build(), kKelnPacketSize, answer, true);
    if (rc == static_cast<int>(kKelnAnswerInvalidHandle)) {
        keln_trace("%s: Invalid handle; calling BB_INIT\n", what);
        g_keln.mainHandle = -1;
        g_keln.arrayHandle = -1;
        if (!InitFeeders()) return rc;
        rc = exchange(build(), kKelnPacketSize, answer, true);
    }
    return rc;
}

}  // namespace

KelnChannel& keln_channel() {
    return *g_channel;
}

void keln_set_channel(KelnChannel* channel) {
    // The descriptor has to be closed by the backend that opened it, so this comes before the
    // switch.
    closeChannel();
    g_channel = channel != nullptr ? channel : &g_driver;
}

// Writes *handle only on success. The sequence number is raised before each feeder request and
// wraps from 65535 to 0.
int RegisterKelnFeeder(const char* name, int classNo, uint32_t flags, uint32_t maxSize,
                       int* handle) {
    uint8_t answer[kKelnPacketSize];
    int rc = exchange(kelnRegisterRequest(++g_keln.seqno, name, classNo, flags, maxSize, nullptr),
                      kKelnPacketSize, answer, true);
    if (rc == 0) *handle = answerValue(answer);
    return rc;
}

// Passes a pointer to the element count, where the main feeder's registration passes nullptr. As
// there, *handle is written only on success.
int RegisterKelnArrayFeeder(const char* name, int classNo, uint32_t flags, uint32_t elementSize,
                            uint32_t count, int* handle) {
    uint8_t answer[kKelnPacketSize];
    int rc = exchange(kelnRegisterRequest(++g_keln.seqno, name, classNo, flags | kKelnArrayBit,
                                          elementSize, &count),
                      kKelnPacketSize, answer, true);
    if (rc == 0) *handle = answerValue(answer);
    return rc;
}

int ReleaseKelnFeeder(int handle) {
    uint8_t answer[kKelnPacketSize];
    return exchange(kelnReleaseRequest(++g_keln.seqno, handle), kKelnPacketSize, answer, true);
}

int bb_descriptor_code(int handle, const bb_descriptor& desc) {
    uint8_t answer[kKelnPacketSize];
    return exchange(kelnDescriptorRequest(++g_keln.seqno, handle, kKelnSubCode, desc),
                    kKelnPacketSize, answer, true);
}

int bb_descriptor_field(int handle, const bb_descriptor& desc) {
    uint8_t answer[kKelnPacketSize];
    return exchange(kelnDescriptorRequest(++g_keln.seqno, handle, kKelnSubField, desc),
                    kKelnPacketSize, answer, true);
}

int SetKelnFeederCode(int handle, int code) {
    uint8_t answer[kKelnPacketSize];
    return exchange(kelnSetCodeRequest(++g_keln.seqno, handle, code), kKelnPacketSize, answer,
                    true);
}

int LogKelnData(bool array, int handle, const uint8_t* blob, size_t len) {
    uint8_t answer[kKelnPacketSize];
    return exchange(kelnLogDataRequest(++g_keln.seqno, array, handle, blob, len), kKelnPacketSize,
                    answer, true);
}

void keln_reset_state() {
    g_keln.classNo = -1;
    g_keln.mainHandle = -1;
    g_keln.arrayHandle = -1;
    keln_collect_reset();
}

void bb_init_debug() {
    keln_trace("bb_oru::BB_INIT_DEBUG\n");
    unlink(hostPath(kKelnTraceFile).c_str());
    g_keln.trace = keln_trace_enabled();
}

int keln_exchange(const KelnRequest& req, size_t len, uint8_t* answer) {
    return exchange(req, len, answer, true);
}

bool bb_check_Zarn_reset(int err) {
    keln_trace("bb:arch: bb_check_Zarn_reset\n");
    if (err != ENODEV) return false;
    // The wait happens here, before the caller resets its state and before any new channel is
    // opened.
    keln_channel().pause(kResetPause);
    return true;
}

// The result is 0 only when the service answered and its value was 0. A failed exchange gives a
// non-zero result, so the daemon does not take it for a missing log.
int bb_supported() {
    uint8_t answer[kKelnPacketSize];
    int rc = exchange(kelnStatusRequest(kKelnQuerySupported, 0), kKelnPacketSize, answer, true);
    return rc != 0 ? rc : answerValue(answer);
}

int bb_keln_disabled() {
    uint8_t answer[kKelnPacketSize];
    int rc = exchange(kelnStatusRequest(BB_GET_KELN_DISABLED, 0), kKelnPacketSize, answer, true);
    if (rc != 0) return rc;
    bool disabled =
        kelnGet32(answer + kKelnOffDisabledA) != 0 || kelnGet32(answer + kKelnOffDisabledB) != 0;
    return disabled ? kKelnDisabled : 0;
}

// The request names the main feeder, so a stale handle is renewed and the query repeated before
// this gives up with -1.
long bb_keln_status() {
    uint8_t answer[kKelnPacketSize];
    int rc = feederRequest([] { return kelnStatusRequest(BB_GET_KELN_STATUS, g_keln.mainHandle); },
                           answer, "BB_GET_KELN_STATUS");
    if (rc != 0) return -1;
    return static_cast<long>(kelnGet32(answer + kKelnOffAnswerValue));
}

bool InitFeeders() {
    if (g_keln.classNo < 0 && !allocClass()) {
        keln_trace("BB_INIT: Can't allocate ORU class\n");
        return false;
    }
    if (g_keln.mainHandle < 0) {
        keln_trace("Register Main Feeder: %s\n", kKelnFeederName);
        int rc = RegisterKelnFeeder(kKelnFeederName, g_keln.classNo, 0, KELN_MAX_BLOB_SIZE,
                                    &g_keln.mainHandle);
        if (rc != 0) {
            keln_trace("BB_INIT:  RegisterKelnFeeder failed (%d)\n", rc);
            g_keln.mainHandle = -1;
            return false;
        }
    }
    if (g_keln.arrayHandle < 0) {
        uint32_t count = g_kelnCollect.cpu.cpuCount > 0
                             ? static_cast<uint32_t>(g_kelnCollect.cpu.cpuCount)
                             : static_cast<uint32_t>(kKelnDefaultCpuCount);
        keln_trace("Register Processor Usage Array Feeder: count: %u\n", count);
        int rc = RegisterKelnArrayFeeder(kKelnFeederName, g_keln.classNo, kKelnArrayFeederFlags,
                                         kKelnArrayElementSize, count, &g_keln.arrayHandle);
        if (rc != 0) {
            keln_trace("BB_INIT: InitFeeders: RegisterKelnArrayFeeder failed (%d)\n", rc);
            g_keln.arrayHandle = -1;
            return false;
        }
    }
    return true;
}

// Sends each code's descriptor and then its fields, numbered from 0. It stops at the first
// failure, since each further request on a dead channel could cost another pause; the next record
// then starts the upload from the first code again.
bool UploadDescriptors() {
    for (int i = 0; i < kKelnCodeCount; ++i) {
        const KelnCodeDef& def = kKelnCodes[i];
        int rc = uploadOne(def, kKelnSubCode, 0, nullptr, 0, 0);
        if (rc != 0) {
            keln_trace("UploadCodeDescriptor: bb_descriptor_code failed (%d)\n", rc);
            keln_trace("UploadDescriptors::UploadCodeDescriptor failed::%s\n", def.constName);
            return false;
        }
        char used[32], util[32];
        kelnProcessorFields(used, util);
        const KelnFieldDef processor[] = {{used, kKelnTypeNumber, 4}, {util, kKelnTypeNumber, 4}};
        // The table has no fields for the processor code, so the pair built above stands in.
        // Another code without fields gets only its code descriptor.
        const KelnFieldDef* fields = def.fields != nullptr ? def.fields : processor;
        int count = def.fields != nullptr ? def.fieldCount : (kelnArrayCode(def.code) ? 2 : 0);
        for (int f = 0; f < count; ++f) {
            rc = uploadOne(def, kKelnSubField, f, fields[f].name, fields[f].type, fields[f].size);
            if (rc != 0) {
                keln_trace("UploadFieldDescriptor: bb_descriptor_field failed (%d)\n", rc);
                keln_trace("UploadDescriptors::UploadFieldDescriptor failed::%s\n", def.constName);
                return false;
            }
        }
    }
    return true;
}

// Bad sizes are rejected before any channel traffic. A false return means the record was not
// logged, and it is not queued for later.
bool LogRecord(int code, const void* data, int size, const char* const* texts) {
    if ((data == nullptr && size != 0) || size < 0) {
        keln_trace("LogRecord: Invalid parameter\n");
        return false;
    }
    if (size > KELN_MAX_BLOB_SIZE) {
        keln_trace("LogRecord: DataSize exceeds KELN_MAX_BLOB_SIZE (%d > %d)\n", size,
                   KELN_MAX_BLOB_SIZE);
        return false;
    }
    // Feeders come before descriptors, because each descriptor request needs a registered handle.
    // The flags change only after a complete upload, so a partial one is repeated.
    if (!InitFeeders()) return false;
    if (!g_keln.descUploaded || g_keln.reupload) {
        if (!UploadDescriptors()) return false;
        g_keln.descUploaded = true;
        if (g_keln.reupload) {
            keln_trace("ZARN_RESET = FALSE\n");
            g_keln.reupload = false;
        }
    }
    uint8_t blob[KELN_MAX_BLOB_SIZE];
    int len = kelnPackBlob(data, size, texts, blob);
    if (len < 0) {
        keln_trace("LogRecord: Strings cause data to exceed KELN_MAX_BLOB_SIZE\n");
        return false;
    }

    keln_trace("***** Processing Code: %d\n", code);
    const bool array = kelnArrayCode(code);
    // The data request has no code of its own, so the code must be set first and on the same
    // feeder that then gets the blob.
    int rc = SetKelnFeederCode(*feederHandle(array), code);
    if (rc == static_cast<int>(kKelnAnswerInvalidHandle)) {
        keln_trace("LogRecord: Invalid handle, code = %d; calling BB_INIT\n", code);
        g_keln.mainHandle = -1;
        g_keln.arrayHandle = -1;
        if (!InitFeeders()) return false;
        rc = SetKelnFeederCode(*feederHandle(array), code);
    }
    if (rc != 0) {
        keln_trace("LogRecord: SetKelnFeederCode failed (%d)\n", rc);
        return false;
    }
    rc = LogKelnData(array, *feederHandle(array), blob, static_cast<size_t>(len));
    if (rc == 0) {
        keln_trace("LogRecord: Logged record for code %d\n", code);
        return true;
    }
    // No retry here: the handle is only marked, and the next record registers that feeder again.
    if (rc == static_cast<int>(kKelnAnswerInvalidHandle)) *feederHandle(array) = -1;
    keln_trace("LogRecord: LogKelnData failed (%d)\n", rc);
    return false;
}

void ReleaseFeeders() {
    if (g_keln.mainHandle < 0) return;
    ReleaseKelnFeeder(g_keln.mainHandle);
    g_keln.mainHandle = -1;
    // Tested after the first release, because a reset noticed there already sets the array handle
    // to -1 and leaves nothing to release.
    if (g_keln.arrayHandle >= 0) ReleaseKelnFeeder(g_keln.arrayHandle);
    g_keln.arrayHandle = -1;
}

// An interval of 0 gets no delay, as its step function returns before touching the counters.
KelnTimers keln_timers(unsigned long proc, unsigned long vol) {
    KelnTimers t;
    t.proc = proc;
    t.vol = vol;
    t.usageDelay = proc != 0 ? kStartDelay : 0;
    t.diskDelay = vol != 0 ? kStartDelay : 0;
    return t;
}

// The counter also runs during the start delay. Passes 1 to 5 use up the 300 seconds, so an
// interval of 300 is first due on pass 6, at 360 seconds, and one of 3600 on pass 60.
bool keln_usage_step(KelnTimers& t) {
    if (t.proc == 0) return false;
    t.usageCounter += kPass;
    if (t.usageDelay > 0) {
        t.usageDelay -= kPass;
        return false;
    }
    if (t.usageCounter < static_cast<long>(t.proc)) return false;
    t.usageCounter = 0;
    return true;
}

KelnDiskStep keln_disk_step(KelnTimers& t, bool refresh) {
    if (t.vol == 0) return KelnDiskStep::None;
    t.diskCounter += kPass;
    if (t.diskDelay > 0) {
        t.diskDelay -= kPass;
        return KelnDiskStep::None;
    }
    // A refresh restarts the interval, so the next regular pass comes a full vol seconds later.
    // One asked for during the start delay is not lost, as the caller's flag stays set.
    if (refresh) {
        t.diskCounter = 0;
        return KelnDiskStep::Refresh;
    }
    if (t.diskCounter < static_cast<long>(t.vol)) return KelnDiskStep::None;
    t.diskCounter = 0;
    return KelnDiskStep::Interval;
}

void bb_check_keln_status() {
    time_t now = oruTime();
    if (g_keln.lastStatusCheck != 0 && now - g_keln.lastStatusCheck < kStatusGap) return;
    g_keln.lastStatusCheck = now;
    bool cleared = false;
    if (g_keln.mainHandle >= 0) {
        long status = bb_keln_status();
        if (status >= 0 && (status & kKelnStatusCleared) != 0) {
            keln_trace(
                "BB_GET_KELN_STATUS: Detected KELN has been cleared.  Re-logging static "
                "records...\n");
            cleared = true;
        }
    }
    if (!cleared && !g_keln.zarnReset) return;
    // The re-upload flag was set when the reset was seen and is cleared only by an upload to
    // the feeders registered since; setting it again here would upload every descriptor twice
    // when a record came between the reset and this check.
    if (g_keln.zarnReset) keln_trace("setZarnReset %d\n", 1);
    bool logged = BB_LOG_STATIC(LogRecord);
    g_kelnCollect.volInit = true;
    if (logged && g_keln.zarnReset) {
        g_keln.zarnReset = false;
        keln_trace(
            "bb_check_keln_status():: Static data logging Successful! reset Zarn_reset::%d\n", 0);
    } else if (!logged) {
        keln_trace("Log KELN static data failed\n");
    }
}

namespace {

void installSignals() {
    struct sigaction sa {};
    sa.sa_handler = signalHandler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no restart: a blocked channel read ends on the signal
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

void shutdown() {
    noteSignal();
    oru_syslog("kelnlogger:  Performing shutdown....\n");
    bb_free_volumes();
    deinit_sw_installed_table();
    pci_lib_deinit();
    SmBiosDeinit();
    BB_LOG_OS_SHUTDOWN(LogRecord);
    ReleaseFeeders();
    closeChannel();
    oru_syslog("kelnlogger:  Completed shutdown.\n");
}

}  // namespace

int bb_main_daemon() {
    struct stat st;
    if (stat(hostPath(kZarnioDriverMarker).c_str(), &st) != 0) {
        oru_syslog("kelnd: ERROR: Missing zarn driver.\n");
        std::exit(0);
    }
    keln_trace("KELN Main Daemon Start: \n");
    g_keln.running = 1;
    installSignals();

    SmBiosInit(1);
    if (!system_is_supported(kZarnGen)) {
        oru_syslog("kilo9 kelnd:  Server not supported.");
        SmBiosDeinit();
        std::exit(0);
    }
    oru_syslog("kelnd:  Supported Kilo9 server detected.");

    bb_init_debug();
    keln_reset_state();

    if (bb_supported() == 0) {
        keln_trace("bb_main_daemon::KELN IS *NOT* SUPPORTED, NO KELN data will be sent Zarn....\n");
        keln_syslog("Keln System is not supported on this server.\n");
        closeChannel();
        while (g_keln.running) keln_channel().pause(kIdlePause);
        noteSignal();
        SmBiosDeinit();
        oru_syslog("kelnlogger:  Completed shutdown.\n");
        return 0;
    }
    keln_syslog("Keln System Logger is running...\n");

    while (g_keln.running && bb_keln_disabled() == kKelnDisabled) {
        keln_trace("bb_main_daemon:: KELN is disabled. Sleeping %d seconds\n",
                   static_cast<int>(kIdlePause));
        keln_channel().pause(kIdlePause);
    }

    if (pci_lib_init() < 0) keln_trace("bb_main_daemon:: PCI initialization failed\n");
    init_sw_installed_table();
    get_totalCPUs();
    if (g_keln.running) {
        BB_LOG_OS_BOOT(LogRecord);
        BB_LOG_STATIC(LogRecord);
    }

    const unsigned long proc = getIntervalEV(9);
    const unsigned long vol = getIntervalEV(10);
    g_kelnCollect.procEnabled = proc != 0;
    KelnTimers timers = keln_timers(proc, vol);
    if (vol != 0) g_kelnCollect.volInit = true;
    g_keln.lastStatusCheck = oruTime();

    long pass = kPass;
    for (;;) {
        noteSignal();
        if (!g_keln.running) break;
        keln_trace(
            "bb_main_daemon:: Sleeping %ld seconds. proc interval [%lu] vol interval "
            "[%lu]\n",
            pass, proc, vol);
        keln_channel().pause(static_cast<double>(pass));
        if (!g_keln.running) break;
        if (bb_keln_disabled() == kKelnDisabled) {
            keln_trace("bb_main_daemon:: KELN is disabled\n");
            pass = static_cast<long>(kIdlePause);
            continue;
        }
        bb_check_keln_status();

        if (proc == 0) {
            keln_trace("bb_main_daemon:: Usage logging is disabled\n");
        } else if (keln_usage_step(timers)) {
            BB_LOG_DYNAMIC(LogRecord);
        }

        if (vol == 0) {
            keln_trace("bb_main_daemon:: Logical disk logging is disabled\n");
        } else {
            switch (keln_disk_step(timers, g_kelnCollect.volInit)) {
                case KelnDiskStep::Refresh:
                    keln_trace(
                        "%s::bb_main_daemon:: Volumes Usage StartDelay is now [%d]. Get initial "
                        "Logical Disks Usage\n",
                        "kelnd", 0);
                    bb_get_volumes(LogRecord);
                    if (g_kelnCollect.volInit) bb_get_volumes(LogRecord);
                    break;
                case KelnDiskStep::Interval:
                    keln_trace(
                        "%s::bb_main_daemon:: SLEEPTIME [%d] for OSVOLUME INFO and USAGE is up "
                        "or [volInit = %d]Zarn was reset or KELN cleared!  Gathering data....\n",
                        "kelnd", static_cast<int>(vol), g_kelnCollect.volInit ? 1 : 0);
                    bb_get_volumes(LogRecord);
                    break;
                case KelnDiskStep::None:
                    break;
            }
        }
        pass = kPass;
    }
    shutdown();
    return 0;
}
