#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "common/utils.h"
#include "tests/unit/sim_root.h"

// The cut runs from the end over blanks, control characters and everything from '~' upward; '}' is
// the last character kept. The first character is never tested, so three spaces leave one.
TEST(CleanStr, TrimsTrailingJunkButKeepsFirstCharacter) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"abc \t\r\n", "abc"}, {"abc~", "abc"}, {"   ", " "}, {"", ""}, {"a", "a"},
        {"ab\x7f\xff", "ab"},  {"x}", "x}"},    {"!  ", "!"},
    };
    for (const auto& c : cases) {
        char buf[32];
        std::strcpy(buf, c.in);
        cleanStr(buf);
        EXPECT_STREQ(buf, c.out) << "input '" << c.in << "'";
    }
}

TEST(GetStr, CutsAtFirstNonAlphanumericWithinLength) {
    char a[] = "ABC-123";
    getStr(a, 7);
    EXPECT_STREQ(a, "ABC");
    char b[] = "ABC-123";
    // Only the first 3 characters are looked at and all are letters, so nothing is cut, not even
    // at the length itself. The '-' at index 3 ends the text only when the length reaches it, as
    // with 7 above.
    getStr(b, 3);
    EXPECT_STREQ(b, "ABC-123");
    char c[] = "AB CD";
    getStr(c, 0);
    EXPECT_STREQ(c, "AB CD");
}

class DebugTokens : public SimRootTest {};

TEST_F(DebugTokens, TokenFileTableFiltersBySubstring) {
    char nic[] = "zmtNic: link down on vmnic1";
    char sas[] = "zmtSas: sas drive 3 failed";
    char pcie[] = "pcie disk 1 present";
    EXPECT_EQ(getDebugPrint(nic), 0);
    touch("/tmp/zmtnic.text");
    EXPECT_EQ(getDebugPrint(nic), 1);
    EXPECT_EQ(getDebugPrint(sas), 0);
    touch("/tmp/zmtsepci.text");
    EXPECT_EQ(getDebugPrint(pcie), 1);  // "pci" matches inside "pcie"
    touch("/tmp/oruAll.text");
    // The sas line matches neither of the first two files; oruAll.text lets it through without a
    // token.
    EXPECT_EQ(getDebugPrint(sas), 1);
}

TEST_F(DebugTokens, KelnFilePassesEitherToken) {
    char bb[] = "bbLog: record 4";
    char keln[] = "kelnd: pass";
    char other[] = "orud: x";
    touch("/tmp/keln.text");
    EXPECT_EQ(getDebugPrint(bb), 1);
    EXPECT_EQ(getDebugPrint(keln), 1);
    EXPECT_EQ(getDebugPrint(other), 0);
}

TEST_F(DebugTokens, MarkerFileMustBeOwnedByRoot) {
    touch("/tmp/orudebug.text");
    check_oru_debug_mode();
    // A file made by the test belongs to the user who runs it, so the expected mode depends on
    // that. Only root can give the file away, hence the branch below.
    EXPECT_EQ(oruDebugMode, geteuid() == 0 ? 1 : 0);
    if (geteuid() == 0) {
        ASSERT_EQ(chown(path("/tmp/orudebug.text").c_str(), 1234, 1234), 0);
        check_oru_debug_mode();
        EXPECT_EQ(oruDebugMode, 0);
    }
    unlink(path("/tmp/orudebug.text").c_str());
    check_oru_debug_mode();
    EXPECT_EQ(oruDebugMode, 0);
}

TEST_F(DebugTokens, DebugLinesReachTheLogOnlyWhenEnabled) {
    oru_set_syslog_ident("orud");  // the agent's (a settings command's test may have run first)
    oruDebugMode = 1;
    touch("/tmp/zmtnic.text");
    debugMsg("zmtNic: %s\n", "vmnic%d up");
    debugMsg("zmtSas: hidden\n");
    oruDebugMode = 0;
    debugMsg("zmtNic: not in debug mode\n");
    std::string log = readFile("/var/log/syslog.log");
    EXPECT_NE(log.find("orud["), std::string::npos);
    EXPECT_NE(log.find("zmtNic: vmnic%d up"), std::string::npos);
    EXPECT_EQ(log.find("hidden"), std::string::npos);
    EXPECT_EQ(log.find("not in debug mode"), std::string::npos);
}

class Logging : public SimRootTest {};

TEST_F(Logging, MessagesAreLoggedVerbatimAndCut) {
    oru_syslog("%s", "device %s%n 100%");
    std::string longMsg(600, 'x');
    oru_syslog("%s", longMsg.c_str());
    std::string log = readFile("/var/log/syslog.log");
    EXPECT_NE(log.find("device %s%n 100%\n"), std::string::npos);
    // Of 600 characters 511 are kept; the ": " before them shows that the cut is at the end.
    EXPECT_NE(log.find(": " + std::string(511, 'x') + "\n"), std::string::npos);
    EXPECT_EQ(log.find(std::string(512, 'x')), std::string::npos);
}

TEST_F(Logging, TimeStampFormat) {
    const char* t = _getTime();
    int y, mo, d, h, mi, s, us;
    EXPECT_EQ(std::sscanf(t, "%4d-%2d-%2d %2d:%2d:%2d:%d", &y, &mo, &d, &h, &mi, &s, &us), 7) << t;
    // The result points to the shared timeSS, so the next call overwrites it; a caller who needs
    // it longer has to copy it.
    EXPECT_EQ(t, timeSS);
}

class MemInfo : public SimRootTest {};

TEST_F(MemInfo, ParsesBothVsishCommands) {
    writeScript(
        "/bin/vsish",
        "case \"$*\" in\n"
        "*comprehensive*) printf 'Comprehensive:\\n   Physical memory estimate:16777216 KB\\n"
        "   Free:8388608 KB\\n';;\n"
        "*memStats*) printf '   reserved-memory:1048576 KB\\n   available-memory:524288 KB\\n"
        "   other:1\\n';;\n"
        "esac\n");
    // Starting from -1 shows which fields were written. The values come in KB and are divided by
    // 1024: 16777216 KB gives 16384 MB.
    mem_info_t m = {-1, -1, -1, -1};
    getMemInfo(&m);
    EXPECT_EQ(m.totalPhyMemMB, 16384);
    EXPECT_EQ(m.freePhyMemMB, 8192);
    EXPECT_EQ(m.totalVirtMemMB, 1024);
    EXPECT_EQ(m.freeVirtMemMB, 512);
    getMemInfo(nullptr);
}

TEST_F(MemInfo, MissingLinesGiveZeroAndLastLineWins) {
    writeScript("/bin/vsish",
                "case \"$*\" in\n"
                "*comprehensive*) printf '   Free:1024 KB\\n   Free:4096 KB\\n';;\n"
                "esac\n");
    // The script prints nothing for memStats, so both of its fields become 0 instead of staying at
    // -1.
    mem_info_t m = {-1, -1, -1, -1};
    getMemInfo(&m);
    EXPECT_EQ(m.totalPhyMemMB, 0);
    EXPECT_EQ(m.freePhyMemMB, 4);
    EXPECT_EQ(m.totalVirtMemMB, 0);
    EXPECT_EQ(m.freeVirtMemMB, 0);
}
