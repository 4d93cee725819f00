// The table pattern: cache timeout on the suite's clock, cell values, entries, registration.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "agent/mib_table.h"
#include "tests/unit/sim_root.h"

namespace {

// The index descriptor leads the entry, as net-snmp containers expect, and refers to the index
// array stored behind it.
struct DemoEntry {
    netsnmp_index oid_index;
    oid index[2];
    long value;
};

// Reports success without adding rows, since the registration test needs a loader but no data.
int demoLoad(netsnmp_container*) {
    return 0;
}

const oid kDemoOid[] = {1, 3, 6, 1, 4, 1, 61428, 99, 1};
// The getter receives an untyped entry, so mib_row must name the same type that the loader
// allocates.
const MibColumn kDemoColumns[] = {
    {2, ASN_INTEGER, [](const void* e, MibValue& v) { v.integer(mib_row<DemoEntry>(e).value); }},
};
// Filled by position, so the values must keep the order of MibTableDef's members. Swapping two
// neighbouring numbers would still compile.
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

// Agent setup belongs to the whole process, while several tests need it and may run alone or in
// any order. The flag makes later calls do nothing.
void initAgentOnce() {
    static bool done = false;
    if (done) return;
    done = true;
    // Role 1 makes this a subagent. It must be set before init_agent, which acts on the role.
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
    // The real timeout is the simulated one divided by the speed, rounded up: 120 / 7 is 17.1 and
    // gives 18. 120 / 1000 would be a fraction, and 0 stays 0, so both are raised to one second.
    for (const auto& c : cases) {
        setenv("ORU_SIM_SPEED", c.speed, 1);
        // Makes the clock take up the speed just set, before the timeout is computed from it.
        oruClockReload();
        EXPECT_EQ(mib_table_real_timeout(c.sim), c.real) << c.speed;
    }
    unsetenv("ORU_SIM_SPEED");
}

TEST(MibValue, FormatIsCutAndUnsetMeansNoValue) {
    MibValue none;
    EXPECT_FALSE(none.isSet);
    MibValue v;
    // The full text would be "VMFS-6 on /x"; the limit of 5 counts characters of the value.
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
    // The descriptor points into the entry itself, so a bytewise copy of an entry would still
    // refer to the index of the old one.
    EXPECT_EQ(e->oid_index.oids, e->index);
    EXPECT_EQ(e->index[0], 4u);
    EXPECT_EQ(e->index[1], 7u);
    EXPECT_EQ(e->value, 0);
    // The entry never went into a container, so the test still owns it. It is released with free,
    // not delete.
    std::free(e);
}

TEST(MibTableRegistration, DuplicateFailsAndReleasesWithoutHarmingTheFirst) {
    initAgentOnce();
    ASSERT_EQ(mib_table_register(kDemo), 0);
    // Capture starts after the first registration, so the log holds only what the duplicate
    // writes.
    testing::internal::CaptureStderr();
    EXPECT_EQ(mib_table_register(kDemo), -1);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("error registering table handler for zmtDemoTable\n"), std::string::npos)
        << log;
    // Success here shows that the failed duplicate left the first registration in place. The
    // second call finds nothing and returns -1.
    EXPECT_EQ(mib_table_unregister(kDemo), 0);
    EXPECT_EQ(mib_table_unregister(kDemo), -1);
    // Registered again after its removal.
    ASSERT_EQ(mib_table_register(kDemo), 0);
    EXPECT_EQ(mib_table_unregister(kDemo), 0);
}

