#include "agent/agentx_link.h"

// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/library/snmpUnixDomain.h>
// clang-format on

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/agentx_frame.h"
#include "toolkit/support.h"

// The library's AgentX decoder (exported by the agent library, declared in a header it does
// not install): the check of what the master sends, as the session will parse it.
extern "C" int agentx_parse(netsnmp_session* session, netsnmp_pdu* pdu, u_char* data, size_t len);

namespace {

constexpr uint16_t kErrTooBig = 1;        // res.error of a Response-PDU (SNMP tooBig)
constexpr int kCloseParseError = 2;       // Close-PDU reason
constexpr double kWriteLimitSeconds = 5;  // real time a PDU's write may take
constexpr const char* kMasterClosed = "the master closed the session";

AgentxIdentity g_identity;
AgentxNotifyObserver g_observer = nullptr;
AgentxLinkEndObserver g_endObserver = nullptr;
int (*g_unixClose)(netsnmp_transport*) = nullptr;

// The transport of the current link, and what its receive has seen of the master's stream.
struct Link {
    netsnmp_transport* t = nullptr;
    AgentxFraming inbound{{kAgentxLinkPduMax, false, false, true}};
    std::vector<unsigned char> pdu;  // the master's PDU being received
    const char* restart = nullptr;   // why the link is being restarted, when it is
    unsigned char session[4] = {};   // session id of the agent's last PDU (as sent)
    unsigned char flags = 0;         // and its header flags (byte order)
    bool haveSession = false;
};
Link g_link;

double monotonicNow() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void linkEnded(const char* why) {
    if (g_endObserver != nullptr) g_endObserver(why);
}
AgentxNotifyFilter g_notifyFilter = nullptr;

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

// Writes a four-byte head, then one word per remaining sub-identifier. For 1.3.6.1.4.1.61428 the
// prefix is 4 and the count 2, so 12 bytes are added; an empty OID adds four zero bytes.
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

// Writes all of a PDU, or fails: a write the proxy does not take within the limit, or one
// that fails after part of the PDU, ends the link (never half a PDU in the stream).
int writeWhole(netsnmp_transport* t, const unsigned char* p, size_t n) {
    size_t done = 0;
    double deadline = monotonicNow() + kWriteLimitSeconds;
    while (done < n) {
        ssize_t rc = send(t->sock, p + done, n - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (rc > 0) {
            done += static_cast<size_t>(rc);
            continue;
        }
        if (rc < 0 && errno == EINTR) continue;
        double left = deadline - monotonicNow();
        if (rc < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && left > 0) {
            pollfd pf{t->sock, POLLOUT, 0};
            poll(&pf, 1, static_cast<int>(left * 1000) + 1);
            continue;
        }
        if (done > 0 || rc == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
            agentx_link_restart("a PDU could not be written whole", 0);
        }
        return -1;
    }
    return static_cast<int>(n);
}

int linkSend(netsnmp_transport* t, const void* buf, int size, void**, int*) {
    if (t == nullptr || t->sock < 0 || size < 0) return -1;
    const auto* bytes = static_cast<const unsigned char*>(buf);
    auto len = static_cast<size_t>(size);
    std::vector<unsigned char> instead;
    if (len > kAgentxLinkPduMax) {
        // One carrier packet holds at most this: a Response becomes the manager's tooBig,
        // anything else is not sent.
        if (!agentx_too_big_response(bytes, len, &instead)) {
            snmp_log(LOG_ERR, "AgentX PDU of type %d and %d bytes exceeds %d bytes; not sent\n",
                     len > 1 ? bytes[1] : 0, size, static_cast<int>(kAgentxLinkPduMax));
            errno = EMSGSIZE;
            return -1;
        }
        snmp_log(LOG_INFO, "AgentX response of %d bytes exceeds %d bytes; answered tooBig\n", size,
                 static_cast<int>(kAgentxLinkPduMax));
    } else if (len >= kAgentxHeaderBytes && bytes[1] == kAgentxOpen) {
        agentx_rewrite_open(bytes, len, g_identity, &instead);
        g_link.haveSession = false;
    } else if (len >= kAgentxHeaderBytes && bytes[1] == kAgentxNotify) {
        AgentxNotifyRoute route = g_notifyFilter != nullptr ? g_notifyFilter(bytes, len)
                                                            : AgentxNotifyRoute::masterAndObserver;
        if (route == AgentxNotifyRoute::skip) return size;
        if (route == AgentxNotifyRoute::masterAndObserver && g_observer != nullptr) {
            g_observer(bytes, len);
        }
    }
    if (len >= kAgentxHeaderBytes && bytes[1] != kAgentxOpen && t == g_link.t) {
        std::memcpy(g_link.session, bytes + 4, sizeof g_link.session);
        g_link.flags = bytes[2] & kAgentxFlagNetworkOrder;
        g_link.haveSession = true;
    }
    if (!instead.empty()) return writeWhole(t, instead.data(), instead.size()) < 0 ? -1 : size;
    return writeWhole(t, bytes, len);
}

// Where a receive breaks the session: the bytes before it are the session's, *why says what
// broke it (a header that cannot start a PDU, a PDU that cannot be parsed, the master's
// Close-PDU). All of them when nothing does.
size_t inspect(const unsigned char* p, size_t n, const char** why) {
    for (const AgentxPiece& piece : g_link.inbound.feed(p, n)) {
        if (piece.kind != AgentxPiece::Pdu) {
            *why = "the master's stream is out of step";
            return piece.offset;
        }
        if (piece.starts && piece.type == kAgentxClose) {
            *why = kMasterClosed;
            return piece.offset;
        }
        // The master's plain requests, whole in this receive, are the parser's anyway: it runs
        // once, when the library takes them.
        if (piece.starts && piece.ends && agentx_plain_request(p + piece.offset, piece.length)) {
            continue;
        }
        if (piece.starts) g_link.pdu.clear();
        g_link.pdu.insert(g_link.pdu.end(), p + piece.offset, p + piece.offset + piece.length);
        if (!piece.ends) continue;
        netsnmp_session scratch{};
        scratch.version = kAgentxSessionVersion;
        netsnmp_pdu* pdu = snmp_pdu_create(0);
        int rc =
            pdu != nullptr ? agentx_parse(&scratch, pdu, g_link.pdu.data(), g_link.pdu.size()) : 0;
        if (pdu != nullptr) snmp_free_pdu(pdu);
        g_link.pdu.clear();
        if (rc != 0) {
            *why = "a PDU of the master cannot be parsed";
            return piece.offset;
        }
    }
    return n;
}

// Receive of the AgentX stream. The library's Unix receive loses the address record it
// allocates whenever a read fails (an AgentX ping or the closing of the session with a master
// that has gone); this one gives the same record (the socket's own address, as the library's
// does) only with data read. What would put the session out of step never reaches the
// library: the link ends there instead, and a new one is opened at once.
int linkRecv(netsnmp_transport* t, void* buf, int size, void** opaque, int* olength) {
    *opaque = nullptr;
    *olength = 0;
    if (t == nullptr || t->sock < 0) return -1;
    if (t == g_link.t && g_link.restart != nullptr) {
        linkEnded(g_link.restart);
        return 0;
    }
    ssize_t rc;
    do {
        rc = recv(t->sock, buf, static_cast<size_t>(size), MSG_DONTWAIT);
    } while (rc < 0 && errno == EINTR);
    if (rc <= 0) {
        linkEnded(rc == 0 ? "the proxy closed the connection" : strerror(errno));
        return static_cast<int>(rc);
    }
    if (t == g_link.t) {
        const char* why = nullptr;
        size_t good = inspect(static_cast<unsigned char*>(buf), static_cast<size_t>(rc), &why);
        if (why != nullptr) {
            bool closed = std::strcmp(why, kMasterClosed) == 0;
            agentx_link_restart(why, closed ? 0 : kCloseParseError);
            if (good == 0) {
                linkEnded(why);
                return 0;
            }
            rc = static_cast<ssize_t>(good);
        }
    }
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

int linkClose(netsnmp_transport* t) {
    if (t == g_link.t) g_link = Link{};
    return g_unixClose(t);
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
        g_unixClose = t->f_close;
        t->f_send = linkSend;
        t->f_recv = linkRecv;
        t->f_close = linkClose;
        // The library itself refuses to send a PDU of its own that would not fit.
        t->msgMaxSize = kAgentxLinkPduMax;
        g_link = Link{};
        g_link.t = t;
    }
    return t;
}

const oid kDomainOid[] = {1, 3, 6, 1, 4, 1, 61428, 11, 2, 2, 4, 1};
const char kDomainPrefix[] = "oruagentx";
netsnmp_tdomain g_domain;

}  // namespace

bool agentx_rewrite_open(const unsigned char* pdu, size_t len, const AgentxIdentity& identity,
                         std::vector<unsigned char>* out) {
    if (pdu == nullptr || out == nullptr || len < kAgentxHeaderBytes + 4 || pdu[1] != kAgentxOpen) {
        return false;
    }
    bool net = (pdu[2] & kAgentxFlagNetworkOrder) != 0;
    uint32_t payload = get32(pdu + 16, net);
    if (payload < 4 || payload > len - kAgentxHeaderBytes) return false;
    out->assign(pdu, pdu + kAgentxHeaderBytes);
    out->push_back(pdu[kAgentxHeaderBytes]);  // timeout
    out->insert(out->end(), 3, 0);
    putOid(out, identity.oid, net);
    put32(out, static_cast<uint32_t>(identity.description.size()), net);
    out->insert(out->end(), identity.description.begin(), identity.description.end());
    while ((out->size() - kAgentxHeaderBytes) % 4 != 0) out->push_back(0);
    uint32_t newPayload = static_cast<uint32_t>(out->size() - kAgentxHeaderBytes);
    set32(out->data() + 16, newPayload, net);
    return true;
}

// The identity is replaced before the early return, so a later call changes what the next Open
// carries although the domain is registered once.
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
    // The second slot stays null from calloc and ends the list.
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

void agentx_link_set_end_observer(AgentxLinkEndObserver observer) {
    g_endObserver = observer;
}

void agentx_link_restart(const char* why, int closeReason) {
    if (g_link.t == nullptr || g_link.restart != nullptr) return;
    g_link.restart = why;
    // The agent's own stream is whole: its Close tells the master at once that the session
    // is over, before the next one registers the same objects.
    if (closeReason != 0 && g_link.haveSession && g_link.t->sock >= 0) {
        unsigned char close[kAgentxHeaderBytes + 4] = {kAgentxVersion, kAgentxClose, g_link.flags};
        std::memcpy(close + 4, g_link.session, sizeof g_link.session);
        set32(close + 16, 4, g_link.flags != 0);
        close[kAgentxHeaderBytes] = static_cast<unsigned char>(closeReason);
        ssize_t rc = send(g_link.t->sock, close, sizeof close, MSG_NOSIGNAL | MSG_DONTWAIT);
        (void)rc;
    }
    // The socket reads as ended from now on: the library closes the session at its next read.
    if (g_link.t->sock >= 0) shutdown(g_link.t->sock, SHUT_RDWR);
}

bool agentx_too_big_response(const unsigned char* pdu, size_t len,
                             std::vector<unsigned char>* out) {
    if (pdu == nullptr || out == nullptr || len < kAgentxHeaderBytes + 4 ||
        pdu[1] != kAgentxResponse) {
        return false;
    }
    bool net = (pdu[2] & kAgentxFlagNetworkOrder) != 0;
    // A context the library put before the Response's fields is left out, and its flag with it
    // (a Response carries none).
    size_t upTime = kAgentxHeaderBytes;
    if (pdu[2] & kAgentxFlagContext) {
        uint64_t n = get32(pdu + kAgentxHeaderBytes, net);
        upTime += 4 + (n + 3) / 4 * 4;
        if (upTime + 4 > len) return false;
    }
    out->assign(pdu, pdu + kAgentxHeaderBytes);
    (*out)[2] = static_cast<unsigned char>(pdu[2] & ~kAgentxFlagContext);
    out->insert(out->end(), pdu + upTime, pdu + upTime + 4);
    set32(out->data() + 16, 8, net);
    // Index 1, the first binding: the master passes tooBig on to the manager only with an
    // index (with 0 it reports genErr).
    unsigned char errorIndex[4];
    if (net) {
        be32_put(errorIndex, static_cast<uint32_t>(kErrTooBig) << 16 | 1u);
    } else {
        le32_put(errorIndex, kErrTooBig | 1u << 16);
    }
    out->insert(out->end(), errorIndex, errorIndex + 4);
    return true;
}

void agentx_link_set_notify_filter(AgentxNotifyFilter filter) {
    g_notifyFilter = filter;
}
