#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>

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
    EXPECT_EQ(lines(HostCmd::exec({"hostcmd", "$(touch /tmp/pwned); x"})),
              "root bin: $(touch /tmp/pwned); x\n");
    EXPECT_EQ(lines(HostCmd::exec({"/sbin/localtool", "a;b"})), "root sbin: a;b\n");
    struct stat st;
    EXPECT_NE(stat(path("/tmp/pwned").c_str(), &st), 0);
    std::string out;
    EXPECT_EQ(hostRun({"hostcmd", "one"}, &out), 0);
    EXPECT_EQ(out, "root bin: one\n");
}

TEST_F(HostCommands, StatusOfCommandsThatFailOrAreMissing) {
    int st = hostRun({"/bin/no-such-command"}, nullptr);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 127);
    st = hostSystem("exit 3");
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 3);
    EXPECT_FALSE(HostCmd::exec({}).ok());
}
