// The typed table pattern driven through the agent library's handler chain in-process: cells,
// column bounds, GETNEXT across columns and past the table, cache expiry, computed and constant
// columns, a shared container, rows kept across loads; and a typed scalar group.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "agent/mib_scalars.h"
#include "agent/mib_table.h"
#include "platform/command.h"
#include "tests/unit/agent_query.h"

using agent_query::get;
using agent_query::getNext;
using agent_query::join;
using agent_query::Oid;

namespace {

struct DemoRow {
    // Must stay the first member: the container compares rows through the netsnmp_index at the
    // start of the entry.
    netsnmp_index oid_index;
    // The array's length is also the table's index count, which the table definition takes from
    // this type.
    oid index[1];
    long speed;
    char name[8];
    unsigned char mac[6];
    // Stored as the four bytes are to be sent, so it needs no conversion when a cell is answered.
    uint32_t addr;  // network byte order
    uint64_t octets;
    int state;
};

struct Source {
    long row;
    long speed;
    const char* name;
};

// What the next load will see. The tests share it and the registered table, so one that adds a row
// removes it again and lets the cache expire before it ends.
std::vector<Source> g_source;
int g_loads = 0;

// Builds a new entry for every source row and counts its calls, which is how the tests tell a
// cached answer from a new load.
int demoLoad(netsnmp_container* c) {
    ++g_loads;
    for (const Source& s : g_source) {
        auto* e = mib_entry_new<DemoRow>({static_cast<oid>(s.row)});
        e->speed = s.speed;
        // May fill the array without a terminating zero.
        std::memcpy(e->name, s.name, std::min(std::strlen(s.name), sizeof e->name));
        const unsigned char mac[6] = {0, 0x50, 0x56, 1, 2, static_cast<unsigned char>(s.row)};
        std::memcpy(e->mac, mac, sizeof mac);
        e->addr = htonl(0x0a000000u | static_cast<uint32_t>(s.row));
        // Above 32 bits on purpose: a value cut to its low half would come back as the bare row
        // number.
        e->octets = (uint64_t{1} << 40) + static_cast<uint64_t>(s.row);
        e->state = s.speed > 0 ? 2 : 4;
        // The container owns an entry only once the insert succeeds; a refused one has to be freed
        // here or it would leak.
        if (CONTAINER_INSERT(c, e) != 0) std::free(e);
    }
    return 0;
}

// Leaving the value untouched is how a computed column says that it has none for this row.
void describe(const DemoRow& r, MibValue& v) {
    if (r.speed < 0) return;  // no value: noSuchObject
    // The precision keeps the read inside name, which has no terminating zero when the text fills
    // all 8 bytes.
    v.format(31, "%.8s at %ld", r.name, r.speed);
}

const oid kDemoOid[] = {1, 3, 6, 1, 4, 1, 61428, 98, 1};
const Oid kDemo(std::begin(kDemoOid), std::end(kDemoOid));

// The last column is given here because column 10 has no definition; taken from the list it would
// be 9. The one-second cache is what expire() waits for.
const MibTableOf<DemoRow> kDemoTable = {
    .name = "zmtChainDemoTable",
    .tableOid = kDemoOid,
    .lastColumn = 10,
    .cacheTimeout = 1,
    .cacheFlags = NETSNMP_CACHE_DONT_INVALIDATE_ON_SET,
    .containerName = "ChainDemoTable container",
    .load = demoLoad,
    .columns =
        {
            mib::index<DemoRow>(1), mib::integer<&DemoRow::speed>(2, ASN_GAUGE),
            mib::text<&DemoRow::name>(3), mib::octets<&DemoRow::mac>(4),
            mib::ipAddress<&DemoRow::addr>(5), mib::counter64<&DemoRow::octets>(6),
            mib::integer<&DemoRow::state>(7), mib::constant(8, 2),
            mib::computed<describe>(9, ASN_OCTET_STR),
            // 10 is in range but not defined: noSuchObject, skipped by a walk
        },
};

// Lets the 1-second cache of the demo table expire.
void expire() {
    // A tenth of a second more than the timeout, so the next request loads again.
    usleep(1100 * 1000);
}

// A value under the table (a GETNEXT past everything answers endOfMibView at the request).
bool inTable(const agent_query::Answer& a) {
    // After the last cell GETNEXT goes on to whatever object follows, so having an answer is not
    // enough: its name must be longer than the table's and begin with it.
    return a.type != SNMP_ENDOFMIBVIEW && a.name.size() > kDemo.size() &&
           std::equal(kDemo.begin(), kDemo.end(), a.name.begin());
}

// The 1 is the table's entry node, then come column and row: cell(2, 1) is the table's OID
// followed by 1.2.1.
Oid cell(unsigned column, oid row) {
    return join(kDemo, {1, column, row});
}

// A table on the shared container of a "data-access module", rows kept across loads.
struct SharedRow {
    netsnmp_index oid_index;
    oid index[2];
    long value;
};

// Made on first use and then the same pointer for every caller, as for a module that outlives the
// table. The agent must be initialized before, so that the container type is known.
netsnmp_container* sharedContainer() {
    static netsnmp_container* c = nullptr;
    if (c == nullptr) c = netsnmp_container_find("chain_shared:table_container");
    return c;
}

long g_sharedValue = 0;
int g_sharedLoads = 0;
std::string g_loadOrigin;  // origin of host commands during the last load: "name period"

// Every load adds a row with its own number as second index, (3, 1), then (3, 2), so rows kept
// from earlier loads stay visible beside the new one.
int sharedLoad(netsnmp_container* c) {
    ++g_sharedLoads;
    const HostCmdOrigin* o = HostCmdOrigin::current();
    g_loadOrigin = o != nullptr ? std::string(o->name()) + " " + std::to_string(o->period()) : "";
    auto* e = mib_row_find_or_add<SharedRow>(c, {3, static_cast<oid>(g_sharedLoads)});
    if (e != nullptr) e->value = ++g_sharedValue;
    return 0;
}

const oid kSharedOid[] = {1, 3, 6, 1, 4, 1, 61428, 98, 2};
const Oid kShared(std::begin(kSharedOid), std::end(kSharedOid));

// Gives no last column, so it follows from the column list. Index column 1 shows the second of the
// two index parts, as these count from 0.
const MibTableOf<SharedRow> kSharedTable = {
    .name = "zmtChainSharedTable",
    .tableOid = kSharedOid,
    .cacheTimeout = 300,
    .cacheFlags = 0x0F,  // not preloaded: the one load is the direct one
    .modes = HANDLER_CAN_NOT_CREATE,
    .sharedContainer = sharedContainer,
    .load = sharedLoad,
    .rows = MibRows::kept,
    .loadAtStart = true,
    .columns = {mib::index<SharedRow, 1>(1), mib::integer<&SharedRow::value>(2)},
};

// The table is registered once for the whole suite, so its cache lives on from one test to the
// next.
class MibChain : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        agent_query::initAgent();
        g_source = {{1, 1000, "vmnic0"}, {2, 10, "vmnic1"}};
        ASSERT_EQ(mib_table_register(kDemoTable), 0);
    }
    static void TearDownTestSuite() { EXPECT_EQ(mib_table_unregister(kDemoTable), 0); }
};

}  // namespace

