// The simulator's transport: the sixteen channel nodes as SOCK_SEQPACKET sockets under the
// host root, the driver marker, and the control socket, all served from one event loop.
//
// Channel open: the simulator accepts, sends one 4-byte datagram (little-endian 0 when the
// channel is granted, EBUSY when another opener holds it) and closes a refused connection.
// One datagram is one packet in both directions. A reset closes every channel connection.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "sim/zarnsim/event_loop.h"
#include "sim/zarnsim/processor.h"

class Server : public ChannelIo {
  public:
    Server(Processor& proc, EventLoop& loop);
    ~Server() override;

    // Creates the nodes, the marker and the control socket (last: its presence means ready).
    bool start(std::string* error);
    // Closes every socket and removes the nodes, the control socket and a marker it created.
    void stop();

    bool sendPacket(int chan, const uint8_t* data, size_t len) override;
    bool channelHeld(int chan) const override;
    void closeAllChannels() override;

  private:
    struct Channel {
        std::string path;
        int listenFd = -1;
        int connFd = -1;
        std::deque<std::vector<uint8_t>> out;  // packets waiting for the holder to read
    };
    struct CtlConn {
        std::string in;
        std::string out;
        size_t sent = 0;
    };

    void acceptChannel(int n);
    // Reads and dispatches the holder's pending packets; drops the holder at its hang-up.
    // Takes one packet (a wake-up per packet: the poll sees whether more wait), or with drain
    // every packet waiting up to a bound.
    void readChannel(int n, bool drain = false);
    void flushChannel(int n);
    void dropChannel(int n);

    void acceptCtl();
    void readCtl(int fd);
    void writeCtl(int fd);
    void closeCtl(int fd);

    Processor& proc_;
    EventLoop& loop_;
    Channel chans_[wire::kZarnioChannels];
    int ctlFd_ = -1;
    std::string ctlPath_;
    std::string markerPath_;
    bool markerCreated_ = false;
    std::map<int, CtlConn> ctlConns_;
};
