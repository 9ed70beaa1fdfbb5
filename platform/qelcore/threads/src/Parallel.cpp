/*
 * Runs a numbered set of tasks on an executor's workers and on the thread that waits for them. All
 * share one state, from which each takes the next index under the lock and runs it unlocked. The
 * block loop is built on this and gives each task a range of indices.
 */
#include <qelcore/threads/Parallel.h>

#include <qelcore/threads/src/ThreadPool.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <utility>

namespace qelcore::threads {

struct ParallelTasks::State {
    State(std::function<void(int)> inTask, int inCount) : mTask(std::move(inTask)), mCount(inCount) {}

    // Runs tasks until none is left to start. A worker that comes late finds none and touches nothing.
    void Work() {
        std::unique_lock lock(mMutex);
        while (mStarted < mCount) {
            const int index = mStarted++;
            lock.unlock();
            std::exception_ptr error;
            try {
                mTask(index);
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            // A failure does not stop the other tasks. The error of the lowest index is kept,
            // whatever the timing: if 7 fails first and 2 later, 2 is reported.
            if (error && (!mError || index < mErrorIndex)) {
                mError = std::move(error);
                mErrorIndex = index;
            }
            if (++mEnded == mCount) {
                mAllEnded.notify_all();
            }
        }
    }

    std::exception_ptr Finish() {
        // The waiting thread takes tasks too, so all get done even if the executor refuses the
        // workers or has no thread free for them.
        Work();
        std::unique_lock lock(mMutex);
        // With a count of zero or less this holds at once.
        mAllEnded.wait(lock, [this] { return mEnded >= mCount; });
        // Takes the error out, so that a second Wait, or the destructor after it, does not meet it
        // again.
        return std::exchange(mError, nullptr);
    }

    const std::function<void(int)> mTask;
    const int mCount;

    std::mutex mMutex; // Guards the members below.
    std::condition_variable mAllEnded;
    int mStarted = 0;
    int mEnded = 0;
    std::exception_ptr mError;
    int mErrorIndex = 0;
};

ParallelTasks::ParallelTasks(std::shared_ptr<State> inState) : mState(std::move(inState)) {}

ParallelTasks::~ParallelTasks() {
    mState->Finish();
}

void ParallelTasks::Wait() {
    if (const std::exception_ptr error = mState->Finish()) {
        std::rethrow_exception(error);
    }
}

ParallelTasks AsyncExecuteTaskOnAllThreads(std::function<void(int)> inTask, int inCount,
                                           const AsyncExecutorPtr& inExecutor) {
    // Shared with the workers, because one may start after the ParallelTasks is gone. By then no
    // index is left, so the function is not called and what it refers to may be gone as well.
    const auto state = std::make_shared<ParallelTasks::State>(std::move(inTask), inCount);
    // With 8 cores, 3 tasks post 3 workers and 100 tasks post 8.
    for (int workers = std::min(inCount, static_cast<int>(CountCores())); workers > 0; --workers) {
        inExecutor->Post([state] { state->Work(); });
    }
    return ParallelTasks(state);
}

void ForEachIndexInBlocks(std::size_t inCount, const std::function<void(std::size_t)>& inFunction,
                          BlockPolicy inPolicy) {
    const auto runRange = [&](std::size_t inBegin, std::size_t inEnd) {
        for (std::size_t index = inBegin; index < inEnd; ++index) {
            inFunction(index);
        }
    };
    if (inCount <= inPolicy.mMaxSerialCount) {
        runRange(0, inCount);
        return;
    }
    const std::size_t blockSize = inPolicy.mBlockSize;
    const auto runBlock = [&](int inBlock) {
        const std::size_t begin = static_cast<std::size_t>(inBlock) * blockSize;
        runRange(begin, std::min(begin + blockSize, inCount));
    };
    // Rounds up: 10 indices in blocks of 4 give (10 + 3) / 4 = 3 blocks, covering 0 to 3, 4 to 7
    // and 8 to 9. The block size must not be zero.
    const int blocks = static_cast<int>((inCount + blockSize - 1) / blockSize);
    // The lambdas capture locals by reference, which is sound because Wait returns only after the
    // last block has ended.
    AsyncExecuteTaskOnAllThreads(runBlock, blocks, GetCPUBoundExecutor()).Wait();
}

} // namespace qelcore::threads
