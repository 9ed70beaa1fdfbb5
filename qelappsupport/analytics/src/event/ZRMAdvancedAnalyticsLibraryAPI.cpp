/*
 * Keeps the callbacks that link an application with its advanced analytics instance, in one Hooks
 * object shared by the whole process. Setters store a function and getters hand out a copy, which
 * the caller then runs on its own. A listener, put in place by the registered initializer, waits
 * for termination, runs the deletion notifiers and then empties every hook.
 */
#include <qelappsupport/analytics/ZRMAdvancedAnalyticsLibraryAPI.h>

#include <qelcore/appstatemanager/AppState.h>
#include <qelcore/config/Initializer.h>
#include <qelcore/debug/Assert.h>
#include <qelcore/threads/ReplaceableFunction.h>
#include <qelcore/utility/Guid.h>
#include <qelcore/utility/Immortal.h>

#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace qelappsupport::analytics {
namespace {

using API = ZRMAdvancedAnalyticsLibraryAPI;
using qelcore::appstatemanager::AppState;
using qelcore::threads::ReplaceableFunction;

struct Hooks {
    ReplaceableFunction<API::FnAdvancedAPIFactory> mFactory;
    ReplaceableFunction<API::FnAdvancedAPIExit> mExit;
    ReplaceableFunction<API::FnDesktopAppUsageConsentStatus> mConsentProvider;

    std::mutex mNotifierMutex; // Guards mNotifiers.
    std::vector<API::FnAdvancedAPIDeleteInstance> mNotifiers;

    // Set by the initializer, and reset by the listener itself.
    std::optional<qelcore::appstatemanager::AppStateListener> mListener;
};

// Built at first use, so a setter called while other files' statics are still being initialized
// finds it ready.
Hooks& GetHooks() {
    static qelcore::utility::Immortal<Hooks> sHooks;
    return *sHooks;
}

// Empties the list under the lock and returns its contents, so that the notifiers run unlocked. A
// notifier that registers another would otherwise wait for a mutex its own thread holds. One
// registered after the exchange goes into the new list and is not part of this round.
std::vector<API::FnAdvancedAPIDeleteInstance> TakeNotifiers(Hooks& ioHooks) {
    const std::lock_guard lock(ioHooks.mNotifierMutex);
    return std::exchange(ioHooks.mNotifiers, {});
}

void OnAppState(AppState inState) {
    if (inState != AppState::kTerminating) {
        return;
    }
    // The notifiers come first: destroying the instance is what asks for the exit function.
    Hooks& hooks = GetHooks();
    for (const auto& notifier : TakeNotifiers(hooks)) {
        notifier();
    }
    hooks.mExit.Set(nullptr);
    hooks.mFactory.Set(nullptr);
    hooks.mConsentProvider.Set(nullptr);
    hooks.mListener.reset();
}

bool ListenForTermination() {
    GetHooks().mListener.emplace(OnAppState);
    return true;
}

const qelcore::config::InitializerRegistrar sRegistrar({
    .mName = API::kModuleIdentifier,
    .mInit = ListenForTermination,
});

} // namespace

ZRMAdvancedAnalyticsLibraryAPI::~ZRMAdvancedAnalyticsLibraryAPI() = default;

void API::SetFactory(FnAdvancedAPIFactory inFactory) {
    // The new factory is stored before the check, so a second registration is reported rather than
    // refused.
    const bool replaced = GetHooks().mFactory.Set(std::move(inFactory));
    QEL_ASSERT_AS(!replaced, "sFactory == nullptr");
}

API::FnAdvancedAPIFactory API::GetFactory() {
    return GetHooks().mFactory.Copy();
}

void API::SetExit(FnAdvancedAPIExit inExit) {
    const bool replaced = GetHooks().mExit.Set(std::move(inExit));
    QEL_ASSERT_AS(!replaced, "sExitFn == nullptr");
}

API::FnAdvancedAPIExit API::GetExit() {
    return GetHooks().mExit.Copy();
}

void API::SetDesktopAppUsageConsentStatusFn(FnDesktopAppUsageConsentStatus inProvider) {
    GetHooks().mConsentProvider.Set(std::move(inProvider));
}

API::DesktopAppUsageConsentStatus API::GetDesktopAppUsageConsentStatus() {
    // The provider runs from a local copy, so clearing the hook at termination cannot empty it
    // between the test and the call.
    const FnDesktopAppUsageConsentStatus provider = GetHooks().mConsentProvider.Copy();
    return provider ? provider() : DesktopAppUsageConsentStatus::kUnavailable;
}

std::string API::GetSessionID() {
    // Created by the first call and the same until the process ends. Initialization of a local
    // static is thread-safe, so racing first callers get one ID.
    static const qelcore::Guid sSessionID = qelcore::Guid::CreateUnique();
    return sSessionID.AsUTF8String();
}

void API::RegisterDeletionNotifier(FnAdvancedAPIDeleteInstance inNotifier) {
    // Empty functions are dropped here because OnAppState calls each entry without testing it.
    if (inNotifier) {
        Hooks& hooks = GetHooks();
        const std::lock_guard lock(hooks.mNotifierMutex);
        hooks.mNotifiers.push_back(std::move(inNotifier));
    }
}

} // namespace qelappsupport::analytics
