// Load generator of the benchmarks: GETs and walks in long-lived sessions (no process start per
// request), interleaved over several agents, reported as medians.
//
//   oru_snmpbench get  [-n REQUESTS] [-r ROUNDS] NAME=HOST:PORT:OID ...
//       prints "NAME median_us REQUESTS" per target
//   oru_snmpbench walk [-m bulk|next] [-r ROUNDS] [-b MAXREPS] NAME=HOST:PORT:OID ...
//       prints "NAME varbinds median_ms varbinds_per_s" per target
//   oru_snmpbench burst -n REQUESTS NAME=HOST:PORT:OID      (GETs, nothing printed)
//   oru_snmpbench floor [-n ROUNDTRIPS]
//       the kernel's floor of a relay hop: a process that only polls two sockets, receives and
//       sends on (the relay's three calls per packet), between a sender and an echo; prints
//       "relay_cpu_us roundtrip_us direct_roundtrip_us" (the last without the relay)
//
// The community is "public" (ORU_BENCH_COMMUNITY overrides it).
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Root {
    oid name[MAX_OID_LEN];
    size_t len = MAX_OID_LEN;
};

struct Target {
    std::string name;
    std::string peer;         // HOST:PORT
    std::vector<Root> roots;  // the OID of a GET, the subtrees of a walk
    void* sess = nullptr;
    std::vector<double> samples;
    long varbinds = 0;
};

double nowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool parseTarget(const char* arg, Target* t) {
    std::string s(arg);
    size_t eq = s.find('='), colon2 = s.rfind(':');
    if (eq == std::string::npos || colon2 == std::string::npos || colon2 <= eq) return false;
    t->name = s.substr(0, eq);
    t->peer = s.substr(eq + 1, colon2 - eq - 1);
    std::string list = s.substr(colon2 + 1);
    for (size_t at = 0; at <= list.size();) {
        size_t comma = std::min(list.find(',', at), list.size());
        Root r;
        if (read_objid(list.substr(at, comma - at).c_str(), r.name, &r.len) == 0) return false;
        t->roots.push_back(r);
        at = comma + 1;
    }
    return !t->roots.empty();
}

bool openSession(Target* t) {
    netsnmp_session s;
    snmp_sess_init(&s);
    s.version = SNMP_VERSION_2c;
    const char* community = std::getenv("ORU_BENCH_COMMUNITY");
    if (community == nullptr) community = "public";
    s.community = reinterpret_cast<u_char*>(const_cast<char*>(community));
    s.community_len = std::strlen(community);
    s.peername = const_cast<char*>(t->peer.c_str());
    s.timeout = 3000000;
    s.retries = 1;
    t->sess = snmp_sess_open(&s);
    if (t->sess == nullptr) {
        std::fprintf(stderr, "oru_snmpbench: cannot open a session to %s\n", t->peer.c_str());
        return false;
    }
    return true;
}

// One request; the answer's status is checked, the answer handed to fn when given.
template <typename Fn>
bool request(Target& t, netsnmp_pdu* pdu, Fn fn) {
    netsnmp_pdu* answer = nullptr;
    int status = snmp_sess_synch_response(t.sess, pdu, &answer);
    bool ok = status == STAT_SUCCESS && answer != nullptr && answer->errstat == SNMP_ERR_NOERROR;
    if (ok) ok = fn(answer);
    if (answer != nullptr) snmp_free_pdu(answer);
    return ok;
}

bool getOnce(Target& t) {
    netsnmp_pdu* pdu = snmp_pdu_create(SNMP_MSG_GET);
    snmp_add_null_var(pdu, t.roots[0].name, t.roots[0].len);
    return request(t, pdu, [](netsnmp_pdu* a) {
        return a->variables != nullptr && a->variables->type != SNMP_NOSUCHOBJECT &&
               a->variables->type != SNMP_NOSUCHINSTANCE;
    });
}

