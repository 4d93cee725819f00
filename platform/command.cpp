#include "platform/command.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/command_deadline.h"
#include "platform/host_root.h"

extern char** environ;

namespace {

const HostCmdOrigin* g_origin = nullptr;
HostCmdObserver g_observer = nullptr;

void observe(const char* command) {
    if (g_observer != nullptr) g_observer(g_origin, command);
}

// Resolves a leading absolute program of a shell text under the host root.
std::string rootedShellText(const char* cmd) {
    std::string text(cmd);
    if (!hostSimulated()) return text;
    size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos || text[start] != '/') return text;
    text.insert(start, hostRoot());
    return text;
}

// The program file for a bare command name, searched on the host commands' PATH (execvpe would
// search the caller's own PATH, not the one given to the child).
std::string resolveProgram(const std::string& name) {
    std::string path = hostCommandPath();
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        std::string dir = path.substr(start, end - start);
        if (!dir.empty()) {
            std::string candidate = dir + "/" + name;
            if (access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        start = end + 1;
    }
    return {};  // not found: never the name itself, which execve would take from the cwd
}

std::vector<std::string> childEnvironment() {
    std::vector<std::string> env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        if (std::strncmp(*e, "PATH=", 5) != 0) env.emplace_back(*e);
    }
    env.push_back("PATH=" + hostCommandPath());
    return env;
}

// Forks a child running argv with execve. With readFd its standard output is a pipe whose read
// end is returned there; without, it goes to /dev/null. Standard input and standard error are
// /dev/null: what a host command prints besides its output (dd's record counts, a tool's
// complaints) never lands in the daemon's own output or log.
pid_t spawn(const std::vector<std::string>& argv, int* readFd) {
    int fds[2] = {-1, -1};
    if (readFd != nullptr && pipe2(fds, O_CLOEXEC) != 0) return -1;
    std::vector<std::string> env = childEnvironment();
    std::vector<char*> cargv;
    for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    std::vector<char*> cenv;
    for (const auto& e : env) cenv.push_back(const_cast<char*>(e.c_str()));
    cenv.push_back(nullptr);

    pid_t pid = fork();
    if (pid > 0) setpgid(pid, pid);  // a group of its own, so a deadline ends all of it
    if (pid < 0) {
        if (readFd != nullptr) {
            ::close(fds[0]);
            ::close(fds[1]);
        }
        return -1;
    }
    if (pid == 0) {
        setpgid(0, 0);
        // A daemon that ignores SIGPIPE for its own sockets would pass that on through exec;
        // a host command's pipeline needs its writers ended when the reader is gone.
        signal(SIGPIPE, SIG_DFL);
        int devnull = open("/dev/null", O_RDWR);
        dup2(readFd != nullptr ? fds[1] : devnull, STDOUT_FILENO);
        if (devnull >= 0) {
            dup2(devnull, STDIN_FILENO);
            dup2(devnull, STDERR_FILENO);
            if (devnull > STDERR_FILENO) ::close(devnull);
        }
        execve(cargv[0], cargv.data(), cenv.data());
        _exit(127);
    }
    if (readFd != nullptr) {
        ::close(fds[1]);
        *readFd = fds[0];
    }
    return pid;
}

}  // namespace

HostCmdOrigin::HostCmdOrigin(const char* name, int period)
    : name_(name), period_(period), outer_(g_origin) {
    g_origin = this;
}

HostCmdOrigin::~HostCmdOrigin() {
    g_origin = outer_;
}

const HostCmdOrigin* HostCmdOrigin::current() {
    return g_origin;
}

void hostCommandSetObserver(HostCmdObserver observer) {
    g_observer = observer;
}

std::string hostCommandPath() {
    // Under a root: the profile's commands, then only the tools the root's layout links in
    // simdata/tools (the fixed list of scripts/lib/hostroot.sh), nothing else of this machine.
    if (hostSimulated()) {
        return hostRoot() + "/bin:" + hostRoot() + "/sbin:" + hostRoot() + "/simdata/tools";
    }
    const char* env = std::getenv("PATH");
    return env != nullptr && *env != '\0' ? env : "/usr/bin:/bin:/usr/sbin:/sbin";
}

HostCmd HostCmd::shell(const char* cmd) {
    HostCmd c;
    if (cmd == nullptr) return c;
    observe(cmd);
    int fd = -1;
    pid_t pid = spawn({"/bin/sh", "-c", rootedShellText(cmd)}, &fd);
    if (pid > 0) c.started(pid, fd, cmd);
    return c;
}

HostCmd HostCmd::exec(const std::vector<std::string>& argv) {
    HostCmd c;
    if (argv.empty() || argv[0].empty()) return c;
    std::string label;
    for (const auto& a : argv) label += (label.empty() ? "" : " ") + a;
    observe(label.c_str());
    std::vector<std::string> args = argv;
    args[0] = args[0].find('/') == std::string::npos ? resolveProgram(args[0]) : hostPath(args[0]);
    int fd = -1;
    pid_t pid = spawn(args, &fd);
    if (pid > 0) c.started(pid, fd, label);
    return c;
}

int hostSystem(const char* cmd) {
    if (cmd == nullptr) return -1;
    observe(cmd);
    std::fflush(nullptr);
    pid_t pid = spawn({"/bin/sh", "-c", rootedShellText(cmd)}, nullptr);
    if (pid < 0) return -1;
    return hostCommandWait(pid, cmd);
}
