// The system log. On the real host: syslog. Under a host root: lines appended to the host
// root's "/var/log/syslog.log" as "YYYY-MM-DDTHH:MM:SS ident[pid]: message".
#pragma once

// Writes one message (logged verbatim) with the given identity and priority.
void hostLogWrite(const char* ident, int option, int facility, int priority, const char* msg);
