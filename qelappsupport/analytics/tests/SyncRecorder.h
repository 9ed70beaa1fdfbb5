// Sees every call that waits for the storage device (fsync, fdatasync, syncfs and sync), with the thread that made it
// and the file that it named, whoever in the process makes it.
//
// A program that links this has its own versions of those calls, which is why it is not among the shared fixtures.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace qeltest {

struct SyncCall {
    pid_t mThread = 0;
    std::string mFile; // the descriptor's path as the system gives it; "" for sync
};

// Records while it lives. One at a time.
class SyncRecorder {
public:
    SyncRecorder();
    SyncRecorder(const SyncRecorder&) = delete;
    SyncRecorder& operator=(const SyncRecorder&) = delete;
    ~SyncRecorder();

    std::vector<SyncCall> Calls() const;

    // The files synced on the thread that made the recorder.
    std::vector<std::string> OnThisThread() const;

private:
    const pid_t mThread;
};

} // namespace qeltest