// Walks one subtree; the number of varbinds, or -1.
long walkRoot(Target& t, const Root& root, bool bulk, int maxReps) {
    oid cur[MAX_OID_LEN];
    size_t curLen = root.len;
    std::memcpy(cur, root.name, root.len * sizeof(oid));
    long count = 0;
    for (bool more = true; more;) {
        netsnmp_pdu* pdu = snmp_pdu_create(bulk ? SNMP_MSG_GETBULK : SNMP_MSG_GETNEXT);
        if (bulk) {
            pdu->non_repeaters = 0;
            pdu->max_repetitions = maxReps;
        }
        snmp_add_null_var(pdu, cur, curLen);
        bool ok = request(t, pdu, [&](netsnmp_pdu* a) {
            bool any = false;
            for (netsnmp_variable_list* v = a->variables; v != nullptr; v = v->next_variable) {
                if (v->type == SNMP_ENDOFMIBVIEW || v->type == SNMP_NOSUCHOBJECT ||
                    v->type == SNMP_NOSUCHINSTANCE || v->name_length < root.len ||
                    snmp_oid_compare(root.name, root.len, v->name, root.len) != 0) {
                    more = false;
                    break;
                }
                ++count;
                any = true;
                std::memcpy(cur, v->name, v->name_length * sizeof(oid));
                curLen = v->name_length;
            }
            if (!any) more = false;
            return true;
        });
        if (!ok) return -1;
    }
    return count;
}

// Walks the target's subtrees; the number of varbinds, or -1.
long walkOnce(Target& t, bool bulk, int maxReps) {
    long total = 0;
    for (const Root& r : t.roots) {
        long n = walkRoot(t, r, bulk, maxReps);
        if (n < 0) return -1;
        total += n;
    }
    return total;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

long cpuNs(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/schedstat", static_cast<int>(pid));
    FILE* f = std::fopen(path, "r");
    long ns = 0;
    if (f != nullptr) {
        if (std::fscanf(f, "%ld", &ns) != 1) ns = 0;
        std::fclose(f);
    }
    return ns;
}

// An echo process on fd: every packet goes back as it came.
pid_t startEcho(int fd) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    char buf[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, -1) < 0) _exit(1);
        ssize_t got = recv(fd, buf, sizeof buf, 0);
        if (got <= 0 || send(fd, buf, static_cast<size_t>(got), 0) < 0) _exit(0);
    }
}

// Median round trip of n 80-byte packets sent on fd and answered (the first hundred warm up);
// cpuOf, when not 0, gets the CPU time that process used over the n.
double roundTrips(int fd, long n, pid_t cpuOf, long* cpuUsed) {
    char buf[4096];
    std::memset(buf, 'x', 80);
    std::vector<double> rt;
    long before = 0;
    for (long i = -100; i < n; ++i) {
        if (i == 0 && cpuOf != 0) before = cpuNs(cpuOf);
        double start = nowSeconds();
        if (send(fd, buf, 80, 0) < 0) break;
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, -1);
        if (recv(fd, buf, sizeof buf, 0) <= 0) break;
        if (i >= 0) rt.push_back((nowSeconds() - start) * 1e6);
    }
    if (cpuOf != 0) *cpuUsed = cpuNs(cpuOf) - before;
    return median(rt);
}

// sender <-> relay <-> echo over SOCK_SEQPACKET pairs, and sender <-> echo without the relay:
// prints the relay's CPU per round trip, the round trip through it and the one without it.
int floorBench(long n) {
    int a[2], b[2], c[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, a) != 0 ||
        socketpair(AF_UNIX, SOCK_SEQPACKET, 0, b) != 0 ||
        socketpair(AF_UNIX, SOCK_SEQPACKET, 0, c) != 0) {
        std::perror("socketpair");
        return 1;
    }
    pid_t echo = startEcho(b[1]);
    pid_t direct = startEcho(c[1]);
    pid_t relay = fork();
    if (relay == 0) {
        char buf[4096];
        for (;;) {
            pollfd p[2] = {{a[1], POLLIN, 0}, {b[0], POLLIN, 0}};
            if (poll(p, 2, 10000) < 0) _exit(1);
            for (int i = 0; i < 2; ++i) {
                if (!(p[i].revents & POLLIN)) continue;
                ssize_t got = recv(p[i].fd, buf, sizeof buf, 0);
                if (got <= 0) _exit(0);
                if (send(i == 0 ? b[0] : a[1], buf, static_cast<size_t>(got), 0) < 0) _exit(0);
            }
        }
    }
    long used = 0;
    double through = roundTrips(a[0], n, relay, &used);
    double without = roundTrips(c[0], n, 0, nullptr);
    for (pid_t pid : {relay, echo, direct}) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    std::printf("%.1f %.1f %.1f\n", n > 0 ? used / 1e3 / n : 0.0, through, without);
    return 0;
}

