// The processor's SNMP master agent for the proxy service: net-snmp's snmpd as AgentX master
// on a socket of its own, answering on a loopback UDP port and sending its notifications to an
// snmptrapd on another loopback port. Files under <root>/simdata/master/; the trap receiver
// logs to <root>/simdata/logs/traps.log; snmpd writes its log to
// <root>/simdata/logs/snmpd-debug.log, with a dump of every packet only when asked for one.
// Supervised on the simulator's loop: a program that dies is started again as it was.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class EventLoop;

class AgentxMaster {
  public:
    AgentxMaster() = default;
    ~AgentxMaster() { stop(); }
    AgentxMaster(const AgentxMaster&) = delete;
    AgentxMaster& operator=(const AgentxMaster&) = delete;

    // Host path of the master's AgentX socket.
    static std::string socketPath();

    // snmpd dumps every packet it sends and receives (-d) into its log: about 2.4 KB per AgentX
    // round trip, so only for tests and debugging that read it. Set before start.
    void setPacketDump(bool on) { packetDump_ = on; }
    // Writes the configurations and starts both programs. sysName is the processor's name.
    bool start(int snmpPort, int trapPort, const std::string& community, const std::string& sysName,
               std::string* error);
    // Supervision on loop: a program that ends without stop() is started again with the same
    // configuration, ports and AgentX socket after a short pause; log tells of each restart.
    void supervise(EventLoop* loop, std::function<void(const std::string&)> log);
    // Ends both programs (SIGTERM, then SIGKILL) and waits for them; supervision ends.
    void stop();
    // Kills one program on purpose (SIGKILL, a fault): "snmpd" or "snmptrapd". Supervision
    // starts it again. False when it does not run.
    bool kill(const std::string& which);
    // "key value" lines for the status.
    void status(std::string& out);

  private:
    struct Program {
        std::string name;
        std::vector<std::string> argv;
        std::string persist;
        std::string logFile;
        pid_t pid = -1;
        unsigned long restarts = 0;
        bool exited = false;  // ended and not yet started again
        int pidfd = -1;       // readable once the process has ended
        uint64_t timer = 0;   // the pending restart
    };
    void watchProgram(Program& p);
    void unwatchProgram(Program& p);
    void ended(Program& p);
    void restartLater(Program& p);
    void restart(Program& p);
    static std::string state(Program& p);

    Program snmpd_{"snmpd", {}, {}, {}};
    Program trapd_{"snmptrapd", {}, {}, {}};
    EventLoop* loop_ = nullptr;
    std::function<void(const std::string&)> log_;
    int snmpPort_ = 0;
    int trapPort_ = 0;
    bool packetDump_ = false;
};
