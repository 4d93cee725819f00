// The host scalar group: header_generic matching through the group's variable handler.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/unit/sim_root.h"
#include "zmtHost/zmtHost.h"

namespace {

using Oid = std::vector<oid>;

const Oid kBase = {1, 3, 6, 1, 4, 1, 61428, 11};

// The variable as the library hands it to the handler: its full OID below the base.
struct variable varFor(const Oid& suffix) {
    for (const auto& v : zmtHostOs_variables) {
        if (Oid(v.name, v.name + v.namelen) != suffix) continue;
        struct variable out;
        std::memset(&out, 0, sizeof out);
        out.magic = v.magic;
        out.type = v.type;
        out.acl = v.acl;
        out.findVar = v.findVar;
        out.namelen = static_cast<u_char>(kBase.size() + suffix.size());
        std::copy(kBase.begin(), kBase.end(), out.name);
        std::copy(suffix.begin(), suffix.end(), out.name + kBase.size());
        return out;
    }
    ADD_FAILURE() << "no variable";
    return {};
}

Oid full(const Oid& suffix) {
    Oid o = kBase;
    o.insert(o.end(), suffix.begin(), suffix.end());
    return o;
}

int anyWrite(int, u_char*, u_char, size_t, u_char*, oid*, size_t) {
    return 0;
}

struct Answer {
    bool found;
    Oid name;
    std::string value;
    long integer;
    bool writable;
};

Answer ask(const Oid& variable, Oid request, int exact) {
    struct variable vp = varFor(variable);
    oid name[MAX_OID_LEN];
    std::copy(request.begin(), request.end(), name);
    size_t len = request.size();
    size_t varLen = 0;
    WriteMethod* write = anyWrite;  // header_generic clears it
    u_char* p = var_zmtHostOs(&vp, name, &len, exact, &varLen, &write);
    Answer a{p != nullptr, Oid(name, name + len), {}, 0, write != nullptr};
    if (p != nullptr) {
        a.value.assign(reinterpret_cast<char*>(p), varLen);
        if (vp.type == ASN_INTEGER) a.integer = *reinterpret_cast<long*>(p);
    }
    return a;
}

}  // namespace

TEST(ZmtHostScalars, TwentyVariablesInOidOrder) {
    ASSERT_EQ(std::size(zmtHostOs_variables), 20u);
    for (size_t i = 1; i < std::size(zmtHostOs_variables); ++i) {
        const auto& a = zmtHostOs_variables[i - 1];
        const auto& b = zmtHostOs_variables[i];
        EXPECT_LT(snmp_oid_compare(a.name, a.namelen, b.name, b.namelen), 0) << i;
    }
}

TEST(ZmtHostScalars, HeaderGenericMatching) {
    struct Case {
        Oid request;
        int exact;
        bool found;
    } cases[] = {
        {full({1, 2, 0}), 1, true},      // exact instance
        {full({1, 2}), 1, false},        // exact without the instance
        {full({1, 2, 0, 1}), 1, false},  // exact below the instance
        {full({1, 2}), 0, true},         // next from the object
        {full({1, 1, 9}), 0, true},      // next from lower
        {kBase, 0, true},                // next from the base
        {full({1, 2, 0}), 0, false},     // next from the instance itself
        {full({1, 2, 0, 5}), 0, false},  // next from above
        {full({1, 3}), 0, false},        // next from a later object
    };
    for (const auto& c : cases) {
        Answer a = ask({1, 2}, c.request, c.exact);
        EXPECT_EQ(a.found, c.found) << "case " << (&c - cases);
        if (!a.found) continue;
        EXPECT_EQ(a.name, full({1, 2, 0}));
        EXPECT_EQ(a.integer, 35);
        EXPECT_FALSE(a.writable);
    }
}

TEST(ZmtHostScalars, NeverAnsweredObjectsHaveNoValue) {
    for (const Oid& o : {Oid{2, 6, 2}, Oid{2, 7, 1}, Oid{2, 11, 1}}) {
        Oid inst = full(o);
        inst.push_back(0);
        EXPECT_FALSE(ask(o, inst, 1).found);
        EXPECT_FALSE(ask(o, full(o), 0).found);
    }
}

TEST(ZmtHostScalars, FixedValues) {
    struct Case {
        Oid object;
        long integer;
    } ints[] = {{{1, 1}, 1}, {{1, 2}, 35}, {{1, 3}, 2}, {{2, 2, 5}, 3}, {{2, 4, 2}, 2}};
    for (const auto& c : ints) EXPECT_EQ(ask(c.object, full(c.object), 0).integer, c.integer);

    Answer data = ask({2, 8, 1}, full({2, 8, 1}), 0);
    EXPECT_EQ(data.value, std::string("Generic Trap Data", 18));  // with its terminating zero
    EXPECT_EQ(ask({2, 10, 1}, full({2, 10, 1}), 0).value.size(), 80u);
    EXPECT_EQ(ask({2, 10, 7}, full({2, 10, 7}), 0).value.size(), 256u);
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
        EXPECT_EQ(ask({2, 2, 4}, full({2, 2, 4}), 0).integer, c.kind) << c.release;
    }
    zmtHostIsEsx = 0;
}

TEST_F(ZmtHostIdentity, HostNameIsReadAtEachRequest) {
    writeFile("/simdata/host.conf", "nodename=first\n");
    EXPECT_EQ(ask({2, 2, 12}, full({2, 2, 12}), 0).value, "first");
    writeFile("/simdata/host.conf", "nodename=second.example\n");
    EXPECT_EQ(ask({2, 2, 12}, full({2, 2, 12}), 0).value, "second.example");
}
