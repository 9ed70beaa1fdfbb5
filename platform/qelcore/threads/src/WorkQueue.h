// What the executors need of Asio, behind a header that does not include it.
#pragma once

#include <qelcore/threads/Clock.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace qelcore::threads {

// A first-in, first-out queue of tasks that do not throw. It takes every task; a subclass sees to it that somebody
// runs them. Thread-safe.
class WorkQueue {
public:
    using Submitter = std::function<void(Task)>;

    WorkQueue();
    virtual ~WorkQueue();

    void Submit(Task inTask);

    // A way into this queue whose tasks run one at a time, in order. Together they hold one place in the queue.
    Submitter MakeStrand();

    // Runs the next task on the calling thread. False if none came within inMaxWait of real time.
    bool RunOne(Duration inMaxWait);
    void RunOne();

    // True on the one thread that runs this queue's tasks, if it has such a thread.
    virtual bool BelongsToCurrentThread() const { return false; }

protected:
    // Called on the submitting thread once a task is in the queue.
    virtual void OnSubmitted() = 0;

    std::size_t CountWaiting() const { return mWaiting; }
    std::size_t CountUnfinished() const { return mUnfinished; }
    std::uint64_t CountStarted() const { return mStarted; }

private:
    struct Context;
    struct Executor;

    const std::unique_ptr<Context> mContext;
    std::atomic<std::size_t> mWaiting = 0;
    std::atomic<std::size_t> mUnfinished = 0;
    std::atomic<std::uint64_t> mStarted = 0;
};

// Runs inTask on the timer thread at a time of the system's clock, whichever clock is installed.
void CallAtRealTime(TimePoint inDeadline, Task inTask);

// Ends the timer thread for good.
void StopRealTimers();

} // namespace qelcore::threads
