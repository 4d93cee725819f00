// Trap forwarding: the Notify-PDU decoder, the host's SNMP targets and vmk0 address, the
// SNMPv1 mapping and what goes to each target.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "notify_builder.h"
#include "platform/host_root.h"
#include "platform/trap_port.h"
#include "proxy/proxy_chan.h"
#include "proxy/trap_host.h"
#include "sim_root.h"

namespace {

using Oid = std::vector<uint32_t>;
const Oid kTestTrap = {1, 3, 6, 1, 4, 1, 61428, 0, 11003};
const Oid kSysName = {1, 3, 6, 1, 2, 1, 1, 5, 0};
const Oid kFlags = {1, 3, 6, 1, 4, 1, 61428, 11, 2, 11, 1, 0};

// Runs the decoder on a whole PDU. Through n the caller gets the decoder's result: the number of
// bindings walked, which includes those that do not end up in vbs.
trap_msg decode(const std::vector<uint8_t>& pdu, int* n = nullptr) {
    trap_msg m;
    int r = decode_notify(pdu.data(), pdu.size(), &m);
    if (n != nullptr) *n = r;
    return m;
}

// Holds copies of all that the sender was given, so the checks can run after send_trap_to_host has
// returned and its message is gone.
struct Sent {
    std::string target;
    int port;
    trap_msg msg;
    v1_trap_fields v1;
    std::string agentAddr;
};
std::vector<Sent> g_sent;

void record(const char* target, int port, const trap_msg& msg, const v1_trap_fields& v1,
            const char* agentAddr) {
    g_sent.push_back({target, port, msg, v1, agentAddr});
}

class TrapHostTest : public SimRootTest {
  protected:
    // The sender and the host settings are process-wide, so each test sets both before it sends
    // anything. Tests that need other targets replace the settings with a further trap_host_set.
    void SetUp() override {
        SimRootTest::SetUp();
        g_sent.clear();
        trap_set_sender(record);
        host_snmp_conf conf;
        parse_host_snmp_conf("<enable>true</enable>\n<targets>127.0.0.1@162/public</targets>\n",
                             &conf);
        trap_host_set(conf, "192.168.40.20");
    }
    void TearDown() override {
        trap_set_sender(nullptr);
        trap_host_set(host_snmp_conf{}, "");
        SimRootTest::TearDown();
    }
};

TEST(NotifyDecode, UpTimeAndTrapOidAreTakenOut) {
    NotifyBuilder b;
    b.upTime(1234).trapOid(kTestTrap).integer(2, kFlags, 7);
    int n = 0;
    trap_msg m = decode(b.pdu(), &n);
    // Three bindings are walked, but the time stamp and the trap OID move to fields of their own,
    // so only the integer is left in vbs.
    EXPECT_EQ(n, 3);
    EXPECT_EQ(m.timeStamp, 1234u);
    EXPECT_STREQ(m.trapOid, "1.3.6.1.4.1.61428.0.11003");
    EXPECT_EQ(m.trapOidSubids, kTestTrap);
    ASSERT_EQ(m.vbs.size(), 1u);
    EXPECT_STREQ(m.vbs[0].name, "1.3.6.1.4.1.61428.11.2.11.1.0");
    EXPECT_EQ(m.vbs[0].kind, TrapVbKind::Integer);
    EXPECT_EQ(m.vbs[0].value, 7u);
}

TEST(NotifyDecode, ValueTypes) {
    struct Case {
        const char* what;
        NotifyBuilder b;
        TrapVbKind kind;
        uint32_t value;
        std::string bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"Counter32 as INTEGER", NotifyBuilder().integer(65, kFlags, 0xFFFFFFFE),
                     TrapVbKind::Integer, 0xFFFFFFFE, ""});
    cases.push_back({"Gauge32 as INTEGER", NotifyBuilder().integer(66, kFlags, 42),
                     TrapVbKind::Integer, 42, ""});
    cases.push_back(
        {"TimeTicks", NotifyBuilder().integer(67, kFlags, 99), TrapVbKind::TimeTicks, 99, ""});
    cases.push_back({"OCTET STRING", NotifyBuilder().string(4, kSysName, "esx-01"),
                     TrapVbKind::OctetString, 0, "esx-01"});
    // The length of 5 is passed because a plain literal would end at its zero byte. The decoder
    // gets all five bytes and keeps the text up to the zero, "ab".
    cases.push_back({"zero byte inside",
                     NotifyBuilder().string(4, kSysName, std::string("ab\0cd", 5)),
                     TrapVbKind::OctetString, 0, "ab"});
    cases.push_back({"Opaque as OCTET STRING", NotifyBuilder().string(68, kSysName, "xyz"),
                     TrapVbKind::OctetString, 0, "xyz"});
    cases.push_back({"IpAddress",
                     NotifyBuilder().string(64, kSysName, std::string("\x0a\0\0\x07", 4)),
                     TrapVbKind::IpAddress, 0, std::string("\x0a\0\0\x07", 4)});
    for (Case& c : cases) {
        trap_msg m = decode(c.b.pdu());
        ASSERT_EQ(m.vbs.size(), 1u) << c.what;
        EXPECT_EQ(m.vbs[0].kind, c.kind) << c.what;
        EXPECT_EQ(m.vbs[0].value, c.value) << c.what;
        EXPECT_EQ(m.vbs[0].bytes, c.bytes) << c.what;
    }
}

