// Prints analytics events for developers, to the trace category "zrm.analytics" at level 1.
#pragma once

#include <qelcore/Export.h>

#include <cstdint>

namespace qelappsupport::analytics {

class ZRMEvent;
struct ZRMEventStatus;

enum class ZRMConsoleDetail : std::int32_t {
    kUserAddedData = 0, // The fields that the sender added.
    kMostDetails = 1,   // Also the metadata about application, machine, user and session.
    kAllDetails = 2,    // Also the fields that the heading already shows.
};

// Copies its arguments and prints them later, on the main thread: the public fields of a valid event, or else why it is
// invalid. Any thread. With a detail level bound, this is a listener for the transport's debugging signal.
QEL_EXPORT void SendToConsole(const ZRMEvent& inEvent, const ZRMEventStatus& inStatus, ZRMConsoleDetail inDetail);

} // namespace qelappsupport::analytics
