// Lets an owner end the calls of a callback that other threads make, so that it can then destroy what the callback
// uses. The callers and the owner share the guard, usually through a std::shared_ptr. No lock is held during a call.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/threads/Task.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace qelcore::threads {

class QEL_EXPORT CallbackGuard {
public:
    // Runs inCall unless the guard is revoked. Calls may nest and overlap; an exception reaches the caller.
    void Run(const Task& inCall);

    // No call starts after this. Waits for those running on other threads, so do not hold a lock that they take. It
    // does not wait inside a call, nor once the process is exiting.
    void Revoke();

private:
    std::mutex mMutex; // Guards mRevoked and mCallers.
    std::condition_variable mCallEnded;
    bool mRevoked = false;
    std::vector<std::thread::id> mCallers;
};

} // namespace qelcore::threads