TEST(NotifyDecode, OctetStringOfFiveTakesThreeFillBytes) {
    NotifyBuilder b;
    b.string(4, kSysName, "abcde");
    // 12 + 4 * n_subid + 5 + 3 fill bytes; sysName.0 is 1.3.6.1.2 and four sub-identifiers.
    EXPECT_EQ(b.payload(), 12u + 4 * 4 + 8);
    // This binding starts at byte 36 of the payload. A decoder that forgot the three fill bytes
    // would look for it at 33 and misread its type and name.
    b.integer(2, kFlags, 5);
    trap_msg m = decode(b.pdu());
    ASSERT_EQ(m.vbs.size(), 2u);
    EXPECT_EQ(m.vbs[0].bytes, "abcde");
    EXPECT_EQ(m.vbs[1].value, 5u);
}

TEST(NotifyDecode, SpecialBindingsAndLookAlikes) {
    const Oid community = {1, 3, 6, 1, 6, 3, 18, 1, 4, 0};
    NotifyBuilder b;
    b.string(4, community, "public")
        .string(4, {1, 3, 6, 1, 2, 1, 1, 3, 0}, "not a time stamp")  // sysUpTime, wrong type
        .integer(2, {1, 3, 6, 1, 2, 1, 1, 31, 0}, 5)                 // not sysUpTime
        .trapOid(kTestTrap);
    trap_msg m = decode(b.pdu());
    EXPECT_EQ(m.timeStamp, 0u);
    ASSERT_EQ(m.vbs.size(), 2u);
    EXPECT_STREQ(m.vbs[0].name, "1.3.6.1.2.1.1.3.0");
    EXPECT_STREQ(m.vbs[1].name, "1.3.6.1.2.1.1.31.0");
}

TEST(NotifyDecode, OidValuesAndPrefixZero) {
    NotifyBuilder b;
    b.oidValue({1, 3, 6, 1, 6, 3, 1, 1, 4, 3, 0}, {1, 3, 6, 1, 4, 1, 61428}, false);
    b.head(2, {1, 3, 6, 1, 4, 1, 61428, 9}, false);
    std::vector<uint8_t> value;
    // head writes no value, so the integer's four bytes are appended by hand.
    NotifyBuilder::u32(value, 3);
    b.raw(value);
    trap_msg m = decode(b.pdu());
    ASSERT_EQ(m.vbs.size(), 2u);
    EXPECT_EQ(m.vbs[0].kind, TrapVbKind::Oid);
    EXPECT_EQ(m.vbs[0].oidValue, (Oid{1, 3, 6, 1, 4, 1, 61428}));
    EXPECT_STREQ(m.vbs[1].name, "1.3.6.1.4.1.61428.9");
}

// Null and the types 128 to 130 carry no data, and Counter64 carries 8 bytes. All five are counted
// but not stored, which gives 6 with the integer. A wrong length for one of them would shift the
// integer's start, and its 9 would be lost.
TEST(NotifyDecode, UndecodedTypesAreSteppedOverByTheirLength) {
    NotifyBuilder b;
    b.head(5, kSysName);   // Null: no data
    b.head(70, kSysName);  // Counter64: 8 bytes
    std::vector<uint8_t> c64(8, 0xAB);
    b.raw(c64);
    for (uint16_t t : {128, 129, 130}) b.head(t, kSysName);
    b.integer(2, kFlags, 9);
    int n = 0;
    trap_msg m = decode(b.pdu(), &n);
    EXPECT_EQ(n, 6);
    ASSERT_EQ(m.vbs.size(), 1u);
    EXPECT_EQ(m.vbs[0].value, 9u);
}

