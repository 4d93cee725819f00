// Logging, debug tokens and basic utilities of the shared support library.
#pragma once

#include <sys/time.h>

#include <cstdint>

struct mem_info_t {
    int32_t totalPhyMemMB;
    int32_t freePhyMemMB;
    int32_t totalVirtMemMB;
    int32_t freeVirtMemMB;
};

extern int oruDebugMode;
extern const char* const oruDebugtext;
extern char timeSS[128];

// Syslog identity of this program: "orud" in the daemons; the command plugins set
// "SYSLOG_NAME" before they log anything.
void oru_set_syslog_ident(const char* ident);

void check_oru_debug_mode();
int getDebugPrint(char* pLine);
void debugMsg(const char* format, ...) __attribute__((format(printf, 1, 2)));
void oru_syslog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void keln_syslog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void init_etime(struct timeval* the_time);
char* _getTime();
int oru_systemCmd(const char* pCmdStr);
void getMemInfo(mem_info_t* pMemInfo);
long _get_kern_uptime();
void getStr(char* str, int len);
void cleanStr(char* str);

// A file root may read its settings or load code from: a regular file nobody but its owner can
// write (true), or absent (true: the open or load reports it). Otherwise logged as
// "<who>: <path> is not a regular file writable by its owner only: not used".
bool oru_trusted_file(const char* path, const char* who);
