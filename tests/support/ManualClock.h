// Replaces the process's clock with one that moves only when the test says so. It starts at the real time.
//
//     ManualClock clock;
//     StartSomethingThatRetries();
//     EXPECT_EQ(clock.AdvanceToNextTimer(), 2s);
//
// A timer is a delayed task or a timed wait on a gate. A test's own waits must not use this clock: see Wait.h.
#pragma once

#include <qelcore/threads/Clock.h>

#include <cstddef>
#include <memory>

namespace qeltest {

class ManualClock {
public:
    ManualClock();
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    // Restores the system's clock. Delayed tasks are dropped and timed waits run out.
    ~ManualClock();

    // Moves both times forward. Tasks that fall due are handed to their executors, in order, before this returns.
    void Advance(qelcore::threads::Duration inDuration);

    // Waits until a timer is armed, advances to the earliest and returns how far that was. Throws if none is armed
    // within the patience of a test.
    qelcore::threads::Duration AdvanceToNextTimer();

    // Waits until at least inCount timers are armed; false if that does not happen within the patience of a test.
    [[nodiscard]] bool WaitForTimers(std::size_t inCount = 1) const;

    std::size_t CountTimers() const;

    // Sets the calendar time alone, as a user might.
    void SetWallTime(qelcore::threads::WallTime inTime);

private:
    class Source;
    std::shared_ptr<Source> mSource;
};

} // namespace qeltest