// The length of an unknown type's data is not known, so the start of the next binding cannot be
// found. Decoding stops there and keeps what came before: the 1 stays, the 3 is not reached.
TEST(NotifyDecode, UnknownTypeEndsTheDecoding) {
    NotifyBuilder b;
    b.integer(2, kFlags, 1).integer(99, kFlags, 2).integer(2, kFlags, 3);
    trap_msg m = decode(b.pdu());
    ASSERT_EQ(m.vbs.size(), 1u);
    EXPECT_EQ(m.vbs[0].value, 1u);
}

// Two limits apply at once, the bytes received and the length the header claims, and the smaller
// one has to win.
TEST(NotifyDecode, BoundedByBytesAndPayloadLength) {
    NotifyBuilder b;
    b.integer(2, kFlags, 1).string(4, kSysName, "abcdefgh").integer(2, kFlags, 3);
    std::vector<uint8_t> pdu = b.pdu();
    // payload_length beyond the bytes received: every cut decodes only whole bindings.
    for (size_t cut = 0; cut < pdu.size(); ++cut) {
        std::vector<uint8_t> part(pdu.begin(), pdu.begin() + static_cast<long>(cut));
        trap_msg m;
        int n = decode_notify(part.data(), part.size(), &m);
        // The header takes 20 bytes, and anything shorter gives -1. From 20 on the result depends
        // on the cut, but the third binding is never whole, so at most two can be stored.
        if (cut < 20) {
            EXPECT_EQ(n, -1);
        } else {
            EXPECT_LE(m.vbs.size(), 2u) << cut;
        }
    }
    // payload_length shorter than the bytes: what follows it is not read.
    trap_msg m = decode(b.pdu(static_cast<long>(b.payload() - 28)));
    EXPECT_EQ(m.vbs.size(), 2u);
    // A string length beyond the packet.
    NotifyBuilder bad;
    bad.head(4, kSysName);
    std::vector<uint8_t> len;
    // The string's data would start at byte 48 of the PDU. Added in 32 bits, 48 and 0xFFFFFFF0
    // wrap to 32, which would pass a plain end check, so the length has to be compared without
    // such a sum.
    NotifyBuilder::u32(len, 0xFFFFFFF0u);
    bad.raw(len);
    EXPECT_TRUE(decode(bad.pdu()).vbs.empty());
}

// The name needs 17 characters for its first seven numbers and 33 times 11 for the rest, 380 in
// all. It is dropped rather than cut, since a shortened OID would name another object, and the
// binding after it is still decoded.
TEST(NotifyDecode, TextsLongerThanTheirBufferDropTheBinding) {
    Oid longName = {1, 3, 6, 1, 4, 1, 61428};
    while (longName.size() < 40) longName.push_back(4000000000u);  // 11 characters each
    NotifyBuilder b;
    b.integer(2, longName, 1).integer(2, kFlags, 2);
    trap_msg m = decode(b.pdu());
    ASSERT_EQ(m.vbs.size(), 1u);
    EXPECT_EQ(m.vbs[0].value, 2u);
}

// A disabled host ends with no targets even if some are listed. The list holds three, filled in
// order across several targets lines, whether they come before or after the enable line. An entry
// without an at sign, a line without its closing tag and an address of 34 characters are skipped;
// a valid entry after the long address still counts.
TEST(HostSnmpConf, EnableAndTargets) {
    struct Case {
        const char* text;
        int enabled;
        std::vector<std::string> targets;
    } cases[] = {
        {"<enable>false</enable>\n<targets>10.0.0.1@162/public</targets>\n", 0, {}},
        {"<enable>true</enable>\n", 1, {}},
        {"<enable>true</enable>\n<targets>192.168.1.10@1162/private</targets>\n",
         1,
         {"192.168.1.10"}},
        {"<enable>true</enable>\n<targets>a@1/x;b@2/y;c@3/z;d@4/w</targets>\n", 1, {"a", "b", "c"}},
        {"<targets>a@1/x;b@2/y</targets>\n<enable>true</enable>\n<targets>c@3/z;d@4/w</targets>\n",
         1,
         {"a", "b", "c"}},
        {"<enable>true</enable>\n<targets>a@1/x;no-at-sign</targets>\n", 1, {"a"}},
        {"<enable>true</enable>\n<targets>a@1/x</targets>\n<targets>b@2/y\n", 1, {"a"}},
        {"<enable>true</enable>\n<targets>0123456789012345678901234567890123@1/x;b@2/y</targets>\n",
         1,
         {"b"}},
    };
    for (const Case& c : cases) {
        // A new object for each case, because the parser adds targets to those already there, as
        // the case with two targets lines shows.
        host_snmp_conf conf;
        parse_host_snmp_conf(c.text, &conf);
        EXPECT_EQ(conf.enabled, c.enabled) << c.text;
        ASSERT_EQ(conf.targetCount, static_cast<int>(c.targets.size())) << c.text;
        for (size_t i = 0; i < c.targets.size(); ++i) {
            EXPECT_EQ(conf.targets[i], c.targets[i]) << c.text;
        }
    }
}

