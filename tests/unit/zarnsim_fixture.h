// A host root with a running zarnsim (the build tree's, ORU_ZARNSIM_PATH): started in SetUp
// with the configuration the test gives, stopped in TearDown.
#pragma once

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/host_root.h"
#include "sim/zarnsim/ctl.h"
#include "tests/unit/sim_root.h"

// The channel number behind a simulated channel descriptor, -1 when unknown.
inline int channelOf(int fd) {
    sockaddr_un addr{};
    socklen_t len = sizeof addr;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return -1;
    std::string p = addr.sun_path;
    size_t at = p.rfind("zarnio-d0ccb");
    return at == std::string::npos ? -1 : std::stoi(p.substr(at + 12));
}

class ZarnsimTest : public SimRootTest {
  protected:
    // The processor's configuration for this test (written before the start).
    virtual std::string config() const {
        return "ipv4.address = 1.2.3.4\n"
               "ipv6.enabled = 1\n"
               "ipv6.address = 2001:db8::21/64\n"
               "var.ZMHVM9 = u32:600\n";
    }

    void SetUp() override {
        SimRootTest::SetUp();
        writeFile("/simdata/zarnsim.conf", config());
        startSim();
    }

    void TearDown() override {
        stopSim();
        SimRootTest::TearDown();
    }

    void startSim() {
        ASSERT_EQ(pid_, -1);
        pid_ = fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            std::string log = path("/simdata/zarnsim.log");
            execl(ORU_ZARNSIM_PATH, "zarnsim", "--root", root_.c_str(), "--log", log.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        std::string out;
        ASSERT_EQ(zarnsimCtl(ctlPath(), {"ping"}, &out, 20), 0)
            << out << readFile("/simdata/zarnsim.log");
    }

    // SIGTERM and wait; returns the exit status (-1 when it had to be killed).
    int stopSim() {
        if (pid_ <= 0) return -1;
        kill(pid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 200; ++i) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        pid_ = -1;
        ADD_FAILURE() << "zarnsim did not stop on SIGTERM";
        return -1;
    }

    std::string ctlPath() const { return path(kZarnsimCtlSocket); }

    // Runs a control command; expects it to succeed and returns its text.
    std::string ctl(const std::vector<std::string>& args) {
        std::string out;
        EXPECT_EQ(zarnsimCtl(ctlPath(), args, &out), 0) << args[0] << ": " << out;
        return out;
    }

    pid_t pid_ = -1;
};
