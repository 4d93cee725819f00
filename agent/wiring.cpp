// Start-up gate, shared-library wiring and reverse-proxy link of the agent.
#include "agent/orud.h"

int orud_supported_check() {
    return 0;
}
void orud_startup_gate() {}
void orud_shared_init() {}
void orud_shared_release() {}
void orud_revproxy_upkeep() {}
void orud_revproxy_close() {}
void orud_entmib_update() {}
