// The host's own usage log, if it keeps one beside the analytics pipeline. The library writes launch figures to it and
// adopts its session identifier. Any thread may call it, so an implementation must be thread-safe.
#pragma once

#include <qelcore/Export.h>

#include <memory>
#include <string>
#include <string_view>

namespace qelcore::config {

// Entries that belong together. The group is complete when its last owner lets go of it.
class QEL_EXPORT UsageLoggerGroup {
public:
    virtual ~UsageLoggerGroup();

    virtual void AddText(std::string_view inName, std::string_view inValue) = 0;
    virtual void Add(std::string_view inName, bool inValue) = 0;
};

class QEL_EXPORT UsageLogger {
public:
    virtual ~UsageLogger();

    // Until the host sets its own, or none, one that writes traces (category "qelcore.usage", level 5).
    static std::shared_ptr<UsageLogger> Get();
    static void Set(std::shared_ptr<UsageLogger> inLogger);

    // Empty if the log has no sessions.
    virtual std::string GetSessionID() const = 0;

    // Empty if the log does not want the group.
    virtual std::shared_ptr<UsageLoggerGroup> CreateGroup(std::string_view inCategory, std::string_view inName) = 0;

    virtual void LogEvent(std::string_view inCategory, std::string_view inSubcategory, std::string_view inEvent) = 0;
};

} // namespace qelcore::config
