// Beta features: named switches for the parts of an application that are still on trial. The module that owns a feature
// declares it once, with a static object, and asks before each use:
//
//     const BetaFeature kSmartCrop("editor.SmartCrop", FeatureStage::kPublicBeta, ...);
//
//     if (IsFeatureEnabled("editor.SmartCrop")) {
//         MarkFeatureUsed("editor.SmartCrop");
//
// Whether a feature is on is decided by the first of these rules that applies:
//   1. A developer override of 0, or one that is no number, turns it off.
//   2. In a build that is not beta prime, or while kReleasedOnlyKey is "true", only released features are on.
//   3. An override of 1 or more turns it on.
//   4. Its stage decides; see FeatureStage.
//
// Declarations close when the initializer "qelappsupport::feature" starts. From then on any thread may call anything
// here. A function given an id that was never declared asserts and answers false, unless it says otherwise.
#pragma once

#include <qelappsupport/feature/FeatureEntitlement.h>
#include <qelcore/Export.h>
#include <qelcore/config/Localizer.h>
#include <qelcore/string/String.h>

#include <cstdint>
#include <map>
#include <string>

namespace qelappsupport::feature {

// The initializer that closes the registry.
inline constexpr char kModuleIdentifier[] = "qelappsupport::feature";

// Developer key: while it is "true", a beta-prime build has only the features of a release.
inline constexpr char kReleasedOnlyKey[] = "qelappsupport.betafeature.kReleasedOnly";

enum class FeatureStage : std::int32_t {
    kOff = 0,        // Off for everybody.
    kInternal = 1,   // On for internal users, if enabled by default.
    kPublicBeta = 2, // On if enabled by default.
    kReleased = 3,   // On for everybody.
};

// For the host's own lists of features; the library only stores it.
enum class VisibilityInAllClientApps : std::int32_t {
    kHidden = 0,
    kVisible = 1,
};

enum class EnablementChanges : std::int32_t {
    kTakeEffectImmediately = 0,
    kRequireRestart = 1,
};

enum class DefaultEnablement : std::int32_t {
    kEnabledByDefault = 0,
    kDisabledByDefault = 1, // Waits for the user to switch it on.
};

enum class FeatureFlagOverride : std::int32_t {
    kFeatureFlagOverrideDefault = -1,
    kFeatureFlagOverrideOff = 0,
    kFeatureFlagOverrideOn = 1,
};

class QEL_EXPORT BetaFeature {
public:
    // Registers a copy; for static initializers only. Asserts and registers nothing if the id is empty, if declarations
    // have closed, or if the id or the Jira key is taken. The empty Jira key can be taken like any other.
    BetaFeature(const char* inFeatureID, FeatureStage inStage, qelcore::LocStringID inDisplayNameTrelix,
                qelcore::LocStringID inDisplayDescriptionTrelix, const char* inJiraID,
                VisibilityInAllClientApps inVisibility, EnablementChanges inEnablementChanges,
                DefaultEnablement inDefaultEnablement);

    // The same value, not registered.
    static BetaFeature MakeBetaFeatureTestFixture(const char* inFeatureID, FeatureStage inStage,
                                                  qelcore::LocStringID inDisplayNameTrelix,
                                                  qelcore::LocStringID inDisplayDescriptionTrelix, const char* inJiraID,
                                                  VisibilityInAllClientApps inVisibility,
                                                  EnablementChanges inEnablementChanges,
                                                  DefaultEnablement inDefaultEnablement);

    // Changes this object, never the registered copy. An empty name, description or Jira key leaves the old one; the
    // first two also assert.
    void SetProperties(const char* inFeatureID, FeatureStage inStage, qelcore::LocStringID inDisplayNameTrelix,
                       qelcore::LocStringID inDisplayDescriptionTrelix, const char* inJiraID,
                       VisibilityInAllClientApps inVisibility, EnablementChanges inEnablementChanges,
                       DefaultEnablement inDefaultEnablement);

    // One line: the Jira key, and the localized name and description.
    qelcore::UTF16String GetAsString() const;

    VisibilityInAllClientApps GetVisibility() const { return mVisibility; }
    EnablementChanges GetEnablementChanges() const { return mEnablementChanges; }
    DefaultEnablement GetDefaultEnablement() const { return mDefaultEnablement; }

    std::string mFeatureID;
    FeatureStage mStage = FeatureStage::kOff;
    std::string mDisplayNameKey;
    std::string mDescriptionKey;
    std::string mJiraID;

private:
    BetaFeature() = default;

    VisibilityInAllClientApps mVisibility = VisibilityInAllClientApps::kHidden;
    EnablementChanges mEnablementChanges = EnablementChanges::kRequireRestart;
    DefaultEnablement mDefaultEnablement = DefaultEnablement::kEnabledByDefault;
};

using BetaFeatureMap = std::map<std::string, BetaFeature>;

// Every declared feature, by id. Asserts while declarations are still open.
QEL_EXPORT const BetaFeatureMap& GetConstBetaFeatureMap();

// For code that is about to use the feature. The first answer for a feature that requires a restart stands for the rest
// of the process. Cheap enough to ask at every use.
QEL_EXPORT bool IsFeatureEnabled(const char* inFeatureID);

// For listings: what the rules say now. Neither fixes the answer nor leaves a marker in the diagnostic trail.
QEL_EXPORT bool WouldFeatureBeEnabled(const char* inFeatureID);

// Logs one engagement event per process, at the first use of the feature while it is on.
QEL_EXPORT void MarkFeatureUsed(const char* inFeatureID);

// One GetAsString line for each feature that would be on and is not released yet.
QEL_EXPORT qelcore::UTF16String GetEnabledFeatureString();

// Whether the feature is disabled by default and at a stage at which this user may switch it on.
QEL_EXPORT bool IsAvailableForUserEnablement(const char* inFeatureID);

// An unknown id answers false without asserting.
QEL_EXPORT bool RequiresRestartWhenChanged(const char* inFeatureID);

// The entry of the debug database that overrides the feature.
QEL_EXPORT std::string GetDebugDatabaseOverrideKey(const std::string& inFeatureID);

// Writes that entry; true if it did.
QEL_EXPORT bool SetFeatureFlagOverride(const char* inFeatureID, FeatureFlagOverride inOverride);

} // namespace qelappsupport::feature
