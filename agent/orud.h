// The agent daemon: entry, start-up order, main loop and teardown.
#pragma once

#include <ctime>

extern const char* const orudVersion;

// Slots that the program's composition fills with its MIB groups. A null function is an empty
// slot.
struct OrudInitSlot {
    const char* trace;  // debugMsg line written before the call
    void (*init)();
};

struct OrudSlots {
    void (*identify)();          // start-up identification (operating-system identity)
    const OrudInitSlot* groups;  // group initialisation, in order
    int groupCount;
    void (*const* rotation)();  // seven status checks, one per main-loop pass
    void (*const* teardown)();  // group teardown, in order
    int teardownCount;
    // When each rotation check is due next (seconds of the suite's clock), by turn; a null
    // list or entry: that check does not bound the main loop's wait.
    time_t (*const* due)() = nullptr;
};

// Start-up gate and shared-library wiring (startup.cpp).
int orud_supported_check();  // -S: 0 supported, 1 not
void orud_startup_gate();    // exits when the server is not supported
void orud_shared_init();
void orud_shared_release();
void orud_entmib_update();

// Reverse-proxy link (revproxy_link.cpp).
void orud_revproxy_start();  // copies of Notify PDUs from now on; opens the link when it can
void orud_revproxy_upkeep();
void orud_revproxy_close();

// Parses the command line: -1 to go on, otherwise the exit status (-S, unrecognised options).
int orud_parse_options(int argc, char** argv, int* stderrLog);

// Runs the daemon with the groups of its slots; returns the exit status.
int orud_main(int argc, char** argv, const OrudSlots& slots);
