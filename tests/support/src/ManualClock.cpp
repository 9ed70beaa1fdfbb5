/*
 * Replaces the library's clock with one that stands still until a test moves it. Other code arms
 * timers through CallAt or blocks in WaitUntil; AdvanceTo sets the time, wakes the waiters that
 * are due and runs the due tasks on its caller's thread. Both kinds lie in one multimap ordered by
 * deadline, and arming signals mArmed, so a test can wait for a timer before it advances. The
 * destructor unregisters the source and then retires it, which drops pending tasks and wakes
 * blocked waiters.
 */
#include <tests/support/ManualClock.h>

#include <tests/support/Patience.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <stdexcept>
#include <utility>

namespace qeltest {

using qelcore::threads::Duration;
using qelcore::threads::Task;
using qelcore::threads::TimePoint;
using qelcore::threads::WallTime;

class ManualClock::Source final : public qelcore::threads::Clock {
public:
    TimePoint Now() const override { return mNow; }
    // Wall time is an offset plus the steady time, so advancing moves both, while SetWallTime
    // changes just the offset.
    WallTime WallNow() const override { return mWallAtEpoch.load() + Now().time_since_epoch(); }
    void SetWallTime(WallTime inTime) { mWallAtEpoch = inTime - Now().time_since_epoch(); }

    void CallAt(TimePoint inDeadline, Task inTask) override {
        std::unique_lock lock(mMutex);
        if (inDeadline <= Now()) {
            // Unlocked first, because the task may arm another timer and so need mMutex.
            lock.unlock();
            inTask();
        } else if (!mIsRetired) {
            mTimers.emplace(inDeadline, Timer{.mTask = std::move(inTask)});
            mArmed.notify_all();
        }
    }

    bool WaitUntil(std::condition_variable& ioCondition, std::unique_lock<std::mutex>& ioLock, TimePoint inDeadline,
                   const std::function<bool()>& inIsDone) override {
        Waiter waiter{*ioLock.mutex(), ioCondition};
        // Arm and Disarm lock mMutex, which comes before the waiter's mutex in the lock order, so
        // ioLock is let go around them.
        ioLock.unlock();
        const bool isArmed = Arm(inDeadline, waiter);
        ioLock.lock();
        if (isArmed) {
            // Both conditions are tested before sleeping, so a change that came while ioLock was
            // open is not missed.
            ioCondition.wait(ioLock, [&] { return waiter.mIsDue || inIsDone(); });
            ioLock.unlock();
            // The waiter lives in this stack frame, so its timer, if still pending, must go before
            // the return.
            Disarm(waiter);
            ioLock.lock();
        }
        return inIsDone();
    }

    // The time jumps before anybody wakes, so what they arm in turn counts from the new time.
    void AdvanceTo(TimePoint inTime) {
        Timers due;
        {
            const std::lock_guard lock(mMutex);
            mNow = std::max(Now(), inTime);
            due = TakeTimersUpTo(inTime);
        }
        // Tasks run without mMutex, in order of deadline. Advancing from 0 s to 10 s past a 5 s
        // timer whose task arms another for 3 s later leaves that one due at 13 s.
        for (const auto& [deadline, timer] : due) {
            if (timer.mTask) {
                timer.mTask();
            }
        }
    }

    void Retire() {
        // Declared before the lock, so that the tasks are destroyed after it is released.
        Timers dropped;
        const std::lock_guard lock(mMutex);
        mIsRetired = true;
        dropped = TakeTimersUpTo(TimePoint::max());
    }

    bool WaitForTimers(std::size_t inCount) const {
        std::unique_lock lock(mMutex);
        return mArmed.wait_for(lock, kPatience, [&] { return mTimers.size() >= inCount; });
    }

    TimePoint WaitForNextDeadline() const {
        std::unique_lock lock(mMutex);
        if (!mArmed.wait_for(lock, kPatience, [&] { return !mTimers.empty(); })) {
            throw std::runtime_error("No timer was armed");
        }
        return mTimers.begin()->first;
    }

    std::size_t CountTimers() const {
        const std::lock_guard lock(mMutex);
        return mTimers.size();
    }

private:
    struct Waiter {
        std::mutex& mMutex; // Guards mIsDue.
        std::condition_variable& mCondition;
        bool mIsDue = false;
    };

    // Holds one or the other.
    struct Timer {
        Task mTask;
        Waiter* mWaiter = nullptr;
    };
    using Timers = std::multimap<TimePoint, Timer>;

    bool Arm(TimePoint inDeadline, Waiter& ioWaiter) {
        const std::lock_guard lock(mMutex);
        if (mIsRetired || inDeadline <= Now()) {
            return false;
        }
        mTimers.emplace(inDeadline, Timer{.mWaiter = &ioWaiter});
        mArmed.notify_all();
        return true;
    }

    void Disarm(const Waiter& inWaiter) {
        const std::lock_guard lock(mMutex);
        std::erase_if(mTimers, [&](const auto& inEntry) { return inEntry.second.mWaiter == &inWaiter; });
    }

    // Needs mMutex, which keeps the waiters that it wakes from leaving meanwhile.
    Timers TakeTimersUpTo(TimePoint inTime) {
        Timers taken;
        while (!mTimers.empty() && mTimers.begin()->first <= inTime) {
            if (Waiter* waiter = mTimers.begin()->second.mWaiter) {
                const std::lock_guard lock(waiter->mMutex);
                waiter->mIsDue = true;
                waiter->mCondition.notify_all();
            }
            // Moves the node over without copying the task; equal deadlines keep the order in
            // which they were armed.
            taken.insert(mTimers.extract(mTimers.begin()));
        }
        return taken;
    }

    mutable std::mutex mMutex; // Guards mTimers, mIsRetired and writes of mNow. Taken before a waiter's mutex.
    mutable std::condition_variable mArmed;
    Timers mTimers;
    bool mIsRetired = false;
    std::atomic<TimePoint> mNow = std::chrono::steady_clock::now();
    // Computed from mNow, so it must be declared after it.
    std::atomic<WallTime> mWallAtEpoch = std::chrono::system_clock::now() - mNow.load().time_since_epoch();
};

ManualClock::ManualClock() : mSource(std::make_shared<Source>()) {
    qelcore::threads::SetClock(mSource);
}

ManualClock::~ManualClock() {
    qelcore::threads::SetClock(nullptr);
    mSource->Retire();
}

void ManualClock::Advance(Duration inDuration) {
    mSource->AdvanceTo(mSource->Now() + inDuration);
}

Duration ManualClock::AdvanceToNextTimer() {
    const TimePoint deadline = mSource->WaitForNextDeadline();
    // Measured before the move. With the time at 2 s and the nearest timer at 7 s, the result is 5
    // s.
    const Duration step = deadline - mSource->Now();
    mSource->AdvanceTo(deadline);
    return step;
}

bool ManualClock::WaitForTimers(std::size_t inCount) const {
    return mSource->WaitForTimers(inCount);
}

std::size_t ManualClock::CountTimers() const {
    return mSource->CountTimers();
}

void ManualClock::SetWallTime(WallTime inTime) {
    mSource->SetWallTime(inTime);
}

} // namespace qeltest
