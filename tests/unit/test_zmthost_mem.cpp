// Memory scalars: the refresh from the kernel statistics and its 300-second gate, the handler.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/clock.h"
#include "tests/unit/sim_root.h"
#include "zmtHost/zmtHostSoftware.h"

namespace {

class ZmtHostMem : public SimRootTest {
  protected:
    void SetUp() override {
        SimRootTest::SetUp();
        // The four 7s make a value that was never refreshed visible, and the refresh time 0 lets
        // the first update_mem_info through the gate.
        zmtHostMem = {7, 7, 7, 7, 0};
        writeFile("/simdata/comprehensive.txt",
                  "Comprehensive {\n"
                  "   Physical memory estimate:16777216 KB\n"
                  "   Given to VMKernel:16777216 KB\n"
                  "   Free:8388608 KB\n"
                  "}\n");
        writeFile("/simdata/memStats.txt",
                  "memStats {\n"
                  "   total-memory:16777216 KB\n"
                  "   reserved-memory:1048576 KB\n"
                  "   available-memory:524288 KB\n"
                  "}\n");
        // The script is called as "-e get PATH" or "-e cat PATH", which makes the path its third
        // argument. The arguments are logged before the path is looked at, so a failing call is
        // logged too.
        writeScript(
            "/bin/vsish",
            "echo \"$*\" >> \"$ORU_HOST_ROOT/simdata/vsish.runs\"\n"
            "case \"$3\" in\n"
            "  /memory/comprehensive) cat \"$ORU_HOST_ROOT/simdata/comprehensive.txt\" ;;\n"
            "  /sched/globalStats/memory/memStats) cat \"$ORU_HOST_ROOT/simdata/memStats.txt\" ;;\n"
            "  *) exit 1 ;;\n"
            "esac\n");
    }
    // zmtHostMem is a global, so it is zeroed to keep these figures and the refresh time out of
    // later tests.
    void TearDown() override {
        zmtHostMem = {0, 0, 0, 0, 0};
        SimRootTest::TearDown();
    }
    int reads() {
        std::string runs = readFile("/simdata/vsish.runs");
        // Advancing by one after each hit keeps find from returning the same position forever.
        size_t n = 0;
        for (size_t at = 0; (at = runs.find("get /memory/comprehensive", at)) != std::string::npos;
             ++at) {
            ++n;
        }
        return static_cast<int>(n);
    }
};

// Calls the handler directly, without a running agent, and returns the integer it left in the
// variable, or -1 if it left none.
long ask(oid object, int mode, int* status) {
    // The object number is the second last part of the name; the final 0 is the instance every
    // SNMP scalar has.
    oid name[] = {1, 3, 6, 1, 4, 1, 61428, 11, 2, 13, object, 0};
    netsnmp_variable_list* var = SNMP_MALLOC_TYPEDEF(netsnmp_variable_list);
    snmp_set_var_objid(var, name, OID_LENGTH(name));
    netsnmp_request_info request;
    // Zeroed, so that fields the test does not set hold no stray values.
    std::memset(&request, 0, sizeof request);
    request.requestvb = var;
    netsnmp_agent_request_info info;
    std::memset(&info, 0, sizeof info);
    info.mode = mode;
    *status = handle_zmtHostOsMem(nullptr, nullptr, &info, &request);
    // The value is read out before snmp_free_var releases the variable and its storage.
    long value = var->type == ASN_INTEGER && var->val.integer != nullptr ? *var->val.integer : -1;
    EXPECT_TRUE(var->type != ASN_INTEGER || var->val_len == sizeof(long) ||
                var->val_len == sizeof(int32_t));
    snmp_free_var(var);
    return value;
}

}  // namespace