TEST_F(MibChain, GetOfEveryKindOfCell) {
    auto a = get(cell(2, 1));
    EXPECT_EQ(a.status, SNMP_ERR_NOERROR);
    EXPECT_EQ(a.type, ASN_GAUGE);
    EXPECT_EQ(a.integer, 1000);
    EXPECT_EQ(get(cell(1, 2)).integer, 2);
    EXPECT_EQ(get(cell(3, 1)).bytes, "vmnic0");
    // The length is passed because the address begins with a zero byte, which would end a plain
    // literal at once.
    EXPECT_EQ(get(cell(4, 2)).bytes, std::string("\x00\x50\x56\x01\x02\x02", 6));
    auto ip = get(cell(5, 2));
    EXPECT_EQ(ip.type, ASN_IPADDRESS);
    EXPECT_EQ(ip.bytes, std::string("\x0a\x00\x00\x02", 4));
    auto c64 = get(cell(6, 1));
    EXPECT_EQ(c64.type, ASN_COUNTER64);
    // The helper gives a 64-bit counter as decimal text, here 1099511627777.
    EXPECT_EQ(c64.bytes, std::to_string((1ULL << 40) + 1));
    EXPECT_EQ(get(cell(7, 1)).integer, 2);
    EXPECT_EQ(get(cell(8, 2)).integer, 2);
    auto computed = get(cell(9, 2));
    EXPECT_EQ(computed.type, ASN_OCTET_STR);
    EXPECT_EQ(computed.bytes, "vmnic1 at 10");
}

