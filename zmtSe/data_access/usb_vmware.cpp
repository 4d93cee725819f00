// The USB boot device's process-wide state and its loaders: the device listing and the USB
// device file at start-up, the event log through the host's dd every 60 seconds, and the
// time-stamp file of the newest handled event.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "toolkit/support.h"
#include "common/utils.h"
#include "platform/clock.h"
#include "platform/command.h"
#include "platform/host_root.h"
#include "zmtSe/data_access/usb_vmware.h"

int wren_found = 0;
char wren_LogFileDev[256] = "";
zmtSeUSBPortEntry usb_device_record;
const char* const usb_tstamp_file = "/opt/orud/tmp/oruusb-tstamp.txt";

namespace {

constexpr int kCheckPeriod = 60;

// The log buffer and event table of one read: they live while it is handled, not between
// reads (128 KB the agent would otherwise keep for a check every few minutes).
struct UsbLogRead {
    unsigned char log[kUsbLogSize] = {};
    size_t logLen = 0;
    UsbEvents events;
};

struct UsbState {
    long cycle = -1;                    // cycle of the newest handled event; -1 none yet
    char stamp[kUsbStampLen + 1] = "";  // time stamp of the newest handled event
    time_t nextCheck = 0;
};

std::unique_ptr<UsbState> g_usb;
UsbTrapSink g_sink = nullptr;
void* g_sinkArg = nullptr;

UsbState& state() {
    if (!g_usb) g_usb = std::make_unique<UsbState>();
    return *g_usb;
}

// The whole of a host file, read without following a link at its path: false when it cannot
// be opened or read.
bool readHostFile(const char* path, std::string* out, size_t max) {
    int fd = open(hostPath(path).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    out->clear();
    char buf[4096];
    ssize_t n;
    while (out->size() < max && (n = read(fd, buf, sizeof buf)) != 0) {
        if (n < 0) {
            if (errno == EINTR) continue;
            close(fd);
            return false;
        }
        out->append(buf, std::min(static_cast<size_t>(n), max - out->size()));
    }
    close(fd);
    return true;
}

// The time stamp stored by an earlier run of the agent: false when there is no file (or only a
// link where it should be).
bool readStampFile(char* stamp, size_t size) {
    std::string text;
    struct stat st;
    if (lstat(hostPath(usb_tstamp_file).c_str(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode) || !readHostFile(usb_tstamp_file, &text, 256)) {
        oru_syslog("usb_vmware: cannot read %s: not a regular file\n", usb_tstamp_file);
        return false;
    }
    std::string_view view = text;
    oru_copy(stamp, size, oru_next_word(view));
    return true;
}

// Writes the time stamp as one line: a new file beside it, then renamed over it, so a link
// planted at the path is replaced rather than followed and no half-written file is left.
void writeStampFile(const char* stamp) {
    std::string path = hostPath(usb_tstamp_file);
    std::string tmp = path + ".new";
    unlink(tmp.c_str());
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        oru_syslog("usb_vmware: cannot write %s: %s\n", usb_tstamp_file, std::strerror(errno));
        return;
    }
    char line[kUsbStampLen + 2];
    size_t n = oru_format(line, sizeof line, "%s\n", stamp);
    bool ok = write(fd, line, n) == static_cast<ssize_t>(n);
    ok = close(fd) == 0 && ok;
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        oru_syslog("usb_vmware: cannot write %s: %s\n", usb_tstamp_file, std::strerror(errno));
        unlink(tmp.c_str());
    }
}

// The new events of the log just read: start-up state on the first run, then their traps.
void get_latest_events(UsbLogRead& r) {
    UsbState& s = state();
    bool first = s.cycle < 0;
    usb_extract_events(r.log, r.logLen, s.cycle, first ? nullptr : s.stamp, &r.events);
    const UsbEvents& events = r.events;
    if (events.count == 0) return;
    UsbTrapSink sink = g_sink;
    if (first) {
        usb_startup_info(events, &usb_device_record);
        char stamp[256];
        if (readStampFile(stamp, sizeof stamp)) {
            usb_process_events(events, events.count, stamp, &usb_device_record, sink, g_sinkArg);
        } else {
            usb_process_events(events, events.count, nullptr, &usb_device_record, sink, g_sinkArg);
        }
    } else {
        usb_process_events(events, events.count, nullptr, &usb_device_record, sink, g_sinkArg);
    }
    s.cycle = events.cycle;
    oru_copy(s.stamp, std::string_view(events.text[0]).substr(0, kUsbStampLen));
    writeStampFile(s.stamp);
}

// Product and serial number from the host's USB device file.
void readUsbDevices() {
    std::string text;
    if (!readHostFile("/vmfs/devices/usbdevices", &text, 1 << 20)) {
        oru_syslog("usb_vmware: Unable to open /vmfs/devices/usbdevices\n");
        return;
    }
    if (!usb_parse_usbdevices(text, usb_device_record.product, sizeof usb_device_record.product,
                              usb_device_record.serial, sizeof usb_device_record.serial)) {
        oru_syslog("usb_vmware: Wren not listed in /vmfs/devices/usbdevices\n");
    }
}

}  // namespace

