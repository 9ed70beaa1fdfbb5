/*
 * Gives out the process's usage logger, which until another is set writes groups and events to the
 * trace. `Get` and `Set` exchange shared pointers under a mutex, and the loggers themselves are
 * called outside it.
 */
#include <qelcore/config/UsageLogger.h>

#include <qelcore/debug/Trace.h>
#include <qelcore/utility/Immortal.h>

#include <fmt/core.h>

#include <mutex>

namespace qelcore::config {
namespace {

constexpr std::string_view kTraceCategory = "qelcore.usage";
constexpr int kTraceLevel = 5;

class TracingGroup final : public UsageLoggerGroup {
public:
    explicit TracingGroup(std::string_view inName) : mName(inName) {}

    void AddText(std::string_view inName, std::string_view inValue) override {
        QEL_TRACE(kTraceLevel, kTraceCategory, fmt::format("{}: {} = {}\n", mName, inName, inValue));
    }

    void Add(std::string_view inName, bool inValue) override { AddText(inName, inValue ? "true" : "false"); }

private:
    // A copy, as the view that the group was made from need not outlive the call.
    const std::string mName;
};

class TracingLogger final : public UsageLogger {
public:
    // Empty, as tracing has no sessions.
    std::string GetSessionID() const override { return {}; }

    // The first argument is dropped, so the trace shows only the group's name.
    std::shared_ptr<UsageLoggerGroup> CreateGroup(std::string_view, std::string_view inName) override {
        return std::make_shared<TracingGroup>(inName);
    }

    void LogEvent(std::string_view inCategory, std::string_view inSubcategory, std::string_view inEvent) override {
        QEL_TRACE(kTraceLevel, kTraceCategory, fmt::format("{} / {} / {}\n", inCategory, inSubcategory, inEvent));
    }
};

struct Installed {
    std::mutex mMutex; // Guards mLogger.
    // Created with the holder, so `Get` has a logger to return before any `Set`.
    std::shared_ptr<UsageLogger> mLogger = std::make_shared<TracingLogger>();
};

Installed& GetInstalled() {
    static utility::Immortal<Installed> sInstalled;
    return *sInstalled;
}

} // namespace

UsageLoggerGroup::~UsageLoggerGroup() = default;
UsageLogger::~UsageLogger() = default;

// The caller shares ownership, so a logger that is replaced meanwhile lives on until its last user
// lets go. A null pointer given to `Set` would be returned here as well.
std::shared_ptr<UsageLogger> UsageLogger::Get() {
    const std::lock_guard lock(GetInstalled().mMutex);
    return GetInstalled().mLogger;
}

void UsageLogger::Set(std::shared_ptr<UsageLogger> inLogger) {
    // The old logger goes with the parameter, after the lock is released.
    const std::lock_guard lock(GetInstalled().mMutex);
    GetInstalled().mLogger.swap(inLogger);
}

} // namespace qelcore::config
