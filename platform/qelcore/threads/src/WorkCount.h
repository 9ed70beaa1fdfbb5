// Counts work under way, so that one can turn new work away and wait for the rest. Thread-safe.
#pragma once

#include <qelcore/threads/Clock.h>

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace qelcore::threads {

class WorkCount {
public:
    // False once closed.
    bool TryEnter() {
        const std::lock_guard lock(mMutex);
        mCount += mClosed ? 0 : 1;
        return !mClosed;
    }

    void Leave() {
        const std::lock_guard lock(mMutex);
        --mCount;
        mLeft.notify_all();
    }

    void Close() {
        const std::lock_guard lock(mMutex);
        mClosed = true;
    }

    bool IsClosed() const {
        const std::lock_guard lock(mMutex);
        return mClosed;
    }

    // False if the count is still above inCount at the deadline, which is in real time.
    bool WaitUntilAtMost(std::size_t inCount, TimePoint inDeadline) {
        std::unique_lock lock(mMutex);
        return mLeft.wait_until(lock, inDeadline, [&] { return mCount <= inCount; });
    }

private:
    mutable std::mutex mMutex; // Guards mCount and mClosed.
    std::condition_variable mLeft;
    std::size_t mCount = 0;
    bool mClosed = false;
};

} // namespace qelcore::threads
