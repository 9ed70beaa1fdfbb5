// Structured logging: records with named values, handed to the one sink of the process.
//
//     QEL_LOG(LogLevel::kWarning, "qelappsupport.pixmere.search", "Search failed", {{"url", url}, {"status", 404}});
//
// Everything here may be called on any thread, before main and during exit.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/utility/Dictionary.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

// QEL_LOG(level, category, message [, payload]). Evaluates its arguments only if there is a sink.
#define QEL_LOG(...)                                                                                                   \
    (::qelcore::logging::LoggingIsEnabled()                                                                            \
         ? ::qelcore::logging::Log(::qelcore::logging::CreateLogMessage(__VA_ARGS__))                                  \
         : void())

namespace qelcore::logging {

// Numbered as in syslog: the lower, the graver.
enum class LogLevel : std::int32_t { kEmergency, kAlert, kCritical, kError, kWarning, kNotice, kInfo, kDebug };

// "emergency" to "debug"; "unknown" for any other number.
QEL_EXPORT std::string_view ConvertLogLevelToText(LogLevel inLevel) noexcept;

struct LogMessage {
    LogLevel mLevel = LogLevel::kInfo;
    std::string mCategory;
    std::string mMessage;
    utility::Dictionary mPayload;

    std::string mSourceFile;
    std::int32_t mSourceLine = 0;
    std::string mFunction;
    std::vector<std::string> mStackFrames; // only if the author of the record adds them

    std::chrono::system_clock::time_point mTime;
    std::uint64_t mThreadID = 0;
    std::string mThreadName;
};

// A record of this place, this moment and this thread.
QEL_EXPORT LogMessage CreateLogMessage(LogLevel inLevel, std::string_view inCategory, std::string_view inMessage,
                                       utility::Dictionary inPayload = {},
                                       std::source_location inWhere = std::source_location::current());

class QEL_EXPORT IStructuredLogger {
public:
    virtual ~IStructuredLogger();

    // Runs on the logging thread, outside the platform's locks, possibly on several threads at once. What it throws is
    // dropped, and so is what it logs itself.
    virtual void Log(const LogMessage& inMessage) = 0;
};

// Replaces the sink; an empty pointer removes it. A call under way keeps the old one alive until it returns.
QEL_EXPORT void SetStructuredLogger(std::shared_ptr<IStructuredLogger> inLogger);

// Whether there is a sink.
QEL_EXPORT bool LoggingIsEnabled() noexcept;

// Hands the record to the sink, if there is one.
QEL_EXPORT void Log(const LogMessage& inMessage) noexcept;

// Logs the exception as an error of the category, and returns its description, which for a standard exception is
// its what().
QEL_EXPORT std::string LogException(const std::exception_ptr& inException, std::string_view inCategory,
                                    std::source_location inWhere = std::source_location::current());

} // namespace qelcore::logging
