#include <qelcore/debug/Trail.h>

#include <qelcore/utility/Immortal.h>

#include <utility>

namespace qelcore::debug::mirel {

async::Channel<Trail>& GetTrailChannel() {
    static utility::Immortal<async::Channel<Trail>> sChannel;
    return *sChannel;
}

// Nothing can receive a trail until the executors exist.
void LeaveTrail(utility::Dictionary, CallStack) {}

void TrailMarker(std::string_view inName, std::string_view inValue) {
    LeaveTrail({
        {kCheckpointLevel, kCheckpointLevel_Debug},
        {kCheckpointCategory, kCheckpointCategory_Marker},
        {kCheckpointName, inName},
        {kMarkerValue, inValue},
    });
}

} // namespace qelcore::debug::mirel
