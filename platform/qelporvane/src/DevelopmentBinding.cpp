// Stands in for the binding of the analytics SDK, without which the pipeline never starts to upload. It counts the
// events that it is given and sends them nowhere; the library's own direct road to the ingestion service can.

#include <qelappsupport/analytics/PorvaneNames.h>
#include <qelappsupport/analytics/ZRMAdvancedAnalyticsLibraryAPI.h>
#include <qelappsupport/analytics/ZRMUsageLogger.h>
#include <qelcore/config/Initializer.h>

#include <fmt/core.h>

#include <atomic>
#include <cstdint>

namespace qelporvane {
namespace {

using namespace qelappsupport::analytics;

class DevelopmentInstance final : public ZRMAdvancedAnalyticsLibraryAPI {
public:
    void SendEventAuthenticated(const ZRMEvent&, const ZRMEventStatus&) override { ++mEventCount; }
    void SendEvent(const ZRMEvent&, const ZRMEventStatus&) override { ++mEventCount; }

    qelcore::UTF8String GetDescription() const override {
        return fmt::format("Development substitute for the Porvane SDK. It uploads nothing. Events received: {}\n",
                           mEventCount.load());
    }

private:
    std::atomic<std::uint64_t> mEventCount = 0;
};

bool RegisterFactory() {
    ZRMAdvancedAnalyticsLibraryAPI::SetFactory(
        [](const AdvancedAPIConfigurationKeys&, const ZRMEvent::DataMap&) { return new DevelopmentInstance; });
    return true;
}

// The host gives its consent when the facade's initializer completes, and so before the SDK's arrival lets the pipeline
// decide.
const qelcore::config::InitializerRegistrar sRegistrar({
    .mName = kPorvaneBindingInitializer,
    .mDependencies = {ZRMUsageLogger::kModuleIdentifier},
    .mInit = RegisterFactory,
});

} // namespace
} // namespace qelporvane