void usb_set_trap_sink(UsbTrapSink sink, void* arg) {
    g_sink = sink;
    g_sinkArg = arg;
}

void usb_vmware_reset() {
    g_usb.reset();
    wren_found = 0;
    wren_LogFileDev[0] = '\0';
    std::memset(&usb_device_record, 0, sizeof usb_device_record);
}

void netsnmp_arch_usb_init() {
    usb_vmware_reset();
    state();

    HostCmd cmd = HostCmd::shell("localcli storage core device list");
    std::string listing;
    if (!cmd.ok() || !cmd.readAll(&listing)) {
        oru_syslog("usb_vmware: Unable to popen storage core device list \n");
        return;
    }
    cmd.close();
    WrenUnits units;
    if (!usb_parse_device_list(listing, &units)) {
        oru_syslog("usb_vmware:  wren_found [%d]\n", wren_found);
        return;
    }
    wren_found = 1;
    oru_syslog("usb_vmware: Wren boot FOUND!\n");

    // The record at its start values (counts, limits and present flags 0 for both cards)
    // before the log is read, so that the log's start-up state is what remains; product and
    // serial number before it too, so that traps of the first read carry them.
    usb_device_reset(&usb_device_record);
    oru_copy(usb_device_record.devPath, units.bootPath);
    usb_device_record.size = units.bootSize;
    oru_copy(usb_device_record.vendor, units.bootVendor);
    readUsbDevices();

    if (units.logPath[0] != '\0') {
        oru_copy(wren_LogFileDev, units.logPath);
        oru_syslog("usb_vmware: FOUND Wren LOGFILELUN!!!!  devpath is [%s]...\n", wren_LogFileDev);
        read_Wren_error_log();
    }
}

void read_Wren_error_log() {
    if (!wren_found) {
        oru_syslog("usb_vmware: read_Wren_error_log(): Wren not found. Return.\n");
        return;
    }
    if (wren_LogFileDev[0] == '\0') return;  // the listing showed no log unit
    auto r = std::make_unique<UsbLogRead>();
    // The device path comes from the listing: an argument of its own, never a shell's.
    HostCmd dd = HostCmd::exec({"dd", "if=" + hostPath(wren_LogFileDev), "bs=512", "count=128"});
    std::string out;
    if (!dd.ok() || !dd.readAll(&out) || dd.close() != 0) {
        oru_syslog(
            "usb_vmware: read_Wren_error_log(): Unable to popen [dd if=%s bs=512 count=128]\n",
            wren_LogFileDev);
        return;
    }
    r->logLen = std::min(out.size(), sizeof r->log);
    std::memcpy(r->log, out.data(), r->logLen);
    get_latest_events(*r);
}

time_t usb_check_due() {
    return wren_found ? state().nextCheck : std::numeric_limits<time_t>::max();
}

void check_usb_device_events() {
    if (!wren_found) return;
    UsbState& s = state();
    time_t now = oruTime();
    if (now < s.nextCheck) return;
    debugMsg("usb_vmware: check_usb_device_events() inside timeToScan...\n");
    s.nextCheck = now + kCheckPeriod;
    read_Wren_error_log();
}
