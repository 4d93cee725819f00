#include "platform/trap_port.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "toolkit/support.h"
#include "platform/host_root.h"

int hostTrapPort() {
    if (!hostSimulated()) return kHostTrapPort;
    const char* env = std::getenv("ORU_SIM_HOST_TRAP_PORT");
    if (env == nullptr || *env == '\0') return kHostTrapPort;
    int port = 0;
    if (!oru_parse(env, port) || port < 1 || port > 65535) return kHostTrapPort;
    return port;
}

bool hostTrapTargetAllowed(const char* address) {
    if (!hostSimulated()) return true;
    if (address == nullptr) return false;
    std::string_view a(address);
    if (a == "localhost" || a == "::1") return true;
    struct in_addr in {};
    return inet_pton(AF_INET, address, &in) == 1 && (ntohl(in.s_addr) >> 24) == 127;
}