TEST_F(MibChain, ColumnsOutsideTheTableAndMissingRowsHaveNoObject) {
    // Column 10 lies within the table's range but is undefined; 0, 11 and 12 lie outside. Either
    // form of "no such" is accepted.
    for (unsigned column : {0u, 10u, 11u, 12u}) {
        auto a = get(cell(column, 1));
        EXPECT_TRUE(a.type == SNMP_NOSUCHOBJECT || a.type == SNMP_NOSUCHINSTANCE)
            << column << " type " << int(a.type);
    }
    auto missing = get(cell(2, 7));
    EXPECT_TRUE(missing.type == SNMP_NOSUCHOBJECT || missing.type == SNMP_NOSUCHINSTANCE);
}

TEST_F(MibChain, GetNextWalksRowsThenColumnsAndLeavesTheTable) {
    // OIDs sort by column before row, so a walk reads column 1 for all rows and then starts column
    // 2 at the first row.
    EXPECT_EQ(getNext(kDemo).name, cell(1, 1));
    EXPECT_EQ(getNext(cell(1, 1)).name, cell(1, 2));
    auto next = getNext(cell(1, 2));  // end of column 1: first row of column 2
    EXPECT_EQ(next.name, cell(2, 1));
    EXPECT_EQ(next.integer, 1000);
    // Column 10 answers nothing: the walk ends after column 9 and leaves the table.
    auto past = getNext(cell(9, 2));
    EXPECT_FALSE(inTable(past)) << "still in the table, type " << int(past.type);
    // A full walk sees 9 columns x 2 rows.
    int cells = 0;
    Oid at = kDemo;
    for (;;) {
        auto a = getNext(at);
        if (!inTable(a)) break;
        // Ends the test if the walk should ever go in circles.
        ASSERT_LT(++cells, 100);
        at = a.name;
    }
    EXPECT_EQ(cells, 18);
}

TEST_F(MibChain, ComputedColumnWithoutValueIsSkippedByAWalk) {
    // The negative speed makes describe() give no value, while the row's other columns still
    // answer.
    g_source.push_back({3, -1, "vmnic2"});
    expire();
    auto a = get(cell(9, 3));
    EXPECT_TRUE(a.type == SNMP_NOSUCHOBJECT || a.type == SNMP_NOSUCHINSTANCE);
    // From 8.3 the walk enters column 9 at row 1. From 9.2 it must pass over 9.3 and, with nothing
    // in column 10, leave the table.
    EXPECT_EQ(getNext(cell(8, 3)).name, cell(9, 1)) << "column 9 starts again at row 1";
    auto afterLast = getNext(cell(9, 2));
    EXPECT_FALSE(inTable(afterLast)) << "row 3 of column 9 has no value";
    g_source.pop_back();
    expire();
}

