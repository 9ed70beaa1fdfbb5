/*
 * Reports launch figures to both the usage log and analytics, and marks the end of start-up and
 * the beginning of shutdown in the usage log. Launch time and first-launch flag are gathered on
 * the calling thread; the report then moves to an executor, which adds the figures about the
 * process and logs the event. Without a usage logger or a group from it, neither report is made,
 * but the launch time is still returned.
 */
#include <qelappsupport/analytics/AppLaunchMetrics.h>

#include <qelappsupport/analytics/ZRMUsageLogger.h>
#include <qelappsupport/analytics/src/instrumentation/OptionalField.h>
#include <qelcore/config/UsageLogger.h>
#include <qelcore/debug/Assert.h>
#include <qelcore/threads/Executor.h>
#include <qelcore/utility/ProcessInfo.h>

#include <memory>
#include <string>
#include <utility>

namespace qelappsupport::analytics {
namespace {

using qelcore::config::UsageLogger;
using qelcore::config::UsageLoggerGroup;

constexpr std::string_view kGroupName = "qel_app_launch_metrics";
constexpr std::uint64_t kBytesPerKiB = 1024;

// The same figures, once for the usage log and once for analytics.
struct LaunchReport {
    // A figure of 0 is one that could not be read. The event has it in multiples of inEventUnit.
    void AddFigure(const char* inGroupEntry, const char* inEventKey, std::uint64_t inFigure,
                   std::uint64_t inEventUnit = 1) {
        if (inFigure == 0) {
            AddZRMDataNone(mEvent, "qel", inEventKey);
            return;
        }
        mGroup->AddText(inGroupEntry, std::to_string(inFigure));
        // The usage log keeps the exact figure, while the division rounds down: 1500000 bytes with
        // a unit of 1024 become 1464 in the event.
        mEvent.AddZRMData("qel", inEventKey, inFigure / inEventUnit);
    }

    std::shared_ptr<UsageLoggerGroup> mGroup;
    ZRMEvent mEvent{"PERFORMANCE", "Lifecycle", "complete", "init"};
};

// Runs on the executor, after LogAppLaunchMetrics may have returned. The report is therefore
// passed by value, and its shared pointer keeps the group alive until here.
void LogProcessMetrics(LaunchReport inReport) {
    using namespace qelcore::utility;
    inReport.AddFigure("ram_usage_bytes", "ram_usage_kb", GetCurrentProcessMemoryUsage(), kBytesPerKiB);
    inReport.AddFigure("loaded_modules", "loaded_modules_count", GetCurrentProcessImageCount());
    inReport.AddFigure("thread_count", "thread_count", GetCurrentProcessThreadCount());
    ZRMUsageLogger::LogEvent(inReport.mEvent);
}

} // namespace

std::uint64_t GetProcessUpTimeMS() {
    return qelcore::utility::GetCurrentProcessUpTime().count();
}

std::uint64_t LogAppLaunchMetrics(const boost::optional<bool>& inIsFirstLaunch) {
    // Taken first, so that the work of reporting does not add to it.
    const std::uint64_t launchTime = GetProcessUpTimeMS();
    const auto logger = UsageLogger::Get();
    LaunchReport report{logger ? logger->CreateGroup(kGroupName, kGroupName) : nullptr};
    if (!report.mGroup) {
        return launchTime;
    }

    report.AddFigure("launch_time_ms", "event_duration_ms", launchTime);
    // For 0, AddFigure has already marked the duration as having no value, so the event must not
    // carry a launch of 0 ms either.
    if (launchTime != 0) {
        report.mEvent.AddValue(launchTime, ZRMDataPrivacy::kNotObfuscated);
    }
    // An unknown flag is simply absent from the usage log, whereas the event says below that there
    // is none.
    if (inIsFirstLaunch) {
        report.mGroup->Add("first_launch", *inIsFirstLaunch);
    }
    AddZRMDataOrNone(report.mEvent, "qel", "first_launch", inIsFirstLaunch);

    // The process figures are collected off the launch path. The report is moved from here and
    // must not be used afterwards.
    qelcore::threads::GetCPUBoundExecutor()->Post(std::bind_front(LogProcessMetrics, std::move(report)));
    return launchTime;
}

void LogAppLifeCycle(AppLifeCycleState inState) {
    const auto logger = UsageLogger::Get();
    if (!logger) {
        return;
    }
    switch (inState) {
    case AppLifeCycleState::kInitializationComplete:
        return logger->LogEvent("QEL", "lifecycle", "initialization complete");
    case AppLifeCycleState::kShutdownStart:
        return logger->LogEvent("QEL", "lifecycle", "shutdown start");
    }
    // Each listed state returns from the switch, so only a value outside the enumeration gets
    // here.
    QEL_ASSERT(false, "Invalid State: " + std::to_string(static_cast<int>(inState)));
}

} // namespace qelappsupport::analytics
