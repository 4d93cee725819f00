// Leaving the AgentX master at shutdown.
#pragma once

// Closes the AgentX session (Close PDU, reason shutdown) and detaches the library's callbacks of
// that session, before the groups are torn down. Otherwise each unregistration of the teardown
// waits for the master's answer from inside the library's registration callbacks, and the
// library closes the session from inside its shutdown callbacks: a master (or proxy) that hangs
// up meanwhile makes the library unregister a callback while it holds that callback list's
// lock, which it asserts on.
void orud_agentx_leave();
