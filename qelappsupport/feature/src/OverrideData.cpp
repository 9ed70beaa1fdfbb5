/*
 * Keeps the override values of controls in one map for the whole process, and tells observers when
 * an override changes or when a reader is left to its default. The free functions at the end wrap
 * the single registry; integers are stored as text and parsed when read. The registry works on its
 * map under one mutex and releases it before it posts a notice, which later runs on the main
 * thread and calls the observers registered by then. An entry is dropped once it has neither an
 * override nor an observer.
 */
#include <qelappsupport/feature/OverrideData.h>

#include <qelappsupport/feature/src/LeadingInteger.h>
#include <qelcore/appstatemanager/AppState.h>
#include <qelcore/debug/Assert.h>
#include <qelcore/serialization/JSON.h>
#include <qelcore/threads/MainThread.h>
#include <qelcore/utility/Immortal.h>

#include <fmt/core.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace qelappsupport::feature {
namespace {

// Both kinds of observer are kept in one form. Shared, so that none is copied, called or destroyed under the lock.
using Observer = std::shared_ptr<const std::function<void()>>;

struct Observers {
    // Ordered by ID, so observers are called in the order in which they registered.
    std::map<ObserverID, Observer> mByID;
    // Counted per control and per kind of observer, so an ID means something only together with
    // both.
    ObserverID mLastID = 0;
};

// Everything about one control. It exists while the control has an override or an observer.
struct OverrideController {
    // Disengaged means no override. An override with empty text is still an override, which
    // GetOverrideData reads as -1.
    std::optional<OverrideStringData> mOverride;
    OverrideDataCategory mCategory = OverrideDataCategory::kClearable; // of the last override that was set
    Observers mChangeObservers;
    Observers mDefaultValueTakenObservers;

    bool IsUnused() const {
        return !mOverride && mChangeObservers.mByID.empty() && mDefaultValueTakenObservers.mByID.empty();
    }
};

// Picks one of the controller's two observer lists through a pointer to member, so that
// registering, unregistering and notifying are written once for both kinds.
struct ObserverKind {
    Observers OverrideController::*mObservers;
    std::string_view mName;           // in messages
    std::string_view mUnregisterName; // in the message about an unknown observer
};

constexpr ObserverKind kChange{&OverrideController::mChangeObservers, "OverrideChange", "UnregisterOverrideChange"};
constexpr ObserverKind kDefaultValueTaken{&OverrideController::mDefaultValueTakenObservers, "DefaultValueTaken",
                                          "UnRegisterDefaultValueTaken"};

class BehaviorOverrideRegistry {
public:
    static BehaviorOverrideRegistry& Get() {
        static qelcore::utility::Immortal<BehaviorOverrideRegistry> sRegistry;
        return *sRegistry;
    }

    // Nothing if the caller is to take its default.
    std::optional<OverrideStringData> Read(const ControlID& inControlID) {
        std::unique_lock lock(mMutex);
        // Only looks the control up: creating an entry here would leave one behind that has
        // neither an override nor an observer.
        const auto found = mControllers.find(inControlID);
        if (found == mControllers.end()) {
            return std::nullopt;
        }
        if (found->second->mOverride) {
            return found->second->mOverride;
        }
        const Notice notice = NoticeFor(found->second, kDefaultValueTaken);
        lock.unlock();
        Post(notice);
        return std::nullopt;
    }

    // Replaces an earlier override together with its category, and notifies even if the text is
    // the same as before.
    void Set(const ControlID& inControlID, OverrideStringData inValue, OverrideDataCategory inCategory) {
        std::unique_lock lock(mMutex);
        const ControllerPtr& controller = GetOrCreateController(inControlID);
        controller->mOverride = std::move(inValue);
        controller->mCategory = inCategory;
        const Notice notice = NoticeFor(controller, kChange);
        lock.unlock();
        Post(notice);
    }

    void Remove(const ControlID& inControlID) {
        std::unique_lock lock(mMutex);
        const auto found = mControllers.find(inControlID);
        // An unknown control gives an empty notice, which counts as expired, so Post drops it.
        const Notice notice = found == mControllers.end() ? Notice() : RemoveOverrideAt(found);
        lock.unlock();
        Post(notice);
    }

