// Host commands under a root find the profile's commands and the fixed list of plain tools,
// nothing else of the build machine; the host's uname comes from its profile.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>

#include "platform/command.h"
#include "platform/host_info.h"
#include "tests/unit/sim_root.h"

class HostTools : public SimRootTest {};

namespace {

// Gives -1 for a process that did not exit by itself, such as one ended by a signal, so it can't
// be mistaken for an exit code.
int exitCode(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST_F(HostTools, PlainToolsOfTheListAreFound) {
    // Each stage feeds the next: tail drops "head", cut leaves "vfat", sed makes it "Vfat" and wc
    // counts one line. If tail, cut or sed were missing, wc would count 0.
    HostCmd c = HostCmd::shell(
        "printf 'head\\nvfat 1\\n' | tail -n +2 | cut -d' ' -f1 | sed s/v/V/ | wc -l");
    char buf[64] = "";
    ASSERT_TRUE(c.getline(buf, sizeof buf));
    EXPECT_EQ(std::stoi(buf), 1);
    EXPECT_EQ(exitCode(c.close()), 0);
}

TEST_F(HostTools, CommandsThatDescribeTheHostComeOnlyFromTheProfile) {
    // 127 is the shell's exit code for a command it can't find.
    for (const char* cmd : {"df", "uname -a", "ps", "stat -c %y /", "ls /"}) {
        EXPECT_EQ(exitCode(hostSystem(cmd)), 127) << cmd;
    }
    // Without a script in the profile, hostRun may report the failure as -1 or as exit code 127;
    // both are accepted.
    EXPECT_EQ(
        hostRun({"uname", "-a"}, nullptr) == -1 || exitCode(hostRun({"uname"}, nullptr)) == 127,
        true);
    writeScript("/bin/uname", "echo profile uname\n");
    std::string out;
    EXPECT_EQ(hostRun({"uname", "-a"}, &out), 0);
    EXPECT_EQ(out, "profile uname\n");
}

TEST_F(HostTools, ThePathHoldsTheRootOnly) {
    EXPECT_EQ(hostCommandPath(), root_ + "/bin:" + root_ + "/sbin:" + root_ + "/simdata/tools");
}

TEST_F(HostTools, AMissingCommandIsNeverTakenFromTheWorkingDirectory) {
    writeScript("/tmp/pwd-cmd", "echo from the working directory\n");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(path("/tmp").c_str()), 0);
    std::string out;
    int status = hostRun({"pwd-cmd"}, &out);
    // Restored before the checks, so a failing one can't leave later tests in this directory.
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(exitCode(status), 127);
    EXPECT_EQ(out, "");
}

TEST_F(HostTools, UnameAnswersFromTheFieldsOfTheHostsLine) {
    writeFile("/simdata/host.conf", "nodename=old-style\nrelease=6.7.0\n");
    struct utsname u;
    ASSERT_EQ(oruUname(&u), 0);
    EXPECT_STREQ(u.nodename, "old-style");
    // Both files now exist and uname.fields wins over host.conf. The version must come through
    // whole, with its colons and the double blank before the 6; the host name follows the same
    // nodename.
    writeFile("/simdata/uname.fields",
              "sysname=VMkernel\nnodename=esx-lima2-07.branch.example\nrelease=7.0.2\n"
              "version=#1 SMP Release build-17867351 Apr  6 2021 14:56:09\nmachine=x86_64\n");
    ASSERT_EQ(oruUname(&u), 0);
    EXPECT_STREQ(u.sysname, "VMkernel");
    EXPECT_STREQ(u.nodename, "esx-lima2-07.branch.example");
    EXPECT_STREQ(u.release, "7.0.2");
    EXPECT_STREQ(u.version, "#1 SMP Release build-17867351 Apr  6 2021 14:56:09");
    char name[64];
    ASSERT_EQ(oruGethostname(name, sizeof name), 0);
    EXPECT_STREQ(name, "esx-lima2-07.branch.example");
}
