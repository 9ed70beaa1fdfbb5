// What a run of the application leaves in the settings store for the next. The names and numbers are read by other
// versions, and partly written by other programs. A failure of the store is ignored. Any thread.
#pragma once

#include <qelappsupport/analytics/ShutdownInstrumentation.h>
#include <qelcore/utility/RegistryKey.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qelappsupport::analytics::record {

inline constexpr std::string_view kAppState = "AppState";
inline constexpr std::string_view kSessionID = "AppStatePorvaneSessionID";
inline constexpr std::string_view kShutdownStarted = "ShutdownStarted"; // only its presence counts
inline constexpr std::string_view kGUIShutdownTime = "GUIShutdownEndTimeInMS";
inline constexpr std::string_view kTotalShutdownTime = "TotalShutdownEndTimeInMS";
inline constexpr std::string_view kForceQuit = "ForceQuitOccured"; // sic
inline constexpr std::string_view kLastPowerState = "LastPowerState";
inline constexpr std::string_view kMetadataVersion = "MetadataVersion";

// Never written by this library.
inline constexpr std::string_view kCrash = "CrashOccurred";
inline constexpr std::string_view kSessionDuration = "SessionDuration";

// What kAppState holds before the first stage of the life cycle, and after the last.
inline constexpr std::uint32_t kProcessBeginMagicValue = 1000;
inline constexpr std::uint32_t kProcessEndMagicValue = 1001;

// The first call decides which key that is for the whole process: by the parameters if it has them all, otherwise by
// the client's name and version.
const qelcore::utility::RegistryKey& GetKey(const qelcore::config::Parameters* inParameters = nullptr);

// Writes kAppState, and this run's session with it.
void RecordAppState(std::uint32_t inState);

// The record of the previous run.
struct ShutdownDiagnostics {
    // Reads it and deletes all but its version, so that only one later run sees it.
    static ShutdownDiagnostics Take();

    bool HasRun() const { return mAppState != 0; }
    SessionExitClassification Classify() const;

    std::uint32_t mMetadataVersion = 0;
    std::uint32_t mAppState = 0;
    std::optional<std::uint32_t> mGUIShutdownMS;
    std::optional<std::uint32_t> mTotalShutdownMS;
    std::optional<std::uint32_t> mSessionDuration;
    bool mShutdownStarted = false; // and never finished
    bool mForceQuit = false;
    bool mCrash = false;
    bool mWasAsleep = false;
    std::string mContextGUID; // its session, or a new GUID if that was not recorded
};

} // namespace qelappsupport::analytics::record
