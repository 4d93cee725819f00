/*
 * Handles the option letters in command-line order, each one showing or changing one interval
 * variable through getIntervalEV and setIntervalEV. The variables hold seconds, and 0 means
 * disabled. A handler that changes a setting first compares it with the stored value, so an
 * unchanged setting ends the run without a write or a restart request. Handlers report through
 * Step: its exit flag drops the remaining letters and its status becomes the exit status.
 */
#include "oru-esxcli/oru_esxcli.h"

#include <cstdio>
#include <cstring>

#include "common/mpch.h"
#include "common/rev_markers.h"
#include "common/server_check.h"
#include "common/smbios_vmw.h"
#include "common/utils.h"
#include "oru-esxcli/esxcli_args.h"

const char* const oruesxcli_restart = "/opt/orud/tmp/oruesxclirestart.text";

namespace {

constexpr int kTrapIntervalEv = 8;
constexpr int kExitInvalid = -1;

const char* const kRestartText = "ORU will be restarted within 2 minutes.";

// Factors for the test trap's units. The letter is matched exactly, so a lower-case "h" is
// refused; name only serves the messages.
struct Unit {
    char letter;
    long long seconds;
    const char* name;
};
constexpr Unit kUnits[] = {
    {'D', 86400, "day(s)"},
    {'H', 3600, "hour(s)"},
    {'M', 60, "minute(s)"},
    {'S', 1, "second(s)"},
};

// One of the health log's usage logging intervals (-n/-x/-z and -m/-b/-c).
struct KelnInterval {
    int evnum;
    // Seconds for the words "1", "2" and "3", in that order. They must be non-zero, because
    // keln_interval_choice returns 0 for a refused word and 0 in the variable means disabled.
    unsigned long choices[3];
    const char* invalid;
    // The texts marked as formats go to printf with one unsigned long, so each must keep exactly
    // one %lu. The unmarked ones are printed as plain text.
    const char* alreadyEnabled;  // format, seconds
    const char* enabled;         // format, seconds
    const char* alreadyDisabled;
    const char* disabled;
    const char* current;  // format, minutes
    const char* isEnabled;
    const char* isDisabled;
};

const KelnInterval kCpuMem = {
    9,
    {60, 600, 3600},
    "Invalid interval value. Valid values are 1 ( 1 minute ), 2 ( 10 minutes ) and 3 ( 1 hour ).",
    "CPU and Memory Usage periodic logging to KELN is already Enabled with the same Interval "
    "[%lu second(s)].\n",
    "CPU and Memory Usage periodic logging to KELN has been Enabled with interval of [%lu ] "
    "seconds.\n",
    "CPU and Memory Usage periodic logging to KELN is already Disabled.",
    "CPU and Memory Usage periodic logging to KELN has been Disabled.",
    "Current CPU and Memory Usage periodic logging interval to KELN is [%lu] minute(s).\n",
    "CPU and Memory Usage periodic logging to KELN is Enabled.",
    "CPU and Memory Usage periodic logging to KELN is Disabled.",
};

const KelnInterval kLogicalDisk = {
    10,
    {300, 1800, 3600},
    "Invalid interval value. Valid values are 1 ( 5 minutes ), 2 ( 30 minutes ) and 3 ( 1 hour ).",
    "Logical Disk Usage periodic logging to KELN is already Enabled with the same Interval "
    "[%lu second(s)].\n",
    "Logical Disk Usage periodic logging to KELN has been Enabled with interval of [%lu ] "
    "seconds.\n",
    "Logical Disk Usage periodic logging to KELN is already Disabled.",
    "Logical Disk Usage periodic logging to KELN has been Disabled.",
    "Current Logical Disk Usage periodic logging interval to KELN is [%lu] minute(s).\n",
    "Logical Disk Usage periodic logging to KELN is Enabled.",
    "Logical Disk Usage periodic logging to KELN is Disabled.",
};

void line(const char* text) {
    std::printf("%s\n", text);
}

// Callers get here only after setIntervalEV returned 0, so an unchanged or failed setting asks for
// no restart.
void announceRestart() {
    line(kRestartText);
    restart_oru();
}

// Outcome of one option: either the command ends with a status, or it goes on and the status
// of the last setting step is kept.
struct Step {
    bool exit;
    int status;
};
// Later letters still run, and the next setting step replaces this status with its own.
constexpr Step goOn(int status) {
    return {false, status};
}
constexpr Step exitWith(int status) {
    return {true, status};
}

// The words are checked before the variable is touched, so bad input leaves the setting as it was.
// For "-e 2 H" the stored value is compared with 7200; if it differs, 7200 is written and the
// message reads "[2 hour(s)] or [7200 second(s)]".
Step enableTestTrap(const EsxcliArgs& args) {
    TrapInterval iv{};
    switch (parse_trap_interval(args.word2, args.word3, &iv)) {
        case kIntervalBadUnit:
            line("Invalid units.");
            return exitWith(kExitInvalid);
        case kIntervalOutOfRange:
            std::printf("Invalid interval value.  Valid range is from 30 seconds to 7 days.");
            return exitWith(kExitInvalid);
        case kIntervalOk:
            break;
    }
    // The parser has confined the value to 30..604800, so the conversion to unsigned cannot change
    // it.
    const unsigned long seconds = static_cast<unsigned long>(iv.seconds);
    if (getIntervalEV(kTrapIntervalEv) == seconds) {
        std::printf(
            "Periodic Test Trap is already Enabled with the same Interval [%lu second(s)].\n",
            seconds);
        return exitWith(0);
    }
    int rc = setIntervalEV(kTrapIntervalEv, seconds);
    if (rc != 0) return goOn(rc);
    std::printf("Periodic Test Trap has been Enabled with interval of [%lld %s] ", iv.value,
                iv.unitName);
    // With unit S the first bracket already shows the seconds, so they are not repeated.
    if (iv.unit != 'S') std::printf("or [%lu second(s)]", seconds);
    std::printf("\n");
    announceRestart();
    return goOn(0);
}

Step disableTestTrap() {
    if (getIntervalEV(kTrapIntervalEv) == 0) {
        line("Periodic Test Trap is already Disabled.");
        return exitWith(0);
    }
    int rc = setIntervalEV(kTrapIntervalEv, 0);
    if (rc != 0) return goOn(rc);
    line("Periodic Test Trap has been Disabled.");
    announceRestart();
    return goOn(0);
}

void showTestTrap() {
    unsigned long v = getIntervalEV(kTrapIntervalEv);
    std::printf("Current Periodic Test Trap Interval is [%lu] seconds.\n", v);
    line(v != 0 ? "Periodic Test Trap is Enabled." : "Periodic Test Trap is Disabled.");
}

// Serves both health log intervals; k supplies the variable number, the choices and the texts.
// With kCpuMem the word "2" selects 600 seconds: if 600 is already stored the run ends with status
// 0, otherwise it is written and a restart is requested.
Step setKelnInterval(const KelnInterval& k, const EsxcliArgs& args) {
    unsigned long seconds = keln_interval_choice(args.word2, k.choices);
    if (seconds == 0) {
        line(k.invalid);
        return exitWith(kExitInvalid);
    }
    if (getIntervalEV(k.evnum) == seconds) {
        std::printf(k.alreadyEnabled, seconds);
        return exitWith(0);
    }
    int rc = setIntervalEV(k.evnum, seconds);
    if (rc != 0) return goOn(rc);
    std::printf(k.enabled, seconds);
    announceRestart();
    return goOn(0);
}

// Follows the same order as disableTestTrap, except that a failed write is also printed with its
// code before the remaining letters go on.
Step disableKeln(const KelnInterval& k) {
    if (getIntervalEV(k.evnum) == 0) {
        line(k.alreadyDisabled);
        return exitWith(0);
    }
    int rc = setIntervalEV(k.evnum, 0);
    if (rc != 0) {
        std::printf("Disable Logging failed [%d].  Please try again after sometime.\n", rc);
        return goOn(rc);
    }
    line(k.disabled);
    announceRestart();
    return goOn(0);
}

void showKeln(const KelnInterval& k) {
    unsigned long v = getIntervalEV(k.evnum);
    // The variable holds seconds and the text speaks of minutes: 1800 prints as 30, and a
    // remainder would be dropped.
    std::printf(k.current, v / 60);
    line(v != 0 ? k.isEnabled : k.isDisabled);
}

}  // namespace

