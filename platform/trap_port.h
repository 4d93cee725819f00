// Where traps to the host's trap targets go: UDP port 162 of each target. Under a simulated host
// root, ORU_SIM_HOST_TRAP_PORT moves the port, so that the simulated host's own trap receiver can
// listen on a free loopback port, and only loopback targets are sent to.
#pragma once

constexpr int kHostTrapPort = 162;

// 162, or under a simulated host root the port ORU_SIM_HOST_TRAP_PORT names (1..65535).
int hostTrapPort();

// True when traps may go to the target address: always on the real host, only to a loopback
// address (127.0.0.0/8, ::1, localhost) under a simulated root.
bool hostTrapTargetAllowed(const char* address);
