#include <qelcore/threads/src/ThreadPool.h>

#include <qelcore/threads/NamedThread.h>
#include <qelcore/threads/Shutdown.h>

#include <algorithm>
#include <exception>
#include <utility>

namespace qelcore::threads {
namespace {

constexpr std::chrono::milliseconds kStallInterval{10};
constexpr std::chrono::seconds kIdleLifetime{30};

} // namespace

std::size_t CountCores() {
    static const std::size_t sCores = std::max(2U, std::thread::hardware_concurrency());
    return sCores;
}

ThreadPool::ThreadPool(std::string inThreadName, Growth inGrowth)
    : mThreadName(std::move(inThreadName)), mGrowth(inGrowth) {}

void ThreadPool::OnSubmitted() {
    const std::lock_guard lock(mMutex);
    if (mThreads < CountCores() && CountMissingThreads() != 0) {
        AddThreads(1);
    }
    WatchForStall();
}

void ThreadPool::CheckForStall(std::uint64_t inStartedBefore) {
    const std::lock_guard lock(mMutex);
    mIsWatching = false;
    if (CountStarted() == inStartedBefore) {
        // Growing by half gets past a long run of blocking tasks in a few steps.
        AddThreads(std::min(CountMissingThreads(), mThreads / 2 + 1));
    }
    WatchForStall();
}

void ThreadPool::Work() {
    for (;;) {
        if (RunOne(kIdleLifetime)) {
            continue;
        }
        // A thread that ends runs the thread-local clean-up of libraries, which must not race with their own at exit.
        const std::lock_guard lock(mMutex);
        if (CountUnfinished() < mThreads && !IsProcessExiting()) {
            --mThreads;
            return;
        }
    }
}

std::size_t ThreadPool::CountMissingThreads() const {
    return std::max(CountUnfinished(), mThreads) - mThreads;
}

void ThreadPool::AddThreads(std::size_t inCount) {
    try {
        for (; inCount != 0; --inCount) {
            CreateNamedThread(mThreadName, [this] { Work(); }).detach();
            ++mThreads;
        }
    } catch (const std::exception&) {
        // The system has no thread to give. The tasks stay queued, and the next submission or check tries again.
    }
}

void ThreadPool::WatchForStall() {
    if (mGrowth != Growth::kWhenStalled || mIsWatching || CountMissingThreads() == 0) {
        return;
    }
    try {
        CallAtRealTime(std::chrono::steady_clock::now() + kStallInterval,
                       [this, started = CountStarted()] { CheckForStall(started); });
        mIsWatching = true;
    } catch (const std::exception&) {
        // As in AddThreads.
    }
}

} // namespace qelcore::threads
