// System calls that describe the host. Under a host root they answer from the profile: the
// uname fields from "/simdata/uname.fields" (split from the host's "uname -a" line when the root
// is laid out; older profiles give sysname ... machine in host.conf), the uptime from
// "/simdata/host.conf" (uptime at the clock's epoch) or from the last simulated boot.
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
