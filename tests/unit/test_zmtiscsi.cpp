// The iSCSI listings as records (the host's own text), and the session and connection rows
// following the lists: events, first load, index clashes.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "agent/mib_table.h"
#include "zmtiScsi/iscsi_parse.h"
#include "zmtiScsi/zmtiScsi.h"

namespace {

const char kAdapterList[] =
    "Adapter  Driver     State   UID                                    Description\n"
    "-------  ---------  ------  -------------------------------------  ----------------------\n"
    "vmhba64  iscsi_vmk  online  iqn.1998-01.com.vmware:esx01-4c2a7e1f  iSCSI Software Adapter\n";

const char kSession[] =
    "vmhba64,iqn.2005-10.com.vantrel.san:array1.lun1,00023d000002\n"
    "   Adapter: vmhba64\n"
    "   Target: iqn.2005-10.com.vantrel.san:array1.lun1\n"
    "   ISID: 00023d000002\n"
    "   TargetPortalGroupTag: 2\n"
    "   AuthenticationMethod: chap\n"
    "   DataPduInOrder: true\n"
    "   DataSequenceInOrder: false\n"
    "   DefaultTime2Retain: 0\n"
    "   DefaultTime2Wait: 2\n"
    "   ErrorRecoveryLevel: 1\n"
    "   FirstBurstLength: 65536\n"
    "   ImmediateData: false\n"
    "   InitialR2T: true\n"
    "   MaxBurstLength: 1048576\n"
    "   MaxConnections: 2\n"
    "   MaxOutstandingR2T: 4\n"
    "   TSIH: 5\n"
    "\n";

std::string connection(const char* isid, int cid, const char* local, const char* state) {
    return std::string("vmhba64,iqn.t,") + isid + "," + std::to_string(cid) +
           "\n"
           "   Adapter: vmhba64\n"
           "   Target: iqn.t\n"
           "   ISID: " +
           isid +
           "\n"
           "   CID: " +
           std::to_string(cid) +
           "\n"
           "   DataDigest: NONE\n"
           "   HeaderDigest: CRC32C\n"
           "   IFMarker: true\n"
           "   IFMarkerInterval: 0\n"
           "   MaxRecvDataSegmentLength: 131072\n"
           "   MaxTransmitDataSegmentLength: 65536\n"
           "   OFMarker: false\n"
           "   OFMarkerInterval: 0\n"
           "   ConnectionAddress: 192.168.41.21\n"
           "   RemoteAddress: 192.168.41.21\n"
           "   LocalAddress: " +
           local +
           "\n"
           "   SessionCreateTime: 12/20/26 21:04:11\n"
           "   ConnectionCreateTime: 12/20/26 21:04:11\n"
           "   ConnectionStartTime: 12/20/26 21:04:11\n"
           "   State: " +
           state + "\n\n";
}

IscsiHba hba(const char* name, uint32_t index) {
    IscsiHba h{};
    std::strcpy(h.name, name);
    h.index = index;
    return h;
}

TEST(IscsiParse, AdapterList) {
    std::string_view text = kAdapterList;
    size_t nl = text.find('\n');
    int col = iscsi_description_column(text.substr(0, nl));
    EXPECT_EQ(col, 67);
    IscsiAdapterLine a;
    std::string_view line = text.substr(text.rfind('\n', text.size() - 2) + 1);
    line.remove_suffix(1);
    ASSERT_TRUE(iscsi_parse_adapter_line(line, col, &a));
    EXPECT_EQ(a.name, "vmhba64");
    EXPECT_EQ(a.driver, "iscsi_vmk");
    EXPECT_EQ(a.link, "online");
    EXPECT_EQ(a.identifier, "iqn.1998-01.com.vmware:esx01-4c2a7e1f");
    EXPECT_EQ(a.description, "iSCSI Software Adapter");
    EXPECT_FALSE(iscsi_parse_adapter_line("vmhba64 iscsi_vmk online", col, &a));
    EXPECT_EQ(iscsi_description_column("Adapter Driver State UID"), -1);
}

TEST(IscsiParse, DescriptionColumnAt40) {
    std::string header = std::string(40, ' ');
    header.replace(0, 7, "Adapter");
    header += "Description";
    std::string line = "vmhba65  bnx2i  offline  iqn.x:y        Broadcom iSCSI Adapter #2";
    ASSERT_EQ(iscsi_description_column(header), 40);
    IscsiAdapterLine a;
    ASSERT_TRUE(iscsi_parse_adapter_line(line, 40, &a));
    EXPECT_EQ(a.description, line.substr(40));
    // A line that ends before the column has no description.
    ASSERT_TRUE(iscsi_parse_adapter_line("a b c d", 40, &a));
    EXPECT_TRUE(a.description.empty());
}

TEST(IscsiParse, AdapterGet) {
    const char text[] =
        "vmhba64\n   Name: iqn.x\n   Alias:\n   Vendor: VMware Inc\n   Model: m\n"
        "   Description: d\n   Serial Number:\n   Hardware Version:\n   Asic Version:\n"
        "   Firmware Version:\n   Option Rom Version:\n   Driver Name: iscsi_vmk\n"
        "   Driver Version: 7.0.3 build\n   TCP Protocol Supported: false\n";
    char vendor[128] = "", version[128] = "";
    iscsi_parse_adapter_get(text, "vmhba64", vendor, sizeof vendor, version, sizeof version);
    EXPECT_STREQ(vendor, "VMware Inc");
    EXPECT_STREQ(version, "7.0.3");
    // Lines out of place are not taken.
    char v2[128] = "", d2[128] = "";
    iscsi_parse_adapter_get("vmhba64\n   Vendor: X\n", "vmhba64", v2, sizeof v2, d2, sizeof d2);
    EXPECT_STREQ(v2, "");
    iscsi_parse_adapter_get(text, "vmhba99", v2, sizeof v2, d2, sizeof d2);
    EXPECT_STREQ(v2, "");
}

TEST(IscsiParse, Portals) {
    IscsiHba hbas[] = {hba("vmhba64", 1), hba("vmhba65", 2)};
    const char text[] =
        "Adapter  Target  IP  Port  Tpgt\n"
        "-------  ------  --  ----  ----\n"
        "vmhba65  iqn.a   192.168.40.21  3260  1\n"
        "vmhba64  iqn.b   fe80::1  3261  7\n"
        "vmhba70  iqn.c   10.0.0.1  3260  1\n"
        "short line\n";
    std::vector<IscsiPortal> p;
    iscsi_parse_portals(text, hbas, 2, p);
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].hbaIndex, 2u);
    EXPECT_EQ(p[0].index, 1u);
    EXPECT_EQ(p[0].addressType, 1);
    EXPECT_EQ(p[0].port, 3260);
    EXPECT_EQ(p[1].addressType, 2);
    EXPECT_EQ(p[1].tpgt, 7);
    EXPECT_EQ(p[2].hbaIndex, 0u);  // no such adapter
}

