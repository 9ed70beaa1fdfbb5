/*
 * Connects a test's recorder to a signal of the analytics transport and starts an Application
 * around a local pipeline. Recorders made without a transport wait for the usage logger's module
 * to be initialized and connect then, so they have to exist before the application starts. From
 * then on each broadcast event is stored with its path and validation results, and the query
 * methods filter copies of that record.
 */
#include <tests/support/analytics/AnalyticsHost.h>

#include <qelappsupport/analytics/ZRMTransport.h>
#include <qelappsupport/analytics/ZRMUsageLogger.h>
#include <qelappsupport/feature/FeatureEntitlement.h>
#include <qelcore/config/Initializer.h>
#include <qelcore/threads/MainThread.h>
#include <tests/support/Wait.h>

#include <stdexcept>

namespace qeltest {
namespace {

using namespace qelappsupport;
using namespace qelappsupport::analytics;

void Connect(ZRMTransport& ioTransport, EventRecorder::Signal inSignal, const std::function<void(LoggedEvent)>& inAdd) {
    auto& signal = inSignal == EventRecorder::Signal::kDebugging ? ioTransport.GetDebuggingSignal()
                                                                 : ioTransport.GetUploadingSignal();
    // The handler stays connected after this call returns, so it holds its own copy of inAdd
    // rather than the reference.
    signal.connect([inAdd](const ZRMEvent& inEvent, const ZRMEventStatus& inStatus) {
        inAdd({ZRMValidator::BuildEventPath(inEvent), inEvent, inStatus.mValidationResults});
    });
}

// Runs while the argument for mApplication is evaluated, so the entitlement, the logger set-up and
// the opt-in callback are all in place before the Application is constructed.
qelcore::config::Parameters PrepareLocalPipeline(qelcore::config::Parameters inParameters) {
    if (!feature::HasEntitlementBeenSet()) {
        feature::SetEntitlementForFeatures(feature::FeatureEntitlement::kExternalUser);
    }
    ZRMUsageLogger::InitializeZRMUsageLogger({}, {}, ZRMProverbialBit::kIfStablePrerelease);
    qelcore::config::ExecuteOnInitializationCompleted(ZRMUsageLogger::kModuleIdentifier,
                                                      [] { ZRMUsageLogger::SetOptOut(OptOut::kOptedIn); });
    return inParameters;
}

} // namespace

EventRecorder::EventRecorder(Signal inSignal) {
    qelcore::config::ExecuteOnInitializationCompleted(ZRMUsageLogger::kModuleIdentifier, [inSignal, add = Adder()] {
        ZRMUsageLogger::WithTransportLogger([&](ZRMTransport* ioTransport) { Connect(*ioTransport, inSignal, add); });
    });
}

EventRecorder::EventRecorder(ZRMTransport& ioTransport, Signal inSignal) {
    Connect(ioTransport, inSignal, Adder());
}

std::vector<LoggedEvent> EventRecorder::Find(std::string_view inPathStart) const {
    std::vector<LoggedEvent> events = All();
    std::erase_if(events, [&](const LoggedEvent& inEvent) { return !inEvent.mPath.starts_with(inPathStart); });
    return events;
}

std::vector<LoggedEvent> EventRecorder::WaitFor(std::string_view inPathStart, std::size_t inCount) const {
    std::vector<LoggedEvent> events;
    // On the main thread a plain wait would block the queue that may have to deliver the events.
    const auto wait = qelcore::threads::CurrentThreadIsMainThread() ? PumpUntil : WaitUntil;
    // The result of the wait is ignored because events keeps what the last Find returned, which is
    // the shorter list when patience runs out.
    wait([&] { return (events = Find(inPathStart)).size() >= inCount; });
    return events;
}

std::vector<std::string> EventRecorder::Paths() const {
    std::vector<std::string> paths;
    for (const LoggedEvent& event : All()) {
        paths.push_back(event.mPath);
    }
    return paths;
}

std::vector<std::string> EventRecorder::Violations() const {
    std::vector<std::string> descriptions;
    for (const LoggedEvent& event : All()) {
        if (!event.mResults.IsValid()) {
            descriptions.push_back(GetDictionaryViolationDescription(event.mEvent, event.mResults));
        }
    }
    return descriptions;
}

bool PumpUntilAnalyticsDecided() {
    return PumpUntil([] {
        // Stays false in a round where the callback is not run, so that round counts as undecided.
        bool decided = false;
        ZRMUsageLogger::WithTransportLogger(
            [&](ZRMTransport* inTransport) { decided = inTransport->FinishInitComplete(); });
        return decided;
    });
}

// mEvents is declared before mApplication and so is constructed first; swapping the two members
// would register the recorder only after start-up.
AnalyticsHost::AnalyticsHost(qelcore::config::Parameters inParameters)
    : mApplication(PrepareLocalPipeline(std::move(inParameters))) {
    if (!PumpUntilAnalyticsDecided()) {
        throw std::runtime_error("The analytics pipeline did not start.");
    }
}

} // namespace qeltest
