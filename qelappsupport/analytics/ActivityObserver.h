// Measures how the application alternates between active and quiet periods, from the start of the event loop until the
// state WillTerminate. A thread polls at a fixed interval; a poll is active if, since the one before, an observed
// station carried a message or the host noted an activity. The lengths of the periods are reported as quantiles, in
// OPERATIONAL / Performance / aggregate / activity-observation events.
//
// Nothing is observed unless the host opts in and the feature "qelappsupport.ActivityObserver" is on. The feature is
// decided for good while the `Application` is created, or at an earlier call of any function but OptIn, so set the
// entitlement before either. Any thread.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/utility/ImmutableString.h>

namespace qelappsupport::analytics::ActivityObserver {

using ActivityID = qelcore::ImmutableString;

// Counts only before the event loop runs. A later call asserts, and neither starts nor stops an observation.
QEL_EXPORT void OptIn(bool inOptIn);

// 100 ms unless set; applies from the next poll. Less than 20 ms asserts, and is used all the same.
QEL_EXPORT void SetObservationPollInterval(unsigned int inPollIntervalMS);

// Whether the station's messages count. Those marked with messaging::SetStationObservation do without being named.
QEL_EXPORT void ObserveStation(const qelcore::ImmutableString& inStation);
QEL_EXPORT void DisregardStation(const qelcore::ImmutableString& inStation);

// Announces an activity that the host will note. All activities count alike, so this only asserts if it comes late.
QEL_EXPORT void ObserveActivity(const ActivityID& inActivity);

// Makes the next poll an active one. Takes no lock and does not allocate.
QEL_EXPORT void NoteActivity(const ActivityID& inActivity);

} // namespace qelappsupport::analytics::ActivityObserver
