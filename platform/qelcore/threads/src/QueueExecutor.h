// The one implementation of AsyncExecutor. Executors form a tree over each queue: a task is counted by its executor
// and all its ancestors, any of which can refuse it, and then goes straight to the queue.
#pragma once

#include <qelcore/threads/Executor.h>
#include <qelcore/threads/src/WorkCount.h>
#include <qelcore/threads/src/WorkQueue.h>

#include <memory>

namespace qelcore::threads {

class QueueExecutor final : public AsyncExecutor, public std::enable_shared_from_this<QueueExecutor> {
public:
    enum class Order { kAsParent, kSerial };

    // The root of a queue's tree. The queue is never destroyed.
    explicit QueueExecutor(WorkQueue& ioQueue);
    QueueExecutor(std::shared_ptr<QueueExecutor> inParent, Order inOrder);

    bool Post(Task inTask) override;
    bool PostAfter(Duration inDelay, Task inTask) override;
    void Terminate() override;
    bool Flush(Duration inLimit) override;
    bool RunsOnCurrentThread() const override;

    // Waits, until a deadline in real time, for every task but those that the calling thread is inside.
    bool WaitForOtherTasks(TimePoint inDeadline);

    // From now on every executor discards the tasks that it would have run. Waits for those running on other threads.
    static void DiscardAllTasks(TimePoint inDeadline);

private:
    bool Admit();
    void Run(Task inTask);
    void Release();
    bool IsTerminated() const;
    std::size_t CountTasksOnCurrentThread() const;

    WorkQueue& mQueue;
    const std::shared_ptr<QueueExecutor> mParent;
    const WorkQueue::Submitter mStrand; // Empty unless this executor or an ancestor is serial.
    WorkCount mAccepted;
};

const std::shared_ptr<QueueExecutor>& GetCPUBoundRoot();
const std::shared_ptr<QueueExecutor>& GetIOBoundRoot();

// The parent of every pre-termination executor.
const std::shared_ptr<QueueExecutor>& GetPreTerminationRoot();

} // namespace qelcore::threads
