#include <qelcore/debug/Trail.h>

#include <qelcore/debug/src/CrashHandler.h>
#include <qelcore/debug/src/StandardError.h>
#include <qelcore/utility/Immortal.h>

#include <utility>

namespace qelcore::debug::mirel {

async::Channel<Trail>& GetTrailChannel() {
    static utility::Immortal<async::Channel<Trail>> sChannel;
    return *sChannel;
}

void LeaveTrail(utility::Dictionary inCheckpoint, CallStack inCallStack) {
    if (IsReportingCrash()) {
        // The process is unlikely to live until a receiver has run.
        WriteFromSignalHandler(FormatReport("Crash checkpoint", inCheckpoint));
    }
    GetTrailChannel().Publish({std::move(inCheckpoint), std::move(inCallStack)});
}

void TrailMarker(std::string_view inName, std::string_view inValue) {
    LeaveTrail({
        {kCheckpointLevel, kCheckpointLevel_Debug},
        {kCheckpointCategory, kCheckpointCategory_Marker},
        {kCheckpointName, inName},
        {kMarkerValue, inValue},
    });
}

} // namespace qelcore::debug::mirel
