#include <qelcore/threads/Shutdown.h>

#include <qelcore/config/TopLevel.h>
#include <qelcore/threads/MainThread.h>
#include <qelcore/threads/NamedThread.h>
#include <qelcore/threads/src/ExitWatch.h>
#include <qelcore/threads/src/QueueExecutor.h>
#include <qelcore/threads/src/SystemThread.h>
#include <qelcore/utility/Immortal.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace qelcore::threads {
namespace {

using namespace std::chrono_literals;

// How long accepted tasks get to finish, and then how much longer those get that are still running.
constexpr Duration kShutdownGrace = 5s;
constexpr Duration kExitGrace = 500ms;
constexpr Duration kLastGrace = 500ms;

constinit std::atomic<bool> sIsExiting = false;
constinit std::atomic<bool> sHasStopped = false;

TimePoint RealTimeAfter(Duration inDuration) {
    return std::chrono::steady_clock::now() + inDuration;
}

// Takes no lock across its waits: a task may call `exit` while another thread is in here, waiting for that task.
void StopExecutorsWithin(Duration inGrace) {
    if (sHasStopped) {
        return;
    }
    GetRegisteredMainThread()->Terminate();
    GetCPUBoundRoot()->Terminate();
    GetIOBoundRoot()->Terminate();

    const TimePoint deadline = RealTimeAfter(inGrace);
    GetCPUBoundRoot()->WaitForOtherTasks(deadline);
    GetIOBoundRoot()->WaitForOtherTasks(deadline);

    StopRealTimers();
    QueueExecutor::DiscardAllTasks(RealTimeAfter(kLastGrace));
    sHasStopped = true;
}

class ExitFunctions {
public:
    void Add(Task inFunction) {
        const std::lock_guard lock(mMutex);
        mFunctions.push_back(std::move(inFunction));
    }

    void RunAll() {
        std::unique_lock lock(mMutex);
        while (!mFunctions.empty()) {
            const Task function = std::move(mFunctions.back());
            mFunctions.pop_back();
            lock.unlock();
            config::ExecuteTopLevelFunction(function);
            lock.lock();
        }
    }

private:
    std::mutex mMutex; // Guards mFunctions.
    std::vector<Task> mFunctions;
};

ExitFunctions& GetExitFunctions() {
    static utility::Immortal<ExitFunctions> sFunctions;
    return *sFunctions;
}

// Two threads inside `exit` share out the destructors between them, and either may supply the status. The initial
// thread gets there unasked, by returning from `main`, and nobody joins it: so it is the one that can stand back.
void YieldToAnEarlierExit() {
    static constinit std::atomic<std::uint64_t> sExitingThread = 0;
    const std::uint64_t self = GetCurrentThreadID();
    std::uint64_t earlier = 0;
    if (!sExitingThread.compare_exchange_strong(earlier, self) && earlier != self && IsInitialThread()) {
        std::this_thread::sleep_for(kShutdownGrace);
        sExitingThread = self;
    }
}

void OnExit() {
    YieldToAnEarlierExit();
    sIsExiting = true;
    GetExitFunctions().RunAll();
    StopExecutorsWithin(kExitGrace);
}

struct ExitSignal {
    ~ExitSignal() {
        if (mIsArmed) {
            OnExit();
        }
    }

    bool mIsArmed = false;
};

ExitSignal& GetExitSignalOfThisThread() {
    thread_local ExitSignal sSignal;
    return sSignal;
}

// The initial thread ends only with the process.
[[maybe_unused]] const bool sWatchesInitialThread = [] {
    if (!IsInitialThread()) {
        return false;
    }
    return GetExitSignalOfThisThread().mIsArmed = true;
}();

} // namespace

ScWatchForExit::ScWatchForExit() {
    GetExitSignalOfThisThread().mIsArmed = true;
}

ScWatchForExit::~ScWatchForExit() {
    GetExitSignalOfThisThread().mIsArmed = false;
}

void WatchForExitOnOtherThreads() {
    [[maybe_unused]] static const int sRegistered = std::atexit(OnExit);
}

void StopPreTerminationExecutors() {
    GetPreTerminationRoot()->Terminate();
    if (!sHasStopped) {
        GetPreTerminationRoot()->WaitForOtherTasks(RealTimeAfter(kShutdownGrace));
    }
}

void StopExecutors() {
    StopExecutorsWithin(kShutdownGrace);
}

void CallAtExit(Task inStop) {
    GetExitFunctions().Add([stop = std::move(inStop), process = GetCurrentProcessID()] {
        if (GetCurrentProcessID() == process) {
            stop();
        }
    });
    std::atexit(OnExit);
}

bool IsProcessExiting() {
    return sIsExiting;
}

} // namespace qelcore::threads
