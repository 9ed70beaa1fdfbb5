#include <qelappsupport/analytics/ZRMUsageLogger.h>

#include <qelappsupport/analytics/ZRMAdvancedAnalyticsLibraryAPI.h>
#include <qelcore/config/Initializer.h>
#include <qelcore/debug/Assert.h>

namespace qelappsupport::analytics {
namespace {

const qelcore::config::InitializerRegistrar sRegistrar({
    .mName = ZRMUsageLogger::kModuleIdentifier,
    .mDependencies = {ZRMAdvancedAnalyticsLibraryAPI::kModuleIdentifier},
});

} // namespace

void ZRMUsageLogger::LogEvent(const ZRMEvent&) {
    // Without a pipeline, events are dropped.
}

void ZRMUsageLogger::LogEvent(const char* inWorkflow, const char* inSubcategory, const char* inType,
                              const char* inSubtype) {
    try {
        LogEvent(ZRMEvent(inWorkflow, inSubcategory, inType, inSubtype));
    } catch (...) {
        QEL_ASSERT(false, "Exception Caught in ZRMUsageLogger::LogEvent(helper)");
    }
}

} // namespace qelappsupport::analytics
