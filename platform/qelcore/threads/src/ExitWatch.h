// Notices `exit` early enough to stop the platform's threads before any static object is destroyed.
//
// An `atexit` function is too late for that: it runs after the destructors of every static object made after it was
// registered, and after the clean-up of libraries initialised since. But `exit` first destroys the calling thread's
// thread-local objects, so one of those is the signal wherever the thread is known not to be simply ending. `atexit`
// remains for the host's own threads.
#pragma once

namespace qelcore::threads {

// While this is on a thread's stack, the destruction of that thread's thread-local objects means `exit`.
class ScWatchForExit {
public:
    ScWatchForExit();
    ScWatchForExit(const ScWatchForExit&) = delete;
    ScWatchForExit& operator=(const ScWatchForExit&) = delete;
    ~ScWatchForExit();
};

// Covers the threads that have no ScWatchForExit. Called before a thread is started.
void WatchForExitOnOtherThreads();

} // namespace qelcore::threads
