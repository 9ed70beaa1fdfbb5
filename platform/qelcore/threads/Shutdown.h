// How the platform's threads come to rest, in an orderly shutdown or at a plain `exit`. Every wait is bounded, in real
// time. Each function may be called more than once and from any thread, a task included. There is no way back.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/threads/Task.h>

namespace qelcore::threads {

// Terminates the pre-termination executors and waits for their tasks. Comes before the initializers terminate.
QEL_EXPORT void StopPreTerminationExecutors();

// Terminates every executor and waits for the tasks that the pools have accepted; those that have not started when
// the wait runs out never do, nor do delayed tasks and calls still queued for the main thread. Comes last in a
// shutdown. `exit` does the same with a shorter wait, before it destroys static objects.
QEL_EXPORT void StopExecutors();

// For owners of a thread: inStop runs once when the process begins to exit, on the exiting thread (which may be the
// owned one), while the executors still work; the latest registered runs first. It precedes the destructors of static
// objects and the `atexit` functions: all of them if the initial thread or a named thread exits, otherwise those
// registered before this call. It does not run in a forked child, which has none of the threads.
QEL_EXPORT void CallAtExit(Task inStop);

// True from the moment those functions start to run.
QEL_EXPORT bool IsProcessExiting();

} // namespace qelcore::threads