TEST(IscsiParse, SessionsByPosition) {
    IscsiHba hbas[] = {hba("vmhba64", 1)};
    std::vector<IscsiSession> s;
    iscsi_parse_sessions(std::string(kSession) + kSession, hbas, 1, s);
    ASSERT_EQ(s.size(), 2u);
    const IscsiSession& a = s[0];
    EXPECT_EQ(a.hbaIndex, 1u);
    EXPECT_EQ(a.instance, 1u);
    EXPECT_EQ(s[1].index, 2u);
    EXPECT_STREQ(a.target, "iqn.2005-10.com.vantrel.san:array1.lun1");
    EXPECT_STREQ(a.sessionId, "00023d000002");
    EXPECT_EQ(a.line6, 1);
    EXPECT_EQ(a.line7, 2);
    EXPECT_EQ(a.line10, 1);
    EXPECT_EQ(a.line12, 2);
    EXPECT_EQ(a.line13, 1);
    EXPECT_EQ(a.line14, 1048576);
    EXPECT_EQ(a.line16, 4);
    EXPECT_EQ(a.line17, 5);
}

TEST(IscsiParse, ConnectionsByPosition) {
    IscsiHba hbas[] = {hba("vmhba64", 1)};
    std::vector<IscsiSession> sessions;
    iscsi_parse_sessions(kSession, hbas, 1, sessions);
    std::vector<IscsiConnection> c;
    iscsi_parse_connections(connection("00023d000002", 1, "fe80::11", "logged_in") +
                                connection("00023d000009", 0, "192.168.41.12", "free"),
                            hbas, 1, sessions, c);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].sessionIndex, 1u);
    EXPECT_EQ(c[1].sessionIndex, 0u);  // no such session
    EXPECT_EQ(c[1].index, 2u);
    EXPECT_EQ(c[0].line4, 1);
    EXPECT_EQ(c[0].line5, 1);
    EXPECT_EQ(c[0].line6, 4);
    EXPECT_EQ(c[0].line7, 1);
    EXPECT_EQ(c[0].line9, 131072);
    EXPECT_EQ(c[0].line10, 65536);
    EXPECT_EQ(c[0].line11, 2);
    EXPECT_STREQ(c[0].address14, "192.168.41.21");
    EXPECT_EQ(c[0].type14, 1);
    EXPECT_STREQ(c[0].address15, "fe80::11");
    EXPECT_EQ(c[0].type15, 2);
    EXPECT_EQ(c[0].state, 2);
    EXPECT_EQ(c[1].state, 0);
}

TEST(IscsiParse, Garbage) {
    IscsiHba hbas[] = {hba("vmhba64", 1)};
    std::vector<IscsiSession> s;
    iscsi_parse_sessions("no record here\n\n   Target: x\n", hbas, 1, s);
    EXPECT_TRUE(s.empty());
    iscsi_parse_sessions("Adapter:\n", hbas, 1, s);  // a record without a value
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].hbaIndex, 0u);
    std::vector<IscsiConnection> c;
    iscsi_parse_connections(std::string(5000, 'x') + "\n   Adapter: vmhba64\n", hbas, 1, s, c);
    ASSERT_EQ(c.size(), 1u);
}

