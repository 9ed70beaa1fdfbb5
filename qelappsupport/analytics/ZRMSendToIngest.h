// The direct road to the analytics ingestion service: one HTTPS request for each event, with no batching and no retry.
// An orderly quit waits up to kQuitWaitMS for the requests that are still under way; any other exit cancels them at
// once.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/config/Settings.h>

#include <string>

namespace qelappsupport::analytics {

class ZRMTransport;

// The production host of the ingestion service, with a port if it needs one. While it is unset, events are refused.
inline constexpr qelcore::config::Setting kIngestionHost{"analytics.ingestion_host"};

// In real time. The default is enough for a new connection to a distant service, and all that a dead one costs.
inline constexpr qelcore::config::Setting kQuitWaitMS{"analytics.quit_wait_ms", "1000"};

// How many events may wait behind those being sent: a number, 0 or more. A service that takes requests and never
// answers would otherwise keep every later event in memory, at some two kilobytes each.
inline constexpr qelcore::config::Setting kWaitingUploadLimit{"analytics.waiting_upload_limit", "4000"};

// From now on, posts the public fields of every event on the transport's uploading signal. The logging thread never
// waits for the service, and the answer is ignored. Unless inForceOptIn, an event for which
// ZRMUsageLogger::UserOptedIn is false asserts and is not sent, and an opt-out drops those that have not left yet. Any
// thread; a second call sends every event twice.
//
// Unless inForceOptIn, at most 32 events are sent at once. However many calls there were, the events that have not
// finished are at most 32 and kWaitingUploadLimit more: a newer one is dropped. The trace category
// "qelappsupport.analytics.ZRMSendToIngest" says when dropping starts, and how many went when an event finds room
// again.
QEL_EXPORT void EnableSendToIngest(ZRMTransport& ioTransport, const std::string& inAPIKey, const std::string& inProject,
                                   bool inForceOptIn);

// "<first>-mac-<second>" on every system, or "undefined-key" if either part is null or empty.
QEL_EXPORT std::string BuildIngestKey(const char* inFirstPart, const char* inSecondPart);

} // namespace qelappsupport::analytics
