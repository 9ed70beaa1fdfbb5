/*
 * Reads the instrumentation section, switches activity observation at once, and leaves the other
 * choices in the Launch for its owner to act on.
 */
#include <examples/qelhost/Sections.h>

#include <qelappsupport/analytics/ActivityObserver.h>

namespace qelhost {

void ApplyInstrumentation(const Section& inSection, Launch& ioLaunch) {
    using namespace qelcore::serialization;
    RejectUnknownMembers(inSection, {"launch_metrics", "first_launch", "observe_activity", "hang_threshold_ms"});

    ioLaunch.mReportsMetrics = ExtractOptionalProperty<bool>(inSection, "launch_metrics");
    // Absent, the launch keeps the value it came with, unlike mReportsMetrics, which is
    // overwritten either way.
    if (ObjectHasProperty(inSection, "first_launch")) {
        ioLaunch.mIsFirstLaunch = ExtractPropertyFromObject<bool>(inSection, "first_launch");
    }
    qelappsupport::analytics::ActivityObserver::OptIn(ExtractOptionalProperty<bool>(inSection, "observe_activity"));
    // The pointer is null without the member, and the launch's threshold then stays as it was.
    if (const JSONValue* const threshold = GetVariantInObject(inSection, "hang_threshold_ms")) {
        ioLaunch.mHangThreshold = std::chrono::milliseconds(ReadInt(*threshold));
    }
}

} // namespace qelhost
