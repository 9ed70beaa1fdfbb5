/*
 * Turns errors and panics into trails before control leaves the caller. ThrowError records a
 * checkpoint first and then throws, so the trail is left even if the exception is swallowed, while
 * Panic writes to standard error, leaves a trail and aborts the process. TestThrowError exercises
 * the recoverable and the fatal path.
 */
#include <qelcore/debug/Error.h>

#include <qelcore/config/Exception.h>
#include <qelcore/debug/Trail.h>
#include <qelcore/debug/src/StandardError.h>

#include <fmt/core.h>

#include <cstdlib>
#include <string>
#include <utility>

namespace qelcore::config {
namespace {

namespace mirel = debug::mirel;

void LeaveErrorCheckpoint(std::string_view inLevel, std::string_view inMessage, Result inResult,
                          std::source_location inWhere) {
    utility::Dictionary checkpoint = debug::CreateDebugDictionary(inWhere);
    checkpoint.Set(mirel::kCheckpointName, "Error");
    checkpoint.Set(mirel::kCheckpointCategory, mirel::kCheckpointCategory_Exception);
    checkpoint.Set(mirel::kCheckpointLevel, inLevel);
    checkpoint.Set(debug::kDebugResultCode, inResult);

    // "$$$/key=Text": the key identifies the error in every language.
    if (const std::size_t equals = inMessage.find('='); inMessage.starts_with("$$$/") && equals != inMessage.npos) {
        // For "$$$/a/b=Disk full", the key entry becomes "$$$/a/b" and the message "Disk full".
        // Without an equals sign, the whole text stays the message.
        checkpoint.Set(debug::kDebugLocalizationKey, inMessage.substr(0, equals));
        inMessage.remove_prefix(equals + 1);
    }
    checkpoint.Set(debug::kDebugMessage, inMessage);
    mirel::LeaveTrail(std::move(checkpoint), debug::CaptureCallStack());
}

std::string Describe(const debug::CallStack& inCallStack) {
    std::string text = "Call stack:\n";
    for (void* const frame : inCallStack) {
        text += fmt::format("    {} {}\n", frame, debug::StackFrameFunctionName(frame).value_or("???"));
    }
    return text;
}

} // namespace

void Panic(utility::Dictionary inReport, debug::CallStack inCallStack) noexcept {
    // Standard error comes first, because the abort below may leave no receiver the time to handle
    // the trail.
    debug::WriteToStandardError("Panic", inReport);
    debug::WriteToStandardError(Describe(inCallStack));

    inReport.Set(mirel::kCheckpointLevel, mirel::kCheckpointLevel_Error);
    // A category that the caller has set is kept, whereas the level above is overwritten.
    if (inReport.Find(mirel::kCheckpointCategory) == nullptr) {
        inReport.Set(mirel::kCheckpointCategory, mirel::kCheckpointCategory_Panic);
    }
    mirel::LeaveTrail(std::move(inReport), std::move(inCallStack));
    std::abort();
}

void ThrowError(std::string_view inMessage, Result inResult, std::source_location inWhere) {
    LeaveErrorCheckpoint(mirel::kCheckpointLevel_Error, inMessage, inResult, inWhere);
    // The exception keeps the whole message, key included; only the checkpoint splits it.
    throw qel_exception(std::string(inMessage), inResult);
}

void TestThrowError(bool inFatal) {
    if (inFatal) {
        ThrowError("$$$/qelcore/config/Error/TestFatal=This is a test of a fatal error.");
    }
    constexpr std::string_view kWarning = "This is a test of a recoverable error.";
    debug::WriteToStandardError(std::string(kWarning));
    LeaveErrorCheckpoint(mirel::kCheckpointLevel_Warning, kWarning, kErrorUnknown, std::source_location::current());
}

} // namespace qelcore::config
