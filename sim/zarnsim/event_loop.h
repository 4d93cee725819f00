// A single-threaded event loop over epoll: descriptor watches (poll event bits) and one-shot
// timers. One wait costs the same however many descriptors are watched (the simulator watches
// every channel's listening socket all the time).
#pragma once

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

class EventLoop {
  public:
    using Clock = std::chrono::steady_clock;
    using FdHandler = std::function<void(short revents)>;
    using TimerHandler = std::function<void()>;

    EventLoop();
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Watches fd for the given poll events (replaces an earlier watch of fd). The handler may
    // add and remove watches and timers, including its own.
    void watch(int fd, short events, FdHandler handler);
    // Changes the events of a watched descriptor.
    void setEvents(int fd, short events);
    void unwatch(int fd);
    bool watching(int fd) const { return watches_.count(fd) != 0; }

    // Runs handler once after the given milliseconds; returns an id for cancelTimer.
    uint64_t addTimer(int64_t ms, TimerHandler handler);
    void cancelTimer(uint64_t id);

    // Runs until stop(); returns false when the wait failed.
    bool run();
    // Runs one pass: waits at most timeoutMs (-1: until an event or timer).
    bool runOnce(int timeoutMs);
    void stop() { stopped_ = true; }
    bool stopped() const { return stopped_; }

  private:
    struct Watch {
        short events;
        FdHandler handler;
        uint64_t generation;
    };
    struct Timer {
        uint64_t id;
        TimerHandler handler;
    };
    int nextTimeoutMs(int limitMs) const;
    void runDueTimers();
    void control(int op, int fd, const Watch& w);

    int epfd_ = -1;
    std::map<int, Watch> watches_;
    std::multimap<Clock::time_point, Timer> timers_;
    uint64_t nextTimerId_ = 1;
    uint64_t generation_ = 0;
    bool stopped_ = false;
};
