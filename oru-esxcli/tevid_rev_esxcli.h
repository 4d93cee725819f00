// tevid_rev_esxcli: shows, enables and disables reverse mode (processor variable "ZMHVM6"),
// stops a running reverse proxy through its stop files and asks for the suite's restart so
// that the reverse proxy is started.
#pragma once

extern const char* const teviesxcli_restart;  // "/opt/orud/tmp/teviesxclirestart.text"
extern const char* const host_snmp_config;    // "/etc/vmware/snmp.xml"

// Option string: a letter not in it is ignored.
constexpr const char* kTevidRevEsxcliOptions = "DCE";

// 1 when the host's SNMP configuration can be read and a line of it (read 4095 characters at
// a time) contains "<enable>true", else 0.
int hostSnmpEnabled();

void notSupported();

namespace tevid_rev_esxcli {
// Requests the restart of the suite: creates the restart marker. 0, or -1 when it could not be
// created.
int restart_oru();
}  // namespace tevid_rev_esxcli

// The whole command: checks the server, handles the options and returns the exit status.
int tevid_rev_esxcli_run(int argc, const char* const argv[]);
