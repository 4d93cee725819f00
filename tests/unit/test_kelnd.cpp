// kelnd: the feeder protocol against the simulated processor's health-log service (in process),
// the record size rules, and the parsers of the host outputs the collectors read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "common/pci_lib.h"
#include "health/keln_collect.h"
#include "health/keln_parse.h"
#include "health/kelnd.h"
#include "platform/channel.h"
#include "sim/zarnsim/processor.h"
#include "sim_root.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Reads one 32-bit field of a packet at a byte offset. A field that would pass the packet's end
// reads as 0, so a short packet fails an expectation instead of reading out of bounds.
uint32_t word(const Bytes& b, size_t off) {
    return off + 4 <= b.size() ? kelnGet32(b.data() + off) : 0;
}

// The processor's answers, queued for the daemon's reads; a reset closes the channel.
class LoopIo : public ChannelIo {
  public:
    // Keeps a copy of the answer, since the daemon reads it in a later call, after the processor's
    // buffer may be gone.
    bool sendPacket(int, const uint8_t* data, size_t len) override {
        answers.emplace_back(data, data + len);
        return true;
    }
    bool channelHeld(int) const override { return true; }
    // Dropping the queue matters for the reopen: open() clears the closed flag but not the
    // answers, so one left here would be read as the reply to the first request after a reset.
    void closeAllChannels() override {
        closed = true;
        answers.clear();
    }
    std::deque<Bytes> answers;
    bool closed = false;
};

// The daemon's channel, handing every packet to the processor in process.
class LoopChannel : public KelnChannel {
  public:
    LoopChannel(Processor& proc, LoopIo& io) : proc_(proc), io_(io) {}
    // Opens nothing real. The number after the node base becomes the descriptor, 700 plus the
    // channel, and write() takes the 700 off again: a node ending in 3 gives 703, and its packets
    // go to channel 3.
    int open(const char* node) override {
        ++opens;
        // Reopening is what ends the ENODEV answers that follow a reset.
        io_.closed = false;
        return 700 + std::atoi(node + std::strlen(kZarnioNodeBase));
    }
    void close(int) override { ++closes; }
    // The request goes through the processor before this returns, so an answer sent at once is
    // already queued for the next read(). A write on a closed channel is not recorded, and count()
    // does not see it.
    ssize_t write(int fd, const void* buf, size_t len) override {
        if (io_.closed) {
            errno = ENODEV;
            return -1;
        }
        const auto* p = static_cast<const uint8_t*>(buf);
        written.emplace_back(p, p + len);
        proc_.packet(fd - 700, p, len);
        return static_cast<ssize_t>(len);
    }
    // Takes one whole answer per call. An empty queue is a timeout at once, with no waiting, and a
    // closed channel is reported before the queue is looked at.
    int read(int, void* buf, int len) override {
        if (io_.closed) {
            errno = ENODEV;
            return -1;
        }
        if (io_.answers.empty()) {
            errno = ETIMEDOUT;
            return -1;
        }
        Bytes a = io_.answers.front();
        io_.answers.pop_front();
        // Bytes past a short answer read as zero, not as what the caller's buffer held before.
        std::memset(buf, 0, static_cast<size_t>(len));
        std::memcpy(buf, a.data(), std::min(a.size(), static_cast<size_t>(len)));
        return static_cast<int>(a.size());
    }
    // Notes the wait instead of sleeping, so a test can check a 90-second pause without taking 90
    // seconds.
    void pause(double seconds) override { pauses.push_back(seconds); }

    // Requests written of a class and code (and descriptor sub-code when given).
    int count(uint32_t cls, uint32_t code, int sub = -1) const {
        // The class is the word at offset 8, the code at 12 and the descriptor sub-code at 20. A
        // negative sub matches any sub-code, so count(2, 4, 2) counts the requests of code 4 with
        // sub-code 2.
        int n = 0;
        for (const Bytes& w : written) {
            if (word(w, 8) == cls && word(w, 12) == code &&
                (sub < 0 || word(w, 20) == static_cast<uint32_t>(sub))) {
                ++n;
            }
        }
        return n;
    }

    // Never emptied during a test, so the counts taken from it are totals since the fixture was
    // built, not since the last record.
    std::vector<Bytes> written;
    std::vector<double> pauses;
    int opens = 0;
    int closes = 0;

  private:
    Processor& proc_;
    LoopIo& io_;
};

