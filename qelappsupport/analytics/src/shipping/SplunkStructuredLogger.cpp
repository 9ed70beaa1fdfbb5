// Feeds the batch shipper with the process's structured log records and diagnostic trails. It listens from the moment
// the library is loaded, so that what goes wrong during start-up is waiting in the queue when sending is allowed.

#include <qelappsupport/analytics/SplunkLogger.h>
#include <qelappsupport/analytics/src/shipping/DiagnosticEvents.h>
#include <qelcore/config/ApplicationInfo.h>
#include <qelcore/config/Initializer.h>
#include <qelcore/threads/PosixTime.h>
#include <qelcore/utility/Immortal.h>

#include <bit>
#include <chrono>
#include <map>
#include <mutex>
#include <utility>

namespace qelappsupport::analytics {
namespace {

namespace logging = qelcore::logging;
namespace threads = qelcore::threads;
using qelcore::debug::mirel::Trail;

class SplunkStructuredLogger final : public logging::IStructuredLogger {
public:
    SplunkStructuredLogger() { mTrailReceiver.Start(); }

    // A place in the source is heard on its 1st, 2nd, 4th, 8th... record, so a failing loop cannot flood the service.
    void Log(const logging::LogMessage& inRecord) override {
        if (inRecord.mLevel > logging::LogLevel::kError) {
            return;
        }
        if (const std::uint64_t count = CountOccurrence(inRecord); std::has_single_bit(count)) {
            mSplunkLogger->Log(DescribeRecord(inRecord, count), threads::ToPosixTime(inRecord.mTime));
        }
    }

    void Shutdown() {
        mTrailReceiver.Stop();
        mSplunkLogger->Shutdown();
    }

private:
    std::uint64_t CountOccurrence(const logging::LogMessage& inRecord) {
        const std::lock_guard lock(mMutex);
        return ++mOccurrences[{inRecord.mSourceLine, inRecord.mSourceFile}];
    }

    void LogTrail(const Trail& inTrail) {
        mSplunkLogger->Log(DescribeTrail(inTrail), threads::ToPosixTime<std::chrono::seconds>(threads::WallNow()));
    }

    const std::shared_ptr<SplunkLogger> mSplunkLogger = CreateSplunkLogger();

    std::mutex mMutex; // Guards mOccurrences.
    std::map<std::pair<std::int32_t, std::string>, std::uint64_t> mOccurrences;

    // Last, so that it has stopped before the members that it uses are destroyed.
    qelcore::async::ReceiverWithFunctionOnExecutor<Trail> mTrailReceiver{
        qelcore::debug::mirel::GetTrailChannel(), [this](const Trail& inTrail) { LogTrail(inTrail); },
        threads::CreateGreedySubExecutor()};
};

// Used only at load and by the terminate function.
std::shared_ptr<SplunkStructuredLogger>& GetInstance() {
    static qelcore::utility::Immortal<std::shared_ptr<SplunkStructuredLogger>> sInstance(
        std::make_shared<SplunkStructuredLogger>());
    return *sInstance;
}

// In any other build the sink stays for as long as the process does.
void UninstallInBetaPrime() {
    if (qelcore::config::IsBetaPrime()) {
        logging::SetStructuredLogger(nullptr);
        std::exchange(GetInstance(), nullptr)->Shutdown();
    }
}

[[maybe_unused]] const bool sInstalled = [] {
    logging::SetStructuredLogger(GetInstance());
    return true;
}();

const qelcore::config::InitializerRegistrar sRegistrar({
    .mName = "qelappsupport::SplunkStructuredLogger",
    .mDependencies = {"qelappsupport::feature"},
    .mTerminate = UninstallInBetaPrime,
});

} // namespace
} // namespace qelappsupport::analytics
