// The one door through which the host and the library's modules hand events to the analytics pipeline.
#pragma once

#include <qelappsupport/analytics/ZRMEvent.h>
#include <qelcore/Export.h>

namespace qelappsupport::analytics {

class QEL_EXPORT ZRMUsageLogger {
public:
    // The initializer that builds the pipeline.
    static constexpr char kModuleIdentifier[] = "qelappsupport::ZRMUsageLogger";

    ZRMUsageLogger() = delete;

    // Hands over a copy of the event; it is dropped silently while there is no pipeline. Any thread. Never throws.
    static void LogEvent(const ZRMEvent& inEvent);

    // Builds an event with no fields of its own and logs it. A malformed taxonomy asserts, and the event is lost.
    static void LogEvent(const char* inWorkflow, const char* inSubcategory, const char* inType, const char* inSubtype);
};

} // namespace qelappsupport::analytics
