/*
 * Turns the record of the previous run into two analytics events that differ in their subtype and
 * in the duration they carry. EmitDiagnostics drops a record without a run and otherwise calls
 * LogShutdownEvent twice. The rest of the data is the same in both, so the shared context GUID can
 * tie them together.
 */
#include <qelappsupport/analytics/src/instrumentation/ShutdownEvents.h>

#include <qelappsupport/analytics/ZRMUsageLogger.h>
#include <qelappsupport/analytics/src/instrumentation/OptionalField.h>
#include <qelcore/debug/Assert.h>
#include <qelcore/utility/Dictionary.h>

#include <iterator>

namespace qelappsupport::analytics {
namespace {

using record::kProcessBeginMagicValue;
using record::kProcessEndMagicValue;

// Both in the order of their enumerations.
constexpr const char* kAppStateNames[] = {
    "Uninitialized", "Initialized",         "EventLoopRunning", "AppRunning", "PrepareToQuit",
    "WillTerminate", "EventLoopTerminated", "Terminating",      "FastExit",   "WillTerminateInitializers",
};
constexpr const char* kClassificationNames[] = {
    "normal", "abnormal:others", "abnormal:force-quit", "abnormal:crash", "abnormal:sleep",
};

// The magic values lie far beyond the table, so the range test separates them from the stages: 4
// gives "PrepareToQuit", while 1000 is not below 10 and gives "ProcessBegin".
const char* GetNameOfAppState(std::uint32_t inAppState) {
    if (inAppState < std::size(kAppStateNames)) {
        return kAppStateNames[inAppState];
    }
    QEL_ASSERT(inAppState == kProcessBeginMagicValue || inAppState == kProcessEndMagicValue, "",
               {{"inAppState", inAppState}});
    return inAppState == kProcessBeginMagicValue ? "ProcessBegin" : "ProcessEnd";
}

void LogShutdownEvent(const char* inSubtype, std::optional<std::uint32_t> inDurationMS,
                      const record::ShutdownDiagnostics& inPrevious) {
    ZRMEvent event("APP", "Shutdown", "complete", inSubtype);
    AddZRMDataOrNone(event, "qel", "event_duration_ms", inDurationMS);
    AddZRMDataOrNone(event, "qel", "content_duration_sec", inPrevious.mSessionDuration);
    event.AddZRMData("event", "context_guid", inPrevious.mContextGUID);
    // The flag tells only whether a shutdown began and didn't finish. A run that was killed before
    // its shutdown began is thus "clean-shutdown" too, and the classification under "action" tells
    // it apart.
    event.AddZRMData("event", "value", inPrevious.mShutdownStarted ? "dirty-shutdown" : "clean-shutdown");
    event.AddZRMData("content", "status", GetNameOfAppState(inPrevious.mAppState));
    // The enumerator is the index, so a new classification needs its name at the same position in
    // the table.
    event.AddZRMData("content", "action", kClassificationNames[static_cast<std::size_t>(inPrevious.Classify())]);
    event.AddZRMData("qel", "event_version", inPrevious.mMetadataVersion);
    ZRMUsageLogger::LogEvent(event);
}

} // namespace

void EmitDiagnostics(const record::ShutdownDiagnostics& inPrevious) {
    if (inPrevious.HasRun()) {
        LogShutdownEvent("shutdown-gui", inPrevious.mGUIShutdownMS, inPrevious);
        LogShutdownEvent("shutdown", inPrevious.mTotalShutdownMS, inPrevious);
    }
}

} // namespace qelappsupport::analytics
