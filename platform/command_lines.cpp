// The one rule for reading a host command's output line by line.
#include <cstring>

#include "platform/command.h"

bool HostCmd::readLine(char* buf, size_t size) {
    if (stream_ == nullptr || buf == nullptr || size < 2) return false;
    int chunk = size > 1u << 30 ? 1 << 30 : static_cast<int>(size);
    if (std::fgets(buf, chunk, stream_) == nullptr) return false;
    size_t n = std::strlen(buf);
    if (n > 0 && buf[n - 1] == '\n') {
        buf[n - 1] = '\0';
        return true;
    }
    // Cut: drop the rest of the line.
    int c;
    while ((c = std::fgetc(stream_)) != EOF && c != '\n') {
    }
    return true;
}