namespace {

int g_loads = 0;
bool g_busy = false;

// The load count is also the second index part, so successive loads insert different rows: {1,1},
// then {1,2}. The container owns an entry only once the insert succeeds; otherwise it is freed
// here.
int countingLoad(netsnmp_container* c) {
    ++g_loads;
    if (DemoEntry* e = mib_entry_new<DemoEntry>({1, static_cast<oid>(g_loads)})) {
        if (CONTAINER_INSERT(c, e) != 0) std::free(e);
    }
    return 0;
}

bool demoBusy() {
    return g_busy;
}

// The last number differs for each table and from those of kDemoOid and kBusyOid, so no
// registration collides with another.
const oid kFirstOid[4][9] = {{1, 3, 6, 1, 4, 1, 61428, 99, 2},
                             {1, 3, 6, 1, 4, 1, 61428, 99, 3},
                             {1, 3, 6, 1, 4, 1, 61428, 99, 4},
                             {1, 3, 6, 1, 4, 1, 61428, 99, 5}};
// A and D differ only in loadAtStart. B has flag 0x10 but does not ask for a load at start, while
// C asks for one without that flag.
const MibTableOf<DemoEntry> kFirst[] = {
    {.name = "zmtFirstA",
     .tableOid = kFirstOid[0],
     .cacheTimeout = 600,
     .cacheFlags = 0x1F,
     .load = countingLoad,
     .loadAtStart = true,
     .columns = {mib::index<DemoEntry>(1)}},
    {.name = "zmtFirstB",
     .tableOid = kFirstOid[1],
     .cacheTimeout = 600,
     .cacheFlags = 0x1D,
     .load = countingLoad,
     .columns = {mib::index<DemoEntry>(1)}},
    {.name = "zmtFirstC",
     .tableOid = kFirstOid[2],
     .cacheTimeout = 600,
     .cacheFlags = 0x01,
     .load = countingLoad,
     .loadAtStart = true,
     .columns = {mib::index<DemoEntry>(1)}},
    {.name = "zmtFirstD",
     .tableOid = kFirstOid[3],
     .cacheTimeout = 600,
     .cacheFlags = 0x1F,
     .load = countingLoad,
     .columns = {mib::index<DemoEntry>(1)}},
};

// Looks the container up on the first call, not during static initialisation, and then returns the
// same one, so the table and the test see the same rows.
netsnmp_container* busyRows() {
    static netsnmp_container* c = netsnmp_container_find("zmtBusyTable:table_container");
    return c;
}

const oid kBusyOid[] = {1, 3, 6, 1, 4, 1, 61428, 99, 6};
const MibTableOf<DemoEntry> kBusyTable = {
    .name = "zmtBusyTable",
    .tableOid = kBusyOid,
    .cacheTimeout = 600,
    .cacheFlags = NETSNMP_CACHE_DONT_INVALIDATE_ON_SET,
    .sharedContainer = busyRows,
    .load = countingLoad,
    .loadAtStart = true,
    .columns = {mib::index<DemoEntry>(1)},
    .busy = demoBusy,
};

netsnmp_cache* cacheOf(const oid* o, size_t len) {
    return netsnmp_cache_find_by_oid(o, static_cast<int>(len));
}

}  // namespace

// The first load: loadAtStart alone decides (the preload flag 0x10 in the flags does not), the
// load at start makes the cache fresh, and the pattern's assertion line never shows.
TEST(MibTableFirstLoad, ExactlyOneLoadAtStartOnlyWhenAsked) {
    initAgentOnce();
    for (size_t i = 0; i < std::size(kFirst); ++i) {
        const auto& t = kFirst[i];
        // Counts start afresh for each table, because all four share countingLoad.
        g_loads = 0;
        testing::internal::CaptureStderr();
        ASSERT_EQ(mib_table_register(t), 0) << t.name;
        EXPECT_EQ(g_loads, t.loadAtStart ? 1 : 0) << t.name << ": loads at start";
        // A request within the timeout loads only a table that was not loaded at start.
        netsnmp_cache* cache = cacheOf(kFirstOid[i], 9);
        ASSERT_NE(cache, nullptr) << t.name;
        // The total is one either way: a table loaded at start is still fresh within its 600
        // seconds, and the others load now.
        netsnmp_cache_check_and_reload(cache);
        EXPECT_EQ(g_loads, 1) << t.name << ": loads after the first request";
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(log.find("netsnmp_assert"), std::string::npos) << t.name << ": " << log;
        EXPECT_EQ(mib_table_unregister(t), 0);
    }
}

// A load that finds the group's lock taken keeps the rows and leaves the cache expired; the
// next request loads again and rebuilds the rows.
TEST(MibTableFirstLoad, BusyLockKeepsRowsAndLeavesTheCacheExpired) {
    initAgentOnce();
    g_loads = 0;
    g_busy = false;
    ASSERT_EQ(mib_table_register(kBusyTable), 0);
    netsnmp_cache* cache = cacheOf(kBusyOid, OID_LENGTH(kBusyOid));
    ASSERT_NE(cache, nullptr);
    ASSERT_EQ(g_loads, 1);
    ASSERT_EQ(CONTAINER_SIZE(busyRows()), 1u);
    // Expires the cache by hand instead of waiting out the 600 seconds.
    cache->expired = 1;
    g_busy = true;
    netsnmp_cache_check_and_reload(cache);
    EXPECT_EQ(g_loads, 1) << "no load while the lock is taken";
    EXPECT_EQ(cache->valid, 0) << "the cache stays expired";
    EXPECT_EQ(CONTAINER_SIZE(busyRows()), 1u) << "the rows stay";
    g_busy = false;
    netsnmp_cache_check_and_reload(cache);
    EXPECT_EQ(g_loads, 2) << "the next request loads";
    EXPECT_EQ(cache->valid, 1);
    // The second load inserts {1,2}, which does not clash with {1,1}. A size of one therefore
    // shows that the old row was removed first.
    EXPECT_EQ(CONTAINER_SIZE(busyRows()), 1u) << "rebuilt by the load";
    EXPECT_EQ(mib_table_unregister(kBusyTable), 0);
    // The shared container is still in use after the table is unregistered, so its row is released
    // here.
    mib_table_clear(busyRows());
}