TEST_F(TrapHostTest, SnmpEnabledReadsTheHostFile) {
    EXPECT_EQ(snmpEnabled(), 0);  // no file
    mkdir(path("/etc/vmware").c_str(), 0755);
    // Each tag stands on a line of its own. snmpEnabled looks at the file again on each call, as
    // the answer changes from 0 to 1 within the process, and host_snmp then gives the settings it
    // read.
    writeFile(
        "/etc/vmware/snmp.xml",
        "<config><snmpSettings>\n<enable>true</enable>\n"
        "<targets>127.0.0.1@162/public;127.0.0.2@162/x</targets>\n</snmpSettings></config>\n");
    EXPECT_EQ(snmpEnabled(), 1);
    EXPECT_EQ(host_snmp().targetCount, 2);
    EXPECT_STREQ(host_snmp().targets[1], "127.0.0.2");
}

TEST(HostAddress, Vmk0FromTheIpv4Listing) {
    const char* listing =
        "Name  IPv4 Address   IPv4 Netmask   IPv4 Broadcast  Address Type  Gateway       DHCP DNS\n"
        "----  -------------  -------------  --------------  ------------  ------------  --------\n"
        "vmk1  10.10.20.11    255.255.255.0  10.10.20.255    STATIC        0.0.0.0          false\n"
        "vmk0  192.168.40.20  255.255.255.0  192.168.40.255  STATIC        192.168.40.1     "
        "false\n";
    char addr[kTrapAddrLen];
    EXPECT_EQ(parse_vmk0_address(listing, addr, sizeof addr), 0);
    EXPECT_STREQ(addr, "192.168.40.20");
    EXPECT_EQ(
        parse_vmk0_address("Name  IPv4 Address\n----  ----\nvmk1  10.0.0.1\n", addr, sizeof addr),
        -1);
    // A miss empties the buffer, so the address from the call before cannot be taken for a fresh
    // result.
    EXPECT_STREQ(addr, "");
    // The title lines are never taken for an interface.
    EXPECT_EQ(parse_vmk0_address("vmk0 1.2.3.4\nvmk0 5.6.7.8\n", addr, sizeof addr), -1);
}

