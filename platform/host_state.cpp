/*
 * Looks up values in small key=value files below the simulated host's state directory.
 * host_state_get() reads an item's whole file and hostStateValue() picks the key's value from it,
 * while host_state_items() lists the files of a group. Both check names before building a path
 * from them, so a name cannot lead out of the state directory by itself.
 */
#include "platform/host_state.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/host_root.h"

namespace {

constexpr size_t kMaxStateFile = 1 << 20;

std::string stateDir(const char* group) {
    return hostPath(std::string("/simdata/state/") + group);
}

bool endsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The whole file, read without following a link; false when it cannot be read.
bool readStateFile(const std::string& path, std::string* text) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[4096];
    ssize_t n;
    text->clear();
    // The limit is tested before each append, so the text can pass it by less than one buffer. A
    // longer file is cut there and still counts as read.
    while ((n = read(fd, buf, sizeof buf)) > 0 && text->size() < kMaxStateFile) {
        text->append(buf, static_cast<size_t>(n));
    }
    close(fd);
    // n is 0 at the end of the file and positive when the limit stopped the loop; only a read
    // error makes it negative.
    return n >= 0;
}

}  // namespace

bool hostStateName(std::string_view name) {
    // Refusing a leading dot rules out "." and ".." as well as hidden files.
    if (name.empty() || name.front() == '.' || name.size() > 255) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '.' || c == ':' || c == '-';
    });
}

bool hostStateValue(std::string_view text, std::string_view key, std::string* value) {
    bool found = false;
    if (key.empty()) return false;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a line end is still examined; the empty view then ends the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The length test keeps the index in range. For key "a", "ab=1" fails on the 'b', while
        // "a=" matches with an empty value.
        if (line.size() > key.size() && line.substr(0, key.size()) == key &&
            line[key.size()] == '=') {
            // The last line of a key wins, as with an appended correction.
            *value = std::string(line.substr(key.size() + 1));
            found = true;
        }
    }
    return found;
}

int host_state_get(const char* group, const char* item, const char* key, char* buf, size_t len) {
    if (buf != nullptr && len > 0) buf[0] = '\0';
    if (!hostSimulated() || group == nullptr || item == nullptr || key == nullptr ||
        buf == nullptr || len == 0) {
        return -1;
    }
    if (!hostStateName(group) || !hostStateName(item) || !hostStateName(key)) return -1;
    std::string text, value;
    if (!readStateFile(stateDir(group) + "/" + item, &text)) return -1;
    if (!hostStateValue(text, key, &value)) return -1;
    // With len 4, the value "12345" is stored as "123" and the call still returns 0.
    size_t n = std::min(value.size(), len - 1);
    std::memcpy(buf, value.data(), n);
    buf[n] = '\0';
    return 0;
}

int host_state_items(const char* group, std::vector<std::string>& items) {
    items.clear();
    if (!hostSimulated() || group == nullptr || !hostStateName(group)) return -1;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(stateDir(group).c_str()), closedir);
    if (!dir) return -1;
    while (struct dirent* e = readdir(dir.get())) {
        std::string_view name(e->d_name);
        if (!hostStateName(name) || endsWith(name, ".log") || endsWith(name, ".tmp")) continue;
        // Some file systems do not report entry types. The entry is then examined without
        // following a link, so links are left out either way.
        if (e->d_type == DT_UNKNOWN) {
            struct stat st;
            if (fstatat(dirfd(dir.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                !S_ISREG(st.st_mode)) {
                continue;
            }
        } else if (e->d_type != DT_REG) {
            continue;
        }
        items.emplace_back(name);
    }
    // readdir() promises no order.
    std::sort(items.begin(), items.end());
    return 0;
}
