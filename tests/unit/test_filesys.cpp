// The file-system table: "df" parsing, loading into the shared container, the column values.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "agent/mib_table.h"
#include "tests/unit/sim_root.h"
#include "zmtHost/libzmthost/filesys.h"
#include "zmtHost/zmtHost.h"

namespace {

// A row as served, copied out so that it outlives the entry. rowOf fills it by position, so the
// field order must match its initializer.
struct Row {
    long index;
    std::string text;
    long size;
    long used;
    long percent;
    long spare;
    long spareDiff;
    long condition;
};

// Reads through the table description rather than the struct member, because a column can serve
// something else than is stored: with size 0, a percentUsed of 7 reads 0 in column 5.
MibValue cell(const void* entry, unsigned column) {
    MibValue v;
    mib_table_cell(zmtHoFileSysTable, *static_cast<const hostFsEntry*>(entry), column, v);
    return v;
}

// Columns 2 and 9 must carry the same text, checked here for every row read. Strings are built
// from pointer and length, so no terminator is relied on.
Row rowOf(const hostFsEntry* e) {
    MibValue text = cell(e, 2);
    MibValue again = cell(e, 9);
    EXPECT_EQ(std::string(static_cast<const char*>(text.data), text.length),
              std::string(static_cast<const char*>(again.data), again.length));
    return {cell(e, 1).number, std::string(static_cast<const char*>(text.data), text.length),
            cell(e, 3).number, cell(e, 4).number,
            cell(e, 5).number, cell(e, 6).number,
            cell(e, 7).number, cell(e, 8).number};
}

// The caller owns the entry and releases it with std::free; for a refused line it is freed here
// and nullptr comes back.
hostFsEntry* parsed(const char* line) {
    auto* e = mib_entry_new<hostFsEntry>({0});
    e->servedCounter = e->subtractedCounter = -1;
    if (!hostFs_parse_line(line, e)) {
        std::free(e);
        return nullptr;
    }
    return e;
}

}  // namespace

TEST(FileSysParse, SizesInMiBAndThePercentage) {
    // Bytes are divided by 1048576 and truncated, each figure by itself: 167403839488 gives 159648
    // and 1825460985856 gives 1740895, together one short of the size 1900544. One byte under 1
    // MiB gives 0, and then column 5 reads 0 although 99 stays in percentUsed. A "-" parses as 0
    // percent.
    struct Case {
        const char* line;
        long size, used, avail, percent, served;  // served: column 5
    } cases[] = {
        {"VMFS-6 1992864825344 167403839488 1825460985856 8% /vmfs/volumes/ds1", 1900544, 159648,
         1740895, 8, 8},
        {"vfat 0 0 0 0% /vmfs/volumes/empty", 0, 0, 0, 0, 0},
        {"vfat 0 0 0 7% /vmfs/volumes/odd", 0, 0, 0, 7, 0},  // no size: column 5 reads 0
        {"vfat 1048575 1048575 1048575 99% /a", 0, 0, 0, 99, 0},
        {"vfat 1048576 1048576 1048576 100% /b", 1, 1, 1, 100, 100},
        {"vsan 2097151 1048577 0 - /c", 1, 1, 0, 0, 0},
    };
    for (const auto& c : cases) {
        hostFsEntry* e = parsed(c.line);
        ASSERT_NE(e, nullptr) << c.line;
        EXPECT_EQ(e->sizeMB, c.size) << c.line;
        EXPECT_EQ(e->usedMB, c.used) << c.line;
        EXPECT_EQ(e->availMB, c.avail) << c.line;
        EXPECT_EQ(e->percentUsed, c.percent) << c.line;
        EXPECT_EQ(cell(e, 5).number, c.served) << c.line;
        std::free(e);
    }
}

TEST(FileSysParse, WordsAreCutAtBlanksAndToTheirFields) {
    // A run of blanks is one separator and the mount point is a single word, so "my iso store"
    // keeps only "my".
    hostFsEntry* e = parsed("NFS41   10 5 5 50%   /vmfs/volumes/my iso store\n");
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->fsName, "NFS41");
    EXPECT_STREQ(e->mountPoint, "/vmfs/volumes/my");
    std::free(e);

    // Both words overflow their fields. A length of exactly sizeof minus 1 shows a cut that still
    // leaves room for the terminator; the joined text has its own limit of 255.
    std::string huge = std::string(3000, 'f') + " 1 1 1 1% /" + std::string(3000, 'm');
    e = parsed(huge.c_str());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(std::strlen(e->fsName), sizeof e->fsName - 1);
    EXPECT_EQ(std::strlen(e->mountPoint), sizeof e->mountPoint - 1);
    EXPECT_EQ(rowOf(e).text.size(), 255u);
    std::free(e);

    // Six words are needed; the last line has five, lacking the mount point, and is refused like a
    // blank one.
    for (const char* shortLine : {"", "   \n", "vfat 1 2 3 4%"}) {
        EXPECT_EQ(parsed(shortLine), nullptr) << shortLine;
    }
}

