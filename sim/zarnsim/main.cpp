// zarnsim: the simulated management processor.
//
//   zarnsim --root DIR [--state DIR] [--config FILE] [--log FILE]
//       serves the channel nodes of the host root DIR in the foreground until SIGTERM/SIGINT
//       (or "ctl stop"). State (variables, changed settings) in DIR/simdata/zarnsim unless
//       --state; configuration from DIR/simdata/zarnsim.conf unless --config. --snmp-port,
//       --trap-port, --community and --master-dump (yes: the master's packet dump) are kept for
//       the services (Processor::option).
//   zarnsim ctl [--root DIR] [--wait SECONDS] COMMAND [ARGS...]
//       sends one control command ("help" lists them) and prints its answer.
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/host_root.h"
#include "sim/zarnsim/config.h"
#include "sim/zarnsim/ctl.h"
#include "sim/zarnsim/event_loop.h"
#include "sim/zarnsim/processor.h"
#include "sim/zarnsim/server.h"

namespace {

// Settings handed to the services (Processor::option).
constexpr const char* kServiceOptions[] = {"snmp-port", "trap-port", "community", "master-dump"};

constexpr char kUsage[] =
    "usage: zarnsim --root DIR [--state DIR] [--config FILE] [--log FILE]\n"
    "               [--snmp-port PORT] [--trap-port PORT] [--community NAME]\n"
    "               [--master-dump yes|no]\n"
    "       zarnsim ctl [--root DIR] [--wait SECONDS] COMMAND [ARGS...]\n";

FILE* g_log = stderr;

void logLine(const std::string& msg) {
    char stamp[32];
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &tm);
    std::fprintf(g_log, "%s zarnsim[%d]: %s\n", stamp, static_cast<int>(getpid()), msg.c_str());
    std::fflush(g_log);
}

// Points the host root at dir (or keeps ORU_HOST_ROOT). False when there is no simulated root:
// the simulator never serves the real host's paths.
bool useRoot(const std::string& dir) {
    if (!dir.empty()) setenv("ORU_HOST_ROOT", dir.c_str(), 1);
    hostRootReload();
    return hostSimulated();
}

bool fileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

int runCtl(int argc, char** argv) {
    std::string root;
    double wait = 0;
    int i = 2;
    for (; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--root" && i + 1 < argc) {
            root = argv[++i];
        } else if (a == "--wait" && i + 1 < argc) {
            wait = std::atof(argv[++i]);
        } else {
            break;
        }
    }
    if (i >= argc) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (!useRoot(root)) {
        std::fputs("zarnsim ctl: no host root (--root DIR or ORU_HOST_ROOT)\n", stderr);
        return 2;
    }
    std::vector<std::string> args(argv + i, argv + argc);
    std::string out;
    int status = zarnsimCtl(hostPath(kZarnsimCtlSocket), args, &out, wait);
    std::fputs(out.c_str(), status == 0 ? stdout : stderr);
    return status;
}

int runSimulator(int argc, char** argv) {
    std::string root, state, config, logFile;
    std::map<std::string, std::string> options;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        std::string* target = a == "--root"     ? &root
                              : a == "--state"  ? &state
                              : a == "--config" ? &config
                              : a == "--log"    ? &logFile
                                                : nullptr;
        for (const char* name : kServiceOptions) {
            if (a == std::string("--") + name) target = &options[name];
        }
        if (target == nullptr || i + 1 >= argc) {
            std::fputs(kUsage, stderr);
            return 2;
        }
        *target = argv[++i];
    }
    if (!logFile.empty()) {
        g_log = std::fopen(logFile.c_str(), "a");
        if (g_log == nullptr) {
            std::fprintf(stderr, "zarnsim: %s: %s\n", logFile.c_str(), std::strerror(errno));
            return 1;
        }
    }
    if (!useRoot(root)) {
        std::fputs("zarnsim: no host root (--root DIR or ORU_HOST_ROOT)\n", stderr);
        return 2;
    }
    if (state.empty()) state = hostPath("/simdata/zarnsim");
    if (config.empty() && fileExists(hostPath("/simdata/zarnsim.conf"))) {
        config = hostPath("/simdata/zarnsim.conf");
    }

    SimConfig cfg;
    std::string error;
    if (!config.empty() && !loadConfigFile(config, &cfg, &error)) {
        logLine(error);
        return 1;
    }
    cfg.options = options;
    if (config.empty()) logLine("no zarnsim.conf: an unconfigured processor");
    std::error_code ec;
    std::filesystem::create_directories(state, ec);
    if (ec) {
        logLine(state + ": " + ec.message());
        return 1;
    }

    // SIGTERM and SIGINT arrive through a descriptor of the loop.
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGTERM);
    sigaddset(&mask, SIGINT);
    sigprocmask(SIG_BLOCK, &mask, nullptr);
    signal(SIGPIPE, SIG_IGN);
    int sigFd = signalfd(-1, &mask, SFD_CLOEXEC | SFD_NONBLOCK);
    if (sigFd < 0) {
        logLine(std::string("signalfd: ") + std::strerror(errno));
        return 1;
    }

    EventLoop loop;
    Processor proc(cfg, state, &loop, logLine);
    if (!proc.start(&error)) {
        logLine(error);
        return 1;
    }
    Server server(proc, loop);
    if (!server.start(&error)) {
        logLine(error);
        server.stop();
        return 1;
    }
    loop.watch(sigFd, POLLIN, [&](short) {
        signalfd_siginfo si;
        if (read(sigFd, &si, sizeof si) == static_cast<ssize_t>(sizeof si)) {
            logLine("signal " + std::to_string(si.ssi_signo) + ": stopping");
        }
        loop.stop();
    });
    logLine("serving " + hostRoot() + " (state " + state + ")");
    bool ok = loop.run();
    if (!ok) logLine(std::string("poll: ") + std::strerror(errno));
    proc.stopServices();
    server.stop();
    close(sigFd);
    logLine("stopped");
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "ctl") == 0) return runCtl(argc, argv);
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    return runSimulator(argc, argv);
}
