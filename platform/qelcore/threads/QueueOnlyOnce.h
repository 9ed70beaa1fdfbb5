// Merges a burst of requests into one run of a function. Thread-safe. A request made after a run has started, also by
// the function itself, causes another run. Dropping the last reference cancels a run that has not started.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/threads/Executor.h>

#include <cstdint>
#include <memory>
#include <mutex>

namespace qelcore::threads {

class QEL_EXPORT QueueOnlyOnce : public std::enable_shared_from_this<QueueOnlyOnce> {
public:
    // Runs never overlap if inExecutor is serial. Once it is terminated, requests do nothing.
    static std::shared_ptr<QueueOnlyOnce> Create(Task inFunction, AsyncExecutorPtr inExecutor, Duration inDelay);

    // Asks for a run after the delay, unless one is pending already.
    void Queue();

    // Asks for a run without the delay, which takes the place of a delayed one.
    void QueueNow();

private:
    enum class Urgency { kNone, kDelayed, kPrompt };

    QueueOnlyOnce(Task inFunction, AsyncExecutorPtr inExecutor, Duration inDelay);
    void Request(Urgency inUrgency);
    void Run(std::uint64_t inTicket);

    const Task mFunction;
    const AsyncExecutorPtr mExecutor;
    const Duration mDelay;

    std::mutex mMutex; // Guards mPending and mTicket.
    Urgency mPending = Urgency::kNone;
    std::uint64_t mTicket = 0; // Names the one posted task that may still run the function.
};

} // namespace qelcore::threads
