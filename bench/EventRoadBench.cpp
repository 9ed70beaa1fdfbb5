// What it costs to log an event, from the facade through validation to the uploading signal and the SDK's binding, and
// how well that spreads over threads.
#include <bench/support/Comparison.h>
#include <bench/support/SampleEvent.h>
#include <qelappsupport/analytics/ZRMAdvancedAnalyticsLibraryConfig.h>
#include <qelappsupport/analytics/ZRMTransport.h>
#include <qelappsupport/analytics/ZRMUsageLogger.h>
#include <qelappsupport/feature/FeatureEntitlement.h>
#include <qelcore/utility/Immortal.h>
#include <tests/support/Files.h>
#include <tests/support/analytics/AnalyticsHost.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using namespace qelappsupport;
using namespace qelappsupport::analytics;

// The four names and ten data keys mirror MakeSampleEvent. Change them together: the benchmarks
// count events that pass validation and report the rest as lost.
constexpr char kDictionary[] = R"({"Events": [{
    "workflow": "EXPORT", "subcategory": "Video", "type": "click", "subtype": "start-button",
    "routing": "GLOBAL_APPROVED",
    "data": ["content.type", "content.codec", "content.width", "content.height", "content.frame_rate",
             "content.size_kb", "content.has_audio", "qel.preset", "qel.event_duration_ms", "ui.path_to_access"]}]})";

// The valid events that this thread saw on the uploading signal.
thread_local std::int64_t sUploaded = 0;

// A started pipeline.
struct Road {
    // The dictionary folder, the entitlement and the logger are set up before the application is
    // created, and the transport is used after the wait for analytics has succeeded.
    Road() {
        const qeltest::TempDir dictionaries;
        qeltest::WriteFile(dictionaries / "bench.ddj", kDictionary);
        // Puts the project's own dictionaries beside bench.ddj. Without copy options an existing
        // name makes this throw, so none of them may be called bench.ddj.
        std::filesystem::copy(qeltest::SourcePath("qelappsupport/analytics/zrm_dictionaries"), dictionaries.Path());
        kDictionaryFolder.Set(dictionaries.Path().native());
        feature::SetEntitlementForFeatures(feature::FeatureEntitlement::kExternalUser);
        ZRMUsageLogger::InitializeZRMUsageLogger("", "", ZRMProverbialBit::kIfStableRelease, {});
        mApplication.emplace();
        if (!qeltest::PumpUntilAnalyticsDecided()) {
            throw std::runtime_error("The analytics pipeline did not start.");
        }

        // Both slots are connected before the one event below is logged. The first copies its
        // fields and is disconnected when this callback ends, so it costs the timed loops nothing;
        // the second stays.
        ZRMUsageLogger::WithTransportLogger([&](ZRMTransport* ioTransport) {
            const boost::signals2::scoped_connection sampling = ioTransport->GetUploadingSignal().connect(
                [&](const ZRMEvent& inEvent, const ZRMEventStatus&) { mArrivingFields = inEvent.GetData(); });
            // Adds 1 for a valid event and 0 for another. A slot runs on the thread that emits the
            // signal, so the count belongs to the thread that logged.
            ioTransport->GetUploadingSignal().connect([](const ZRMEvent&, const ZRMEventStatus& inStatus) {
                sUploaded += inStatus.mValidationResults.IsValid();
            });
            ZRMUsageLogger::LogEvent(mEvent);
        });
    }

    // Optional, so that the constructor's body can finish the configuration before the application
    // exists.
    std::optional<qelcore::config::Application> mApplication;
    const ZRMEvent mEvent = qelbench::MakeSampleEvent();
    ZRMEvent::DataMap mArrivingFields;
};

// The first call starts the pipeline and later ones reuse it. The benchmarks call this ahead of
// their loops, which keeps the start out of the times.
const Road& GetRoad() {
    static qelcore::utility::Immortal<Road> sRoad;
    return *sRoad;
}

void LogOneEvent(benchmark::State& ioState) {
    const ZRMEvent& event = GetRoad().mEvent;
    // Clears what earlier rounds, and the sample event logged by Road, have counted on this
    // thread.
    sUploaded = 0;
    for (auto _ : ioState) {
        ZRMUsageLogger::LogEvent(event);
    }
    if (sUploaded != ioState.iterations()) {
        ioState.SkipWithError("Events were lost.");
    }
}

// Uses the fields as they arrived at the signal, not as MakeSampleEvent built them, so the map
// holds what the logged event holds at that point.
void FillMapWithArrivingFields(benchmark::State& ioState) {
    qelbench::FillMap(ioState, GetRoad().mArrivingFields);
}

template <int kThreadCount>
void LogOnThreads(benchmark::State& ioState) {
    // The total stays at 40,000 events: four threads log 10,000 each, one thread logs them all. A
    // thread count that does not divide 40,000 would lose the remainder.
    constexpr int kEventsEach = 40'000 / kThreadCount;
    const ZRMEvent& event = GetRoad().mEvent;
    std::atomic<bool> lostEvents = false;
    for (auto _ : ioState) {
        // The vector is destroyed at the end of the iteration and joins its threads, so the time
        // covers the last event and lostEvents is final when it is read.
        std::vector<std::jthread> threads;
        for (int thread = 0; thread < kThreadCount; ++thread) {
            threads.emplace_back([&] {
                for (int i = 0; i < kEventsEach; ++i) {
                    ZRMUsageLogger::LogEvent(event);
                }
                // A new thread starts with its own sUploaded at 0, so no reset is needed here.
                if (sUploaded != kEventsEach) {
                    lostEvents = true;
                }
            });
        }
    }
    if (lostEvents) {
        ioState.SkipWithError("Events were lost.");
    }
}

const qelbench::Comparison kEventRoad{"event_road", 3.0, LogOneEvent, FillMapWithArrivingFields};
// Four threads that did not hinder one another would give 0.25. A ratio of 0.4 means the same
// events pass 2.5 times as fast as on one thread.
const qelbench::Comparison kEventThreads{"event_threads", 0.4, LogOnThreads<4>, LogOnThreads<1>, 3};

} // namespace
