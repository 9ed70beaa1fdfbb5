// The entries that diagnostic reports have in common. Any thread.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/utility/Dictionary.h>
#include <qelcore/utility/Guid.h>

#include <source_location>
#include <string_view>

namespace qelcore::debug {

// Where and when; CreateDebugDictionary fills these.
inline constexpr char kDebugSourceFile[] = "source_file";
inline constexpr char kDebugSourceLine[] = "source_line";
inline constexpr char kDebugSourceFunction[] = "source_function";
inline constexpr char kDebugSourceLocation[] = "source_location"; // "Thing.cpp:42"
inline constexpr char kDebugTimestamp[] = "timestamp";            // UTC, "2024-05-01T12:00:00Z"

// What happened.
inline constexpr char kDebugModule[] = "module";
inline constexpr char kDebugExpression[] = "expression";
inline constexpr char kDebugMessage[] = "message";
inline constexpr char kDebugLocalizationKey[] = "trelix";
inline constexpr char kDebugResultCode[] = "result_code";

// How often: the text of a GUID that is the same for every report of one fault, the number of such reports so far,
// and the number of events that a report stands for when its author sends only some.
inline constexpr char kDebugAssertHash[] = "assert_hash";
inline constexpr char kAssertCount[] = "assert_count";
inline constexpr char kSkippedEventCount[] = "skipped_event_count";

QEL_EXPORT utility::Dictionary CreateDebugDictionary(std::source_location inWhere = std::source_location::current());

// The extra data, and over it the entries of the place.
QEL_EXPORT utility::Dictionary CreateDebugDictionary(utility::Dictionary inExtra,
                                                     std::source_location inWhere = std::source_location::current());

// Identifies a place in the source; the same in every run.
QEL_EXPORT Guid ComputeAssertHashGuid(std::string_view inFile, std::string_view inDetail, int inLine);

} // namespace qelcore::debug
