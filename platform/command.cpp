#include "platform/command.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/host_root.h"

extern char** environ;

namespace {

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
// end is returned there; without, standard output is inherited.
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
    if (pid < 0) {
        if (readFd != nullptr) {
            ::close(fds[0]);
            ::close(fds[1]);
        }
        return -1;
    }
    if (pid == 0) {
        if (readFd != nullptr) dup2(fds[1], STDOUT_FILENO);
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) {
            dup2(devnull, STDIN_FILENO);
            if (devnull != STDIN_FILENO) ::close(devnull);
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
    int fd = -1;
    c.pid_ = spawn({"/bin/sh", "-c", rootedShellText(cmd)}, &fd);
    if (c.pid_ > 0) c.stream_ = fdopen(fd, "r");
    return c;
}

HostCmd HostCmd::exec(const std::vector<std::string>& argv) {
    HostCmd c;
    if (argv.empty() || argv[0].empty()) return c;
    std::vector<std::string> args = argv;
    args[0] = args[0].find('/') == std::string::npos ? resolveProgram(args[0]) : hostPath(args[0]);
    int fd = -1;
    c.pid_ = spawn(args, &fd);
    if (c.pid_ > 0) c.stream_ = fdopen(fd, "r");
    return c;
}

HostCmd::HostCmd(HostCmd&& other) noexcept : stream_(other.stream_), pid_(other.pid_) {
    other.stream_ = nullptr;
    other.pid_ = -1;
}

HostCmd& HostCmd::operator=(HostCmd&& other) noexcept {
    if (this != &other) {
        close();
        stream_ = other.stream_;
        pid_ = other.pid_;
        other.stream_ = nullptr;
        other.pid_ = -1;
    }
    return *this;
}

HostCmd::~HostCmd() {
    close();
}

bool HostCmd::getline(char* buf, int size) {
    if (stream_ == nullptr || buf == nullptr || size <= 1) return false;
    return std::fgets(buf, size, stream_) != nullptr;
}

int HostCmd::close() {
    if (stream_ != nullptr) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (pid_ <= 0) return -1;
    int status = 0;
    pid_t r;
    do {
        r = waitpid(pid_, &status, 0);
    } while (r < 0 && errno == EINTR);
    pid_ = -1;
    return r < 0 ? -1 : status;
}

int hostSystem(const char* cmd) {
    if (cmd == nullptr) return -1;
    std::fflush(nullptr);
    pid_t pid = spawn({"/bin/sh", "-c", rootedShellText(cmd)}, nullptr);
    if (pid < 0) return -1;
    int status = 0;
    pid_t r;
    do {
        r = waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    return r < 0 ? -1 : status;
}

int hostRun(const std::vector<std::string>& argv, std::string* out) {
    HostCmd c = HostCmd::exec(argv);
    if (!c.ok()) return -1;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, c.stream())) > 0) {
        if (out != nullptr) out->append(buf, n);
    }
    return c.close();
}
