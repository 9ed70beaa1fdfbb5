/*
 * Lists the thread of each call in progress, so that revoking can refuse new calls and wait out
 * the running ones. The mutex is free while the function runs, so calls may overlap, nest or
 * revoke from inside.
 */
#include <qelcore/threads/CallbackGuard.h>

#include <qelcore/threads/Shutdown.h>

#include <algorithm>

namespace qelcore::threads {

void CallbackGuard::Run(const Task& inCall) {
    struct ScCaller {
        ~ScCaller() {
            const std::lock_guard lock(mGuard.mMutex);
            // Erases one entry only: a thread inside two nested calls is listed twice.
            mGuard.mCallers.erase(std::ranges::find(mGuard.mCallers, std::this_thread::get_id()));
            mGuard.mCallEnded.notify_all();
        }

        CallbackGuard& mGuard;
    };

    {
        const std::lock_guard lock(mMutex);
        if (mRevoked) {
            return;
        }
        mCallers.push_back(std::this_thread::get_id());
    }
    const ScCaller caller{*this};
    inCall();
}

void CallbackGuard::Revoke() {
    std::unique_lock lock(mMutex);
    mRevoked = true;
    // Two calls that each waited for the other would never end.
    const bool isInsideCall = std::ranges::count(mCallers, std::this_thread::get_id()) != 0;
    if (!isInsideCall && !IsProcessExiting()) {
        mCallEnded.wait(lock, [this] { return mCallers.empty(); });
    }
}

} // namespace qelcore::threads
