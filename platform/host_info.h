// System calls that describe the host. Under a host root they answer from the profile's
// "/simdata/host.conf" (key=value lines: sysname, nodename, release, version, machine, uptime).
#pragma once

#include <sys/utsname.h>

#include <cstddef>
#include <string>

// Like uname(2).
int oruUname(struct utsname* out);

// Like gethostname(2).
int oruGethostname(char* name, size_t len);

// Seconds since boot, like sysinfo(2)'s uptime; -1 on failure.
long oruUptime();

// A value of the simulated host's configuration ("" when absent or on the real host).
std::string simHostValue(const char* key);
