// The one runner of host commands.
//
// Fixed command texts of the suite run through "/bin/sh -c" with a PATH of the host root's bin,
// sbin and simdata/tools only; a leading absolute program is resolved under the host root.
// Commands that carry a value taken from outside are spawned from an argument vector, never
// through a shell.
//
// Every command has one deadline (hostCommandDeadline(), the same for all commands): its whole
// output is read at the first read, and a command that has not ended by its deadline is killed
// with everything it started, its output discarded and the failure logged in the system log
// with the command's text. Such a command reads as empty and its close() reports it killed.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class HostCmd {
  public:
    // Runs a fixed command text of the suite through the shell.
    static HostCmd shell(const char* cmd);
    // Runs a program with an argument vector; argv[0] is the program (resolved under the root
    // when absolute, searched on the root-first PATH otherwise). No shell is involved.
    static HostCmd exec(const std::vector<std::string>& argv);

    HostCmd(HostCmd&& other) noexcept;
    HostCmd& operator=(HostCmd&& other) noexcept;
    HostCmd(const HostCmd&) = delete;
    HostCmd& operator=(const HostCmd&) = delete;
    ~HostCmd();

    // False when the command could not be started.
    bool ok() const { return pid_ > 0; }
    // Reads one line (or a piece of at most size-1 characters), like fgets. False at the end.
    bool getline(char* buf, int size);
    // Reads one whole line without its line end: a line longer than size-1 characters is cut
    // there and the rest of it is dropped. False at the end.
    bool readLine(char* buf, size_t size);
    // The rest of the output, all of it. False when the command was not started or was killed.
    bool readAll(std::string* out);
    // Starts the reading over at the output's first line (a second pass without a second run).
    void rewind() { pos_ = 0; }
    // True once the command was killed at its deadline.
    bool timedOut() const { return timedOut_; }
    // Closes the pipe and waits for the command (within its deadline): the wait status, or -1.
    int close();

  private:
    HostCmd() = default;
    void started(pid_t pid, int fd, std::string label);
    bool collect();
    void expire();
    void release();

    pid_t pid_ = -1;
    int fd_ = -1;
    double deadline_ = 0;  // monotonic real seconds
    std::string label_;    // the command text, for the log
    std::string out_;
    size_t pos_ = 0;
    bool collected_ = false;
    bool timedOut_ = false;
    int status_ = -1;
};

// system() through the runner: fixed command texts only, their output discarded. Returns the
// wait status, -1 on failure.
int hostSystem(const char* cmd);

// Runs an argument vector, collects its standard output into out (when not null) and returns
// the wait status, or -1 when it could not be started.
int hostRun(const std::vector<std::string>& argv, std::string* out);

// The PATH given to host commands: under a root its bin, sbin and simdata/tools only.
std::string hostCommandPath();

// Who starts host commands, for tracing which load or check ran what: while an origin is in
// scope, every command started is reported to the observer with the origin's name and period
// (seconds of the suite's clock a result stays valid; 0 when the origin has none of its own).
// Origins nest; the innermost names the command.
class HostCmdOrigin {
  public:
    HostCmdOrigin(const char* name, int period);
    ~HostCmdOrigin();
    HostCmdOrigin(const HostCmdOrigin&) = delete;
    HostCmdOrigin& operator=(const HostCmdOrigin&) = delete;

    const char* name() const { return name_; }
    int period() const { return period_; }
    // The innermost origin in scope, or null.
    static const HostCmdOrigin* current();

  private:
    const char* name_;
    int period_;
    const HostCmdOrigin* outer_;
};

// Called with the innermost origin (null outside any) and the command's text each time a
// command is started; null: no observer.
using HostCmdObserver = void (*)(const HostCmdOrigin* origin, const char* command);
void hostCommandSetObserver(HostCmdObserver observer);

// Deadline of every host command, in seconds of the suite's clock: the build setting
// ORU_HOST_COMMAND_DEADLINE (default 60), never less than one real second.
double hostCommandDeadline();
// Replaces it for this process (tests); 0 or less restores the build setting.
void hostCommandSetDeadline(double seconds);
