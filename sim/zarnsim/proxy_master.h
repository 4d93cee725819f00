// The processor's SNMP master agent for the proxy service: net-snmp's snmpd as AgentX master
// on a socket of its own, answering on a loopback UDP port and sending its notifications to an
// snmptrapd on another loopback port. Files under <root>/simdata/master/; the trap receiver
// logs to <root>/simdata/logs/traps.log; snmpd writes its log to
// <root>/simdata/logs/snmpd-debug.log, with a dump of every packet only when asked for one.
#pragma once

#include <sys/types.h>

#include <string>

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
    // Ends both programs (SIGTERM, then SIGKILL) and waits for them.
    void stop();
    // "key value" lines for the status.
    void status(std::string& out);

  private:
    pid_t snmpd_ = -1;
    pid_t trapd_ = -1;
    int snmpPort_ = 0;
    int trapPort_ = 0;
    bool packetDump_ = false;
};
