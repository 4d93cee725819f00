// The row loader over the runner, the localcli block reader and the support toolkit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "agent/mib_rows.h"
#include "common/cli_blocks.h"
#include "toolkit/support.h"
#include "tests/unit/sim_root.h"

namespace {

// One row as the container holds it. The netsnmp_index comes first because net-snmp table
// containers compare entries through a netsnmp_index at their start. The eight bytes of word hold
// seven characters and the terminator.
struct LineRow {
    netsnmp_index oid_index;
    oid index[2];
    char word[8];
    long number;
};

// Counts calls of parseLine, including those that reject their line. It is shared by the whole
// process, so a test that checks it sets it to zero first.
int g_parsed = 0;

// Splits at the first blank, and all the text after it must be a number. The count goes up before
// any check, so a line such as "broken", which has no blank, is counted although it gives no row.
bool parseLine(std::string_view line, LineRow* e) {
    ++g_parsed;
    size_t blank = line.find(' ');
    if (blank == std::string_view::npos) return false;
    oru_copy(e->word, line.substr(0, blank));
    return oru_parse(line.substr(blank + 1), e->number);
}

// Gives number a value that no line in these tests carries, so a row whose number was not filled
// in would show as -1 in rows().
void prepare(LineRow* e) {
    e->number = -1;
}

// Drops two lines, keeps at most 16 characters of each later line and numbers the rows from 1.
const MibRowParser<LineRow> kParser = {
    .headerLines = 2,
    .lineMax = 16,
    .firstRow = 1,
    .prepare = prepare,
    .parse = parseLine,
};

// Gives each test its own empty container, and takes it down in the reverse order of its making.
class RowLoader : public SimRootTest {
  protected:
    void SetUp() override {
        SimRootTest::SetUp();
        // Registers the container factories. The lookup below needs them, and it tries the names
        // between the colons from left to right until one is known.
        netsnmp_container_init_list();
        container_ = netsnmp_container_find("test_rows:table_container");
        ASSERT_NE(container_, nullptr);
    }
    void TearDown() override {
        // Freeing a container does not free the entries in it, so they are released while it can
        // still reach them.
        mib_table_clear(container_);
        CONTAINER_FREE(container_);
        SimRootTest::TearDown();
    }
    // Renders each row as "index:word=number" in iteration order, so one comparison checks the
    // content, numbering and order of the rows.
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        netsnmp_iterator* it = CONTAINER_ITERATOR(container_);
        for (void* p = ITERATOR_FIRST(it); p != nullptr; p = ITERATOR_NEXT(it)) {
            auto* e = static_cast<LineRow*>(p);
            EXPECT_EQ(e->oid_index.len, 2u);
            out.push_back(std::to_string(e->index[0]) + ":" + e->word + "=" +
                          std::to_string(e->number));
        }
        // The iterator is an object of its own, separate from the container, and has to be
        // released on its own.
        ITERATOR_RELEASE(it);
        return out;
    }
    netsnmp_container* container_ = nullptr;
};

}  // namespace

TEST_F(RowLoader, HeadersSkippedBadLinesFreedLongLinesCut) {
    writeScript("/bin/lister",
                "echo 'Name Number'\necho '---- ------'\necho 'a 1'\necho 'broken'\n"
                "echo 'b 0123456789012345678 tail'\necho 'c 3'\nprintf 'd 4'\n");
    HostCmd cmd = HostCmd::exec({"lister"});
    g_parsed = 0;
    // The result counts rows, not lines: seven lines less two headers leave five to parse, and
    // "broken" fails. A rejected line uses up no index either, so b gets 2 and c gets 3.
    EXPECT_EQ(mib_rows_load(container_, cmd, kParser), 4);
    EXPECT_EQ(g_parsed, 5) << "two headers skipped, the rest of the long line is no line";
    // "b ..." is cut to 16 characters: "b 01234567890123"; "broken" is no row (entry freed);
    // the last line has no line end and is a row all the same.
    EXPECT_EQ(rows(), (std::vector<std::string>{"1:a=1", "2:b=1234567890123", "3:c=3", "4:d=4"}));
}

TEST_F(RowLoader, LastLineWithoutLineEndAndCommandThatDoesNotStart) {
    writeScript("/bin/lister", "printf 'h\\nh\\nd 4'\n");
    HostCmd cmd = HostCmd::exec({"lister"});
    EXPECT_EQ(mib_rows_load(container_, cmd, kParser), 1);
    EXPECT_EQ(rows(), std::vector<std::string>{"1:d=4"});
    HostCmd none = HostCmd::exec({"/no/such/program"});
    // Removes the row of the first load, so the final check shows that the failed command added
    // nothing.
    mib_table_clear(container_);
    EXPECT_LE(mib_rows_load(container_, none, kParser), 0);
    EXPECT_TRUE(rows().empty());
}

