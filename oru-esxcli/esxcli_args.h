// Command line of the two settings commands: option letters come first; options that take
// values read them from the second and third command-line words.
#pragma once

#include <string>

struct EsxcliArgs {
    std::string options;          // letters of the option string, in command-line order
    const char* word2 = nullptr;  // the word after the option (null when absent)
    const char* word3 = nullptr;  // the one after that
};

// Collects the option letters found in optstring from the leading option words ("-x",
// "-xy"); letters not in optstring are ignored. Scanning stops at the first word that is no
// option word, or after "--".
EsxcliArgs esxcli_parse_args(int argc, const char* const argv[], const char* optstring);

// A whole decimal number: optional sign, digits and nothing else. False when text is null,
// empty, carries anything else or does not fit.
bool esxcli_parse_number(const char* text, long long* out);

// Whether this machine is one the commands serve (read from its SMBIOS tables).
bool esxcli_system_supported();

// Leaves the marker that asks the agent to restart: 0, or -1 (logged).
int esxcli_request_restart(const char* marker);
