/*
 * Bounds how long a test waits. WaitUntil and PumpUntil share one polling loop and differ in the
 * pause: one sleeps, the other drains the main thread's queue. RunWithin instead runs a body on a
 * second thread and ends the process if it overruns.
 */
#include <tests/support/Wait.h>

#include <qelcore/threads/MainThread.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace qeltest {
namespace {

constexpr std::chrono::milliseconds kPollInterval{1};

bool Poll(const std::function<bool()>& inCondition, void (*inPause)()) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    // The condition is checked before the deadline, so it gets a last look after the final pause.
    while (!inCondition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        inPause();
    }
    return true;
}

} // namespace

bool WaitUntil(const std::function<bool()>& inCondition) {
    return Poll(inCondition, [] { std::this_thread::sleep_for(kPollInterval); });
}

bool PumpUntil(const std::function<bool()>& inCondition) {
    return Poll(inCondition, [] { qelcore::threads::DrainMainThreadQueue(kPollInterval); });
}

void RunWithin(std::chrono::seconds inLimit, std::function<void()> inBody) {
    struct Run {
        std::mutex mMutex; // Guards mHasReturned.
        std::condition_variable mReturned;
        bool mHasReturned = false;
    };
    const auto run = std::make_shared<Run>();
    std::thread body([run, inBody = std::move(inBody)] {
        inBody();
        const std::lock_guard lock(run->mMutex);
        run->mHasReturned = true;
        run->mReturned.notify_all();
    });
    std::unique_lock lock(run->mMutex);
    // The flag covers a body that returns before this wait begins, and spurious wakeups.
    if (!run->mReturned.wait_for(lock, inLimit, [&] { return run->mHasReturned; })) {
        std::fprintf(stderr, "Failure: the case did not return within %lld s, and has hung\n",
                     static_cast<long long>(inLimit.count()));
        std::fflush(nullptr);
        // Joining a hung body would block, and destroying its joinable thread would call
        // std::terminate.
        std::_Exit(EXIT_FAILURE);
    }
    lock.unlock();
    body.join();
}

void PumpMainThread() {
    // No deadline applies here: the loop ends when a drain returns 0.
    while (qelcore::threads::DrainMainThreadQueue() != 0) {
    }
}

} // namespace qeltest