// Runs the daemon's code against a processor of its own for each test. The daemon's state is
// global, so it is reset on the way in and on the way out.
class KelnTest : public SimRootTest {
  protected:
    void SetUp() override {
        SimRootTest::SetUp();
        std::string error;
        ASSERT_TRUE(proc_.start(&error)) << error;
        proc_.setIo(&io_);
        // Handles left by an earlier test belong to a processor that no longer exists; the
        // defaults make the first record register from nothing.
        g_keln = KelnState{};
        keln_reset_state();
        keln_set_channel(&chan_);
    }
    void TearDown() override {
        // The channel is a member of this fixture, so the daemon must let go of it before the
        // fixture is destroyed.
        keln_set_channel(nullptr);
        g_keln = KelnState{};
        proc_.stopServices();
        SimRootTest::TearDown();
    }
    // Runs a control command on the processor directly, past the daemon's channel, so it adds
    // nothing to the written requests. A failing status is reported but does not stop the test.
    std::string ctl(const std::vector<std::string>& args) {
        CtlResult r = proc_.control(args);
        EXPECT_EQ(r.status, 0) << args[0] << ": " << r.out;
        return r.out;
    }
    // Reads the total from the dump's "records" line; 9 is the length of the searched text with
    // its newline and space. Gives -1 when the line is missing, which no expected count equals.
    int records() {
        std::string dump = ctl({"keln-dump"});
        size_t at = dump.find("\nrecords ");
        return at == std::string::npos ? -1 : std::atoi(dump.c_str() + at + 9);
    }

    // The order of these three members counts: the channel keeps references to the processor and
    // the queue, so it is built last and destroyed first.
    Processor proc_{SimConfig{}, "", nullptr, nullptr};
    LoopIo io_;
    LoopChannel chan_{proc_, io_};
};

