/*
 * Admits tasks through a chain of executors, queues them, and keeps the counts by which others
 * wait for them. A task enters the count of its executor and of each ancestor when posted, and
 * leaves them after it has run or been discarded. A thread-local chain of frames records which
 * tasks a thread is inside, so that a wait can leave those out instead of waiting for itself.
 */
#include <qelcore/threads/src/QueueExecutor.h>

#include <qelcore/config/TopLevel.h>
#include <qelcore/utility/Immortal.h>

#include <utility>

namespace qelcore::threads {
namespace {

// The tasks that this thread is inside, innermost first. They nest when a main-thread call drains the queue.
struct Frame {
    const QueueExecutor* mExecutor;
    const Frame* mOuter;
};
thread_local const Frame* sInnermostFrame = nullptr;

// The tasks running now, on every executor.
WorkCount& GetRunningTasks() {
    static utility::Immortal<WorkCount> sRunning;
    return *sRunning;
}

} // namespace

QueueExecutor::QueueExecutor(WorkQueue& ioQueue) : mQueue(ioQueue) {}

// Members are initialised in the order of their declaration: the queue is read before the parent
// is moved from, and the strand must use mParent. A strand is made only for a serial executor
// whose parent has none; otherwise the parent's is shared.
QueueExecutor::QueueExecutor(std::shared_ptr<QueueExecutor> inParent, Order inOrder)
    : mQueue(inParent->mQueue),
      mParent(std::move(inParent)),
      mStrand(inOrder == Order::kSerial && !mParent->mStrand ? mQueue.MakeStrand() : mParent->mStrand) {}

bool QueueExecutor::Post(Task inTask) {
    // Wrapped before admission, so that a failure to allocate here leaves no count behind.
    Task run = [self = shared_from_this(), task = std::move(inTask)]() mutable {
        self->Run(std::exchange(task, nullptr));
        self->Release();
    };
    if (!Admit()) {
        return false;
    }
    if (mStrand) {
        mStrand(std::move(run));
    } else {
        mQueue.Submit(std::move(run));
    }
    return true;
}

bool QueueExecutor::PostAfter(Duration inDelay, Task inTask) {
    if (inDelay <= Duration::zero()) {
        return Post(std::move(inTask));
    }
    if (IsTerminated()) {
        return false;
    }
    const auto clock = GetClock();
    // The task is not counted until the delay has passed, so Flush does not wait for it, and a
    // Terminate in the meantime causes it to be dropped.
    clock->CallAt(clock->Now() + inDelay,
                  [self = shared_from_this(), task = std::move(inTask)]() mutable { self->Post(std::move(task)); });
    return true;
}

void QueueExecutor::Terminate() {
    mAccepted.Close();
}

bool QueueExecutor::Flush(Duration inLimit) {
    // Gives up at once on the queue's own thread or inside one of this executor's tasks. The limit
    // is in real time, even when the clock is replaced.
    return !RunsOnCurrentThread() && WaitForOtherTasks(std::chrono::steady_clock::now() + inLimit);
}

bool QueueExecutor::RunsOnCurrentThread() const {
    return mQueue.BelongsToCurrentThread() || CountTasksOnCurrentThread() != 0;
}

bool QueueExecutor::WaitForOtherTasks(TimePoint inDeadline) {
    return mAccepted.WaitUntilAtMost(CountTasksOnCurrentThread(), inDeadline);
}

void QueueExecutor::DiscardAllTasks(TimePoint inDeadline) {
    std::size_t ownTasks = 0;
    for (const Frame* frame = sInnermostFrame; frame; frame = frame->mOuter) {
        ++ownTasks;
    }
    GetRunningTasks().Close();
    GetRunningTasks().WaitUntilAtMost(ownTasks, inDeadline);
}

bool QueueExecutor::Admit() {
    if (!mAccepted.TryEnter()) {
        return false;
    }
    if (mParent && !mParent->Admit()) {
        // Undoes this executor's entry when an ancestor refuses, so that a refused task is counted
        // nowhere.
        mAccepted.Leave();
        return false;
    }
    return true;
}

void QueueExecutor::Run(Task inTask) {
    // Fails once all tasks are being discarded. The caller still releases the counts, so waits on
    // the executor can end.
    if (!GetRunningTasks().TryEnter()) {
        return;
    }
    const Frame frame{this, sInnermostFrame};
    sInnermostFrame = &frame;
    config::ExecuteTopLevelFunction(inTask);
    // Whoever waits for the task also waits for the release of what it holds.
    inTask = nullptr;
    sInnermostFrame = frame.mOuter;
    GetRunningTasks().Leave();
}

void QueueExecutor::Release() {
    for (QueueExecutor* executor = this; executor; executor = executor->mParent.get()) {
        executor->mAccepted.Leave();
    }
}

bool QueueExecutor::IsTerminated() const {
    return mAccepted.IsClosed() || (mParent && mParent->IsTerminated());
}

std::size_t QueueExecutor::CountTasksOnCurrentThread() const {
    std::size_t count = 0;
    for (const Frame* frame = sInnermostFrame; frame; frame = frame->mOuter) {
        for (const QueueExecutor* executor = frame->mExecutor; executor; executor = executor->mParent.get()) {
            // Counts as Admit does, once for each task at or below this executor. A thread inside
            // a child's task, and within that a task of this executor, gives 2.
            count += executor == this ? 1 : 0;
        }
    }
    return count;
}

} // namespace qelcore::threads
