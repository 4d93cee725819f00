#include "sim/zarnsim/server.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "toolkit/support.h"
#include "platform/host_root.h"
#include "sim/zarnsim/ctl.h"

namespace {

// Counted for each channel, in packets and not in bytes.
constexpr size_t kMaxQueuedPackets = 4096;
constexpr int kMaxPacketsPerWakeup = 64;

bool mkdirs(const std::string& path) {
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    // The error code decides, since create_directories returns false for a directory that already
    // exists.
    return !ec;
}

std::string dirOf(const std::string& path) {
    return path.substr(0, path.rfind('/'));
}

// Removes a stale socket left at path; refuses to touch anything that is not a socket.
bool clearSocketPath(const std::string& path, std::string* error) {
    struct stat st;
    // lstat does not follow a symbolic link, so a link is refused below as not a socket. A failed
    // lstat is taken as nothing there; any real obstacle then shows up in bind.
    if (lstat(path.c_str(), &st) != 0) return true;
    if (!S_ISSOCK(st.st_mode)) {
        *error = path + " exists and is not a socket";
        return false;
    }
    if (unlink(path.c_str()) != 0) {
        *error = "cannot remove " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

int listenOn(const std::string& path, int type, std::string* error) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path needs room for its closing zero: with Linux's 108-byte sun_path, 107 characters fit
    // and 108 are refused.
    if (path.size() >= sizeof addr.sun_path) {
        *error = path + ": socket path too long";
        return -1;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(fd, 64) != 0) {
        *error = path + ": " + std::strerror(errno);
        if (fd >= 0) close(fd);
        return -1;
    }
    return fd;
}

bool sendGrant(int fd, uint32_t code) {
    uint8_t b[4];
    le32_put(b, code);
    // A peer that has already gone makes this false instead of raising SIGPIPE.
    return send(fd, b, sizeof b, MSG_NOSIGNAL | MSG_DONTWAIT) == static_cast<ssize_t>(sizeof b);
}

}  // namespace

Server::Server(Processor& proc, EventLoop& loop) : proc_(proc), loop_(loop) {
    for (int n = 0; n < wire::kZarnioChannels; ++n)
        chans_[n].path = hostPath(wire::kZarnioNodeBase + std::to_string(n));
    ctlPath_ = hostPath(kZarnsimCtlSocket);
    markerPath_ = hostPath(wire::kZarnioDriverMarker);
}

Server::~Server() {
    stop();
}

bool Server::start(std::string* error) {
    // A running simulator answers on its control socket.
    std::string ignored;
    if (zarnsimCtl(ctlPath_, {"ping"}, &ignored) == 0) {
        *error = "another zarnsim serves this root";
        return false;
    }
    if (!mkdirs(dirOf(chans_[0].path)) || !mkdirs(dirOf(ctlPath_)) || !mkdirs(dirOf(markerPath_))) {
        *error = "cannot create the directories of " + hostRoot();
        return false;
    }
    for (int n = 0; n < wire::kZarnioChannels; ++n) {
        Channel& c = chans_[n];
        if (!clearSocketPath(c.path, error)) return false;
        c.listenFd = listenOn(c.path, SOCK_SEQPACKET, error);
        if (c.listenFd < 0) return false;
        loop_.watch(c.listenFd, POLLIN, [this, n](short) { acceptChannel(n); });
    }
    int marker =
        open(markerPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (marker >= 0) {
        close(marker);
        markerCreated_ = true;
    } else if (errno != EEXIST) {
        *error = markerPath_ + ": " + std::strerror(errno);
        return false;
    }
    if (!clearSocketPath(ctlPath_, error)) return false;
    ctlFd_ = listenOn(ctlPath_, SOCK_STREAM, error);
    if (ctlFd_ < 0) return false;
    loop_.watch(ctlFd_, POLLIN, [this](short) { acceptCtl(); });
    proc_.setIo(this);
    return true;
}

void Server::stop() {
    proc_.setIo(nullptr);
    for (int n = 0; n < wire::kZarnioChannels; ++n) {
        Channel& c = chans_[n];
        if (c.connFd >= 0) {
            loop_.unwatch(c.connFd);
            close(c.connFd);
            c.connFd = -1;
        }
        c.out.clear();
        if (c.listenFd >= 0) {
            loop_.unwatch(c.listenFd);
            close(c.listenFd);
            c.listenFd = -1;
            unlink(c.path.c_str());
        }
    }
    while (!ctlConns_.empty()) closeCtl(ctlConns_.begin()->first);
    if (ctlFd_ >= 0) {
        loop_.unwatch(ctlFd_);
        close(ctlFd_);
        ctlFd_ = -1;
        unlink(ctlPath_.c_str());
    }
    if (markerCreated_) {
        unlink(markerPath_.c_str());
        markerCreated_ = false;
    }
}

bool Server::channelHeld(int chan) const {
    return chan >= 0 && chan < wire::kZarnioChannels && chans_[chan].connFd >= 0;
}

void Server::acceptChannel(int n) {
    Channel& c = chans_[n];
    for (;;) {
        int fd = accept4(c.listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        // A holder that has just closed its end frees the channel (its last packets first).
        if (c.connFd >= 0) readChannel(n, true);
        // Still held after the drain, so the newcomer is told EBUSY and the holder is left
        // undisturbed.
        if (c.connFd >= 0) {
            sendGrant(fd, EBUSY);
            close(fd);
            continue;
        }
        if (!sendGrant(fd, 0)) {
            close(fd);
            continue;
        }
        c.connFd = fd;
        loop_.watch(fd, POLLIN, [this, n](short revents) {
            if (revents & POLLOUT) flushChannel(n);
            if (revents & (POLLIN | POLLHUP | POLLERR)) readChannel(n);
        });
        // Comes after connFd is set and watched, so the processor can already send on the channel
        // from within this call.
        proc_.channelOpened(n);
    }
}

void Server::readChannel(int n, bool drain) {
    Channel& c = chans_[n];
    const int fd = c.connFd;
    uint8_t buf[wire::kZarnioMaxPacket];
    const int limit = drain ? kMaxPacketsPerWakeup : 1;
    for (int i = 0; i < limit && c.connFd == fd; ++i) {
        ssize_t len = recv(fd, buf, sizeof buf, MSG_DONTWAIT | MSG_TRUNC);
        if (len < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
            dropChannel(n);
            return;
        }
        if (len == 0) {  // the holder closed the channel
            dropChannel(n);
            return;
        }
        const bool truncated = static_cast<size_t>(len) > sizeof buf;
        proc_.packet(n, buf, truncated ? sizeof buf : static_cast<size_t>(len), truncated);
    }
}

bool Server::sendPacket(int chan, const uint8_t* data, size_t len) {
    if (!channelHeld(chan)) return false;
    Channel& c = chans_[chan];
    // Sends directly only when nothing is queued; otherwise this packet would overtake older ones.
    // True means sent or queued, not read by the holder.
    if (c.out.empty()) {
        ssize_t n = send(c.connFd, data, len, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n >= 0) return true;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            proc_.log("channel %d: send failed: %s", chan, std::strerror(errno));
            return false;
        }
    }
    // When the queue is full the new packet is lost and the older ones keep their place.
    if (c.out.size() >= kMaxQueuedPackets) {
        proc_.log("channel %d: holder does not read; packet of %zu bytes dropped", chan, len);
        return false;
    }
    c.out.emplace_back(data, data + len);
    loop_.setEvents(c.connFd, POLLIN | POLLOUT);
    return true;
}

void Server::flushChannel(int n) {
    Channel& c = chans_[n];
    while (!c.out.empty()) {
        const std::vector<uint8_t>& p = c.out.front();
        ssize_t sent = send(c.connFd, p.data(), p.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        c.out.pop_front();  // sent, or the holder is gone (its hang-up drops the channel)
    }
    // With the queue empty POLLOUT is given up, since a writable socket would keep waking the
    // loop.
    loop_.setEvents(c.connFd, POLLIN);
}

void Server::dropChannel(int n) {
    Channel& c = chans_[n];
    // Makes a repeated drop harmless and gives one channelClosed() per holder. connFd is cleared
    // before that call, so channelHeld() is already false in it.
    if (c.connFd < 0) return;
    loop_.unwatch(c.connFd);
    close(c.connFd);
    c.connFd = -1;
    c.out.clear();
    proc_.channelClosed(n);
}

void Server::closeAllChannels() {
    for (int n = 0; n < wire::kZarnioChannels; ++n) dropChannel(n);
}

void Server::acceptCtl() {
    for (;;) {
        int fd = accept4(ctlFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        ctlConns_[fd] = CtlConn{};
        loop_.watch(fd, POLLIN, [this, fd](short revents) {
            // A connection is watched for POLLIN until its reply is ready and for POLLOUT
            // afterwards, so the event tells which half it is in.
            if (revents & POLLOUT) {
                writeCtl(fd);
            } else {
                readCtl(fd);
            }
        });
    }
}

void Server::readCtl(int fd) {
    CtlConn& c = ctlConns_[fd];
    char buf[65536];
    ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (n <= 0) {
        closeCtl(fd);  // closed before a complete request
        return;
    }
    // A request may arrive in pieces, so they gather here behind a 4-byte little-endian length.
    c.in.append(buf, static_cast<size_t>(n));
    if (c.in.size() < 4) return;
    uint32_t len = le32_get(c.in.data());
    // Bytes beyond the one request are refused as well: for a length of 10, 13 bytes wait for
    // more, 14 are complete and 15 close the connection.
    if (len > kCtlMaxRequest || c.in.size() > 4 + static_cast<size_t>(len)) {
        proc_.log("control: malformed request dropped");
        closeCtl(fd);
        return;
    }
    if (c.in.size() < 4 + static_cast<size_t>(len)) return;

    CtlArgs args;
    CtlResult r = decodeCtlArgs(c.in.substr(4), &args) ? proc_.control(args)
                                                       : CtlResult{2, "malformed request\n"};
    // The command may have stopped the server or dropped this connection.
    auto it = ctlConns_.find(fd);
    // The reference c may be dangling by now, so only the entry found again is used.
    if (it == ctlConns_.end()) return;
    it->second.out = encodeCtlReply(r.status, r.out);
    loop_.setEvents(fd, POLLOUT);
    writeCtl(fd);
}

void Server::writeCtl(int fd) {
    CtlConn& c = ctlConns_[fd];
    while (c.sent < c.out.size()) {
        ssize_t n =
            send(fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
        // An error here gives up the rest of the reply; a full socket buffer returns above and
        // resumes from c.sent at the next POLLOUT.
        if (n <= 0) break;
        c.sent += static_cast<size_t>(n);
    }
    closeCtl(fd);
}

void Server::closeCtl(int fd) {
    loop_.unwatch(fd);
    close(fd);
    // Ends the life of the CtlConn, so callers must not touch their reference to it afterwards.
    ctlConns_.erase(fd);
}
