// The agent's notification queue without a master: every notification raised waits, the oldest
// goes when the queue is full (one log line each time), and the transport's route of a Notify:
// a retransmission (same session and packet identifiers) is not written again.
#include <gtest/gtest.h>

// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>
// clang-format on

#include <string>
#include <vector>

#include "agent/notify_queue.h"
#include "tests/unit/sim_root.h"

namespace {

const oid kEnterprise[] = {1, 3, 6, 1, 4, 1, 61428};

void raiseTrap(int specific) {
    netsnmp_send_traps(SNMP_TRAP_ENTERPRISESPECIFIC, specific, kEnterprise, OID_LENGTH(kEnterprise),
                       nullptr, nullptr, 0);
}

std::vector<unsigned char> notifyPdu(uint32_t session, uint32_t packet) {
    std::vector<unsigned char> b(20, 0);
    b[0] = 1;
    b[1] = 12;
    for (int i = 0; i < 4; ++i) {
        b[4 + i] = static_cast<unsigned char>(session >> (8 * i));
        b[12 + i] = static_cast<unsigned char>(packet >> (8 * i));
    }
    return b;
}

}  // namespace

class NotifyQueueTest : public SimRootTest {};

TEST_F(NotifyQueueTest, WaitsWithoutAMasterAndDropsTheOldestWhenFull) {
    netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_ROLE, 1);
    init_agent("oru_unit_tests");
    orud_notify_queue_start(2);
    raiseTrap(1);
    raiseTrap(2);
    EXPECT_EQ(orud_notify_queue_size(), 2u);
    std::string log = readFile("/var/log/syslog.log");
    EXPECT_EQ(log.find("notification queue full"), std::string::npos) << log;
    raiseTrap(3);
    raiseTrap(4);
    EXPECT_EQ(orud_notify_queue_size(), 2u);
    log = readFile("/var/log/syslog.log");
    size_t first = log.find("orud: notification queue full (2): oldest notification dropped.");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_NE(log.find("notification queue full", first + 1), std::string::npos)
        << "one line a drop";
    orud_notify_queue_flush();  // no master session: everything still waits
    EXPECT_EQ(orud_notify_queue_size(), 2u);
    orud_notify_queue_stop();
    EXPECT_EQ(orud_notify_queue_size(), 0u);
    raiseTrap(5);
    EXPECT_EQ(orud_notify_queue_size(), 0u) << "not taken once stopped";
}

TEST(NotifyRoute, RetransmissionsAreNotWrittenAgain) {
    auto a = notifyPdu(5, 100), b = notifyPdu(5, 101), c = notifyPdu(6, 100);
    EXPECT_NE(orud_notify_route(a.data(), a.size()), AgentxNotifyRoute::skip);
    EXPECT_EQ(orud_notify_route(a.data(), a.size()), AgentxNotifyRoute::skip);
    EXPECT_NE(orud_notify_route(b.data(), b.size()), AgentxNotifyRoute::skip);
    EXPECT_NE(orud_notify_route(c.data(), c.size()), AgentxNotifyRoute::skip);
    EXPECT_EQ(orud_notify_route(b.data(), b.size()), AgentxNotifyRoute::skip);
}
