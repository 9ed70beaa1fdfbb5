// Executors run tasks in the background. Two pools of threads serve the whole process, one for computing and one for
// work that blocks; every executor is a view of one of them or of the main thread's queue (see MainThread.h).
//
// Executors are cheap and thread-safe, and the functions that yield one never return null. No thread starts before
// the first task. Dropping a handle neither waits for its tasks nor drops them.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/threads/Clock.h>
#include <qelcore/threads/Task.h>

#include <chrono>
#include <memory>

namespace qelcore::threads {

class QEL_EXPORT AsyncExecutor {
public:
    virtual ~AsyncExecutor();

    // Queues inTask, which never runs inside this call. False, and the task never runs, if this executor or one that
    // it was made from is terminated. An exception that leaves the task is reported as an assertion.
    virtual bool Post(Task inTask) = 0;

    // Posts inTask once inDelay has passed on the process's clock; no thread is held meanwhile. False if the executor
    // is terminated now. If it is terminated during the delay, the task is dropped.
    virtual bool PostAfter(Duration inDelay, Task inTask) = 0;

    // Refuses every later task, also those of executors made from this one. Tasks already queued still run.
    virtual void Terminate() = 0;

    // Waits until no task is queued or running, for at most inLimit of real time; delayed tasks count once they are
    // due. False if the limit ran out, and at once where the caller would wait for itself (RunsOnCurrentThread).
    virtual bool Flush(Duration inLimit = std::chrono::seconds(10)) = 0;

    // True inside a task of this executor or of one made from it; for the main thread's executors, on that thread.
    virtual bool RunsOnCurrentThread() const = 0;

private:
    friend class QueueExecutor;
    AsyncExecutor() = default;
};

using AsyncExecutorPtr = std::shared_ptr<AsyncExecutor>;

// The shared executor for work that computes and does not block: one thread per core.
QEL_EXPORT AsyncExecutorPtr GetCPUBoundExecutor();

// The shared executor for work that may block, even on a task queued behind it: it adds threads when all are stuck.
QEL_EXPORT AsyncExecutorPtr GetIOBoundExecutor();

// Executors on the same two pools that their owner can terminate and flush without affecting anybody else.
QEL_EXPORT AsyncExecutorPtr CreateCPUBoundExecutor();
QEL_EXPORT AsyncExecutorPtr CreateIOBoundExecutor();

// An executor whose tasks start as soon as possible: they never wait behind the computations of the CPU-bound pool.
QEL_EXPORT AsyncExecutorPtr CreateGreedySubExecutor();

// An executor for work that may block and must be over before the initializers terminate (see Shutdown.h).
QEL_EXPORT AsyncExecutorPtr CreatePreTerminationExecutor();

// A serial executor: its tasks run on inParent one at a time, in the order of posting.
QEL_EXPORT AsyncExecutorPtr CreateSubExecutor(const AsyncExecutorPtr& inParent);

} // namespace qelcore::threads
