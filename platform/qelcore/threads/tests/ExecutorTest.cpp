/*
 * Checks executors, the main-thread queue, gates, clocks, QueueOnlyOnce and the parallel helpers
 * through their public behaviour. Most cases hold tasks back at a gate or move a ManualClock, so
 * that the order of events is fixed rather than left to the scheduler, and then use Flush,
 * WaitUntilOpen or PumpMainThread to reach the point where results can be read. The cases share
 * the process-wide pools and the one main-thread queue, so those that change the wake-up or the
 * main thread put it back.
 */
#include <qelcore/threads/Executor.h>

#include <qelcore/threads/Gate.h>
#include <qelcore/threads/MainThread.h>
#include <qelcore/threads/NamedThread.h>
#include <qelcore/threads/Parallel.h>
#include <qelcore/threads/QueueOnlyOnce.h>
#include <tests/support/ManualClock.h>
#include <tests/support/Recorders.h>
#include <tests/support/Wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <latch>
#include <stdexcept>
#include <thread>
#include <vector>

namespace qelcore::threads {
namespace {

using namespace std::chrono_literals;
using qeltest::kPatience;
using qeltest::ManualClock;
using qeltest::PumpMainThread;
using qeltest::WaitUntilOpen;

// hardware_concurrency may return 0, and the added 4 keeps the count positive. With 8 cores it is
// 36.
const int kMoreThanCores = 4 * static_cast<int>(std::thread::hardware_concurrency()) + 4;

auto CountThreads() {
    // Linux has one entry here for each thread of the process, so threads made by anything else
    // count too.
    return std::ranges::distance(std::filesystem::directory_iterator("/proc/self/task"));
}

TEST(Executor, StartsNoThreadBeforeItsFirstTaskAndRunsThatWithoutItsHandle) {
    const auto before = CountThreads();
    std::vector executors{GetCPUBoundExecutor(),          GetIOBoundExecutor(),
                          CreateCPUBoundExecutor(),       CreateIOBoundExecutor(),
                          CreatePreTerminationExecutor(), CreateSubExecutor(CreateGreedySubExecutor())};
    EXPECT_EQ(CountThreads(), before);

    for (auto& executor : executors) {
        OpenOnceGate handleDropped, ran;
        ASSERT_TRUE(executor->Post([&] {
            handleDropped.PassThrough();
            EXPECT_FALSE(CurrentThreadIsMainThread());
            ran.Open();
        }));
        // The task is held at its gate until this handle is gone, so it must finish without it.
        executor.reset();
        handleDropped.Open();
        ASSERT_TRUE(WaitUntilOpen(ran));
    }
}

TEST(Executor, BlockingTasksDoNotStarveOneQueuedBehindThem) {
    OpenOnceGate last;
    const auto executor = CreateIOBoundExecutor();
    for (int i = 0; i < kMoreThanCores; ++i) {
        // Blocked serial executors each hold a thread too.
        (i % 2 ? executor : CreateSubExecutor(executor))->Post([&] { last.PassThrough(); });
    }
    // No blocked task ends before this one opens the gate. It therefore needs a thread of its own
    // beyond the blocked ones, or Flush times out.
    executor->Post([&] { last.Open(); });
    EXPECT_TRUE(executor->Flush(kPatience));
}

TEST(Executor, GreedyTasksDoNotWaitForTheCPUBoundPool) {
    OpenOnceGate greedyRan;
    for (int i = 0; i < kMoreThanCores; ++i) {
        GetCPUBoundExecutor()->Post([&] { greedyRan.PassThrough(); });
    }
    // Were this task queued in the CPU-bound pool, it would sit behind the tasks that wait for it.
    CreateGreedySubExecutor()->Post([&] { greedyRan.Open(); });
    EXPECT_TRUE(GetCPUBoundExecutor()->Flush(kPatience));
}

TEST(Executor, SerialTasksNeverOverlapAndKeepEachPostersOrder) {
    constexpr int kPosters = 4, kTasks = 2000;
    const auto serial = CreateSubExecutor(GetCPUBoundExecutor());
    // The second way is a serial executor on top of the first. Each poster alternates between
    // them, and its order must hold across both.
    const AsyncExecutorPtr ways[] = {serial, CreateSubExecutor(serial)};
    std::atomic<int> inside = 0, faults = 0;
    std::vector<int> next(kPosters);
    {
        std::vector<std::jthread> posters;
        for (int poster = 0; poster < kPosters; ++poster) {
            posters.emplace_back([&, poster] {
                for (int i = 0; i < kTasks; ++i) {
                    ways[i % 2]->Post([&, poster, i] {
                        // An overlap makes inside 2 or more. Otherwise the task with i = 5 must
                        // find 5 in its poster's slot, and leaves 6 there. The slots are plain
                        // integers, which is enough only while tasks do not overlap.
                        faults += ++inside != 1 || next[poster]++ != i;
                        --inside;
                    });
                }
            });
        }
    }
    // The posters were joined at the end of the block above, so all 8000 tasks have been posted by
    // now.
    ASSERT_TRUE(serial->Flush(kPatience));
    EXPECT_EQ(faults, 0);
    EXPECT_EQ(next, std::vector(kPosters, kTasks));
}

TEST(Executor, TerminationRefusesNewTasksDownTheTreeAndLetsQueuedOnesRun) {
    const auto parent = CreateCPUBoundExecutor();
    const auto child = CreateSubExecutor(parent);
    OpenOnceGate terminated;
    const auto runs = std::make_shared<int>(0);
    // Holds the child, so that the next task is still queued when the parent is terminated.
    child->Post([&] { terminated.PassThrough(); });
    child->Post([runs] { ++*runs; });

    parent->Terminate();
    EXPECT_FALSE(child->Post([runs] { ++*runs; }));
    EXPECT_FALSE(child->PostAfter(1ms, [runs] { ++*runs; }));
    EXPECT_TRUE(CreateCPUBoundExecutor()->Post([] {}));
    // The child's held task counts as the parent's unfinished work.
    EXPECT_FALSE(parent->Flush(1ms));

    terminated.Open();
    ASSERT_TRUE(parent->Flush(kPatience));
    EXPECT_TRUE(child->Flush(0s));
    EXPECT_EQ(*runs, 1);
    // Only the test's own pointer is left: tasks that were refused or have run no longer hold
    // their captures.
    EXPECT_EQ(runs.use_count(), 1);
}

TEST(Executor, ATaskKnowsItsExecutorsAndDoesNotWaitForItself) {
    const auto parent = CreateIOBoundExecutor();
    const auto child = CreateSubExecutor(parent);
    child->Post([&] {
        EXPECT_TRUE(child->RunsOnCurrentThread());
        EXPECT_TRUE(parent->RunsOnCurrentThread());
        EXPECT_FALSE(CreateIOBoundExecutor()->RunsOnCurrentThread());
        // This task is part of what the flush would wait for. It must get false without sitting
        // out the 24 hours, or the flush below runs out of patience.
        EXPECT_FALSE(parent->Flush(24h));
    });
    EXPECT_FALSE(child->RunsOnCurrentThread());
    EXPECT_TRUE(child->Flush(kPatience));
}

// A task that throws must not stop its serial executor: the next one still runs, and the exception
// is reported once with its text.
TEST(Executor, ReportsAnExceptionAndGoesOn) {
    const qeltest::AssertionRecorder assertions;
    const auto serial = CreateSubExecutor(GetCPUBoundExecutor());
    bool wentOn = false;
    serial->Post([] { throw std::runtime_error("dropped the ball"); });
    serial->Post([&] { wentOn = true; });
    ASSERT_TRUE(serial->Flush(kPatience));
    EXPECT_TRUE(wentOn);
    ASSERT_EQ(assertions.Count(), 1U);
    EXPECT_NE(assertions.Messages()[0].find("dropped the ball"), std::string::npos);
}

// The tasks are posted out of order and must run by deadline. The clock goes to 999 ms, where none
// is due, then to 3000 ms, where 1, 2 and 3 are. Termination then drops the fourth, although the
// clock reaches its 4 s.
TEST(Executor, DelayedTasksRunByDeadlineUnlessTerminatedMeanwhile) {
    ManualClock clock;
    const auto serial = CreateSubExecutor(GetIOBoundExecutor());
    std::vector<int> ran;
    for (const int seconds : {3, 1, 4, 2}) {
        serial->PostAfter(std::chrono::seconds(seconds), [&, seconds] { ran.push_back(seconds); });
    }
    const auto runFor = [&](Duration inDuration) {
        clock.Advance(inDuration);
        // Waits for the tasks that came due, after which the vector can be read without a lock.
        EXPECT_TRUE(serial->Flush(kPatience));
        return ran;
    };
    EXPECT_EQ(runFor(999ms), std::vector<int>{});
    EXPECT_EQ(runFor(2001ms), (std::vector{1, 2, 3}));
    serial->Terminate();
    EXPECT_EQ(runFor(1s), (std::vector{1, 2, 3}));
}

TEST(Executor, ADelayOnTheSystemClockIsNotCutShort) {
    const TimePoint start = Now();
    OpenOnceGate ran;
    // Posted first with the later deadline, so a timer that fired early or in the order of posting
    // would fail the test.
    GetIOBoundExecutor()->PostAfter(24h, [] { ADD_FAILURE(); });
    GetIOBoundExecutor()->PostAfter(20ms, [&] { ran.Open(); });
    ASSERT_TRUE(WaitUntilOpen(ran));
    EXPECT_GE(Now() - start, 20ms);
}

TEST(MainThread, ADrainRunsWhatWasQueuedInOrderAndNothingInline) {
    ManualClock clock;
    std::string order;
    AsyncCallFromMainThread([&] { order += 'e'; }, 2s);
    CallFromMainThread([&] {
        order += 'a';
        CallFromMainThread([&] { order += 'd'; });
    });
    // The join puts this call in the queue before the next one, though it comes from another
    // thread.
    std::jthread([&] { AsyncCallFromMainThread([&] { order += 'b'; }); }).join();
    GetRegisteredMainThread()->Post([&] { order += 'c'; });
    EXPECT_EQ(order, "");

    // The drain runs a, b and c. The call that a queues meanwhile is left for the next drain, and
    // the delayed one is not due yet.
    EXPECT_EQ(DrainMainThreadQueue(), 3U);
    EXPECT_EQ(order, "abc");
    PumpMainThread();
    EXPECT_EQ(order, "abcd");
    clock.Advance(2s);
    PumpMainThread();
    EXPECT_EQ(order, "abcde");
}

// The first call queues b behind a, which is already waiting. The nested pump must run both before
// the first call goes on to c, so the outer drain may not keep a to itself.
TEST(MainThread, ACallMayDrainAsAModalLoopDoes) {
    std::string order;
    CallFromMainThread([&] {
        CallFromMainThread([&] { order += 'b'; });
        PumpMainThread();
        order += 'c';
    });
    CallFromMainThread([&] { order += 'a'; });
    DrainMainThreadQueue();
    EXPECT_EQ(order, "abc");
}

TEST(MainThread, WakesTheHostOncePerDrain) {
    int wakeUps = 0;
    CallFromMainThread([] { CallFromMainThread([] {}); });
    SetMainThreadWakeUp([&] { ++wakeUps; });
    // A call was already queued when the wake-up was set, so it comes at once. The next call adds
    // none, as the host has yet to drain.
    EXPECT_EQ(wakeUps, 1);
    CallFromMainThread([] {});
    EXPECT_EQ(wakeUps, 1);
    DrainMainThreadQueue();
    // The drained call queued another, which needs a wake-up of its own.
    EXPECT_EQ(wakeUps, 2);
    DrainMainThreadQueue();

    SetMainThreadWakeUp({});
    CallFromMainThread([] {});
    EXPECT_EQ(wakeUps, 2);
    PumpMainThread();
}

TEST(MainThread, AHostThatDrainsOnlyWhenWokenMissesNothing) {
    constexpr int kPosters = 4, kCalls = 2000;
    Gate woken;
    SetMainThreadWakeUp([&] { woken.Open(); });
    int calls = 0;
    std::vector<std::jthread> posters;
    for (int poster = 0; poster < kPosters; ++poster) {
        // Half the posters go through a serial executor on top of the main thread. Both ways run
        // there, so the plain counter needs no lock.
        const auto executor = poster % 2 ? GetRegisteredMainThread() : CreateSubExecutor(GetRegisteredMainThread());
        posters.emplace_back([&, executor] {
            for (int i = 0; i < kCalls; ++i) {
                executor->Post([&] { ++calls; });
            }
        });
    }
    while (calls < kPosters * kCalls && woken.PassThroughFor(kPatience)) {
        // Closed before the drain, not after: a call that arrives during the drain opens the gate
        // again, and closing it afterwards would lose that wake-up.
        woken.Close();
        DrainMainThreadQueue();
    }
    // The wake-up refers to the local gate, so it is removed before the gate goes out of scope.
    SetMainThreadWakeUp({});
    EXPECT_EQ(calls, kPosters * kCalls);
}

TEST(MainThread, TheLoopRunsOnTheThreadThatTheHostNames) {
    EXPECT_TRUE(CurrentThreadIsMainThread());
    OpenOnceGate registered;
    std::thread::id ranOn;
    std::jthread host([&] {
        EXPECT_FALSE(CurrentThreadIsMainThread());
        RegisterMainThread();
        registered.Open();
        RunMainLoop();
    });
    const std::thread::id hostID = host.get_id();
    registered.PassThrough();
    EXPECT_FALSE(CurrentThreadIsMainThread());
    CallFromMainThread([&] { ranOn = std::this_thread::get_id(); });
    // The call was queued before the quit, so the loop must still run it before it returns.
    QuitMainLoop();
    host.join();
    EXPECT_EQ(ranOn, hostID);
    // Gives the role back to the test's own thread, on which other cases rely.
    RegisterMainThread();
}

TEST(Gate, ATimedWaitFollowsTheInstalledClock) {
    ManualClock clock;
    Gate gate;
    std::vector<bool> passed;
    std::jthread waiter([&] {
        passed.push_back(gate.PassThroughFor(24h));
        passed.push_back(gate.PassThroughFor(1s));
    });
    // Jumps over the whole first wait, which therefore ends with false. The clock does not move
    // again, so the second can only end through the gate.
    EXPECT_EQ(clock.AdvanceToNextTimer(), 24h);

    // The waiter passes although the gate is closed again before it can wake.
    ASSERT_TRUE(clock.WaitForTimers());
    gate.Open();
    gate.Close();
    waiter.join();
    EXPECT_EQ(passed, (std::vector{false, true}));
    EXPECT_EQ(clock.CountTimers(), 0U);
}

TEST(Gate, OnlyAClosedOneTimesOut) {
    Gate gate(true);
    // An open gate lets a caller through even when the deadline has already passed.
    EXPECT_TRUE(gate.PassThroughUntil(Now() - 1s));
    gate.Close();
    EXPECT_FALSE(gate.PassThroughFor(1ms));
}

TEST(Clock, SettingTheWallTimeLeavesMonotonicTimeAlone) {
    ManualClock clock;
    const TimePoint start = Now();
    clock.SetWallTime(WallTime(1000s));
    clock.Advance(5s);
    // Advance moves both clocks, SetWallTime only this one: 1000 s + 5 s here, but 5 s on the
    // monotonic clock.
    EXPECT_EQ(WallNow(), WallTime(1005s));
    EXPECT_EQ(Now() - start, 5s);
}

TEST(NamedThread, KeepsALongNameWholeAndShowsItsStartToTheSystem) {
    CreateNamedThread("CrashAttributionTest", [] {
        EXPECT_EQ(GetCurrentThreadName(), "CrashAttributionTest");
        // On Linux the initial thread's ID equals the process ID, so a different one shows that
        // this is another thread. The system also keeps just 15 characters of a thread's name.
        EXPECT_NE(GetCurrentThreadID(), GetCurrentProcessID());
        // A new thread inherits the system's name only.
        std::jthread([] { EXPECT_EQ(GetCurrentThreadName(), "CrashAttributio"); });
    }).join();
}

TEST(QueueOnlyOnce, MergesRequestsAndLetsAPromptOneOvertake) {
    ManualClock clock;
    int runs = 0;
    auto queue = QueueOnlyOnce::Create([&] { ++runs; }, GetRegisteredMainThread(), 250ms);
    const auto runsAfter = [&](Duration inDuration) {
        clock.Advance(inDuration);
        PumpMainThread();
        return std::exchange(runs, 0);
    };

    queue->Queue();
    EXPECT_EQ(runsAfter(249ms), 0);
    // Joins the request that is already waiting and does not move its deadline: the run comes at
    // 249 + 1 = 250 ms, and the second request gets none of its own.
    queue->Queue();
    EXPECT_EQ(runsAfter(1ms), 1);
    EXPECT_EQ(runsAfter(1s), 0);

    queue->Queue();
    queue->QueueNow();
    queue->QueueNow();
    queue->Queue();
    // The prompt requests bring the run forward, and all four share it.
    EXPECT_EQ(runsAfter(100ms), 1);

    // The overtaken timer must not serve a later request early.
    queue->Queue();
    // The overtaken timer was due 250 ms after its request, which is now. The new request came 100
    // ms after that one, so its run is due 100 ms from now.
    EXPECT_EQ(runsAfter(150ms), 0);
    EXPECT_EQ(runsAfter(100ms), 1);

    queue->QueueNow();
    queue.reset();
    // Destroying the queue drops even a prompt request.
    EXPECT_EQ(runsAfter(1s), 0);
}

TEST(QueueOnlyOnce, TheFunctionMayAskForItsNextRun) {
    int runs = 0;
    std::shared_ptr<QueueOnlyOnce> queue;
    const auto function = [&] {
        if (++runs < 3) {
            queue->QueueNow();
        }
    };
    // With a delay of 24 hours, the three runs can only come from QueueNow, called from within the
    // function.
    queue = QueueOnlyOnce::Create(function, GetRegisteredMainThread(), 24h);
    queue->QueueNow();
    PumpMainThread();
    EXPECT_EQ(runs, 3);
}

TEST(Parallel, VisitsEveryIndexOnceAndKeepsShortListsOnTheCaller) {
    // 512 is the longest list that must stay on the caller, and 513 the first that may leave it.
    for (const std::size_t count : {0, 1, 512, 513, 544, 5001}) {
        std::vector<int> visits(count);
        std::atomic<bool> leftCaller = false;
        ForEachIndexInBlocks(count, [&](std::size_t inIndex) {
            // The plain integers need no lock as long as each index is visited by one thread.
            ++visits.at(inIndex);
            leftCaller = leftCaller || !CurrentThreadIsMainThread();
        });
        EXPECT_EQ(visits, std::vector(count, 1)) << count;
        EXPECT_TRUE(count > 512 || !leftCaller) << count;
    }
}

TEST(Parallel, TasksRunAtTheSameTimeBeforeAnybodyWaits) {
    // Two tasks and the test itself must meet here. If the tasks ran one after the other, or only
    // once Wait was called, nobody would get past the latch.
    std::latch together(3);
    auto tasks = AsyncExecuteTaskOnAllThreads([&](int) { together.arrive_and_wait(); }, 2, GetCPUBoundExecutor());
    together.arrive_and_wait();
    tasks.Wait();
}

TEST(Parallel, FinishesFromEveryPoolThreadAtOnceAndOnATerminatedExecutor) {
    std::atomic<int> calls = 0;
    const auto count = [&](int) { ++calls; };
    for (int i = 0; i < kMoreThanCores; ++i) {
        // Every thread of the pool may be inside Wait at once, so the 100 calls must get done
        // without a free pool thread.
        GetCPUBoundExecutor()->Post([&] { AsyncExecuteTaskOnAllThreads(count, 100, GetCPUBoundExecutor()).Wait(); });
    }
    ASSERT_TRUE(GetCPUBoundExecutor()->Flush(kPatience));
    EXPECT_EQ(calls.exchange(0), 100 * kMoreThanCores);

    const auto terminated = CreateCPUBoundExecutor();
    terminated->Terminate();
    { const auto neverWaitedFor = AsyncExecuteTaskOnAllThreads(count, 100, terminated); }
    // The executor refused the tasks and nobody called Wait, yet all 100 calls have ended by the
    // end of the block.
    EXPECT_EQ(calls, 100);
}

TEST(Parallel, TheLowestIndexsExceptionReachesTheWaiterAfterAllHaveEnded) {
    std::atomic<int> ended = 0;
    const auto task = [&](int inIndex) {
        if (inIndex == 3) {
            // Index 3 throws last, after 13, 23 and so on up to 193. The waiter must still get 3,
            // so the index decides and not the time.
            EXPECT_TRUE(qeltest::WaitUntil([&] { return ended == 199; }));
        }
        ++ended;
        if (inIndex % 10 == 3) {
            throw inIndex;
        }
    };
    try {
        AsyncExecuteTaskOnAllThreads(task, 200, GetCPUBoundExecutor()).Wait();
        ADD_FAILURE() << "Nothing was thrown";
    } catch (const int index) {
        EXPECT_EQ(index, 3);
        EXPECT_EQ(ended, 200);
    }
}

} // namespace
} // namespace qelcore::threads
