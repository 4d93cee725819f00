#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>
// clang-format on

#include "agent/orud.h"
#include "tests/unit/sim_root.h"

namespace {

class RevProxyLink : public SimRootTest {
  protected:
    void SetUp() override {
        SimRootTest::SetUp();
        for (const char* d : {"/opt", "/opt/orud", "/opt/orud/tmp", "/opt/orud/sockets",
                              "/opt/orud/sockets/agentx"}) {
            mkdir(path(d).c_str(), 0755);
        }
    }
    void TearDown() override {
        orud_revproxy_close();
        if (listener_ >= 0) close(listener_);
        SimRootTest::TearDown();
    }
    void listen() {
        listener_ = socket(AF_UNIX, SOCK_STREAM, 0);
        struct sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        std::string p = path("/opt/orud/sockets/agentx/tevid");
        std::strncpy(addr.sun_path, p.c_str(), sizeof addr.sun_path - 1);
        ASSERT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ASSERT_EQ(::listen(listener_, 4), 0);
    }
    int count(const std::string& text) {
        std::string log = readFile("/var/log/syslog.log");
        int n = 0;
        for (size_t pos = log.find(text); pos != std::string::npos; pos = log.find(text, pos + 1)) {
            ++n;
        }
        return n;
    }
    // One main-loop pass: the library's event wait (not blocking here), then the upkeep.
    void pass() {
        agent_check_and_process(0);
        orud_revproxy_upkeep();
    }
    int listener_ = -1;
};

}  // namespace

TEST_F(RevProxyLink, FollowsTheRunningMarker) {
    pass();  // no marker: nothing happens
    EXPECT_EQ(readFile("/var/log/syslog.log"), "");

    touch("/opt/orud/tmp/tevirevrunning.text");
    pass();  // nobody listens: retried on the next pass
    pass();
    EXPECT_EQ(count("tevid_rev_connect: Client Connect FAILED!"), 2);

    listen();
    pass();
    pass();  // connected: nothing more to do
    EXPECT_EQ(count("Connected to TEVI Reverse Proxy."), 1);

    unlink(path("/opt/orud/tmp/tevirevrunning.text").c_str());
    pass();
    pass();
    EXPECT_EQ(count("orud: Disconnected from TEVI Reverse Proxy."), 1);

    touch("/opt/orud/tmp/tevirevrunning.text");
    pass();
    EXPECT_EQ(count("Connected to TEVI Reverse Proxy."), 2);
    orud_revproxy_close();
    orud_revproxy_close();  // harmless when closed
    unlink(path("/opt/orud/tmp/tevirevrunning.text").c_str());
    pass();  // already closed: no second disconnect line
    EXPECT_EQ(count("orud: Disconnected from TEVI Reverse Proxy."), 1);
}

// A socket child that goes away with its running marker left (kill -9): the hang-up is seen on
// the next pass and the link connects again, to whichever child listens now.
TEST_F(RevProxyLink, ReconnectsAfterTheProxyHungUp) {
    touch("/opt/orud/tmp/tevirevrunning.text");
    listen();
    pass();
    EXPECT_EQ(count("Connected to TEVI Reverse Proxy."), 1);
    int served = accept(listener_, nullptr, nullptr);
    ASSERT_GE(served, 0);
    pass();  // still there: nothing happens
    EXPECT_EQ(count("Connected to TEVI Reverse Proxy."), 1);
    ASSERT_EQ(write(served, "x", 1), 1);  // a byte from the proxy is no hang-up...
    pass();
    EXPECT_EQ(count("orud: Disconnected from TEVI Reverse Proxy."), 0);
    EXPECT_EQ(agent_check_and_process(0), 0) << "...and is read, not left to wake every wait";
    close(served);
    pass();
    EXPECT_EQ(count("orud: Disconnected from TEVI Reverse Proxy."), 1);
    EXPECT_EQ(count("Connected to TEVI Reverse Proxy."), 2);
    pass();
    EXPECT_EQ(count("Connected to TEVI Reverse Proxy."), 2);
}
