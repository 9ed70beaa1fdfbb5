#include <qelcore/appstatemanager/AppState.h>

#include <qelcore/appstatemanager/src/Delivery.h>
#include <qelcore/config/TopLevel.h>
#include <qelcore/threads/src/SubscriberList.h>
#include <qelcore/utility/Immortal.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <queue>
#include <utility>

namespace qelcore::appstatemanager {
namespace {

// The latest stage of the life cycle. Written only by the thread that is delivering.
constinit std::atomic<AppState> sStage = AppState::kUninitialized;

// While this thread delivers a state: the work that its listeners have put off. Null otherwise.
constinit thread_local std::queue<std::function<void()>>* sPostponed = nullptr;

struct Dispatcher {
    // Held for the whole of a delivery, so that there is one at a time. Taken before any lock of a listener.
    std::mutex mTurn;
    threads::SubscriberList<AppState> mListeners;
};

Dispatcher& GetDispatcher() {
    static utility::Immortal<Dispatcher> sDispatcher;
    return *sDispatcher;
}

void Deliver(AppState inState, std::queue<std::function<void()>>& ioPostponed) {
    const std::lock_guard turn(GetDispatcher().mTurn);
    if (inState <= AppState::kWillTerminateInitializers) {
        sStage = std::max(sStage.load(), inState);
    }
    sPostponed = &ioPostponed;
    GetDispatcher().mListeners.ForEach(
        [&](auto& ioListener) { config::ExecuteTopLevelFunction([&] { ioListener.Call(inState); }); });
    sPostponed = nullptr;
}

} // namespace

void SetState(AppState inState) {
    if (auto* const postponed = sPostponed) {
        postponed->push([inState, postponed] { Deliver(inState, *postponed); });
        return;
    }
    std::queue<std::function<void()>> postponed;
    Deliver(inState, postponed);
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
    : mSubscription(GetDispatcher().mListeners.Add(std::move(inFunction))) {}

} // namespace qelcore::appstatemanager
