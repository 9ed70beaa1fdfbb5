/*
 * Runs the registered initializers in dependency order and records one outcome for each that was
 * tried. `Plan` fills the pending list, from which `InitializeNext` takes one at a time; those
 * that succeed go to the completed list, which `Terminate` works through backwards. Success and
 * failure both pass through `Finish`, which stores the outcome, calls the waiters and tells the
 * status observers. Callbacks run without the lock, so they may call the registry again.
 */
#include <qelcore/config/src/InitializerRegistry.h>

#include <qelcore/config/TopLevel.h>
#include <qelcore/config/src/ExceptionText.h>
#include <qelcore/config/src/InitializerOrder.h>
#include <qelcore/debug/Trace.h>
#include <qelcore/utility/Immortal.h>

#include <fmt/core.h>

#include <utility>

namespace qelcore::config {

void InitializerRegistry::Waiter::Notify(const std::exception_ptr& inError) const {
    if (!inError && mWork) {
        mWork();
    } else if (inError && mOnError) {
        mOnError(inError);
    }
}

InitializerRegistry& InitializerRegistry::Instance() {
    static utility::Immortal<InitializerRegistry> sRegistry;
    return *sRegistry;
}

void InitializerRegistry::Add(Initializer inInitializer) {
    const std::lock_guard lock(mMutex);
    mRegistered.push_back(std::move(inInitializer));
}

// Without an outcome yet, the waiter is stored, even for a name that nobody has registered.
// Otherwise it is called at once, on the caller's thread, and what it throws reaches the caller.
void InitializerRegistry::AddWaiter(std::string_view inName, Waiter inWaiter) {
    std::unique_lock lock(mMutex);
    const auto outcome = mOutcomes.find(inName);
    if (outcome == mOutcomes.end()) {
        mWaiters[std::string(inName)].push_back(std::move(inWaiter));
        return;
    }
    const std::exception_ptr error = outcome->second;
    lock.unlock();
    inWaiter.Notify(error);
}

void InitializerRegistry::AddStatusObserver(InitializerStatusFunction inObserver) {
    const std::lock_guard lock(mMutex);
    mStatusObservers.push_back(std::move(inObserver));
}

std::vector<std::string> InitializerRegistry::GetFailed() const {
    std::vector<std::string> failed;
    const std::lock_guard lock(mMutex);
    for (const auto& [name, error] : mOutcomes) {
        if (error) {
            failed.emplace_back(name);
        }
    }
    return failed;
}

void InitializerRegistry::Plan() {
    const std::lock_guard lock(mMutex);
    // If the ordering throws, the pending list is left alone. What is registered after this is not
    // run.
    mPending = OrderInitializers(mRegistered);
}

void InitializerRegistry::InitializeBeforeEventLoop() {
    // Prepares all of them, including those that wait for the event loop, before the first is
    // initialized.
    for (const Initializer& initializer : mPending) {
        try {
            if (initializer.mPrepare) {
                initializer.mPrepare();
            }
        } catch (...) {
            // The failure is recorded at once, but the entry stays on the list until
            // `InitializeNext` drops it.
            Finish(initializer.mName, std::current_exception());
        }
    }
    while (!mPending.empty() && !mPending.front().mWaitsForEventLoop) {
        InitializeNext();
    }
}

void InitializerRegistry::InitializeRemaining() {
    while (!mPending.empty()) {
        InitializeNext();
    }
}

void InitializerRegistry::Terminate() {
    mPending.clear();
    // The last to complete goes first, so dependents end before what they depend on. Failed
    // initializers are not on this list.
    for (; !mCompleted.empty(); mCompleted.pop_back()) {
        const Initializer& initializer = mCompleted.back();
        Announce(initializer.mName, EInitializerStatusFlags::kTerminating);
        if (initializer.mTerminate) {
            ExecuteTopLevelFunction(initializer.mTerminate);
        }
        Announce(initializer.mName, EInitializerStatusFlags::kTerminated);
    }
}

void InitializerRegistry::InitializeNext() {
    // Taken off the list first: an init function may quit the application, which empties it.
    const Initializer initializer = std::move(mPending.front());
    mPending.pop_front();
    if (HasFailed(initializer.mName)) {
        return;
    }

    try {
        CallInit(initializer);
    } catch (...) {
        Finish(initializer.mName, std::current_exception());
        return;
    }
    // Before `Finish`, whose callbacks may quit the application: `Terminate` must then find this
    // initializer on the list.
    mCompleted.push_back(initializer);
    Finish(initializer.mName, nullptr);
}

void InitializerRegistry::CallInit(const Initializer& inInitializer) const {
    for (const std::string_view dependency : inInitializer.mDependencies) {
        // The outcome of a dependency is known by now, as it comes earlier in the order. This
        // throw precedes the announcement, so the dependent goes to "failed" without ever being
        // "initializing".
        if (HasFailed(dependency)) {
            throw InitializerError(fmt::format("It depends on \"{}\", which failed.", dependency));
        }
    }
    Announce(inInitializer.mName, EInitializerStatusFlags::kInitializing);
    if (inInitializer.mInit && !inInitializer.mInit()) {
        throw InitializerError("Its init function returned false.");
    }
}

void InitializerRegistry::Finish(std::string_view inName, const std::exception_ptr& inError) {
    if (inError) {
        QEL_TRACE(1, "qelcore.initializer",
                  fmt::format("The initializer \"{}\" failed. {}", inName, DescribeException(inError)));
    }

    std::unique_lock lock(mMutex);
    // Stored under the same lock that takes the waiters. A concurrent `AddWaiter` thus either gets
    // onto the list in time or finds the outcome, and no waiter is missed or called twice. The key
    // is a view, so the characters of the name must outlive the map.
    mOutcomes.emplace(inName, inError);
    const std::vector<Waiter> waiters = std::exchange(mWaiters[std::string(inName)], {});
    lock.unlock();

    // Waiters first, so that work which an observer hands in now does not overtake the work it handed in earlier.
    for (const Waiter& waiter : waiters) {
        ExecuteTopLevelFunction([&] { waiter.Notify(inError); });
    }
    Announce(inName, inError ? EInitializerStatusFlags::kFailed : EInitializerStatusFlags::kInitialized);
}

bool InitializerRegistry::HasFailed(std::string_view inName) const {
    const std::lock_guard lock(mMutex);
    const auto outcome = mOutcomes.find(inName);
    return outcome != mOutcomes.end() && outcome->second;
}

void InitializerRegistry::Announce(std::string_view inName, EInitializerStatusFlags inStatus) const {
    std::unique_lock lock(mMutex);
    // Copied because an observer may add another during the calls. The new one hears from the next
    // announcement on.
    const auto observers = mStatusObservers;
    lock.unlock();

    for (const InitializerStatusFunction& observer : observers) {
        ExecuteTopLevelFunction([&] { observer(inName, inStatus); });
    }
}

} // namespace qelcore::config
