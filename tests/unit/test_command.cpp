/*
 * Runs commands through HostCmd, hostRun and hostSystem against small scripts planted in a
 * simulated root, and checks their output, wait status, deadline and reported origin. The base
 * fixture plants two scripts whose output tells that the root's copy ran, and lines() reads a
 * command to its end and expects it to close with 0. A second fixture adds a deadline of half a
 * second to the same scripts. The deadline, the observer, the SIGPIPE action and the standard
 * descriptors belong to the whole process, so whatever changes one has to put it back for the
 * tests that follow.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/command.h"
#include "tests/unit/sim_root.h"

class HostCommands : public SimRootTest {
  protected:
    void SetUp() override {
        SimRootTest::SetUp();
        writeScript("/bin/hostcmd", "echo \"root bin: $*\"\n");
        writeScript("/sbin/localtool", "echo \"root sbin: $1\"\n");
    }
    static std::string lines(HostCmd c) {
        std::string out;
        char buf[256];
        while (c.getline(buf, sizeof buf)) out += buf;
        EXPECT_EQ(c.close(), 0);
        return out;
    }
};

TEST_F(HostCommands, ShellTextsFindTheRootsCommandsFirst) {
    EXPECT_EQ(lines(HostCmd::shell("hostcmd a b | cat")), "root bin: a b\n");
    EXPECT_EQ(lines(HostCmd::shell("/sbin/localtool x")), "root sbin: x\n");
}

TEST_F(HostCommands, ArgumentVectorsAreNeverInterpreted) {
    // The marker's path is where the test looks: a shell would create it (checked first).
    std::string marker = path("/tmp/pwned");
    std::string injected = "$(touch " + marker + ")x";
    struct stat st;
    // The touch prints nothing, so the shell turns the word into x and leaves the marker behind.
    // That proves that marker names the right place; it is removed again so that the last stat
    // speaks only of the exec form.
    EXPECT_EQ(lines(HostCmd::shell(("hostcmd " + injected).c_str())), "root bin: x\n");
    ASSERT_EQ(stat(marker.c_str(), &st), 0) << "the shell form runs the injected command";
    ASSERT_EQ(unlink(marker.c_str()), 0);

    EXPECT_EQ(lines(HostCmd::exec({"hostcmd", injected})), "root bin: " + injected + "\n");
    EXPECT_EQ(lines(HostCmd::exec({"/sbin/localtool", "a;b"})), "root sbin: a;b\n");
    EXPECT_NE(stat(marker.c_str(), &st), 0);
    std::string out;
    EXPECT_EQ(hostRun({"hostcmd", "one"}, &out), 0);
    EXPECT_EQ(out, "root bin: one\n");
}

TEST_F(HostCommands, StatusOfCommandsThatFailOrAreMissing) {
    int st = hostRun({"/bin/no-such-command"}, nullptr);
    ASSERT_TRUE(WIFEXITED(st));
    // A missing command comes back as a normal exit with 127, the code a shell uses for a command
    // not found, and not as a signal or a negative status.
    EXPECT_EQ(WEXITSTATUS(st), 127);
    st = hostSystem("exit 3");
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 3);
    EXPECT_FALSE(HostCmd::exec({}).ok());
}

class HostCommandDeadline : public HostCommands {
  protected:
    void SetUp() override {
        HostCommands::SetUp();
        hostCommandSetDeadline(0.5);
    }
    void TearDown() override {
        hostCommandSetDeadline(0);
        HostCommands::TearDown();
    }
    // A process that runs (a zombie waiting for its reaper does not).
    bool alive(const std::string& pidFile) {
        std::string pid = readFile(pidFile);
        if (pid.empty()) return false;
        std::ifstream stat("/proc/" + std::to_string(std::stoi(pid)) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) return false;
        // The line reads like "42 (sleep) S 1": the state is two characters past the parenthesis
        // that closes the name. The search runs from the end because a name may itself hold spaces
        // and parentheses.
        size_t close = line.rfind(')');
        return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
    }
};

TEST_F(HostCommandDeadline, ACommandThatNeverEndsIsKilledWithWhatItStartedAndLogged) {
    // Prints a line before it hangs, so there is output to discard, and starts a second process
    // whose pid it leaves in a file, so the test can see whether the kill reached further than the
    // script.
    writeScript("/bin/hangs",
                "echo partial\nsleep 100 &\necho $! > " + path("/tmp/child") + "\nwait\n");
    HostCmd c = HostCmd::exec({"hangs", "--all"});
    ASSERT_TRUE(c.ok());
    char buf[64];
    EXPECT_FALSE(c.getline(buf, sizeof buf)) << "output of a killed command is discarded";
    EXPECT_TRUE(c.timedOut());
    int st = c.close();
    ASSERT_TRUE(WIFSIGNALED(st));
    EXPECT_EQ(WTERMSIG(st), SIGKILL);
    // A killed process takes a moment to leave the running state.
    usleep(100 * 1000);
    EXPECT_FALSE(alive("/tmp/child")) << "what the command started goes with it";
    std::string log = readFile("/var/log/syslog.log");
    EXPECT_NE(log.find("host command \"hangs --all\" did not end within 0.5 seconds: killed, "
                       "its output discarded"),
              std::string::npos)
        << log;
}

TEST_F(HostCommandDeadline, EveryWayOfRunningHasTheDeadline) {
    struct Case {
        const char* what;
        std::string script;
    } cases[] = {
        {"keeps running after closing its output", "exec >&-\nsleep 100\n"},
        {"prints and never ends", "while :; do echo x; sleep 0.01; done\n"},
        {"never prints", "sleep 100\n"},
    };
    // The three scripts fail in different places: the first gives end of file at once and hangs
    // only in the wait, the second keeps the reader busy so that arriving output must not extend
    // the deadline, the third leaves it blocked. After a failed run hostRun must leave the
    // caller's string as it was.
    for (const auto& c : cases) {
        writeScript("/bin/slow", c.script);
        std::string out = "unset";
        EXPECT_NE(hostRun({"slow"}, &out), 0) << c.what;
        EXPECT_TRUE(out == "unset") << c.what << ": " << out;
        HostCmd r = HostCmd::shell("slow");
        char line[16];
        EXPECT_FALSE(r.readLine(line, sizeof line)) << c.what;
        EXPECT_TRUE(r.timedOut()) << c.what;
    }
    int st = hostSystem("sleep 100");
    ASSERT_TRUE(WIFSIGNALED(st));
    // A command closed before it was read: its pipe closes and it ends (SIGPIPE), in time.
    HostCmd y = HostCmd::shell("while :; do echo y; done");
    // The loop dies writing to a pipe nobody reads. Either the shell itself is seen killed by the
    // signal, or a shell above it reports that as an exit code, 128 + 13 = 141.
    st = y.close();
    EXPECT_TRUE((WIFSIGNALED(st) && WTERMSIG(st) == SIGPIPE) ||
                (WIFEXITED(st) && WEXITSTATUS(st) == 128 + SIGPIPE))
        << st;
    EXPECT_FALSE(y.timedOut());
    // Quick commands are not touched.
    EXPECT_EQ(lines(HostCmd::shell("hostcmd fast")), "root bin: fast\n");
}

// A daemon ignoring SIGPIPE does not hand that on: its commands start with the default action.
TEST_F(HostCommands, CommandsStartWithTheDefaultSigpipe) {
    // Prints the hexadecimal mask of ignored signals from the shell's own status file. The last
    // line read is not SigIgn, so the loop ends with a failed test; without the exit 0, lines()
    // would report a failure.
    writeScript(
        "/bin/sigign",
        "while read -r k v; do [ \"$k\" = SigIgn: ] && echo \"$v\"; done < /proc/$$/status\n"
        "exit 0\n");
    // An ignored signal stays ignored across exec, so the command would inherit this unless it is
    // reset for it.
    void (*before)(int) = signal(SIGPIPE, SIG_IGN);
    std::string out = lines(HostCmd::exec({"sigign"}));
    signal(SIGPIPE, before);
    ASSERT_FALSE(out.empty());
    // Signal n is bit n - 1 of the mask: SIGPIPE, 13, is bit 12, or 0x1000.
    unsigned long long mask = std::stoull(out, nullptr, 16);
    EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u) << out;
}

// What a command prints besides its output (dd's "128+0 records in") reaches neither this
// process's standard error nor, for a command run for its status only, its standard output:
// a daemon's log gets none of it.
TEST_F(HostCommands, NothingButTheOutputLeavesACommand) {
    writeScript("/bin/noisy", "echo \"out $1\"\necho \"128+0 records in\" >&2\n");
    std::string spill = path("/spill.txt");
    // Text still buffered from earlier would otherwise be written into the spill file once the
    // descriptors are swapped.
    std::fflush(nullptr);
    int saved[2] = {dup(STDOUT_FILENO), dup(STDERR_FILENO)};
    int fd = open(spill.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
    ::close(fd);
    // Children inherit the swapped descriptors, so whatever escapes a command lands in the spill
    // file. The results are only stored here and compared after the descriptors are back, so that
    // those checks report to the real output.
    std::string viaShell = lines(HostCmd::shell("noisy shell"));
    std::string viaExec = lines(HostCmd::exec({"noisy", "exec"}));
    std::string viaRun;
    int runStatus = hostRun({"noisy", "run"}, &viaRun);
    int systemStatus = hostSystem("noisy system");
    dup2(saved[0], STDOUT_FILENO);
    dup2(saved[1], STDERR_FILENO);
    ::close(saved[0]);
    ::close(saved[1]);
    EXPECT_EQ(viaShell, "out shell\n");
    EXPECT_EQ(viaExec, "out exec\n");
    EXPECT_EQ(viaRun, "out run\n");
    EXPECT_EQ(runStatus, 0);
    EXPECT_EQ(systemStatus, 0);
    std::ifstream in(spill);
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(), "");
}

namespace {
std::vector<std::string> g_observed;
void observe(const HostCmdOrigin* origin, const char* command) {
    g_observed.push_back(origin == nullptr ? std::string("- ") + command
                                           : std::string(origin->name()) + " " +
                                                 std::to_string(origin->period()) + " " + command);
}
}  // namespace

// Every way of starting a command tells the observer, with the innermost origin in scope.
TEST_F(HostCommands, TheObserverLearnsEachCommandWithItsOrigin) {
    g_observed.clear();
    hostCommandSetObserver(observe);
    lines(HostCmd::shell("hostcmd outside"));
    {
        // An origin counts from its construction to the end of its block. The inner one hides
        // fooTable for the check only, so the command after the inner block must be reported under
        // fooTable again, and after the outer block there is none.
        HostCmdOrigin table("fooTable", 120);
        lines(HostCmd::exec({"hostcmd", "load"}));
        {
            HostCmdOrigin check("check_foo", 0);
            EXPECT_EQ(hostSystem("hostcmd check >/dev/null"), 0);
            EXPECT_STREQ(HostCmdOrigin::current()->name(), "check_foo");
        }
        std::string out;
        EXPECT_EQ(hostRun({"hostcmd", "again"}, &out), 0);
    }
    EXPECT_EQ(HostCmdOrigin::current(), nullptr);
    hostCommandSetObserver(nullptr);
    lines(HostCmd::shell("hostcmd unobserved"));
    std::vector<std::string> want = {"- hostcmd outside", "fooTable 120 hostcmd load",
                                     "check_foo 0 hostcmd check >/dev/null",
                                     "fooTable 120 hostcmd again"};
    EXPECT_EQ(g_observed, want);
}
