// Shutdown is one-way, so each case needs a process of its own.

#include <qelcore/threads/Shutdown.h>

#include <qelcore/threads/Executor.h>
#include <qelcore/threads/Gate.h>
#include <qelcore/threads/MainThread.h>
#include <qelcore/threads/NamedThread.h>
#include <tests/support/Wait.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace qelcore::threads {
namespace {

using namespace std::chrono_literals;

// Nobody else can reach this gate, which starts closed, so the call does not return.
void BlockForever() {
    Gate().PassThrough();
}

// Returns once the executor has been terminated.
void AwaitTermination(const AsyncExecutorPtr& inExecutor) {
    // Posting is itself the probe, so each try before termination leaves an empty task in the
    // executor.
    EXPECT_TRUE(qeltest::WaitUntil([&] { return !inExecutor->Post([] {}); }));
}

TEST(Shutdown, PreTerminationWorkEndsFirstAndOtherExecutorsGoOn) {
    bool finished = false;
    CreatePreTerminationExecutor()->Post([&] {
        // Cannot end before termination has begun, so finished is true below only if the stop
        // waits for running tasks.
        AwaitTermination(CreatePreTerminationExecutor());
        finished = true;
    });
    StopPreTerminationExecutors();
    EXPECT_TRUE(finished);
    EXPECT_TRUE(GetIOBoundExecutor()->Post([] {}));
}

TEST(Shutdown, RunsWhatThePoolsAcceptedAndNothingElse) {
    const auto serial = CreateSubExecutor(GetCPUBoundExecutor());
    bool queuedRan = false;
    // Keeps the serial executor busy until shutdown has begun, so the next task is still queued at
    // that point and must run all the same.
    serial->Post([] { AwaitTermination(GetIOBoundExecutor()); });
    serial->Post([&] { queuedRan = true; });
    serial->PostAfter(24h, [] { ADD_FAILURE(); });
    CallFromMainThread([] { ADD_FAILURE(); });

    StopExecutors();
    // A second stop must simply return.
    StopExecutors();
    EXPECT_TRUE(queuedRan);
    for (const auto& executor : {serial, CreateGreedySubExecutor(), GetRegisteredMainThread()}) {
        EXPECT_FALSE(executor->Post([] { ADD_FAILURE(); }));
    }
    QuitMainLoop();
    // Returns because of the quit before it, and must not run the call queued above.
    RunMainLoop();
}

TEST(Shutdown, MayComeFromATask) {
    OpenOnceGate stopped;
    CreatePreTerminationExecutor()->Post([&] {
        // Stops the executor that this very task runs on, so the stop must not wait for its
        // caller.
        StopPreTerminationExecutors();
        StopExecutors();
        stopped.Open();
    });
    EXPECT_TRUE(qeltest::WaitUntilOpen(stopped));
}

// Atomic, as the exiting thread sets it while pool threads may still read it.
std::atomic<bool> sStaticIsDestroyed = false;

// Keeps both pools and the timer busy with tasks that abort if they start after a static object has been destroyed.
void KeepBusy(const AsyncExecutorPtr& inExecutor, Duration inDelay) {
    inExecutor->PostAfter(inDelay, [=] {
        if (sStaticIsDestroyed) {
            std::abort();
        }
        // The chain ends by itself once the executor refuses the next task. The lambda holds
        // copies, as this call has returned by the time it runs.
        KeepBusy(inExecutor, inDelay);
    });
}

void StartWorkAndExitThrough(void (*inRun)(Task)) {
    KeepBusy(GetCPUBoundExecutor(), 0ms);
    KeepBusy(CreateSubExecutor(GetIOBoundExecutor()), 0ms);
    KeepBusy(GetIOBoundExecutor(), 1ms);
    // Never ends, so an exit that waited for all tasks without limit would hang.
    GetIOBoundExecutor()->Post(BlockForever);
    CallAtExit([] { std::fputs("older;", stderr); });
    // Runs before the function registered above it, since the newest goes first.
    CallAtExit([] { std::fputs(IsProcessExiting() ? "newer;" : "?", stderr); });

    // Made after every thread and `atexit` function, so it is the first that `exit` destroys.
    static const struct Static {
        ~Static() {
            sStaticIsDestroyed = true;
            // Once the pools have stopped, the post is refused and this prints "stopped".
            std::fputs(GetCPUBoundExecutor()->Post([] {}) ? "still working" : "stopped", stderr);
        }
    } sStatic;

    inRun([] { std::exit(42); });
    // Some ways only hand the exit to another thread and return. This thread has to stay, because
    // a death test fails if its statement returns.
    BlockForever();
}

TEST(ExitDeathTest, WorkStopsBeforeStaticsDieWhicheverThreadExits) {
    const std::pair<const char*, void (*)(Task)> kWays[] = {
        {"initial thread", [](Task inExit) { inExit(); }},
        {"main-thread call",
         [](Task inExit) {
             CallFromMainThread(inExit);
             RunMainLoop();
         }},
        {"pool thread", [](Task inExit) { GetCPUBoundExecutor()->Post(inExit); }},
        {"named thread", [](Task inExit) { CreateNamedThread("exiting", inExit).detach(); }},
        {"pool thread during shutdown",
         [](Task inExit) {
             GetIOBoundExecutor()->Post([=] {
                 // Waits until the StopExecutors call below has begun, so that the exit comes in
                 // the middle of it.
                 AwaitTermination(GetIOBoundExecutor());
                 inExit();
             });
             StopExecutors();
         }},
    };
    for (const auto& [name, run] : kWays) {
        SCOPED_TRACE(name);
        // Each way runs in a child process. Its error output must show the exit functions, newest
        // first, and then the static's destructor.
        EXPECT_EXIT(StartWorkAndExitThrough(run), testing::ExitedWithCode(42), "newer;older;stopped");
    }
}

TEST(ExitDeathTest, ARunningTaskIsWaitedForWhenAHostsOwnThreadExits) {
    const auto exitWithATaskRunning = [] {
        OpenOnceGate started;
        GetCPUBoundExecutor()->Post([&] {
            started.Open();
            // Lets the task end only after the exit has begun to stop the pool, so "finished"
            // appears only if the exit waits for it.
            AwaitTermination(GetCPUBoundExecutor());
            std::fputs("finished", stderr);
        });
        started.PassThrough();
        // A plain std::thread, not one from CreateNamedThread. The join does not return, as the
        // process ends first.
        std::thread([] { std::exit(42); }).join();
    };
    EXPECT_EXIT(exitWithATaskRunning(), testing::ExitedWithCode(42), "finished");
}

TEST(ExitDeathTest, TheInitialThreadDoesNotOvertakeAnExitUnderWay) {
    const auto exitOnTwoThreads = [] {
        OpenOnceGate underWay;
        CallAtExit([&] {
            underWay.Open();
            std::this_thread::sleep_for(200ms); // Time for the other thread to overtake, if it can.
        });
        GetCPUBoundExecutor()->Post([] { std::exit(42); });
        underWay.PassThrough();
        // Called while the pool thread's exit is still in its exit function. The code must stay
        // 42, so this call may not finish first with 0.
        std::exit(0);
    };
    EXPECT_EXIT(exitOnTwoThreads(), testing::ExitedWithCode(42), "");
}

TEST(Exit, TheEndOfANamedThreadIsNotMistakenForIt) {
    CreateNamedThread("brief", [] {}).join();
    EXPECT_FALSE(IsProcessExiting());
}

} // namespace
} // namespace qelcore::threads
