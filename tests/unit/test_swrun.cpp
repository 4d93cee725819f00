// The running software tables: "ps -cCu" parsing, the two loaders and their column values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/sim_root.h"
#include "tests/unit/table_cells.h"
#include "zmtHost/libzmthost/swrun.h"
#include "zmtHost/zmtHostSoftware.h"

namespace {

// Padding gives WID 10 characters, CID 10 and World Name 33, so "Command" starts at offset 53.
// psLine() pads to the same widths, so this header, psLine() and kColumn have to change together.
const char kHeader[] = "WID       CID       World Name                       Command\n";
constexpr size_t kColumn = 53;

// The world is value-initialised and returned even when the line is refused, so a caller has to
// check *ok before relying on the fields.
psWorld parsedLine(const std::string& line, bool* ok) {
    psWorld w{};
    *ok = swrun_ps_line(line, kColumn, &w);
    return w;
}

// A line of the listing with the command at the header's column.
std::string psLine(long wid, long cid, const std::string& name, const std::string& cmd) {
    char buf[128];
    // Widths 9, 9 and 32 plus one blank each add up to 53. A longer ID or name is not cut by its
    // width but pushes the command to the right.
    std::snprintf(buf, sizeof buf, "%-9ld %-9ld %-32s ", wid, cid, name.c_str());
    std::string text = std::string(buf) + cmd;
    text.erase(text.find_last_not_of(' ') + 1);  // kernel worlds end after their name
    return text + "\n";
}

}  // namespace

// Three results are told apart: the offset of "Command", 0 for a world header without that column,
// and -1 for text that is no world header, the empty string included.
TEST(SwRunParse, HeaderGivesTheCommandColumn) {
    EXPECT_EQ(swrun_ps_header(kHeader), static_cast<int>(kColumn));
    EXPECT_EQ(swrun_ps_header("WID CID World Name\n"), 0);
    EXPECT_EQ(swrun_ps_header("PID TTY TIME CMD\n"), -1);
    EXPECT_EQ(swrun_ps_header(""), -1);
}

// The path ends at the first blank and the parameters at the first double blank, so "vmx -s foo
// extra" gives "vmx" and "-s foo" and drops "extra". A carriage return at the end is not kept in
// the parameters.
TEST(SwRunParse, PathAndParameters) {
    struct Case {
        const char* command;
        const char* path;
        const char* params;
    } cases[] = {
        {"vmx -s foo  extra", "vmx", "-s foo"},
        {"/bin/init", "/bin/init", ""},
        {"/bin/vmkdevmgr -d", "/bin/vmkdevmgr", "-d"},
        {"hostd  /etc/vmware/hostd/config.xml", "hostd", ""},  // a double blank after the path
        {"sshd: root@pts/0", "sshd:", "root@pts/0"},
        {"a b c\r", "a", "b c"},
        {"x ", "x", ""},
    };
    for (const auto& c : cases) {
        bool ok = false;
        // The line stays in a named string while w is examined, so the checks hold whether psWorld
        // copies its text or refers into the line.
        std::string line = psLine(2101447, 2101447, "vmx", c.command);
        psWorld w = parsedLine(line, &ok);
        ASSERT_TRUE(ok) << c.command;
        EXPECT_EQ(w.worldId, 2101447);
        EXPECT_EQ(w.cartelId, 2101447);
        EXPECT_EQ(w.name, "vmx");
        EXPECT_EQ(w.path, c.path) << c.command;
        EXPECT_EQ(w.params, c.params) << c.command;
    }
}

