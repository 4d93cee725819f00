/*
 * Forwards its variadic arguments to oru_vformat and returns that count unchanged.
 */
#include "common/support.h"

#include <cstdio>

size_t oru_format(char* buf, size_t size, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    size_t n = oru_vformat(buf, size, fmt, ap);
    va_end(ap);
    return n;
}