TEST_F(ZmtHostMem, TwoRefreshesWithin300SecondsReadTheStatisticsOnce) {
    update_mem_info();
    // The statistics are in KB and the results in MB: 16777216 / 1024 = 16384. The paging figures
    // come from the reserved and available lines of memStats, 1048576 / 1024 = 1024 and 524288 /
    // 1024 = 512.
    EXPECT_EQ(zmtHostMem.totalPhysMB, 16384);
    EXPECT_EQ(zmtHostMem.freePhysMB, 8192);
    EXPECT_EQ(zmtHostMem.totalPagingMB, 1024);
    EXPECT_EQ(zmtHostMem.freePagingMB, 512);
    EXPECT_EQ(reads(), 1);
    std::string runs = readFile("/simdata/vsish.runs");
    EXPECT_NE(runs.find("-e cat /sched/globalStats/memory/memStats"), std::string::npos);
    time_t next = zmtHostMem.nextRefresh;
    // The clock may move on by a second between the refresh and this check, hence 299 as well as
    // 300.
    EXPECT_GE(next, oruTime() + 299);
    EXPECT_LE(next, oruTime() + 300);

    // The figures change while the gate is closed, so the old total seen below proves that the
    // cached values were kept.
    writeFile("/simdata/comprehensive.txt", "   Physical memory estimate:1024 KB\n   Free:0 KB\n");
    update_mem_info();
    EXPECT_EQ(reads(), 1);
    EXPECT_EQ(zmtHostMem.totalPhysMB, 16384);

    // Once the refresh time has come, the next call reads again.
    zmtHostMem.nextRefresh = oruTime();
    update_mem_info();
    EXPECT_EQ(reads(), 2);
    EXPECT_EQ(zmtHostMem.totalPhysMB, 1);
    EXPECT_EQ(zmtHostMem.freePhysMB, 0);
}

TEST_F(ZmtHostMem, AFailedStatisticsCommandGivesZeros) {
    writeScript("/bin/vsish", "echo 'VSISHCmdGetInt():Get failed: Not found' >&2\nexit 1\n");
    update_mem_info();
    // The 7s from SetUp must be gone: a failed command overwrites the earlier figures with 0
    // instead of leaving them in place.
    EXPECT_EQ(zmtHostMem.totalPhysMB, 0);
    EXPECT_EQ(zmtHostMem.freePhysMB, 0);
    EXPECT_EQ(zmtHostMem.totalPagingMB, 0);
    EXPECT_EQ(zmtHostMem.freePagingMB, 0);
}

TEST_F(ZmtHostMem, TheHandlerAnswersTheFourValues) {
    update_mem_info();
    int status = -1;
    EXPECT_EQ(ask(1, MODE_GET, &status), 16384);
    EXPECT_EQ(status, SNMP_ERR_NOERROR);
    EXPECT_EQ(ask(2, MODE_GET, &status), 8192);
    EXPECT_EQ(ask(3, MODE_GET, &status), 1024);
    EXPECT_EQ(ask(4, MODE_GET, &status), 512);
    // The values are read-only, so a set request is already refused in its first phase.
    ask(2, MODE_SET_RESERVE1, &status);
    EXPECT_EQ(status, SNMP_ERR_GENERR);
}

// Hosts above 2 TiB: the KiB figures do not fit 32 bits, the MiB figures do.
TEST_F(ZmtHostMem, MemoryAbove2TiB) {
    struct Case {
        // 3 TiB is 3221225472 KiB, above the signed 32-bit limit of 2147483647, but only 3145728
        // MiB. The division therefore has to happen before the value is narrowed to 32 bits.
        long long totalKiB, freeKiB;
        int32_t totalMiB, freeMiB;
    } cases[] = {
        {3LL << 30, (3LL << 30) / 2, 3 << 20, (3 << 20) / 2},  // 3 TiB
        {16LL << 30, 15LL << 30, 16 << 20, 15 << 20},          // 16 TiB
    };
    for (const Case& c : cases) {
        writeFile("/simdata/comprehensive.txt",
                  "Comprehensive {\n   Physical memory estimate:" + std::to_string(c.totalKiB) +
                      " KB\n   Free:" + std::to_string(c.freeKiB) + " KB\n}\n");
        writeFile("/simdata/memStats.txt",
                  "memStats {\n   reserved-memory:" + std::to_string(c.totalKiB) +
                      " KB\n   available-memory:" + std::to_string(c.freeKiB) + " KB\n}\n");
        // Opens the gate again; otherwise the second case would still see the figures of the
        // first.
        zmtHostMem.nextRefresh = 0;
        update_mem_info();
        EXPECT_EQ(zmtHostMem.totalPhysMB, c.totalMiB);
        EXPECT_EQ(zmtHostMem.freePhysMB, c.freeMiB);
        EXPECT_EQ(zmtHostMem.totalPagingMB, c.totalMiB);
        EXPECT_EQ(zmtHostMem.freePagingMB, c.freeMiB);
    }
}
