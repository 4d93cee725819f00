// The health-log daemon's trace file: lines go to "/tmp/keln.debug" while the flag file
// "/tmp/keln.text" belongs to root (neither followed through links).
#pragma once

constexpr const char kKelnTraceFile[] = "/tmp/keln.debug";

// True while the flag file is root's.
bool keln_trace_enabled();
void keln_trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