int usage() {
    std::fprintf(stderr,
                 "usage: oru_snmpbench get [-n N] [-r ROUNDS] NAME=HOST:PORT:OID...\n"
                 "       oru_snmpbench walk [-m bulk|next] [-r ROUNDS] [-b MAXREPS] "
                 "NAME=HOST:PORT:OID...\n"
                 "       oru_snmpbench burst -n N NAME=HOST:PORT:OID\n"
                 "       oru_snmpbench floor [-n ROUNDTRIPS]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    std::string mode = argv[1];
    if (mode == "floor") {
        long n =
            argc >= 4 && std::string(argv[2]) == "-n" ? std::strtol(argv[3], nullptr, 10) : 5000;
        return floorBench(n);
    }
    long requests = 1000, rounds = 10, maxReps = 10;
    bool bulk = true;
    std::vector<Target> targets;
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_LOAD_HOST_FILES, 1);
    setenv("MIBS", "", 1);
    init_snmp("oru_snmpbench");
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if ((a == "-n" || a == "-r" || a == "-b" || a == "-m") && i + 1 < argc) {
            std::string v = argv[++i];
            if (a == "-m") {
                bulk = v != "next";
            } else {
                long n = std::strtol(v.c_str(), nullptr, 10);
                if (n <= 0) return usage();
                (a == "-n" ? requests : a == "-r" ? rounds : maxReps) = n;
            }
            continue;
        }
        Target t;
        if (!parseTarget(argv[i], &t)) return usage();
        targets.push_back(std::move(t));
    }
    if (targets.empty()) return usage();
    for (Target& t : targets) {
        if (!openSession(&t)) return 1;
    }

    int rc = 0;
    if (mode == "burst") {
        for (long i = 0; i < requests; ++i) {
            if (!getOnce(targets[0])) rc = 1;
        }
    } else if (mode == "get") {
        long perRound = std::max(1L, requests / rounds);
        for (Target& t : targets) getOnce(t);  // warm-up
        for (long r = 0; r < rounds; ++r) {
            for (Target& t : targets) {
                for (long i = 0; i < perRound; ++i) {
                    double start = nowSeconds();
                    if (!getOnce(t)) {
                        std::fprintf(stderr, "oru_snmpbench: GET at %s failed\n", t.name.c_str());
                        rc = 1;
                        continue;
                    }
                    t.samples.push_back((nowSeconds() - start) * 1e6);
                }
            }
        }
        for (Target& t : targets) {
            std::printf("%s %.1f %zu\n", t.name.c_str(), median(t.samples), t.samples.size());
        }
    } else if (mode == "walk") {
        for (Target& t : targets) walkOnce(t, bulk, static_cast<int>(maxReps));  // warm-up
        for (long r = 0; r < rounds; ++r) {
            for (Target& t : targets) {
                double start = nowSeconds();
                long n = walkOnce(t, bulk, static_cast<int>(maxReps));
                if (n < 0) {
                    std::fprintf(stderr, "oru_snmpbench: walk at %s failed\n", t.name.c_str());
                    rc = 1;
                    continue;
                }
                t.samples.push_back((nowSeconds() - start) * 1e3);
                t.varbinds = n;
            }
        }
        for (Target& t : targets) {
            double ms = median(t.samples);
            std::printf("%s %ld %.2f %.0f\n", t.name.c_str(), t.varbinds, ms,
                        ms > 0 ? t.varbinds * 1e3 / ms : 0.0);
        }
    } else {
        return usage();
    }
    for (Target& t : targets) snmp_sess_close(t.sess);
    return rc;
}
