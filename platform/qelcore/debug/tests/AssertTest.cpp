/*
 * Tests how failed checks reach observers, trails and standard error, and how contracts throw and
 * panics abort. Most tests put a recorder on the stack, run failing checks and compare what was
 * recorded; trails are awaited, because they pass through a channel. The death tests run their
 * scenario in a child process, so what they disable there does not touch the other tests.
 */
#include <qelcore/debug/Assert.h>

#include <qelcore/config/Exception.h>
#include <qelcore/debug/Error.h>
#include <qelcore/debug/Trail.h>
#include <tests/support/Recorders.h>

#include <gmock/gmock.h>

#include <csignal>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <thread>

namespace qelcore::debug {
namespace {

using testing::ElementsAre;
using testing::ExitedWithCode;
using testing::HasSubstr;
using utility::DictionaryValue;

std::string Entry(const mirel::Trail& inTrail, std::string_view inKey) {
    return inTrail.mCheckpoint.GetText(inKey).value_or("(absent)").ToString();
}

TEST(Assert, EvaluatesTheConditionOnceAndTheRestOnlyOnFailure) {
    const qeltest::AssertionRecorder assertions;
    int conditions = 0;
    int messages = 0;

    QEL_ASSERT(++conditions == 1, std::to_string(++messages));
    // This check fails, since conditions is now 2. Its message is "1", which shows that the
    // passing check before it never built one.
    QEL_ASSERT(++conditions == 1, std::to_string(++messages));
    QEL_ASSERT_AS(conditions == 0, "m_Conditions == 0");

    EXPECT_EQ(conditions, 2);
    EXPECT_THAT(assertions.Expressions(), ElementsAre("++conditions == 1", "m_Conditions == 0"));
    EXPECT_THAT(assertions.Messages(), ElementsAre("1", ""));
}

TEST(Assert, LeavesACheckpointThatIdentifiesAndCountsTheCheck) {
    const qeltest::AssertionRecorder assertions;
    const qeltest::TrailRecorder recorder(mirel::kCheckpointCategory_Assert);

    // The assertion must stay exactly two lines below this one, because the trail's source line is
    // compared with this number.
    const int line = __LINE__ + 2;
    for (int round = 0; round < 2; ++round) {
        QEL_ASSERT(round < 0, "too late", {{"round", round}, {kDebugSourceLine, "forged"}});
    }
    QEL_ASSERT(line < 0);

    const auto trails = recorder.WaitFor(3);
    ASSERT_EQ(trails.size(), 3U);
    EXPECT_EQ(Entry(trails[1], kDebugExpression), "round < 0");
    EXPECT_EQ(Entry(trails[1], kDebugMessage), "too late");
    EXPECT_EQ(Entry(trails[1], "round"), "1");
    // The real line has replaced the "forged" one, whereas the extra "round" entry passed through.
    EXPECT_EQ(Entry(trails[1], kDebugSourceLine), std::to_string(line));
    EXPECT_EQ(Entry(trails[1], kDebugSourceLocation), "AssertTest.cpp:" + std::to_string(line));
    // Both rounds fail at the same check, so the second trail counts 2 under an unchanged hash.
    // The check after the loop has another hash and starts at 1.
    EXPECT_EQ(Entry(trails[1], kAssertCount), "2");
    EXPECT_EQ(Entry(trails[1], kDebugAssertHash), Entry(trails[0], kDebugAssertHash));
    EXPECT_FALSE(trails[1].mCallStack.empty());

    EXPECT_EQ(Entry(trails[2], kDebugMessage), "(absent)");
    EXPECT_EQ(Entry(trails[2], kAssertCount), "1");
    EXPECT_NE(Entry(trails[2], kDebugAssertHash), Entry(trails[0], kDebugAssertHash));
}

TEST(Assert, DisablingScopesNestAndCoverEveryThread) {
    const qeltest::AssertionRecorder assertions;
    {
        const ScDisableAsserts outer;
        { const ScDisableAsserts inner; }
        // The inner scope has ended, yet the outer one still silences checks, on another thread
        // too.
        std::jthread([] { QEL_ASSERT(false, "silenced"); }).join();
        QEL_ASSERT_ALWAYS(false, "always");
        // While assertions are disabled, a contract still throws but tells no observer, so the
        // list below has no entry for it.
        EXPECT_THROW(QEL_REQUIRE(false), config::qel_exception);
    }
    QEL_ASSERT(false, "after");

    EXPECT_THAT(assertions.Messages(), ElementsAre("always", "after"));
}

TEST(Assert, SurvivesAnObserverThatAssertsReleasesItselfAndThrows) {
    int calls = 0;
    Subscription unruly;
    unruly = ObserveAssertions([&](const Assertion&) {
        ++calls;
        // Reaches neither observer: calls stays 1, and the recorder lists no "nested".
        QEL_ASSERT(false, "nested");
        // Releases the subscription from within its own call, so the second assertion finds only
        // the recorder.
        unruly.reset();
        throw std::runtime_error("observer");
    });
    const qeltest::AssertionRecorder assertions;

    QEL_ASSERT(false, "first");
    QEL_ASSERT(false, "second");

    EXPECT_EQ(calls, 1);
    EXPECT_THAT(assertions.Messages(), ElementsAre("first", "second"));
}

TEST(Assert, LosesNothingWhileObserversComeAndGo) {
    const qeltest::AssertionRecorder assertions;
    const qeltest::TrailRecorder recorder(mirel::kCheckpointCategory_Assert);
    {
        std::vector<std::jthread> threads;
        for (int thread = 0; thread < 4; ++thread) {
            threads.emplace_back([] {
                for (int round = 0; round < 50; ++round) {
                    const qeltest::AssertionRecorder passing;
                    QEL_ASSERT(false);
                }
            });
        }
    }

    // The inner scope has joined the threads, so all 4 times 50 failures are complete here.
    EXPECT_EQ(assertions.Count(), 200U);
    std::set<std::string> counts;
    for (const mirel::Trail& trail : recorder.WaitFor(200)) {
        counts.insert(Entry(trail, kAssertCount));
    }
    // All failures share one check; 200 different counts mean that no two threads were given the
    // same number.
    EXPECT_EQ(counts.size(), 200U);
}

TEST(AssertDeathTest, IsShownRedactedEvenDuringExitUntilTheDisplayIsDisabled) {
    const auto scenario = [] {
        // Runs inside std::exit, when the observer below is already gone, so the first assertion
        // goes to standard error.
        std::atexit([] {
            QEL_ASSERT(1 > 2, "shown", {{"token", DictionaryValue::Sensitive("secret")}});
            DisableAssertDisplay();
            QEL_ASSERT(false, "hidden");
        });
        {
            const qeltest::AssertionRecorder observed;
            QEL_ASSERT(false, "observed");
        }
        std::exit(0);
    };
    // The pattern is anchored at both ends, so "observed", "hidden" or the secret in clear would
    // make it fail.
    EXPECT_EXIT(scenario(), ExitedWithCode(0),
                "^[^\n]*AssertTest.cpp:[0-9]+: assertion \"1 > 2\" failed: shown\n    token: <redacted>\n$");
}

TEST(Require, ReportsAndThenThrowsTheContractViolation) {
    const qeltest::AssertionRecorder assertions;
    const qeltest::TrailRecorder recorder(mirel::kCheckpointCategory_Exception);

    QEL_REQUIRE(1 < 2);
    // The exception keeps the key before the equals sign, whereas the checkpoint stores key and
    // text apart.
    EXPECT_THAT([] { QEL_REQUIRE(1 > 2); },
                testing::ThrowsMessage<config::qel_exception>(HasSubstr("=An input contract violation has occurred!")));

    EXPECT_THAT(assertions.Expressions(), ElementsAre("1 > 2"));
    const mirel::Trail error = recorder.WaitFor(1).at(0);
    EXPECT_EQ(Entry(error, mirel::kCheckpointLevel), "error");
    EXPECT_EQ(Entry(error, "trelix"), "$$$/qelcore/utility/Error/Contract/InputContractViolation");
    EXPECT_EQ(Entry(error, kDebugMessage), "An input contract violation has occurred!");
    EXPECT_THAT(Entry(error, kDebugSourceFile), HasSubstr("AssertTest.cpp"));
}

TEST(TestThrowError, ThrowsOnlyTheFatalOne) {
    const qeltest::TrailRecorder recorder;

    config::TestThrowError(false);
    EXPECT_THROW(config::TestThrowError(true), config::qel_exception);

    const auto trails = recorder.WaitFor(2);
    EXPECT_EQ(Entry(trails.at(0), mirel::kCheckpointLevel), "warning");
    EXPECT_EQ(Entry(trails.at(1), mirel::kCheckpointLevel), "error");
}

TEST(PanicDeathTest, ShowsItsReportAndAbortsWhateverIsDisabled) {
    const auto scenario = [] {
        const ScDisableAsserts disabled;
        DisableAssertDisplay();
        QEL_PANIC("Doomed", {{"someData", 17}});
    };
    // The report must appear although assertions and their display are both off, and the process
    // must end by abort's signal, not by an exit code.
    EXPECT_EXIT(scenario(), testing::KilledBySignal(SIGABRT), "checkpoint: Doomed.*someData: 17.*AssertTest.cpp");
}

TEST(CallStack, BeginsWithTheCallerAndNamesExportedFunctions) {
    CallStack stack;
    // Captured inside the observer, while the functions of the failing assertion are still on the
    // stack.
    const Subscription observer = ObserveAssertions([&](const Assertion&) { stack = CaptureCallStack(); });
    QEL_ASSERT(false);

    std::string names;
    for (void* const frame : stack) {
        names += StackFrameFunctionName(frame).value_or("?");
    }
    EXPECT_THAT(names, HasSubstr("qelcore::debug::detail::FailAssert"));
    EXPECT_THAT(names, testing::Not(HasSubstr("CaptureCallStack")));
    // The argument limits the number of frames. A null frame has no name at all, rather than an
    // empty one.
    EXPECT_EQ(CaptureCallStack(2).size(), 2U);
    EXPECT_EQ(StackFrameFunctionName(nullptr), std::nullopt);
}

} // namespace
} // namespace qelcore::debug
