/*
 * Shows, disables or enables reverse mode. The stored mode and the running proxy are separate
 * states that can disagree, so the handlers look at both. Disabling stops the proxy from here,
 * while enabling only stores the mode and leaves a restart marker, since the proxy is started by
 * the restarted suite. C and D end the run in every case, E only when nothing is left to do or the
 * mode cannot be enabled.
 */
#include "oru-esxcli/tevid_rev_esxcli.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "common/mpch.h"
#include "common/rev_markers.h"
#include "common/server_check.h"
#include "common/smbios_vmw.h"
#include "common/utils.h"
#include "oru-esxcli/esxcli_args.h"
#include "platform/clock.h"
#include "platform/host_root.h"

const char* const teviesxcli_restart = "/opt/orud/tmp/teviesxclirestart.text";
const char* const host_snmp_config = "/etc/vmware/snmp.xml";

namespace {

constexpr int kModeAttempts = 3;

void line(const char* text) {
    std::printf("%s\n", text);
    // Flushed at once so that progress texts show before the waits that follow, such as those in
    // writeMode, even when stdout is a pipe.
    std::fflush(stdout);
}

struct Step {
    bool exit;
    int status;
};

Step show() {
    const int mode = getRevModeConfig();
    line(mode != 0 ? "TEVI Reverse Mode is Enabled." : "TEVI Reverse Mode is Disabled.");
    line(tevi_rev_running() ? "TEVI Reverse Proxy Service is running."
                            : "TEVI Reverse Proxy Service is not running.");
    // The exit status is the stored mode itself: 0 when disabled, non-zero when enabled.
    return {true, mode};
}

// Writes the mode, waits a second and reads it back, up to three times. True once it reads
// as wanted (0, or any non-zero value for enabled).
bool writeMode(int enable) {
    for (int attempt = 0; attempt < kModeAttempts; ++attempt) {
        setRevModeConfig(enable);
        oruSleep(1);
        if ((getRevModeConfig() != 0) == (enable != 0)) return true;
    }
    return false;
}

// The stop and del_tevirev_running come before the test of the mode, so a proxy still running with
// the mode already 0 is stopped as well. Each path ends the run with status 0; the printed text
// tells the outcome.
Step disable() {
    oru_syslog("esxcli: Disable and stop TEVI Reverse Proxy Service.\n");
    const int mode = getRevModeConfig();
    if (tevi_rev_running()) {
        line("Stopping TEVI Reverse Proxy Service...");
        stop_tevirev();
    } else {
        line("TEVI Reverse Proxy Service is Not Running.");
    }
    del_tevirev_running();
    if (mode == 0) {
        line("TEVI Reverse Mode is already disabled.");
        return {true, 0};
    }
    line("Disabling TEVI Reverse Mode...");
    if (!writeMode(0)) line("Failed to disable TEVI Reverse Mode.  Please try again later.");
    return {true, 0};
}

// When the mode is already set but the proxy is down, only the restart is requested. When the mode
// is off, host SNMP must be enabled and the new mode must read back before the restart is
// requested, so the suite does not restart without the stored mode.
Step enable() {
    const int mode = getRevModeConfig();
    const bool running = tevi_rev_running() != 0;
    if (mode != 0) {
        line("TEVI Reverse Mode is already enabled.");
        if (running) {
            line("TEVI Reverse Proxy Service is already running.");
            return {true, 0};
        }
    } else {
        if (!hostSnmpEnabled()) {
            const char* text = "ESXi Host SNMP disabled. Cannot enable and run TEVI Reverse Proxy.";
            line(text);
            oru_syslog("%s\n", text);
            return {true, 0};
        }
        if (!writeMode(1)) {
            line("Failed to enable TEVI Reverse Mode.  Please try again later.");
            return {true, 0};
        }
    }
    line("ORU will be restarted within 2 minutes to start TEVI Reverse Proxy Service...");
    tevid_rev_esxcli::restart_oru();
    // running can be true here only if the mode was 0 on entry, because enabled and running has
    // already returned above.
    return {false, running ? 1 : 0};
}

}  // namespace

int hostSnmpEnabled() {
    // The deleter closes the file on both the early and the final return, and is not called when
    // fopen gave null.
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(hostPath(host_snmp_config).c_str(), "r"),
                                            std::fclose);
    if (!f) return 0;
    char buf[4096];
    while (std::fgets(buf, sizeof buf, f.get()) != nullptr) {
        if (std::strstr(buf, "<enable>true") != nullptr) return 1;
    }
    return 0;
}

void notSupported() {
    oru_syslog("TEVI is not supported on this system.\n");
    line("TEVI is not supported on this system.");
}

// The namespace keeps this apart from the global restart_oru of the other command, which creates a
// different marker.
int tevid_rev_esxcli::restart_oru() {
    return esxcli_request_restart(teviesxcli_restart);
}

int tevid_rev_esxcli_run(int argc, const char* const argv[]) {
    oru_set_syslog_ident("SYSLOG_NAME");
    if (!esxcli_system_supported()) {
        notSupported();
        return 0;
    }

    const EsxcliArgs args = esxcli_parse_args(argc, argv, kTevidRevEsxcliOptions);
    int status = 0;
    for (char opt : args.options) {
        Step step{false, status};
        switch (opt) {
            case 'C':
                step = show();
                break;
            case 'D':
                step = disable();
                break;
            case 'E':
                step = enable();
                break;
            default:
                break;
        }
        status = step.status;
        if (step.exit) break;
    }
    return status;
}