// The very first record has to do the whole setup: one class allocation (code 13), two feeder
// registrations (code 1), 19 code descriptors (code 4, sub-code 2), and then the record itself
// (code 6).
TEST_F(KelnTest, FirstRecordRegistersBothFeedersAndUploadsEveryDescriptor) {
    ASSERT_TRUE(LogRecord(BB_CODE_ORU_OS_BOOT, nullptr, 0, nullptr));
    EXPECT_EQ(chan_.count(2, 13), 1);
    EXPECT_EQ(chan_.count(2, 1), 2);
    EXPECT_EQ(chan_.count(2, 4, 2), 19);
    EXPECT_EQ(chan_.count(2, 6), 1);
    // The class allocation alone is written with 52 bytes; every other request with 1008.
    for (const Bytes& w : chan_.written) {
        EXPECT_EQ(w.size(), word(w, 12) == 13 && word(w, 8) == 2 ? 52u : 1008u);
        EXPECT_EQ(w[6], 17);
    }
    std::string dump = ctl({"keln-dump"});
    EXPECT_NE(dump.find("class 1 \"ORU\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("main flags 0x00000000 size 962"), std::string::npos) << dump;
    EXPECT_NE(dump.find("array flags 0x0c000000 element 8 count 1024"), std::string::npos);
    EXPECT_NE(dump.find("field 1 \"PCPU 0 UTIL %\" number(4)"), std::string::npos) << dump;
    EXPECT_NE(dump.find("code 1 \"OS Boot\"\n"), std::string::npos) << dump;

    // Later records reuse the feeders and descriptors.
    const char* texts[] = {"a", "", "c", nullptr};
    // The flags are the record's two data bytes, low byte first: {3, 0} is 0x0003, shown as first
    // and last.
    uint8_t flags[2] = {3, 0};
    ASSERT_TRUE(LogRecord(BB_CODE_ORU_SOFTWARE, flags, 2, texts));
    EXPECT_EQ(chan_.count(2, 1), 2);
    EXPECT_EQ(chan_.count(2, 4, 2), 19);
    dump = ctl({"keln-dump"});
    EXPECT_NE(dump.find("Flags=0x0003 (first,last) Vendor=\"a\" Name=\"\" Version=\"c\" "
                        "Timestamp=\"\""),
              std::string::npos)
        << dump;
}

TEST_F(KelnTest, RecordOf962BytesWithoutTextsIsLoggedAnd963Refused) {
    // The buffer really holds 963 bytes, so the refusal below comes from the length alone.
    std::vector<uint8_t> data(963, 0x5a);
    EXPECT_TRUE(LogRecord(BB_CODE_ORU_OS_EVENT, data.data(), 962, nullptr));
    // A refused record must be turned down before any request goes out; the number of written
    // packets has to stay as it is here.
    size_t sent = chan_.written.size();
    EXPECT_FALSE(LogRecord(BB_CODE_ORU_OS_EVENT, data.data(), 963, nullptr));
    EXPECT_EQ(chan_.written.size(), sent);
    // A length without data and a negative length are refused in the same way, with nothing
    // written.
    EXPECT_FALSE(LogRecord(BB_CODE_ORU_OS_EVENT, nullptr, 4, nullptr));
    EXPECT_FALSE(LogRecord(BB_CODE_ORU_OS_EVENT, data.data(), -1, nullptr));
    EXPECT_EQ(chan_.written.size(), sent);
    EXPECT_EQ(records(), 1);
    // As the refused calls wrote nothing, the last packet is still the accepted record: code 6,
    // with its data length of 962 at offset 20.
    const Bytes& log = chan_.written.back();
    EXPECT_EQ(word(log, 12), 6u);
    EXPECT_EQ(word(log, 20), 962u);
}

// A CPU takes 8 bytes, two 32-bit values, so the 962-byte limit falls between 120 CPUs (960 bytes)
// and 121 (968).
TEST_F(KelnTest, ProcessorUsageOf120CpusIsLoggedAnd121Refused) {
    std::vector<uint32_t> t(121, 1234), u(121, 567);
    std::vector<uint8_t> data(121 * 8);
    // Pairs the two arrays CPU by CPU: the first array's value comes out as USED, the second's as
    // UTIL.
    kelnProcessorData(t.data(), u.data(), 121, data.data());
    EXPECT_TRUE(LogRecord(BB_CODE_ORU_PROCESSOR_USAGE, data.data(), 120 * 8, nullptr));
    EXPECT_EQ(word(chan_.written.back(), 12), 7u);  // through the array feeder
    EXPECT_FALSE(LogRecord(BB_CODE_ORU_PROCESSOR_USAGE, data.data(), 121 * 8, nullptr));
    EXPECT_EQ(records(), 1);
    // Elements count from 0, so [119] is the last of the 120. The field names come from the
    // descriptor and say PCPU 0 for this element too; the index in brackets tells the CPU.
    EXPECT_NE(ctl({"keln-dump"}).find("[119] PCPU 0 USED %=1234 PCPU 0 UTIL %=567"),
              std::string::npos);
}

TEST_F(KelnTest, TextsPastTheSizeLimitRefuseTheRecord) {
    std::string big(959, 'x');  // 2 data bytes + 959 + zero + final zero = 963
    const char* texts[] = {big.c_str(), nullptr};
    uint8_t flags[2] = {};
    EXPECT_FALSE(LogRecord(BB_CODE_ORU_SOFTWARE, flags, 2, texts));
    // One character less makes 2 + 958 + 1 + 1 = 962, the largest size that is accepted.
    big.pop_back();
    // The pointer is taken anew because changing the string may invalidate the one in the first
    // list.
    const char* shorter[] = {big.c_str(), nullptr};
    EXPECT_TRUE(LogRecord(BB_CODE_ORU_SOFTWARE, flags, 2, shorter));
}

// Handles can go stale without a reset. The daemon then learns of it from a refused request,
// registers the feeders again and repeats that request, and the caller still sees success.
TEST_F(KelnTest, InvalidHandleRegistersAgainOnceAndRetries) {
    ASSERT_TRUE(LogRecord(BB_CODE_ORU_OS_BOOT, nullptr, 0, nullptr));
    int oldMain = g_keln.mainHandle;
    ctl({"keln-invalidate"});
    ASSERT_TRUE(LogRecord(BB_CODE_ORU_OS_SHUTDOWN, nullptr, 0, nullptr));
    EXPECT_EQ(chan_.count(2, 1), 4);   // both feeders once more
    // The boot record made the first of these three requests.
    EXPECT_EQ(chan_.count(2, 3), 3);   // the refused code request and its retry
    EXPECT_EQ(chan_.count(2, 13), 1);  // the class stays
    EXPECT_NE(g_keln.mainHandle, oldMain);
    EXPECT_EQ(records(), 2);
    // The same feeder identity: one main and one array feeder in the dump.
    std::string dump = ctl({"keln-dump"});
    EXPECT_EQ(dump.find("feeder 3 "), std::string::npos) << dump;
}

// A reset costs more than stale handles do: the class number is forgotten too, so the class is
// allocated again and the 19 code descriptors are uploaded a second time, 38 in all.
TEST_F(KelnTest, ResetIsNoticedAndTheNextRecordRegistersAndUploadsAgain) {
    ASSERT_TRUE(LogRecord(BB_CODE_ORU_OS_BOOT, nullptr, 0, nullptr));
    // The processor closes the channel through LoopIo, so the daemon's next request fails with
    // ENODEV.
    proc_.reset();
    // The query that meets the closed channel fails itself; it waits and forgets the handles, and
    // registering is left to the next record.
    EXPECT_LT(bb_keln_disabled(), 0);
    // Has to be fatal, since back() on an empty vector is undefined.
    ASSERT_FALSE(chan_.pauses.empty());
    EXPECT_EQ(chan_.pauses.back(), 90);
    EXPECT_TRUE(g_keln.zarnReset);
    EXPECT_EQ(g_keln.mainHandle, -1);
    EXPECT_EQ(g_keln.classNo, -1);
    ASSERT_TRUE(LogRecord(BB_CODE_ORU_OS_SHUTDOWN, nullptr, 0, nullptr));
    EXPECT_EQ(chan_.count(2, 13), 2);
    EXPECT_EQ(chan_.count(2, 1), 4);
    EXPECT_EQ(chan_.count(2, 4, 2), 38);
    // The record from before the reset is still in the log, so the total is two.
    EXPECT_EQ(records(), 2);
    // The status check after that record logs the static records again without a third upload.
    bb_check_keln_status();
    EXPECT_EQ(chan_.count(2, 4, 2), 38);
}

// Reading the status consumes the cleared bit: the first query after a clear shows it and the next
// does not, so a caller must act on it when it sees it.
TEST_F(KelnTest, ClearedBitIsReportedOnceAndQueriesAnswer) {
    ASSERT_TRUE(LogRecord(BB_CODE_ORU_OS_BOOT, nullptr, 0, nullptr));
    EXPECT_EQ(bb_keln_status() & kKelnStatusCleared, 0);
    ctl({"keln-clear"});
    EXPECT_EQ(records(), 0);
    EXPECT_EQ(bb_keln_status() & kKelnStatusCleared, static_cast<long>(kKelnStatusCleared));
    EXPECT_EQ(bb_keln_status() & kKelnStatusCleared, 0);
    // A status query with a stale handle registers again and repeats.
    ctl({"keln-clear"});
    ctl({"keln-invalidate"});
    EXPECT_EQ(bb_keln_status() & kKelnStatusCleared, static_cast<long>(kKelnStatusCleared));

    EXPECT_EQ(bb_supported(), 1);
    EXPECT_EQ(bb_keln_disabled(), 0);
    ctl({"keln-disable", "on"});
    EXPECT_EQ(bb_keln_disabled(), kKelnDisabled);
    // While logging is disabled, a record is refused although feeders and descriptors are in
    // place.
    EXPECT_FALSE(LogRecord(BB_CODE_ORU_OS_BOOT, nullptr, 0, nullptr));
    // Logging is enabled again first, so that the answer of bb_supported() below depends on the
    // availability alone.
    ctl({"keln-disable", "off"});
    ctl({"keln-available", "0"});
    EXPECT_EQ(bb_supported(), 0);
}

// The marker file is what remembers that this boot has been logged: the second call finds it and
// adds no record.
TEST_F(KelnTest, BootRecordOncePerMarker) {
    BB_LOG_OS_BOOT(LogRecord);
    BB_LOG_OS_BOOT(LogRecord);
    EXPECT_EQ(records(), 1);
    struct stat st;
    // lstat looks at the entry itself, without following a link.
    EXPECT_EQ(lstat(path(kKelnBootMarker).c_str(), &st), 0);
}

// One processor writes the state directory, and a second one started on it must give the very same
// dump.
TEST_F(KelnTest, StateDirectoryKeepsClassesFeedersDescriptorsAndRecords) {
    const std::string state = path("/simdata/zarnsim");
    mkdir(state.c_str(), 0755);
    std::string before;
    {
        // The inner block ends this processor's life before the next one starts, so the two never
        // use the directory at the same time.
        Processor proc(SimConfig{}, state, nullptr, nullptr);
        std::string error;
        ASSERT_TRUE(proc.start(&error)) << error;
        LoopIo io;
        proc.setIo(&io);
        LoopChannel chan(proc, io);
        keln_set_channel(&chan);
        keln_reset_state();
        const char* texts[] = {"VMware ESXi", "7.0.3", nullptr};
        uint8_t info[14] = {5, 5};
        ASSERT_TRUE(LogRecord(BB_CODE_ORU_OS_INFORMATION, info, sizeof info, texts));
        ASSERT_TRUE(LogRecord(BB_CODE_ORU_OS_BOOT, nullptr, 0, nullptr));
        // Released before the dump is taken, so the text to compare describes feeders that no
        // client holds, as they are after a restart.
        ReleaseFeeders();
        before = proc.control({"keln-dump"}).out;
        // The local channel is about to go out of scope; the daemon is given the fixture's channel
        // back first.
        keln_set_channel(&chan_);
        proc.stopServices();
    }
    // Gets no ChannelIo, as it only answers control commands and exchanges no packets.
    Processor again(SimConfig{}, state, nullptr, nullptr);
    std::string error;
    ASSERT_TRUE(again.start(&error)) << error;
    EXPECT_EQ(again.control({"keln-dump"}).out, before);
    EXPECT_NE(before.find("#1 "), std::string::npos);
    EXPECT_NE(before.find("OS Name=\"VMware ESXi\" OS Version=\"7.0.3\""), std::string::npos)
        << before;
    struct stat st;
    EXPECT_EQ(stat((state + "/keln/feeders/1/records").c_str(), &st), 0);
    EXPECT_EQ(stat((state + "/keln/feeders/2/descriptors").c_str(), &st), 0);
    again.stopServices();
}

// ----- parsers -----

TEST(KelnParse, PsServiceLineAndLoginShell) {
    // The command is the first word of the command column: arguments are dropped, and so is the
    // dash that marks a login shell ("-sh" gives "sh"). A line without a command column is
    // refused.
    struct Case {
        const char* line;
        bool ok;
        const char* name;
        const char* cmd;
    } cases[] = {
        {"2102033   2102033   sh                               -sh", true, "sh", "sh"},
        {"2098095   2098095   hostd    hostd ++min=0 /etc/vmware/hostd/config.xml", true, "hostd",
         "hostd"},
        {"2099010   2099010   snmpd   /usr/lib/vmware/snmp/bin/snmpd\n", true, "snmpd",
         "/usr/lib/vmware/snmp/bin/snmpd"},
        {"1         0         idle0", false, "", ""},
        {"", false, "", ""},
    };
    for (const Case& c : cases) {
        KelnPsService s{};
        EXPECT_EQ(kelnParsePsService(c.line, &s), c.ok) << c.line;
        if (!c.ok) continue;
        EXPECT_STREQ(s.name, c.name);
        EXPECT_STREQ(s.command, c.cmd);
    }
    // The vendor is worked out from the service's name alone, without looking at the system.
    EXPECT_STREQ(kelnServiceVendor("vlx-hbamgr"), "Vantrel");
    EXPECT_STREQ(kelnServiceVendor("tevid"), "Vantrel");
    EXPECT_STREQ(kelnServiceVendor("oru-esxcli"), "Vantrel");
    EXPECT_STREQ(kelnServiceVendor("hostd"), "VMware");
}

using KelnTimestamp = SimRootTest;

// A bare command name is tried in five directories in a fixed order, and the first file that
// exists gives the timestamp. A name that is already a path stands first in its own list.
TEST_F(KelnTimestamp, LoginShellTakesTheFirstCandidateThatExists) {
    std::vector<std::string> c = kelnTimestampCandidates("sh");
    ASSERT_EQ(c.size(), 5u);
    EXPECT_EQ(c[0], "/sbin/sh");
    EXPECT_EQ(c[1], "/bin/sh");
    EXPECT_EQ(c[4], "/usr/lib/vmware/openssh/bin/sh");
    EXPECT_EQ(kelnTimestampCandidates("/opt/x")[0], "/opt/x");

    char stamp[128];
    kelnCommandTimestamp("sh", stamp, sizeof stamp);
    // No candidate exists yet under the test's root: the buffer is set to an empty string, not
    // left as it was.
    EXPECT_STREQ(stamp, "");
    touch("/bin/sh");
    // Access and modification time are set alike, so the expectation holds whichever is printed.
    struct timespec times[2] = {{1700000000, 123456789}, {1700000000, 123456789}};
    ASSERT_EQ(utimensat(AT_FDCWD, path("/bin/sh").c_str(), times, 0), 0);
    kelnCommandTimestamp("sh", stamp, sizeof stamp);
    EXPECT_NE(std::strstr(stamp, ".123456789 "), nullptr) << stamp;
    // Only the length is compared, because the date, hour and zone digits depend on the local time
    // zone.
    EXPECT_EQ(std::strlen(stamp), std::strlen("2023-11-14 22:13:20.123456789 +0000")) << stamp;
}

TEST(KelnParse, DriverOnTwoPciFunctionsGetsBothAddresses) {
    pci_device_t devs[3] = {};
    // Bus, device and function of three functions. The first and third share a bus and a driver
    // and differ only in the function number.
    const int loc[3][3] = {{0x18, 0, 0}, {0x31, 0, 0}, {0x18, 0, 1}};
    const char* drivers[3] = {"i40en", "ntg3", "i40en"};
    for (int i = 0; i < 3; ++i) {
        devs[i].bus = loc[i][0];
        devs[i].device = loc[i][1];
        devs[i].function = loc[i][2];
        std::strcpy(devs[i].moduleName, drivers[i]);
    }
    char out[512];
    kelnPciFunctions(devs, 3, "i40en", out);
    EXPECT_STREQ(out, "0000:18:00:00 0000:18:00:01");
    // Without a match the buffer is emptied, so the addresses from the call before do not remain.
    kelnPciFunctions(devs, 3, "lpfc", out);
    EXPECT_STREQ(out, "");
    // 40 functions pass 511 characters: the ones that would not fit are left out.
    std::vector<pci_device_t> many(40);
    for (int i = 0; i < 40; ++i) {
        many[i].bus = i;
        std::strcpy(many[i].moduleName, "m");
    }
    kelnPciFunctions(many.data(), 40, "m", out);
    // An address takes 13 characters and a space parts it from the next: 36 of them make 468 + 35
    // = 503. One more would make 517, past the 511 that fit, and it is left out whole.
    EXPECT_EQ(std::strlen(out), 13u * 36 + 35);
}

TEST(KelnParse, VolumeSizesInBytesAndMegabytes) {
    const std::string head =
        "Mount Point         Volume Name  UUID                 Mounted  Type    Size        Free";
    // The heading fixes where the columns lie, and the rows are then cut by these positions; rows
    // must be parsed with the columns of their own heading.
    KelnFsColumns cols = kelnParseFsHeading(head);
    ASSERT_TRUE(cols.ok);
    // A row laid out under the heading: texts left-aligned, the size right-aligned.
    auto row = [](const char* name, const char* uuid, const char* size) {
        char b[160];
        std::snprintf(b, sizeof b, "%-20s%-13s%-21s%7s  %-8s%10s  %10s", "/vmfs/volumes/x", name,
                      uuid, "true", "vfat", size, "0");
        return std::string(b);
    };
    // Sizes above one megabyte are scaled: 2147483648 / 1048576 = 2048 MB. Exactly 1048576 still
    // counts as bytes, so the limit itself belongs to the smaller unit.
    struct Case {
        std::string row;
        uint64_t capacity;
        const char* unit;
    } cases[] = {
        {row("tiny", "aa-bb", "512"), 512, "Bytes"},
        {row("big", "cc-dd", "2147483648"), 2048, "MB"},
        {row("edge", "ee", "1048576"), 1048576, "Bytes"},
    };
    for (const Case& c : cases) {
        KelnVolume v{};
        ASSERT_TRUE(kelnParseFsRow(c.row, cols, &v)) << c.row;
        EXPECT_EQ(v.capacity, c.capacity) << c.row;
        EXPECT_STREQ(v.unit, c.unit);
        // -1 cannot be a real percentage, so it marks a volume whose usage has not been seen yet.
        EXPECT_EQ(v.lastUtil, -1);
    }
    KelnVolume v{};
    ASSERT_TRUE(kelnParseFsRow(cases[1].row, cols, &v));
    EXPECT_STREQ(v.name, "big");
    EXPECT_STREQ(v.uuid, "cc-dd");
    // A row that ends before the needed columns is refused, and so is a heading that lacks some of
    // them.
    EXPECT_FALSE(kelnParseFsRow("/vmfs/volumes/x  short", cols, &v));
    EXPECT_FALSE(kelnParseFsHeading("Mount Point  Size").ok);
}

TEST(KelnParse, LoadAveragesInHundredths) {
    // Values are kept as whole hundredths: 2.5 becomes 250, 3 becomes 300, and digits after the
    // second are dropped (0.123456 gives 12). The label must match in full, so "Load 1 Minute"
    // does not accept the 15-minute line.
    struct Case {
        const char* line;
        const char* label;
        bool ok;
        uint32_t value;
    } cases[] = {
        {"   Load 1 Minute: 0.07", "Load 1 Minute", true, 7},
        {"   Load 15 Minutes: 1.25", "Load 15 Minutes", true, 125},
        {"   Load 5 Minutes: 2.5", "Load 5 Minutes", true, 250},
        {"   Load 5 Minutes: 3", "Load 5 Minutes", true, 300},
        {"   Load 1 Minute: 0.123456", "Load 1 Minute", true, 12},
        {"   Load 1 Minute: n/a", "Load 1 Minute", false, 0},
        {"   Load 15 Minutes: 0.07", "Load 1 Minute", false, 0},
    };
    for (const Case& c : cases) {
        uint32_t v = 0;
        EXPECT_EQ(kelnParseLoad(c.line, c.label, &v), c.ok) << c.line;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.line;
        }
    }
}

TEST(KelnParse, EsxtopPerCpuGroups) {
    // CPUs are found by the counter names in the heading, not by position. The _Total columns must
    // not count as CPUs, and "Core Util Time" must be kept apart from "Util Time", whose words it
    // ends with.
    const std::string text =
        "\"(PDH-CSV 4.0) (UTC)(0)\",\"\\\\h\\Memory\\Free MBytes\","
        "\"\\\\h\\Physical Cpu(0)\\% Processor Time\",\"\\\\h\\Physical Cpu(1)\\% Processor Time\","
        "\"\\\\h\\Physical Cpu(_Total)\\% Processor Time\","
        "\"\\\\h\\Physical Cpu(0)\\% Util Time\",\"\\\\h\\Physical Cpu(1)\\% Util Time\","
        "\"\\\\h\\Physical Cpu(_Total)\\% Util Time\","
        "\"\\\\h\\Physical Cpu(0)\\% Core Util Time\",\"\\\\h\\Physical Cpu(1)\\% Core Util "
        "Time\"\r\n"
        "\"12/20/2026 22:55:00\",\"4000\",\"12.34\",\"5.678901\",\"9.00\",\"20\",\"7.5\",\"13\","
        "\"30.01\",\"40.99\"\r\n";
    auto u = std::make_unique<KelnCpuUsage>();
    ASSERT_TRUE(kelnParseEsxtop(text, u.get()));
    EXPECT_EQ(u->cpuCount, 2);
    EXPECT_EQ(u->coreCount, 2);
    EXPECT_EQ(u->procTime[0], 1234u);
    // Cut, not rounded: 5.678901 gives 567.
    EXPECT_EQ(u->procTime[1], 567u);
    EXPECT_EQ(u->util[0], 2000u);
    EXPECT_EQ(u->util[1], 750u);
    EXPECT_EQ(u->coreUtil[1], 4099u);
    // A heading without a sample line fails, as does a table without CPU columns.
    EXPECT_FALSE(kelnParseEsxtop(text.substr(0, text.find('\n')), u.get()));
    EXPECT_FALSE(kelnParseEsxtop("a,b\n1,2\n", u.get()));
}

TEST(KelnParse, DfLinesModuleLinesAndCounts) {
    int util = 0;
    char uuid[64];
    // The identifier is the last part of the mount path, without the trailing blanks and newline;
    // the percentage loses its sign.
    ASSERT_TRUE(
        kelnParseDfLine("VMFS-6  1992864825344  167403839488  1825460985856   8% "
                        "/vmfs/volumes/64a2b0f1-3c9e2d47  \n",
                        &util, uuid));
    EXPECT_EQ(util, 8);
    EXPECT_STREQ(uuid, "64a2b0f1-3c9e2d47");
    EXPECT_FALSE(kelnParseDfLine("Filesystem Bytes Used Available Use% Mounted on", &util, uuid));

    char file[64] = "", version[64] = "";
    // A call fills the buffer its line belongs to and leaves the other, so the caller feeds lines
    // one by one. Trailing blanks are removed, but the blank after the colon stays in the value.
    EXPECT_TRUE(kelnParseModuleGet("   Module File: /usr/lib/vmware/vmkmod/i40en   \n", file,
                                   sizeof file, version, sizeof version));
    EXPECT_STREQ(file, " /usr/lib/vmware/vmkmod/i40en");
    EXPECT_TRUE(
        kelnParseModuleGet("   Version: 2.3.4.0", file, sizeof file, version, sizeof version));
    EXPECT_STREQ(version, " 2.3.4.0");
    // Lines with other labels return false.
    EXPECT_FALSE(
        kelnParseModuleGet("   Build Type: release", file, sizeof file, version, sizeof version));
    char name[81];
    EXPECT_TRUE(kelnParseModuleName("i40en                  true        true", name));
    EXPECT_STREQ(name, "i40en");

    long n = 0;
    EXPECT_TRUE(kelnParseCount("29\n", &n));
    EXPECT_EQ(n, 29);
    EXPECT_FALSE(kelnParseCount("wc: not found", &n));
    // The arguments are a position from 0 and the total: 0 of 1 is first and last at once, 2 of 3
    // is only the last.
    EXPECT_EQ(kelnSeriesFlags(0, 1), kKelnFlagFirst | kKelnFlagLast);
    EXPECT_EQ(kelnSeriesFlags(2, 3), kKelnFlagLast);
}

TEST(KelnProto, BlobPackingAndDescriptors) {
    uint8_t out[KELN_MAX_BLOB_SIZE];
    const char* texts[] = {"ab", "", "c", nullptr};
    uint8_t data[3] = {1, 2, 3};
    // Three data bytes, then "ab", "" and "c" with a zero after each, then a final zero that ends
    // the list: 10 bytes.
    ASSERT_EQ(kelnPackBlob(data, 3, texts, out), 3 + 3 + 1 + 2 + 1);
    // Compared as memory, since a string comparison would stop at the first of the zeros.
    EXPECT_EQ(std::memcmp(out, "\1\2\3ab\0\0c\0\0", 10), 0);
    // Without a text list there is no final zero either; the blob is the data alone.
    EXPECT_EQ(kelnPackBlob(data, 3, nullptr, out), 3);
    EXPECT_EQ(kelnPackBlob(nullptr, 0, nullptr, out), 0);

    ASSERT_EQ(kKelnCodeCount, 19);
    const KelnCodeDef* usage = kelnCodeDef(BB_CODE_ORU_OS_USAGE);
    ASSERT_NE(usage, nullptr);
    // The class number passed in lands in byte 1 and the event code in byte 2; the name starts at
    // byte 8.
    bb_descriptor c = kelnCodeDescriptor(*usage, 7);
    EXPECT_EQ(c.bytes[0], 0x84);
    EXPECT_EQ(c.bytes[1], 7);
    EXPECT_EQ(c.bytes[2], 11);
    EXPECT_EQ(c.bytes[4], 0x24);
    EXPECT_EQ(c.bytes[5], 4);
    EXPECT_EQ(c.bytes[6], 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(c.bytes + 8), "OS Usage");
    // Byte 3 holds the field's position and byte 5 its size. The type argument shows in byte 4:
    // type 2 gives 0x24, and type 1 below gives 0x14.
    bb_descriptor f = kelnFieldDescriptor(*usage, 7, 2, "CPU Load Avg (1 min)", 2, 4);
    EXPECT_EQ(f.bytes[0], 0x8C);
    EXPECT_EQ(f.bytes[3], 2);
    EXPECT_EQ(f.bytes[4], 0x24);
    EXPECT_EQ(f.bytes[5], 4);
    std::string longName(100, 'n');
    bb_descriptor l = kelnFieldDescriptor(*usage, 7, 0, longName.c_str(), 1, 0);
    EXPECT_EQ(l.bytes[4], 0x14);
    // The name area has 88 bytes, so a 100-character name is cut to 87 and keeps its terminating
    // zero.
    EXPECT_EQ(strnlen(reinterpret_cast<const char*>(l.bytes + 8), 88), 87u);
}

}  // namespace

