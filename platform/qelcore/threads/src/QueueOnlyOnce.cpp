/*
 * Merges requests to run a function, so that those made while one is pending add no further run. A
 * prompt request overtakes a delayed one by making its ticket stale.
 */
#include <qelcore/threads/QueueOnlyOnce.h>

#include <utility>

namespace qelcore::threads {

std::shared_ptr<QueueOnlyOnce> QueueOnlyOnce::Create(Task inFunction, AsyncExecutorPtr inExecutor, Duration inDelay) {
    return std::shared_ptr<QueueOnlyOnce>(new QueueOnlyOnce(std::move(inFunction), std::move(inExecutor), inDelay));
}

QueueOnlyOnce::QueueOnlyOnce(Task inFunction, AsyncExecutorPtr inExecutor, Duration inDelay)
    : mFunction(std::move(inFunction)), mExecutor(std::move(inExecutor)), mDelay(inDelay) {}

void QueueOnlyOnce::Queue() {
    Request(Urgency::kDelayed);
}

void QueueOnlyOnce::QueueNow() {
    Request(Urgency::kPrompt);
}

void QueueOnlyOnce::Request(Urgency inUrgency) {
    std::unique_lock lock(mMutex);
    if (mPending >= inUrgency) {
        return;
    }
    mPending = inUrgency;
    const std::uint64_t ticket = ++mTicket;
    lock.unlock();

    // Holds no ownership, so a request still waiting when the object is destroyed does nothing.
    mExecutor->PostAfter(inUrgency == Urgency::kPrompt ? Duration::zero() : mDelay, [weak = weak_from_this(), ticket] {
        if (const auto self = weak.lock()) {
            self->Run(ticket);
        }
    });
}

void QueueOnlyOnce::Run(std::uint64_t inTicket) {
    {
        const std::lock_guard lock(mMutex);
        // If QueueNow follows Queue, the tickets are 1 and 2, and the delayed task with 1 stops
        // here.
        if (inTicket != mTicket) {
            return;
        }
        // Cleared before the call, so a request made while the function runs leads to another run.
        mPending = Urgency::kNone;
    }
    mFunction();
}

} // namespace qelcore::threads
