#include <qelcore/debug/Trail.h>

#include <qelcore/debug/Trace.h>
#include <qelcore/debug/src/CrashHandler.h>
#include <qelcore/debug/src/StandardError.h>
#include <qelcore/threads/Shutdown.h>
#include <qelcore/utility/Immortal.h>

#include <fmt/core.h>

#include <utility>

namespace qelcore::debug::mirel {
namespace {

// A trail holds its call stack, some two kilobytes with its checkpoint. A flood of assertions, one for each element
// of a hostile answer, must not queue without end behind a receiver that sends each of them on.
constexpr std::size_t kMaxWaitingTrails = 1000;

void ReportDroppedTrails(std::uint64_t inDropped, std::size_t inMaxWaiting) {
    QEL_TRACE(1, "qelcore.debug.mirel",
              fmt::format("Dropped {} trails that a receiver had no time for, to hold at most {}\n", inDropped,
                          inMaxWaiting));
}

} // namespace

async::Channel<Trail>& GetTrailChannel() {
    static utility::Immortal<async::Channel<Trail>> sChannel(
        async::ChannelBound{.mMaxWaiting = kMaxWaitingTrails, .mReportDropped = ReportDroppedTrails});
    // A receiver may run to the end, and the end drops a report that waits for its second.
    [[maybe_unused]] static const bool sReportsAtExit = [] {
        threads::CallAtExit([] { sChannel->ReportDropped(); });
        return true;
    }();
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
