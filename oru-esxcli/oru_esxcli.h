// oru_esxcli: shows and changes the agent's test-trap interval and the health log's usage
// logging intervals (processor variables 8, 9 and 10) and asks for the suite's restart after a
// change, since the daemons read them only at start-up.
#pragma once

extern const char* const oruesxcli_restart;  // "/opt/orud/tmp/oruesxclirestart.text"

// Option string: a letter not in it is ignored.
constexpr const char* kOruEsxcliOptions = "edsnxzcbm";

constexpr long long kTestTrapMinSeconds = 30;
constexpr long long kTestTrapMaxSeconds = 604800;

// Test-trap interval of -e, from its value and unit words.
struct TrapInterval {
    long long value;       // in units
    char unit;             // 'D', 'H', 'M' or 'S'
    const char* unitName;  // "day(s)" ...
    long long seconds;     // value x unit
};

enum TrapIntervalCheck { kIntervalOk = 0, kIntervalBadUnit, kIntervalOutOfRange };

// Reads the value (a whole decimal number) and the unit (first character of its word) and
// checks the range 30 s .. 7 days. A missing or malformed value counts as out of range, a
// missing unit as an invalid one.
TrapIntervalCheck parse_trap_interval(const char* valueWord, const char* unitWord,
                                      TrapInterval* out);

// Seconds selected by the word "1", "2" or "3" from choices; 0 for anything else.
unsigned long keln_interval_choice(const char* word, const unsigned long choices[3]);

// Requests the restart of the suite: creates the restart marker. 0, or -1 when it could not be
// created.
int restart_oru();

// The whole command: checks the server, handles the options and returns the exit status.
int oru_esxcli_run(int argc, const char* const argv[]);
