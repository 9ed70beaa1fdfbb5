/*
 * Sends one report two ways: to the sink as a record with the details as its payload, and to the
 * trace as a line of text.
 */
#include <qelcore/logging/LogAndTrace.h>

#include <qelcore/debug/Trace.h>
#include <qelcore/serialization/JSON.h>

#include <fmt/format.h>

#include <variant>

namespace qelcore::logging {
namespace {

// Message "Failed" with the detail status 404 becomes "Failed, status: 404" and a newline; without
// details only the newline is added.
std::string Describe(std::string_view inMessage, LogDetails inDetails) {
    const auto toJSON = [](const auto& inValue) { return serialization::GetJSONUTF8String(inValue); };
    std::string text(inMessage);
    for (const auto& [name, value] : inDetails) {
        text += fmt::format(", {}: {}", name.View(), std::visit(toJSON, value.AsVariant()));
    }
    return text + '\n';
}

} // namespace

void LogAndTrace(LogLevel inLogLevel, int inTraceLevel, std::string_view inCategory, std::string_view inMessage,
                 LogDetails inDetails, std::source_location inWhere) {
    QEL_LOG(inLogLevel, inCategory, inMessage, inDetails, inWhere);
    QEL_TRACE(inTraceLevel, inCategory, Describe(inMessage, inDetails));
}

} // namespace qelcore::logging
