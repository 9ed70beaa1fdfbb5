/*
 * Supplies the time, timers and timed waits of the platform through one clock that can be replaced
 * while threads use it. The free functions fetch the current clock for each reading, so a
 * replacement takes effect at the next one. Code that reads the time and then schedules by it
 * should keep one clock for both steps.
 */
#include <qelcore/threads/Clock.h>

#include <qelcore/threads/src/WorkQueue.h>
#include <qelcore/utility/Immortal.h>

#include <atomic>
#include <utility>

namespace qelcore::threads {
namespace {

class SystemClock final : public Clock {
public:
    TimePoint Now() const override { return std::chrono::steady_clock::now(); }
    WallTime WallNow() const override { return std::chrono::system_clock::now(); }
    void CallAt(TimePoint inDeadline, Task inTask) override { CallAtRealTime(inDeadline, std::move(inTask)); }

    bool WaitUntil(std::condition_variable& ioCondition, std::unique_lock<std::mutex>& ioLock, TimePoint inDeadline,
                   const std::function<bool()>& inIsDone) override {
        return ioCondition.wait_until(ioLock, inDeadline, inIsDone);
    }
};

struct Clocks {
    SystemClock mSystem;
    std::atomic<bool> mIsReplaced = false; // Spares the usual case the lock.
    std::mutex mMutex;                     // Guards mReplacement, and writes of mIsReplaced.
    std::shared_ptr<Clock> mReplacement;
};

Clocks& GetClocks() {
    static utility::Immortal<Clocks> sClocks;
    return *sClocks;
}

} // namespace

Clock::~Clock() = default;

TimePoint Now() {
    return GetClock()->Now();
}

WallTime WallNow() {
    return GetClock()->WallNow();
}

std::shared_ptr<Clock> GetClock() {
    Clocks& clocks = GetClocks();
    if (clocks.mIsReplaced) {
        const std::lock_guard lock(clocks.mMutex);
        // The flag was read without the lock, so the replacement may be gone by now; the system
        // clock then serves.
        if (clocks.mReplacement) {
            return clocks.mReplacement;
        }
    }
    // Without an owner, threads that read the time do not contend for a reference count.
    return {std::shared_ptr<void>(), &clocks.mSystem};
}

void SetClock(std::shared_ptr<Clock> inClock) {
    Clocks& clocks = GetClocks();
    const std::lock_guard lock(clocks.mMutex);
    clocks.mIsReplaced = inClock != nullptr;
    // After the swap the parameter holds the former clock, whose release thus happens after the
    // mutex is unlocked.
    clocks.mReplacement.swap(inClock);
}

} // namespace qelcore::threads
