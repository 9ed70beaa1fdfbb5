/*
 * Stores and reads back what one run leaves for the next, in a registry key of the current user.
 * GetKey() chooses and opens that key once, and the reads and writes here go through it.
 * RecordAppState() is the writing side; Take() is the reading side, which empties the record as it
 * reads, and Classify() then judges the result without touching the store.
 */
#include <qelappsupport/analytics/src/instrumentation/ShutdownRecord.h>

#include <qelappsupport/analytics/ZRMAdvancedAnalyticsLibraryAPI.h>
#include <qelcore/appstatemanager/AppState.h>
#include <qelcore/config/ApplicationInfo.h>
#include <qelcore/debug/Assert.h>
#include <qelcore/utility/Guid.h>
#include <qelcore/utility/Immortal.h>

#include <fmt/core.h>

namespace qelappsupport::analytics::record {
namespace {

namespace config = qelcore::config;
using qelcore::utility::RegistryKey;

// Asserts on a missing parameter but still returns the empty optional, so that
// GetRegistryKeyPath() can fall back to the client's own name and version.
template <typename T>
std::optional<T> GetParameterChecked(const config::Parameters& inParameters, config::ParamID inName) {
    auto value = inParameters.Find<T>(inName);
    QEL_ASSERT_AS(value, "success",
                  fmt::format("{} is a required parameter analytics::ShutdownInstrumentation. Please provide in your "
                              "main function.",
                              inName));
    return value;
}

std::string MakeKeyPath(std::string_view inName, std::string_view inVersion) {
    return fmt::format(R"(Software\Orvik\{}\{}\)", inName, inVersion);
}

// The parameter kEnableShutdownAnalytics does double duty: kRegistryNameType1 asks for a path
// built from name and version, while other text is the path itself. With the name App and version
// 7, 2 the built path ends in \App\7.2\. All four parameters are required, even when the path is
// given in full.
std::string GetRegistryKeyPath(const config::Parameters* inParameters) {
    if (inParameters) {
        const auto name = GetParameterChecked<std::string>(*inParameters, config::kAppShortName);
        const auto major = GetParameterChecked<int>(*inParameters, config::kAppMajorVersion);
        const auto minor = GetParameterChecked<int>(*inParameters, config::kAppMinorVersion);
        const auto path = GetParameterChecked<std::string>(*inParameters, kEnableShutdownAnalytics);
        if (name && major && minor && path) {
            return path == kRegistryNameType1 ? MakeKeyPath(*name, fmt::format("{}.{}", *major, *minor)) : *path;
        }
    }
    using qelcore::string::UTF16to8;
    return MakeKeyPath(UTF16to8(config::GetClientName()), UTF16to8(config::GetClientInternalVersion()));
}

RegistryKey OpenKey(const std::string& inPath) {
    RegistryKey key;
    key.Create(qelcore::utility::RegistryRootKey::kCurrentUser, inPath);
    return key;
}

// The caller passes the getter that fits the type. The value is deleted even if the read failed,
// so a leftover that can't be read doesn't reach a later run.
template <typename T>
std::optional<T> ReadAndDelete(qelcore::Result (RegistryKey::*inRead)(std::string_view, T&) const,
                               std::string_view inName) {
    T value{};
    const bool wasFound = (GetKey().*inRead)(inName, value) == qelcore::kSuccess;
    GetKey().DeleteValue(inName);
    return wasFound ? std::optional(value) : std::nullopt;
}

std::optional<std::uint32_t> TakeNumber(std::string_view inName) {
    return ReadAndDelete(&RegistryKey::GetUInt32Value, inName);
}

bool TakeFlag(std::string_view inName) {
    return ReadAndDelete(&RegistryKey::GetBooleanValue, inName).value_or(false);
}

} // namespace

const RegistryKey& GetKey(const config::Parameters* inParameters) {
    // A static local is initialized once, even if threads race to get here, so inParameters has no
    // effect in later calls.
    static const qelcore::utility::Immortal<RegistryKey> sKey(OpenKey(GetRegistryKeyPath(inParameters)));
    return *sKey;
}

void RecordAppState(std::uint32_t inState) {
    const qelcore::utility::ScDelayFlushingChangesToOS inOneWrite;
    GetKey().SetUInt32Value(kAppState, inState);
    GetKey().SetStringValue(kSessionID, ZRMAdvancedAnalyticsLibraryAPI::GetSessionID());
}

ShutdownDiagnostics ShutdownDiagnostics::Take() {
    constexpr auto kWillSleep = static_cast<std::uint32_t>(qelcore::appstatemanager::AppState::kWillSleep);

    const qelcore::utility::ScDelayFlushingChangesToOS inOneWrite;
    ShutdownDiagnostics previous{
        .mAppState = TakeNumber(kAppState).value_or(0),
        .mGUIShutdownMS = TakeNumber(kGUIShutdownTime),
        .mTotalShutdownMS = TakeNumber(kTotalShutdownTime),
        .mSessionDuration = TakeNumber(kSessionDuration),
        .mShutdownStarted = TakeNumber(kShutdownStarted).has_value(),
        .mForceQuit = TakeFlag(kForceQuit),
        .mCrash = TakeFlag(kCrash),
        .mWasAsleep = TakeNumber(kLastPowerState) == kWillSleep,
        .mContextGUID = ReadAndDelete(&RegistryKey::GetStringValue, kSessionID).value_or(""),
    };
    GetKey().GetUInt32Value(kMetadataVersion, previous.mMetadataVersion);
    // Made here and not when logging, so that both shutdown events of the run carry the same GUID.
    if (previous.mContextGUID.empty()) {
        previous.mContextGUID = qelcore::Guid::CreateUnique().AsUTF8String();
    }
    return previous;
}

// Only the process end value counts as a normal end; a record that stops at an earlier stage is
// abnormal. The causes are tested in order of precedence: with state 3 and both mForceQuit and
// mCrash set, the answer is kAbnormal_ForceQuit.
SessionExitClassification ShutdownDiagnostics::Classify() const {
    using enum SessionExitClassification;
    if (!HasRun() || mAppState == kProcessEndMagicValue) {
        return kNormal;
    }
    if (mForceQuit) {
        return kAbnormal_ForceQuit;
    }
    if (mCrash) {
        return kAbnormal_Crash;
    }
    return mWasAsleep ? kAbnormal_Sleep : kAbnormal_Others;
}

} // namespace qelappsupport::analytics::record
