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
// looked at again. Without a watch (no directory, no inotify) it is looked at on every call.
struct RunningWatch {
    int fd = -1;
    int known = 0;
    std::string root;
    std::string path;
    std::string dir;

    ~RunningWatch() { drop(); }
    void drop() {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    int look() {
        struct stat st;
        known = lstat(path.c_str(), &st) == 0 ? 1 : 0;
        return known;
    }
    // True while the watch holds; says in changed whether anything happened since the last call.
    bool events(bool* changed) {
        alignas(inotify_event) char buf[4096];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0) {
            *changed = true;
            for (ssize_t off = 0; off + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + off);
                if (e->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_Q_OVERFLOW)) {
                    return false;
                }
                off += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        return n == 0 || errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    }
};

}  // namespace

int tevi_rev_running_watched() {
    static RunningWatch w;
    if (w.path.empty() || w.root != hostRoot()) {
        w.drop();
        w.root = hostRoot();
        w.path = hostPath(tevirev_running);
        w.dir = w.path.substr(0, w.path.rfind('/') + 1);
    }
    if (w.fd >= 0) {
        bool changed = false;
        if (w.events(&changed)) return changed ? w.look() : w.known;
        w.drop();
    }
    w.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                               IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    if (w.fd >= 0 && inotify_add_watch(w.fd, w.dir.c_str(), kMask) < 0) w.drop();
    return w.look();  // after the watch is set: nothing between the two goes unseen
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