namespace {

// The passes (1, 2, ...) on which the usage timer fires within the first n passes.
std::vector<int> usagePasses(unsigned long proc, int n) {
    // The 0 switches the disk timer off. Both timers count in passes, and an interval of 60 is one
    // pass, 120 two.
    KelnTimers t = keln_timers(proc, 0);
    std::vector<int> out;
    for (int pass = 1; pass <= n; ++pass) {
        if (keln_usage_step(t)) out.push_back(pass);
    }
    return out;
}

TEST(KelnTimers, UsageAfterTheStartDelayThenEveryInterval) {
    // Nothing fires in the first five passes. With 120 the timer is due on every second pass, so 6
    // is its first.
    EXPECT_EQ(usagePasses(60, 9), (std::vector<int>{6, 7, 8, 9}));
    EXPECT_EQ(usagePasses(120, 10), (std::vector<int>{6, 8, 10}));
    // The counter runs during the start delay too: a long interval counts from the start.
    EXPECT_EQ(usagePasses(1800, 70), (std::vector<int>{30, 60}));
    // An interval of 0 means never, not on every pass.
    EXPECT_TRUE(usagePasses(0, 40).empty());
}

TEST(KelnTimers, DisksRefreshAfterTheDelayThenOnTheirInterval) {
    KelnTimers t = keln_timers(0, 120);
    // The flag belongs to the caller: the step only reads it, and the loop must clear it after a
    // Refresh.
    bool refresh = true;
    std::vector<std::pair<int, KelnDiskStep>> steps;
    for (int pass = 1; pass <= 12; ++pass) {
        if (pass == 11) refresh = true;  // a cleared log or a reset sets the flag again
        KelnDiskStep s = keln_disk_step(t, refresh);
        if (s != KelnDiskStep::None) steps.emplace_back(pass, s);
        if (s == KelnDiskStep::Refresh) refresh = false;
    }
    // A refresh starts the interval anew. After the one on pass 11 the next interval step would
    // come on 13, so pass 12 does nothing.
    const std::vector<std::pair<int, KelnDiskStep>> expected = {
        {6, KelnDiskStep::Refresh},
        {8, KelnDiskStep::Interval},
        {10, KelnDiskStep::Interval},
        {11, KelnDiskStep::Refresh},
    };
    EXPECT_EQ(steps, expected);
    KelnTimers off = keln_timers(60, 0);
    // With the interval at 0, even a set refresh flag starts nothing.
    for (int pass = 1; pass <= 10; ++pass) EXPECT_EQ(keln_disk_step(off, true), KelnDiskStep::None);
}

}  // namespace
