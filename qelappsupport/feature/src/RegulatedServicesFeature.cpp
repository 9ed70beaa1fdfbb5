#include <qelappsupport/feature/RegulatedServicesFeature.h>

#include <qelcore/debug/Assert.h>
#include <qelcore/debug/DebugDatabase.h>
#include <qelcore/debug/Debugger.h>
#include <qelcore/threads/MainThread.h>
#include <qelcore/utility/Immortal.h>

#include <fmt/core.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace qelappsupport::feature {
namespace {

enum class Decision { kUndecided, kWillNotEnable, kEnabled };

// Shared, so that a callback outlives unregistering itself.
using Callbacks = std::map<std::string, std::shared_ptr<const std::function<void()>>>;

struct State {
    // Guards the maps and the change of mDecision. It is held while callbacks run, which is what makes other threads
    // wait for them, and is recursive so that the callbacks themselves need not.
    std::recursive_mutex mMutex;
    Callbacks mEnabledCallbacks;
    Callbacks mWillNotEnableCallbacks;
    std::atomic<Decision> mDecision = Decision::kUndecided;

    Callbacks& CallbacksFor(Decision inOutcome) {
        return inOutcome == Decision::kEnabled ? mEnabledCallbacks : mWillNotEnableCallbacks;
    }
};

State& GetState() {
    static qelcore::utility::Immortal<State> sState;
    return *sState;
}

// False if there was a decision already.
bool DecideAndNotify(Decision inOutcome) {
    State& state = GetState();
    const std::lock_guard lock(state.mMutex);
    if (state.mDecision != Decision::kUndecided) {
        return false;
    }
    state.mDecision = inOutcome;

    // Only those run that were registered at the decision and still are when their turn comes.
    const Callbacks& registered = state.CallbacksFor(inOutcome);
    for (const auto& [name, callback] : Callbacks(registered)) {
        if (const auto found = registered.find(name); found != registered.end() && found->second == callback) {
            (*callback)();
        }
    }
    return true;
}

void SetEnabledAndNotify(bool inEnabled) {
    QEL_ASSERT(qelcore::threads::CurrentThreadIsMainThread());
    const bool isForbidden = qelcore::debug::DebugDatabase::Instance().IsTrue(kDisableRegulatedServicesKey);
    if (!DecideAndNotify(inEnabled && !isForbidden ? Decision::kEnabled : Decision::kWillNotEnable)) {
        QEL_ASSERT(false, fmt::format("Attempted to enable/disable services twice, inEnabled: {:d}", inEnabled));
    }
}

bool RegisterNamedCallback(Decision inOutcome, const char* inName, const std::function<void()>& inCallback) {
    if (!inName || !inCallback) {
        return false;
    }
    auto callback = std::make_shared<const std::function<void()>>(inCallback);
    State& state = GetState();
    const std::lock_guard lock(state.mMutex);
    state.CallbacksFor(inOutcome)[inName].swap(callback);
    return true;
}

bool UnregisterNamedCallback(Decision inOutcome, const char* inName) {
    if (!inName) {
        return false;
    }
    Callbacks::node_type removed; // Outlives the lock: what the callback captured may have any destructor.
    State& state = GetState();
    const std::lock_guard lock(state.mMutex);
    removed = state.CallbacksFor(inOutcome).extract(inName);
    return !removed.empty();
}

// Shows a developer who is debugging that some module never unregistered its callback.
const struct ExitCheck {
    ~ExitCheck() {
        State& state = GetState();
        const std::unique_lock lock(state.mMutex, std::try_to_lock);
        if (lock && !(state.mEnabledCallbacks.empty() && state.mWillNotEnableCallbacks.empty())) {
            qelcore::debug::BreakIfDebuggerAttached();
        }
    }
} sExitCheck;

} // namespace

bool AreRegulatedServicesEnabled() {
    return GetState().mDecision == Decision::kEnabled;
}

void EnableRegulatedServices() {
    SetEnabledAndNotify(true);
}

void RegulatedServicesWillNotEnable() {
    SetEnabledAndNotify(false);
}

bool RegisterRegulatedServicesEnabledCallback(const char* inName, const std::function<void()>& inCallback) {
    return RegisterNamedCallback(Decision::kEnabled, inName, inCallback);
}

bool RegisterRegulatedServicesWillNotEnableCallback(const char* inName, const std::function<void()>& inCallback) {
    return RegisterNamedCallback(Decision::kWillNotEnable, inName, inCallback);
}

bool UnregisterRegulatedServicesEnabledCallback(const char* inName) {
    return UnregisterNamedCallback(Decision::kEnabled, inName);
}

bool UnregisterRegulatedServicesWillNotEnableCallback(const char* inName) {
    return UnregisterNamedCallback(Decision::kWillNotEnable, inName);
}

} // namespace qelappsupport::feature
