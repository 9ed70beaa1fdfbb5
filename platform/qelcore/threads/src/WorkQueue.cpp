/*
 * Puts a first-in, first-out task queue on a Boost.Asio io_context, with a second io_context on a
 * detached thread for real-time timers. Submit and the strands from MakeStrand meet in
 * Executor::execute, which counts a task, posts it and then calls OnSubmitted; the task runs in
 * whichever thread calls RunOne.
 */
#include <qelcore/threads/src/WorkQueue.h>

#include <qelcore/config/TopLevel.h>
#include <qelcore/threads/NamedThread.h>
#include <qelcore/utility/Immortal.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <mutex>
#include <utility>

namespace qelcore::threads {
namespace {

namespace asio = boost::asio;

// An io_context that does not stop when it runs out of work.
struct OpenContext {
    asio::io_context mIO;
    asio::executor_work_guard<asio::io_context::executor_type> mWork{mIO.get_executor()};
};

struct Timers : OpenContext {
    std::mutex mMutex; // Guards mHasThread.
    bool mHasThread = false;
};

Timers& GetTimers() {
    static utility::Immortal<Timers> sTimers;
    return *sTimers;
}

} // namespace

struct WorkQueue::Context : OpenContext {};

// The queue as an Asio executor, so that a strand's handlers are counted and announced like any other task.
struct WorkQueue::Executor {
    WorkQueue* mQueue;

    bool operator==(const Executor&) const = default;

    asio::execution_context& query(asio::execution::context_t) const noexcept { return mQueue->mContext->mIO; }
    static constexpr asio::execution::blocking_t query(asio::execution::blocking_t) noexcept {
        return asio::execution::blocking.never;
    }

    template <typename Handler>
    void execute(Handler inHandler) const {
        // Both counts rise before the post, because another thread may run the handler before post
        // returns and would take an unsigned count below zero.
        ++mQueue->mUnfinished;
        ++mQueue->mWaiting;
        asio::post(mQueue->mContext->mIO, [queue = mQueue, handler = std::move(inHandler)]() mutable {
            --queue->mWaiting;
            ++queue->mStarted;
            handler();
            // Reached only if the handler returns, hence the rule that tasks do not throw. A
            // running task is unfinished but no longer waiting.
            --queue->mUnfinished;
        });
        mQueue->OnSubmitted();
    }
};

WorkQueue::WorkQueue() : mContext(std::make_unique<Context>()) {}

WorkQueue::~WorkQueue() = default;

void WorkQueue::Submit(Task inTask) {
    Executor{this}.execute(std::move(inTask));
}

WorkQueue::Submitter WorkQueue::MakeStrand() {
    return [strand = asio::make_strand(Executor{this})](Task inTask) { asio::post(strand, std::move(inTask)); };
}

bool WorkQueue::RunOne(Duration inMaxWait) {
    // run_one_for runs nothing when its time is already over, so poll_one lets a zero wait still
    // take a ready task.
    return mContext->mIO.poll_one() != 0 || mContext->mIO.run_one_for(inMaxWait) != 0;
}

void WorkQueue::RunOne() {
    mContext->mIO.run_one();
}

void CallAtRealTime(TimePoint inDeadline, Task inTask) {
    Timers& timers = GetTimers();
    // The lock lasts to the end of the if, so two first callers cannot both start a thread.
    if (const std::lock_guard lock(timers.mMutex); !timers.mHasThread) {
        CreateNamedThread("qel.timer", [&timers] { timers.mIO.run(); }).detach();
        timers.mHasThread = true;
    }
    const auto timer = std::make_shared<asio::steady_timer>(timers.mIO, inDeadline);
    // The handler holds the timer, since destroying it would cancel the wait and call the handler
    // early.
    timer->async_wait([timer, task = std::move(inTask)](const auto&) { config::ExecuteTopLevelFunction(task); });
}

void StopRealTimers() {
    GetTimers().mIO.stop();
}

} // namespace qelcore::threads
