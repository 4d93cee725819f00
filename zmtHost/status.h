// The status arrays belong to the agent core now (agent/mib_status.h); this header stays for
// groups that still include it from here.
#pragma once

#include "agent/mib_status.h"
