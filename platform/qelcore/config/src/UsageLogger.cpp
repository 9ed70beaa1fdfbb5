#include <qelcore/config/UsageLogger.h>

#include <qelcore/utility/Immortal.h>

#include <mutex>

namespace qelcore::config {
namespace {

struct Installed {
    std::mutex mMutex; // guards mLogger
    std::shared_ptr<UsageLogger> mLogger;
};

Installed& GetInstalled() {
    static utility::Immortal<Installed> sInstalled;
    return *sInstalled;
}

} // namespace

UsageLoggerGroup::~UsageLoggerGroup() = default;
UsageLogger::~UsageLogger() = default;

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
