// The host scalar group: header_generic matching through the group's variable handler.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/unit/agent_query.h"
#include "tests/unit/sim_root.h"
#include "zmtHost/zmtHost.h"

namespace {

using agent_query::Oid;

const Oid kBase = {1, 3, 6, 1, 4, 1, 61428, 11};

Oid full(const Oid& suffix) {
    Oid o = kBase;
    o.insert(o.end(), suffix.begin(), suffix.end());
    return o;
}

// The group registered once in this test binary.
void registerGroup() {
    static bool done = false;
    if (done) return;
    done = true;
    agent_query::initAgent();
    ASSERT_EQ(mib_scalars_register(zmtHostOs), 0);
}

struct Answer {
    bool found;
    Oid name;
    std::string value;
    long integer;
};

// A GET (exact) or GETNEXT through the agent's handler chain.
Answer ask(Oid request, int exact) {
    registerGroup();
    agent_query::Answer a = exact ? agent_query::get(request) : agent_query::getNext(request);
    bool found = a.type != SNMP_NOSUCHOBJECT && a.type != SNMP_NOSUCHINSTANCE &&
                 a.type != SNMP_ENDOFMIBVIEW && a.type != ASN_NULL;
    return {found, a.name, a.bytes, a.integer};
}

}  // namespace

TEST(ZmtHostScalars, TwentyScalarsInOidOrder) {
    ASSERT_EQ(zmtHostOs.scalars.size(), 20u);
    const MibScalar* s = zmtHostOs.scalars.begin();
    for (size_t i = 1; i < zmtHostOs.scalars.size(); ++i) {
        EXPECT_LT(snmp_oid_compare(s[i - 1].sub, s[i - 1].subLen, s[i].sub, s[i].subLen), 0) << i;
    }
}

TEST(ZmtHostScalars, HeaderGenericMatching) {
    struct Case {
        Oid request;
        int exact;
        bool found;
        Oid answered;  // for the found ones
    } cases[] = {
        {full({1, 2, 0}), 1, true, full({1, 2, 0})},     // exact instance
        {full({1, 2}), 1, false, {}},                    // exact without the instance
        {full({1, 2, 0, 1}), 1, false, {}},              // exact below the instance
        {full({1, 2}), 0, true, full({1, 2, 0})},        // next from the object
        {full({1, 1, 9}), 0, true, full({1, 2, 0})},     // next from lower
        {kBase, 0, true, full({1, 1, 0})},               // next from the base
        {full({1, 2, 0}), 0, true, full({1, 3, 0})},     // next from the instance itself
        {full({1, 2, 0, 5}), 0, true, full({1, 3, 0})},  // next from above
        {full({1, 3}), 0, true, full({1, 3, 0})},        // next from a later object
    };
    for (const auto& c : cases) {
        Answer a = ask(c.request, c.exact);
        EXPECT_EQ(a.found, c.found) << "case " << (&c - cases);
        if (!a.found) continue;
        EXPECT_EQ(a.name, c.answered) << "case " << (&c - cases);
    }
    EXPECT_EQ(ask(full({1, 2, 0}), 1).integer, 35);
}

TEST(ZmtHostScalars, NeverAnsweredObjectsHaveNoValue) {
    for (const Oid& o : {Oid{2, 6, 2}, Oid{2, 7, 1}, Oid{2, 11, 1}}) {
        Oid inst = full(o);
        inst.push_back(0);
        EXPECT_FALSE(ask(inst, 1).found);
        Answer next = ask(full(o), 0);  // a walk passes over it
        EXPECT_NE(next.name, inst);
    }
    // 2.6.2 and 2.7.1 sit between answered scalars: the walk goes on to 2.7.3.
    EXPECT_EQ(ask(full({2, 4, 2, 0}), 0).name, full({2, 7, 3, 0}));
}

TEST(ZmtHostScalars, FixedValues) {
    struct Case {
        Oid object;
        long integer;
    } ints[] = {{{1, 1}, 1}, {{1, 2}, 35}, {{1, 3}, 2}, {{2, 2, 5}, 3}, {{2, 4, 2}, 2}};
    for (const auto& c : ints) EXPECT_EQ(ask(full(c.object), 0).integer, c.integer);

    Answer data = ask(full({2, 8, 1}), 0);
    EXPECT_EQ(data.value, std::string("Generic Trap Data", 18));  // with its terminating zero
    EXPECT_EQ(ask(full({2, 10, 1}), 0).value.size(), 80u);
    EXPECT_EQ(ask(full({2, 10, 7}), 0).value.size(), 256u);
}

class ZmtHostIdentity : public SimRootTest {};

TEST_F(ZmtHostIdentity, EsxFlagFollowsTheUnameRelease) {
    struct Case {
        const char* release;
        long kind;
    } cases[] = {{"7.0.3", 25}, {"4.1.0-ESX", 24}, {"ESXi", 24}, {"esx", 25}};
    for (const auto& c : cases) {
        writeFile("/simdata/host.conf", std::string("sysname=VMkernel\nrelease=") + c.release);
        zmtHostIdentifyOs();
        EXPECT_EQ(ask(full({2, 2, 4}), 0).integer, c.kind) << c.release;
    }
    zmtHostIsEsx = 0;
}

TEST_F(ZmtHostIdentity, HostNameIsReadAtEachRequest) {
    writeFile("/simdata/host.conf", "nodename=first\n");
    EXPECT_EQ(ask(full({2, 2, 12}), 0).value, "first");
    writeFile("/simdata/host.conf", "nodename=second.example\n");
    EXPECT_EQ(ask(full({2, 2, 12}), 0).value, "second.example");
}
