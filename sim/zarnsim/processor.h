// The simulated management processor: takes the packets of the sixteen channels, hands each
// to the service named by its header's svc, and runs the control commands. It knows nothing
// of sockets; the transport (server.h, or a test's) implements ChannelIo.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sim/zarnsim/config.h"
#include "sim/zarnsim/nvram.h"
#include "sim/zarnsim/wire.h"

class EventLoop;
class Processor;

// Error codes of the 12-byte error answer (header, then the 32-bit code at offset 8, where the
// answers' errcode lives). The answer's cmdno is the request's with bit 15 set.
constexpr uint32_t kSimErrMalformed = 1;
constexpr uint32_t kSimErrUnknownCommand = 2;
constexpr uint32_t kSimErrUnknownService = 3;

// One packet as received on a channel.
struct Packet {
    ChanHeader hdr;       // the header as received
    const uint8_t* data;  // the whole packet, header included
    size_t len;           // bytes received (8 .. 4096)
};

// What the processor needs of its transport.
class ChannelIo {
  public:
    virtual ~ChannelIo() = default;
    // Queues one packet to the holder of a channel; false when nobody holds it.
    virtual bool sendPacket(int chan, const uint8_t* data, size_t len) = 0;
    virtual bool channelHeld(int chan) const = 0;
    // Closes every channel connection (a processor reset).
    virtual void closeAllChannels() = 0;
};

struct CtlResult {
    int status = 0;  // 0 success; the ctl client exits with it
    std::string out;
};
using CtlArgs = std::vector<std::string>;  // the command name first

// A whole-number argument of a control command (strtol base 0: decimal, 0x..., 0...): false
// when empty, carrying anything else or out of range.
bool ctlNumber(const std::string& s, long* out);
// Takes the leading "--name N" pairs of a command's arguments (from a[1]) into the numbers the
// options name, until an argument that names none or only one argument is left: the index of
// that argument, or 0 when a value is not a whole number of at least 0.
size_t ctlOptions(const CtlArgs& a, std::initializer_list<std::pair<const char*, long*>> options);

struct CtlCommand {
    std::string name;
    std::string usage;  // arguments, for "help"
    std::function<CtlResult(const CtlArgs&)> run;
};

// One service of the processor. Services are made once at start-up from the table in
// services.cpp and live as long as the processor.
class Service {
  public:
    explicit Service(Processor& proc) : proc_(proc) {}
    virtual ~Service() = default;
    // A packet for this service arrived on a channel.
    virtual void packet(int chan, const Packet& pkt) = 0;
    virtual void channelOpened(int /*chan*/) {}
    virtual void channelClosed(int /*chan*/) {}
    // The processor resets; its channels are already closed.
    virtual void reset() {}
    // Lines for "ctl status" ("key value").
    virtual void status(std::string& /*out*/) const {}
    // The simulator stops.
    virtual void stop() {}

  protected:
    Processor& proc_;
};

struct ServiceEntry {
    uint16_t svc;
    const char* name;
    std::unique_ptr<Service> (*make)(Processor&);
};
// The dispatch table (services.cpp).
extern const ServiceEntry kServices[];
extern const size_t kServiceCount;

class Processor {
  public:
    using LogSink = std::function<void(const std::string&)>;

    // stateDir empty: variables and settings changes kept in memory only. loop may be null
    // (no timers or extra descriptors for the services).
    Processor(SimConfig config, std::string stateDir, EventLoop* loop, LogSink log);
    ~Processor();

    // Loads the persisted state (the configuration's variables on a first start) and makes
    // the services. False with *error when the state cannot be read or written.
    bool start(std::string* error);
    void setIo(ChannelIo* io) { io_ = io; }

    // Transport events. truncated: the packet was longer than len (cut at 4096 bytes).
    void packet(int chan, const uint8_t* data, size_t len, bool truncated = false);
    void channelOpened(int chan);
    void channelClosed(int chan);

    // For the services.
    bool send(int chan, const void* data, size_t len);
    void sendError(int chan, const ChanHeader& request, uint32_t errcode);
    void log(const char* format, ...) __attribute__((format(printf, 2, 3)));
    NvramStore& nvram() { return nvram_; }
    const NetSettings& net() const { return config_.net; }
    // A command-line setting for the services; empty when not given.
    std::string option(const std::string& name) const;
    bool setNet(const NetSettings& net, std::string* error);
    EventLoop* loop() { return loop_; }
    // The state directory (empty: state kept in memory only).
    const std::string& stateDir() const { return stateDir_; }
    bool channelHeld(int chan) const { return io_ != nullptr && io_->channelHeld(chan); }
    Service* service(uint16_t svc);

    // Faults injected through "ctl fault": each applies once, to the next packet it concerns;
    // one aimed at a service (svc >= 0) only to a packet of that service. A taker that names
    // no service (-1) takes the fault whatever its aim.
    void addFault(const std::string& name, long arg, int svc = -1) { faults_[name] = {arg, svc}; }
    bool takeFault(const std::string& name, long* arg = nullptr, int svc = -1);

    // Control commands: services may add their own.
    void addCtl(CtlCommand cmd);
    CtlResult control(const CtlArgs& args);
    const std::vector<CtlCommand>& ctlCommands() const { return ctl_; }

    void reset();
    unsigned long resets() const { return resets_; }
    std::string status() const;
    // Asks the transport's loop to stop (ctl "stop").
    void requestStop();
    void stopServices();

  private:
    void vlog(const char* format, va_list ap);

    SimConfig config_;
    std::string stateDir_;
    EventLoop* loop_;
    LogSink logSink_;
    ChannelIo* io_ = nullptr;
    NvramStore nvram_;
    std::map<uint16_t, std::unique_ptr<Service>> services_;
    struct Fault {
        long arg;
        int svc;
    };
    std::map<std::string, Fault> faults_;
    std::vector<CtlCommand> ctl_;
    unsigned long resets_ = 0;
    unsigned long packets_ = 0;
    unsigned long badPackets_ = 0;
};

// The core control commands (ctl_commands.cpp).
void registerCoreCommands(Processor& proc);
