// The settings commands oru_esxcli and tevid_rev_esxcli: command line, interval words, texts,
// exit statuses, processor variables and marker files, against a running zarnsim.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/mpch.h"
#include "common/rev_markers.h"
#include "oru-esxcli/esxcli_args.h"
#include "oru-esxcli/oru_esxcli.h"
#include "oru-esxcli/tevid_rev_esxcli.h"
#include "platform/clock.h"
#include "tests/unit/zarnsim_fixture.h"

// word2 and word3 are the second and third arguments by position, whether or not they also hold
// options: with "-s" "-z" the second word adds z to the options and is word2 as well. Unknown
// letters are dropped one by one, so "-qs" still gives s.
TEST(EsxcliArgs, OptionLettersAndValueWords) {
    struct Case {
        std::vector<const char*> argv;
        const char* options;
        const char* word2;
        const char* word3;
    } cases[] = {
        {{"x", "-e", "30", "S"}, "e", "30", "S"},
        {{"x", "-s"}, "s", nullptr, nullptr},
        {{"x", "-sz"}, "sz", nullptr, nullptr},
        {{"x", "-s", "-z"}, "sz", "-z", nullptr},
        {{"x", "-q"}, "", nullptr, nullptr},  // not in the option string: ignored
        {{"x", "-qs"}, "s", nullptr, nullptr},
        {{"x", "-e", "-5", "S"}, "e", "-5", "S"},  // "-5" is no option letter
        {{"x", "-n", "2", "-x"}, "n", "2", "-x"},  // options stop at the first value word
        {{"x", "--", "-s"}, "", "-s", nullptr},
        {{"x", "s"}, "", nullptr, nullptr},
        {{"x", "-"}, "", nullptr, nullptr},
        {{"x"}, "", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        EsxcliArgs a =
            esxcli_parse_args(static_cast<int>(c.argv.size()), c.argv.data(), kOruEsxcliOptions);
        std::string where = c.argv.size() > 1 ? c.argv[1] : "(none)";
        EXPECT_EQ(a.options, c.options) << where;
        EXPECT_STREQ(a.word2, c.word2) << where;
        EXPECT_STREQ(a.word3, c.word3) << where;
    }
    // Letters keep the order of the command line. The x is dropped because it is not in this
    // command's option string, although the other command accepts it.
    const char* rev[] = {"x", "-DCEx"};
    EXPECT_EQ(esxcli_parse_args(2, rev, kTevidRevEsxcliOptions).options, "DCE");
}

// The whole text must be a decimal number. A leading blank, a trailing letter, a hexadecimal
// prefix and a value beyond 64 bits are refused, while a sign and leading zeros are accepted.
TEST(EsxcliArgs, WholeDecimalNumbers) {
    struct Case {
        const char* text;
        bool ok;
        long long value;
    } cases[] = {
        {"30", true, 30},
        {"0", true, 0},
        {"-5", true, -5},
        {"+7", true, 7},
        {"007", true, 7},
        {"", false, 0},
        {nullptr, false, 0},
        {"30x", false, 0},
        {" 30", false, 0},
        {"3 0", false, 0},
        {"-", false, 0},
        {"0x1e", false, 0},
        {"99999999999999999999", false, 0},
    };
    for (const Case& c : cases) {
        long long v = -1;
        EXPECT_EQ(esxcli_parse_number(c.text, &v), c.ok) << (c.text ? c.text : "(null)");
        // The value counts just on success; what a refused text leaves in v is not part of the
        // check.
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

// The range is 30 to 604800 seconds whatever the unit, and 7 days, 168 hours and 10080 minutes all
// come to the upper limit. The range must be checked on a wide product: 4294967326 is 2^32 + 30
// and would pass as 30 seconds if cut to 32 bits.
TEST(OruEsxcliInterval, ValueAndUnitWords) {
    struct Case {
        const char* value;
        const char* unit;
        TrapIntervalCheck check;
        long long seconds;
        const char* unitName;
    } cases[] = {
        {"30", "S", kIntervalOk, 30, "second(s)"},
        {"29", "S", kIntervalOutOfRange, 0, nullptr},
        {"8", "D", kIntervalOutOfRange, 0, nullptr},
        {"7", "D", kIntervalOk, 604800, "day(s)"},
        {"168", "H", kIntervalOk, 604800, "hour(s)"},
        {"169", "H", kIntervalOutOfRange, 0, nullptr},
        {"10080", "M", kIntervalOk, 604800, "minute(s)"},
        {"1", "M", kIntervalOk, 60, "minute(s)"},
        {"604800", "S", kIntervalOk, 604800, "second(s)"},
        {"30", "Seconds", kIntervalOk, 30, "second(s)"},  // the unit is the first character
        {"30", "s", kIntervalBadUnit, 0, nullptr},
        {"1", "d", kIntervalBadUnit, 0, nullptr},
        {"30", "X", kIntervalBadUnit, 0, nullptr},
        {"30", "", kIntervalBadUnit, 0, nullptr},
        {"30", nullptr, kIntervalBadUnit, 0, nullptr},
        {"abc", "s", kIntervalBadUnit, 0, nullptr},  // the unit is checked first
        {nullptr, "S", kIntervalOutOfRange, 0, nullptr},
        {"30x", "S", kIntervalOutOfRange, 0, nullptr},
        {"-30", "S", kIntervalOutOfRange, 0, nullptr},
        {"0", "D", kIntervalOutOfRange, 0, nullptr},
        // 49711 days wrap a 32-bit product to 63104 seconds: refused, not written.
        {"49711", "D", kIntervalOutOfRange, 0, nullptr},
        {"4294967326", "S", kIntervalOutOfRange, 0, nullptr},
    };
    for (const Case& c : cases) {
        TrapInterval iv{};
        std::string where =
            std::string(c.value ? c.value : "(null)") + " " + (c.unit ? c.unit : "(null)");
        EXPECT_EQ(parse_trap_interval(c.value, c.unit, &iv), c.check) << where;
        // For a refused pair the seconds and the unit name in the table are fillers and are not
        // compared.
        if (c.check != kIntervalOk) continue;
        EXPECT_EQ(iv.seconds, c.seconds) << where;
        EXPECT_STREQ(iv.unitName, c.unitName) << where;
    }
}

// The word is a choice from 1 to 3 and not a number of seconds, so "2" picks the second entry,
// 600, while "600" itself is refused. A result of 0 means refused, which is why the table of
// choices must not contain 0.
TEST(OruEsxcliInterval, LoggingChoices) {
    const unsigned long cpu[3] = {60, 600, 3600};
    struct Case {
        const char* word;
        unsigned long seconds;
    } cases[] = {{"1", 60}, {"2", 600}, {"3", 3600}, {"0", 0},     {"4", 0},
                 {"-1", 0}, {"2x", 0},  {"", 0},     {nullptr, 0}, {"600", 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(keln_interval_choice(c.word, cpu), c.seconds) << (c.word ? c.word : "(null)");
    }
}

namespace {

// A PCI listing with one device that makes the commands treat the server as supported. Emptying
// the file, as UnsupportedServer does, turns the support off.
const char* const kSupportedPci =
    "0000:01:00.0\n   Address: 0000:01:00.0\n   Vendor ID: 0x1f2b\n   Device ID: 0x2c4a\n"
    "   SubVendor ID: 0x1f6a\n   SubDevice ID: 0x00c5\n\n";

class EsxcliTest : public ZarnsimTest {
  protected:
    // ZMHVM8 is not listed, and the test trap interval reads as 0 until a test sets it. ZMHVM9
    // starts at 1800, which is none of the three CPU logging choices, so the first -n in a test is
    // a real change.
    std::string config() const override {
        return "var.ZMHVM6 = u8:0\nvar.ZMHVM9 = u32:1800\nvar.ZMHVMA = u32:3600\n";
    }
    // The directories are made parent first, as mkdir creates one level at a time, and before any
    // test writes a marker or snmp.xml into them.
    void SetUp() override {
        ZarnsimTest::SetUp();
        mkdir(path("/opt").c_str(), 0755);
        mkdir(path("/opt/orud").c_str(), 0755);
        mkdir(path("/opt/orud/tmp").c_str(), 0755);
        mkdir(path("/etc/vmware").c_str(), 0755);
        writeFile("/simdata/pci.txt", kSupportedPci);
        // Finds the listing relative to its own location, so it works under any host root. It
        // ignores its arguments and prints the file as it is at that moment, which lets a test
        // change the hardware by rewriting pci.txt.
        writeScript("/sbin/localcli", "cat \"$(dirname \"$0\")/../simdata/pci.txt\"\n");
        // The reverse-mode retries sleep a second each.
        setenv("ORU_SIM_SPEED", "50", 1);
        oruClockReload();
    }
    void TearDown() override {
        unsetenv("ORU_SIM_SPEED");
        ZarnsimTest::TearDown();
    }

    // Runs a command line; returns its exit status and stores what it printed in out_.
    int run(int (*command)(int, const char* const*), std::vector<const char*> words) {
        // The commands expect a program name in front of the options, as in a real argv. The
        // pointers are passed on uncopied, so the words must outlive the call, which string
        // literals do.
        words.insert(words.begin(), "esxcli");
        testing::internal::CaptureStdout();
        int rc = command(static_cast<int>(words.size()), words.data());
        // Pushes buffered text out while the capture is still active, so that it ends up in out_
        // and not in the output of a later step.
        std::fflush(stdout);
        out_ = testing::internal::GetCapturedStdout();
        return rc;
    }
    int oru(std::vector<const char*> words) { return run(oru_esxcli_run, std::move(words)); }
    int rev(std::vector<const char*> words) { return run(tevid_rev_esxcli_run, std::move(words)); }

    // The type must be the one the variable was stored with: ZMHVM6 is a u8, the interval
    // variables are u32. Trailing newlines are removed so that the value can be compared as plain
    // text.
    std::string var(const char* name, const char* type = "u32") {
        std::string v = ctl({"get-var", name, type});
        while (!v.empty() && v.back() == '\n') v.pop_back();
        return v;
    }
    bool exists(const char* marker) {
        struct stat st;
        // lstat looks at the path itself, so a symbolic link counts as existing even when its
        // target does not.
        return lstat(path(marker).c_str(), &st) == 0;
    }
    // True when the restart marker was there; removes it, as the service control does.
    bool restartRequested(const char* marker) {
        // Removing the marker makes the result cover the time since the last call. Without that, a
        // marker from an earlier command would make a later one look as if it had asked for a
        // restart.
        bool there = exists(marker);
        unlink(path(marker).c_str());
        return there;
    }
    // Makes the processor's variable writes fail (its store cannot be saved); reads still work.
    // The processor refuses them with status 0x8a and keeps the old values.
    void failWrites() { mkdir(path("/simdata/zarnsim/nvram.new").c_str(), 0755); }

    std::string out_;
};

// Printed after each successful change by oru_esxcli in these tests, together with the restart
// marker.
constexpr const char* kRestarted = "ORU will be restarted within 2 minutes.\n";

}  // namespace

// The steps build on each other: the interval goes from 0 to 30, stays there through the refused
// calls, becomes 604800 and ends at 0. A step moved elsewhere changes what the later ones find.
TEST_F(EsxcliTest, TestTrapInterval) {
    const char* marker = oruesxcli_restart;
    EXPECT_EQ(oru({"-s"}), 0);
    EXPECT_EQ(out_,
              "Current Periodic Test Trap Interval is [0] seconds.\n"
              "Periodic Test Trap is Disabled.\n");
    EXPECT_EQ(oru({"-d"}), 0);
    EXPECT_EQ(out_, "Periodic Test Trap is already Disabled.\n");
    EXPECT_FALSE(restartRequested(marker));

    EXPECT_EQ(oru({"-e", "30", "S"}), 0);
    EXPECT_EQ(out_, std::string("Periodic Test Trap has been Enabled with interval of "
                                "[30 second(s)] \n") +
                        kRestarted);
    EXPECT_EQ(var("ZMHVM8"), "30");
    EXPECT_TRUE(restartRequested(marker));
    // The same interval again is not a change: the status is still 0, but no restart is asked for.
    EXPECT_EQ(oru({"-e", "30", "S"}), 0);
    EXPECT_EQ(out_,
              "Periodic Test Trap is already Enabled with the same Interval "
              "[30 second(s)].\n");
    EXPECT_FALSE(restartRequested(marker));

    struct Refused {
        std::vector<const char*> words;
        const char* text;
    } refused[] = {
        {{"-e", "29", "S"}, "Invalid interval value.  Valid range is from 30 seconds to 7 days."},
        {{"-e", "8", "D"}, "Invalid interval value.  Valid range is from 30 seconds to 7 days."},
        {{"-e", "49711", "D"},
         "Invalid interval value.  Valid range is from 30 seconds to 7 days."},
        {{"-e", "30", "s"}, "Invalid units.\n"},
        {{"-e", "30"}, "Invalid units.\n"},
        {{"-e", "1", "d", "-d"}, "Invalid units.\n"},
    };
    // Any refusal must leave the stored 30 and the marker alone. In the last case option parsing
    // stops at the value "1", so the -d behind it is not carried out and the trap stays enabled.
    for (const Refused& r : refused) {
        EXPECT_EQ(oru(r.words), -1) << r.words[1];
        EXPECT_EQ(out_, r.text) << r.words[1];
        EXPECT_EQ(var("ZMHVM8"), "30") << r.words[1];
        EXPECT_FALSE(restartRequested(marker)) << r.words[1];
    }

    // With a unit other than seconds the message gives the interval twice, as entered and
    // converted: 7 times 86400 is 604800.
    EXPECT_EQ(oru({"-e", "7", "D"}), 0);
    EXPECT_EQ(out_, std::string("Periodic Test Trap has been Enabled with interval of [7 day(s)] "
                                "or [604800 second(s)]\n") +
                        kRestarted);
    EXPECT_EQ(var("ZMHVM8"), "604800");
    EXPECT_TRUE(restartRequested(marker));
    EXPECT_EQ(oru({"-s"}), 0);
    EXPECT_EQ(out_,
              "Current Periodic Test Trap Interval is [604800] seconds.\n"
              "Periodic Test Trap is Enabled.\n");

    EXPECT_EQ(oru({"-d"}), 0);
    EXPECT_EQ(out_, std::string("Periodic Test Trap has been Disabled.\n") + kRestarted);
    EXPECT_EQ(var("ZMHVM8"), "0");
    EXPECT_TRUE(restartRequested(marker));
}

TEST_F(EsxcliTest, LoggingIntervals) {
    const char* marker = oruesxcli_restart;
    // The choice 2 stands for 10 minutes, so 600 is written over the initial 1800.
    EXPECT_EQ(oru({"-n", "2"}), 0);
    EXPECT_EQ(out_, std::string("CPU and Memory Usage periodic logging to KELN has been Enabled "
                                "with interval of [600 ] seconds.\n") +
                        kRestarted);
    EXPECT_EQ(var("ZMHVM9"), "600");
    EXPECT_TRUE(restartRequested(marker));
    EXPECT_EQ(oru({"-n", "2"}), 0);
    EXPECT_EQ(out_,
              "CPU and Memory Usage periodic logging to KELN is already Enabled with the "
              "same Interval [600 second(s)].\n");
    EXPECT_FALSE(restartRequested(marker));
    EXPECT_EQ(oru({"-n", "4"}), -1);
    EXPECT_EQ(out_,
              "Invalid interval value. Valid values are 1 ( 1 minute ), 2 ( 10 minutes ) "
              "and 3 ( 1 hour ).\n");
    // A missing choice is refused with the same status as a wrong one.
    EXPECT_EQ(oru({"-n"}), -1);

    // Set behind the command's back to a value that no choice gives. The display divides by 60 and
    // drops the rest, so 90 seconds read as 1 minute.
    ctl({"set-var", "ZMHVM9", "u32:90"});
    EXPECT_EQ(oru({"-z"}), 0);
    EXPECT_EQ(out_,
              "Current CPU and Memory Usage periodic logging interval to KELN is [1] "
              "minute(s).\nCPU and Memory Usage periodic logging to KELN is Enabled.\n");
    EXPECT_EQ(oru({"-x"}), 0);
    EXPECT_EQ(out_, std::string("CPU and Memory Usage periodic logging to KELN has been "
                                "Disabled.\n") +
                        kRestarted);
    EXPECT_TRUE(restartRequested(marker));
    // The variable is already 0 here, so the command reports that and leaves no marker. The
    // enabled state depends on the stored interval alone, not on a separate flag.
    EXPECT_EQ(oru({"-x"}), 0);
    EXPECT_EQ(out_, "CPU and Memory Usage periodic logging to KELN is already Disabled.\n");
    EXPECT_FALSE(restartRequested(marker));
    EXPECT_EQ(oru({"-z"}), 0);
    EXPECT_EQ(out_,
              "Current CPU and Memory Usage periodic logging interval to KELN is [0] "
              "minute(s).\nCPU and Memory Usage periodic logging to KELN is Disabled.\n");

    // Reads the initial 3600 seconds of ZMHVMA, shown as 60 minutes. Disk logging has its own
    // variable, so the CPU logging steps above did not touch it.
    EXPECT_EQ(oru({"-c"}), 0);
    EXPECT_EQ(out_,
              "Current Logical Disk Usage periodic logging interval to KELN is [60] "
              "minute(s).\nLogical Disk Usage periodic logging to KELN is Enabled.\n");
    // The same word means another interval here: 2 is 30 minutes for disk logging but 10 minutes
    // for CPU and memory logging.
    EXPECT_EQ(oru({"-m", "2"}), 0);
    EXPECT_EQ(out_, std::string("Logical Disk Usage periodic logging to KELN has been Enabled "
                                "with interval of [1800 ] seconds.\n") +
                        kRestarted);
    EXPECT_EQ(var("ZMHVMA"), "1800");
    EXPECT_TRUE(restartRequested(marker));
    EXPECT_EQ(oru({"-m", "2"}), 0);
    EXPECT_EQ(out_,
              "Logical Disk Usage periodic logging to KELN is already Enabled with the "
              "same Interval [1800 second(s)].\n");
    EXPECT_EQ(oru({"-m", "0"}), -1);
    EXPECT_EQ(out_,
              "Invalid interval value. Valid values are 1 ( 5 minutes ), 2 ( 30 minutes ) "
              "and 3 ( 1 hour ).\n");
    EXPECT_EQ(oru({"-b"}), 0);
    EXPECT_EQ(out_, std::string("Logical Disk Usage periodic logging to KELN has been "
                                "Disabled.\n") +
                        kRestarted);
    EXPECT_EQ(var("ZMHVMA"), "0");
    EXPECT_TRUE(restartRequested(marker));
    EXPECT_EQ(oru({"-b"}), 0);
    EXPECT_EQ(out_, "Logical Disk Usage periodic logging to KELN is already Disabled.\n");
}

TEST_F(EsxcliTest, SeveralOptionsAndIgnoredLetters) {
    // Options after a change are still handled; -q is not an option of the command.
    EXPECT_EQ(oru({"-qxsz"}), 0);
    EXPECT_EQ(out_, std::string("CPU and Memory Usage periodic logging to KELN has been "
                                "Disabled.\n") +
                        kRestarted +
                        "Current Periodic Test Trap Interval is [0] seconds.\n"
                        "Periodic Test Trap is Disabled.\n"
                        "Current CPU and Memory Usage periodic logging interval to KELN is [0] "
                        "minute(s).\nCPU and Memory Usage periodic logging to KELN is Disabled.\n");
    // An option that finds nothing to change ends the command.
    EXPECT_EQ(oru({"-ds"}), 0);
    EXPECT_EQ(out_, "Periodic Test Trap is already Disabled.\n");
    // With no known letter left there is nothing to do; that counts as success and prints nothing.
    EXPECT_EQ(oru({"-q"}), 0);
    EXPECT_EQ(out_, "");
}

TEST_F(EsxcliTest, FailedWrites) {
    // Must come before failWrites, which would make the processor refuse this write too. The
    // stored 60 differs from the 30 asked for below, so the command really tries to write.
    ctl({"set-var", "ZMHVM8", "u32:60"});
    failWrites();
    const char* marker = oruesxcli_restart;
    // -e, -d, -n and -m say nothing of their own; the status is the failure.
    EXPECT_EQ(oru({"-e", "30", "S"}), 1);
    EXPECT_EQ(out_, "Set Periodic Trap Interval Failed with error [0x8a]!\n");
    EXPECT_EQ(oru({"-n", "1"}), 1);
    EXPECT_EQ(out_, "Set Periodic Trap Interval Failed with error [0x8a]!\n");
    // The refused -n left ZMHVM9 at its initial 1800, so there is something to disable. This
    // option adds a line of its own with the status in brackets.
    EXPECT_EQ(oru({"-x"}), 1);
    EXPECT_EQ(out_,
              "Set Periodic Trap Interval Failed with error [0x8a]!\n"
              "Disable Logging failed [1].  Please try again after sometime.\n");
    // A marker is due only after a successful write, since a restart would otherwise pick up
    // nothing new.
    EXPECT_FALSE(restartRequested(marker));
}

TEST_F(EsxcliTest, ProcessorUnreachable) {
    stopSim();
    const char* marker = oruesxcli_restart;
    // A variable that cannot be read counts as 0. The display therefore says Disabled with status
    // 0, and a user cannot tell this from a trap that is really off.
    EXPECT_EQ(oru({"-s"}), 0);
    EXPECT_EQ(out_,
              "Current Periodic Test Trap Interval is [0] seconds.\n"
              "Periodic Test Trap is Disabled.\n");
    // No answer from the processor means no error code to print, so the failure shows in the
    // status alone, unlike the refused writes in FailedWrites.
    EXPECT_EQ(oru({"-e", "30", "S"}), 1);
    EXPECT_EQ(out_, "");
    EXPECT_EQ(oru({"-m", "3"}), 1);
    EXPECT_EQ(out_, "");
    // Disabling sees the unreadable interval as 0 and stops before any write, so it reports
    // success even with the processor gone.
    EXPECT_EQ(oru({"-x"}), 0);
    EXPECT_EQ(out_, "CPU and Memory Usage periodic logging to KELN is already Disabled.\n");
    EXPECT_FALSE(restartRequested(marker));

    EXPECT_EQ(rev({"-C"}), 0);
    EXPECT_EQ(out_, "TEVI Reverse Mode is Disabled.\nTEVI Reverse Proxy Service is not running.\n");
    // Without this file -E would stop at the host SNMP check and not reach the processor.
    writeFile("/etc/vmware/snmp.xml", "<config><snmpSettings>\n<enable>true</enable>\n");
    EXPECT_EQ(rev({"-E"}), 0);
    EXPECT_EQ(out_, "Failed to enable TEVI Reverse Mode.  Please try again later.\n");
    // The running file, not the processor, tells whether the service runs, so -D can still stop
    // the service and remove the file.
    touch(tevirev_running);
    EXPECT_EQ(rev({"-D"}), 0);
    EXPECT_EQ(out_,
              "Stopping TEVI Reverse Proxy Service...\nTEVI Reverse Mode is already "
              "disabled.\n");
    EXPECT_FALSE(exists(tevirev_running));
    EXPECT_FALSE(restartRequested(teviesxcli_restart));
}

TEST_F(EsxcliTest, UnsupportedServer) {
    writeFile("/simdata/pci.txt", "");
    // An unsupported server ends both commands before an option is handled, yet with status 0. A
    // script has to read the text to notice it.
    EXPECT_EQ(oru({"-e", "30", "S"}), 0);
    EXPECT_EQ(out_, "ORU ESXCLI for Kilo9 is not supported on this system.\n");
    EXPECT_EQ(rev({"-E"}), 0);
    EXPECT_EQ(out_, "TEVI is not supported on this system.\n");
    EXPECT_EQ(ctl({"vars"}).find("ZMHVM8"), std::string::npos);  // not even read
    // The refusal goes to the host's syslog as well as to standard output.
    std::string log = readFile("/var/log/syslog.log");
    EXPECT_NE(log.find("SYSLOG_NAME"), std::string::npos) << log;
    EXPECT_NE(log.find("ORU ESXCLI for Kilo9 is not supported on this system."), std::string::npos);
    EXPECT_NE(log.find("TEVI is not supported on this system."), std::string::npos);
    EXPECT_FALSE(restartRequested(oruesxcli_restart));
}

TEST_F(EsxcliTest, HostSnmpEnabled) {
    struct Case {
        const char* text;
        int enabled;
    } cases[] = {
        {"<config>\n<snmpSettings>\n<enable>true</enable>\n</snmpSettings>\n</config>\n", 1},
        {"<config><snmpSettings><port>161</port><enable>true</enable></snmpSettings></config>", 1},
        {"<config>\n<snmpSettings>\n<enable>false</enable>\n</snmpSettings>\n</config>\n", 0},
        {"<config>\n<enable>True</enable>\n</config>\n", 0},
        {"", 0},
        {nullptr, 0},
    };
    for (const Case& c : cases) {
        // Removed before each case so that the one with a null text really runs without a file and
        // does not see the text of the case before it.
        unlink(path(host_snmp_config).c_str());
        if (c.text != nullptr) writeFile(host_snmp_config, c.text);
        // The value must be lower-case true: True counts as disabled, as do an empty and an absent
        // file. Line breaks between the elements make no difference.
        EXPECT_EQ(hostSnmpEnabled(), c.enabled) << (c.text ? c.text : "(no file)");
    }
}

TEST_F(EsxcliTest, ReverseMode) {
    const char* marker = teviesxcli_restart;
    writeFile(host_snmp_config, "<config><snmpSettings>\n<enable>false</enable>\n");
    // The SNMP check comes before any change, so the mode stays 0 and no restart is requested,
    // though the status is 0.
    EXPECT_EQ(rev({"-E"}), 0);
    EXPECT_EQ(out_, "ESXi Host SNMP disabled. Cannot enable and run TEVI Reverse Proxy.\n");
    EXPECT_EQ(var("ZMHVM6", "u8"), "0");
    EXPECT_FALSE(restartRequested(marker));
    EXPECT_NE(readFile("/var/log/syslog.log")
                  .find("ESXi Host SNMP disabled. Cannot enable and run TEVI Reverse Proxy."),
              std::string::npos);

    writeFile(host_snmp_config, "<config><snmpSettings>\n<enable>true</enable>\n");
    EXPECT_EQ(rev({"-E"}), 0);
    EXPECT_EQ(out_,
              "ORU will be restarted within 2 minutes to start TEVI Reverse Proxy "
              "Service...\n");
    EXPECT_EQ(var("ZMHVM6", "u8"), "1");
    EXPECT_TRUE(restartRequested(marker));
    // The status of -C is the mode itself, 1 for enabled and 0 for disabled, and not a sign of
    // failure. Whether the service runs changes the text but not the status.
    EXPECT_EQ(rev({"-C"}), 1);
    EXPECT_EQ(out_, "TEVI Reverse Mode is Enabled.\nTEVI Reverse Proxy Service is not running.\n");

    // Enabled but not running: a restart is requested again.
    EXPECT_EQ(rev({"-E"}), 0);
    EXPECT_EQ(out_,
              "TEVI Reverse Mode is already enabled.\nORU will be restarted within 2 "
              "minutes to start TEVI Reverse Proxy Service...\n");
    EXPECT_TRUE(restartRequested(marker));

    // Takes the place of a started service: the commands judge by this file and not by a process.
    touch(tevirev_running);
    EXPECT_EQ(rev({"-C"}), 1);
    EXPECT_EQ(out_, "TEVI Reverse Mode is Enabled.\nTEVI Reverse Proxy Service is running.\n");
    EXPECT_EQ(rev({"-E"}), 0);
    EXPECT_EQ(out_,
              "TEVI Reverse Mode is already enabled.\nTEVI Reverse Proxy Service is "
              "already running.\n");
    EXPECT_FALSE(restartRequested(marker));

    // Stopping works through two stop files, one for each side of the proxy, and removes the
    // running file at once. Unlike enabling, it asks for no restart.
    EXPECT_EQ(rev({"-D"}), 0);
    EXPECT_EQ(out_, "Stopping TEVI Reverse Proxy Service...\nDisabling TEVI Reverse Mode...\n");
    EXPECT_EQ(var("ZMHVM6", "u8"), "0");
    EXPECT_TRUE(exists(stop_tevirevoru));
    EXPECT_TRUE(exists(stop_tevirevbmc));
    EXPECT_FALSE(exists(tevirev_running));
    EXPECT_FALSE(restartRequested(marker));
    // Removed so that the check after the next -D can show that no new stop file was made.
    unlink(path(stop_tevirevoru).c_str());
    unlink(path(stop_tevirevbmc).c_str());

    // Already off and not running: nothing to stop, the running file is removed all the same.
    EXPECT_EQ(rev({"-D"}), 0);
    EXPECT_EQ(out_,
              "TEVI Reverse Proxy Service is Not Running.\nTEVI Reverse Mode is already "
              "disabled.\n");
    EXPECT_FALSE(exists(stop_tevirevoru));
    EXPECT_EQ(rev({"-C"}), 0);

    // A running file left from an earlier run: the enabling -E exits with 1.
    touch(tevirev_running);
    // The mode is 0 here, so this takes the path of a fresh enable with its restart message. The
    // running file that is already there makes the status 1, although nothing failed.
    EXPECT_EQ(rev({"-E"}), 1);
    EXPECT_EQ(out_,
              "ORU will be restarted within 2 minutes to start TEVI Reverse Proxy "
              "Service...\n");
    EXPECT_TRUE(restartRequested(marker));
    // A letter that belongs to the other command is ignored without a word and ends with status 0.
    EXPECT_EQ(rev({"-x"}), 0);
    EXPECT_EQ(out_, "");
}

TEST_F(EsxcliTest, ReverseModeWritesFail) {
    // The enabled element alone satisfies the SNMP check, so -E gets as far as the write that is
    // meant to fail.
    writeFile(host_snmp_config, "<enable>true</enable>\n");
    failWrites();
    // A failed write still ends with status 0; the text and the unchanged variable are the signs
    // of the failure.
    EXPECT_EQ(rev({"-E"}), 0);
    EXPECT_EQ(out_, "Failed to enable TEVI Reverse Mode.  Please try again later.\n");
    EXPECT_EQ(var("ZMHVM6", "u8"), "0");
    EXPECT_FALSE(restartRequested(teviesxcli_restart));

    // The block has to be lifted for a moment, because set-var goes through the same store. With
    // the mode at 1, -D has something to write and can fail at it.
    rmdir(path("/simdata/zarnsim/nvram.new").c_str());
    ctl({"set-var", "ZMHVM6", "u8:1"});
    failWrites();
    EXPECT_EQ(rev({"-D"}), 0);
    EXPECT_EQ(out_,
              "TEVI Reverse Proxy Service is Not Running.\nDisabling TEVI Reverse Mode...\n"
              "Failed to disable TEVI Reverse Mode.  Please try again later.\n");
    EXPECT_EQ(var("ZMHVM6", "u8"), "1");
}

TEST_F(EsxcliTest, MarkersNeverFollowLinks) {
    // A link planted at the marker's path is not followed: nothing is created at its target.
    symlink(path("/tmp/target").c_str(), path(oruesxcli_restart).c_str());
    // The -1 shows that the link was noticed. Checking the target as well guards against a marker
    // function that fails but has already created the file behind the link.
    EXPECT_EQ(restart_oru(), -1);
    EXPECT_FALSE(exists("/tmp/target"));
    unlink(path(oruesxcli_restart).c_str());
    // The same call succeeds once the link is gone, so the failure above was due to the link and
    // not to the directory.
    EXPECT_EQ(restart_oru(), 0);
    EXPECT_TRUE(exists(oruesxcli_restart));
    // Two functions share this name: the one in the namespace leaves the marker of the
    // reverse-mode command, the global one that of oru_esxcli.
    EXPECT_EQ(tevid_rev_esxcli::restart_oru(), 0);
    EXPECT_TRUE(exists(teviesxcli_restart));
}