// An enterprise trap gives its last number as specific with generic 6, and a zero just before it
// is dropped: 61428.0.11003 becomes 61428 and 11003, while 61428.7.18012 keeps the 7. The standard
// traps 1.3.6.1.6.3.1.1.5.n become generic n - 1, so 5.3 gives 2; 5.7 lies past them and becomes
// generic 6, specific 7.
TEST(TrapMapping, SnmpV2ToV1) {
    struct Case {
        Oid trapOid;
        std::vector<trap_vb> vbs;
        int result;
        Oid enterprise;
        long generic, specific;
    };
    // A snmpTrapEnterprise binding, where there is one, supplies the enterprise of a standard trap
    // in place of the trap OID's own parent.
    trap_vb ent{};
    std::snprintf(ent.name, sizeof ent.name, "1.3.6.1.6.3.1.1.4.3.0");
    ent.kind = TrapVbKind::Oid;
    ent.oidValue = {1, 3, 6, 1, 4, 1, 61428, 11};
    Case cases[] = {
        {kTestTrap, {}, 0, {1, 3, 6, 1, 4, 1, 61428}, 6, 11003},
        {{1, 3, 6, 1, 4, 1, 61428, 7, 18012}, {}, 0, {1, 3, 6, 1, 4, 1, 61428, 7}, 6, 18012},
        {{1, 3, 6, 1, 6, 3, 1, 1, 5, 1}, {}, 0, {1, 3, 6, 1, 6, 3, 1, 1, 5}, 0, 0},
        {{1, 3, 6, 1, 6, 3, 1, 1, 5, 3}, {ent}, 0, {1, 3, 6, 1, 4, 1, 61428, 11}, 2, 0},
        {{1, 3, 6, 1, 6, 3, 1, 1, 5, 7}, {}, 0, {1, 3, 6, 1, 6, 3, 1, 1, 5}, 6, 7},
        {{}, {}, -1, {}, 0, 0},
        {{1, 0, 5}, {}, -1, {1}, 6, 5},
    };
    for (const Case& c : cases) {
        trap_msg m;
        m.trapOidSubids = c.trapOid;
        // The message holds the trap OID both as numbers and as text, so the text is built from
        // the numbers to keep the two in step.
        std::string text;
        for (uint32_t s : c.trapOid) text += (text.empty() ? "" : ".") + std::to_string(s);
        std::snprintf(m.trapOid, sizeof m.trapOid, "%s", text.c_str());
        m.vbs = c.vbs;
        v1_trap_fields v1;
        EXPECT_EQ(map_v2_to_v1(m, &v1), c.result) << text;
        // On -1 the fields are not compared, so the enterprise and numbers listed for {1, 0, 5}
        // have no effect. There the enterprise would shrink to the single number 1.
        if (c.result != 0) continue;
        EXPECT_EQ(v1.enterprise, c.enterprise) << text;
        EXPECT_EQ(v1.generic, c.generic) << text;
        EXPECT_EQ(v1.specific, c.specific) << text;
    }
}

TEST_F(TrapHostTest, OneTrapPerTarget) {
    host_snmp_conf conf;
    parse_host_snmp_conf(
        "<enable>true</enable>\n<targets>127.0.0.1@1162/private;127.0.0.2@162/public;"
        "127.0.0.3@162/a;127.0.0.4@162/b</targets>\n",
        &conf);
    trap_host_set(conf, "192.168.40.20");
    NotifyBuilder b;
    b.upTime(1234)
        .trapOid(kTestTrap)
        .integer(2, kFlags, 4)
        .string(4, {1, 3, 6, 1, 6, 3, 18, 1, 4, 0}, "secret");
    std::vector<uint8_t> pdu = b.pdu();
    EXPECT_EQ(send_trap_to_host(pdu.data(), static_cast<int>(pdu.size())), 0);
    // Four targets are configured and the first three are served.
    ASSERT_EQ(g_sent.size(), 3u);
    const char* want[] = {"127.0.0.1", "127.0.0.2", "127.0.0.3"};
    for (size_t i = 0; i < 3; ++i) {
        const Sent& s = g_sent[i];
        EXPECT_EQ(s.target, want[i]);
        // The port written in the target is not used: the first target says 1162, yet its trap
        // goes to 162.
        EXPECT_EQ(s.port, 162);
        EXPECT_EQ(s.agentAddr, "192.168.40.20");
        EXPECT_EQ(s.msg.timeStamp, 1234u);
        EXPECT_STREQ(s.msg.trapOid, "1.3.6.1.4.1.61428.0.11003");
        ASSERT_EQ(s.msg.vbs.size(), 1u);  // the community binding never goes out
        EXPECT_EQ(s.msg.vbs[0].value, 4u);
        EXPECT_EQ(s.v1.specific, 11003);
    }
}

TEST_F(TrapHostTest, ResetAnnouncedByTrapOid) {
    // The digits 6061 are looked for anywhere in the OID's text, not as one whole number. So
    // 160610 counts as a reset too, while 606.1 does not, because the dot splits the digits.
    struct Case {
        Oid trapOid;
        int result;
    } cases[] = {
        {{1, 3, 6, 1, 4, 1, 6061, 0, 1}, 1},       {{1, 3, 6, 1, 4, 1, 61428, 0, 6061}, 1},
        {{1, 3, 6, 1, 4, 1, 61428, 0, 160610}, 1}, {{1, 3, 6, 1, 4, 1, 61428, 0, 11003}, 0},
        {{1, 3, 6, 1, 4, 1, 606, 1}, 0},
    };
    for (const Case& c : cases) {
        NotifyBuilder b;
        b.upTime(1).trapOid(c.trapOid);
        std::vector<uint8_t> pdu = b.pdu();
        EXPECT_EQ(send_trap_to_host(pdu.data(), static_cast<int>(pdu.size())), c.result);
    }
    // Also without targets, and the trap is sent all the same where there are.
    EXPECT_EQ(g_sent.size(), 5u);
    // Enabled but with no target: the reset must still be reported, because the caller acts on the
    // result and not on what was sent.
    trap_host_set(
        [] {
            host_snmp_conf c;
            c.enabled = 1;
            return c;
        }(),
        "");
    NotifyBuilder b;
    b.trapOid({1, 3, 6, 1, 4, 1, 6061, 0, 1});
    std::vector<uint8_t> pdu = b.pdu();
    EXPECT_EQ(send_trap_to_host(pdu.data(), static_cast<int>(pdu.size())), 1);
    EXPECT_EQ(g_sent.size(), 5u);
}