// The unit is looked up first, so when both words are bad the result is kIntervalBadUnit. *out is
// written only on success. "7 D" gives 604800 and is just accepted; "8 D" gives 691200 and is out
// of range.
TrapIntervalCheck parse_trap_interval(const char* valueWord, const char* unitWord,
                                      TrapInterval* out) {
    const char unit = unitWord != nullptr ? unitWord[0] : '\0';
    const Unit* u = nullptr;
    for (const Unit& cand : kUnits) {
        if (cand.letter == unit) u = &cand;
    }
    if (u == nullptr) return kIntervalBadUnit;
    long long value = 0;
    // Bounded before the multiplication, so no product can wrap into the valid range.
    if (!esxcli_parse_number(valueWord, &value) || value < 0 || value > kTestTrapMaxSeconds)
        return kIntervalOutOfRange;
    // The largest possible product is 604800 * 86400 = 52254720000, which fits a long long.
    const long long seconds = value * u->seconds;
    if (seconds < kTestTrapMinSeconds || seconds > kTestTrapMaxSeconds) return kIntervalOutOfRange;
    *out = {value, u->letter, u->name, seconds};
    return kIntervalOk;
}

unsigned long keln_interval_choice(const char* word, const unsigned long choices[3]) {
    long long n = 0;
    // The range check has to come before the indexing: "3" reads choices[2], while "0", "4", "2x"
    // or a missing word return 0 without touching the array.
    if (!esxcli_parse_number(word, &n) || n < 1 || n > 3) return 0;
    return choices[n - 1];
}

