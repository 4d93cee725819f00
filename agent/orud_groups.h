// The agent program's MIB groups in the core's slots.
#pragma once

#include "agent/orud.h"

const OrudSlots& orud_groups();
