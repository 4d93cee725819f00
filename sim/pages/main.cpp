// zarnweb: the simulated management processor's web pages, read-only, on a loopback port.
//
//   zarnweb --root DIR --snmp-port N [--community C] [--port P] [--address-file FILE]
//           [--refresh SECONDS] [--segment-rows N]
//
// It reads what the processor has: its master agent's SNMP view of the suite (as any manager,
// through the chain), its trap receiver's log <root>/simdata/logs/traps.log and the health log
// (the simulator's dump over its control socket). --port 0 (the default) takes a free port; the
// address it listens on ("127.0.0.1:PORT") is printed and written to --address-file. It answers
// GET and HEAD only. A long table walked again is split into a segment per --segment-rows rows
// (default 256) walked at once. SIGTERM or SIGINT end it.
#include <httplib.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "sim/pages/html.h"
#include "sim/pages/pages.h"
#include "sim/pages/snmp_view.h"
#include "sim/zarnsim/ctl.h"

namespace {

void usage() {
    std::fprintf(stderr,
                 "usage: zarnweb --root DIR --snmp-port N [--community C] [--port P] "
                 "[--address-file FILE] [--refresh SECONDS] [--segment-rows N]\n");
}

// The plain error page of a status (405 names the methods there are).
void plainError(httplib::Response& res, int status, const char* reason, const std::string& why) {
    res.status = status;
    if (status == 405) res.set_header("Allow", "GET, HEAD");
    res.set_content(zarnweb::errorPage(status, reason, why), "text/html; charset=utf-8");
}

const char* reasonOf(int status) {
    switch (status) {
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 413:
            return "Payload Too Large";
        case 414:
            return "URI Too Long";
        default:
            return status >= 500 ? "Server Error" : "Error";
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string root, community = "public", addressFile;
    int snmpPort = 0, port = 0, refresh = 5, segmentRows = 256;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if ((a == "--root" || a == "--community" || a == "--address-file" || a == "--port" ||
             a == "--snmp-port" || a == "--refresh" || a == "--segment-rows") &&
            (v = next()) == nullptr) {
            usage();
            return 2;
        }
        if (a == "--root") {
            root = v;
        } else if (a == "--community") {
            community = v;
        } else if (a == "--address-file") {
            addressFile = v;
        } else if (a == "--port") {
            port = std::atoi(v);
        } else if (a == "--snmp-port") {
            snmpPort = std::atoi(v);
        } else if (a == "--refresh") {
            refresh = std::atoi(v);
        } else if (a == "--segment-rows") {
            segmentRows = std::atoi(v);
        } else {
            usage();
            return 2;
        }
    }
    if (root.empty() || snmpPort <= 0 || snmpPort > 65535 || port < 0 || port > 65535 ||
        refresh < 1 || segmentRows < 1) {
        usage();
        return 2;
    }

    // Signals wait for the one thread that handles them; the server's threads never see them.
    sigset_t sigs;
    sigemptyset(&sigs);
    sigaddset(&sigs, SIGTERM);
    sigaddset(&sigs, SIGINT);
    pthread_sigmask(SIG_BLOCK, &sigs, nullptr);
    signal(SIGPIPE, SIG_IGN);

    // The library loads the MIB modules named by MIBDIRS and MIBS for the names of traps and
    // values; it keeps no state of its own on disk.
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
    init_snmp("zarnweb");
    int rc = 0;
    {
        zarnweb::SnmpView snmp("udp:127.0.0.1:" + std::to_string(snmpPort), community, 3.0,
                               static_cast<size_t>(segmentRows));
        zarnweb::Sources src;
        src.snmp = &snmp;
        src.trapLog = root + "/simdata/logs/traps.log";
        std::string ctl = root + kZarnsimCtlSocket;
        src.kelnDump = [ctl](std::string* out) {
            return zarnsimCtl(ctl, {"keln-dump"}, out, 0) == 0;
        };
        src.now = [] { return static_cast<long long>(oruTime()); };
        src.refreshSeconds = refresh;
        zarnweb::Pages pages(src);

        httplib::Server svr;
        svr.set_payload_max_length(64 * 1024);
        // Idle browser connections do not hold up the end for long.
        svr.set_keep_alive_timeout(2);
        svr.set_read_timeout(5);
        svr.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
            if (req.method == "GET" || req.method == "HEAD")
                return httplib::Server::HandlerResponse::Unhandled;
            plainError(res, 405, "Method Not Allowed",
                       "These pages are read-only: they answer GET and HEAD only.");
            return httplib::Server::HandlerResponse::Handled;
        });
        auto page = [&pages](const httplib::Request& req, httplib::Response& res) {
            std::string html;
            if (!pages.render(req.path, &html)) {
                plainError(res, 404, "Not Found", "There is no page " + req.path + ".");
                return;
            }
            res.set_header("Cache-Control", "no-store");
            res.set_content(html, "text/html; charset=utf-8");
        };
        for (const zarnweb::PageLink& l : zarnweb::pageLinks()) svr.Get(l.path, page);
        svr.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
            // Pages and the 405 answer have their bodies already.
            if (!res.body.empty()) return;
            std::string why = res.status == 404 ? "There is no page " + req.path + "."
                                                : "The request was not understood.";
            plainError(res, res.status, reasonOf(res.status), why);
        });
        svr.set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
            // Nothing of a page runs scripts or loads anything from elsewhere.
            res.set_header("Content-Security-Policy",
                           "default-src 'none'; style-src 'unsafe-inline'; base-uri 'none'; "
                           "form-action 'none'; frame-ancestors 'none'");
            res.set_header("X-Content-Type-Options", "nosniff");
        });

        int bound = port == 0 ? svr.bind_to_any_port("127.0.0.1")
                              : (svr.bind_to_port("127.0.0.1", port) ? port : -1);
        if (bound <= 0) {
            std::fprintf(stderr, "zarnweb: cannot listen on 127.0.0.1:%d\n", port);
            rc = 1;
        } else {
            std::string address = "127.0.0.1:" + std::to_string(bound);
            if (!addressFile.empty()) {
                std::string tmp = addressFile + ".tmp";
                std::ofstream(tmp) << address << "\n";
                std::rename(tmp.c_str(), addressFile.c_str());
            }
            std::printf("zarnweb: pages at http://%s/\n", address.c_str());
            std::fflush(stdout);
            std::thread stopper([&svr, sigs] {
                int sig = 0;
                sigwait(&sigs, &sig);
                svr.stop();
            });
            svr.listen_after_bind();
            // listen ended by itself (it does not without a signal): let the stopper go.
            pthread_kill(stopper.native_handle(), SIGTERM);
            stopper.join();
        }
    }
    snmp_shutdown("zarnweb");
    return rc;
}