TEST(CliBlocks, PciListingBlocksFieldsAndHex) {
    const char* listing =
        "0000:00:00.0\n"
        "   Address: 0000:00:00.0\n"
        "   Vendor ID: 0x8086\n"
        "   Device Name: \n"
        "   VMkernel Name:\n"
        "   Device Layer Bus Address: s00000000.00\n"
        "0000:3b:00.0\n"
        "   Address: 0000:3b:00.0\n"
        "   Vendor ID: 0x14e4\n"
        "   Device Name: BCM57414 NetXtreme-E 10Gb/25Gb RDMA Ethernet Controller\n"
        "   Physical Slot: 4294967295\n";
    std::vector<std::string> heads;
    std::vector<long> vendors;
    // With "Address" as key the listing gives two blocks. The callback runs once for each, and the
    // returned count must agree with it.
    size_t n = cli_blocks(listing, "Address", [&](const CliBlock& b) {
        heads.push_back(std::string(b.value("Address")));
        vendors.push_back(b.hex("Vendor ID", -1));
        // The head was pushed just above, so a size of one means this is the first block.
        if (heads.size() == 1) {
            // A field with an empty value is still present: has() tells it from a missing one,
            // with or without a blank after the colon.
            EXPECT_TRUE(b.has("Device Name"));
            EXPECT_TRUE(b.value("Device Name").empty());
            EXPECT_TRUE(b.has("VMkernel Name"));
            EXPECT_EQ(b.value("Device Layer Bus Address"), "s00000000.00");
            // The first block has no such field, so the caller's fallback comes back.
            EXPECT_EQ(b.number("Physical Slot", -7), -7);
        } else {
            // 4294967295 is the largest unsigned 32-bit value. It must come back unchanged, not as
            // -1, which takes a 64-bit long.
            EXPECT_EQ(b.number("Physical Slot"), 4294967295L);
            EXPECT_EQ(b.value("Device Name").substr(0, 8), "BCM57414");
        }
    });
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(heads, (std::vector<std::string>{"0000:00:00.0", "0000:3b:00.0"}));
    EXPECT_EQ(vendors, (std::vector<long>{0x8086, 0x14e4}));

    // Without a key: blocks start at unindented lines; lines before the first are ignored.
    std::vector<std::string> names;
    cli_blocks("  stray: 1\nvmhba0\n   Driver: nvme\nvmhba1\n   Driver: ahci\n", {},
               [&](const CliBlock& b) {
                   names.push_back(std::string(b.head()) + "/" + std::string(b.value("Driver")));
               });
    EXPECT_EQ(names, (std::vector<std::string>{"vmhba0/nvme", "vmhba1/ahci"}));
    // An empty listing gives zero blocks, and the callback must not run at all.
    EXPECT_EQ(cli_blocks("", "Address", [](const CliBlock&) { FAIL(); }), 0u);
}

TEST_F(RowLoader, BlocksOfACommandsListing) {
    writeScript("/sbin/localcli",
                "printf 'vmhba0\\n   Driver: nvme\\nvmhba1\\n   Driver: ahci\\n'\n");
    HostCmd cmd = HostCmd::exec({"/sbin/localcli", "storage", "core", "adapter", "list"});
    std::vector<std::string> drivers;
    EXPECT_EQ(
        cli_blocks_run(
            cmd, {}, [&](const CliBlock& b) { drivers.push_back(std::string(b.value("Driver"))); }),
        2);
    EXPECT_EQ(drivers, (std::vector<std::string>{"nvme", "ahci"}));
    HostCmd none = HostCmd::exec({});
    // A command with no arguments cannot run and gives -1, which a caller can tell from the zero
    // of an empty listing.
    EXPECT_EQ(cli_blocks_run(none, {}, [](const CliBlock&) { FAIL(); }), -1);
}

