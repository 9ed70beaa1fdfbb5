#include <tests/support/ChildProcess.h>

#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace {

using testing::HasSubstr;
using testing::Not;

// All in one process, so each verdict is also shown not to depend on the runs before it.
TEST(SelfTestRunner, JudgesEachRunByItsOwnCases) {
    const struct {
        std::string mCommand;
        std::string mEnding;
        int mResult;
    } runs[] = {
        {"test.run",
         "8 run, 3 failed.\n[  FAILED  ] Bad.Fails\n[  FAILED  ] Bad.Throws\n[  FAILED  ] Bad.MissesACall\n[  FAILED  "
         "]",
         1},
        {"test.run Good.Passes", "1 run, 0 failed.\n[  PASSED  ]", 0},
        {"test.run BadTearDown", "1 run, 0 failed.\n[  FAILED  ]", 1},
        {"test.run Good ", "2 run, 0 failed.\n[  PASSED  ]", 0},
        {"test.run Numbers", "2 run, 0 failed.\n[  PASSED  ]", 0},
        {"test.run Passes:ArePositive", "3 run, 0 failed.\n[  PASSED  ]", 0},
        {"test.run -Bad*:Numbers", "2 run, 0 failed.\n[  PASSED  ]", 0},
        {"test.run Pass", "No test matches \"Pass\".", 1},
        {"test.run Fails", "1 run, 1 failed.\n[  FAILED  ] Bad.Fails\n[  FAILED  ]", 1},
    };
    std::vector<std::string> commands;
    for (const auto& run : runs) {
        commands.push_back(run.mCommand);
    }

    const qeltest::Outcome outcome = qeltest::RunProgram("utest_sample", commands);

    ASSERT_EQ(outcome.mExitCode, 0) << outcome;
    EXPECT_THAT(outcome.mOut, HasSubstr("as intended"));
    for (const auto& run : runs) {
        EXPECT_THAT(outcome.mOut, HasSubstr(run.mEnding + "\n" + run.mCommand + " => " + std::to_string(run.mResult)));
    }
}

TEST(SelfTestRunner, ListsEveryCaseWithoutRunningAny) {
    const qeltest::Outcome outcome = qeltest::RunProgram("utest_sample", {"test.list"});

    EXPECT_THAT(outcome.mOut, HasSubstr("Bad.Fails\n"));
    EXPECT_THAT(outcome.mOut, HasSubstr("Small/Numbers.ArePositive/1\n"));
    EXPECT_THAT(outcome.mOut, HasSubstr("test.list => 0"));
    EXPECT_THAT(outcome.mOut, Not(HasSubstr("RUN")));
}

} // namespace
