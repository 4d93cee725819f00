// The UDP port that traps are sent to on a host trap target: 162. Under a simulated host root,
// ORU_SIM_HOST_TRAP_PORT moves it, so that the simulated host's own trap receiver can listen on a
// free loopback port.
#pragma once

constexpr int kHostTrapPort = 162;

// 162, or under a simulated host root the port ORU_SIM_HOST_TRAP_PORT names (1..65535).
int hostTrapPort();