class FileSysLoad : public SimRootTest {
  protected:
    void SetUp() override {
        SimRootTest::SetUp();
        // Net-SNMP finds container types in a registry that this call fills, so it must precede
        // the creation of the container.
        netsnmp_container_init_list();
        container_ = netsnmp_hostFs_table_container();
        ASSERT_NE(container_, nullptr);
    }
    void TearDown() override {
        netsnmp_hostFs_table_container_free_items(container_);
        SimRootTest::TearDown();
    }
    // Keeps the container's iteration order without sorting, so the index checks also verify that
    // order.
    std::vector<Row> rows() {
        std::vector<Row> out;
        netsnmp_iterator* it = CONTAINER_ITERATOR(container_);
        for (void* e = ITERATOR_FIRST(it); e != nullptr; e = ITERATOR_NEXT(it)) {
            out.push_back(rowOf(static_cast<hostFsEntry*>(e)));
        }
        ITERATOR_RELEASE(it);
        return out;
    }
    netsnmp_container* container_ = nullptr;
};

TEST_F(FileSysLoad, OneRowPerDataLineInOutputOrder) {
    writeScript("/bin/df",
                "echo 'Filesystem Bytes Used Available Use% Mounted on'\n"
                "echo 'VMFS-6 2147483648 1073741824 1073741824 50% /vmfs/volumes/datastore1'\n"
                "echo 'vfat 4293591040 219742208 4073848832 5% /vmfs/volumes/BOOTBANK1'\n"
                "echo\n"
                "echo 'vsan 0 0 0 0% /vmfs/volumes/vsanDatastore'\n");
    EXPECT_EQ(netsnmp_hostFs_table_container_load(container_), 0);
    std::vector<Row> r = rows();
    // The header and the empty line give no row and use up no index, while vsan with size 0 still
    // gets one.
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].index, 0);
    EXPECT_EQ(r[0].text, "VMFS-6 on /vmfs/volumes/datastore1");
    EXPECT_EQ(r[0].size, 2048);
    EXPECT_EQ(r[0].used, 1024);
    EXPECT_EQ(r[0].percent, 50);
    EXPECT_EQ(r[1].index, 1);
    EXPECT_EQ(r[1].text, "vfat on /vmfs/volumes/BOOTBANK1");
    EXPECT_EQ(r[2].index, 2);
    EXPECT_EQ(r[2].text, "vsan on /vmfs/volumes/vsanDatastore");
    for (const Row& row : r) {
        EXPECT_EQ(row.spare, -1);
        EXPECT_EQ(row.spareDiff, -1);
        EXPECT_EQ(row.condition, 2);
    }
}

TEST_F(FileSysLoad, TheRestOfAnOverlongLineIsNoRow) {
    // What follows the cut would parse as a row of its own: leftover x characters, four figures
    // and "/tail" make six words. The loader has to discard it up to the line end.
    std::string longLine = "vfat 1 1 1 1% /" + std::string(5000, 'x') + " 9 9 9 9% /tail";
    writeScript("/bin/df", "echo header\necho '" + longLine +
                               "'\necho 'vfat 1048576 0 1048576 0% /vmfs/volumes/b'\n");
    netsnmp_hostFs_table_container_load(container_);
    std::vector<Row> r = rows();
    ASSERT_EQ(r.size(), 2u);
    // "vfat on /" takes 9 characters, leaving 246 of the 255 for the x run.
    EXPECT_EQ(r[0].text, "vfat on /" + std::string(246, 'x'));
    EXPECT_EQ(r[1].index, 1);
    EXPECT_EQ(r[1].text, "vfat on /vmfs/volumes/b");
}

TEST_F(FileSysLoad, NoDataLinesNoRows) {
    writeScript("/bin/df", "echo 'Filesystem Bytes Used Available Use% Mounted on'\n");
    netsnmp_hostFs_table_container_load(container_);
    EXPECT_TRUE(rows().empty());
    writeScript("/bin/df", "exit 1\n");
    netsnmp_hostFs_table_container_load(container_);
    EXPECT_TRUE(rows().empty());
}

TEST_F(FileSysLoad, AHostWithoutDfHasNoTableAndTheLogSaysWhy) {
    // No df in the root's bin: nothing of the build machine answers instead.
    netsnmp_hostFs_table_container_load(container_);
    EXPECT_TRUE(rows().empty());
    std::string log = readFile("/var/log/syslog.log");
    EXPECT_NE(log.find("filesys_table: \"df\" not found on this host: no file systems"),
              std::string::npos)
        << log;
    // Said once, not at every load; said again when the outcome changes.
    netsnmp_hostFs_table_container_load(container_);
    // Comparing the whole log shows that the second failed load added nothing.
    EXPECT_EQ(readFile("/var/log/syslog.log"), log);
    writeScript("/bin/df", "echo header\necho 'vfat 1048576 0 1048576 0% /vmfs/volumes/b'\n");
    netsnmp_hostFs_table_container_load(container_);
    EXPECT_EQ(rows().size(), 1u);
    EXPECT_NE(readFile("/var/log/syslog.log").find("\"df\" works again"), std::string::npos);
}