    void Clear() {
        // Collected during the sweep and posted after it, so that all clearable overrides go under
        // one hold of the lock and no other thread sees half of them removed.
        std::vector<Notice> notices;
        std::unique_lock lock(mMutex);
        for (auto next = mControllers.begin(); next != mControllers.end();) {
            // The iterator moves on before the entry is handled, because RemoveOverrideAt may
            // erase it, and erasing from a std::map invalidates only iterators to the erased
            // element. A controller that never had an override has the default category
            // kClearable, so its change observers are notified too.
            if (const auto entry = next++; entry->second->mCategory == OverrideDataCategory::kClearable) {
                notices.push_back(RemoveOverrideAt(entry));
            }
        }
        lock.unlock();
        for (const Notice& notice : notices) {
            Post(notice);
        }
    }

    ObserverID Register(const ControlID& inControlID, const ObserverKind& inKind, std::function<void()> inCallback) {
        const Observer observer = std::make_shared<const std::function<void()>>(std::move(inCallback));
        std::unique_lock lock(mMutex);
        // Parsed as (*controller).*(inKind.mObservers), since unary * binds tighter than .* does.
        // The reference is used only while the lock is held.
        Observers& observers = *GetOrCreateController(inControlID).*inKind.mObservers;
        // Incremented first, so the first ID of a list is 1.
        const ObserverID id = ++observers.mLastID;
        const bool isNew = observers.mByID.try_emplace(id, observer).second;
        lock.unlock();

        QEL_ASSERT_AS(
            isNew, "result.second",
            fmt::format("OverrideController::Register{}Notification: failed to register observer for ID [{}].",
                        inKind.mName, id));
        return id;
    }

    bool Unregister(const ControlID& inControlID, const ObserverKind& inKind, ObserverID inObserverID) {
        std::unique_lock lock(mMutex);
        const auto found = mControllers.find(inControlID);
        if (found == mControllers.end()) {
            // Released by hand, so that the assertion does not run under the lock.
            lock.unlock();
            QEL_ASSERT(false,
                       fmt::format("Unregister{}Notification: control [{}] was not found", inKind.mName, inControlID));
            return false;
        }
        // Extracting instead of erasing keeps the observer alive in the node until the function
        // returns, after the unlock, so whatever the callback captured is not destroyed under the
        // lock.
        const auto removed = (*found->second.*inKind.mObservers).mByID.extract(inObserverID);
        // May drop the whole controller. Notices already posted for it then expire, unless a
        // delivery in progress still holds it.
        EraseIfUnused(found);
        lock.unlock();

        QEL_ASSERT_AS(
            !removed.empty(), "count == 1",
            fmt::format("OverrideController::{}Notification: Could not find a registered observer with the ID [{}]",
                        inKind.mUnregisterName, inObserverID));
        return true;
    }

    // Returns a copy, so that GetAsJSON can serialize it without the lock. Controllers that have
    // only observers are left out.
    std::map<ControlID, OverrideStringData> Overrides() {
        std::map<ControlID, OverrideStringData> overrides;
        const std::lock_guard lock(mMutex);
        for (const auto& [controlID, controller] : mControllers) {
            if (controller->mOverride) {
                overrides.emplace(controlID, *controller->mOverride);
            }
        }
        return overrides;
    }

private:
    using ControllerPtr = std::shared_ptr<OverrideController>;
    using Controllers = std::map<ControlID, ControllerPtr>;

    // Observers that are due to be called. Held weakly, so a notice does nothing once its controller is gone.
    using Notice = std::weak_ptr<const Observers>;

    // These four need the lock held.

    const ControllerPtr& GetOrCreateController(const ControlID& inControlID) {
        auto found = mControllers.find(inControlID);
        if (found == mControllers.end()) {
            found = mControllers.emplace(inControlID, std::make_shared<OverrideController>()).first;
        }
        return found->second;
    }

    // The iterator must not be used after this call, as its entry may be gone.
    void EraseIfUnused(Controllers::iterator inEntry) {
        if (inEntry->second->IsUnused()) {
            mControllers.erase(inEntry);
        }
    }

    Notice RemoveOverrideAt(Controllers::iterator inEntry) {
        inEntry->second->mOverride.reset();
        // Made before the entry can be erased. If it is erased, it had no change observers, so the
        // notice is empty and nothing is lost.
        Notice notice = NoticeFor(inEntry->second, kChange);
        EraseIfUnused(inEntry);
        return notice;
    }

    static Notice NoticeFor(const ControllerPtr& inController, const ObserverKind& inKind) {
        const Observers& observers = *inController.*inKind.mObservers;
        // The aliasing constructor of shared_ptr: the result points at the observer list but
        // shares ownership of the controller, so the weak notice expires with the controller. An
        // empty list gives an empty notice, which saves a call on the main thread.
        return observers.mByID.empty() ? nullptr : std::shared_ptr<const Observers>(inController, &observers);
    }

