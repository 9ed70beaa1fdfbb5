#include <qelnet/http/RetryEngine.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

namespace qelnet::http {

// Only its timer owns it, so a timer that is dropped takes its wait along, as any dropped task would.
struct RetryEngine::Entry {
    RequestID mID;
    Task mResend;
    Task mWithdrawn;
    bool mHasEnded = false;
};

struct RetryEngine::State {
    using Waits = std::multimap<RequestID, std::weak_ptr<Entry>>;

    std::mutex mMutex; // Guards the members below and every entry.
    bool mIsClosed = false;
    Waits mWaits; // Those of a request in the order in which they began.

    // Takes the wait out and hands its ending to ioEndings, and its resend, to be dropped outside the lock, to
    // ioDropped. Nothing of a wait that has ended or was dropped.
    void Withdraw(Waits::iterator inWait, std::vector<Task>& ioEndings, std::vector<Task>& ioDropped) {
        const std::shared_ptr<Entry> entry = inWait->second.lock();
        mWaits.erase(inWait);
        if (!entry || std::exchange(entry->mHasEnded, true)) {
            return;
        }
        ioDropped.push_back(std::exchange(entry->mResend, nullptr));
        if (entry->mWithdrawn) {
            ioEndings.push_back(std::exchange(entry->mWithdrawn, nullptr));
        }
    }

    Waits::iterator Find(const std::shared_ptr<Entry>& inEntry) {
        const auto [first, last] = mWaits.equal_range(inEntry->mID);
        const auto wait =
            std::find_if(first, last, [&](const auto& inWait) { return inWait.second.lock() == inEntry; });
        return wait == last ? mWaits.end() : wait;
    }
};

RetryEngine::RetryEngine(RequestProcessor& inTimers) : mTimers(inTimers), mState(std::make_shared<State>()) {}

RetryEngine::Ticket RetryEngine::Wait(const RequestID& inID, std::chrono::milliseconds inWait, Task inResend,
                                      Task inWithdrawn) {
    std::unique_lock lock(mState->mMutex);
    if (mState->mIsClosed) {
        lock.unlock();
        if (inWithdrawn) {
            inWithdrawn();
        }
        return {};
    }
    const auto entry = std::make_shared<Entry>(Entry{inID, std::move(inResend), std::move(inWithdrawn)});
    mState->mWaits.emplace(inID, entry);
    lock.unlock();

    Ticket ticket;
    ticket.mEntry = entry;
    mTimers.DispatchTask(
        [state = mState, entry] {
            std::unique_lock lock(state->mMutex);
            if (std::exchange(entry->mHasEnded, true)) {
                return;
            }
            if (const auto wait = state->Find(entry); wait != state->mWaits.end()) {
                state->mWaits.erase(wait);
            }
            const Task resend = std::exchange(entry->mResend, nullptr);
            const Task withdrawn = std::exchange(entry->mWithdrawn, nullptr);
            lock.unlock();
            if (resend) {
                resend();
            }
        },
        inWait);
    return ticket;
}

RetryEngine::Task RetryEngine::Withdraw(const Ticket& inTicket) {
    std::vector<Task> endings;
    std::vector<Task> dropped;
    if (const std::shared_ptr<Entry> entry = inTicket.mEntry.lock()) {
        const std::lock_guard lock(mState->mMutex);
        if (const auto wait = mState->Find(entry); wait != mState->mWaits.end()) {
            mState->Withdraw(wait, endings, dropped);
        }
    }
    return endings.empty() ? Task() : std::move(endings.front());
}

std::vector<RetryEngine::Task> RetryEngine::Withdraw(const RequestID& inID) {
    std::vector<Task> endings;
    std::vector<Task> dropped;
    const std::lock_guard lock(mState->mMutex);
    for (auto [wait, last] = mState->mWaits.equal_range(inID); wait != last;) {
        mState->Withdraw(wait++, endings, dropped);
    }
    return endings;
}

std::vector<RetryEngine::Task> RetryEngine::Close() {
    std::vector<Task> endings;
    std::vector<Task> dropped;
    const std::lock_guard lock(mState->mMutex);
    mState->mIsClosed = true;
    while (!mState->mWaits.empty()) {
        mState->Withdraw(mState->mWaits.begin(), endings, dropped);
    }
    return endings;
}

} // namespace qelnet::http