TEST(SwRunParse, KernelWorldsAndLinesThatAreNoWorlds) {
    bool ok = false;
    std::string kernelLine = psLine(1049, 0, "Timer", "");
    psWorld kernel = parsedLine(kernelLine, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(kernel.cartelId, 0);
    EXPECT_TRUE(kernel.path.empty());
    EXPECT_FALSE(swrun_listed(kernel));

    std::string userLine = psLine(2097595, 2097595, "init", "/bin/init");
    psWorld user = parsedLine(userLine, &ok);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(swrun_listed(user));

    for (const char* line : {"", "\n", "   ", "abc 1 name", "12 x name", "12 5", "12 5   \n"}) {
        EXPECT_FALSE(swrun_ps_line(line, kColumn, &user)) << line;
    }
    // A world ID outside the INTEGER index range is listed, but is no hrSWRunTable index.
    std::string bigLine = psLine(4294967296L, 7, "big", "/bin/big");
    psWorld big = parsedLine(bigLine, &ok);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(swrun_listed(big));
    EXPECT_FALSE(swrun_indexable(big));
    EXPECT_TRUE(swrun_indexable(user));
}

// Runs both loaders against a fake ps in the simulated root. hrRun_ is created for each test and
// freed by it, while swrun_ comes from the library's own accessor and is only emptied.
class SwRunLoad : public SimRootTest {
  protected:
    void SetUp() override {
        SimRootTest::SetUp();
        // The container factories have to be registered before netsnmp_container_find() can look
        // one up by its type list.
        netsnmp_container_init_list();
        hrRun_ = netsnmp_container_find("hrSWRunTable:table_container");
        ASSERT_NE(hrRun_, nullptr);
        swrun_ = netsnmp_swrun_table_container();
        ASSERT_NE(swrun_, nullptr);
    }
    void TearDown() override {
        // The rows go first, because freeing a net-snmp container does not free the items it
        // holds.
        mib_table_clear(hrRun_);
        CONTAINER_FREE(hrRun_);
        netsnmp_swrun_table_container_free_items(swrun_);
        SimRootTest::TearDown();
    }
    void listing(const std::string& text) {
        writeFile("/simdata/ps.txt", text);
        // Arguments are appended to ps.runs rather than overwritten, so the file shows both how ps
        // was called and how many times.
        writeScript("/bin/ps",
                    "echo \"$*\" >> \"$ORU_HOST_ROOT/simdata/ps.runs\"\n"
                    "cat \"$ORU_HOST_ROOT/simdata/ps.txt\"\n");
    }
    netsnmp_container* hrRun_ = nullptr;
    netsnmp_container* swrun_ = nullptr;
};

TEST_F(SwRunLoad, UserWorldsInBothTables) {
    // The worlds are deliberately not in ID order: hostd, vmx, init in the output become init,
    // hostd, vmx when sorted by world ID. The two kernel worlds must appear in neither table.
    listing(std::string(kHeader) + psLine(1, 0, "idle0", "") + psLine(1049, 0, "Timer", "") +
            psLine(2098095, 2098095, "hostd", "hostd ++min=0 /etc/vmware/hostd/config.xml") +
            psLine(2101447, 2101447, "vmx", "vmx -s foo  extra") +
            psLine(2097595, 2097595, "init", "/bin/init"));
    EXPECT_EQ(netsnmp_arch_hrSWRun_container_load(hrRun_), 0);
    EXPECT_EQ(readFile("/simdata/ps.runs"), "-cCu\n");

    const auto& hr = hrSWRunTable_definition();
    auto rows = containerRows<hrSWRunEntry>(hrRun_);
    ASSERT_EQ(rows.size(), 3u);  // in world ID order
    EXPECT_EQ(tableCell(hr, rows[0], 1).number, 2097595);
    EXPECT_EQ(cellText(hr, rows[0], 2), "init");
    EXPECT_EQ(cellText(hr, rows[0], 4), "/bin/init");
    EXPECT_EQ(cellText(hr, rows[0], 5), "");
    EXPECT_EQ(tableCell(hr, rows[1], 1).number, 2098095);
    EXPECT_EQ(cellText(hr, rows[1], 5), "++min=0 /etc/vmware/hostd/config.xml");
    const hrSWRunEntry* vmx = rows[2];
    EXPECT_EQ(tableCell(hr, vmx, 1).number, 2101447);
    EXPECT_EQ(cellText(hr, vmx, 2), "vmx");
    MibValue runId = tableCell(hr, vmx, 3);
    // The length counts bytes, not sub-identifiers, so the value 0.0 takes two oid elements.
    ASSERT_EQ(runId.length, 2 * sizeof(oid));
    EXPECT_EQ(static_cast<const oid*>(runId.data)[0], 0u);
    EXPECT_EQ(static_cast<const oid*>(runId.data)[1], 0u);
    EXPECT_EQ(cellText(hr, vmx, 4), "vmx");
    EXPECT_EQ(cellText(hr, vmx, 5), "-s foo");
    EXPECT_EQ(tableCell(hr, vmx, 6).number, 4);
    EXPECT_EQ(tableCell(hr, vmx, 7).number, 1);
    EXPECT_FALSE(tableCell(hr, vmx, 8).isSet);

    EXPECT_EQ(netsnmp_arch_swrun_container_load(swrun_), 0);
    const auto& zr = zmtHoSwRunning_definition();
    auto numbered = containerRows<swrunEntry>(swrun_);
    ASSERT_EQ(numbered.size(), 3u);  // in output order
    const char* names[] = {"hostd", "vmx", "init"};
    const char* wids[] = {"2098095", "2101447", "2097595"};
    for (size_t i = 0; i < numbered.size(); ++i) {
        const swrunEntry* e = numbered[i];
        EXPECT_EQ(tableCell(zr, e, 1).number, static_cast<long>(i + 1));
        EXPECT_EQ(cellText(zr, e, 2), names[i]);
        for (unsigned c : {3u, 4u, 5u, 11u}) EXPECT_EQ(cellText(zr, e, c), "") << c;
        // Column c is compared with want[c - 6], so column 12 expects want[6], which is 2. Columns
        // 11 and 14 hold text and are checked separately.
        long want[] = {1, 2, 1, 1, 1, 0, 2, 1, 0, 1};  // columns 6-15, 0 for the texts
        for (unsigned c = 6; c <= 15; ++c) {
            if (c == 11 || c == 14) continue;
            EXPECT_EQ(tableCell(zr, e, c).number, want[c - 6]) << c;
        }
        EXPECT_EQ(cellText(zr, e, 14), wids[i]);
        EXPECT_FALSE(tableCell(zr, e, 16).isSet);
    }
}

TEST_F(SwRunLoad, NamesAndCommandsAreCutToTheirFields) {
    std::string name(80, 'n');
    std::string path = "/" + std::string(200, 'p');
    std::string params(200, 'a');
    // "Command" lands at 18 + 80 = 98 here, so the loaders have to take the column from the header
    // they read. The line matches it with 4 + 80 characters and 14 blanks of padding.
    std::string header = "WID CID World Name" + std::string(80, ' ') + "Command\n";
    std::string line = "7 7 " + name + std::string(header.find("Command") - 4 - name.size(), ' ') +
                       path + " " + params + "\n";
    listing(header + line);
    netsnmp_arch_hrSWRun_container_load(hrRun_);
    netsnmp_arch_swrun_container_load(swrun_);
    auto rows = containerRows<hrSWRunEntry>(hrRun_);
    ASSERT_EQ(rows.size(), 1u);
    const auto& hr = hrSWRunTable_definition();
    EXPECT_EQ(cellText(hr, rows[0], 2), std::string(63, 'n'));
    // The limit of 127 includes the leading slash, so 126 of the 200 letters remain.
    EXPECT_EQ(cellText(hr, rows[0], 4), path.substr(0, 127));
    EXPECT_EQ(cellText(hr, rows[0], 5), params.substr(0, 127));
    auto numbered = containerRows<swrunEntry>(swrun_);
    ASSERT_EQ(numbered.size(), 1u);
    EXPECT_EQ(cellText(zmtHoSwRunning_definition(), numbered[0], 2), std::string(64, 'n'));
}

// zmtHoSwRunning skips only kernel worlds and nameless lines; the index range is
// hrSWRunTable's own rule.
TEST_F(SwRunLoad, WorldIdsBeyondTheIndexRangeAreNumberedInTheVendorTable) {
    listing(std::string(kHeader) + psLine(4294967296L, 7, "big", "/bin/big") +
            psLine(0, 5, "zero", "/bin/zero") + psLine(2098095, 2098095, "hostd", "hostd"));
    netsnmp_arch_hrSWRun_container_load(hrRun_);
    netsnmp_arch_swrun_container_load(swrun_);
    auto rows = containerRows<hrSWRunEntry>(hrRun_);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->index[0], 2098095u);
    auto numbered = containerRows<swrunEntry>(swrun_);
    ASSERT_EQ(numbered.size(), 3u);
    const auto& zr = zmtHoSwRunning_definition();
    EXPECT_EQ(cellText(zr, numbered[0], 14), "4294967296");
    EXPECT_EQ(cellText(zr, numbered[1], 14), "0");
    EXPECT_EQ(cellText(zr, numbered[2], 2), "hostd");
}

