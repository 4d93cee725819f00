#include "sim/zarnsim/event_loop.h"

#include <cerrno>

void EventLoop::watch(int fd, short events, FdHandler handler) {
    watches_[fd] = Watch{events, std::move(handler), ++generation_};
}

void EventLoop::setEvents(int fd, short events) {
    auto it = watches_.find(fd);
    if (it != watches_.end()) it->second.events = events;
}

void EventLoop::unwatch(int fd) {
    watches_.erase(fd);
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
    std::vector<pollfd> fds;
    std::vector<uint64_t> generations;
    fds.reserve(watches_.size());
    for (const auto& [fd, w] : watches_) {
        fds.push_back(pollfd{fd, w.events, 0});
        generations.push_back(w.generation);
    }
    int n = poll(fds.data(), fds.size(), nextTimeoutMs(timeoutMs));
    if (n < 0 && errno != EINTR) return false;
    for (size_t i = 0; n > 0 && i < fds.size() && !stopped_; ++i) {
        if (fds[i].revents == 0) continue;
        // A handler run earlier in this pass may have closed or replaced this watch.
        auto it = watches_.find(fds[i].fd);
        if (it == watches_.end() || it->second.generation != generations[i]) continue;
        FdHandler handler = it->second.handler;  // the handler may unwatch itself
        handler(fds[i].revents);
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
