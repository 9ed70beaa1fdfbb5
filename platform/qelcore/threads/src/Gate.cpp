/*
 * Blocks threads until the gate is open, or has been opened at least once since they began to
 * wait.
 */
#include <qelcore/threads/Gate.h>

namespace qelcore::threads {

void Gate::Open() {
    // Notifies under the lock, because a waiter that has passed may destroy the gate.
    const std::lock_guard lock(mMutex);
    mOpen = true;
    // Waiters compare this count, so a Close that follows at once does not trap them: one that
    // began at 3 passes on seeing 4.
    ++mTimesOpened;
    mOpened.notify_all();
}

void Gate::Close() {
    const std::lock_guard lock(mMutex);
    mOpen = false;
}

bool Gate::IsOpen() const {
    const std::lock_guard lock(mMutex);
    return mOpen;
}

void Gate::PassThrough() const {
    std::unique_lock lock(mMutex);
    mOpened.wait(lock, [this, before = mTimesOpened] { return mOpen || mTimesOpened != before; });
}

bool Gate::PassThroughUntil(TimePoint inDeadline) const {
    // Fetched before locking, so that the clock's own mutex is not taken under this one.
    const auto clock = GetClock();
    std::unique_lock lock(mMutex);
    return mOpen || clock->WaitUntil(mOpened, lock, inDeadline,
                                     [this, before = mTimesOpened] { return mTimesOpened != before; });
}

} // namespace qelcore::threads
