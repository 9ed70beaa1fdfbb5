// The main thread and its queue of calls. The library has no loop of its own: the host either drains the queue from
// its loop or calls RunMainLoop. Calls run in the order of posting and never inline, even when posted on the main
// thread. An exception that leaves one is reported as an assertion.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/threads/Executor.h>

#include <cstddef>

namespace qelcore::threads {

// Makes the calling thread the main thread. Until a host does so, it is the thread that the process began with.
QEL_EXPORT void RegisterMainThread();

QEL_EXPORT bool CurrentThreadIsMainThread();

// The main thread's queue as an executor.
QEL_EXPORT AsyncExecutorPtr GetRegisteredMainThread();

// Runs inTask later on the main thread, not before inDelay has passed. Any thread. Does nothing after shutdown.
QEL_EXPORT void AsyncCallFromMainThread(Task inTask, Duration inDelay = Duration::zero());

// The same without a delay. The caller does not wait.
QEL_EXPORT void CallFromMainThread(Task inTask);

// Runs the calls that are queued now and returns their number; those that they post wait for the next drain. With
// none queued, first waits up to inMaxWait of real time for one. Main thread only; a call may itself drain.
QEL_EXPORT std::size_t DrainMainThreadQueue(Duration inMaxWait = Duration::zero());

// inWakeUp is called when the queue needs a drain (at once if it does already), and then not again until a drain has
// begun. It runs on the posting thread, so it should only signal the host's loop. An empty function removes it; when
// this returns, the previous function is no longer running on another thread.
QEL_EXPORT void SetMainThreadWakeUp(Task inWakeUp);

// A ready-made loop: runs calls until QuitMainLoop. Main thread only.
QEL_EXPORT void RunMainLoop();

// Makes RunMainLoop return once the calls queued so far have run. Any thread; may come before the loop starts.
QEL_EXPORT void QuitMainLoop();

} // namespace qelcore::threads
