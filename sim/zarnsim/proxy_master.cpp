/*
 * Writes configurations for snmpd and snmptrapd, runs both as child processes and brings back
 * either one that ends. start() keeps each program's arguments and paths in its Program record, so
 * a restart spawns the same command without building it again. supervise() must follow start(): it
 * watches a process descriptor for each program, and an exit passes through ended(),
 * restartLater() and restart(), which leads back to watchProgram(). The pid, pidfd and timer in
 * the record say which of these stages a program is in. stop() breaks that cycle first and only
 * then ends the processes.
 */
#include "sim/zarnsim/proxy_master.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <vector>

#include "platform/host_root.h"
#include "sim/zarnsim/event_loop.h"

namespace {

constexpr const char kMasterDir[] = "/simdata/master";
constexpr const char kTrapLog[] = "/simdata/logs/traps.log";
constexpr const char kSnmpdLog[] = "/simdata/logs/snmpd-debug.log";

// What a processor's master serves itself: system, snmp, sysOR, the access control and the
// notification tables. The standard tables that the host's subagent registers (interfaces,
// IP, host resources, Entity MIB) stay out, so that its registrations do not collide with the
// master's and a walk of them shows the subagent's rows.
constexpr const char kModules[] =
    "system_mib,sysORTable,snmp_mib,vacm_vars,vacm_conf,vacm_context,setSerialNo,"
    "snmpNotifyTable,snmpTargetAddrEntry,snmpTargetParamsEntry,target_counters,snmpEngine,"
    "snmpMPDStats,usmStats,usmConf,usmUser";

// Makes one level only, so a parent has to be made before its children. A path that already exists
// counts as success, which lets a later run reuse the directories.
bool makeDir(const std::string& path) {
    return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

bool writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::trunc);
    out << text;
    // The flush brings a write error out before the result is taken; a failed open also ends here
    // as false.
    return static_cast<bool>(out.flush());
}

// Starts a program with its output appended to logFile; SNMP_PERSISTENT_DIR set to persist.
pid_t spawn(const std::vector<std::string>& argv, const std::string& persist,
            const std::string& logFile) {
    // The pointers lead into argv's strings, so argv must stay unchanged until the exec; the null
    // entry ends the list for execvp.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = fork();
    // The parent returns here with the child's pid, or with -1 and errno set by fork.
    if (pid != 0) return pid;
    // The child: the simulator's blocked and ignored signals are not the program's; it ends
    // with the simulator.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    setenv("SNMP_PERSISTENT_DIR", persist.c_str(), 1);
    int in = open("/dev/null", O_RDONLY);
    // Appending keeps the output of earlier runs across restarts. With O_NOFOLLOW a symbolic link
    // at the log path is not opened, and the program then keeps the simulator's own stdout and
    // stderr.
    int out = open(logFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, 0644);
    if (in >= 0) dup2(in, 0);
    if (out >= 0) {
        dup2(out, 1);
        dup2(out, 2);
    }
    execvp(args[0], args.data());
    // Reached only when the exec fails. _exit skips the exit handlers and stream buffers copied
    // from the simulator, and supervision reports the failure as "status 127".
    _exit(127);
}

void endProcess(pid_t* pid) {
    // A pid of 0 or -1 would make kill() signal a whole process group or every process it may
    // reach.
    if (*pid <= 0) return;
    kill(*pid, SIGTERM);
    int status;
    // Gives the program 150 waits of 20 ms, about 3 seconds, to act on SIGTERM. The caller is
    // blocked meanwhile.
    for (int i = 0; i < 150; ++i) {
        if (waitpid(*pid, &status, WNOHANG) == *pid) {
            *pid = -1;
            return;
        }
        struct timespec ts = {0, 20 * 1000 * 1000};
        nanosleep(&ts, nullptr);
    }
    kill(*pid, SIGKILL);
    // Waits without WNOHANG, since SIGKILL cannot be caught, and so leaves no zombie.
    waitpid(*pid, &status, 0);
    *pid = -1;
}

}  // namespace

std::string AgentxMaster::socketPath() {
    return hostPath(std::string(kMasterDir) + "/agentx");
}

