/*
 * Checks the option parser and the rewriting of AgentX Open PDUs. The option tests share a helper
 * that gives the parser a fresh argument vector and returns its result with the captured output.
 * The PDU tests build an Open in a chosen byte order, pass it to the rewriter and read the answer
 * at fixed offsets.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "agent/agentx_link.h"
#include "agent/orud.h"

namespace {

struct Parsed {
    int rc;
    int stderrLog;
    std::string err;
    std::string out;
};

Parsed parse(std::vector<std::string> args) {
    // Must come before the pointers are taken: an insertion afterwards could move the strings argv
    // points to.
    args.insert(args.begin(), "orud");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // getopt keeps its position in this global, so a second parse would otherwise start where the
    // first one stopped.
    optind = 1;
    opterr = 1;
    Parsed p{0, 0, {}, {}};
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    p.rc = orud_parse_options(static_cast<int>(args.size()), argv.data(), &p.stderrLog);
    p.out = testing::internal::GetCapturedStdout();
    p.err = testing::internal::GetCapturedStderr();
    return p;
}

}  // namespace

TEST(OrudOptions, AcceptedOptionsGoOn) {
    EXPECT_EQ(parse({}).rc, -1);
    Parsed l = parse({"-L"});
    EXPECT_EQ(l.rc, -1);
    EXPECT_EQ(l.stderrLog, 0);
    Parsed f = parse({"-f", "-Dagentx,orud"});
    EXPECT_EQ(f.rc, -1);
    EXPECT_EQ(f.stderrLog, 1);
}

TEST(OrudOptions, UnrecognisedOptionsPrintUsageAndExitZero) {
    struct Case {
        std::vector<std::string> args;
        const char* err;
    } cases[] = {
        {{"-I", "3"}, "unknown option I\n"},
        {{"-O"}, "unknown option O\n"},
        {{"-A"}, "unknown option A\n"},
        {{"-L", "-q"}, "unknown option ?\n"},
    };
    for (const auto& c : cases) {
        Parsed p = parse(c.args);
        EXPECT_EQ(p.rc, 0) << c.args[0];
        // getopt may print its own line first, so just the tail is compared; the size check keeps
        // the subtraction below from wrapping around.
        ASSERT_GE(p.err.size(), std::string(c.err).size());
        EXPECT_EQ(p.err.substr(p.err.size() - std::string(c.err).size()), c.err);
        EXPECT_EQ(p.out.rfind("usage: orud [-D<tokens>] [-f] [-L]\n\t-f      Do not fork()", 0),
                  0u);
        EXPECT_EQ(p.out.substr(p.out.size() - 11), "to stderr.\n");
    }
}

TEST(OrudOptions, MissingDebugTokensIsReportedByTheParserFirst) {
    Parsed p = parse({"-D"});
    EXPECT_EQ(p.rc, 0);
    EXPECT_NE(p.err.find("requires an argument"), std::string::npos);
    EXPECT_NE(p.err.find("unknown option ?\n"), std::string::npos);
}

namespace {

std::vector<unsigned char> openPdu(bool networkOrder) {
    // Header, timeout 120, OID 1.3.6.1.4.1.8072.3.2.10 (prefix 4), "Net-SNMP AgentX sub-agent".
    std::vector<unsigned char> p = {1, 1, static_cast<unsigned char>(networkOrder ? 0x10 : 0), 0};
    auto put = [&](uint32_t v) {
        if (networkOrder) {
            for (int s = 24; s >= 0; s -= 8) p.push_back(static_cast<unsigned char>(v >> s));
        } else {
            for (int s = 0; s <= 24; s += 8) p.push_back(static_cast<unsigned char>(v >> s));
        }
    };
    // Session, transaction and packet ids, then a payload length of 0 that is filled in once the
    // size is known.
    put(0), put(7), put(9), put(0);
    p.insert(p.end(), {120, 0, 0, 0, 4, 4, 0, 0});
    for (uint32_t v : {1u, 8072u, 3u, 2u}) put(v);
    std::string d = "Net-SNMP AgentX sub-agent";
    put(static_cast<uint32_t>(d.size()));
    p.insert(p.end(), d.begin(), d.end());
    while (p.size() % 4) p.push_back(0);
    uint32_t len = static_cast<uint32_t>(p.size() - 20);
    std::vector<unsigned char> l;
    // put writes to p alone, so p is swapped out while the length is encoded, then bytes 16 to 19
    // are overwritten. Here 76 bytes minus the 20-byte header give 56.
    std::swap(p, l);
    put(len);
    std::swap(p, l);
    std::copy(l.begin(), l.end(), p.begin() + 16);
    return p;
}

}  // namespace

TEST(AgentxOpen, RewrittenWithIdentityInEitherByteOrder) {
    AgentxIdentity id{{1, 3, 6, 1, 4, 1, 61428, 11, 2, 2, 4, 0, 25}, "ORU VMware AgentX sub-agent"};
    for (bool net : {false, true}) {
        std::vector<unsigned char> in = openPdu(net), out;
        ASSERT_TRUE(agentx_rewrite_open(in.data(), in.size(), id, &out));
        // Thirteen identifiers less the five covered by the prefix 1.3.6.1.4 leave eight of 4
        // bytes; the 27-character description is padded to 28, so the PDU has 96 bytes.
        ASSERT_EQ(out.size(), 20u + 4 + 4 + 8 * 4 + 4 + 28);
        EXPECT_TRUE(std::equal(in.begin(), in.begin() + 16, out.begin()));  // header kept
        EXPECT_EQ(out[20], 120);
        EXPECT_EQ(out[24], 8);  // sub-identifiers after the prefix
        EXPECT_EQ(out[25], 4);  // prefix
        // Second sub-identifier: 61428 is 0xeff4, so the low byte f4 comes first in little-endian
        // and last in network order.
        unsigned char b = net ? out[28 + 4 + 3] : out[28 + 4];
        unsigned char c = net ? out[28 + 4 + 2] : out[28 + 4 + 1];
        EXPECT_EQ(b | (c << 8), 61428);
        uint32_t payload = net ? (out[19] | out[18] << 8) : (out[16] | out[17] << 8);
        EXPECT_EQ(payload, out.size() - 20);
        EXPECT_EQ(std::string(out.begin() + 64, out.begin() + 91), id.description);
    }
}

TEST(AgentxOpen, MalformedInputIsLeftAlone) {
    AgentxIdentity id{{1, 3, 6, 1, 4, 1, 61428}, "x"};
    std::vector<unsigned char> in = openPdu(false), out;
    EXPECT_FALSE(agentx_rewrite_open(in.data(), 20, id, &out));  // no payload
    // 255 exceeds the 56 bytes that follow the header.
    in[16] = 0xff;                                               // payload beyond the buffer
    EXPECT_FALSE(agentx_rewrite_open(in.data(), in.size(), id, &out));
    in = openPdu(false);
    in[1] = 12;  // not an Open
    EXPECT_FALSE(agentx_rewrite_open(in.data(), in.size(), id, &out));
}