TEST_F(TrapHostTest, NothingSentWhenDisabledOrWithoutTrapOid) {
    NotifyBuilder b;
    b.upTime(5).integer(2, kFlags, 1);
    std::vector<uint8_t> pdu = b.pdu();
    // Without a trap OID there is nothing to announce, so the bindings are dropped even though a
    // target is set.
    EXPECT_EQ(send_trap_to_host(pdu.data(), static_cast<int>(pdu.size())), 0);
    EXPECT_TRUE(g_sent.empty());
    trap_host_set(host_snmp_conf{}, "");
    NotifyBuilder t;
    t.trapOid({1, 3, 6, 1, 4, 1, 6061, 0, 1});
    pdu = t.pdu();
    // When SNMP is disabled even a reset OID gives 0, unlike a host that is enabled but has no
    // targets.
    EXPECT_EQ(send_trap_to_host(pdu.data(), static_cast<int>(pdu.size())), 0);
    EXPECT_TRUE(g_sent.empty());
}

TEST_F(TrapHostTest, SimulatedHostSendsOnlyToLoopback) {
    host_snmp_conf conf;
    parse_host_snmp_conf(
        "<enable>true</enable>\n<targets>10.0.0.5@162/p;127.0.0.9@162/p;localhost@162/p</"
        "targets>\n",
        &conf);
    trap_host_set(conf, "");
    NotifyBuilder b;
    b.trapOid(kTestTrap);
    std::vector<uint8_t> pdu = b.pdu();
    send_trap_to_host(pdu.data(), static_cast<int>(pdu.size()));
    ASSERT_EQ(g_sent.size(), 2u);
    EXPECT_EQ(g_sent[0].target, "127.0.0.9");
    EXPECT_EQ(g_sent[1].target, "localhost");
    EXPECT_FALSE(hostTrapTargetAllowed("192.168.40.9"));
    // The address has to match to its end; a loopback address with something behind it is refused.
    EXPECT_FALSE(hostTrapTargetAllowed("127.0.0.1x"));
    EXPECT_TRUE(hostTrapTargetAllowed("::1"));
    // The root is cached, so a change of the variable takes effect only after hostRootReload.
    // Without a root the host counts as real and other addresses are allowed. The root is set
    // again at the end because TearDown and later code rely on it.
    unsetenv("ORU_HOST_ROOT");
    hostRootReload();
    EXPECT_TRUE(hostTrapTargetAllowed("192.168.40.9"));
    setenv("ORU_HOST_ROOT", root_.c_str(), 1);
    hostRootReload();
}

// The port variable is read on each call, so it needs no reload, but the root does. 99999 is above
// the highest port, 65535, and falls back to 162. Without a simulated root the variable has no
// effect, and 162 is used again.
TEST_F(TrapHostTest, TrapPortOnlySimulationsMove) {
    EXPECT_EQ(hostTrapPort(), 162);
    setenv("ORU_SIM_HOST_TRAP_PORT", "16200", 1);
    EXPECT_EQ(hostTrapPort(), 16200);
    setenv("ORU_SIM_HOST_TRAP_PORT", "99999", 1);
    EXPECT_EQ(hostTrapPort(), 162);
    setenv("ORU_SIM_HOST_TRAP_PORT", "16200", 1);
    unsetenv("ORU_HOST_ROOT");
    hostRootReload();
    EXPECT_EQ(hostTrapPort(), 162);
    unsetenv("ORU_SIM_HOST_TRAP_PORT");
    setenv("ORU_HOST_ROOT", root_.c_str(), 1);
    hostRootReload();
}

}  // namespace
