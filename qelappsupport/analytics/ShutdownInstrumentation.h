// Tells how the previous run of the application ended, even if it was killed. Each run keeps a record of how far it got
// in the per-user settings store; the next run takes it and, once initialized, reports it in two APP / Shutdown /
// complete events.
//
// A host switches this on with the start-up parameter kEnableShutdownAnalytics, and gives kAppShortName,
// kAppMajorVersion and kAppMinorVersion with it. A headless run neither reads nor keeps a record. Instances of the
// application that run at the same time share one, so the second takes the first for a run that was cut short.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/config/Parameters.h>

#include <cstdint>

namespace qelappsupport::analytics {

// A text: the path of the record's key in the store, or kRegistryNameType1.
inline constexpr qelcore::config::ParamID kEnableShutdownAnalytics = "qelappsupport.EnableShutdownAnalytics";

// Derives the path from the application's short name and version.
inline constexpr char kRegistryNameType1[] = "ShutdownAnalytics.RegistryNameType1";

enum class IssueType : std::int32_t {
    kForceQuit = 0,
};

enum class SessionExitClassification : std::int32_t {
    kNormal = 0, // Also when there was no previous run.
    kAbnormal_Others = 1,
    kAbnormal_ForceQuit = 2,
    kAbnormal_Crash = 3, // Somebody else, such as a crash reporter, set "CrashOccurred" in the record.
    kAbnormal_Sleep = 4, // The machine went to sleep, and the run never saw it wake.
};

// Notes in this run's record that it is being forced to quit; the note is stored when this returns. Any thread. Call it
// only once the `Application` exists: an earlier call fixes the record's key without the start-up parameters.
QEL_EXPORT void ReportIssue(IssueType inIssueType);

// kNormal until the `Application` is being created, and while shutdown analytics are off. Any thread.
QEL_EXPORT SessionExitClassification GetPreviousSessionExitClassification();

} // namespace qelappsupport::analytics