bool AgentxMaster::start(int snmpPort, int trapPort, const std::string& community,
                         const std::string& sysName, std::string* error) {
    // Words of the configuration: no blanks or line ends in the settings taken from outside.
    auto word = [](const std::string& s) {
        // A line end in a setting would start another directive in snmpd.conf, and a blank or #
        // would cut the value short: "lab one" is refused, "lab1" passes.
        return !s.empty() && s.find_first_of(" \t\r\n#") == std::string::npos;
    };
    if (!word(community) || (!sysName.empty() && !word(sysName))) {
        *error = "community and processor name must be single words";
        return false;
    }
    std::string dir = hostPath(kMasterDir);
    if (!makeDir(hostPath("/simdata/logs")) || !makeDir(dir) || !makeDir(dir + "/snmpd") ||
        !makeDir(dir + "/snmptrapd")) {
        *error = dir + ": " + std::strerror(errno);
        return false;
    }
    std::string port = std::to_string(snmpPort), trap = std::to_string(trapPort);
    std::string trapdConf = dir + "/snmptrapd.conf", snmpdConf = dir + "/snmpd.conf";
    std::string snmpd =
        "# AgentX master of the simulated management processor (written by zarnsim).\n"
        "master agentx\n"
        "agentXSocket " +
        socketPath() +
        "\n"
        "agentXPerms 0600 0700\n"
        "agentXTimeout 5\n"
        "agentXRetries 1\n"
        "agentaddress udp:127.0.0.1:" +
        port + "\nrocommunity " + community + " 127.0.0.1\ntrap2sink 127.0.0.1:" + trap + " " +
        community +
        "\n"
        "sysName " +
        (sysName.empty() ? std::string("zarn") : sysName) +
        "\n"
        "sysDescr Zarn management processor (simulated)\n"
        "dontLogTCPWrappersConnects yes\n";
    // Both files must be complete before the spawns below, because the programs read them as they
    // start.
    if (!writeText(trapdConf, "disableAuthorization yes\n") || !writeText(snmpdConf, snmpd)) {
        *error = "cannot write the configurations in " + dir;
        return false;
    }
    // -f keeps snmptrapd in the foreground, so the pid from fork stays the one to watch and
    // signal. -C with -c makes it read this configuration alone and not the system's.
    trapd_.argv = {"snmptrapd",
                   "-f",
                   "-C",
                   "-c",
                   trapdConf,
                   "-m",
                   "",
                   "-On",
                   "-Lf",
                   hostPath(kTrapLog),
                   "-p",
                   dir + "/snmptrapd.pid",
                   "udp:127.0.0.1:" + trap};
    trapd_.persist = dir + "/snmptrapd";
    trapd_.logFile = hostPath("/simdata/logs/snmptrapd.log");
    trapd_.pid = spawn(trapd_.argv, trapd_.persist, trapd_.logFile);
    std::vector<std::string> snmpdArgs = {"snmpd", "-f", "-C", "-c", snmpdConf, "-m", ""};
    if (packetDump_) snmpdArgs.push_back("-d");
    // The -Lf file takes snmpd's own log, while logFile below catches what it prints to stdout and
    // stderr, such as messages from before its log is open.
    for (const std::string& a : {std::string("-I"), std::string(kModules), std::string("-Lf"),
                                 hostPath(kSnmpdLog), std::string("-p"), dir + "/snmpd.pid"}) {
        snmpdArgs.push_back(a);
    }
    snmpd_.argv = snmpdArgs;
    snmpd_.persist = dir + "/snmpd";
    snmpd_.logFile = hostPath("/simdata/logs/snmpd.log");
    snmpd_.pid = spawn(snmpd_.argv, snmpd_.persist, snmpd_.logFile);
    // The error text is built before stop(), whose system calls may change errno. stop() also ends
    // the other program if just one fork failed.
    if (trapd_.pid < 0 || snmpd_.pid < 0) {
        *error = std::string("fork: ") + std::strerror(errno);
        stop();
        return false;
    }
    snmpPort_ = snmpPort;
    trapPort_ = trapPort;
    return true;
}

void AgentxMaster::supervise(EventLoop* loop, std::function<void(const std::string&)> log) {
    loop_ = loop;
    log_ = std::move(log);
    // A program that has already ended since start() is noticed too: it is still unreaped, so its
    // descriptor is readable at once.
    for (Program* p : {&snmpd_, &trapd_}) watchProgram(*p);
}

