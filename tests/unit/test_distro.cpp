/*
 * Checks how version texts are built from a host's version record and how getDistro caches the
 * result. The DistroVersion tests pass hand-made records straight to distroSetVersion, or read the
 * record with no simulated root set. The GetDistro tests put a uname script and a host.conf into a
 * simulated root and go through getDistro, which fills the shared g_distro_id once and then
 * answers from it. That cache outlives a single test, so the fixture resets it before and after.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/distro.h"
#include "platform/host_version.h"
#include "tests/unit/sim_root.h"

namespace {

// Zeroes the record first so that the bytes behind the texts are defined. strcpy checks no
// lengths, so a caller must pass texts that fit their fields with the terminator.
OruSystemVersion version(const char* product, const char* ver, const char* update,
                         const char* patch, int build) {
    OruSystemVersion v;
    std::memset(&v, 0, sizeof v);
    std::strcpy(v.product, product);
    std::strcpy(v.productVersion, ver);
    std::strcpy(v.releaseUpdate, update);
    std::strcpy(v.releasePatch, patch);
    v.build = build;
    return v;
}

}  // namespace

TEST(DistroVersion, UpdateAndPatchChooseTheFormat) {
    struct Case {
        const char* update;
        const char* patch;
        const char* full;
        const char* build;
    } cases[] = {
        {"0", "0", "VMware ESXi 7.0.0 Build-16324942", "7.0.0 Build-16324942"},
        {"0", "1", "VMware ESXi 7.0.0 Build-16324942 Patch 1", "7.0.0 Build-16324942 Patch 1"},
        {"2", "0", "VMware ESXi 7.0.0 Build-16324942 Update 2", "7.0.0 Build-16324942 Update 2"},
        {"3", "55", "VMware ESXi 7.0.0 Build-16324942 Update 3 Patch 55",
         "7.0.0 Build-16324942 Update 3 Patch 55"},
        {"U2", "", "VMware ESXi 7.0.0 Build-16324942", "7.0.0 Build-16324942"},  // not numbers
        {"-1", "2c", "VMware ESXi 7.0.0 Build-16324942 Patch 2", "7.0.0 Build-16324942 Patch 2"},
    };
    // An update or patch appears in the text when it reads as a number above zero: with "-1" and
    // "2c" the update is dropped and the patch gives "Patch 2".
    for (const auto& c : cases) {
        distro_id_t d;
        std::memset(&d, 0, sizeof d);
        distroSetVersion(&d, version("VMware ESXi", "7.0.0", c.update, c.patch, 16324942));
        EXPECT_STREQ(d.versionFull, c.full) << c.update << "/" << c.patch;
        EXPECT_STREQ(d.versionFullLong, c.full);
        EXPECT_STREQ(d.versionBuild, c.build);
        EXPECT_STREQ(d.product, "VMware ESXi");
        EXPECT_EQ(d.build, 16324942);
    }
}

TEST(DistroVersion, LongTextsAreCutToTheirFieldsAndCleaned) {
    // 120 letters and " 7.0.3" make 126 characters, and the blank after them is the 127th and last
    // that fits versionFull. Cleaning drops that blank, while versionFullLong keeps the whole
    // text.
    std::string product(120, 'P');
    distro_id_t d;
    std::memset(&d, 0, sizeof d);
    distroSetVersion(&d, version(product.c_str(), "7.0.3", "3", "0", 1));
    EXPECT_EQ(std::string(d.versionFullLong), product + " 7.0.3 Build-1 Update 3");
    std::string full = d.versionFull;
    EXPECT_LE(full.size(), 127u);
    EXPECT_EQ(full, product + " 7.0.3");  // cut after "7.0.3 ", the trailing blank cleaned
}

TEST(DistroVersion, RealHostRecordStaysUnfilled) {
    unsetenv("ORU_HOST_ROOT");
    hostRootReload();
    OruSystemVersion v;
    // Filled with a visible byte so that the empty texts and the zero build can come only from the
    // call.
    std::memset(&v, 'x', sizeof v);
    EXPECT_EQ(oruGetUniqueSystemVersion(&v), 0);
    EXPECT_STREQ(v.product, "");
    EXPECT_STREQ(v.releasePatch, "");
    EXPECT_EQ(v.build, 0);
}

class GetDistro : public SimRootTest {
  protected:
    void SetUp() override {
        SimRootTest::SetUp();
        distroCacheReset();
        // The second line shows that sysDescr takes just the first line of the output, newline
        // included.
        writeScript("/bin/uname", "echo \"VMkernel esx01 7.0.3 #1 SMP x86_64\"\necho second\n");
        writeFile("/simdata/host.conf",
                  "product=VMware ESXi\nproduct_version=7.0.3\nrelease_update=3\n"
                  "release_patch=0\nbuild=21930508\n");
    }
    void TearDown() override {
        distroCacheReset();
        SimRootTest::TearDown();
    }
};

TEST_F(GetDistro, FillsFromUnameAndTheVersionQueryOnce) {
    distro_id_t d;
    EXPECT_EQ(getDistro(&d), 0);
    EXPECT_STREQ(d.sysDescr, "VMkernel esx01 7.0.3 #1 SMP x86_64\n");
    EXPECT_STREQ(d.product, "VMware ESXi");
    EXPECT_STREQ(d.versionFull, "VMware ESXi 7.0.3 Build-21930508 Update 3");
    EXPECT_STREQ(d.versionBuild, "7.0.3 Build-21930508 Update 3");
    EXPECT_STREQ(d.osType, "Server");
    EXPECT_STREQ(d.osSubType, "Server_3");
    EXPECT_EQ(d.build, 21930508);

    // Computed once: later changes of the host show only after a restart.
    writeFile("/simdata/host.conf", "product=Other\n");
    distro_id_t again;
    EXPECT_EQ(getDistro(&again), 0);
    EXPECT_STREQ(again.product, "VMware ESXi");
    EXPECT_EQ(getDistro(nullptr), 0);  // does not clear an initialised cache
    EXPECT_STREQ(g_distro_id.product, "VMware ESXi");
}

TEST_F(GetDistro, FailingUnameLeavesTheDescriptionEmpty) {
    // Replaced before the test's first getDistro, since a cached result would hide the failing
    // script.
    writeScript("/bin/uname", "exit 1\n");
    distro_id_t d;
    EXPECT_EQ(getDistro(&d), 0);
    EXPECT_STREQ(d.sysDescr, "");
    EXPECT_STREQ(d.product, "VMware ESXi");
}

TEST_F(GetDistro, NullCallerOnlyClearsTheCache) {
    // Written without marking the cache as initialised, so the null call clears it and the next
    // call with a record still computes the data.
    std::strcpy(g_distro_id.product, "stale");
    EXPECT_EQ(getDistro(nullptr), 0);
    EXPECT_STREQ(g_distro_id.product, "");
    distro_id_t d;
    getDistro(&d);
    EXPECT_STREQ(d.product, "VMware ESXi");
}
