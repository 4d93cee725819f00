// Marker files through which the reverse proxy, the agent and the reverse-mode command plugin
// signal each other. Only their existence matters. They are created with file operations, not
// through a shell, and never through a link planted at the marker's path.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Tested on every pass of the agent's main loop: the path is built once per host root.
int tevi_rev_running() {
    static std::string root;
    static std::string path;
    if (path.empty() || root != hostRoot()) {
        root = hostRoot();
        path = hostPath(tevirev_running);
    }
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? 1 : 0;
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
