/*
 * Builds log records and hands them to the one sink of the process. The sink is a shared pointer
 * behind a mutex, and each use copies the pointer out first, so the sink runs with the mutex
 * released and may replace or remove itself. A flag for each thread drops what a sink logs while
 * it handles a record.
 */
#include <qelcore/logging/Log.h>

#include <qelcore/config/src/ExceptionText.h>
#include <qelcore/threads/Clock.h>
#include <qelcore/threads/NamedThread.h>
#include <qelcore/utility/Immortal.h>

#include <array>
#include <mutex>
#include <utility>

namespace qelcore::logging {
namespace {

struct Sink {
    std::mutex mMutex; // Guards mLogger.
    std::shared_ptr<IStructuredLogger> mLogger;
};

// Built on first use, so code that logs before main finds it ready.
Sink& GetSink() {
    static utility::Immortal<Sink> sSink;
    return *sSink;
}

std::shared_ptr<IStructuredLogger> GetLogger() {
    const std::lock_guard lock(GetSink().mMutex);
    return GetSink().mLogger;
}

} // namespace

std::string_view ConvertLogLevelToText(LogLevel inLevel) noexcept {
    static constexpr std::array kNames{"emergency", "alert", "critical", "error", "warning", "notice", "info", "debug"};
    // A negative level wraps to a huge index, so one comparison covers both ends: 4 gives
    // "warning", -1 gives "unknown".
    const auto index = static_cast<std::size_t>(inLevel);
    return index < kNames.size() ? kNames[index] : "unknown";
}

LogMessage CreateLogMessage(LogLevel inLevel, std::string_view inCategory, std::string_view inMessage,
                            utility::Dictionary inPayload, std::source_location inWhere) {
    return {
        .mLevel = inLevel,
        .mCategory = std::string(inCategory),
        .mMessage = std::string(inMessage),
        .mPayload = std::move(inPayload),
        .mSourceFile = inWhere.file_name(),
        .mSourceLine = static_cast<std::int32_t>(inWhere.line()),
        .mFunction = inWhere.function_name(),
        .mTime = threads::WallNow(),
        .mThreadID = threads::GetCurrentThreadID(),
        .mThreadName = threads::GetCurrentThreadName(),
    };
}

IStructuredLogger::~IStructuredLogger() = default;

void SetStructuredLogger(std::shared_ptr<IStructuredLogger> inLogger) {
    // Swapped, so that the old sink is destroyed after the lock is released: its destructor may log.
    const std::lock_guard lock(GetSink().mMutex);
    GetSink().mLogger.swap(inLogger);
}

bool LoggingIsEnabled() noexcept {
    return GetLogger() != nullptr;
}

void Log(const LogMessage& inMessage) noexcept {
    static thread_local bool sInSink = false;
    const auto logger = GetLogger();
    // The exchange runs only if there is a sink. If the flag was already set, this call comes from
    // inside the sink, and the outer call will clear it.
    if (!logger || std::exchange(sInSink, true)) {
        return;
    }
    try {
        logger->Log(inMessage);
    } catch (...) {
        // Logging must not fail the code that logs.
    }
    // Reached after a throw too, or this thread would never log again. It precedes the release of
    // logger, so a sink destroyed here can log from its destructor.
    sInSink = false;
}

std::string LogException(const std::exception_ptr& inException, std::string_view inCategory,
                         std::source_location inWhere) {
    std::string description = inException ? config::DescribeException(inException) : "no exception";
    // Passes inWhere on, so that the record names the caller's line and not this one.
    QEL_LOG(LogLevel::kError, inCategory, description, {}, inWhere);
    return description;
}

} // namespace qelcore::logging