TEST_F(MibChain, ARowAppearsOnlyAfterTheCacheExpires) {
    get(cell(2, 1));
    int loads = g_loads;
    // The source changes while the load from the request above is still valid, so the new row must
    // stay unseen until the timeout.
    g_source.push_back({5, 25, "vmnic5"});
    auto before = get(cell(2, 5));
    EXPECT_NE(before.type, ASN_GAUGE) << "answered from the same load";
    EXPECT_EQ(g_loads, loads);
    expire();
    auto after = get(cell(2, 5));
    EXPECT_EQ(after.type, ASN_GAUGE);
    EXPECT_EQ(after.integer, 25);
    EXPECT_EQ(g_loads, loads + 1);
    get(cell(3, 5));
    EXPECT_EQ(g_loads, loads + 1) << "one reload per timeout";
    // Rows need not be consecutive: the successor of row 2 is row 5.
    EXPECT_EQ(getNext(cell(1, 2)).name, cell(1, 5));
    g_source.pop_back();
    expire();
    EXPECT_NE(get(cell(2, 5)).type, ASN_GAUGE);
}

TEST_F(MibChain, TextIsCutAtItsArray) {
    g_source.push_back({4, 1, "123456789"});  // fills name[8] without a zero
    expire();
    // Nine characters go in and eight come out; the text ends at the array's size, as there is no
    // zero to end it.
    EXPECT_EQ(get(cell(3, 4)).bytes, "12345678");
    g_source.pop_back();
    expire();
}

TEST(MibChainShared, SharedContainerRowsKeptAndOneLoadAtRegistration) {
    agent_query::initAgent();
    ASSERT_NE(sharedContainer(), nullptr);
    ASSERT_EQ(mib_table_register(kSharedTable), 0);
    EXPECT_EQ(g_sharedLoads, 1) << "one direct load at registration";
    // A load names its table and period as the origin of the host commands it starts.
    EXPECT_EQ(g_loadOrigin, "zmtChainSharedTable 300");
    // The origin holds only while the load runs; afterwards host commands are no longer attributed
    // to this table.
    EXPECT_EQ(HostCmdOrigin::current(), nullptr);
    auto a = get(join(kShared, {1, 2, 3, 1}));
    EXPECT_EQ(a.type, ASN_INTEGER);
    // Not tied to one value, since it comes from a counter shared by all loads.
    EXPECT_GE(a.integer, 1);
    // The rows are the module's: registration found them in its container.
    EXPECT_NE(mib_row_find<SharedRow>(sharedContainer(), {3, 1}), nullptr);
    EXPECT_EQ(getNext(kShared).name, join(kShared, {1, 1, 3, 1}));
    EXPECT_EQ(mib_table_unregister(kSharedTable), 0);
    // A shared container is the module's: unregistering the table leaves its rows.
    EXPECT_NE(mib_row_find<SharedRow>(sharedContainer(), {3, 1}), nullptr);
    // Unregistering left the rows in place, so the owner's side empties the container itself.
    mib_table_clear(sharedContainer());
    // The table is already gone, and a second unregistering reports that with -1.
    EXPECT_EQ(mib_table_unregister(kSharedTable), -1);
}

TEST(MibTableTyped, DefinitionTakesIndexCountAndLastColumnFromTheEntry) {
    MibTableDef d = mib_table_def(kSharedTable);
    EXPECT_EQ(d.indexCount, 2);
    EXPECT_EQ(d.lastColumn, 2u);
    EXPECT_TRUE(d.keepRows);
    EXPECT_EQ(mib_table_def(kDemoTable).indexCount, 1);
    EXPECT_EQ(mib_table_def(kDemoTable).lastColumn, 10u);

    DemoRow r{};
    r.speed = 5;
    std::strcpy(r.name, "x");
    MibValue v;
    // Works on a row built by hand, without container or registration, so a column can be tested
    // apart from the agent.
    EXPECT_TRUE(mib_table_cell(kDemoTable, r, 9, v));
    // Built from pointer and length, since a value need not end with a zero.
    EXPECT_EQ(std::string(static_cast<const char*>(v.data), v.length), "x at 5");
    MibValue none;
    EXPECT_FALSE(mib_table_cell(kDemoTable, r, 10, none));
    EXPECT_FALSE(mib_table_cell(kDemoTable, r, 0, none));
}

