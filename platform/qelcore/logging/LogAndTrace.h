// One report for both audiences: a structured record for the sink, and a line of the trace for a developer.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/logging/Log.h>
#include <qelcore/utility/Dictionary.h>

#include <initializer_list>
#include <source_location>
#include <string_view>

namespace qelcore::logging {

using LogDetails = std::initializer_list<utility::Dictionary::Entries::value_type>;

// The line reads "message, name: value, name: value", with the details in the given order and each value as JSON. The
// trace redacts nothing, so no detail may be a secret. Any thread.
QEL_EXPORT void LogAndTrace(LogLevel inLogLevel, int inTraceLevel, std::string_view inCategory,
                            std::string_view inMessage, LogDetails inDetails,
                            std::source_location inWhere = std::source_location::current());

} // namespace qelcore::logging
