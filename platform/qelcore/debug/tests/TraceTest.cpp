/*
 * Tests the level check, the way traces reach observers or standard error, and the settings table.
 * Levels and settings are shared by the whole process, so what a test sets can outlive it.
 */
#include <qelcore/debug/Trace.h>

#include <qelcore/debug/DebugDatabase.h>
#include <qelcore/debug/TraceObserver.h>
#include <tests/support/Recorders.h>

#include <gmock/gmock.h>

#include <atomic>
#include <cstdlib>
#include <latch>
#include <thread>

namespace qelcore::debug {
namespace {

TEST(Trace, FollowsItsOwnCategorysLevelAndBuildsNoOtherText) {
    const qeltest::TraceRecorder louder("louder", 9);
    const qeltest::TraceRecorder traces("category", 5);
    int built = 0;
    const auto traceAt = [&](int inLevel) { QEL_TRACE(inLevel, "category", (++built, std::to_string(inLevel))); };

    traceAt(5);
    // The recorder at 9 lifts the common bound above 6, so it is the category's own level of 5
    // that stops this trace.
    traceAt(6);
    SetTraceLevel("category", 0);
    traceAt(1);
    SetTraceLevel("category", 12);
    // Lowering another category must not pull the common bound below this category's 12.
    SetTraceLevel("louder", 0);
    traceAt(12);

    EXPECT_THAT(traces.Lines(), testing::ElementsAre("5", "12"));
    EXPECT_EQ(built, 2);
}

TEST(Trace, TheStarStandsForTheCategoriesWithoutALevelOfTheirOwn) {
    SetTraceLevel("quiet", 2);
    const int previous = SetTraceLevel("*", 7);
    EXPECT_TRUE(TraceEnabled("any", 7));
    EXPECT_FALSE(TraceEnabled("any", 8));
    // The category's own level of 2 outweighs the 7 of the star.
    EXPECT_FALSE(TraceEnabled("quiet", 3));
    SetTraceLevel("*", previous);
    EXPECT_FALSE(TraceEnabled("any", 2));
}

TEST(Trace, ReleasingAnObserverWaitsForItsCallOnAnotherThread) {
    std::latch entered(1);
    std::latch releasing(1);
    std::atomic<bool> finished = false;
    Subscription observer = ObserveTraces([&](auto...) {
        entered.count_down();
        releasing.wait();
        // Gives reset time to start while this call still runs; if it did not wait, finished would
        // probably still be false.
        for (int turn = 0; turn < 100; ++turn) {
            std::this_thread::yield();
        }
        finished = true;
    });
    const std::jthread tracer([] { QEL_TRACE(1, "category", "line"); });
    entered.wait();

    releasing.count_down();
    observer.reset();

    EXPECT_TRUE(finished);
}

TEST(TraceDeathTest, OnlyErrorsReachStandardErrorByDefault) {
    const auto scenario = [] {
        QEL_TRACE(1, "Downloads", "ends its line\n");
        QEL_TRACE(2, "Downloads", "is no error");
        // Gets its line feed from FormatReport, which adds one only where the text has none.
        QEL_TRACE(1, "Downloads", "does not");
        const qeltest::TraceRecorder observed("Downloads");
        QEL_TRACE(1, "Downloads", "is observed");
        // Leaves without running exit handlers or destructors, which could add to the compared
        // output.
        std::_Exit(0);
    };
    EXPECT_EXIT(scenario(), testing::ExitedWithCode(0),
                testing::Eq("[Downloads:1] ends its line\n[Downloads:1] does not\n"));
}

TEST(DebugDatabase, TellsEmptyFromAbsentAndTakesOnlyExactlyTrue) {
    DebugDatabase& database = DebugDatabase::Instance();
    database.SetEntry("empty", "");
    database.SetEntry("switch", "True");

    EXPECT_EQ(database.GetEntry("absent", "10000"), "10000");
    // An entry that is present but empty wins over the default.
    EXPECT_EQ(database.GetEntry("empty", "10000"), "");
    EXPECT_FALSE(database.IsTrue("switch"));
    database.SetEntry("switch", "true");
    EXPECT_TRUE(database.IsTrue("switch"));
}

} // namespace
} // namespace qelcore::debug
