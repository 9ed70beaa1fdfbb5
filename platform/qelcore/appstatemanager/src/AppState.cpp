#include <qelcore/appstatemanager/AppState.h>

#include <qelcore/appstatemanager/src/Delivery.h>
#include <qelcore/config/TopLevel.h>
#include <qelcore/utility/Immortal.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <queue>
#include <utility>

namespace qelcore::appstatemanager {
namespace {

using ListenerFunction = std::function<void(AppState)>;
using ListenerID = std::uint64_t;

constexpr ListenerID kNoListener = 0;

// The latest stage of the life cycle. Written only by the thread that is delivering.
constinit std::atomic<AppState> sStage = AppState::kUninitialized;

// While this thread delivers a state: the work that its listeners have put off. Null otherwise.
constinit thread_local std::queue<std::function<void()>>* sPostponed = nullptr;

class StateDispatcher {
public:
    ListenerID Add(ListenerFunction inFunction) {
        auto function = std::make_shared<ListenerFunction>(std::move(inFunction));
        const std::lock_guard lock(mMutex);
        mListeners.emplace(++mNewest, std::move(function));
        return mNewest;
    }

    void Remove(ListenerID inID) {
        std::unique_lock lock(mMutex);
        const auto removed = mListeners.extract(inID);
        const bool deliveringHere = sPostponed != nullptr;
        mChanged.wait(lock, [&] { return deliveringHere || mRunning != inID; });
        lock.unlock(); // what the function owns may include another listener
    }

    void Deliver(AppState inState) {
        const ListenerID newest = BeginTurn();
        if (inState <= AppState::kWillTerminateInitializers) {
            sStage = std::max(sStage.load(), inState);
        }
        while (const auto function = StartNextListener(newest)) {
            config::ExecuteTopLevelFunction([&] { (*function)(inState); });
        }
    }

private:
    // Returns the newest listener: one that is added from now on misses this state.
    ListenerID BeginTurn() {
        std::unique_lock lock(mMutex);
        mChanged.wait(lock, [&] { return !mDelivering; });
        mDelivering = true;
        return mNewest;
    }

    // Shares the function, since the listener may be destroyed while it runs. Null ends the turn.
    std::shared_ptr<ListenerFunction> StartNextListener(ListenerID inNewest) {
        const std::lock_guard lock(mMutex);
        const auto next = mListeners.upper_bound(mRunning);
        mDelivering = next != mListeners.end() && next->first <= inNewest;
        mRunning = mDelivering ? next->first : kNoListener;
        mChanged.notify_all();
        return mDelivering ? next->second : nullptr;
    }

    std::mutex mMutex; // guards everything below
    std::condition_variable mChanged;
    std::map<ListenerID, std::shared_ptr<ListenerFunction>> mListeners;
    ListenerID mNewest = kNoListener;
    ListenerID mRunning = kNoListener;
    bool mDelivering = false;
};

StateDispatcher& Dispatcher() {
    static utility::Immortal<StateDispatcher> sDispatcher;
    return *sDispatcher;
}

void DeliverCollecting(AppState inState, std::queue<std::function<void()>>& ioPostponed) {
    sPostponed = &ioPostponed;
    Dispatcher().Deliver(inState);
    sPostponed = nullptr;
}

} // namespace

void SetState(AppState inState) {
    if (auto* const postponed = sPostponed) {
        postponed->push([inState, postponed] { DeliverCollecting(inState, *postponed); });
        return;
    }
    std::queue<std::function<void()>> postponed;
    DeliverCollecting(inState, postponed);
    for (; !postponed.empty(); postponed.pop()) {
        postponed.front()();
    }
}

void ExecuteOutsideDelivery(std::function<void()> inFunction) {
    if (sPostponed) {
        sPostponed->push(std::move(inFunction));
    } else {
        inFunction();
    }
}

bool HasReachedAppStateAlready(AppState inStage) {
    return sStage.load() >= inStage;
}

bool IsEventLoopRunning() {
    const AppState stage = sStage;
    return stage >= AppState::kEventLoopRunning && stage < AppState::kEventLoopTerminated;
}

AppStateListener::AppStateListener(std::function<void(AppState)> inFunction)
    : mID(Dispatcher().Add(std::move(inFunction))) {}

AppStateListener::~AppStateListener() {
    Dispatcher().Remove(mID);
}

} // namespace qelcore::appstatemanager
