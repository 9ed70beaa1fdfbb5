// The one clock of the process. Expiries, delayed tasks and timed waits on gates all go through it, so a test that
// replaces it drives them without sleeping. Everything here may be called from any thread.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/threads/Task.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace qelcore::threads {

using TimePoint = std::chrono::steady_clock::time_point;
using Duration = std::chrono::steady_clock::duration;
using WallTime = std::chrono::system_clock::time_point;

// Monotonic time, for deadlines and durations.
QEL_EXPORT TimePoint Now();

// Calendar time, which the user can set back.
QEL_EXPORT WallTime WallNow();

// A source of time. Code that only needs time uses Now, WallNow, a Gate or AsyncExecutor::PostAfter instead.
class QEL_EXPORT Clock {
public:
    virtual ~Clock();

    virtual TimePoint Now() const = 0;
    virtual WallTime WallNow() const = 0;

    // Runs inTask once the deadline has come, on a thread of the clock's choosing. The task must not block.
    virtual void CallAt(TimePoint inDeadline, Task inTask) = 0;

    // As std::condition_variable::wait_until, in this clock's time: returns what inIsDone answered last.
    virtual bool WaitUntil(std::condition_variable& ioCondition, std::unique_lock<std::mutex>& ioLock,
                           TimePoint inDeadline, const std::function<bool()>& inIsDone) = 0;
};

// Never null.
QEL_EXPORT std::shared_ptr<Clock> GetClock();

// Replaces the clock; null restores the system's. Timers and waits under way stay with the clock they began on.
QEL_EXPORT void SetClock(std::shared_ptr<Clock> inClock);

} // namespace qelcore::threads
