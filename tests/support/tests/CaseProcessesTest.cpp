// A test program that is run whole, or with a filter, gives each case a process and a home folder of its own.
#include <tests/support/ChildProcess.h>

#include <gmock/gmock.h>

namespace qeltest {
namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

constexpr char kProgram[] = "support_one_way_cases";

TEST(CaseProcesses, EveryWayOfSelectingSeveralCasesPasses) {
    const struct {
        std::vector<std::string> mArguments;
        const char* mPassed;
    } runs[] = {
        {{}, "[  PASSED  ] 4 tests."},
        {{"--gtest_filter=OneWay.*"}, "[  PASSED  ] 3 tests."},
        {{"--gtest_filter=*-OneWay.MayCrash"}, "[  PASSED  ] 3 tests."},
        {{"--gtest_filter=OneWay.First:Elsewhere.Third"}, "[  PASSED  ] 2 tests."},
        {{"--gtest_filter=OneWay.First", "--gtest_repeat=2"}, "[  PASSED  ] 1 test."},
        {{"--gtest_also_run_disabled_tests"}, "[  PASSED  ] 5 tests."},
    };
    for (const auto& [arguments, passed] : runs) {
        const Outcome outcome = RunProgram(kProgram, arguments);
        EXPECT_EQ(outcome.mExitCode, 0) << outcome;
        EXPECT_TRUE(outcome.Printed(passed)) << outcome;
        EXPECT_FALSE(outcome.Printed("FAILED")) << outcome;
    }
}

// The framework leaves out a disabled case and another shard's only when it runs them, not from its listing.
TEST(CaseProcesses, EachShardRunsItsOwnShareOfTheEnabledCases) {
    const std::pair<const char*, const char*> shards[] = {
        {"0", "[       OK ] OneWay.First"},
        {"1", "[       OK ] OneWay.Second"},
        {"2", "[       OK ] OneWay.MayCrash"},
    };
    std::string ran;
    for (const auto& [index, first] : shards) {
        const Outcome outcome = RunProgram(kProgram, {}, {{"GTEST_TOTAL_SHARDS", "3"}, {"GTEST_SHARD_INDEX", index}});
        EXPECT_EQ(outcome.mExitCode, 0) << outcome;
        EXPECT_TRUE(outcome.Printed(first)) << outcome;
        EXPECT_FALSE(outcome.Printed("FAILED")) << outcome;
        ran += outcome.mOut;
    }
    // Four enabled cases over three shards: the first shard has two, and no case runs twice.
    for (const char* name : {"OneWay.First", "OneWay.Second", "OneWay.MayCrash", "Elsewhere.Third"}) {
        const std::string line = std::string("[       OK ] ") + name + " (";
        EXPECT_EQ(ran.find(line), ran.rfind(line)) << name;
        EXPECT_NE(ran.find(line), std::string::npos) << name;
    }
    EXPECT_EQ(ran.find("[ RUN      ] OneWay.DISABLED_Unfinished"), std::string::npos);
}

TEST(CaseProcesses, ACrashFailsItsOwnCaseAndTheRunButNoOther) {
    const Outcome outcome = RunProgram(kProgram, {}, {{"ONE_WAY_CRASH", "1"}});
    EXPECT_EQ(outcome.mExitCode, 1) << outcome;
    EXPECT_THAT(outcome.mOut, AllOf(HasSubstr("[  FAILED  ] OneWay.MayCrash ("), HasSubstr("killed by signal 9"),
                                    HasSubstr("[  PASSED  ] 3 tests."), HasSubstr("1 FAILED TEST")));
}

// The listing that CTest reads, and a run of one case, stay in the process; so does every case when asked to, which
// shows that the fixture's cases do need processes of their own.
TEST(CaseProcesses, ListingsSingleCasesAndTheOneProcessVariableStayInTheProcess) {
    const Outcome listing = RunProgram(kProgram, {"--gtest_list_tests"});
    EXPECT_EQ(listing.mOut, "OneWay.\n  First\n  Second\n  MayCrash\n  DISABLED_Unfinished\nElsewhere.\n  Third\n");

    const Outcome single = RunProgram(kProgram, {"--gtest_filter=OneWay.Second"});
    EXPECT_EQ(single.mExitCode, 0) << single;
    EXPECT_THAT(single.mOut, AllOf(HasSubstr("Running 1 test from 1 test suite"), Not(HasSubstr("of its own"))));

    const Outcome together = RunProgram(kProgram, {}, {{"QELTEST_ONE_PROCESS", "1"}});
    EXPECT_EQ(together.mExitCode, 1) << together;
    EXPECT_THAT(together.mOut, AllOf(HasSubstr("another case ran in this process"), HasSubstr("3 FAILED TESTS")));
}

} // namespace
} // namespace qeltest
