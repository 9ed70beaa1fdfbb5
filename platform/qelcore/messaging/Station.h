// A station is a name under which messages are sent to whoever listens. Any text will do. A station without listeners
// takes no memory, and a message to it is neither copied nor queued.
//
// Every function may be called from any thread, also by a listener. Listeners are called in the order in which they
// were added, with no lock held; an exception that leaves one is reported as an assertion and the others still run.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/messaging/Message.h>
#include <qelcore/utility/ImmutableString.h>

#include <functional>
#include <memory>

namespace qelcore::messaging {

using StationID = utility::ImmutableString;

class QEL_EXPORT ISafeListener {
public:
    virtual ~ISafeListener();

    // Called on the delivering thread with every message of the stations listened to.
    virtual void OnMessage(const Message& inMessage) = 0;
};

// The station holds the listener weakly, and keeps it alive for the length of a call. Adding it twice has no effect.
QEL_EXPORT void AddListener(const StationID& inStation, const std::shared_ptr<ISafeListener>& inListener);

// No message sent after this reaches the listener, nor one that is still queued.
QEL_EXPORT void RemoveListener(const StationID& inStation, const std::shared_ptr<ISafeListener>& inListener);

// Delivers the message on the calling thread, before returning.
QEL_EXPORT void BroadcastMessage(const StationID& inStation, const Message& inMessage);

// Queues a copy of the message for delivery on the main thread, in order with the other calls to that thread.
QEL_EXPORT void PostMessageToUIThread(const StationID& inStation, const Message& inMessage);

// Whether a station's messages are of interest to the process's observer of activity.
enum class ObserveStation { kNo = 0, kYes = 1 };

// Returns a name that no other call returns. There is nothing to unregister, unless it is marked as observed.
QEL_EXPORT StationID RegisterUniqueStation(ObserveStation inObserve = ObserveStation::kNo);

// Marks a station as observed, or takes the mark away, and reports the change to the observation callback.
QEL_EXPORT void SetStationObservation(const StationID& inStation, ObserveStation inObserve);

// Replaces the one observation callback, and tells it at once of the stations marked so far; an empty function stops
// the reports. Reports are made one at a time, under a lock that only these three functions take.
QEL_EXPORT void RegisterObservationCallback(std::function<void(const StationID&, ObserveStation)> inCallback);

} // namespace qelcore::messaging