    // Not under the lock: posting may call the host's wake-up function.
    void Post(const Notice& inNotice) {
        if (!inNotice.expired()) {
            // The lambda captures this, so the registry has to outlive every posted call.
            qelcore::threads::AsyncCallFromMainThread([this, inNotice] { Deliver(inNotice); });
        }
    }

    // Calls those who observe now, unless one that is called earlier unregisters them.
    void Deliver(const Notice& inNotice) {
        using namespace qelcore::appstatemanager;
        // Holds the controller for the whole loop, even if a callback unregisters the last
        // observer and the map entry is erased.
        const std::shared_ptr<const Observers> observers = inNotice.lock();
        if (!observers || HasReachedAppStateAlready(AppState::kWillTerminate)) {
            return;
        }
        // Loops over a copy because callbacks run without the lock and may change the list. With
        // observers 1 and 2 in the copy, if 1 unregisters 2, the second check skips 2; if 1
        // registers 3, that one waits for the next notice.
        for (const auto& [id, observer] : Copy(*observers)) {
            // The first test is for an empty std::function, which can be registered but would
            // throw if it were called.
            if (*observer && IsRegistered(*observers, id)) {
                (*observer)();
            }
        }
    }

    std::map<ObserverID, Observer> Copy(const Observers& inObservers) {
        const std::lock_guard lock(mMutex);
        return inObservers.mByID;
    }

    bool IsRegistered(const Observers& inObservers, ObserverID inObserverID) {
        const std::lock_guard lock(mMutex);
        return inObservers.mByID.contains(inObserverID);
    }

    std::mutex mMutex; // Guards mControllers and every controller.
    Controllers mControllers;
};

} // namespace

OverrideData GetOverrideData(const ControlID& inControlID, int inDefault) {
    const std::optional<OverrideStringData> text = BehaviorOverrideRegistry::Get().Read(inControlID);
    if (!text) {
        return inDefault;
    }
    // Examples: empty text gives -1, "12" gives 12, and "true", which has no leading digits, gives
    // 0.
    return text->empty() ? -1 : LeadingInteger(*text);
}

void SetOverrideData(const ControlID& inControlID, int inValue, OverrideDataCategory inCategory) {
    // Stored as text, so both getters see the same override: -5 is kept as "-5" and parsed back to
    // -5.
    SetOverrideStringData(inControlID, std::to_string(inValue), inCategory);
}

OverrideStringData GetOverrideStringData(const ControlID& inControlID, qelcore::UTF8String inDefault) {
    return BehaviorOverrideRegistry::Get().Read(inControlID).value_or(std::move(inDefault));
}

void SetOverrideStringData(const ControlID& inControlID, qelcore::UTF8String inValue, OverrideDataCategory inCategory) {
    BehaviorOverrideRegistry::Get().Set(inControlID, std::move(inValue), inCategory);
}

void RemoveOverride(const ControlID& inControlID) {
    BehaviorOverrideRegistry::Get().Remove(inControlID);
}

void ClearOverrides() {
    BehaviorOverrideRegistry::Get().Clear();
}

ObserverID RegisterOverrideChangeNotification(const ControlID& inControlID,
                                              OverrideChangeNotificationCallback inCallback) {
    return BehaviorOverrideRegistry::Get().Register(inControlID, kChange, std::move(inCallback));
}

ObserverID RegisterDefaultValueTakenNotification(const ControlID& inControlID,
                                                 DefaultValueTakenNotificationCallback inCallback) {
    std::function<void()> bound;
    // An empty callback stays empty, so that Deliver can skip it. Binding it would produce a
    // function that looks callable and throws when called.
    if (inCallback) {
        // Fixes the control ID as the argument, which gives the callback the same form as a change
        // observer.
        bound = std::bind_front(std::move(inCallback), inControlID);
    }
    return BehaviorOverrideRegistry::Get().Register(inControlID, kDefaultValueTaken, std::move(bound));
}

bool UnregisterOverrideChangeNotification(const ControlID& inControlID, ObserverID inObserverID) {
    return BehaviorOverrideRegistry::Get().Unregister(inControlID, kChange, inObserverID);
}

bool UnregisterDefaultValueTakenNotification(const ControlID& inControlID, ObserverID inObserverID) {
    return BehaviorOverrideRegistry::Get().Unregister(inControlID, kDefaultValueTaken, inObserverID);
}

qelcore::UTF16String GetAsJSON() {
    return qelcore::string::UTF8to16(
        qelcore::serialization::GetJSONUTF8String(BehaviorOverrideRegistry::Get().Overrides()));
}

} // namespace qelappsupport::feature
