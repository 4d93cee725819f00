#include "agent/agentx_link.h"

// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/library/snmpUnixDomain.h>
// clang-format on

#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/support.h"

namespace {

constexpr unsigned char kTypeOpen = 1;
constexpr unsigned char kTypeNotify = 12;
constexpr unsigned char kFlagNetworkOrder = 0x10;
constexpr size_t kHeaderLen = 20;

AgentxIdentity g_identity;
AgentxNotifyObserver g_observer = nullptr;
AgentxNotifyFilter g_notifyFilter = nullptr;
int (*g_unixSend)(netsnmp_transport*, const void*, int, void**, int*) = nullptr;

// AgentX words are in the byte order the header's network-order flag says.
uint32_t get32(const unsigned char* p, bool net) {
    return net ? be32_get(p) : le32_get(p);
}

void set32(unsigned char* p, uint32_t v, bool net) {
    if (net) {
        be32_put(p, v);
    } else {
        le32_put(p, v);
    }
}

void put32(std::vector<unsigned char>* out, uint32_t v, bool net) {
    unsigned char b[4];
    set32(b, v, net);
    out->insert(out->end(), b, b + 4);
}

void putOid(std::vector<unsigned char>* out, const std::vector<uint32_t>& oid, bool net) {
    // RFC 2741 5.1: 1.3.6.1.<n> with n < 256 is sent as prefix n.
    size_t start = 0;
    unsigned char prefix = 0;
    if (oid.size() > 4 && oid[0] == 1 && oid[1] == 3 && oid[2] == 6 && oid[3] == 1 && oid[4] > 0 &&
        oid[4] < 256) {
        prefix = static_cast<unsigned char>(oid[4]);
        start = 5;
    }
    out->push_back(static_cast<unsigned char>(oid.size() - start));
    out->push_back(prefix);
    out->push_back(0);  // include
    out->push_back(0);  // reserved
    for (size_t i = start; i < oid.size(); ++i) put32(out, oid[i], net);
}

int linkSend(netsnmp_transport* t, const void* buf, int size, void** opaque, int* olength) {
    const auto* bytes = static_cast<const unsigned char*>(buf);
    if (size >= static_cast<int>(kHeaderLen)) {
        if (bytes[1] == kTypeOpen) {
            std::vector<unsigned char> open;
            if (agentx_rewrite_open(bytes, size, g_identity, &open)) {
                return g_unixSend(t, open.data(), static_cast<int>(open.size()), opaque, olength);
            }
        } else if (bytes[1] == kTypeNotify) {
            AgentxNotifyRoute route = g_notifyFilter != nullptr
                                          ? g_notifyFilter(bytes, static_cast<size_t>(size))
                                          : AgentxNotifyRoute::masterAndObserver;
            if (route == AgentxNotifyRoute::skip) return size;
            if (route == AgentxNotifyRoute::masterAndObserver && g_observer != nullptr) {
                g_observer(bytes, static_cast<size_t>(size));
            }
        }
    }
    return g_unixSend(t, buf, size, opaque, olength);
}

// Receive of the AgentX stream. The library's Unix receive loses the address record it
// allocates whenever a read fails (an AgentX ping or the closing of the session with a master
// that has gone); this one gives the same record (the socket's own address, as the library's
// does) only with data read.
int linkRecv(netsnmp_transport* t, void* buf, int size, void** opaque, int* olength) {
    *opaque = nullptr;
    *olength = 0;
    if (t == nullptr || t->sock < 0) return -1;
    ssize_t rc;
    do {
        rc = recv(t->sock, buf, static_cast<size_t>(size), MSG_DONTWAIT);
    } while (rc < 0 && errno == EINTR);
    if (rc <= 0) return static_cast<int>(rc);
    auto* self = static_cast<struct sockaddr_un*>(calloc(1, sizeof(struct sockaddr_un)));
    socklen_t len = sizeof(struct sockaddr_un);
    if (self != nullptr &&
        getsockname(t->sock, reinterpret_cast<struct sockaddr*>(self), &len) == 0) {
        *opaque = self;
        *olength = sizeof(struct sockaddr_un);
    } else {
        free(self);
    }
    return static_cast<int>(rc);
}

netsnmp_transport* createTransport(const char* str, int local, const char* /*default_target*/) {
    if (str == nullptr) return nullptr;
    struct sockaddr_un addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (std::strlen(str) >= sizeof addr.sun_path) return nullptr;
    oru_copy(addr.sun_path, str);
    netsnmp_transport* t = netsnmp_unix_transport(&addr, local);
    if (t == nullptr) return nullptr;
    if (!local) {
        g_unixSend = t->f_send;
        t->f_send = linkSend;
        t->f_recv = linkRecv;
    }
    return t;
}

const oid kDomainOid[] = {1, 3, 6, 1, 4, 1, 61428, 11, 2, 2, 4, 1};
const char kDomainPrefix[] = "oruagentx";
netsnmp_tdomain g_domain;

}  // namespace

bool agentx_rewrite_open(const unsigned char* pdu, size_t len, const AgentxIdentity& identity,
                         std::vector<unsigned char>* out) {
    if (pdu == nullptr || out == nullptr || len < kHeaderLen + 4 || pdu[1] != kTypeOpen) {
        return false;
    }
    bool net = (pdu[2] & kFlagNetworkOrder) != 0;
    uint32_t payload = get32(pdu + 16, net);
    if (payload < 4 || payload > len - kHeaderLen) return false;
    out->assign(pdu, pdu + kHeaderLen);
    out->push_back(pdu[kHeaderLen]);  // timeout
    out->insert(out->end(), 3, 0);
    putOid(out, identity.oid, net);
    put32(out, static_cast<uint32_t>(identity.description.size()), net);
    out->insert(out->end(), identity.description.begin(), identity.description.end());
    while ((out->size() - kHeaderLen) % 4 != 0) out->push_back(0);
    uint32_t newPayload = static_cast<uint32_t>(out->size() - kHeaderLen);
    set32(out->data() + 16, newPayload, net);
    return true;
}

void agentx_link_register(const AgentxIdentity& identity) {
    g_identity = identity;
    static bool registered = false;
    if (registered) return;
    std::memset(&g_domain, 0, sizeof g_domain);
    g_domain.name = kDomainOid;
    g_domain.name_length = OID_LENGTH(kDomainOid);
    // The library frees the prefix list when it clears its domains.
    auto** prefix = static_cast<const char**>(calloc(2, sizeof(char*)));
    if (prefix == nullptr) return;
    prefix[0] = kDomainPrefix;
    g_domain.prefix = prefix;
    g_domain.f_create_from_tstring_new = createTransport;
    netsnmp_tdomain_register(&g_domain);
    registered = true;
}

std::string agentx_link_address(const std::string& path) {
    return "oruagentx:" + path;
}

void agentx_link_set_notify_observer(AgentxNotifyObserver observer) {
    g_observer = observer;
}

void agentx_link_set_notify_filter(AgentxNotifyFilter filter) {
    g_notifyFilter = filter;
}
