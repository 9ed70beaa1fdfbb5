// The diagnostic trail: checkpoints that say what happened to the process (assertions, errors, hangs, signals), for
// whoever receives them from the trail's channel. Any thread, also before main and during exit.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/async/Channel.h>
#include <qelcore/debug/CallStack.h>
#include <qelcore/debug/Report.h>
#include <qelcore/utility/Dictionary.h>

#include <string_view>

namespace qelcore::debug {

// The category of a checkpoint that reports a hung thread.
inline constexpr char kHangThreadCategory[] = "hang";

namespace mirel {

inline constexpr char kCheckpointName[] = "checkpoint";

inline constexpr char kCheckpointLevel[] = "level";
inline constexpr char kCheckpointLevel_Debug[] = "debug";
inline constexpr char kCheckpointLevel_Warning[] = "warning";
inline constexpr char kCheckpointLevel_Error[] = "error";

inline constexpr char kCheckpointCategory[] = "category";
inline constexpr char kCheckpointCategory_Assert[] = "assert";
inline constexpr char kCheckpointCategory_Exception[] = "exception";
inline constexpr char kCheckpointCategory_Marker[] = "marker";
inline constexpr char kCheckpointCategory_Panic[] = "panic";
inline constexpr char kCheckpointCategory_Signal[] = "signal";

// The entry that holds a marker's value.
inline constexpr char kMarkerValue[] = "value";

// One checkpoint, and the calls that led to it.
struct Trail {
    utility::Dictionary mCheckpoint;
    CallStack mCallStack;
};

// Carries trails to the receivers that are started when each is left; earlier ones are not kept. At most 1,000 wait
// for a receiver: one left beyond them is dropped for that receiver, and a trace at level 1 in "qelcore.debug.mirel"
// tells how many, a second after the receiver takes up a trail again and then at most once a second, with the count
// since the last line; what is left to tell is told when the receiver stops, or else when the process exits.
QEL_EXPORT async::Channel<Trail>& GetTrailChannel();

// Publishes the checkpoint, unchanged. Does not wait for the receivers.
QEL_EXPORT void LeaveTrail(utility::Dictionary inCheckpoint, CallStack inCallStack = {});

// Leaves a checkpoint of the marker category: a named fact about this run, such as a feature that is on.
QEL_EXPORT void TrailMarker(std::string_view inName, std::string_view inValue);

} // namespace mirel
} // namespace qelcore::debug
