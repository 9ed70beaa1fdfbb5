/*
 * Steps a manual clock from check to check and compares, for each period, what the watchdog left
 * on the trail.
 */
#include <qelcore/debug/MainThreadWatchdog.h>

#include <tests/support/ManualClock.h>
#include <tests/support/Recorders.h>
#include <tests/support/Wait.h>

#include <gtest/gtest.h>

namespace qelcore::debug {
namespace {

using namespace std::chrono_literals;

TEST(MainThreadWatchdogTest, ReportsEachHangOnce) {
    qeltest::ManualClock clock;
    qeltest::TrailRecorder trails;
    const MainThreadWatchdog watchdog(5s);

    // For each period: whether the main thread runs in it, and whether a hang is reported at its end.
    const std::pair<bool, bool> kPeriods[] = {{true, false},  {true, false}, {false, true},
                                              {false, false}, {true, false}, {false, true}};
    // The third and fourth periods form a single hang, reported once; the answer in the fifth lets
    // the sixth be reported as a new one.
    for (const auto& [runs, isReported] : kPeriods) {
        if (runs) {
            qeltest::PumpMainThread();
        }
        EXPECT_EQ(clock.AdvanceToNextTimer(), 5s);
        ASSERT_TRUE(clock.WaitForTimers());

        // If no hang was reported, this marker is the first trail, so the test need not wait for a
        // timeout.
        mirel::TrailMarker("end of period", "");
        const auto first = trails.WaitFor(isReported ? 2 : 1).at(0).mCheckpoint;
        EXPECT_EQ(first.GetText(mirel::kCheckpointCategory),
                  isReported ? kHangThreadCategory : mirel::kCheckpointCategory_Marker);
        trails.Take();
    }
}

} // namespace
} // namespace qelcore::debug
