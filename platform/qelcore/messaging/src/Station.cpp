/*
 * Keeps a table of weakly held listeners by station name, and delivers a message by walking a copy
 * of the station's list, so a listener may change the table or broadcast in turn. A posted message
 * is cloned and broadcast later on the main thread, which looks up the listeners anew at that
 * moment. The marks of observed stations and their callback are kept apart from this, under a lock
 * of their own.
 */
#include <qelcore/messaging/Station.h>

#include <qelcore/config/TopLevel.h>
#include <qelcore/threads/MainThread.h>
#include <qelcore/threads/RecursiveMutex.h>
#include <qelcore/utility/Immortal.h>

#include <fmt/core.h>

#include <atomic>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace qelcore::messaging {
namespace {

using Listeners = std::vector<std::weak_ptr<ISafeListener>>;

// Knows only the stations that have listeners. It never owns a listener, so no destructor runs under its lock.
class Stations {
public:
    void Add(const StationID& inStation, const std::shared_ptr<ISafeListener>& inListener) {
        const std::lock_guard lock(mMutex);
        Listeners& listeners = mListeners[inStation];
        // Dead entries go first, so a station whose listeners die without being removed does not
        // gather them with each new one.
        std::erase_if(listeners, [](const auto& inEntry) { return inEntry.expired(); });
        for (const auto& entry : listeners) {
            if (IsSame(entry, inListener)) {
                return;
            }
        }
        listeners.push_back(inListener);
    }

    void Remove(const StationID& inStation, const std::shared_ptr<ISafeListener>& inListener) {
        const std::lock_guard lock(mMutex);
        if (const auto found = mListeners.find(inStation); found != mListeners.end()) {
            std::erase_if(found->second,
                          [&](const auto& inEntry) { return inEntry.expired() || IsSame(inEntry, inListener); });
            // HasListeners only asks whether the name is present, so an emptied list must leave
            // the table.
            if (found->second.empty()) {
                mListeners.erase(found);
            }
        }
    }

    // Also true if the remaining listeners have died but were not yet swept out. The cost is then
    // a message queued for nobody.
    bool HasListeners(const StationID& inStation) const {
        const std::lock_guard lock(mMutex);
        return mListeners.contains(inStation);
    }

    Listeners CopyListeners(const StationID& inStation) const {
        const std::lock_guard lock(mMutex);
        const auto found = mListeners.find(inStation);
        return found == mListeners.end() ? Listeners() : found->second;
    }

private:
    // Compares owners and not addresses, which works for expired entries too. Locking the entry
    // instead could make this the last owner and run a listener's destructor under the mutex.
    static bool IsSame(const std::weak_ptr<ISafeListener>& inEntry, const std::shared_ptr<ISafeListener>& inListener) {
        return !inEntry.owner_before(inListener) && !inListener.owner_before(inEntry);
    }

    mutable std::mutex mMutex; // Guards mListeners.
    std::unordered_map<StationID, Listeners> mListeners;
};

Stations& GetStations() {
    static utility::Immortal<Stations> sStations;
    return *sStations;
}

struct Observation {
    // Needs mMutex. Calls a copy, since the callback may replace itself.
    void Report(const StationID& inStation, ObserveStation inObserve) const {
        if (const auto callback = mCallback) {
            config::ExecuteTopLevelFunction([&] { callback(inStation, inObserve); });
        }
    }

    // Guards the members below, and is held across a report so that reports keep their order. Taken before the lock
    // of Stations.
    threads::RecursiveMutex mMutex;
    // A station can be marked whether or not it has listeners.
    std::unordered_set<StationID> mStations;
    std::function<void(const StationID&, ObserveStation)> mCallback;
};

Observation& GetObservation() {
    static utility::Immortal<Observation> sObservation;
    return *sObservation;
}

} // namespace

ISafeListener::~ISafeListener() = default;

void AddListener(const StationID& inStation, const std::shared_ptr<ISafeListener>& inListener) {
    GetStations().Add(inStation, inListener);
}

void RemoveListener(const StationID& inStation, const std::shared_ptr<ISafeListener>& inListener) {
    GetStations().Remove(inStation, inListener);
}

void BroadcastMessage(const StationID& inStation, const Message& inMessage) {
    // A listener added during the loop first hears the next broadcast. One that dies before its
    // turn is skipped, while one that was removed but is still alive may get this message.
    for (const auto& entry : GetStations().CopyListeners(inStation)) {
        if (const auto listener = entry.lock()) {
            config::ExecuteTopLevelFunction([&] { listener->OnMessage(inMessage); });
        } else {
            // Sweeps out the listeners that died without being removed.
            GetStations().Remove(inStation, nullptr);
        }
    }
}

void PostMessageToUIThread(const StationID& inStation, const Message& inMessage) {
    if (GetStations().HasListeners(inStation)) {
        // The name is copied and the message cloned, since the caller's objects may be gone when
        // the call runs.
        threads::CallFromMainThread(
            [inStation, message = inMessage.Clone()] { BroadcastMessage(inStation, *message); });
    }
}

StationID RegisterUniqueStation(ObserveStation inObserve) {
    static constinit std::atomic<std::uint64_t> sCount = 0;
    // The atomic increment gives each call its own number, beginning with "qelcore.station.1".
    StationID station = fmt::format("qelcore.station.{}", ++sCount);
    if (inObserve == ObserveStation::kYes) {
        SetStationObservation(station, inObserve);
    }
    return station;
}

void SetStationObservation(const StationID& inStation, ObserveStation inObserve) {
    Observation& observation = GetObservation();
    // The callback runs under this lock and may mark stations itself, hence the recursive mutex.
    const std::lock_guard lock(observation.mMutex);
    // Both branches tell whether the set changed, so marking a station twice, or unmarking one
    // without a mark, reports nothing.
    const bool changed = inObserve == ObserveStation::kYes ? observation.mStations.insert(inStation).second
                                                           : observation.mStations.erase(inStation) != 0;
    if (changed) {
        observation.Report(inStation, inObserve);
    }
}

void RegisterObservationCallback(std::function<void(const StationID&, ObserveStation)> inCallback) {
    Observation& observation = GetObservation();
    const std::lock_guard lock(observation.mMutex);
    // The old callback moves into the parameter, which is destroyed after the lock guard.
    observation.mCallback.swap(inCallback);
    // Walks a copy, since a callback that changes marks would invalidate the set's iterators. The
    // order is unspecified, and if the callback replaces itself, the remaining stations go to the
    // new one.
    for (const StationID& station : std::vector(observation.mStations.begin(), observation.mStations.end())) {
        observation.Report(station, ObserveStation::kYes);
    }
}

} // namespace qelcore::messaging
