/*
 * Keeps the root prefix in one static string, read from the environment at first use, and puts it
 * before absolute paths. An empty string means the real host, which is what hostSimulated() and
 * hostPath() test.
 */
#include "platform/host_root.h"

#include <sys/stat.h>

#include <cstdlib>

namespace {

std::string readRoot() {
    const char* env = std::getenv("ORU_HOST_ROOT");
    if (env == nullptr) return {};
    // "/srv/sim//" becomes "/srv/sim", so joining "/var" gives no double slash.
    std::string root(env);
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    if (root == "/") return {};
    return root;
}

std::string& rootStorage() {
    static std::string root = readRoot();
    return root;
}

}  // namespace

const std::string& hostRoot() {
    return rootStorage();
}

bool hostSimulated() {
    return !rootStorage().empty();
}

// Assigns to the same string, so references from hostRoot() see the new value.
void hostRootReload() {
    rootStorage() = readRoot();
}

std::string hostPath(std::string_view path) {
    const std::string& root = rootStorage();
    if (root.empty() || path.empty() || path.front() != '/') return std::string(path);
    std::string out;
    out.reserve(root.size() + path.size());
    out.append(root).append(path);
    return out;
}

bool hostRootOwnedFile(std::string_view path) {
    struct stat st;
    return lstat(hostPath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == 0;
}
