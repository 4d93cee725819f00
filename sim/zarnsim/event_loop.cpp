#include "sim/zarnsim/event_loop.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr int kMaxEvents = 64;

// The poll bits used here have the same values as their epoll counterparts.
static_assert(POLLIN == EPOLLIN && POLLOUT == EPOLLOUT && POLLERR == EPOLLERR &&
              POLLHUP == EPOLLHUP);

}  // namespace

EventLoop::EventLoop() : epfd_(epoll_create1(EPOLL_CLOEXEC)) {}

EventLoop::~EventLoop() {
    if (epfd_ >= 0) close(epfd_);
}

// The event's data carries the descriptor and the low half of its watch's generation, so that a
// watch replaced earlier in the same pass is told apart.
void EventLoop::control(int op, int fd, const Watch& w) {
    epoll_event ev{};
    ev.events = static_cast<uint32_t>(static_cast<unsigned short>(w.events));
    ev.data.u64 = (w.generation << 32) | static_cast<uint32_t>(fd);
    if (epoll_ctl(epfd_, op, fd, &ev) == 0) return;
    // A descriptor closed and opened again under a watch is new to epoll, and the other way.
    if (op == EPOLL_CTL_MOD && errno == ENOENT) epoll_ctl(epfd_, EPOLL_CTL_ADD, fd, &ev);
    if (op == EPOLL_CTL_ADD && errno == EEXIST) epoll_ctl(epfd_, EPOLL_CTL_MOD, fd, &ev);
}

void EventLoop::watch(int fd, short events, FdHandler handler) {
    auto it = watches_.find(fd);
    bool known = it != watches_.end();
    Watch& w = watches_[fd];
    w = Watch{events, std::move(handler), ++generation_};
    control(known ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, w);
}

void EventLoop::setEvents(int fd, short events) {
    auto it = watches_.find(fd);
    if (it == watches_.end() || it->second.events == events) return;
    it->second.events = events;
    control(EPOLL_CTL_MOD, fd, it->second);
}

void EventLoop::unwatch(int fd) {
    if (watches_.erase(fd) == 0) return;
    epoll_event ev{};
    epoll_ctl(epfd_, EPOLL_CTL_DEL, fd, &ev);
}

uint64_t EventLoop::addTimer(int64_t ms, TimerHandler handler) {
    uint64_t id = nextTimerId_++;
    timers_.emplace(Clock::now() + std::chrono::milliseconds(ms), Timer{id, std::move(handler)});
    return id;
}

void EventLoop::cancelTimer(uint64_t id) {
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (it->second.id == id) {
            timers_.erase(it);
            return;
        }
    }
}

int EventLoop::nextTimeoutMs(int limitMs) const {
    if (timers_.empty()) return limitMs;
    auto wait =
        std::chrono::duration_cast<std::chrono::milliseconds>(timers_.begin()->first - Clock::now())
            .count();
    if (wait < 0) wait = 0;
    if (limitMs >= 0 && wait > limitMs) return limitMs;
    return static_cast<int>(wait);
}

void EventLoop::runDueTimers() {
    const auto now = Clock::now();
    while (!timers_.empty() && timers_.begin()->first <= now && !stopped_) {
        TimerHandler handler = std::move(timers_.begin()->second.handler);
        timers_.erase(timers_.begin());
        handler();
    }
}

bool EventLoop::runOnce(int timeoutMs) {
    epoll_event events[kMaxEvents];
    int n = epoll_wait(epfd_, events, kMaxEvents, nextTimeoutMs(timeoutMs));
    if (n < 0 && errno != EINTR) return false;
    for (int i = 0; i < n && !stopped_; ++i) {
        int fd = static_cast<int>(static_cast<uint32_t>(events[i].data.u64));
        uint32_t generation = static_cast<uint32_t>(events[i].data.u64 >> 32);
        // A handler run earlier in this pass may have closed or replaced this watch.
        auto it = watches_.find(fd);
        if (it == watches_.end() || static_cast<uint32_t>(it->second.generation) != generation) {
            continue;
        }
        FdHandler handler = it->second.handler;  // the handler may unwatch itself
        handler(static_cast<short>(events[i].events & 0xffff));
    }
    runDueTimers();
    return true;
}

bool EventLoop::run() {
    while (!stopped_) {
        if (!runOnce(-1)) return false;
    }
    return true;
}