int restart_oru() {
    return esxcli_request_restart(oruesxcli_restart);
}

int oru_esxcli_run(int argc, const char* const argv[]) {
    oru_set_syslog_ident("SYSLOG_NAME");
    // Checked before the options are parsed, so an unsupported machine keeps its settings whatever
    // the letters say; the status is 0 there too.
    if (!esxcli_system_supported()) {
        oru_syslog("ORU ESXCLI for Kilo9 is not supported on this system.\n");
        line("ORU ESXCLI for Kilo9 is not supported on this system.");
        return 0;
    }

    const EsxcliArgs args = esxcli_parse_args(argc, argv, kOruEsxcliOptions);
    int status = 0;
    // The letters share word2 and word3. "-nm 1" therefore selects 60 seconds for variable 9 and
    // then 300 for variable 10, provided the first step does not end the run.
    for (char opt : args.options) {
        // Starts from the kept status, so the show letters, which return no Step, pass it on
        // unchanged.
        Step step = goOn(status);
        switch (opt) {
            case 'e':
                step = enableTestTrap(args);
                break;
            case 'd':
                step = disableTestTrap();
                break;
            case 's':
                showTestTrap();
                break;
            case 'n':
                step = setKelnInterval(kCpuMem, args);
                break;
            case 'x':
                step = disableKeln(kCpuMem);
                break;
            case 'z':
                showKeln(kCpuMem);
                break;
            case 'm':
                step = setKelnInterval(kLogicalDisk, args);
                break;
            case 'b':
                step = disableKeln(kLogicalDisk);
                break;
            case 'c':
                showKeln(kLogicalDisk);
                break;
            default:
                break;
        }
        // Taken over before the exit test, so the status of a step that ends the run is the one
        // returned.
        status = step.status;
        if (step.exit) break;
    }
    return status;
}
