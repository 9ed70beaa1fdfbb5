// Spreads independent pieces of work over an executor's threads. The thread that waits takes pieces itself, so the
// work also finishes when it is started from a pool thread, or when the executor is busy or terminated.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/threads/Executor.h>

#include <cstddef>
#include <functional>
#include <memory>

namespace qelcore::threads {

// Work under way. The destructor waits too (and drops any exception), so tasks may refer to the caller's locals.
class QEL_EXPORT ParallelTasks {
public:
    ParallelTasks(const ParallelTasks&) = delete;
    ParallelTasks& operator=(const ParallelTasks&) = delete;
    ~ParallelTasks();

    // Returns when every task has ended. If some threw, then rethrows the exception of the lowest index.
    void Wait();

private:
    struct State;
    friend ParallelTasks AsyncExecuteTaskOnAllThreads(std::function<void(int)>, int, const AsyncExecutorPtr&);
    explicit ParallelTasks(std::shared_ptr<State> inState);

    std::shared_ptr<State> mState;
};

// Starts calling inTask once with each index from 0 to inCount - 1, from several threads at a time.
[[nodiscard]] QEL_EXPORT ParallelTasks AsyncExecuteTaskOnAllThreads(std::function<void(int)> inTask, int inCount,
                                                                    const AsyncExecutorPtr& inExecutor);

// How ForEachIndexInBlocks cuts its work. The defaults suit the conversion of a list to or from JSON.
struct BlockPolicy {
    std::size_t mMaxSerialCount = 512;
    std::size_t mBlockSize = 32;
};

// Calls inFunction with each index below inCount and returns when all calls have ended: in order on this thread up to
// mMaxSerialCount, otherwise in blocks on the CPU-bound executor. Throws what the lowest failing index threw.
QEL_EXPORT void ForEachIndexInBlocks(std::size_t inCount, const std::function<void(std::size_t)>& inFunction,
                                     BlockPolicy inPolicy = {});

} // namespace qelcore::threads