TEST(CliBlocks, HexAndNumbersRejectWhatTheyAreNot) {
    CliBlock b;
    b.clear("x");
    // A has a prefix without digits, B has bad digits and C has trailing letters, so all three
    // give the fallback. D shows that the prefix is optional, E that it may be in upper case.
    for (const char* line : {"A: 0x", "B: 0xzz", "C: 12abc", "D: ffff", "E: 0X1F"}) {
        CliField f;
        ASSERT_TRUE(cli_field(line, &f));
        b.add(f);
    }
    EXPECT_EQ(b.hex("A", -1), -1);
    EXPECT_EQ(b.hex("B", -1), -1);
    EXPECT_EQ(b.number("C", -1), -1);
    EXPECT_EQ(b.hex("D"), 0xffff);
    EXPECT_EQ(b.hex("E"), 0x1f);
    EXPECT_EQ(b.hex("missing", 9), 9);
    CliField f;
    // A field needs a colon and a name before it.
    EXPECT_FALSE(cli_field("no colon here", &f));
    EXPECT_FALSE(cli_field(": value", &f));
}

TEST(Support, BoundedCopyViewsAndFormat) {
    char small[4];
    // The result is the length stored, not the length of the source: four bytes take "abc" and the
    // terminator.
    EXPECT_EQ(oru_copy(small, "abcdef"), 3u);
    EXPECT_STREQ(small, "abc");
    EXPECT_EQ(oru_copy(small, std::string_view()), 0u);  // null data, no read
    EXPECT_STREQ(small, "");
    // Has no terminator on purpose: the view must stop at the array's size.
    char full[3] = {'x', 'y', 'z'};
    EXPECT_EQ(oru_view(full), "xyz");
    EXPECT_EQ(oru_view(static_cast<const char*>(nullptr)), "");
    char buf[6];
    // Unlike snprintf, which would return 12 for the full "42-long text", this returns the five
    // characters that fit.
    EXPECT_EQ(oru_format(buf, sizeof buf, "%d-%s", 42, "long text"), 5u);
    EXPECT_STREQ(buf, "42-lo");
}

TEST(Support, LittleEndianReadersWritersAndBounds) {
    // Two, four and eight bytes fill the 14 exactly, at offsets 0, 2 and 6, so the reader below
    // ends right at the edge.
    uint8_t b[14] = {};
    le16_put(b, 0x1234);
    le32_put(b + 2, 0xdeadbeef);
    le64_put(b + 6, 0x0102030405060708ULL);
    EXPECT_EQ(b[0], 0x34);
    EXPECT_EQ(b[2], 0xef);
    EXPECT_EQ(le16_get(b), 0x1234);
    EXPECT_EQ(le32_get(b + 2), 0xdeadbeefu);
    EXPECT_EQ(le64_get(b + 6), 0x0102030405060708ULL);
    LeReader r(b, sizeof b);
    EXPECT_EQ(r.u16(), 0x1234);
    EXPECT_EQ(r.u32(), 0xdeadbeefu);
    EXPECT_EQ(r.u64(), 0x0102030405060708ULL);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.u8(), 0);  // past the end
    EXPECT_FALSE(r.ok());
    // Four bytes are asked of three. The single byte read afterwards would fit, yet it gives 0
    // because the failure sticks.
    LeReader shortOne(b, 3);
    EXPECT_EQ(shortOne.u32(), 0u);
    EXPECT_FALSE(shortOne.ok());
    EXPECT_EQ(shortOne.u8(), 0) << "a failed reader stays failed";
}

TEST(Support, NumbersWithoutAllocation) {
    struct Case {
        const char* text;
        int base;
        bool ok;
        // Compared only where ok is true.
        long value;
    } cases[] = {
        {"42", 10, true, 42},   {" 42\n", 10, true, 42},
        {"+7", 10, true, 7},    {"-3", 10, true, -3},
        {"", 10, false, 0},     {"4x", 10, false, 0},
        {"0x1f", 16, true, 31}, {"1F", 16, true, 31},
        {"0x", 16, false, 0},   {"99999999999999999999", 10, false, 0},
    };
    for (const auto& c : cases) {
        long v = 0;
        EXPECT_EQ(oru_parse(c.text, v, c.base), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    // A failed parse leaves the target untouched, so the 5 must survive.
    unsigned u = 5;
    EXPECT_FALSE(oru_parse("-1", u));
    EXPECT_EQ(u, 5u);
    // oru_leading takes the number at the front and ignores what follows, where oru_parse would
    // reject "50%". Without digits it returns the fallback, its second argument.
    EXPECT_EQ(oru_leading<long>("50%"), 50);
    EXPECT_EQ(oru_leading<long>("  12 34"), 12);
    EXPECT_EQ(oru_leading<long>("-", -1), -1);
    EXPECT_EQ(oru_leading<long>("0x10", 0, 16), 16);
}
