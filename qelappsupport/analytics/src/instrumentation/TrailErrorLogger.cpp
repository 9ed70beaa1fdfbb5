// Logs the first assertions and errors on the diagnostic trail as OPERATIONAL / Stability / info / error-encountered
// events, then one event that says that there will be no more.

#include <qelappsupport/analytics/ZRMUsageLogger.h>
#include <qelappsupport/analytics/src/instrumentation/OptionalField.h>
#include <qelcore/config/Initializer.h>
#include <qelcore/debug/Trail.h>
#include <qelcore/string/Numbers.h>
#include <qelcore/utility/Immortal.h>

#include <cmath>
#include <limits>

namespace qelappsupport::analytics {
namespace {

using namespace qelcore::debug;
using qelcore::ImmutableString;
using qelcore::utility::Dictionary;

// Counts the errors only. The closing event comes on top, so a process logs at most 101 events
// from here.
constexpr int kMaxErrorEvents = 100;

// Copies one entry of a checkpoint: the text found under mCheckpointKey goes into the event under
// mScope and mKey.
struct CopiedField {
    const char* mScope;
    const char* mKey;
    const char* mCheckpointKey;
};

constexpr CopiedField kCopiedFields[] = {
    {"qel", "error_source_function", kDebugSourceFunction},
    {"qel", "error_source_file", kDebugSourceFile},
    {"qel", "error_source_line", kDebugSourceLine},
    {"qel", "error_source_location", kDebugSourceLocation},
    {"qel", "error_module", kDebugModule},
    {"qel", "error_selector", "selector"},
    {"qel", "error_trelix_key", kDebugLocalizationKey},
    {"event", "error_type", mirel::kCheckpointCategory},
    {"event", "error_code", kDebugResultCode},
};

// An assertion counts whatever its level, anything else only at error level. A checkpoint without
// a category is never an error.
bool IsError(const Dictionary& inCheckpoint) {
    const auto category = inCheckpoint.GetText(mirel::kCheckpointCategory);
    return category && (category == mirel::kCheckpointCategory_Assert ||
                        inCheckpoint.GetText(mirel::kCheckpointLevel) == mirel::kCheckpointLevel_Error);
}

// Goes from the most to the least specific text: the name of the checkpoint is used only if it has
// no message, expression or description.
std::optional<ImmutableString> FindDescription(const Dictionary& inCheckpoint) {
    for (const char* const key : {kDebugMessage, kDebugExpression, "description", mirel::kCheckpointName}) {
        if (auto text = inCheckpoint.GetText(key)) {
            return text;
        }
    }
    return std::nullopt;
}

// Not a template, so that it is preferred to the one below when the count was stored as text.
int ToCount(const ImmutableString& inText) {
    return qelcore::string::ReadLeadingInteger(inText);
}

// A number beyond 32 bits, or NaN, is no count.
template <typename Number>
int ToCount(Number inNumber) {
    // Cuts off the fraction before the range test: 2.9 gives 2, 3000000000 gives 0, and NaN fails
    // both comparisons and gives 0. Converting such a number to int unchecked would be undefined.
    const double whole = std::trunc(static_cast<double>(inNumber));
    const bool fits = whole >= std::numeric_limits<int>::min() && whole <= std::numeric_limits<int>::max();
    return fits ? static_cast<int>(whole) : 0;
}

// How many errors the checkpoint stands for.
int CountErrors(const Dictionary& inCheckpoint) {
    const auto* const count = inCheckpoint.Find(kSkippedEventCount);
    return count ? std::visit([](const auto& inValue) { return ToCount(inValue); }, count->AsVariant()) : 1;
}

// Takes a copy, since other receivers are reading the original.
void LogCheckpointAsEvent(Dictionary inCheckpoint) {
    // Comes before the first read, so that the copied fields, the count and the description are
    // all taken from the redacted data.
    inCheckpoint.Redact();
    ZRMEvent event("OPERATIONAL", "Stability", "info", "error-encountered");
    for (const CopiedField& field : kCopiedFields) {
        AddZRMDataOrNone(event, field.mScope, field.mKey, inCheckpoint.GetText(field.mCheckpointKey));
    }
    event.AddZRMData("qel", "content_count", CountErrors(inCheckpoint));
    AddZRMDataOrNone(event, "event", "error_desc", FindDescription(inCheckpoint));
    ZRMUsageLogger::LogEvent(event);
}

// The receiver makes one call at a time.
void HandleErrorTrail(const mirel::Trail& inTrail) {
    static int sErrorCheckpointCount = 0;
    if (sErrorCheckpointCount == kMaxErrorEvents || !IsError(inTrail.mCheckpoint)) {
        return;
    }
    ++sErrorCheckpointCount;
    LogCheckpointAsEvent(inTrail.mCheckpoint);
    // True just once, right after the hundredth error was logged, since the test at the top then
    // turns away what follows. The closing checkpoint goes directly to LogCheckpointAsEvent(): its
    // category is no assertion and it has no level, so IsError() would reject it.
    if (sErrorCheckpointCount == kMaxErrorEvents) {
        LogCheckpointAsEvent({
            {mirel::kCheckpointCategory, "errorLimitReached"},
            {kDebugMessage, "Reached maximum message count"},
        });
    }
}

// Creates the receiver on the first call but doesn't start it. It is never destroyed, so the
// terminate function has to stop it explicitly.
auto& GetReceiver() {
    static qelcore::utility::Immortal<qelcore::async::ReceiverWithFunctionOnExecutor<mirel::Trail>> sReceiver(
        mirel::GetTrailChannel(), HandleErrorTrail, qelcore::threads::CreateGreedySubExecutor());
    return *sReceiver;
}

bool StartReceiving() {
    GetReceiver().Start();
    return true;
}

// Depends on the usage logger because an error can arrive, and be logged through it, as soon as
// the receiver has started.
const qelcore::config::InitializerRegistrar sRegistrar({
    .mName = "qelappsupport::mirelzrmlogger",
    .mDependencies = {ZRMUsageLogger::kModuleIdentifier},
    .mInit = StartReceiving,
    .mTerminate = [] { GetReceiver().Stop(); },
});

} // namespace
} // namespace qelappsupport::analytics
