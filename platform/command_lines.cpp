// The one rule for reading a host command's output line by line.
#include "common/support.h"
#include "platform/command.h"

bool HostCmd::readLine(char* buf, size_t size) {
    return oru_read_line(stream_, buf, size);
}
