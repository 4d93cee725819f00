/*
 * Checks how simulated host state is read from small key=value files, one per item, in a directory
 * per group under /simdata/state. Text lookup is tested on plain strings first; the fixture then
 * writes real files below a temporary root and reads them back through host_state_get and
 * host_state_items. The last tests cover running without a root, and the uptime derived from a
 * recorded boot time.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/host_info.h"
#include "platform/host_state.h"
#include "tests/unit/sim_root.h"

class HostState : public SimRootTest {
  protected:
    void SetUp() override {
        SimRootTest::SetUp();
        // mkdir makes one level at a time, so the parent comes first.
        mkdir(path("/simdata/state").c_str(), 0755);
        mkdir(path("/simdata/state/nic").c_str(), 0755);
    }
    // The buffer starts full of 'x' and its content is part of the failure text, so "<absent:>"
    // also proves that a failed call leaves an empty string behind.
    std::string get(const char* group, const char* item, const char* key, size_t len = 64) {
        std::vector<char> buf(len, 'x');
        int rc = host_state_get(group, item, key, buf.data(), len);
        return rc == 0 ? std::string(buf.data()) : "<absent:" + std::string(buf.data()) + ">";
    }
};

// The first '=' splits a line, so "note=a=b c" gives "a=b c". A line without '=' is no entry, an
// empty value counts as found, and an empty key matches nothing.
TEST(HostStateText, KeysAreWholeNamesAndTheLastLineWins) {
    struct Case {
        const char* text;
        const char* key;
        const char* want;  // nullptr: absent
    } cases[] = {
        {"link=up\nspeed=10000\n", "speed", "10000"},
        {"link=up\r\nspeed=1000\r\n", "link", "up"},
        {"linkstate=down\nlink=up", "link", "up"},
        {"link=up\nlink=down\n", "link", "down"},
        {"link\nlink=\n", "link", ""},
        {"speed=1\n", "link", nullptr},
        {"", "link", nullptr},
        {"note=a=b c\n", "note", "a=b c"},
        {"=x\n", "", nullptr},
    };
    for (const Case& c : cases) {
        std::string value;
        bool found = hostStateValue(c.text, c.key, &value);
        EXPECT_EQ(found, c.want != nullptr) << c.text;
        if (c.want != nullptr) {
            EXPECT_EQ(value, c.want) << c.text;
        }
    }
}

TEST_F(HostState, EveryCallReadsTheFileAgain) {
    writeFile("/simdata/state/nic/vmnic1", "link=up\nspeed=10000\nduplex=full\n");
    EXPECT_EQ(get("nic", "vmnic1", "link"), "up");
    EXPECT_EQ(get("nic", "vmnic1", "duplex"), "full");
    writeFile("/simdata/state/nic/vmnic1", "link=down\nspeed=0\n");
    EXPECT_EQ(get("nic", "vmnic1", "link"), "down");
    EXPECT_EQ(get("nic", "vmnic1", "duplex"), "<absent:>");
    EXPECT_EQ(get("nic", "vmnic9", "link"), "<absent:>");
    EXPECT_EQ(get("drive", "sda", "health"), "<absent:>");
}

TEST_F(HostState, ValuesAreCutToTheBuffer) {
    writeFile("/simdata/state/nic/vmnic0", "driver=i40en\n");
    // Four bytes hold "i40" and the terminator, one byte only the terminator. Truncation still
    // counts as success, or get would return the absent form.
    EXPECT_EQ(get("nic", "vmnic0", "driver", 4), "i40");
    EXPECT_EQ(get("nic", "vmnic0", "driver", 1), "");
}

TEST_F(HostState, NamesThatLeaveTheGroupAreRefused) {
    // These two files exist and hold the key, so "../secret" and ".hidden" must fail because of
    // their names, not for want of a file.
    writeFile("/simdata/state/secret", "link=up\n");
    writeFile("/simdata/state/nic/.hidden", "link=up\n");
    for (const char* item : {"../secret", ".hidden", "", "a/b", ".."}) {
        EXPECT_EQ(get("nic", item, "link"), "<absent:>") << item;
    }
    EXPECT_EQ(get("..", "secret", "link"), "<absent:>");
    char buf[8];
    EXPECT_EQ(host_state_get(nullptr, "x", "y", buf, sizeof buf), -1);
    EXPECT_EQ(host_state_get("nic", "x", "y", nullptr, 0), -1);
}

TEST_F(HostState, LinksAreNotFollowed) {
    writeFile("/elsewhere", "link=up\n");
    // The target is readable and has the key; following the link would give "up". The listing
    // leaves links out too, yet returns 0 because the group exists.
    ASSERT_EQ(symlink(path("/elsewhere").c_str(), path("/simdata/state/nic/vmnic3").c_str()), 0);
    EXPECT_EQ(get("nic", "vmnic3", "link"), "<absent:>");
    std::vector<std::string> items;
    ASSERT_EQ(host_state_items("nic", items), 0);
    EXPECT_TRUE(items.empty());
}

TEST_F(HostState, ItemsInNameOrderWithoutLogsAndTemporaries) {
    // Written in reverse, so that the expected order can't come from the order of creation.
    writeFile("/simdata/state/nic/vmnic1", "link=up\n");
    writeFile("/simdata/state/nic/vmnic0", "link=up\n");
    writeFile("/simdata/state/nic/vmnic0.log", "event\n");
    writeFile("/simdata/state/nic/.vmnic2.tmp.123", "link=up\n");
    mkdir(path("/simdata/state/nic/sub").c_str(), 0755);
    // The old content must vanish on success, and again when the group is missing and the call
    // returns -1.
    std::vector<std::string> items{"stale"};
    ASSERT_EQ(host_state_items("nic", items), 0);
    EXPECT_EQ(items, (std::vector<std::string>{"vmnic0", "vmnic1"}));
    EXPECT_EQ(host_state_items("usb", items), -1);
    EXPECT_TRUE(items.empty());
    EXPECT_EQ(host_state_items("../simdata", items), -1);
}

TEST_F(HostState, NothingOnTheRealHost) {
    writeFile("/simdata/state/nic/vmnic0", "link=up\n");
    unsetenv("ORU_HOST_ROOT");
    // The reload follows unsetenv so that the changed environment is picked up; the file is still
    // on disk but no longer found.
    hostRootReload();
    std::vector<std::string> items;
    EXPECT_EQ(get("nic", "vmnic0", "link"), "<absent:>");
    EXPECT_EQ(host_state_items("nic", items), -1);
}

TEST_F(HostState, UptimeCountsFromASimulatedBoot) {
    writeFile("/simdata/host.conf", "uptime=86400\n");
    writeFile("/simdata/epoch", std::to_string(oruTime()) + "\n");
    EXPECT_GE(oruUptime(), 86400);
    mkdir(path("/simdata/state/host").c_str(), 0755);
    // The recorded boot lies about 4.75 seconds back and takes precedence over the 86400 of
    // host.conf. The bounds 4 and 7 allow for rounding and a slow run.
    writeFile("/simdata/state/host/boot", "at=" + std::to_string(oruTime() - 5) + ".25\ncount=1\n");
    long up = oruUptime();
    EXPECT_GE(up, 4);
    EXPECT_LE(up, 7);
}