class IscsiRows : public ::testing::Test {
  protected:
    void SetUp() override {
        netsnmp_container_init_list();
        container_ = netsnmp_container_find("test_iscsi:table_container");
        ASSERT_NE(container_, nullptr);
    }
    void TearDown() override {
        mib_table_clear(container_);
        CONTAINER_FREE(container_);
    }
    static IscsiConnection conn(uint32_t session, uint32_t index, const char* isid, long cid) {
        IscsiConnection c{};
        std::strcpy(c.hbaName, "vmhba64");
        std::strcpy(c.target, "iqn.t");
        std::strcpy(c.sessionId, isid);
        c.hbaIndex = 1;
        c.instance = 1;
        c.sessionIndex = session;
        c.index = index;
        c.line4 = cid;
        return c;
    }
    // The rows' indexes as "h.i.s.c".
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        netsnmp_iterator* it = CONTAINER_ITERATOR(container_);
        for (void* p = ITERATOR_FIRST(it); p != nullptr; p = ITERATOR_NEXT(it)) {
            auto* e = static_cast<zmtiScsiConnectionEntry*>(p);
            std::string s;
            for (oid i : e->index) s += (s.empty() ? "" : ".") + std::to_string(i);
            out.push_back(s + "=" + e->sessionId + "/" + std::to_string(e->line4));
        }
        ITERATOR_RELEASE(it);
        return out;
    }
    std::vector<long> merge(std::vector<IscsiConnection> records, bool first) {
        std::vector<IscsiConnectionEvent> events;
        iscsi_connections_merge(container_, records, first, events);
        std::vector<long> codes;
        for (auto& e : events) codes.push_back(e.specific);
        return codes;
    }
    netsnmp_container* container_ = nullptr;
};

TEST_F(IscsiRows, ConnectionsComeAndGo) {
    EXPECT_TRUE(merge({conn(1, 1, "a", 0), conn(2, 2, "b", 0)}, true).empty());
    EXPECT_EQ(rows(), (std::vector<std::string>{"1.1.1.1=a/0", "1.1.2.2=b/0"}));
    // Nothing changed: no event.
    EXPECT_TRUE(merge({conn(1, 1, "a", 0), conn(2, 2, "b", 0)}, false).empty());
    // One goes: one 169002.
    EXPECT_EQ(merge({conn(1, 1, "a", 0)}, false), (std::vector<long>{169002}));
    EXPECT_EQ(rows(), (std::vector<std::string>{"1.1.1.1=a/0"}));
    // It comes back: one 169001.
    EXPECT_EQ(merge({conn(1, 1, "a", 0), conn(2, 2, "b", 0)}, false), (std::vector<long>{169001}));
    // All go, then one comes: the empty table still announces it.
    EXPECT_EQ(merge({}, false), (std::vector<long>{169002, 169002}));
    EXPECT_EQ(merge({conn(1, 1, "a", 0)}, false), (std::vector<long>{169001}));
}

TEST_F(IscsiRows, IndexClash) {
    merge({conn(1, 1, "a", 0), conn(2, 2, "b", 0)}, true);
    // "a" goes and "c" (session 2, connection 1) comes: the list positions give "c" the
    // index "b" still holds.
    EXPECT_EQ(merge({conn(2, 1, "b", 0), conn(2, 2, "b", 1)}, false),
              (std::vector<long>{169002, 169001}));
    std::vector<std::string> r = rows();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0], "1.1.2.2=b/0");
    EXPECT_EQ(r[1], "1.1.2.3=b/1");
    // Two records under one index in the same list: both kept, under two indexes.
    mib_table_clear(container_);
    merge({conn(1, 1, "a", 0), conn(1, 1, "a", 1)}, true);
    std::set<std::string> idx;
    for (auto& s : rows()) idx.insert(s.substr(0, s.find('=')));
    EXPECT_EQ(idx.size(), 2u);
}

TEST_F(IscsiRows, Sessions) {
    auto sess = [](uint32_t index, const char* isid) {
        IscsiSession s{};
        std::strcpy(s.hbaName, "vmhba64");
        std::strcpy(s.target, "iqn.t");
        std::strcpy(s.sessionId, isid);
        s.hbaIndex = 1;
        s.instance = 1;
        s.index = index;
        return s;
    };
    std::vector<IscsiSession> v = {sess(1, "a"), sess(2, "b")};
    iscsi_sessions_merge(container_, v);
    EXPECT_EQ(CONTAINER_SIZE(container_), 2u);
    v = {sess(1, "b"), sess(2, "c")};  // "a" gone, "c" wants the index "b" holds
    iscsi_sessions_merge(container_, v);
    std::vector<std::string> got;
    netsnmp_iterator* it = CONTAINER_ITERATOR(container_);
    for (void* p = ITERATOR_FIRST(it); p != nullptr; p = ITERATOR_NEXT(it)) {
        auto* e = static_cast<zmtiScsiSessionEntry*>(p);
        got.push_back(std::to_string(e->index[2]) + "=" + e->sessionId);
    }
    ITERATOR_RELEASE(it);
    EXPECT_EQ(got, (std::vector<std::string>{"2=b", "3=c"}));
}

}  // namespace
