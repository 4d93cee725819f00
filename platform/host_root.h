// Host root: the directory that stands for the host's "/".
#pragma once

#include <string>
#include <string_view>

// Root directory from ORU_HOST_ROOT; empty on the real host (unset or "/").
const std::string& hostRoot();

// True when running under a simulated host root.
bool hostSimulated();

// Maps an absolute host path to the path to open. Every host path goes through here.
std::string hostPath(std::string_view path);

// Re-reads ORU_HOST_ROOT (tests change it between cases).
void hostRootReload();

// True when the host file is a regular file owned by user id 0, judged without following a
// link (a link planted in /tmp does not count). Marker and flag files that switch on tracing
// are checked with this.
bool hostRootOwnedFile(std::string_view path);
