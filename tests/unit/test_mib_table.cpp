// The table pattern: cache timeout on the suite's clock, cell values, entries, registration.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "agent/mib_table.h"
#include "tests/unit/sim_root.h"

namespace {

// Each part of the table pattern is tested separately here: the timeout conversion, cell values,
// entry allocation and registration. Only the registration test needs an agent, which it starts
// through initAgentOnce. Its table can stay empty, as no cell is queried.
struct DemoEntry {
    netsnmp_index oid_index;
    oid index[2];
    long value;
};

int demoLoad(netsnmp_container*) {
    return 0;
}

const oid kDemoOid[] = {1, 3, 6, 1, 4, 1, 61428, 99, 1};
const MibColumn kDemoColumns[] = {
    {2, ASN_INTEGER, [](const void* e, MibValue& v) { v.integer(mib_row<DemoEntry>(e).value); }},
};
// The initialisers are positional, so their order must follow the fields of MibTableDef.
const MibTableDef kDemo = {
    "zmtDemoTable",
    kDemoOid,
    OID_LENGTH(kDemoOid),
    2,
    3,
    60,
    0,
    0,
    "DemoTable container",
    nullptr,
    demoLoad,
    nullptr,
    kDemoColumns,
    std::size(kDemoColumns),
};

// The role must be set before init_agent, and the static flag keeps the agent from being
// initialised twice in one process.
void initAgentOnce() {
    static bool done = false;
    if (done) return;
    done = true;
    netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_ROLE, 1);
    init_agent("oru_unit_tests");
}

}  // namespace

class MibTableClock : public SimRootTest {};

TEST_F(MibTableClock, CacheTimeoutInRealSecondsRoundedUpAtLeastOne) {
    struct Case {
        const char* speed;
        int sim;
        int real;
    } cases[] = {{"1", 120, 120}, {"40", 120, 3}, {"7", 120, 18}, {"1000", 120, 1}, {"1", 0, 1}};
    // Division rounds up: 120 seconds at speed 7 are 17.14, so 18. At speed 1000 the result is
    // 0.12, and a timeout of 0 also becomes 1.
    for (const auto& c : cases) {
        setenv("ORU_SIM_SPEED", c.speed, 1);
        oruClockReload();
        EXPECT_EQ(mib_table_real_timeout(c.sim), c.real) << c.speed;
    }
    unsetenv("ORU_SIM_SPEED");
}

TEST(MibValue, FormatIsCutAndUnsetMeansNoValue) {
    MibValue none;
    EXPECT_FALSE(none.isSet);
    MibValue v;
    v.format(5, "%s on %s", "VMFS-6", "/x");
    EXPECT_TRUE(v.isSet);
    EXPECT_EQ(std::string(static_cast<const char*>(v.data), v.length), "VMFS-");
    MibValue t;
    t.text("abc");
    EXPECT_EQ(t.length, 3u);
}

TEST(MibEntry, IndexDescriptorPointsAtTheEntrysOwnIndex) {
    DemoEntry* e = mib_entry_new<DemoEntry>({4, 7});
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->oid_index.len, 2u);
    // The descriptor points into the entry itself, so a bytewise copy would still refer to the
    // original's index.
    EXPECT_EQ(e->oid_index.oids, e->index);
    EXPECT_EQ(e->index[0], 4u);
    EXPECT_EQ(e->index[1], 7u);
    EXPECT_EQ(e->value, 0);
    std::free(e);
}

TEST(MibTableRegistration, DuplicateFailsAndReleasesWithoutHarmingTheFirst) {
    initAgentOnce();
    ASSERT_EQ(mib_table_register(kDemo), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(mib_table_register(kDemo), -1);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("error registering table handler for zmtDemoTable\n"), std::string::npos)
        << log;
    // Success here proves that the refused duplicate left the first registration in place.
    EXPECT_EQ(mib_table_unregister(kDemo), 0);
    EXPECT_EQ(mib_table_unregister(kDemo), -1);
    // Registered again after its removal.
    ASSERT_EQ(mib_table_register(kDemo), 0);
    EXPECT_EQ(mib_table_unregister(kDemo), 0);
}
