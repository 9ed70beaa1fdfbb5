/*
 * Keeps the queue of the main thread, which the host either drains in steps or serves with a loop.
 * Tasks arrive through an executor over the queue, and each submission may call a wake-up function
 * that tells the host to drain. One flag limits this to a single call until the queue is next
 * served.
 */
#include <qelcore/threads/MainThread.h>

#include <qelcore/config/TopLevel.h>
#include <qelcore/debug/Assert.h>
#include <qelcore/threads/GuardedFunction.h>
#include <qelcore/threads/src/QueueExecutor.h>
#include <qelcore/threads/src/SystemThread.h>
#include <qelcore/utility/Immortal.h>

#include <atomic>
#include <thread>
#include <utility>

namespace qelcore::threads {
namespace {

class MainQueue final : public WorkQueue {
public:
    void AdoptCurrentThread() { mThread = std::this_thread::get_id(); }

    bool BelongsToCurrentThread() const override {
        const std::thread::id thread = mThread;
        // Until a thread is registered the stored id is the default one, and the thread that began
        // the process counts as the main thread.
        return thread == std::thread::id() ? IsInitialThread() : thread == std::this_thread::get_id();
    }

    std::size_t Drain(Duration inMaxWait) {
        // Must precede the counting and running: a task submitted from here on wakes the host
        // again, even if this call leaves it in the queue.
        ForgetWakeUp();
        const std::size_t waiting = CountWaiting();
        if (waiting == 0) {
            return RunOne(inMaxWait) ? 1 : 0;
        }
        std::size_t count = 0;
        // Runs no more than were waiting at the start, so tasks that post others cannot hold the
        // host here. With 3 waiting that post one each, it returns 3 and leaves 3. A task that
        // drains the queue itself may leave fewer to run than were counted.
        while (count < waiting && RunOne(Duration::zero())) {
            ++count;
        }
        return count;
    }

    void RunLoop() {
        // Resets the flag as it reads it, so the loop can be run again after it has quit.
        while (!std::exchange(mShouldQuit, false)) {
            ForgetWakeUp();
            RunOne();
        }
    }

    // Goes past the executor, so that the loop can still be ended after shutdown.
    void QuitLoop() {
        Submit([this] { mShouldQuit = true; });
    }

    void SetWakeUp(Task inFunction) {
        auto wakeUp = inFunction ? std::make_shared<WakeUp>(std::move(inFunction)) : nullptr;
        {
            const std::lock_guard lock(mMutex);
            mWakeUp.swap(wakeUp);
            mHasWoken = false;
        }
        if (wakeUp) {
            // Done outside the lock, since it may wait for a running wake-up, which may itself
            // submit a task and need this mutex.
            wakeUp->Revoke();
        }
        // Tasks queued before the function was set would otherwise go unannounced until the next
        // submission.
        if (CountWaiting() != 0) {
            OnSubmitted();
        }
    }

private:
    using WakeUp = GuardedFunction<>;

    void OnSubmitted() override {
        std::unique_lock lock(mMutex);
        // The copied pointer keeps the function alive once the lock is released. Without a
        // function the flag stays unset, so a later one still gets its call.
        if (const auto wakeUp = mWakeUp; wakeUp && !std::exchange(mHasWoken, true)) {
            lock.unlock();
            config::ExecuteTopLevelFunction([&] { wakeUp->Call(); });
        }
    }

    void ForgetWakeUp() {
        const std::lock_guard lock(mMutex);
        mHasWoken = false;
    }

    std::atomic<std::thread::id> mThread;
    bool mShouldQuit = false; // Main thread only.

    std::mutex mMutex; // Guards mWakeUp and mHasWoken.
    std::shared_ptr<WakeUp> mWakeUp;
    bool mHasWoken = false;
};

MainQueue& GetMainQueue() {
    static utility::Immortal<MainQueue> sQueue;
    return *sQueue;
}

} // namespace

void RegisterMainThread() {
    GetMainQueue().AdoptCurrentThread();
}

bool CurrentThreadIsMainThread() {
    return GetMainQueue().BelongsToCurrentThread();
}

AsyncExecutorPtr GetRegisteredMainThread() {
    static const utility::Immortal<AsyncExecutorPtr> sExecutor(std::make_shared<QueueExecutor>(GetMainQueue()));
    return *sExecutor;
}

void AsyncCallFromMainThread(Task inTask, Duration inDelay) {
    GetRegisteredMainThread()->PostAfter(inDelay, std::move(inTask));
}

void CallFromMainThread(Task inTask) {
    GetRegisteredMainThread()->Post(std::move(inTask));
}

std::size_t DrainMainThreadQueue(Duration inMaxWait) {
    QEL_REQUIRE(CurrentThreadIsMainThread(), "Only the main thread drains its queue");
    return GetMainQueue().Drain(inMaxWait);
}

void SetMainThreadWakeUp(Task inWakeUp) {
    GetMainQueue().SetWakeUp(std::move(inWakeUp));
}

void RunMainLoop() {
    QEL_REQUIRE(CurrentThreadIsMainThread(), "Only the main thread runs its loop");
    GetMainQueue().RunLoop();
}

void QuitMainLoop() {
    GetMainQueue().QuitLoop();
}

} // namespace qelcore::threads
