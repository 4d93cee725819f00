// The one runner of host commands.
//
// Fixed command texts of the suite run through "/bin/sh -c" with a PATH of the host root's bin,
// sbin and simdata/tools only; a leading absolute program is resolved under the host root.
// Commands that carry a value taken from outside are spawned from an argument vector, never
// through a shell.
#pragma once

#include <sys/types.h>

#include <cstdio>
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
    bool ok() const { return stream_ != nullptr; }
    // Standard output of the command, for reading.
    FILE* stream() const { return stream_; }
    // Reads one line (or a piece of at most size-1 characters), like fgets. False at the end.
    bool getline(char* buf, int size);
    // Reads one whole line without its line end: a line longer than size-1 characters is cut
    // there and the rest of it is dropped. False at the end.
    bool readLine(char* buf, size_t size);
    // Closes the pipe and waits for the command: the wait status, or -1.
    int close();

  private:
    HostCmd() = default;
    FILE* stream_ = nullptr;
    pid_t pid_ = -1;
};

// system() through the runner: fixed command texts only. Returns the wait status, -1 on failure.
int hostSystem(const char* cmd);

// Runs an argument vector, collects its standard output into out (when not null) and returns
// the wait status, or -1 when it could not be started.
int hostRun(const std::vector<std::string>& argv, std::string* out);

// The PATH given to host commands: under a root its bin, sbin and simdata/tools only.
std::string hostCommandPath();
