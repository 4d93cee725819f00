// The runner's deadline, shared by its two files.
#pragma once

#include <sys/types.h>

// Waits for a started command within its deadline: its wait status, or, when the deadline
// passes, the status of the command killed then (logged with label).
int hostCommandWait(pid_t pid, const char* label);