TEST_F(SwRunLoad, TheRestOfAnOverlongLineIsNoWorld) {
    std::string tail = " 99 99 ghost /bin/ghost";
    std::string longLine =
        psLine(2097595, 2097595, "init", "/bin/init " + std::string(1100, 'x') + tail);
    listing(std::string(kHeader) + longLine + psLine(2098095, 2098095, "hostd", "hostd"));
    netsnmp_arch_hrSWRun_container_load(hrRun_);
    auto rows = containerRows<hrSWRunEntry>(hrRun_);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->index[0], 2097595u);
    EXPECT_EQ(rows[1]->index[0], 2098095u);
}

TEST_F(SwRunLoad, AnUnexpectedHeaderLoadsNothing) {
    // The init line after the header is valid, so the empty tables show that the header alone
    // stops the load.
    listing("PID TTY TIME CMD\n" + psLine(2097595, 2097595, "init", "/bin/init"));
    EXPECT_EQ(netsnmp_arch_hrSWRun_container_load(hrRun_), -1);
    EXPECT_EQ(netsnmp_arch_swrun_container_load(swrun_), -1);
    EXPECT_EQ(CONTAINER_SIZE(hrRun_), 0u);
    EXPECT_EQ(CONTAINER_SIZE(swrun_), 0u);
    // This replaces the script that listing() installed; a ps that fails without output gives the
    // same -1 as a wrong header.
    writeScript("/bin/ps", "exit 1\n");
    EXPECT_EQ(netsnmp_arch_hrSWRun_container_load(hrRun_), -1);
    EXPECT_EQ(CONTAINER_SIZE(hrRun_), 0u);
}

TEST_F(SwRunLoad, AReloadNumbersByTheNewOutputOrder) {
    listing(std::string(kHeader) + psLine(10, 10, "a", "/a") + psLine(20, 20, "b", "/b"));
    netsnmp_arch_swrun_container_load(swrun_);
    // The old rows are released before the second load, so the three rows found afterwards come
    // from the new listing alone. World 10 moves from first to third place.
    netsnmp_swrun_table_container_free_items(swrun_);
    listing(std::string(kHeader) + psLine(20, 20, "b", "/b") + psLine(30, 30, "c", "/c") +
            psLine(10, 10, "a", "/a"));
    netsnmp_arch_swrun_container_load(swrun_);
    auto rows = containerRows<swrunEntry>(swrun_);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_STREQ(rows[0]->name, "b");
    EXPECT_STREQ(rows[1]->name, "c");
    EXPECT_STREQ(rows[2]->name, "a");
    EXPECT_STREQ(rows[2]->worldId, "10");
}
