// Marker files through which the reverse proxy, the agent and the reverse-mode command plugin
// signal each other. Only their existence matters. They are created with file operations, not
// through a shell, and never through a link planted at the marker's path.
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/rev_markers.h"
#include "platform/host_root.h"

const char* const tevirev_running = "/opt/orud/tmp/tevirevrunning.text";
const char* const stop_tevirevoru = "/opt/orud/tmp/tevirevorustop.text";
const char* const stop_tevirevbmc = "/opt/orud/tmp/tevirevbmcstop.text";

namespace {

int markerExists(const char* marker) {
    struct stat st;
    return lstat(hostPath(marker).c_str(), &st) == 0 ? 1 : 0;
}

int removeMarker(const char* marker) {
    return unlink(hostPath(marker).c_str());
}

}  // namespace

int touch_marker(const char* marker) {
    int fd = open(hostPath(marker).c_str(),
                  O_WRONLY | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    int rc = futimens(fd, nullptr);
    close(fd);
    return rc == 0 ? 0 : -1;
}

int tevi_rev_running() {
    return markerExists(tevirev_running);
}

namespace {

// The running marker as the agent sees it on every pass of its main loop: an inotify watch on
// the marker's directory says when an entry there came or went, and only then is the marker
// looked at again. While the directory is missing, or without inotify, it is looked at on
// every call. The inotify descriptor, once made, stays open for the caller's event loop.
struct RunningWatch {
    int fd = -1;
    int wd = -1;
    int known = 0;
    std::string root;
    std::string path;
    std::string dir;

    int look() {
        struct stat st;
        known = lstat(path.c_str(), &st) == 0 ? 1 : 0;
        return known;
    }
    void unwatch() {
        if (wd >= 0) inotify_rm_watch(fd, wd);
        wd = -1;
    }
    // Reads what is queued: true when anything came or went. The watch ends when its directory
    // is removed or moved away (it is set again on the path at the next call).
    bool drain() {
        alignas(inotify_event) char buf[4096];
        bool changed = false;
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0) {
            changed = true;
            for (ssize_t off = 0; off + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + off);
                if (e->wd == wd && (e->mask & IN_IGNORED)) wd = -1;
                if (e->wd == wd && (e->mask & IN_MOVE_SELF)) unwatch();
                off += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        return changed;
    }
};

RunningWatch& runningWatch() {
    static RunningWatch w;
    return w;
}

}  // namespace

int tevi_rev_running_watched() {
    RunningWatch& w = runningWatch();
    if (w.path.empty() || w.root != hostRoot()) {
        w.unwatch();
        w.root = hostRoot();
        w.path = hostPath(tevirev_running);
        w.dir = w.path.substr(0, w.path.rfind('/') + 1);
    }
    if (w.fd < 0) w.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (w.fd < 0) return w.look();
    bool changed = w.drain();
    if (w.wd >= 0) return changed ? w.look() : w.known;
    constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                               IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    w.wd = inotify_add_watch(w.fd, w.dir.c_str(), kMask);
    return w.look();  // after the watch is set: nothing between the two goes unseen
}

int tevi_rev_watch_fd() {
    return runningWatch().fd;
}

bool tevi_rev_watching() {
    const RunningWatch& w = runningWatch();
    return w.fd >= 0 && w.wd >= 0;
}

void set_tevirev_running() {
    if (!markerExists(tevirev_running)) touch_marker(tevirev_running);
}

int del_tevirev_running() {
    return removeMarker(tevirev_running);
}

void stop_tevirev() {
    touch_marker(stop_tevirevoru);
    touch_marker(stop_tevirevbmc);
}

int stop_tevirevoru_found() {
    return markerExists(stop_tevirevoru);
}

int stop_tevirevbmc_found() {
    return markerExists(stop_tevirevbmc);
}

int del_stoptevioru() {
    return removeMarker(stop_tevirevoru);
}

int del_stoptevibmc() {
    return removeMarker(stop_tevirevbmc);
}
