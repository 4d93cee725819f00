#include "sim/zarnsim/ctl.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "toolkit/support.h"

namespace {

void putLe32(std::string& s, uint32_t v) {
    char b[4];
    le32_put(b, v);
    s.append(b, sizeof b);
}

uint32_t getLe32(const std::string& s, size_t at) {
    return le32_get(s.data() + at);
}

int connectTo(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path and its ending zero must both fit in sun_path.
    if (path.size() >= sizeof addr.sun_path) return -1;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // The caller retries in a loop, so a descriptor left open here would leak on each attempt.
        close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would
        // end the process. send may take only part of the data, hence the loop.
        ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

std::string encodeCtlRequest(const std::vector<std::string>& args) {
    std::string payload;
    // The length counts the ending zeros: "get" and "x" make 6 bytes. An argument must not contain
    // a zero byte, or it would decode as two.
    for (const std::string& a : args) payload.append(a).push_back('\0');
    std::string out;
    putLe32(out, static_cast<uint32_t>(payload.size()));
    return out + payload;
}

bool decodeCtlArgs(const std::string& payload, std::vector<std::string>* args) {
    args->clear();
    // With a final zero guaranteed, the find below can't fail. An empty payload is valid and gives
    // no arguments.
    if (!payload.empty() && payload.back() != '\0') return false;
    size_t start = 0;
    while (start < payload.size()) {
        size_t nul = payload.find('\0', start);
        args->push_back(payload.substr(start, nul - start));
        start = nul + 1;
    }
    return true;
}

std::string encodeCtlReply(int status, const std::string& text) {
    std::string out;
    putLe32(out, static_cast<uint32_t>(status));
    putLe32(out, static_cast<uint32_t>(text.size()));
    return out + text;
}

int zarnsimCtl(const std::string& socketPath, const std::vector<std::string>& args,
               std::string* out, double waitSeconds) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration<double>(waitSeconds);
    int fd;
    while ((fd = connectTo(socketPath)) < 0) {
        // Checked after an attempt, so a wait of 0 still tries once.
        if (Clock::now() >= deadline) {
            if (out != nullptr) *out = "zarnsim is not running (" + socketPath + ")\n";
            return kCtlUnreachable;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::string reply;
    bool sent = sendAll(fd, encodeCtlRequest(args));
    // Signals the end of the request while leaving the receiving side open for the reply.
    shutdown(fd, SHUT_WR);
    char buf[65536];
    for (;;) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        reply.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    // A reply cut short fails the length check and is reported with the same status as no
    // connection.
    if (!sent || reply.size() < 8 || reply.size() - 8 != getLe32(reply, 4)) {
        if (out != nullptr) *out = "zarnsim closed the control connection\n";
        return kCtlUnreachable;
    }
    if (out != nullptr) *out = reply.substr(8);
    return static_cast<int>(getLe32(reply, 0));
}