// ----- scalar group -----

namespace {

long g_counter = 0;
// Longer than its text: the answer ends at the first zero, not at the array's size.
const char kText[16] = "seven";
// The zero inside shows that a byte scalar is answered with its full length of 4, not as a string.
const unsigned char kBytes[4] = {1, 2, 0, 4};

const oid kScalarBase[] = {1, 3, 6, 1, 4, 1, 61428, 97};
const Oid kScalars(std::begin(kScalarBase), std::end(kScalarBase));

// Names are given relative to the base and without the closing 0, which requests must add. The
// absent scalar has a name and a type but never a value.
const MibScalarGroup kGroup = {
    "zmtChainScalars",
    kScalarBase,
    {
        mib::scalarConstant({1, 1}, 35),
        mib::scalar({1, 2}, ASN_INTEGER, [](MibValue& v) { v.integer(++g_counter); }),
        mib::scalarText({2, 1}, kText),
        mib::scalarBytes({2, 2}, kBytes),
        mib::scalarAbsent({2, 3}, ASN_OCTET_STR),
        mib::scalarConstant({3, 1}, 7, ASN_GAUGE),
    },
};

}  // namespace

TEST(MibScalars, GetGetNextAndAbsentScalars) {
    agent_query::initAgent();
    ASSERT_EQ(mib_scalars_register(kGroup), 0);
    EXPECT_EQ(get(join(kScalars, {1, 1, 0})).integer, 35);
    EXPECT_EQ(get(join(kScalars, {2, 1, 0})).bytes, "seven");
    EXPECT_EQ(get(join(kScalars, {2, 2, 0})).bytes, std::string("\x01\x02\x00\x04", 4));
    long first = get(join(kScalars, {1, 2, 0})).integer;
    // No cache lies between: the function runs once for each GET, so two requests in a row differ
    // by exactly 1.
    EXPECT_EQ(get(join(kScalars, {1, 2, 0})).integer, first + 1) << "computed at each request";
    // Three names without an object: one lacking the closing 0, one going past it, and the absent
    // scalar under its correct name.
    for (const Oid& o :
         {join(kScalars, {1, 1}), join(kScalars, {1, 1, 0, 1}), join(kScalars, {2, 3, 0})}) {
        auto a = get(o);
        EXPECT_TRUE(a.type == SNMP_NOSUCHOBJECT || a.type == SNMP_NOSUCHINSTANCE) << int(a.type);
    }
    EXPECT_EQ(getNext(kScalars).name, join(kScalars, {1, 1, 0}));
    EXPECT_EQ(getNext(join(kScalars, {1, 1, 0})).name, join(kScalars, {1, 2, 0}));
    // The absent scalar is passed over.
    auto next = getNext(join(kScalars, {2, 2, 0}));
    EXPECT_EQ(next.name, join(kScalars, {3, 1, 0}));
    EXPECT_EQ(next.type, ASN_GAUGE);
    EXPECT_EQ(next.integer, 7);
    MibValue v;
    // Takes the name as the group lists it, without the closing 0 that requests carry.
    EXPECT_TRUE(mib_scalar_value(kGroup, {2, 1}, v));
    MibValue none;
    EXPECT_FALSE(mib_scalar_value(kGroup, {2, 3}, none));
    EXPECT_EQ(mib_scalars_unregister(kGroup), 0);
    auto gone = get(join(kScalars, {1, 1, 0}));
    EXPECT_NE(gone.type, ASN_INTEGER);
}
