/*
 * Hooks the beta feature system into application start-up. The preparation step gives the user of
 * a headless application the external entitlement. The init step closes the registry, traces
 * whether the user counts as internal and, for an internal user only, reports each declared
 * feature to the trace and the usage log. The registrar hands both steps over and names the usage
 * logger's module as a dependency, because the report ends in a logged event.
 */
#include <qelappsupport/analytics/ZRMHelpers.h>
#include <qelappsupport/analytics/ZRMUsageLogger.h>
#include <qelappsupport/feature/BetaFeature.h>
#include <qelappsupport/feature/src/Entitlement.h>
#include <qelappsupport/feature/src/Registry.h>
#include <qelcore/config/ApplicationInfo.h>
#include <qelcore/config/Initializer.h>
#include <qelcore/debug/Assert.h>
#include <qelcore/debug/Trace.h>

#include <fmt/core.h>

namespace qelappsupport::feature {
namespace {

constexpr int kTraceLevel = 6;
constexpr std::string_view kTraceCategory = "BetaFeature";

const char* EnumeratorName(FeatureStage inStage) {
    switch (inStage) {
    case FeatureStage::kOff:
        return "kOff";
    case FeatureStage::kInternal:
        return "kInternal";
    case FeatureStage::kPublicBeta:
        return "kPublicBeta";
    case FeatureStage::kReleased:
        return "kReleased";
    }
    // Reached only by a value outside the enumerators, such as FeatureStage(7). Without a default
    // case, a compiler can warn when a new enumerator is not handled here.
    QEL_ASSERT(false, "unknown FeatureStage");
    return "UNKNOWN";
}

void ReportFeatures(const BetaFeatureMap& inFeatures) {
    for (const auto& [id, feature] : inFeatures) {
        // Outside the trace, so that tracing changes neither the assertions nor what counts as evaluated.
        const char* const stage = EnumeratorName(feature.mStage);
        const char* const state = WouldFeatureBeEnabled(id.c_str()) ? "ENABLED" : "disabled";
        QEL_TRACE(kTraceLevel, kTraceCategory,
                  fmt::format("BetaFeature feature ID '{}' at stage {} is {}\n", id, stage, state));
    }
    analytics::ZRMUsageLogger::LogEvent(analytics::BuildBetaFeaturesJSON(inFeatures));
}

// Nobody signs in to a headless application.
void MakeHeadlessUserExternal() {
    if (qelcore::config::GetAppIsHeadless()) {
        SetEntitlementForFeatures(FeatureEntitlement::kExternalUser);
    }
}

bool CloseRegistry() {
    // Must come before the features are listed: from here on the registry is constant, which is
    // what lets look-ups go without a lock.
    Registry::Get().Close();
    const bool isInternal = IsEffectivelyInternal();
    QEL_TRACE(
        kTraceLevel, kTraceCategory,
        fmt::format("BetaFeature system considers the Orvik ID to be {}\n", isInternal ? "INTERNAL" : "EXTERNAL"));
    if (isInternal) {
        ReportFeatures(GetConstBetaFeatureMap());
    }
    return true;
}

const qelcore::config::InitializerRegistrar sRegistrar({
    .mName = kModuleIdentifier,
    .mDependencies = {analytics::ZRMUsageLogger::kModuleIdentifier},
    .mPrepare = MakeHeadlessUserExternal,
    .mInit = CloseRegistry,
});

} // namespace
} // namespace qelappsupport::feature
