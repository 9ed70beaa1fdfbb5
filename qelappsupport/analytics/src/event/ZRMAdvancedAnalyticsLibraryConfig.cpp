/*
 * Stores the system configuration of the process behind a mutex, and checks and searches the table
 * of GUIDs by platform, codeline and environment. Setting a configuration replaces the previous
 * one whole, while readers receive a copy that a later set does not touch. Validate and FindGuid
 * work on their own object alone and take no lock.
 */
#include <qelappsupport/analytics/ZRMAdvancedAnalyticsLibraryConfig.h>

#include <qelcore/debug/Assert.h>
#include <qelcore/utility/Immortal.h>

#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

namespace qelappsupport::analytics {
namespace {

struct SystemConfigStore {
    std::mutex mMutex; // Guards mConfig.
    std::optional<AdvancedAPISystemConfig> mConfig;
};

SystemConfigStore& GetStore() {
    static qelcore::utility::Immortal<SystemConfigStore> sStore;
    return *sStore;
}

std::optional<AdvancedAPISystemConfig> FindSystemConfig() {
    SystemConfigStore& store = GetStore();
    const std::lock_guard lock(store.mMutex);
    return store.mConfig;
}

} // namespace

void AdvancedAPIConfigurationKeys::Validate() const {
    // Four entries are expected for one codeline, and 2 x 4 = 8 for both. Other values of
    // mCodelines get no size check.
    if (mCodelines == kStableOnly || mCodelines == kBetaPrimeOnly) {
        QEL_ASSERT(mKeys.size() == 4);
    } else if (mCodelines == kBothCodelines) {
        QEL_ASSERT(mKeys.size() == 8);
    }

    // Holds views of the GUIDs in mKeys, which stays unchanged during the loop. A GUID entered
    // under two combinations fails to insert the second time.
    std::set<std::string_view> seen;
    for (const auto& [guidMetadata, guid] : mKeys) {
        const auto result = seen.insert(guid);
        QEL_ASSERT(result.second == true);
        if (mCodelines == kStableOnly) {
            QEL_ASSERT(guidMetadata.mCodeline == CodelineSpecifier::kStable,
                       "Analytics configuration specified stable only but contains betaprime entries");
        } else if (mCodelines == kBetaPrimeOnly) {
            QEL_ASSERT(guidMetadata.mCodeline == CodelineSpecifier::kBetaPrime,
                       "Analytics configuration specified betaprime only but contains stable entries");
        }
    }
}

std::string AdvancedAPIConfigurationKeys::FindGuid(PlatformSpecifier inPlatform, CodelineSpecifier inCodeline,
                                                   EnvironmentSpecifier inEnvironment) const {
    const auto foundIt = mKeys.find({inPlatform, inCodeline, inEnvironment});
    QEL_ASSERT(foundIt != mKeys.end());
    // Where execution goes on after the assertion, a missing combination yields an empty string,
    // so callers must be ready for one.
    return foundIt != mKeys.end() ? foundIt->second : std::string();
}

void SetAdvancedAPISystemConfig(AdvancedAPISystemConfig&& inConfig) {
    SystemConfigStore& store = GetStore();
    const std::lock_guard lock(store.mMutex);
    store.mConfig = std::move(inConfig);
}

bool GetAdvancedAPISystemConfigIsSet() {
    return FindSystemConfig().has_value();
}

AdvancedAPISystemConfig GetAdvancedAPISystemConfig() {
    // With nothing stored the caller gets a default-constructed configuration, not an error;
    // GetAdvancedAPISystemConfigIsSet tells the two cases apart.
    AdvancedAPISystemConfig config = FindSystemConfig().value_or(AdvancedAPISystemConfig());
    QEL_ASSERT_AS(!config.mZUAConfiguration.mClientID.empty(), "!sSystemConfig.mZUAConfiguration.mClientID.empty()");
    QEL_ASSERT_AS(!config.mZUAConfiguration.mStageSecret.empty(),
                  "!sSystemConfig.mZUAConfiguration.mStageSecret.empty()");
    return config;
}

} // namespace qelappsupport::analytics