namespace {

// A program found ended is started again after this pause, so one that fails at once does not
// spin; while none ends the simulator does not wake up for them at all.
constexpr int64_t kRestartPauseMs = 200;

int pidfdOpen(pid_t pid) {
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

}  // namespace

void AgentxMaster::watchProgram(Program& p) {
    // Does nothing before supervise(), for a program without a process, or when a descriptor is
    // already watched.
    if (loop_ == nullptr || p.pid <= 0 || p.pidfd >= 0) return;
    p.pidfd = pidfdOpen(p.pid);
    if (p.pidfd < 0) {
        // A kernel without process descriptors: look again after the pause.
        p.timer = loop_->addTimer(kRestartPauseMs, [this, &p] {
            p.timer = 0;
            // Looks without reaping, so that ended() still gets the status.
            siginfo_t info{};
            // waitid leaves si_pid at 0 while the process still runs; watchProgram() then tries
            // for a descriptor again and, failing that, sets the next timer.
            if (p.pid > 0 &&
                waitid(P_PID, static_cast<id_t>(p.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid == 0) {
                watchProgram(p);
            } else {
                ended(p);
            }
        });
        return;
    }
    loop_->watch(p.pidfd, POLLIN, [this, &p](short) { ended(p); });
}

void AgentxMaster::unwatchProgram(Program& p) {
    if (p.pidfd >= 0) {
        // The loop must let go of the descriptor before it is closed, as the number can be reused
        // by the next open.
        if (loop_ != nullptr) loop_->unwatch(p.pidfd);
        close(p.pidfd);
        p.pidfd = -1;
    }
    if (p.timer != 0 && loop_ != nullptr) loop_->cancelTimer(p.timer);
    p.timer = 0;
}

void AgentxMaster::ended(Program& p) {
    // The descriptor stays readable after the exit and would fire again; left open, it would also
    // make watchProgram() skip the restarted process.
    unwatchProgram(p);
    int status = 0;
    std::string how = "ended";
    // Reaps the process and words its end: after kill("snmpd") the log says "signal 9", after a
    // normal exit with code 1 "status 1".
    if (p.pid > 0 && waitpid(p.pid, &status, WNOHANG) == p.pid) {
        how = WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                  : "status " + std::to_string(WEXITSTATUS(status));
    }
    p.pid = -1;
    p.exited = true;
    if (log_) log_("proxy: master " + p.name + " ended (" + how + "); starting it again");
    restartLater(p);
}

void AgentxMaster::restartLater(Program& p) {
    if (loop_ == nullptr) return;
    p.timer = loop_->addTimer(kRestartPauseMs, [this, &p] {
        p.timer = 0;
        restart(p);
    });
}

void AgentxMaster::restart(Program& p) {
    p.pid = spawn(p.argv, p.persist, p.logFile);
    // A failed fork is retried after another pause, with no limit on attempts; exited stays true,
    // so the status goes on saying "restarting".
    if (p.pid < 0) {
        if (log_) log_("proxy: master " + p.name + ": fork: " + std::strerror(errno));
        restartLater(p);
        return;
    }
    p.exited = false;
    ++p.restarts;
    if (log_)
        log_("proxy: master " + p.name + " started again (pid " + std::to_string(p.pid) + ")");
    watchProgram(p);
}

bool AgentxMaster::kill(const std::string& which) {
    Program* p = which == "snmpd" ? &snmpd_ : which == "snmptrapd" ? &trapd_ : nullptr;
    if (p == nullptr || p->pid <= 0) return false;
    // The pid is left in place here, because ended() needs it to reap the process. The :: picks
    // the system call over this method.
    return ::kill(p->pid, SIGKILL) == 0;
}

// "running" while the process lives; reaps it once it has ended.
std::string AgentxMaster::state(Program& p) {
    // Tested before the pid, since ended() also sets the pid to -1 and the program would otherwise
    // show as "stopped".
    if (p.exited) return "restarting";
    if (p.pid <= 0) return "stopped";
    return "running";
}

void AgentxMaster::stop() {
    // Has to come before loop_ is cleared, as unwatching and cancelling the timers need the loop;
    // a timer left behind would start a program again after the stop.
    for (Program* p : {&snmpd_, &trapd_}) unwatchProgram(*p);
    loop_ = nullptr;
    for (Program* p : {&snmpd_, &trapd_}) {
        endProcess(&p->pid);
        p->exited = false;
        p->argv.clear();
    }
}

void AgentxMaster::status(std::string& out) {
    // The port is set only once start() has succeeded and stays after stop(), so a stopped master
    // still gets its lines, with pid -1.
    if (snmpPort_ == 0) {
        out += "master none\n";
        return;
    }
    out += "master.snmpd " + state(snmpd_) + " udp:127.0.0.1:" + std::to_string(snmpPort_) +
           " pid " + std::to_string(snmpd_.pid) + " restarts " + std::to_string(snmpd_.restarts) +
           "\n";
    out += "master.snmptrapd " + state(trapd_) + " udp:127.0.0.1:" + std::to_string(trapPort_) +
           " pid " + std::to_string(trapd_.pid) + " restarts " + std::to_string(trapd_.restarts) +
           "\n";
    out += "master.agentx " + socketPath() + "\n";
}
