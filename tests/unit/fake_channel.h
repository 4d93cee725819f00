// A scripted stand-in for the proxies' channel: queued events for poll and read, recorded
// writes and pauses. Descriptors other than the channel's go to the real poll (without waiting).
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "platform/channel.h"
#include "platform/clock.h"
#include "proxy/proxy_chan.h"

using Bytes = std::vector<uint8_t>;

struct FakeEvent {
    enum Kind { Packet, Timeout, Intr, PollError, NoInput, ReadError } kind;
    Bytes bytes;  // Packet
    int err = 0;  // PollError, ReadError
};

class FakeChannel : public ProxyChannel {
  public:
    static constexpr int kFd = 900;

    std::set<int> busy;  // channel numbers whose open fails with EBUSY
    std::vector<std::string> opened;
    std::deque<FakeEvent> events;
    std::vector<Bytes> written;
    std::deque<int> writeErrors;  // errno of the next failing writes
    int shortWrite = -1;          // count the writes return, -1 for all
    std::vector<double> pauses;
    bool realPause = false;  // sleep on the suite's clock as well
    int closed = 0;
    int polls = 0;

    int open(const char* hostNode) override {
        opened.push_back(hostNode);
        int n = std::atoi(hostNode + std::strlen(kZarnioNodeBase));
        if (busy.count(n) != 0) {
            errno = EBUSY;
            return -1;
        }
        return kFd;
    }
    void close(int) override { ++closed; }
    ssize_t write(int, const void* buf, size_t len) override {
        if (!writeErrors.empty()) {
            errno = writeErrors.front();
            writeErrors.pop_front();
            return -1;
        }
        const auto* p = static_cast<const uint8_t*>(buf);
        written.emplace_back(p, p + len);
        return shortWrite >= 0 ? shortWrite : static_cast<ssize_t>(len);
    }
    int read(int, void* buf, int len) override {
        if (events.empty()) {
            errno = EAGAIN;
            return -1;
        }
        FakeEvent ev = events.front();
        events.pop_front();
        if (ev.kind == FakeEvent::ReadError) {
            errno = ev.err;
            return -1;
        }
        std::memset(buf, 0, static_cast<size_t>(len));
        size_t n = std::min(ev.bytes.size(), static_cast<size_t>(len));
        if (n > 0) std::memcpy(buf, ev.bytes.data(), n);
        return static_cast<int>(ev.bytes.size());
    }
    int poll(struct pollfd* fds, nfds_t n, int) override {
        if (++polls > 1000) {  // a loop that never ends
            errno = EINVAL;
            return -1;
        }
        int ready = 0;
        bool channelDecides = false;
        for (nfds_t i = 0; i < n; ++i) {
            fds[i].revents = 0;
            if (fds[i].fd != kFd) {
                ::poll(&fds[i], 1, 0);
                if (fds[i].revents != 0) ++ready;
                continue;
            }
            if (events.empty()) continue;
            FakeEvent& ev = events.front();
            switch (ev.kind) {
                case FakeEvent::Packet:
                case FakeEvent::ReadError:
                    fds[i].revents = POLLIN;
                    ++ready;
                    break;
                case FakeEvent::NoInput:
                    fds[i].revents = POLLOUT;
                    ++ready;
                    events.pop_front();
                    break;
                case FakeEvent::Timeout:
                    events.pop_front();
                    break;
                case FakeEvent::Intr:
                case FakeEvent::PollError:
                    errno = ev.kind == FakeEvent::Intr ? EINTR : ev.err;
                    events.pop_front();
                    channelDecides = true;
                    break;
            }
        }
        if (channelDecides) return -1;
        return ready;
    }
    void pause(double seconds) override {
        pauses.push_back(seconds);
        if (realPause) oruSleep(seconds);
    }
};

inline void put16(Bytes& b, size_t off, uint16_t v) {
    if (b.size() < off + 2) b.resize(off + 2);
    b[off] = static_cast<uint8_t>(v);
    b[off + 1] = static_cast<uint8_t>(v >> 8);
}

inline void put32(Bytes& b, size_t off, uint32_t v) {
    put16(b, off, static_cast<uint16_t>(v));
    put16(b, off + 2, static_cast<uint16_t>(v >> 16));
}

inline uint16_t at16(const Bytes& b, size_t off) {
    return static_cast<uint16_t>(b.at(off) | b.at(off + 1) << 8);
}

inline uint32_t at32(const Bytes& b, size_t off) {
    return at16(b, off) | static_cast<uint32_t>(at16(b, off + 2)) << 16;
}

// A packet of the given size with its header filled in.
inline Bytes packet(size_t size, uint16_t seqno, uint16_t cmdno, uint16_t svc = 13) {
    Bytes b(size, 0);
    put16(b, 0, static_cast<uint16_t>(size));
    put16(b, 2, seqno);
    put16(b, 4, cmdno);
    put16(b, 6, svc);
    return b;
}

// The processor's 16-byte answer to a hello.
inline FakeEvent answer(uint16_t seqno, uint32_t errcode = 0) {
    Bytes b = packet(16, seqno, 0x8093);
    put32(b, 8, errcode);
    return {FakeEvent::Packet, b};
}

inline FakeEvent pkt(Bytes b) {
    return {FakeEvent::Packet, std::move(b)};
}

// An AgentX PDU of the given type with a payload of len - 20 bytes (fields in host order).
inline Bytes agentxPdu(uint8_t type, size_t len) {
    Bytes b(len, 0);
    b[0] = 1;
    b[1] = type;
    b[2] = 0;
    for (size_t i = 20; i < len; ++i) b[i] = static_cast<uint8_t>(i);
    if (len >= 20) put32(b, 16, static_cast<uint32_t>(len - 20));
    return b;
}

// Installs a fake channel for the lifetime of the object and resets the proxy state.
struct FakeChannelScope {
    FakeChannel ch;
    FakeChannelScope() {
        proxy_reset_state();
        proxy_set_channel(&ch);
    }
    ~FakeChannelScope() {
        proxy_set_channel(nullptr);
        proxy_reset_state();
    }
};
